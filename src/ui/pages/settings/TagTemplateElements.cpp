// The tag editor's elements: placing, moving and removing them, their views' rows and the popover.

#include "TagTemplateEditor.h"

#include "SettingsViewModel.h"
#include "app/Localization.h"

#include <QTimer>
#include <cmath>

namespace {
// Elements keep their origin as a fraction of the label's width and height, while drops, drags and
// arrow keys arrive in canvas points; the code here converts between the two and holds the result
// on the label. A new element is built at the origin, measured there, given its clamped position
// and only then appended to layout(). Later edits find the element by id, change it in place and
// call layoutChanged(). The popover hangs on a single id, m_editingElementId, which is cleared
// when its element leaves the list. QML sees ids as text without braces and hands them back in
// that form.
QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }
} // namespace

// ---- placing, moving and removing ----

QString TagTemplateEditor::sampleValue(const QString &kind, const QDateTime &now)
{
    static const QHash<QString, QString> samples{
        {QStringLiteral("UNIQUE_NUMBER"), QStringLiteral("1")},
        {QStringLiteral("DANMU_NICKNAME"), QStringLiteral("nimbrel")},
        {QStringLiteral("DANMU_USERNAME"), QStringLiteral("shopper_account")},
        {QStringLiteral("DANMU_CONTENT"), QStringLiteral("9.9")},
        {QStringLiteral("INDEX"), QStringLiteral("A0001")},
        {QStringLiteral("SHELF_NUMBER"), QStringLiteral("A1")},
        {QStringLiteral("USER_INDEX"), QStringLiteral("1")},
        {QStringLiteral("ORDER_STAT"), QStringLiteral("您共拍 7 单，共 18")}};
    // TIME stays out of the table because the static hash is filled once, while the time must
    // follow the clock on each call.
    if (kind == u"TIME")
        return QLocale::system().toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A kind without an entry gives an empty string.
    return samples.value(kind);
}

TagElement TagTemplateEditor::makeElement(const SettingEnumOption &option, double x, double y) const
{
    TagElement e;
    e.id = QUuid::createUuid();
    e.tagElementType = option.name;
    // The nickname and content kinds get a title whatever the option's own title flag says.
    const bool titled = option.title.value_or(false) || option.name == u"DANMU_NICKNAME" || option.name == u"DANMU_CONTENT";
    // The title prints on the label as stored: in the merchant's language (a service's own
    // description has no entry and stays as written).
    e.elementKey = titled ? L10n::tr(option.displayName()) : QString();
    // This list has to agree with sampleValue(): a kind named here but unknown there would start
    // with an empty value, and one known only there would show its remark or display name instead
    // of the sample.
    static const QStringList sampled{QStringLiteral("UNIQUE_NUMBER"), QStringLiteral("DANMU_NICKNAME"),
                                     QStringLiteral("DANMU_USERNAME"), QStringLiteral("DANMU_CONTENT"),
                                     QStringLiteral("INDEX"),         QStringLiteral("SHELF_NUMBER"),
                                     QStringLiteral("USER_INDEX"),    QStringLiteral("TIME"),
                                     QStringLiteral("ORDER_STAT")};
    if (sampled.contains(option.name))
        e.elementValue = sampleValue(option.name, clock());
    else
        e.elementValue = option.remark ? *option.remark : option.displayName();
    e.x = x;
    e.y = y;
    e.fontSize = 40;
    e.bond = false;
    e.mirrorImage = false;
    e.align = QStringLiteral("left");
    return e;
}

void TagTemplateEditor::addElement(const SettingEnumOption &option)
{
    const qsizetype n = layout().elements.size();
    TagElement e = makeElement(option, 0, 0);
    // Stepped down and across so that added elements do not cover each other, but never so far
    // that the element runs past the label's edge, where the canvas would show it cut.
    const QRectF b = boundsOf(e);
    // Bounds come in logical units and the canvas in points. Dividing the canvas height by points
    // per logical unit gives the label's height in logical units, so that b.bottom() can be
    // compared with it.
    const QSizeF canvas = canvasSize(layout());
    const double labelHeight = canvas.height() / std::max(canvas.width() / TagGeometry::kLogicalWidth, 0.01);
    // Columns repeat after five elements and rows after six, so an unclamped position recurs only
    // after thirty. With n = 3 both fractions are 0.44; with n = 5 x returns to 0.08 while y goes
    // on to 0.68. An element wider than the label gets x = 0.
    e.x = std::min(std::min(0.08 + 0.12 * double(n % 5), 0.75), std::max(1 - b.right() / TagGeometry::kLogicalWidth, 0.0));
    e.y = std::min(std::min(0.08 + 0.12 * double(n % 6), 0.8), std::max(1 - b.bottom() / std::max(labelHeight, 1.0), 0.0));
    layout().elements.append(e);
    layoutChanged();
}

QRectF TagTemplateEditor::boundsOf(const TagElement &e) const
{
    // The text is measured as it reads at this moment, so a changed value or time can change the
    // bounds.
    return TagPreviewElementMetrics::logicalBounds(e, layout(), TagPreviewContent::text(e, clock()));
}

void TagTemplateEditor::addElement(const SettingEnumOption &option, QPointF point, QSizeF canvas)
{
    const double W = canvas.width();
    const double H = canvas.height();
    // Without a usable canvas size the point cannot become a fraction, so the element takes the
    // stepped position. The negated test also catches NaN.
    if (!(W > 0) || !(H > 0)) {
        addElement(option);
        return;
    }
    TagElement e = makeElement(option, 0, 0);
    const QRectF b = boundsOf(e);
    double px = point.x();
    double py = point.y();
    // The canvas of a label printed at 180° is drawn turned, so the point is mirrored into label
    // orientation first: on a canvas 300 wide, 50 becomes 250.
    if (layout().rotate == 180) {
        px = W - px;
        py = H - py;
    }
    const double s = std::max(W / TagGeometry::kLogicalWidth, 0.01);
    const double L = H / s;
    // The point marks the centre of the inked box, so half the box is taken off to reach the
    // origin. With W = 300, a centre 60 points from the origin and px = 150, x becomes (150 - 60)
    // / 300 = 0.3. The outer limit then keeps the right edge on the label.
    e.x = std::min(std::max((px - b.center().x() * s) / W, 0.0),
                   std::max(1 - b.right() / TagGeometry::kLogicalWidth, 0.0));
    e.y = std::min(std::max((py - b.center().y() * s) / H, 0.0), std::max(1 - b.bottom() / std::max(L, 1.0), 0.0));
    layout().elements.append(e);
    layoutChanged();
}

// The translation must already be in label orientation, in points of the given canvas; callers
// turn it for 180° themselves. An unknown id or an empty canvas changes nothing.
void TagTemplateEditor::moveElement(const QUuid &id, QSizeF translation, QSizeF canvas)
{
    const double W = canvas.width();
    const double H = canvas.height();
    TagElement *e = element(id);
    if (!e || !(W > 0) || !(H > 0))
        return;
    const QRectF b = boundsOf(*e);
    const double s = std::max(W / TagGeometry::kLogicalWidth, 0.01);
    const double L = H / s;
    e->x = std::min(std::max(e->x + translation.width() / W, 0.0),
                    std::max(1 - b.right() / TagGeometry::kLogicalWidth, 0.0));
    layoutChanged();
    // The element is looked up again because layoutChanged() has run in between and the earlier
    // pointer may no longer hold. If the element is gone, the vertical move is dropped.
    if (TagElement *again = element(id)) {
        again->y = std::min(std::max(again->y + translation.height() / H, 0.0),
                            std::max(1 - b.bottom() / std::max(L, 1.0), 0.0));
        layoutChanged();
    }
}

void TagTemplateEditor::removeElement(const QUuid &id)
{
    layout().elements.removeIf([&id](const TagElement &e) { return e.id == id; });
    layoutChanged();
    // This follows the removal, since it compares the remaining ids to decide whether the
    // popover's element is gone.
    cleanUpEditingElement();
}

QVariantList TagTemplateEditor::elementRows() const
{
    // Both the rectangles and the elements handed out come from the layout at its printed size, so
    // the rows match canvasLayout rather than the typed size.
    const TagLayout drawn = layout().atPrintedSize();
    const QSizeF canvas = canvasSize(drawn);
    QVariantList rows;
    for (const TagElement &e : drawn.elements) {
        const QRectF rect = elementRect(e, drawn, canvas.width(), canvas.height(), m_previewTime);
        QVariantMap row;
        row.insert(QStringLiteral("id"), idText(e.id));
        row.insert(QStringLiteral("x"), rect.x());
        row.insert(QStringLiteral("y"), rect.y());
        row.insert(QStringLiteral("width"), rect.width());
        row.insert(QStringLiteral("height"), rect.height());
        row.insert(QStringLiteral("editing"), m_editingElementId == e.id);
        row.insert(QStringLiteral("element"), QVariant::fromValue(e));
        rows.append(row);
    }
    return rows;
}

void TagTemplateEditor::setPreviewTime(qint64 msecs)
{
    m_previewTime = QDateTime::fromMSecsSinceEpoch(msecs);
    // Only the rows are announced, so a tick of the preview time does not re-evaluate the bindings
    // on editorChanged.
    Q_EMIT elementRowsChanged();
}

// ---- popover ----

void TagTemplateEditor::setEditingElementId(std::optional<QUuid> id)
{
    if (m_editingElementId == id)
        return;
    m_editingElementId = id;
    // Two signals are needed: the popover's properties listen to editorChanged, the editing flag
    // in the rows to elementRowsChanged.
    Q_EMIT editorChanged();
    Q_EMIT elementRowsChanged();
}

void TagTemplateEditor::setPresentation(const QUuid &id, bool shown)
{
    // Opening is the canvas's click; closing a stale popover leaves the current one open.
    if (!shown && m_editingElementId == id)
        setEditingElementId(std::nullopt);
}

double TagTemplateEditor::fontSize(const QUuid &id) const
{
    const TagElement *e = element(id);
    if (!e || !std::isfinite(e->fontSize))
        return minFontSize;
    // Only the returned size is clamped; the element keeps its stored one until setFontSize()
    // writes it.
    return std::clamp(e->fontSize, minFontSize, maxFontSize);
}

void TagTemplateEditor::setFontSize(const QUuid &id, double value)
{
    TagElement *e = element(id);
    if (!e) {
        setEditingElementId(std::nullopt);
        return;
    }
    // std::clamp would pass NaN through, so non-finite input is caught first. Infinity therefore
    // gives 14, not 80.
    e->fontSize = std::isfinite(value) ? std::clamp(value, minFontSize, maxFontSize) : minFontSize;
    layoutChanged();
}

void TagTemplateEditor::deleteElement(const QUuid &id)
{
    // The popover closes first; the element goes on the next turn of the event loop.
    setEditingElementId(std::nullopt);
    // With this as the timer's context, the removal is dropped if the editor is destroyed before
    // it runs.
    QTimer::singleShot(0, this, [this, id] { removeElement(id); });
}

void TagTemplateEditor::cleanUpEditingElement()
{
    QList<QUuid> ids;
    for (const TagElement &e : layout().elements)
        ids.append(e.id);
    // Ids are compared in order; with the same list as last time there is nothing to clean up.
    if (ids == m_elementIds)
        return;
    m_elementIds = ids;
    if (m_editingElementId && !ids.contains(*m_editingElementId))
        setEditingElementId(std::nullopt);
}

QString TagTemplateEditor::editingElementIdText() const
{
    return m_editingElementId ? idText(*m_editingElementId) : QString();
}

QVariantMap TagTemplateEditor::editingElement() const
{
    if (!m_editingElementId)
        return {};
    const TagElement *e = element(*m_editingElementId);
    if (!e)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("id"), idText(e->id));
    map.insert(QStringLiteral("bold"), e->bond);
    map.insert(QStringLiteral("mirror"), e->mirrorImage);
    map.insert(QStringLiteral("key"), e->elementKey);
    map.insert(QStringLiteral("value"), e->elementValue);
    const double size = fontSize(e->id);
    map.insert(QStringLiteral("fontSize"), size);
    // The text drops the fraction while fontSize keeps it: 23.9 reads as 23.
    map.insert(QStringLiteral("fontSizeText"), QString::number(qint64(std::trunc(size))));
    const auto option = std::find_if(m_model->m_tagFields.cbegin(), m_model->m_tagFields.cend(),
                                     [e](const SettingEnumOption &o) { return o.name == e->tagElementType; });
    map.insert(QStringLiteral("hasNote"), option != m_model->m_tagFields.cend());
    if (option != m_model->m_tagFields.cend())
        map.insert(QStringLiteral("note"), option->remark ? *option->remark : option->displayName());
    return map;
}

void TagTemplateEditor::releaseElement(const QString &id, double tx, double ty)
{
    const QUuid uuid(id);
    const Release outcome = release(tx, ty, layout().rotate);
    if (outcome.click)
        setEditingElementId(uuid);
    else
        moveElement(uuid, outcome.translation, canvasSize(layout()));
}

void TagTemplateEditor::openElement(const QString &id)
{
    const QUuid uuid(id);
    if (element(uuid))
        setEditingElementId(uuid);
}

void TagTemplateEditor::stepElement(const QString &id, int columns, int rows)
{
    // The canvas of a label printed at 180° is drawn turned: the arrow means the screen's way.
    const double turn = layout().rotate == 180 ? -1 : 1;
    // On a label 40 mm wide the canvas is 300 points, so one press moves x by 7.5 / 300 = 0.025, a
    // millimetre. At 180° a right arrow lowers x, which the turned canvas shows as a move to the
    // right.
    moveElement(QUuid(id), QSizeF(turn * columns * keyStep, turn * rows * keyStep), canvasSize(layout()));
}

void TagTemplateEditor::dismissPopover(const QString &id) { setPresentation(QUuid(id), false); }

void TagTemplateEditor::toggleBold(const QString &id)
{
    if (TagElement *e = element(QUuid(id))) {
        // The bond field holds the bold flag, which editingElement() publishes as "bold".
        e->bond = !e->bond;
        layoutChanged();
    }
}

void TagTemplateEditor::toggleMirror(const QString &id)
{
    if (TagElement *e = element(QUuid(id))) {
        e->mirrorImage = !e->mirrorImage;
        layoutChanged();
    }
}

void TagTemplateEditor::setElementText(const QString &id, bool key, const QString &text)
{
    if (TagElement *e = element(QUuid(id))) {
        QString &field = key ? e->elementKey : e->elementValue;
        // Text equal to the stored one stops here, so a field writing back what it was given
        // raises no layout change.
        if (field == text)
            return;
        field = text;
        layoutChanged();
    }
}

void TagTemplateEditor::setElementKey(const QString &id, const QString &text) { setElementText(id, true, text); }
void TagTemplateEditor::setElementValue(const QString &id, const QString &text) { setElementText(id, false, text); }
void TagTemplateEditor::setElementFontSize(const QString &id, double value) { setFontSize(QUuid(id), value); }
void TagTemplateEditor::removeElementLater(const QString &id) { deleteElement(QUuid(id)); }
