/*
 * Encodes a page bitmap as a CPCL or TSPL print job; ESC/POS is refused. Both encoders pack the
 * page into bits, choose the graphics to send by their exact size in bytes, and write setup text,
 * graphics and page end in that order. The whole-page encoder picks between the full page and one
 * cropped box, the banded one between a single graphic and several bands split around blank rows.
 * Packets only name regions of the packed page, and their bits are cut out when they are written.
 */
#include "PageBitmapEncoders.h"

#include "printing/PrintEngineError.h"

namespace {
using WholePageBitmapEncoder::Packet;

// fitsBitmapLimit accepts a side of 0, so a page without dots is refused here.
bool sizeAcceptable(qint64 widthDots, qint64 heightDots)
{
    return widthDots > 0 && heightDots > 0 && fitsBitmapLimit(widthDots, heightDots);
}

// The narrowest graphic sent: two bytes in CPCL (fewer only on a narrower page), one in TSPL.
qint64 minimumByteWidth(bool cpcl, qint64 pageByteWidth)
{
    return cpcl ? std::min<qint64>(pageByteWidth, 2) : 1;
}

// The page packed 8 dots a byte, black as 1, turned about the printer page when the label is rotated.
struct PackedPage {
    qint64 byteWidth = 0;
    QByteArray bytes;
    // Columns are those of the printed page, after any rotation. A blank row keeps widthDots as
    // its minimum and -1 as its maximum, and a negative maximum is the test for blank.
    std::vector<qint64> rowMinX;
    std::vector<qint64> rowMaxX;
    qint64 minX = 0, maxX = -1, minRow = -1, maxRow = -1;
};

PackedPage pack(const MonochromeBitmap &page, qint64 widthDots, qint64 heightDots, bool rotated)
{
    PackedPage p;
    p.byteWidth = (widthDots + 7) / 8;
    p.bytes = QByteArray(p.byteWidth * heightDots, '\0');
    p.rowMinX.assign(size_t(heightDots), widthDots);
    p.rowMaxX.assign(size_t(heightDots), -1);
    p.minX = widthDots;
    auto *data = reinterpret_cast<uint8_t *>(p.bytes.data());
    // A page smaller than the label sits at its top left, or at the bottom right once rotated; the
    // rest stays paper.
    const qint64 rows = std::min(page.height(), heightDots);
    const qint64 cols = std::min(page.width(), widthDots);
    for (qint64 r = 0; r < rows; ++r) {
        const uint8_t *src = page.blackPixels().data() + r * page.width();
        // The row's first and last inked columns bound both the bit loop and the ink box.
        const qint64 first = firstInkedPixel(src, cols);
        if (first < 0)
            continue;
        const qint64 last = lastInkedPixel(src, cols);
        const qint64 y = rotated ? heightDots - 1 - r : r;
        uint8_t *row = data + y * p.byteWidth;
        if (rotated) {
            for (qint64 c = first; c <= last; ++c)
                if (src[c]) {
                    // On a page 400 wide, source column 10 lands in x 389, which is byte 48 with
                    // mask 0x04.
                    const qint64 x = widthDots - 1 - c;
                    row[x / 8] |= uint8_t(0x80u >> (x % 8));
                }
        } else {
            orPackedPixels(row, first, src + first, last - first + 1);
        }
        // Rotation swaps the ends: ink in columns 10 to 50 of 400 becomes 349 to 389.
        const qint64 lowX = rotated ? widthDots - 1 - last : first;
        const qint64 highX = rotated ? widthDots - 1 - first : last;
        p.rowMinX[size_t(y)] = lowX;
        p.rowMaxX[size_t(y)] = highX;
        p.minX = std::min(p.minX, lowX);
        p.maxX = std::max(p.maxX, highX);
        // -1 means no inked row so far; a plain minimum would stay at -1.
        p.minRow = p.minRow < 0 ? y : std::min(p.minRow, y);
        p.maxRow = std::max(p.maxRow, y);
    }
    return p;
}

// Writes the header, the rows and a closing CR LF. wireCost counts the same bytes, so the two must
// change together.
void appendGraphic(QByteArray &out, const Packet &packet, const PackedPage &page, bool cpcl)
{
    out += packet.header(cpcl);
    const auto *data = reinterpret_cast<const uint8_t *>(page.bytes.constData());
    // The packet may start inside a byte. With x 13, s is 5, and the first output byte joins the
    // low 3 bits of row byte 1 with the top 5 bits of row byte 2.
    const qint64 s = packet.x % 8;
    const qsizetype at = out.size();
    out.resize(at + packet.rows * packet.byteWidth);
    // The pointer is taken after the resize, which may move the buffer.
    auto *dst = reinterpret_cast<uint8_t *>(out.data()) + at;
    for (qint64 i = 0; i < packet.rows; ++i) {
        const uint8_t *row = data + (packet.y + i) * page.byteWidth;
        for (qint64 j = 0; j < packet.byteWidth; ++j, ++dst) {
            const qint64 b = packet.x / 8 + j;
            // Bytes past the right edge of the page read as paper.
            unsigned value = b < page.byteWidth ? row[b] : 0;
            if (s > 0) {
                const unsigned next = b + 1 < page.byteWidth ? row[b + 1] : 0;
                value = (value << s) | (next >> (8 - s));
            }
            // The shift leaves bits above the low eight, so they are cut off first. TSPL gets the
            // byte inverted, since the packed page has black as 1.
            const uint8_t byte = uint8_t(value & 0xFF);
            *dst = cpcl ? byte : uint8_t(~byte);
        }
    }
    out += "\r\n";
}

QByteArray prefix(bool cpcl, const ResolvedPrintLabelV3 &label, const PrinterProfile &profile, qint64 width, qint64 height)
{
    return cpcl ? PrinterCommandText::cpclHeader(label, profile, width, height) : PrinterCommandText::tsplPageSetup(label);
}
} // namespace

QByteArray WholePageBitmapEncoder::Packet::header(bool cpcl) const
{
    return PrinterCommandText::graphicHeader(cpcl, x, y, byteWidth, rows);
}

// The header is built and measured rather than estimated; the 2 is the closing CR LF.
qint64 WholePageBitmapEncoder::Packet::wireCost(bool cpcl) const
{
    return header(cpcl).size() + byteWidth * rows + 2;
}

EncodedPrintJob WholePageBitmapEncoder::encode(const MonochromeBitmap &page, const ResolvedPrintJobV3 &job,
                                               const PrinterProfile &profile, qint64 widthDots, qint64 heightDots)
{
    const QString invalid = QStringLiteral("整页标签尺寸或打印指令无效");
    if (!sizeAcceptable(widthDots, heightDots) || page.width() > widthDots || page.height() > heightDots
        || profile.language == PrinterInstructionLanguage::escPos)
        throw PrintEngineError::invalidJob(invalid);
    const bool cpcl = profile.language == PrinterInstructionLanguage::cpcl;
    const PackedPage packed = pack(page, widthDots, heightDots, job.label.rotation == 180);
    // The full page is the fallback, and the only choice for a page without ink.
    const Packet full{0, 0, packed.byteWidth, heightDots};
    Packet chosen = full;
    if (packed.maxX >= 0) {
        Packet cropped;
        // Adding 8 counts the last column and rounds up: columns 10 to 17 need one byte, 10 to 18
        // need two.
        cropped.byteWidth = std::max((packed.maxX - packed.minX + 8) / 8, minimumByteWidth(cpcl, packed.byteWidth));
        // Rounding up can run past the right edge, so the box moves left. On a CPCL page 400 wide
        // with ink in 395 to 399, two bytes start at x 384.
        cropped.x = std::min(std::max<qint64>(0, widthDots - cropped.byteWidth * 8), packed.minX);
        cropped.rows = std::max(packed.maxRow - packed.minRow + 1, cpcl ? std::min<qint64>(heightDots, 8) : 1);
        // The box moves up in the same way: ink only in row 98 of 100 gives, in CPCL, 8 rows from
        // y 92.
        cropped.y = std::min(heightDots - cropped.rows, packed.minRow);
        if (cropped.wireCost(cpcl) < full.wireCost(cpcl))
            chosen = cropped;
    }
    // Tested on the chosen packet, so a wider page still passes when its cropped ink fits.
    if (cpcl && chosen.byteWidth > 999)
        throw PrintEngineError::invalidJob(QStringLiteral("整页图片宽度超过 CPCL 指令范围"));
    QByteArray out;
    out.reserve(chosen.rows * chosen.byteWidth + 256);
    out += prefix(cpcl, job.label, profile, widthDots, heightDots);
    appendGraphic(out, chosen, packed, cpcl);
    out += PrinterCommandText::pageEnd(cpcl, job.label);
    return {job.jobId, profile.language, profile.dpi, widthDots, heightDots, out};
}

// A blank span still becomes a packet, of the narrowest width at x 0. An inked one is rounded and
// kept inside the page as in the whole-page crop.
WholePageBitmapEncoder::Packet BandedPageBitmapEncoder::makePacket(const InkSpan &span, qint64 width, qint64 minimumByteWidth)
{
    if (span.maxX < 0)
        return {0, span.start, minimumByteWidth, span.end - span.start};
    Packet p;
    p.byteWidth = std::max((span.maxX - span.minX + 8) / 8, minimumByteWidth);
    p.x = std::min(std::max<qint64>(0, width - p.byteWidth * 8), span.minX);
    p.y = span.start;
    p.rows = span.end - span.start;
    return p;
}

// Covers rows 0 to end, end not included, with adjoining spans of at least minimumRows rows; only
// a lone span may be shorter. With a minimum of 8, ink in rows 0 to 9, blank rows 10 to 29 and ink
// in 30 to 32 give the spans [0, 10) and [10, 33).
QList<BandedPageBitmapEncoder::InkSpan> BandedPageBitmapEncoder::mergeShortRuns(const std::vector<qint64> &rowMinX,
                                                                                const std::vector<qint64> &rowMaxX,
                                                                                qint64 end, qint64 minimumRows)
{
    QList<InkSpan> spans;
    if (end <= 0)
        return spans;
    // Runs of rows that are all blank or all inked.
    QList<InkSpan> runs;
    for (qint64 r = 0; r < end; ++r) {
        const bool inked = rowMaxX[size_t(r)] >= 0;
        if (runs.isEmpty() || (runs.last().maxX >= 0) != inked) {
            // The largest qint64 is neutral in a minimum, so joining a blank run to an inked one
            // keeps the inked minX.
            runs.append({r, r + 1, inked ? rowMinX[size_t(r)] : std::numeric_limits<qint64>::max(), inked ? rowMaxX[size_t(r)] : -1});
        } else {
            InkSpan &run = runs.last();
            run.end = r + 1;
            if (inked) {
                run.minX = std::min(run.minX, rowMinX[size_t(r)]);
                run.maxX = std::max(run.maxX, rowMaxX[size_t(r)]);
            }
        }
    }
    std::optional<InkSpan> group;
    for (const InkSpan &run : runs) {
        if (!group)
            group = run;
        else {
            group->end = run.end;
            group->minX = std::min(group->minX, run.minX);
            group->maxX = std::max(group->maxX, run.maxX);
        }
        // A run that is long enough closes its group at once; a shorter one takes in the following
        // runs, blank or inked, until the group is high enough.
        if (group->end - group->start >= minimumRows) {
            spans.append(*group);
            group.reset();
        }
    }
    // Rows left over at the end are too few for a span of their own, so they widen the last one.
    if (group) {
        if (spans.isEmpty())
            spans.append(*group);
        else {
            InkSpan &last = spans.last();
            last.end = end;
            last.minX = std::min(last.minX, group->minX);
            last.maxX = std::max(last.maxX, group->maxX);
        }
    }
    // Blank spans carry no meaningful minX.
    for (InkSpan &span : spans)
        if (span.maxX < 0)
            span.minX = 0;
    return spans;
}

EncodedPrintJob BandedPageBitmapEncoder::encode(const MonochromeBitmap &page, const ResolvedPrintJobV3 &job,
                                                const PrinterProfile &profile, qint64 widthDots, qint64 heightDots)
{
    const QString invalid = QStringLiteral("分段标签尺寸或打印指令无效");
    // A page larger than the label would lose ink silently; refuse it like the whole-page encoder.
    if (!sizeAcceptable(widthDots, heightDots) || page.width() > widthDots || page.height() > heightDots
        || profile.language == PrinterInstructionLanguage::escPos)
        throw PrintEngineError::invalidJob(invalid);
    const bool cpcl = profile.language == PrinterInstructionLanguage::cpcl;
    const PackedPage packed = pack(page, widthDots, heightDots, job.label.rotation == 180);
    const qint64 narrowest = minimumByteWidth(cpcl, packed.byteWidth);
    const qint64 minimumRows = std::min<qint64>(heightDots, 8);
    const QByteArray head = prefix(cpcl, job.label, profile, widthDots, heightDots);
    const QByteArray tail = PrinterCommandText::pageEnd(cpcl, job.label);
    QList<Packet> packets;
    if (packed.maxX < 0) {
        packets = {Packet{0, 0, packed.byteWidth, heightDots}};
    } else {
        // Blank rows below the ink are not sent, unless they are needed to reach the minimum of 8
        // rows or the page height if that is less. Both candidates start at row 0.
        const qint64 end = std::max(packed.maxRow + 1, minimumRows);
        const Packet single = makePacket({0, end, packed.minX, packed.maxX}, widthDots, narrowest);
        QList<Packet> bands;
        for (const InkSpan &span : mergeShortRuns(packed.rowMinX, packed.rowMaxX, end, minimumRows))
            bands.append(makePacket(span, widthDots, narrowest));
        // Bands pay a header each but save width. In TSPL, 10 rows of ink in columns 0 to 7, 10
        // blank rows and 10 rows in 392 to 399 take 1500 data bytes as one graphic and 30 as three
        // bands.
        const qint64 fixed = head.size() + tail.size();
        qint64 bandedCost = fixed;
        for (const Packet &p : bands)
            bandedCost += p.wireCost(cpcl);
        const qint64 singleCost = fixed + single.wireCost(cpcl);
        // On a tie the single graphic is sent.
        packets = !bands.isEmpty() && bandedCost < singleCost ? bands : QList<Packet>{single};
    }
    if (cpcl)
        for (const Packet &p : packets)
            if (p.byteWidth > 999)
                throw PrintEngineError::invalidJob(QStringLiteral("分段图片宽度超过 CPCL 指令范围"));
    // Counts exactly what is appended below, so the buffer is reserved at its final size.
    qint64 total = head.size() + tail.size();
    for (const Packet &p : packets)
        total += p.wireCost(cpcl);
    QByteArray out;
    out.reserve(total);
    out += head;
    for (const Packet &p : packets)
        appendGraphic(out, p, packed, cpcl);
    out += tail;
    return {job.jobId, profile.language, profile.dpi, widthDots, heightDots, out};
}
