// The tag editor's canvas and field library: geometry, pointer releases and drops.

#include "TagTemplateEditor.h"

#include "SettingsViewModel.h"
#include "platform/TextInk.h"

#include <cmath>

namespace {
// Brings a stored position into 0 to 1. The negated comparison also catches NaN, which would pass
// through a plain test for values below zero.
double clampFraction(double value)
{
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}
} // namespace

// ---- canvas and library ----

TagTemplateEditor::Release TagTemplateEditor::release(double tx, double ty, qint64 rotate)
{
    // A movement that stays under the threshold on both axes is a click and carries no offset;
    // reaching it on one axis is enough for a drag.
    if (std::abs(tx) < clickThreshold && std::abs(ty) < clickThreshold)
        return {true, {}};
    // At 180 degrees the pointer's directions are opposite to the label's own, so a drag of (10,
    // -4) becomes (-10, 4).
    return rotate == 180 ? Release{false, QSizeF(-tx, -ty)} : Release{false, QSizeF(tx, ty)};
}

// Reads a dropped text back into a field. Only the first text is looked at, and it must begin with
// dropPrefix, so ordinary text dragged in from elsewhere is not taken.
std::optional<SettingEnumOption> TagTemplateEditor::dropOption(const QStringList &texts,
                                                                         const QList<SettingEnumOption> &fields)
{
    if (texts.isEmpty() || !texts.first().startsWith(dropPrefix))
        return std::nullopt;
    const QString kind = texts.first().mid(dropPrefix.size());
    // The name must still be in the given field list; a prefixed name that is unknown there is
    // refused as well.
    for (const SettingEnumOption &option : fields) {
        if (option.name == kind)
            return option;
    }
    return std::nullopt;
}

// Maps a field name to an icon symbol. Names are compared whole and case-sensitively, so
// USER_INDEX does not fall into the INDEX row, and a name outside the table gets the dotted
// circle.
QString TagTemplateEditor::tagIcon(const QString &name)
{
    static const QList<std::pair<QStringList, QString>> table{
        {{QStringLiteral("DANMU_NICKNAME"), QStringLiteral("NICKNAME")}, QStringLiteral("person")},
        {{QStringLiteral("DANMU_CONTENT"), QStringLiteral("CONTENT")}, QStringLiteral("message")},
        {{QStringLiteral("USER_INDEX"), QStringLiteral("USER_ID")}, QStringLiteral("person.text.rectangle")},
        {{QStringLiteral("INDEX"), QStringLiteral("TURNOVER_NO")}, QStringLiteral("list.bullet")},
        {{QStringLiteral("FULL_SERIAL_NO")}, QStringLiteral("list.number")},
        {{QStringLiteral("TIME")}, QStringLiteral("clock")},
        {{QStringLiteral("CUSTOM_ELEMENT"), QStringLiteral("CUSTOM_TEXT")}, QStringLiteral("character.textbox")},
        {{QStringLiteral("SHELF_NUMBER")}, QStringLiteral("rectangle.split.3x1")},
        {{QStringLiteral("UNIQUE_NUMBER")}, QStringLiteral("number")},
        {{QStringLiteral("ORDER_STAT")}, QStringLiteral("123.rectangle")}};
    for (const auto &[names, symbol] : table) {
        if (names.contains(name))
            return symbol;
    }
    return QStringLiteral("circle.dotted");
}

// The label's size on the canvas in points, at a fixed number of points per millimetre.
// elementRect and the drop position both rest on this size.
QSizeF TagTemplateEditor::canvasSize(const TagLayout &layout)
{
    // The label as it prints: a typed 40.4 mm is a 40 mm label on paper.
    const TagLayout printed = layout.atPrintedSize();
    // Clamps one side to 1 to 1000 mm: 0.3 and NaN give 1, 1500 gives 1000. The canvas thus always
    // has a positive, finite size, even while a side is being typed.
    auto side = [](double mm) {
        // A side beyond the size limit is drawn at the limit; the save refuses it.
        const double kept = std::isfinite(mm) && mm >= 1 ? std::min(mm, double(TagGeometry::kMaxLabelUm / 1000)) : 1.0;
        return pointsPerMillimetre * kept;
    };
    return {side(printed.tagWidth), side(printed.tagHeight)};
}

// Finds an element's box in canvas points. It follows the order of logicalBounds but uses render
// instead of renderWhole, so the box surrounds the text as it prints from its place, shrunk or cut
// where needed.
QRectF TagTemplateEditor::elementRect(const TagElement &e, const TagLayout &layout, double width,
                                            double height, const QDateTime &at)
{
    // Clamped so that the anchor lies on the canvas whatever position is stored.
    const double x0 = width * clampFraction(e.x);
    const double y0 = height * clampFraction(e.y);
    if (!TagGeometry::isDrawable(e, layout)) {
        // On a canvas 600 points wide the 24-unit placeholder is 48 points. The lower bounds keep
        // a box that can still be hit on a very small canvas.
        const double side = TagPreviewElementMetrics::kPlaceholderSize * std::max(width / 300, 0.01);
        return {x0, y0, std::max(side, 1.0), std::max(side, 1.0)};
    }
    const QString text = TagPreviewContent::text(e, at);
    if (TextInk::drawsNothing(text)) {
        // Nothing prints; the box still shows where the element is.
        const QRectF bounds = TagPreviewElementMetrics::logicalBounds(e, layout, text);
        const double s = std::max(width / TagGeometry::kLogicalWidth, 0.01);
        return {x0, y0, std::max(bounds.width() * s, 1.0), std::max(bounds.height() * s, 1.0)};
    }
    if (const auto raster = TagRasterPreview::render(e, layout, text)) {
        // Points per printer dot: a 600-point canvas for a 320-dot label gives 1.875. The trim
        // offsets move the box from the anchor to where the ink begins.
        const double r = width / double(raster->labelWidthDots);
        return {x0 + double(raster->trimOffsetX) * r, y0 + double(raster->trimOffsetY) * r,
                std::max(double(raster->widthDots) * r, 1.0), std::max(double(raster->heightDots) * r, 1.0)};
    }
    // Without a raster the box is estimated from font metrics and starts at the anchor itself.
    const double s = std::max(width / 300, 0.01);
    const QSizeF size = TagPreviewFont::logicalTextSize(text, e.fontSize, e.bond);
    return {x0, y0, std::max(size.width() * s, 1.0), std::max(size.height() * s, 1.0)};
}

bool TagTemplateEditor::drop(const QStringList &texts, QPointF location)
{
    // Cleared before the text is examined, so the highlight also goes away when the drop is
    // refused.
    setDropTarget(false);
    const auto option = dropOption(texts, m_model->m_tagFields);
    if (!option)
        return false;
    // The location is handed over with the canvas size it was measured on, so the point can be
    // related to the label.
    addElement(*option, location, canvasSize(layout()));
    return true;
}

// Passes on the rounded layout, matching canvasSize; with the typed one, the drawing and its
// canvas would differ for a side such as 40.4 mm.
QVariant TagTemplateEditor::canvasLayout() const { return QVariant::fromValue(layout().atPrintedSize()); }
double TagTemplateEditor::canvasWidth() const { return canvasSize(layout()).width(); }
double TagTemplateEditor::canvasHeight() const { return canvasSize(layout()).height(); }
double TagTemplateEditor::gridSpacing() const
{
    // Twenty logical units per grid step, but at least 4 points: a 300-point canvas gives 20,
    // while a 30-point one would give 2 and is raised to 4.
    return std::max(20 * std::max(canvasWidth() / TagGeometry::kLogicalWidth, 0.01), 4.0);
}
bool TagTemplateEditor::rotated() const { return layout().rotate == 180; }

// Builds the rows of the field library from the model's fields, in their order.
QVariantList TagTemplateEditor::libraryRows() const
{
    QVariantList rows;
    for (const SettingEnumOption &option : m_model->m_tagFields) {
        QVariantMap row;
        row.insert(QStringLiteral("name"), option.name);
        row.insert(QStringLiteral("title"), option.displayName());
        row.insert(QStringLiteral("icon"), tagIcon(option.name));
        row.insert(QStringLiteral("tooltip"), option.remark ? *option.remark : option.displayName());
        // The counterpart of dropOption, which strips the same prefix and looks the name up again.
        // Both sides have to change together.
        row.insert(QStringLiteral("payload"), QString(dropPrefix + option.name));
        rows.append(row);
    }
    return rows;
}

void TagTemplateEditor::setDropTarget(bool on)
{
    // Repeated calls with the same state, as during a drag, send no signal.
    if (m_isDropTarget == on)
        return;
    m_isDropTarget = on;
    Q_EMIT editorChanged();
}

// Adds a field without a drop point. A name that is not among the fields does nothing.
void TagTemplateEditor::clickLibraryRow(const QString &name)
{
    for (const SettingEnumOption &option : m_model->m_tagFields) {
        if (option.name == name) {
            addElement(option);
            // Leaves at once, so the loop does not go on over the field list after the element was
            // added.
            return;
        }
    }
}

// Takes the drop point as two numbers, in the canvas points that drop expects.
bool TagTemplateEditor::dropTexts(const QStringList &texts, double x, double y)
{
    return drop(texts, QPointF(x, y));
}
