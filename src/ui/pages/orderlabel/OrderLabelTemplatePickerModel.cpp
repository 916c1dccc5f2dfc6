/*
 * Keeps a template choice apart from the shop's real binding until it is applied. Two optional ids
 * carry this, the staged choice and the binding last seen, and no value means the built-in layout.
 * Showing the panel sets both from the editor model, staging moves just the first, and applying
 * writes it to the editor model and checks that it took. Changes of the editor model are passed on
 * as one redraw signal, after which cards, texts and flags are read afresh. The editor model is
 * held weakly, so it can be gone while this object lives.
 */
#include "OrderLabelTemplatePickerModel.h"

#include "OrderLabelEditorModel.h"
#include "app/Localization.h"
#include "platform/NotificationCenter.h"

#include <QLocale>

const QString OrderLabelTemplatePickerModel::builtinHoverID = QStringLiteral("builtin");
const QString OrderLabelTemplatePickerModel::invalidTemplateText = QStringLiteral("模板格式无效，无法使用");
const QString OrderLabelTemplatePickerModel::inUseText = QStringLiteral("正在使用");

namespace {
const QString kBoundSubtitle = QStringLiteral("固定版式 · 恢复已保存的内置纸张尺寸");
const QString kBuiltinSubtitle = QStringLiteral("固定版式 · ");
} // namespace

OrderLabelTemplatePickerModel::OrderLabelTemplatePickerModel(OrderLabelEditorModel &model, QObject *parent)
    : QObject(parent), m_model(&model)
{
    // A change of the shop's binding while the panel is shown is staged; other changes only redraw.
    const auto follow = [this] {
        if (!m_model)
            return;
        // A staged choice survives output changes that leave the binding alone. With A bound and B
        // staged, such a change keeps B, but if the binding becomes C, then C is staged.
        if (m_model->currentTemplateID() != m_lastBinding) {
            m_lastBinding = m_model->currentTemplateID();
            m_pending = m_lastBinding;
        }
        Q_EMIT stagingChanged();
    };
    connect(&model, &OrderLabelEditorModel::outputChanged, this, follow);
    connect(&model, &OrderLabelEditorModel::templatesChanged, this, &OrderLabelTemplatePickerModel::stagingChanged);
    connect(&model, &OrderLabelEditorModel::activityChanged, this, &OrderLabelTemplatePickerModel::stagingChanged);
    // Its texts are looked up when read: a language switch while it is shown redraws them (once
    // the new language is stored, which is after the code's own change signal).
    NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, this,
                                                [this](const QVariant &) { Q_EMIT stagingChanged(); });
}

void OrderLabelTemplatePickerModel::shown()
{
    if (!m_model)
        return;
    // Both ids are set together: with an old last binding, the next output change would look like
    // a new binding and overwrite the user's choice.
    m_lastBinding = m_model->currentTemplateID();
    m_pending = m_lastBinding;
    m_hovered.reset();
    Q_EMIT hoverChanged();
    Q_EMIT stagingChanged();
}

void OrderLabelTemplatePickerModel::stageBuiltin()
{
    m_pending.reset();
    Q_EMIT stagingChanged();
}

void OrderLabelTemplatePickerModel::stage(const QString &templateID)
{
    m_pending = templateID;
    Q_EMIT stagingChanged();
}

void OrderLabelTemplatePickerModel::setHover(bool inside, const QString &id)
{
    // Leaving clears the hover whatever id comes with it.
    const std::optional<QString> hovered = inside ? std::optional<QString>(id) : std::nullopt;
    // Only the tint follows the pointer: drawing the cards anew here would put new cards under the
    // pointer, which report it again, and a click would land on a card that is already gone.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoverChanged();
}

// Null when the id is not listed or the editor model is gone. Callers use the pointer at once and
// do not keep it.
const OrderLabelTemplate *OrderLabelTemplatePickerModel::find(const QString &id) const
{
    if (!m_model)
        return nullptr;
    for (const OrderLabelTemplate &t : m_model->templates()) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

bool OrderLabelTemplatePickerModel::apply()
{
    if (!m_model)
        return false;
    if (m_pending) {
        // The list can change after staging, so the id is looked up again; a template that has
        // vanished binds nothing and the panel stays open.
        const OrderLabelTemplate *chosen = find(*m_pending);
        if (!chosen)
            return false;
        // The copy keeps the argument independent of the template list while the binding changes.
        const OrderLabelTemplate copy = *chosen;
        m_model->useTemplate(copy);
    } else {
        m_model->useBuiltin();
    }
    // The binding is read back, not assumed. Both sides are optional, so the built-in layout
    // matches as none against none.
    if (m_model->currentTemplateID() != m_pending)
        return false;
    Q_EMIT closeRequested();
    return true;
}

bool OrderLabelTemplatePickerModel::canApply() const
{
    if (!m_pending)
        return true;
    const OrderLabelTemplate *chosen = find(*m_pending);
    return chosen && chosen->layout().has_value();
}

bool OrderLabelTemplatePickerModel::showsStaleWarning() const
{
    // Waits until loading ends, since a bound id that is merely not listed yet would look like a
    // missing template.
    return m_model && m_model->currentTemplateID() && !m_model->isLoading() && !find(*m_model->currentTemplateID());
}

bool OrderLabelTemplatePickerModel::showsGrid() const
{
    // Loading counts as a grid, so the empty message does not show before the first templates
    // arrive.
    return m_model && (!m_model->templates().isEmpty() || m_model->isLoading());
}

bool OrderLabelTemplatePickerModel::isUsable(const OrderLabelTemplate &stored)
{
    // layout() gives a layout only after it validated.
    return stored.layout().has_value();
}

bool OrderLabelTemplatePickerModel::isInUse(const OrderLabelTemplate &stored) const
{
    return m_model && m_model->currentTemplateID() == stored.id;
}

QString OrderLabelTemplatePickerModel::builtinSubtitle(double widthMM, double heightMM) const
{
    // With a template bound, the given size is not shown; the text speaks of the saved built-in
    // size instead.
    if (m_model && m_model->currentTemplateID())
        return L10n::tr(kBoundSubtitle);
    const QLocale locale;
    const auto number = [&](double value) {
        QString text = locale.toString(value, 'f', 2);
        // At most two fraction digits, trailing zeros dropped.
        const QString point = locale.decimalPoint();
        // Zeros are cut only behind a decimal point: 76 goes from "76.00" to "76", and 100.5 from
        // "100.50" to "100.5".
        if (text.contains(point)) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(point))
                text.chop(point.size());
        }
        return text;
    };
    return L10n::tr(kBuiltinSubtitle + number(widthMM) + QStringLiteral(" × ") + number(heightMM) + QStringLiteral(" mm"));
}

QString OrderLabelTemplatePickerModel::sizeLine(const OrderLabelTemplate &stored)
{
    const std::optional<OrderLabelLayout> layout = stored.layout();
    if (!layout)
        return {};
    // Six significant digits, no trailing zeros and a plain point in every locale: 76200
    // micrometres give 76.2, and 100000 give 100.
    return QString::asprintf("%g", double(layout->widthUm) / 1000.0) + QStringLiteral(" × ")
           + QString::asprintf("%g", double(layout->heightUm) / 1000.0) + QStringLiteral(" mm");
}

qint64 OrderLabelTemplatePickerModel::previewDpi() const
{
    return m_model ? m_model->output().previewProfile(m_model->printer()).dpi : OrderLabelOutputPreference::defaultDpi;
}

QString OrderLabelTemplatePickerModel::resolutionLine() const
{
    if (!m_model)
        return {};
    return L10n::tr(QString::number(previewDpi()) + QStringLiteral(" DPI · ") + m_model->output().instruction);
}

QVariantList OrderLabelTemplatePickerModel::cards() const
{
    QVariantList list;
    if (!m_model)
        return list;
    for (const OrderLabelTemplate &t : m_model->templates()) {
        const bool usable = isUsable(t);
        // The staged and hovered flags compare an optional with the id, so while none is set no
        // card is marked.
        list.append(QVariantMap{{QStringLiteral("id"), t.id},
                                {QStringLiteral("name"), t.templateName},
                                {QStringLiteral("revision"), t.revision},
                                {QStringLiteral("templateLayout"), t.templateLayout},
                                {QStringLiteral("sizeLine"), sizeLine(t)},
                                {QStringLiteral("usable"), usable},
                                {QStringLiteral("detailLine"), usable ? resolutionLine() : L10n::tr(invalidTemplateText)},
                                {QStringLiteral("inUse"), isInUse(t)},
                                {QStringLiteral("staged"), m_pending == t.id},
                                {QStringLiteral("hovered"), m_hovered == t.id},
                                {QStringLiteral("dpi"), previewDpi()},
                                {QStringLiteral("turn"), m_model->output().rotation}});
    }
    return list;
}

QString OrderLabelTemplatePickerModel::syncErrorText() const
{
    return m_model ? m_model->syncError().value_or(QString()) : QString();
}

bool OrderLabelTemplatePickerModel::isLoading() const { return m_model && m_model->isLoading(); }

bool OrderLabelTemplatePickerModel::isBusy() const { return m_model && m_model->isBusy(); }

void OrderLabelTemplatePickerModel::refresh()
{
    if (!m_model)
        return;
    auto reloading = m_model->reload();
    Q_UNUSED(reloading);
}
