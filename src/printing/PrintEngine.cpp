/*
 * Turns a label job into the byte program of a TSPL, CPCL or ESC/POS printer. encode() wraps
 * encodeChecked(), which resolves the page size in dots and then either lets the language encoder
 * place the elements one by one or first draws the whole page as a bitmap. That bitmap goes to one
 * of the page encoders, or back through the language encoder as a single element. place() is the
 * step they share: it converts micrometres to dots, draws text, turns, aligns and crops, so the
 * encoders receive bitmaps that already lie inside the page. Program size is checked before a
 * buffer grows.
 */
#include "PrintEngine.h"

#include "printing/PageBitmapEncoders.h"
#include "printing/PrintEngineError.h"
#include "printing/orderlabel/OrderLabelRenderer.h"
#include "platform/TextInk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using PhysicalPrintGeometry::dots;

namespace {
const QString kBadDots = QStringLiteral("标签 dots 尺寸无效");
const QString kOutsidePage = QStringLiteral("标签内容超出打印区域，请调整模板尺寸");
const QString kTooManyElements = QStringLiteral("标签元素过多，请减少模板元素");
const QString kProgramTooLarge = QStringLiteral("打印数据过大，请减少模板元素或调整纸张与 DPI");
const QString kOutOfMemory = QStringLiteral("内存不足，无法生成打印数据");
// Positions far outside any page are all equally invisible; keeping them small keeps the sums exact.
constexpr qint64 kFarAway = qint64(1) << 40;
// The finest resolution any printer or print queue reports; profiles are read from files, so the
// value is bounded before any size is computed from it.
constexpr qint64 kMaxProfileDpi = 1200;

// dots() already turns negative lengths into 0, so the result lies between 0 and 2^40.
qint64 position(qint64 um, qint64 dpi) { return std::min(dots(um, dpi), kFarAway); }

// Refuses a program that would pass the size limit once `adding` more bytes are appended.
void reserveProgram(const QByteArray &program, qint64 adding)
{
    // Comparing against the room left, rather than adding to the size, cannot overflow for a large
    // `adding`.
    if (adding > PrintEngine::kMaxProgramBytes - program.size())
        throw PrintEngineError::invalidJob(kProgramTooLarge);
}

// A graphic command with its packed rows: checked against the program limit before it is packed.
void appendGraphic(QByteArray &out, bool cpcl, const ElementPlacement &p)
{
    // The caller must have ruled out native text, for which bitmap() is null.
    const MonochromeBitmap &bitmap = *p.bitmap();
    // Rows are padded to whole bytes: 100 dots take 13 bytes.
    const qint64 byteWidth = (bitmap.width() + 7) / 8;
    const QByteArray header = PrinterCommandText::graphicHeader(cpcl, p.x, p.y, byteWidth, bitmap.height());
    // The extra 2 bytes are the closing line break.
    reserveProgram(out, header.size() + byteWidth * bitmap.height() + 2);
    out += header;
    // The printer counts the graphic's bytes from the header, so the packed rows must be exactly
    // byteWidth times the height, or the commands after them would be read as pixels.
    out += bitmap.packedBits(cpcl);
    out += "\r\n";
}
} // namespace

namespace PrinterCommandText {
QByteArray millimetres(qint64 um)
{
    // QByteArray::number ignores the locale, so the separator stays a point: 40500 becomes
    // "40.500".
    return QByteArray::number(double(um) / 1000.0, 'f', 3);
}

// A label without a copy count prints once.
qint64 copies(const ResolvedPrintLabelV3 &label) { return label.copies.value_or(1); }

QByteArray tsplPageSetup(const ResolvedPrintLabelV3 &label)
{
    QByteArray out;
    out += "SIZE " + millimetres(label.widthUm) + " mm," + millimetres(label.heightUm) + " mm\r\n";
    // Compared in upper case; a missing or unknown media type ends in the GAP branch as ordinary
    // gapped labels.
    const QString media = label.mediaType.value_or(QString()).toUpper();
    const qint64 gap = label.gapUm.value_or(0);
    const qint64 offset = label.gapOffsetUm.value_or(0);
    if (media == QLatin1String("CONTINUOUS"))
        out += "GAP 0 mm,0 mm\r\n";
    else if (media == QLatin1String("BLACK_MARK"))
        out += "BLINE " + millimetres(gap) + " mm," + millimetres(offset) + " mm\r\n";
    else
        out += "GAP " + millimetres(gap) + " mm," + millimetres(offset) + " mm\r\n";
    // CLS clears the printer's image buffer, so it has to come after the setup and before the
    // first TEXT or BITMAP.
    out += "DIRECTION 1\r\nDENSITY " + QByteArray::number(label.density.value_or(15))
        + "\r\nSET TEAR ON\r\nSET PEEL OFF\r\nCLS\r\n";
    return out;
}

QByteArray cpclHeader(const ResolvedPrintLabelV3 &label, const PrinterProfile &profile, qint64 width, qint64 height)
{
    // CPCL takes the copy count in this opening line, together with the page height in dots, which
    // is why pageEnd() writes a plain PRINT for it.
    return "! 0 " + QByteArray::number(profile.dpi) + ' ' + QByteArray::number(profile.dpi) + ' '
        + QByteArray::number(height) + ' ' + QByteArray::number(copies(label)) + "\r\nPAGE-WIDTH "
        + QByteArray::number(width) + "\r\n";
}

QByteArray graphicHeader(bool cpcl, qint64 x, qint64 y, qint64 byteWidth, qint64 rows)
{
    // CG wants the size before the position, BITMAP the position before the size. Both give the
    // width in bytes but x in dots, and the pixel data follows the last separator directly.
    if (cpcl)
        return "CG " + QByteArray::number(byteWidth) + ' ' + QByteArray::number(rows) + ' ' + QByteArray::number(x) + ' '
            + QByteArray::number(y) + ' ';
    return "BITMAP " + QByteArray::number(x) + ',' + QByteArray::number(y) + ',' + QByteArray::number(byteWidth) + ','
        + QByteArray::number(rows) + ",0,";
}

QByteArray pageEnd(bool cpcl, const ResolvedPrintLabelV3 &label)
{
    // TSPL prints one set of n copies here; for CPCL the count already stands in cpclHeader().
    return cpcl ? QByteArray("FORM\r\nPRINT\r\n") : "PRINT 1," + QByteArray::number(copies(label)) + "\r\n";
}
} // namespace PrinterCommandText

PageGeometry PageGeometry::resolve(const ResolvedPrintLabelV3 &label, const PrinterProfile &profile)
{
    // Checked before dots() uses the value, so a profile cannot ask for an absurdly large page.
    if (profile.dpi < 1 || profile.dpi > kMaxProfileDpi)
        throw PrintEngineError::invalidJob(kBadDots);
    PageGeometry g;
    g.requestedWidthDots = dots(label.widthUm, profile.dpi);
    g.heightDots = dots(label.heightUm, profile.dpi);
    if (g.heightDots <= 0 || g.requestedWidthDots <= 0)
        throw PrintEngineError::invalidJob(kBadDots);
    // A CPCL page wider than the printer's limit is narrowed to the limit and drawn at a lower
    // resolution, while its height stays at the profile's. widthDots below requestedWidthDots is
    // the sign by which encodeChecked() and renderOrderBitmap() recognise this case.
    const auto limit = profile.cpclMaxPageWidthDots;
    if (profile.language == PrinterInstructionLanguage::cpcl && limit && *limit > 0 && *limit < g.requestedWidthDots) {
        g.widthDots = *limit;
        // Rounding down keeps the drawn page within the limit. A 100 mm label at 203 dpi wants 799
        // dots; with a limit of 576 this gives 146 dpi, at which the label is 575 dots wide. The
        // lower bound of 1 avoids a resolution of zero.
        g.renderDpi = std::max<qint64>(1, qint64(std::floor(double(*limit) * 25400.0 / double(label.widthUm))));
    } else {
        g.widthDots = g.requestedWidthDots;
        g.renderDpi = profile.dpi;
    }
    return g;
}

PageGeometry PageGeometry::atResolution(const ResolvedPrintLabelV3 &label, qint64 dpi)
{
    PageGeometry g;
    // Both widths are equal, so renderOrderBitmap() returns the page without centring it.
    g.requestedWidthDots = g.widthDots = dots(label.widthUm, dpi);
    g.heightDots = dots(label.heightUm, dpi);
    g.renderDpi = dpi;
    return g;
}

QString PrintEngine::closestTSPLFont(qint64 fontDots)
{
    // Ordered by height, and the strict comparison below keeps the earlier entry on a tie: 16 dots
    // lie 4 away from both 12 and 20 and give font "1".
    static const std::pair<const char *, qint64> table[] = {{"1", 12}, {"2", 20}, {"3", 24}, {"4", 32}, {"5", 48}};
    const auto *best = &table[0];
    for (const auto &entry : table)
        if (std::abs(entry.second - fontDots) < std::abs(best->second - fontDots))
            best = &entry;
    return QString::fromLatin1(best->first);
}

std::pair<int, int> PrintEngine::closestCPCLFont(qint64 fontDots)
{
    struct Entry { qint64 height; int font; int size; };
    // Each row is a height in dots with the CPCL font and size numbers that go into TEXT. A tie
    // goes to the smaller height: 30 dots give font 7 size 0 (24), not font 0 size 5 (36).
    static const Entry table[] = {{9, 0, 0}, {12, 2, 0}, {18, 0, 2}, {24, 7, 0}, {36, 0, 5}, {48, 7, 1}};
    const Entry *best = &table[0];
    for (const auto &entry : table)
        if (std::abs(entry.height - fontDots) < std::abs(best->height - fontDots))
            best = &entry;
    return {best->font, best->size};
}

MonochromeBitmap PrintEngine::center(const MonochromeBitmap &bitmap, qint64 width, qint64 height)
{
    // A bitmap larger than the page is refused, not cropped, since a cut label could lose content
    // unnoticed.
    if (width < bitmap.width() || height < bitmap.height())
        throw PrintEngineError::invalidJob(kOutsidePage);
    OrderMonochromeCanvas page = OrderMonochromeCanvas::blank(width, height);
    // An odd spare dot ends up on the right or bottom: a 575 dot bitmap on a 576 dot page starts
    // at 0.
    page.stamp(bitmap, (width - bitmap.width()) / 2, (height - bitmap.height()) / 2);
    return std::move(page).bitmap();
}

// Works in page dots at `dpi`, in a fixed order: start position, native text or bitmap, trim
// offset, the element's own turn, alignment, the label's turn, crop. The label's turn mirrors the
// final position, so it must follow the alignment, and the crop comes last because each earlier
// step can still move the bitmap over an edge. Returns nothing when no dot would be visible.
std::optional<ElementPlacement> PrintEngine::place(const ResolvedPrintElementV3 &element,
                                                         const ResolvedPrintLabelV3 &label,
                                                         const PrinterProfile &profile, qint64 dpi, qint64 W,
                                                         qint64 H, bool allowNative, bool applyLabelRotation) const
{
    // A value that draws no ink (a "blank" nickname of fillers) prints nothing, like an empty one,
    // and never fails the label.
    if (!element.localBitmap && TextInk::drawsNothing(element.text))
        return std::nullopt;
    ElementPlacement p;
    p.x = position(element.xUm, dpi);
    p.y = position(element.yUm, dpi);
    // Very small fonts still get one dot, so the rasterizer is not asked for a height of zero.
    p.fontDots = std::max<qint64>(1, dots(element.fontSizeUm, dpi));
    const bool bold = element.bold.value_or(false);
    const bool mirror = element.mirror.value_or(false);
    // The printer's own fonts are at most as wide as the closest font is high (12 dots at the
    // smallest): text that might run past the edge is drawn as a bitmap, which is fitted below.
    const bool nativeFits = p.x < W && qint64(element.text.size()) * (p.fontDots + 12) <= W - p.x;
    // The encoders write native text upright and unscaled, so bold, mirrored or turned text has to
    // go the bitmap way. The width test is an upper estimate: 10 characters at 24 dots count as 10
    // * (24 + 12) = 360 dots.
    if (allowNative && profile.supportsNativeASCII && element.renderPolicy == QLatin1String("NATIVE_ASCII_ALLOWED") && !bold
        && !mirror && element.rotation.value_or(0) != 180 && !element.text.isEmpty()
        && ResolvedPrintElementV3::isSafeASCII(element.text) && label.rotation == 0 && nativeFits) {
        if (p.x >= W || p.y >= H)
            return std::nullopt;
        p.nativeText = element.text;
        return p;
    }
    // The element's own bitmap is only read until a turn or a cut makes a new one.
    if (!element.localBitmap) {
        // Text drawn from at or past the right or bottom edge never shows, however long it is.
        if (p.x >= W || p.y >= H)
            return std::nullopt;
        // A value cut at the right edge reads as another ("12" as "1"): text that runs past it is
        // drawn smaller, and what still does not fit at a readable size ends in an ellipsis.
        TextBitmapRasterizer::FittedLine line = rasterizer.fit(element.text, p.fontDots, bold, mirror, W - p.x, W, dpi);
        p.fontDots = line.fontDots;
        p.made = std::move(line.bitmap);
    } else {
        // Points into the job's element, which spares a copy of what may be a whole page; the job
        // must stay alive and unchanged while the placement is in use.
        p.borrowed = &*element.localBitmap;
    }
    // `next` is a finished bitmap before `made` is overwritten, so it may be built from the
    // current one. Clearing `borrowed` leaves a single owner of the picture.
    auto replace = [&p](MonochromeBitmap next) {
        p.made = std::move(next);
        p.borrowed = nullptr;
    };
    // A trimmed bitmap starts at its offset from the nominal position. With the clamp, the sum
    // stays within 2^41 in size, so the later arithmetic cannot overflow.
    p.x += std::clamp<qint64>(p.bitmap()->trimOffsetX(), -kFarAway, kFarAway);
    p.y += std::clamp<qint64>(p.bitmap()->trimOffsetY(), -kFarAway, kFarAway);
    if (element.rotation.value_or(0) == 180)
        replace(p.bitmap()->rotated180());
    // Shifts the bitmap inside a box that starts at the element's x. In a 200 dot box, a 150 dot
    // bitmap moves right by 25 when centred and by 50 when right-aligned. One wider than the box
    // stays put, because the shift never goes below 0.
    if (element.maxWidthUm) {
        const qint64 maxWidth = position(*element.maxWidthUm, dpi);
        const QString align = element.align.value_or(QString());
        if (align == QLatin1String("center"))
            p.x += std::max<qint64>(0, maxWidth - p.bitmap()->width()) / 2;
        else if (align == QLatin1String("right"))
            p.x += std::max<qint64>(0, maxWidth - p.bitmap()->width());
    }
    // Turning the whole label turns each bitmap and mirrors its box through the page centre. On an
    // 800 dot wide page, a bitmap covering 100 to 300 moves to 500 to 700. The result is negative
    // when the bitmap ran past the right or bottom edge, which the crop below handles.
    if (applyLabelRotation && label.rotation == 180) {
        replace(p.bitmap()->rotated180());
        p.x = W - p.x - p.bitmap()->width();
        p.y = H - p.y - p.bitmap()->height();
    }
    const MonochromeBitmap &bitmap = *p.bitmap();
    // The cuts are what hangs over the left and top edges. With x = -5, a width of 100 and W = 80,
    // 5 columns are cut on the left and min(95, 80) = 80 remain visible.
    const qint64 leftCut = std::max<qint64>(0, -p.x);
    const qint64 topCut = std::max<qint64>(0, -p.y);
    const qint64 visibleWidth = std::min(bitmap.width() - leftCut, W - std::max<qint64>(0, p.x));
    const qint64 visibleHeight = std::min(bitmap.height() - topCut, H - std::max<qint64>(0, p.y));
    // Nothing of the bitmap lies on the page; cropping it would ask for an empty or negative size.
    if (visibleWidth < 1 || visibleHeight < 1)
        return std::nullopt;
    if (leftCut > 0 || topCut > 0 || visibleWidth < bitmap.width() || visibleHeight < bitmap.height()) {
        // Afterwards `bitmap` refers to the replaced picture or to the borrowed original, so only
        // the saved cuts are used from here on.
        replace(bitmap.cropped(leftCut, topCut, visibleWidth, visibleHeight));
        p.x += leftCut;
        p.y += topCut;
    }
    return p;
}

QByteArray PrintEngine::encodeTSPL(const ResolvedPrintJobV3 &job, const PrinterProfile &profile, qint64 W,
                                         qint64 H) const
{
    // DIRECTION is fixed in the setup, so a label turn is applied to the elements by place()
    // instead of by the printer.
    QByteArray out = PrinterCommandText::tsplPageSetup(job.label);
    for (const auto &element : job.elements) {
        const auto p = place(element, job.label, profile, profile.dpi, W, H, true, true);
        if (!p)
            continue;
        if (p->nativeText) {
            const QByteArray line = "TEXT " + QByteArray::number(p->x) + ',' + QByteArray::number(p->y) + ",\""
                + closestTSPLFont(p->fontDots).toLatin1() + "\",0,1,1,\"" + p->nativeText->toUtf8() + "\"\r\n";
            // The whole line is built first, so the limit is checked against its real length and
            // no half command is ever appended.
            reserveProgram(out, line.size());
            out += line;
        } else {
            appendGraphic(out, false, *p);
        }
    }
    const QByteArray end = PrinterCommandText::pageEnd(false, job.label);
    // The closing lines count towards the limit too.
    reserveProgram(out, end.size());
    out += end;
    return out;
}

QByteArray PrintEngine::encodeCPCL(const ResolvedPrintJobV3 &job, const PrinterProfile &profile, qint64 W,
                                         qint64 H) const
{
    QByteArray out = PrinterCommandText::cpclHeader(job.label, profile, W, H);
    for (const auto &element : job.elements) {
        const auto p = place(element, job.label, profile, profile.dpi, W, H, true, true);
        if (!p)
            continue;
        if (p->nativeText) {
            // CPCL needs a font number and a size number where TSPL takes one font name. The text
            // is not quoted here: it runs to the line break.
            const auto [font, size] = closestCPCLFont(p->fontDots);
            const QByteArray line = "TEXT " + QByteArray::number(font) + ' ' + QByteArray::number(size) + ' '
                + QByteArray::number(p->x) + ' ' + QByteArray::number(p->y) + ' ' + p->nativeText->toUtf8() + "\r\n";
            reserveProgram(out, line.size());
            out += line;
        } else {
            appendGraphic(out, true, *p);
        }
    }
    const QByteArray end = PrinterCommandText::pageEnd(true, job.label);
    reserveProgram(out, end.size());
    out += end;
    return out;
}

// Builds one copy as raster bands in four steps: pack each element, join elements that share rows
// into bands, compute the exact program size, then write the bands with line feeds between them.
// Native text is switched off, so everything arrives as pixels.
QByteArray PrintEngine::encodeEscPos(const ResolvedPrintJobV3 &job, const PrinterProfile &profile, qint64 W,
                                          qint64 H) const
{
    // Each placement is kept packed, its rows already shifted to its column, so that only one
    // element's one-byte pixels are held at a time.
    struct Packed {
        qint64 x;
        qint64 y;
        qint64 rows;
        qint64 rowBytes;
        QByteArray bits;
    };
    std::vector<Packed> placements;
    qint64 kept = 0;
    for (const auto &element : job.elements) {
        const auto p = place(element, job.label, profile, profile.dpi, W, H, false, true);
        if (!p || !p->bitmap())
            continue;
        const MonochromeBitmap &bitmap = *p->bitmap();
        // The row starts at the byte that holds x, so the leading x % 8 bits count as well. At x =
        // 13 and width 10 the shift is 5, and (5 + 10 + 7) / 8 = 2 bytes cover dots 8 to 23.
        const qint64 rowBytes = (p->x % 8 + bitmap.width() + 7) / 8;
        // `kept` sums the packed size of all elements so far, which bounds memory even when many
        // large elements overlap and would make only a small raster.
        if (rowBytes * bitmap.height() > kMaxProgramBytes - kept)
            throw PrintEngineError::invalidJob(kProgramTooLarge);
        kept += rowBytes * bitmap.height();
        // Zero-filled, because the pixels are added with OR.
        Packed packed{p->x, p->y, bitmap.height(), rowBytes, QByteArray(rowBytes * bitmap.height(), '\0')};
        auto *bits = reinterpret_cast<uint8_t *>(packed.bits.data());
        for (qint64 r = 0; r < bitmap.height(); ++r)
            orPackedPixels(bits + r * rowBytes, p->x % 8, bitmap.blackPixels().data() + r * bitmap.width(), bitmap.width());
        placements.push_back(std::move(packed));
    }
    // Grouping into bands in a single pass needs the placements in order of their top row.
    std::stable_sort(placements.begin(), placements.end(), [](const Packed &a, const Packed &b) { return a.y < b.y; });
    // Members point into `placements`, which must not grow or be reordered from here on.
    struct Band { qint64 startY; qint64 endY; std::vector<const Packed *> members; };
    std::vector<Band> bands;
    for (const auto &p : placements) {
        const qint64 bottom = p.y + p.rows;
        // Ends are exclusive. Rows 10 to 30 and 25 to 50 overlap and become one band 10 to 50,
        // while an element starting at 50 opens a new one. Overlapping elements must share a band,
        // since the bands are printed one below the other and the paper does not go back.
        if (bands.empty() || bands.back().endY <= p.y)
            bands.push_back({p.y, bottom, {&p}});
        else {
            // A tall earlier member may reach further down than this one, so the band keeps the
            // larger end.
            bands.back().endY = std::max(bands.back().endY, bottom);
            bands.back().members.push_back(&p);
        }
    }
    // The bands together are the label's raster: bound it like any page before a buffer is made.
    const qint64 wb = (W + 7) / 8;
    qint64 rasterRows = 0;
    // Starts with the 5 opening and 7 closing bytes. Each band then adds one line feed per blank
    // row before it, its pixels, and 8 header bytes per slice: 300 rows make 3 slices and 24
    // header bytes. This must match the writing loop below, which relies on it for the limit.
    qint64 size = 12;
    qint64 cursor = 0;
    for (const Band &band : bands) {
        rasterRows += band.endY - band.startY;
        if (!fitsBitmapLimit(W, rasterRows))
            throw PrintEngineError::invalidJob(kBitmapTooLarge);
        const qint64 rows = band.endY - band.startY;
        size += std::max<qint64>(0, band.startY - cursor) + rows * wb + 8 * ((rows + 127) / 128);
        if (size > kMaxProgramBytes)
            throw PrintEngineError::invalidJob(kProgramTooLarge);
        cursor = band.endY;
    }
    // One copy only: the transport repeats it (the closing bytes restore the line spacing and cut).
    static const char opening[] = {0x1B, 0x40, 0x1B, 0x33, 0x01};
    static const char closing[] = {0x1B, 0x32, 0x0A, 0x1D, 0x56, 0x41, 0x10};
    QByteArray out;
    out.reserve(size);
    out.append(opening, sizeof opening);
    cursor = 0;
    for (const Band &band : bands) {
        // The opening sets the line spacing to 1, so one line feed stands for one blank row. Space
        // below the last band is not fed.
        out.append(QByteArray(std::max<qint64>(0, band.startY - cursor), '\x0A'));
        // The band is written in place: slices of at most 128 rows, each after its 8-byte header.
        const qint64 rows = band.endY - band.startY;
        const qint64 slices = (rows + 127) / 128;
        const qsizetype start = out.size();
        out.resize(start + slices * 8 + rows * wb);
        // Taken after the resize, which may move the buffer.
        auto *base = reinterpret_cast<uint8_t *>(out.data()) + start;
        for (qint64 i = 0; i < slices; ++i) {
            const qint64 n = std::min<qint64>(128, rows - i * 128);
            // The header of a raster graphic: width in bytes, then rows, both as two bytes with
            // the low byte first.
            const uint8_t head[8] = {0x1D, 0x76, 0x30, 0x00, uint8_t(wb % 256), uint8_t(wb / 256), uint8_t(n % 256), uint8_t(n / 256)};
            // Slices before this one are full, so they have a constant stride; only the last may
            // be shorter, as with 300 rows split into 128, 128 and 44.
            uint8_t *slice = base + i * (8 + 128 * wb);
            std::memcpy(slice, head, 8);
            // resize() leaves new bytes uninitialised, and the rows below are combined with OR.
            std::memset(slice + 8, 0, size_t(n * wb));
        }
        // Finds a band row behind the headers of its own and all earlier slices. With wb = 72, row
        // 130 lies in the second slice, at 2 * 8 + 130 * 72 = 9376.
        auto rowAt = [&](qint64 r) { return base + (r / 128 + 1) * 8 + r * wb; };
        // place() keeps every bitmap inside the page, and a band spans all rows of its members.
        for (const Packed *p : band.members) {
            const auto *bits = reinterpret_cast<const uint8_t *>(p->bits.constData());
            for (qint64 r = 0; r < p->rows; ++r) {
                // The shift by x % 8 was done while packing, so whole bytes can be combined here.
                // OR lets overlapping elements both keep their ink.
                uint8_t *__restrict row = rowAt(p->y - band.startY + r) + p->x / 8;
                const uint8_t *__restrict src = bits + r * p->rowBytes;
                for (qint64 c = 0; c < p->rowBytes; ++c)
                    row[c] |= src[c];
            }
        }
        cursor = band.endY;
    }
    out.append(closing, sizeof closing);
    return out;
}

// Draws the order label or the elements onto one page at page.renderDpi. Native text is off
// because a bitmap needs pixels, and the label's turn is left out: when encodeChecked() sends the
// page as a single element, place() applies it, and turning here as well would cancel it.
MonochromeBitmap PrintEngine::renderOrderBitmap(const ResolvedPrintJobV3 &job, const PrinterProfile &profile,
                                                      const PageGeometry &page) const
{
    // Printer services draw pages with this directly: running out of memory is the engine's error.
    if (job.elements.size() > kMaxElements)
        throw PrintEngineError::invalidJob(kTooManyElements);
    try {
        std::optional<MonochromeBitmap> bitmap;
        if (job.localOrderContext) {
            OrderLabelRenderer renderer{rasterizer};
            bitmap = renderer.render(*job.localOrderContext, page.renderDpi, false).bitmap;
        } else {
            const qint64 W = dots(job.label.widthUm, page.renderDpi);
            const qint64 H = dots(job.label.heightUm, page.renderDpi);
            if (W < 1 || H < 1)
                throw PrintEngineError::invalidJob(kBitmapTooLarge);
            OrderMonochromeCanvas canvas = OrderMonochromeCanvas::blank(W, H);
            for (const auto &element : job.elements) {
                const auto p = place(element, job.label, profile, page.renderDpi, W, H, false, false);
                if (p && p->bitmap())
                    canvas.stamp(*p->bitmap(), p->x, p->y);
            }
            bitmap = std::move(canvas).bitmap();
        }
        // The page was drawn at the reduced resolution, so it is smaller than the target and is
        // centred on it.
        if (page.widthDots < page.requestedWidthDots)
            return center(*bitmap, page.widthDots, page.heightDots);
        return std::move(*bitmap);
    } catch (const std::bad_alloc &) {
        throw PrintEngineError::invalidJob(kOutOfMemory);
    }
}

EncodedPrintJob PrintEngine::encode(const ResolvedPrintJobV3 &input, const PrinterProfile &profile) const
{
    // Whatever runs out of memory on the way is the engine's error, never an escaping exception.
    try {
        return encodeChecked(input, profile);
    } catch (const std::bad_alloc &) {
        throw PrintEngineError::invalidJob(kOutOfMemory);
    }
}

EncodedPrintJob PrintEngine::encodeChecked(const ResolvedPrintJobV3 &input, const PrinterProfile &profile) const
{
    // Counted before validated() does its work on the elements.
    if (input.elements.size() > kMaxElements)
        throw PrintEngineError::invalidJob(kTooManyElements);
    ResolvedPrintJobV3 job = input.validated();
    const PageGeometry g = PageGeometry::resolve(job.label, profile);
    // repeatCount stays at 1 unless the ESC/POS branch below sets it.
    EncodedPrintJob result{job.jobId, profile.language, profile.dpi, g.widthDots, g.heightDots, {}};
    // A page bitmap is needed for an order label, for both page output modes, and for a CPCL page
    // narrowed to the printer's limit.
    const bool pageRoute = job.localOrderContext.has_value() || profile.outputMode != PrinterOutputMode::standard
        || g.widthDots < g.requestedWidthDots;
    if (pageRoute) {
        MonochromeBitmap page = renderOrderBitmap(job, profile, g);
        // The page encoders write TSPL or CPCL, so an ESC/POS page takes the single-element way
        // below whatever its output mode.
        const bool graphicLanguage = profile.language != PrinterInstructionLanguage::escPos;
        if (profile.outputMode == PrinterOutputMode::bandedPage && graphicLanguage)
            return BandedPageBitmapEncoder::encode(page, job, profile, g.widthDots, g.heightDots);
        if (profile.outputMode == PrinterOutputMode::wholePage && graphicLanguage)
            return WholePageBitmapEncoder::encode(page, job, profile, g.widthDots, g.heightDots);
        // Wraps the page as a bitmap element at the origin, so the ordinary encoders can send it.
        // Having a local bitmap, it skips place()'s blank-text test and text drawing, and its font
        // size does not affect the output.
        ResolvedPrintElementV3 element;
        element.id = QStringLiteral("order-label");
        element.type = QStringLiteral("LOCAL_BITMAP");
        element.xUm = 0;
        element.yUm = 0;
        element.fontSizeUm = 1000;
        element.rotation = 0;
        element.bold = false;
        element.mirror = false;
        element.align = QStringLiteral("left");
        element.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
        element.localBitmap = std::move(page);
        // The page already contains the elements and the order label, so both are removed;
        // otherwise the elements would print a second time on top.
        job.elements.clear();
        job.elements.append(std::move(element));
        job.localOrderContext.reset();
    }
    switch (profile.language) {
    case PrinterInstructionLanguage::tspl: result.bytes = encodeTSPL(job, profile, g.widthDots, g.heightDots); break;
    case PrinterInstructionLanguage::cpcl: result.bytes = encodeCPCL(job, profile, g.widthDots, g.heightDots); break;
    case PrinterInstructionLanguage::escPos:
        result.bytes = encodeEscPos(job, profile, g.widthDots, g.heightDots);
        // The ESC/POS program holds one copy, so the count is handed to the transport.
        result.repeatCount = PrinterCommandText::copies(job.label);
        break;
    }
    return result;
}
