/*
 * Supplies the label editor's palette and the arithmetic for resizing elements on the canvas. A
 * palette item is an order field or a shape; its id travels in the drag payload, decode() finds
 * the item again, and makeElement() builds the label element for a page, in micrometres.
 * resizedElement() turns the drag of a handle into new edges, bounded by the page and by the
 * minimum sizes. It settles the width before the height, because a table's minimum height depends
 * on how its header titles wrap.
 */
#include "OrderLabelElementLibrary.h"

#include "OrderLabelMath.h"
#include "printing/PrinterProfile.h"
#include "printing/orderlabel/OrderLabelRenderer.h"

#include <cmath>

using namespace OrderLabelMath;

namespace {
const QString kPayloadPrefix = QStringLiteral("corvane-order-field:");

// Puts an edge on a grid of 100 µm: 1234 becomes 1200.
qint64 snap(double v) { return roundHalfAway(v / 100.0) * 100; }
} // namespace

// Field names and kind names share one id space. decode() searches the fields first, so a field
// would win over a shape with the same name.
QString OrderLabelLibraryItem::id() const
{
    return itemCase == Case::field ? toString(field) : toString(kind);
}

QString OrderLabelLibraryItem::title() const
{
    if (itemCase == Case::field)
        return orderLabelFieldTitle(field);
    if (kind == OrderLabelElementKind::TEXT)
        return QStringLiteral("文字 / 订单字段");
    return orderLabelKindTitle(kind);
}

QString OrderLabelLibraryItem::icon() const
{
    if (itemCase == Case::field) {
        // Neither switch has a default label, so a compiler with switch warnings can point out an
        // enumerator that has no icon.
        switch (field) {
        case OrderLabelField::STATIC: return QStringLiteral("textformat");
        case OrderLabelField::SHOP_NAME: return QStringLiteral("storefront");
        case OrderLabelField::ORDER_ID: return QStringLiteral("number.square");
        case OrderLabelField::NICKNAME:
        case OrderLabelField::RECEIVER_NAME: return QStringLiteral("person");
        case OrderLabelField::ADDRESS: return QStringLiteral("mappin.and.ellipse");
        case OrderLabelField::CREATED_TIME: return QStringLiteral("clock");
        case OrderLabelField::TOTAL_QUANTITY: return QStringLiteral("number");
        case OrderLabelField::TOTAL_AMOUNT: return QStringLiteral("banknote");
        case OrderLabelField::BUYER_MESSAGE: return QStringLiteral("text.bubble");
        case OrderLabelField::SELLER_REMARK: return QStringLiteral("note.text");
        }
    }
    switch (kind) {
    case OrderLabelElementKind::TEXT: return QStringLiteral("textformat");
    case OrderLabelElementKind::BARCODE: return QStringLiteral("barcode");
    case OrderLabelElementKind::QR_CODE: return QStringLiteral("qrcode");
    case OrderLabelElementKind::ITEM_TABLE: return QStringLiteral("tablecells");
    case OrderLabelElementKind::LINE: return QStringLiteral("minus");
    case OrderLabelElementKind::RECT: return QStringLiteral("rectangle");
    }
    return {};
}

QString OrderLabelLibraryItem::dragPayload() const { return kPayloadPrefix + id(); }

const QList<OrderLabelLibraryItem> &OrderLabelLibraryItem::fields()
{
    // Built once, on first use. STATIC is skipped because components() offers it, which keeps it
    // from appearing in both lists.
    static const QList<OrderLabelLibraryItem> list = [] {
        QList<OrderLabelLibraryItem> items;
        for (const auto f : allOrderLabelFields())
            if (f != OrderLabelField::STATIC)
                items.append(ofField(f));
        return items;
    }();
    return list;
}

const QList<OrderLabelLibraryItem> &OrderLabelLibraryItem::components()
{
    static const QList<OrderLabelLibraryItem> list{ofField(OrderLabelField::STATIC), ofShape(OrderLabelElementKind::BARCODE),
                                                   ofShape(OrderLabelElementKind::ITEM_TABLE),
                                                   ofShape(OrderLabelElementKind::LINE), ofShape(OrderLabelElementKind::RECT)};
    return list;
}

std::optional<OrderLabelLibraryItem> OrderLabelLibraryItem::decode(const QString &payload)
{
    // The prefix tells palette drags from other dragged text, which gives no item.
    if (!payload.startsWith(kPayloadPrefix))
        return std::nullopt;
    const QString key = payload.mid(kPayloadPrefix.size());
    // Only ids from the two lists are accepted, so an item missing from both cannot be dropped
    // through a payload.
    for (const auto *list : {&fields(), &components()})
        for (const auto &item : *list)
            if (item.id() == key)
                return item;
    return std::nullopt;
}

OrderLabelElement OrderLabelLibraryItem::makeElement(qint64 pw, qint64 ph, const OrderLabelTranslate &translate) const
{
    if (itemCase == Case::shape)
        return OrderLabelElement::make(kind, pw, ph, translate);
    OrderLabelElement e;
    // The margin is a tenth of the page, at most 5 mm. On a page of 100 by 30 mm: mx = 5000, my =
    // 3000, the width is min(90000, 60000) = 60000 and the height min(24000, 10000) = 10000.
    const qint64 mx = std::min<qint64>(pw / 10, 5000);
    const qint64 my = std::min<qint64>(ph / 10, 5000);
    e.type = OrderLabelElementKind::TEXT;
    e.xUm = mx;
    e.yUm = my;
    e.widthUm = std::min<qint64>(pw - 2 * mx, 60000);
    // Messages and remarks get a box of up to twice the height and slightly smaller type, leaving
    // room for more lines.
    const bool message = field == OrderLabelField::BUYER_MESSAGE || field == OrderLabelField::SELLER_REMARK;
    e.heightUm = std::min<qint64>(ph - 2 * my, message ? 20000 : 10000);
    e.fontSizeUm = message ? 3000 : 3500;
    e.source = field;
    e.text = field == OrderLabelField::STATIC ? translate(QStringLiteral("自定义文字")) : QString();
    // The shop name and free text stand alone; other fields are led by their translated title and
    // a full-width colon.
    e.prefix = field == OrderLabelField::STATIC || field == OrderLabelField::SHOP_NAME
        ? QString()
        : translate(orderLabelFieldTitle(field)) + QStringLiteral("：");
    e.suffix = QString();
    e.lineSpacingUm = 500;
    e.paddingUm = 500;
    return e;
}

QString toString(OrderLabelResizeHandle handle)
{
    // Indexed by the enum's value, so names and enumerators must keep the same sequence.
    static const char *const names[] = {"topLeft", "top", "topRight", "right", "bottomRight", "bottom", "bottomLeft", "left"};
    return QString::fromLatin1(names[int(handle)]);
}

std::optional<OrderLabelResizeHandle> orderLabelResizeHandleFromString(const QString &raw)
{
    // `left` serves as the last enumerator; a handle placed after it would not be found here.
    for (int i = 0; i <= int(OrderLabelResizeHandle::left); ++i)
        if (toString(OrderLabelResizeHandle(i)) == raw)
            return OrderLabelResizeHandle(i);
    return std::nullopt;
}

qint64 OrderLabelCanvasGeometry::minimumWidthUm(const OrderLabelElement &e)
{
    switch (e.type) {
    // The padding is clamped before doubling so that extreme values cannot overflow. Padding of
    // 1500 gives 1000 + 3000 = 4000; padding of 500 gives 2000, so the floor of 3000 applies.
    case OrderLabelElementKind::TEXT: return std::max<qint64>(3000, 1000 + 2 * std::clamp<qint64>(e.paddingUm.value_or(0), -1'000'000'000, 1'000'000'000));
    case OrderLabelElementKind::BARCODE: return 50000;
    case OrderLabelElementKind::QR_CODE: return 15000;
    case OrderLabelElementKind::ITEM_TABLE: {
        if (!e.table || e.table->columns.isEmpty())
            return 5000;
        // The least width of one column: 1 mm of content plus padding and border on both sides.
        const double edge = 1000.0 + 2.0 * double(e.table->paddingUm) + 2.0 * double(e.table->borderWidthUm);
        double total = 0;
        double narrowest = std::numeric_limits<double>::max();
        for (const auto &c : e.table->columns) {
            // Widths below 1 count as 1, and the narrowest is raised to 1 further down, so the
            // division cannot be by zero.
            total += double(std::max<qint64>(c.widthUm, 1));
            narrowest = std::min(narrowest, double(c.widthUm));
        }
        narrowest = std::max(narrowest, 1.0);
        // With proportions kept, the narrowest column decides. For widths 30000 and 10000, padding
        // 500 and border 100, edge is 2200 and the table needs 40000 · 2200 / 10000 = 8800, which
        // leaves the narrow column exactly 2200.
        const double value = std::max(std::ceil(std::max(total, 1.0) * edge / narrowest), double(e.table->columns.size()) * edge);
        // Capped before the cast, since converting a double beyond the qint64 range is undefined.
        return qint64(std::min(value, 9.0e18));
    }
    case OrderLabelElementKind::LINE:
    case OrderLabelElementKind::RECT: return std::max<qint64>(500, e.borderWidthUm.value_or(500));
    }
    return 0;
}

qint64 OrderLabelCanvasGeometry::minimumHeightUm(const OrderLabelElement &e, qint64 dpi)
{
    // Any dpi up to 200, zero and negative included, is computed as 200, which keeps the divisor
    // in toUm() positive.
    const qint64 d = dpi >= 201 ? dpi : 200;
    auto dotsOf = [d](qint64 um) { return PhysicalPrintGeometry::roundedDots(um, d); };
    // Adds a spare dot and rounds up, so that converting back does not lose a dot: 30 dots at 200
    // dpi become 31 · 127 = 3937 µm.
    auto toUm = [d](qint64 dotCount) {
        return qint64(std::clamp(std::ceil((double(dotCount) + 1.0) * 25400.0 / double(d)), -9.0e18, 9.0e18));
    };
    switch (e.type) {
    case OrderLabelElementKind::TEXT: {
        const qint64 fontDots = std::max<qint64>(dotsOf(e.fontSizeUm), 1);
        const qint64 lineDots = OrderLabelRenderer::faceHeight(fontDots);
        const qint64 spacing = std::max<qint64>(dotsOf(e.lineSpacingUm.value_or(500)), 0);
        const qint64 pad = std::max<qint64>(dotsOf(e.paddingUm.value_or(500)), 0);
        // Room for one line: face height, spacing, four dots and padding on both sides. The
        // saturating sums keep extreme sizes from wrapping to a small minimum.
        return std::max<qint64>(3000, toUm(satAdd(satAdd(lineDots, spacing), satAdd(4, satMul(2, pad)))));
    }
    case OrderLabelElementKind::BARCODE: return 10000;
    case OrderLabelElementKind::QR_CODE: return 15000;
    case OrderLabelElementKind::ITEM_TABLE: {
        if (!e.table)
            return 10000;
        const OrderLabelTable &t = *e.table;
        const qint64 border = std::max<qint64>(dotsOf(t.borderWidthUm), 1);
        const qint64 pad = std::max<qint64>(dotsOf(t.paddingUm), 0);
        // Height of one text line in the table, shared by header and body with their own font
        // sizes.
        auto rowDots = [&](qint64 f) {
            const qint64 face = OrderLabelRenderer::faceHeight(std::max<qint64>(dotsOf(f), 1));
            return std::max<qint64>(satAdd(satAdd(face, std::max<qint64>(dotsOf(t.lineSpacingUm), 0)), 4), 1);
        };
        qint64 headerDots = 0;
        if (t.showHeader) {
            const qint64 headerFont = std::max<qint64>(dotsOf(t.headerFontSizeUm), 1);
            qint64 lines = 1;
            for (const auto &c : t.columns) {
                // The title wraps within the column width less padding and border on both sides,
                // and the column with the most lines sets the header height. Narrowing a table can
                // therefore raise its minimum height.
                const qint64 width = satAdd(std::max<qint64>(dotsOf(c.widthUm), 0), -satAdd(satMul(2, pad), satMul(2, border)));
                lines = std::max<qint64>(lines, OrderLabelRenderer::wrap(c.title, width, headerFont, true).size());
            }
            headerDots = satAdd(satAdd(satMul(lines, rowDots(t.headerFontSizeUm)), satMul(2, pad)), border);
        }
        // Besides the header, the minimum keeps one body row of one line.
        const qint64 total = satAdd(satAdd(headerDots, satMul(2, border)), satAdd(rowDots(t.fontSizeUm), satMul(2, pad)));
        // Values straight from JSON: the sum saturates instead of wrapping.
        qint64 floorUm = satAdd(t.fontSizeUm, satAdd(satMul(2, t.paddingUm), satMul(2, t.borderWidthUm)));
        if (t.showHeader)
            floorUm = satAdd(floorUm, satAdd(t.headerFontSizeUm, satAdd(satMul(2, t.paddingUm), t.borderWidthUm)));
        // The plain sum of the stored sizes is a second lower bound, for when rounding to dots
        // comes out smaller.
        return std::max(toUm(total), floorUm);
    }
    case OrderLabelElementKind::LINE:
    case OrderLabelElementKind::RECT: return std::max<qint64>(500, e.borderWidthUm.value_or(500));
    }
    return 0;
}

OrderLabelElement OrderLabelCanvasGeometry::resizedElement(const OrderLabelElement &start, QSizeF translation,
                                                           OrderLabelResizeHandle handle, const OrderLabelLayout &layout,
                                                           qint64 rotation, qint64 dpi)
{
    // Converts micrometres to screen units at 96 per inch, so a drag of 96 units is 25400 µm. On a
    // label turned by 180 degrees the sign flips, because the drag runs against the label's axes.
    const double k = (96.0 / 25400.0) * (rotation == 180 ? -1.0 : 1.0);
    const double tx = translation.width() / k;
    const double ty = translation.height() / k;
    // Must come before the clamps: NaN passes through std::clamp, and casting it to an integer is
    // undefined.
    if (!std::isfinite(tx) || !std::isfinite(ty))
        return start;
    const qint64 pw = std::max<qint64>(layout.widthUm, 1), ph = std::max<qint64>(layout.heightUm, 1);
    const qint64 x = start.xUm, y = start.yUm, w = start.widthUm, h = start.heightUm;
    // The bound lies below 2^53, so a double still holds each whole number exactly and the cast is
    // defined.
    auto clampEdge = [](double v) { return qint64(std::clamp(v, -9.0e15, 9.0e15)); };

    // The minimum is capped at the page width so that an allowed position exists. The starting
    // edges are then pulled onto the page: with pw = 100000, mw = 50000 and x = 70000, x0 becomes
    // 50000 and r0 100000.
    const qint64 mw = std::min(minimumWidthUm(start), pw);
    const qint64 x0 = std::max<qint64>(std::min(x, pw - mw), 0);
    const qint64 r0 = std::max(std::min(clampEdge(double(x) + double(w)), pw), x0 + mw);
    qint64 left = x0, right = r0;
    switch (handle) {
    case OrderLabelResizeHandle::topRight:
    case OrderLabelResizeHandle::right:
    case OrderLabelResizeHandle::bottomRight:
        // Limits apply after snapping, so they win over the grid: on a page 76250 wide the edge
        // can stop at 76250.
        right = std::max(std::min(snap(std::clamp(double(x) + double(w) + tx, -9.0e15, 9.0e15)), pw), x0 + mw);
        break;
    case OrderLabelResizeHandle::topLeft:
    case OrderLabelResizeHandle::left:
    case OrderLabelResizeHandle::bottomLeft:
        // The right edge stays at r0 while the left one moves, at most to where the minimum width
        // remains.
        left = std::max<qint64>(std::min(snap(std::clamp(double(x) + tx, -9.0e15, 9.0e15)), r0 - mw), 0);
        break;
    default: break;
    }
    OrderLabelElement e = start;
    e.xUm = left;
    e.resizeWidth(right - left);

    // Asks with `e`, which already has the new width, rather than with `start`. The vertical edges
    // then follow the same steps as the horizontal ones.
    const qint64 mh = std::min(minimumHeightUm(e, dpi), ph);
    const qint64 y0 = std::max<qint64>(std::min(y, ph - mh), 0);
    const qint64 b0 = std::max(std::min(clampEdge(double(y) + double(h)), ph), y0 + mh);
    qint64 top = y0, bottom = b0;
    switch (handle) {
    case OrderLabelResizeHandle::bottomLeft:
    case OrderLabelResizeHandle::bottom:
    case OrderLabelResizeHandle::bottomRight:
        bottom = std::max(std::min(snap(std::clamp(double(y) + double(h) + ty, -9.0e15, 9.0e15)), ph), y0 + mh);
        break;
    case OrderLabelResizeHandle::topLeft:
    case OrderLabelResizeHandle::top:
    case OrderLabelResizeHandle::topRight:
        top = std::max<qint64>(std::min(snap(std::clamp(double(y) + ty, -9.0e15, 9.0e15)), b0 - mh), 0);
        break;
    default: break;
    }
    e.yUm = top;
    e.heightUm = bottom - top;
    // The shorter side wins, so the square stays within the edges found above.
    if (e.type == OrderLabelElementKind::QR_CODE) {
        const qint64 side = std::min(e.widthUm, e.heightUm);
        e.widthUm = side;
        e.heightUm = side;
    }
    return e;
}
