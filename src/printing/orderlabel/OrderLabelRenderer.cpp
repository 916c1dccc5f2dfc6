/*
 * Draws an order label into one monochrome bitmap at a given resolution. render() checks the
 * layout, then gives each element its own small canvas, mirrors or turns the result and stamps it
 * onto the page in list order. Text and item tables are first measured by a search for the largest
 * font size that fits, and the lines and sizes it returns are then used for drawing. The preview
 * flag changes how trouble is handled: printing throws on the first problem, while a preview
 * collects warnings and draws what it can.
 */
#include "OrderLabelRenderer.h"

#include "core/AppText.h"

#include "LargestFit.h"
#include "OrderLabelMath.h"

#include "printing/PrintEngineError.h"
#include "printing/PrinterProfile.h"
#include "platform/TextInk.h"

#include <cmath>

using PhysicalPrintGeometry::dots;
using PhysicalPrintGeometry::roundedDots;
using namespace OrderLabelMath;

namespace {
const QString kPageRange = QStringLiteral("纸张宽高需在 5–300 mm 内，元素最多 64 个");
const QString kBadDpi = QStringLiteral("打印 DPI 无效");
const QString kPreviewPosition = QStringLiteral("元素位置超出可预览范围");
const QString kNoValue = QStringLiteral("—");
const QString kTableOverflow = QStringLiteral("商品信息缩至最小字号仍无法完整显示，请增大表格或减小内边距");
// Appended as a template, so that every language can place it.
QString cannotPrint(const QString &message) { return AppText::fill(QStringLiteral("{0}；当前无法打印"), {message}); }
// 300 mm in micrometres. In a preview it serves as the side of the page on which each element is
// checked alone, as the furthest position either side of zero, and as the largest frame drawn for
// a failed element.
constexpr qint64 kPreviewLimitUm = 300000;


// Gives the distance from the left edge of the inner area. With inner 100 and a bitmap 61 wide,
// center gives 39 / 2 = 19, right gives 100 - 61 - 4 = 35, and any other value gives 4. A bitmap
// wider than the area starts at 0 when centered or right-aligned, so its beginning stays visible.
qint64 alignOffset(const QString &align, qint64 inner, qint64 bitmapWidth)
{
    if (align == QLatin1String("center"))
        return std::max<qint64>(0, inner - bitmapWidth) / 2;
    if (align == QLatin1String("right"))
        return std::max<qint64>(0, inner - bitmapWidth - 4);
    return 4;
}

QString cellText(const OrderLabelColumn &column, const MerchantOrderItem &item)
{
    // Any field other than PRODUCT_NAME and SPEC falls through to the quantity.
    const QString &value = column.field == QLatin1String("PRODUCT_NAME") ? item.name
        : column.field == QLatin1String("SPEC")                          ? item.spec
                                                                         : item.quantity;
    return value.isEmpty() ? kNoValue : value;
}
} // namespace

// MARK: Item table

OrderLabelTableFit OrderLabelRenderer::fitTable(const OrderLabelTable &table, const QList<MerchantOrderItem> &items,
                                                const QList<qint64> &widths, qint64 height, qint64 d)
{
    const qint64 p = dots(table.paddingUm, d);
    const qint64 s = std::max<qint64>(1, dots(table.borderWidthUm, d));
    const qint64 f0 = std::max<qint64>(1, dots(table.fontSizeUm, d));
    const qint64 h0 = std::max<qint64>(1, dots(table.headerFontSizeUm, d));
    const qint64 g0 = dots(table.lineSpacingUm, d);
    // The search runs over one number, the larger of the two font sizes, and both fonts follow it
    // in proportion. A hidden header must not raise the upper end, so its size is then left out.
    const qint64 r = table.showHeader ? std::max(f0, h0) : f0;
    const qint64 m = std::max<qint64>(1, dots(1000, d));
    // The smallest size is 1 mm in dots, about 8 at 203 dpi. A table whose own font is already
    // smaller keeps that size as its floor, so the lower end does not pass the upper one.
    const qint64 floorSize = std::min(m, r);
    QList<qint64> inner;
    for (const qint64 w : widths)
        inner.append(w - 2 * p - 2 * s);

    // With a body font of 24, a header font of 32 and c = 16, the scale is 16 / 32 = 0.5, giving
    // 12 and 16. The floor applies to each font separately, so close to the lower end the smaller
    // font stops shrinking first. Line spacing shrinks with the scale but has no floor.
    auto layoutAt = [&](qint64 c) {
        const double k = double(c) / double(r);
        OrderLabelTableFit fit;
        fit.font = std::max(floorSize, roundHalfAway(k * double(f0)));
        fit.headerFont = std::max(floorSize, roundHalfAway(k * double(h0)));
        const qint64 spacing = roundHalfAway(k * double(g0));
        fit.rowLine = lineHeight(fit.font, spacing);
        fit.headerLine = lineHeight(fit.headerFont, spacing);
        bool fits = true;
        qint64 headerLineCount = table.columns.isEmpty() ? 1 : 0;
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            const QStringList lines = wrap(table.columns[i].title, inner[i], fit.headerFont, true);
            fit.headerLines.append(lines);
            headerLineCount = std::max<qint64>(headerLineCount, lines.size());
            // Header lines are wrapped even when the header is hidden, which keeps one entry per
            // column, but then they cannot make the table fail. A column with less than 9 dots
            // inside fails whatever its text.
            if (table.showHeader && (inner[i] < 9 || !linesFit(lines, inner[i], fit.headerFont, true)))
                fits = false;
        }
        // A band is its tallest cell's lines, padding above and below, and one rule. With s = 2, p
        // = 4 and one header line of 20 this is 20 + 8 + 2 = 30.
        fit.headerHeight = table.showHeader ? headerLineCount * fit.headerLine + 2 * p + s : 0;
        // The extra 2 * s is for the top and bottom borders. Continuing with s = 2 and p = 4, a
        // row of two 18-dot lines takes 36 + 8 + 2 = 46, so the table needs 30 + 4 + 46 = 80 dots.
        qint64 total = fit.headerHeight + 2 * s;
        for (const MerchantOrderItem &item : items) {
            QList<QStringList> row;
            // Starts at one line so that a table without columns still gives each item a row of
            // normal height.
            qint64 count = 1;
            for (qsizetype i = 0; i < table.columns.size(); ++i) {
                const QStringList lines = wrap(cellText(table.columns[i], item), inner[i], fit.font, false);
                count = std::max<qint64>(count, lines.size());
                if (inner[i] < 9 || !linesFit(lines, inner[i], fit.font, false))
                    fits = false;
                row.append(lines);
            }
            fit.rows.append(row);
            const qint64 bandHeight = count * fit.rowLine + 2 * p + s;
            fit.heights.append(bandHeight);
            // The item count and text come from the order, so the sum saturates; a huge table then
            // fails the height test instead of wrapping round to a small total.
            total = satAdd(total, bandHeight);
        }
        fit.fits = fits && height >= total;
        return fit;
    };

    return largestFittingSize<OrderLabelTableFit>(floorSize, r, layoutAt);
}

void OrderLabelRenderer::drawTable(const OrderLabelElement &element, const QList<MerchantOrderItem> &items, qint64 d,
                                   OrderMonochromeCanvas &canvas, QStringList &warnings, bool preview) const
{
    if (!element.table)
        return;
    const OrderLabelTable &table = *element.table;
    const qint64 W = canvas.width, H = canvas.height;
    const qint64 s = std::max<qint64>(1, roundedDots(table.borderWidthUm, d));
    const qint64 p = std::max<qint64>(0, roundedDots(table.paddingUm, d));
    const qsizetype n = table.columns.size();
    // Column edges are rounded from the running sum, not from each width, so errors do not add up.
    // Two columns of 10100 µm at 203 dpi are 80.72 dots each: rounded singly they end at 162,
    // rounded as a sum at 161. The last edge is the canvas width itself, so the last column takes
    // whatever is left.
    QList<qint64> bounds{0};
    qint64 sum = 0;
    for (qsizetype i = 1; i < n; ++i) {
        sum = satAdd(sum, table.columns[i - 1].widthUm);
        bounds.append(std::max<qint64>(0, roundedDots(sum, d)));
    }
    bounds.append(W);
    QList<qint64> widths;
    for (qsizetype i = 0; i < n; ++i)
        widths.append(bounds[i + 1] - bounds[i]);

    const OrderLabelTableFit fit = fitTable(table, items, widths, H, d);
    // Printing stops before anything is drawn, so no label comes out with cut text. A preview goes
    // on with the sizes it was given and lets the canvas edge cut the rest.
    if (!fit.fits) {
        if (!preview)
            throw PrintEngineError::invalidJob(kTableOverflow);
        warnings.append(cannotPrint(kTableOverflow));
    }

    auto drawCell = [&](qsizetype i, const QStringList &lines, qint64 font, qint64 pitch, qint64 top, bool bold) {
        // Must match the inner width used in fitTable(), or lines that were measured as fitting
        // would be clipped here.
        const qint64 ci = widths[i] - 2 * p - 2 * s;
        if (ci <= 0 || lines.isEmpty())
            return;
        const qint64 x0 = bounds[i] + s + p;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const qint64 t = top + p + j * pitch;
            if (t >= H)
                break; // rows below the canvas are cut anyway
            // A blank line is not rasterized but still takes its place, because the top of each
            // line is computed from its index.
            if (TextInk::drawsNothing(lines[j]))
                continue;
            const MonochromeBitmap bitmap = rasterizer.rasterize(lines[j], font, bold, false);
            const qint64 offset = alignOffset(table.columns[i].align, ci, bitmap.width());
            // The rectangle limits the stamp to this line's slot, so wide glyphs cannot run into
            // the next column or tall ones into the next line.
            canvas.stamp(bitmap, x0 + offset, t + 2, QRectF(double(x0), double(t), double(ci), double(pitch)));
        }
    };

    qint64 bandTop = s;
    if (table.showHeader) {
        for (qsizetype i = 0; i < n; ++i)
            drawCell(i, fit.headerLines[i], fit.headerFont, fit.headerLine, s, true);
        // Cells start at s and headerHeight already counts one s, so the header's content ends
        // exactly here. With a headerHeight of 30 and s = 2 the rule covers 30 to 32 and the first
        // row starts at 32.
        canvas.fill(0, fit.headerHeight, W, fit.headerHeight + s);
        bandTop = fit.headerHeight + s;
    }
    for (qsizetype k = 0; k < fit.rows.size(); ++k) {
        if (bandTop < H)
            for (qsizetype i = 0; i < n; ++i)
                drawCell(i, fit.rows[k][i], fit.font, fit.rowLine, bandTop, false);
        // Advances even for rows below the canvas, which are not drawn. The rule is the last s
        // dots of the band: a band of 46 starting at 32 ends at 78, with its rule from 76 to 78.
        bandTop = satAdd(bandTop, fit.heights[k]);
        canvas.fill(0, bandTop - s, W, bandTop);
    }
    for (qsizetype i = 0; i < n; ++i)
        canvas.fill(bounds[i], 0, bounds[i] + s, H);
    canvas.border(0, 0, W, H, s);
}

// MARK: Rendering

OrderLabelRenderResult OrderLabelRenderer::render(const OrderLabelRenderContext &context, qint64 d, bool preview) const
{
    // Works on a normalized copy; the caller's layout is not changed.
    const OrderLabelLayout layout = context.layout.normalizingLegacySpecTitles();
    QStringList warnings;
    if (preview) {
        // These limits stay fatal in a preview too, because the page bitmap is allocated from
        // these sides and the loop runs over these elements. Other layout errors become a warning,
        // and the elements are then judged one by one.
        if (layout.schemaVersion != 1 || layout.widthUm < OrderLabelLayout::minSideUm
            || layout.widthUm > OrderLabelLayout::maxSideUm || layout.heightUm < OrderLabelLayout::minSideUm
            || layout.heightUm > OrderLabelLayout::maxSideUm || layout.elements.size() > 64)
            throw PrintEngineError::invalidJob(kPageRange);
        try {
            layout.validated();
        } catch (const PrintEngineError &error) {
            warnings.append(error.userMessage());
        }
    } else {
        layout.validated();
    }
    // Any positive resolution: print queues report their own, and the CPCL width limit lowers it.
    if (d < 1)
        throw PrintEngineError::invalidJob(kBadDpi);
    const qint64 W = dots(layout.widthUm, d);
    const qint64 H = dots(layout.heightUm, d);
    OrderMonochromeCanvas page = OrderMonochromeCanvas::blank(W, H);
    // The value for both barcode and QR code; the order's own id stands in when orderId is empty.
    const QString code = context.order.orderId.isEmpty() ? context.order.id : context.order.orderId;

    for (const OrderLabelElement &element : layout.elements) {
        try {
            if (preview) {
                // Checking each element alone on a page of the largest size keeps one bad element
                // from spoiling the others: the error lands in the catch below and the loop goes
                // on.
                OrderLabelLayout single{1, kPreviewLimitUm, kPreviewLimitUm, {element}};
                single.validated();
                if (element.xUm < -kPreviewLimitUm || element.xUm > kPreviewLimitUm || element.yUm < -kPreviewLimitUm
                    || element.yUm > kPreviewLimitUm)
                    throw PrintEngineError::invalidJob(kPreviewPosition);
            }
            const qint64 w = roundedDots(element.widthUm, d);
            const qint64 h = roundedDots(element.heightUm, d);
            // Two sets of sizes: the one clamped to 0 is used for drawing, so an element that
            // rounds to nothing draws nothing, and the one clamped to 1 gives the canvas a valid
            // size.
            const qint64 wPlus = std::max<qint64>(0, w), hPlus = std::max<qint64>(0, h);
            const qint64 frameWidth = std::max<qint64>(1, w), frameHeight = std::max<qint64>(1, h);
            // Codes make their own canvas, so none is allocated for them here; their frame is still
            // checked first, so an oversized one reports what it always did.
            const bool drawsOwnCanvas = element.type == OrderLabelElementKind::BARCODE
                || element.type == OrderLabelElementKind::QR_CODE;
            if (drawsOwnCanvas && !fitsBitmapLimit(frameWidth, frameHeight))
                throw PrintEngineError::invalidJob(kBitmapTooLarge);
            OrderMonochromeCanvas canvas = drawsOwnCanvas ? OrderMonochromeCanvas()
                                                          : OrderMonochromeCanvas::blank(frameWidth, frameHeight);
            bool skip = false;
            switch (element.type) {
            case OrderLabelElementKind::TEXT: {
                QString value;
                if (element.source && *element.source == OrderLabelField::STATIC) {
                    value = element.text.value_or(QString());
                } else if (element.source) {
                    value = context.value(*element.source);
                    // An empty buyer message or seller remark drops the whole element, prefix and
                    // suffix included, so no lone caption is printed. The flag is needed because
                    // break leaves the switch but not the loop.
                    if (value.isEmpty()
                        && (*element.source == OrderLabelField::BUYER_MESSAGE || *element.source == OrderLabelField::SELLER_REMARK)) {
                        skip = true;
                        break;
                    }
                }
                // Other empty fields, and an element with no source, show a dash, while empty
                // static text stays empty.
                if (value.isEmpty() && element.source != OrderLabelField::STATIC)
                    value = kNoValue;
                const QString text = element.prefix.value_or(QString()) + value + element.suffix.value_or(QString());
                const qint64 pad = dots(element.paddingUm.value_or(500), d);
                const qint64 iw = wPlus - 2 * pad;
                const qint64 ih = hPlus - 2 * pad;
                // Shrinks the text from its own size towards 1 mm until it fits the frame less
                // padding. Padding may make the inner size negative, which is why the width is
                // tested again before drawing.
                const OrderLabelTextFit fit = fitText(text, iw, ih, std::max<qint64>(1, dots(element.fontSizeUm, d)),
                                                      std::max<qint64>(1, dots(1000, d)),
                                                      dots(element.lineSpacingUm.value_or(500), d), element.bold);
                if (!fit.fits) {
                    const QString message = AppText::fill(
                        QStringLiteral("“{0}”缩至最小字号仍无法完整显示，请增大元素框或减小内边距"), {element.shownTitle()});
                    if (!preview)
                        throw PrintEngineError::invalidJob(message);
                    warnings.append(cannotPrint(message));
                }
                if (iw <= 0)
                    break;
                for (qsizetype i = 0; i < fit.lines.size(); ++i) {
                    // Lines sit at the pitch the fit measured, counted from the top padding;
                    // skipped blank lines keep their slot.
                    const qint64 top = pad + i * fit.lineHeight;
                    if (top >= canvas.height)
                        break; // slots below the frame are cut anyway
                    if (TextInk::drawsNothing(fit.lines[i]))
                        continue;
                    const MonochromeBitmap bitmap = rasterizer.rasterize(fit.lines[i], fit.font, element.bold, false);
                    const qint64 offset = alignOffset(element.align, iw, bitmap.width());
                    canvas.stamp(bitmap, pad + offset, top + 2,
                                 QRectF(double(pad), double(top), double(iw), double(fit.lineHeight)));
                }
                break;
            }
            // The code is given the size clamped to 0 and replaces the empty canvas, so the
            // transforms and the stamp below treat it like any other element.
            case OrderLabelElementKind::BARCODE: canvas = barcode(code, wPlus, hPlus); break;
            case OrderLabelElementKind::QR_CODE: canvas = qrCode(code, wPlus, hPlus); break;
            case OrderLabelElementKind::ITEM_TABLE:
                drawTable(element, context.order.items, d, canvas, warnings, preview);
                break;
            case OrderLabelElementKind::LINE: {
                const qint64 t = roundedDots(element.borderWidthUm.value_or(200), d);
                // A line is a filled bar at the top of its frame, at least one dot thick and cut
                // to the canvas; without a width it is 200 µm, about 1.6 dots at 203 dpi.
                canvas.fill(0, 0, std::min(wPlus, canvas.width), std::min(std::max<qint64>(t, 1), canvas.height));
                break;
            }
            case OrderLabelElementKind::RECT: {
                const qint64 t = roundedDots(element.borderWidthUm.value_or(200), d);
                canvas.border(0, 0, wPlus, hPlus, std::max<qint64>(1, t));
                break;
            }
            }
            if (skip)
                continue;
            // The canvas is given up here, so nothing may be drawn on it afterwards. Mirroring and
            // a half turn both keep the bitmap's size, so the element's position needs no
            // correction; a rotation other than 180 leaves it upright.
            MonochromeBitmap bitmap = std::move(canvas).bitmap();
            if (element.mirror)
                bitmap = bitmap.mirroredHorizontally();
            if (element.rotation == 180)
                bitmap = bitmap.rotated180();
            page.stamp(bitmap, roundedDots(element.xUm, d), roundedDots(element.yUm, d));
        } catch (const PrintEngineError &error) {
            if (!preview)
                throw;
            // One template, so that each language quotes and joins in its own way.
            warnings.append(AppText::fill(QStringLiteral("“{0}”：{1}"), {element.shownTitle(), error.userMessage()}));
            // The element may have failed because of these very numbers, so they are tested again
            // before being turned into dots. In range, a one-dot outline marks where the element
            // belongs; otherwise the warning alone reports it.
            const bool sized = element.widthUm >= 1 && element.widthUm <= kPreviewLimitUm && element.heightUm >= 1
                && element.heightUm <= kPreviewLimitUm;
            const bool placed = element.xUm >= -kPreviewLimitUm && element.xUm <= kPreviewLimitUm
                && element.yUm >= -kPreviewLimitUm && element.yUm <= kPreviewLimitUm;
            if (sized && placed)
                page.border(roundedDots(element.xUm, d), roundedDots(element.yUm, d),
                            std::max<qint64>(0, roundedDots(element.widthUm, d)),
                            std::max<qint64>(0, roundedDots(element.heightUm, d)), 1);
        }
    }

    MonochromeBitmap bitmap = std::move(page).bitmap();
    // The same message can arise more than once, for example from two elements with the same
    // title. Each is kept once, in order of first appearance.
    QStringList unique;
    for (const QString &warning : warnings)
        if (!unique.contains(warning))
            unique.append(warning);
    return {std::move(bitmap), unique};
}
