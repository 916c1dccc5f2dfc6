/*
 * Tracks one move or resize of a label element from the first pointer change to release, and holds
 * the arithmetic for table column widths. The first accepted change stores the starting element
 * through begin(); later changes recompute the live geometry from that start and the whole
 * translation, so rounding does not build up. Release hands the start and the translation to the
 * model, then reset() clears the state for the next drag. The column functions keep no state: they
 * work on a copy of the element and return it.
 */
#include "OrderLabelCanvasInteraction.h"

#include "OrderLabelEditorModel.h"

#include <algorithm>
#include <cmath>

// Runs on each accepted change but acts only on the first, since a set m_start marks a running
// drag. Without that guard the start would follow the pointer and the translation would count
// repeatedly.
void OrderLabelCanvasInteraction::begin(OrderLabelEditorModel &model, const OrderLabelElement &element)
{
    if (m_start)
        return;
    m_start = element;
    m_snapshot = model.previewImage();
    model.selectElement(element.id);
    // Any open inspector closes when a drag begins, this element's own included.
    if (model.inspectingElementID())
        model.closeInspector();
}

void OrderLabelCanvasInteraction::reset()
{
    m_start.reset();
    m_presentation.reset();
    m_snapshot = QImage();
}

void OrderLabelCanvasInteraction::moveChanged(OrderLabelEditorModel &model, const OrderLabelElement &element,
                                              QSizeF translation)
{
    if (model.isBusy())
        return;
    // The distance is the straight line: (3, 2) is about 3.6 and still a click, (3, 3) is about
    // 4.2 and starts the move. Once started, the test is skipped, so the box can be dragged back
    // to where it began.
    if (!m_start && std::hypot(translation.width(), translation.height()) < moveThreshold)
        return;
    begin(model, element);
    const OrderLabelElement &start = *m_start;
    const double s = model.scaleFactor();
    const OrderLabelLayout &layout = model.layout();
    // The last two arguments are the room left for the top-left corner: a 30000 wide element on a
    // 100000 wide layout leaves 70000. An element larger than the layout leaves 0, not a negative
    // limit.
    const auto [x, y] = OrderLabelEditorModel::placed(
        translation.width() / s + double(start.xUm), translation.height() / s + double(start.yUm),
        std::max<qint64>(layout.widthUm - start.widthUm, 0), std::max<qint64>(layout.heightUm - start.heightUm, 0));
    OrderLabelElement live = start;
    live.xUm = x;
    live.yUm = y;
    m_presentation = live;
}

void OrderLabelCanvasInteraction::moveEnded(OrderLabelEditorModel &model, const OrderLabelElement &element,
                                            QSizeF translation)
{
    // No start means that no change was accepted, so the release counts as a click and opens the
    // inspector. Otherwise the model gets the start position and the translation, not the live
    // copy.
    if (m_start)
        model.move(element.id, QPointF(double(m_start->xUm), double(m_start->yUm)), translation);
    else
        model.inspectElement(element.id);
    reset();
}

// There is no threshold here: the first change already starts the resize, and a release without
// one leaves the element alone.
void OrderLabelCanvasInteraction::resizeChanged(OrderLabelEditorModel &model, const OrderLabelElement &element,
                                                OrderLabelResizeHandle handle, QSizeF translation)
{
    if (model.isBusy())
        return;
    begin(model, element);
    const qint64 dpi = model.output().previewProfile(model.printer()).dpi;
    m_presentation = OrderLabelCanvasGeometry::resizedElement(*m_start, translation, handle, model.layout(),
                                                              model.output().rotation, dpi);
}

void OrderLabelCanvasInteraction::resizeEnded(OrderLabelEditorModel &model, const OrderLabelElement &element,
                                              OrderLabelResizeHandle handle, QSizeF translation)
{
    if (m_start)
        model.resize(element.id, *m_start, translation, handle);
    reset();
}

QSizeF OrderLabelCanvasInteraction::shownOffset(const OrderLabelElement &element) const
{
    if (!m_presentation)
        return {0, 0};
    const double f = OrderLabelEditorModel::pointsPerMicrometre;
    return {double(m_presentation->xUm - element.xUm) * f, double(m_presentation->yUm - element.yUm) * f};
}

QSizeF OrderLabelCanvasInteraction::boxSize(const OrderLabelElement &element)
{
    const double f = OrderLabelEditorModel::pointsPerMicrometre;
    return {std::max(double(element.widthUm) * f, 5.0), std::max(double(element.heightUm) * f, 5.0)};
}

namespace OrderLabelTableColumns {
namespace {
qint64 roundedHalfAway(double value) { return qint64(std::round(value)); }

// Integer division leaves a remainder, which the last column takes so that the widths add up
// exactly: 100000 over three columns gives 33333, 33333 and 33334.
void shareEqually(OrderLabelTable &table, qint64 width)
{
    const qsizetype n = table.columns.size();
    if (n == 0)
        return;
    qint64 used = 0;
    for (qsizetype i = 0; i < n; ++i) {
        table.columns[i].widthUm = i + 1 < n ? width / n : width - used;
        used += table.columns[i].widthUm;
    }
}
} // namespace

bool hasColumn(const OrderLabelElement &element, const QString &field)
{
    if (!element.table)
        return false;
    return std::any_of(element.table->columns.cbegin(), element.table->columns.cend(),
                       [&](const OrderLabelColumn &c) { return c.field == field; });
}

// The last remaining column cannot be removed, and adding a field already present makes no
// duplicate. The widths are shared anew in these cases too, so percentages set earlier are lost.
OrderLabelElement setColumn(const OrderLabelElement &element, const QString &field, const QString &title, bool enabled)
{
    if (!element.table)
        return element;
    OrderLabelElement changed = element;
    OrderLabelTable &table = *changed.table;
    if (enabled) {
        if (!hasColumn(element, field))
            table.columns.append({field, title, 1, QStringLiteral("left")});
    } else if (table.columns.size() > 1) {
        table.columns.removeIf([&](const OrderLabelColumn &c) { return c.field == field; });
    }
    shareEqually(table, changed.widthUm);
    return changed;
}

// Gives 0 for a missing table or column. The divisor is at least 1, so an element of zero width
// causes no division by zero.
double columnPercentage(const OrderLabelElement &element, const QString &field)
{
    if (!element.table)
        return 0;
    for (const OrderLabelColumn &c : element.table->columns) {
        if (c.field == field)
            return double(c.widthUm) / double(element.widthUm < 2 ? 1 : element.widthUm) * 100.0;
    }
    return 0;
}

std::optional<OrderLabelElement> settingColumnPercentage(const OrderLabelElement &element, const QString &field,
                                                         double percentage)
{
    if (!std::isfinite(percentage) || !element.table || element.table->columns.size() < 2)
        return std::nullopt;
    const QList<OrderLabelColumn> &columns = element.table->columns;
    qsizetype index = -1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].field == field) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return std::nullopt;
    const qint64 n = columns.size();
    const qint64 width = element.widthUm;
    // The least width of a column: padding and border on both sides plus 1000. Padding 500 and
    // border 100 give 2200.
    const qint64 m = 2 * element.table->paddingUm + 2 * element.table->borderWidthUm + 1000;
    const qint64 largest = width - m * (n - 1);
    // The chosen column may grow only until the others are at their minimum: with three columns in
    // 100000 that is 95600. A limit below m means the columns cannot all fit.
    if (largest < m)
        return std::nullopt;
    // Bounded before the conversion: the slider reports 0 to 100, anything else is clamped anyway.
    const double wanted = std::clamp(percentage * double(width) / 100.0, double(m) - 1, double(largest) + 1);
    const qint64 w = std::clamp(roundedHalfAway(wanted), m, largest);

    OrderLabelElement changed = element;
    QList<OrderLabelColumn> &out = changed.table->columns;
    qint64 sum = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i != index)
            sum += columns[i].widthUm;
    }
    // Keeps the division below valid when the other columns all have zero width.
    sum = std::max<qint64>(sum, 1);
    qint64 rest = width - w;
    qint64 others = n - 1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i == index)
            continue;
        --others; // the others still to come after this one
        // Shares follow the original widths. With 50000 left, others of 30000 and 10000 become
        // 37500 and 12500; the last takes the whole rest, so rounding never changes the total.
        const qint64 candidate =
            others == 0 ? rest : roundedHalfAway(double(columns[i].widthUm) * double(width - w) / double(sum));
        // Holds back m for each column still to come. Others of 39900 and 100 would give the first
        // 49875, but with m at 2200 it is cut to 47800 and the last still gets 2200.
        const qint64 given = std::max(std::min(candidate, rest - m * others), m);
        out[i].widthUm = given;
        rest -= given;
    }
    out[index].widthUm = w;
    return changed;
}
} // namespace OrderLabelTableColumns
