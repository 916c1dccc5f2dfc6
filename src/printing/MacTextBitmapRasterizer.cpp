/*
 * Turns one line of text into a 1-bit bitmap cut to its ink, or throws when there is nothing to
 * draw or the canvas would be too large. Glyph outlines and emoji boxes are measured first, and
 * that measure sizes a gray canvas on which both are painted. The canvas is then thresholded, and
 * mirroring happens only while its pixels are read. Measuring and painting must place things
 * alike, or ink would fall outside the canvas.
 */
#include "MacTextBitmapRasterizer.h"

#include "platform/BundledFonts.h"
#include "printing/EmojiAtlas.h"
#include "printing/PrintEngineError.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>

namespace {
const QString kEmptyText = QStringLiteral("不能渲染空文本");
const QString kCanvasFailed = QStringLiteral("创建文字位图失败");
const QString kNoInk = QStringLiteral("文字渲染结果为空");
} // namespace

MonochromeBitmap MacTextBitmapRasterizer::rasterize(const QString &text, qint64 fontDots, bool bold, bool mirror) const
{
    if (text.isEmpty())
        throw PrintEngineError::rasterizationFailed(kEmptyText);
    const NativeEmojiAtlas &emoji = atlas ? *atlas : NativeEmojiAtlas::shared();
    const NativePreparedEmojiText prepared = emoji.prepare(text);
    const qint64 em = std::max<qint64>(1, fontDots);
    if (em > kMaxFontDots)
        throw PrintEngineError::rasterizationFailed(kCanvasFailed);
    const double emSize = double(em);

    const QFont font = BundledFonts::labelFont(int(em), bold);
    // The layout holds prepared.text, not text, because the overlays' UTF-16 positions are looked
    // up in this line further down.
    QTextLayout layout(prepared.text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        throw PrintEngineError::rasterizationFailed(kCanvasFailed);
    }
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const double baseline = line.ascent();

    // Ink bounds on the glyph outlines, in layout coordinates (baseline at y = ascent).
    QRectF bounds;
    QPainterPath outlines;
    for (const QGlyphRun &run : line.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPainterPath path = raw.pathForGlyph(glyphs[i]).translated(positions[i]);
            const QRectF glyph = path.boundingRect();
            if (!glyph.isEmpty())
                bounds = bounds.united(glyph);
            outlines.addPath(path);
        }
    }
    // Emoji emojiSlots count as ink too: colour glyphs have no outlines, and an emoji-only line must not vanish.
    struct Slot { double x; double width; const QImage *image; };
    // Each slot points into prepared.overlays, so prepared must stay alive and unchanged until the
    // painting is done.
    QList<Slot> emojiSlots;
    for (const NativeEmojiOverlay &overlay : prepared.overlays) {
        const double x1 = line.cursorToX(int(overlay.utf16Start));
        const double x2 = line.cursorToX(int(overlay.utf16Start + overlay.utf16Length));
        // In right-to-left text the end cursor may lie left of the start, hence the absolute width
        // and the smaller x.
        const double slotWidth = std::max(std::abs(x2 - x1), emSize);
        const double slotX = std::min(x1, x2);
        emojiSlots.append({slotX, slotWidth, &overlay.image});
        // The emoji box is one em high and reaches 0.18 em below the baseline: with em 100 and
        // baseline 90 it runs from y 8 to 108. The painting below repeats these numbers.
        bounds = bounds.united(QRectF(slotX, baseline + 0.18 * emSize - emSize, slotWidth, emSize));
    }

    const double canvasWidthF = std::ceil(bounds.width()) + 2.0 * double(padding);
    const double canvasHeightF = std::ceil(bounds.height()) + 2.0 * double(padding);
    // Clamped before the cast, since converting a double too big for qint64 is undefined; 1e12
    // still fails the limit check below.
    const qint64 canvasWidth = std::max<qint64>(1, qint64(std::min(canvasWidthF, 1e12)));
    const qint64 canvasHeight = std::max<qint64>(1, qint64(std::min(canvasHeightF, 1e12)));
    if (!fitsBitmapLimit(canvasWidth, canvasHeight))
        throw PrintEngineError::rasterizationFailed(kCanvasFailed);

    QImage canvas(int(canvasWidth), int(canvasHeight), QImage::Format_Grayscale8);
    if (canvas.isNull())
        throw PrintEngineError::rasterizationFailed(kCanvasFailed);
    // A new QImage holds undefined pixels, and the scan below would take dark ones for ink.
    canvas.fill(255);
    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            throw PrintEngineError::rasterizationFailed(kCanvasFailed);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::black);
        // Moves the top left corner of the ink to (padding, padding). A left bound of -3 with a
        // padding of 2 gives a shift of 5.
        const QPointF offset(double(padding) - bounds.left(), double(padding) - bounds.top());
        // The outlines are filled directly: Qt's glyph cache makes repeated draws differ by a pixel.
        painter.fillPath(outlines.translated(offset), Qt::black);
        const double originX = offset.x();
        const double originY = offset.y() + baseline;
        for (const Slot &slot : emojiSlots) {
            const double slotX = originX + slot.x;
            const double slotTop = originY + 0.18 * emSize - emSize;
            // The picture is scaled to one em in height and keeps its proportions: 60 × 80 at em
            // 40 becomes 30 wide and, in a slot of 40, starts 5 dots in.
            const double drawWidth = double(slot.image->width()) / double(std::max(slot.image->height(), 1)) * emSize;
            const double drawX = slotX + 0.5 * std::max(slot.width - drawWidth, 0.0);
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // White wipes any outline already painted in the slot, so that it does not show
            // through the picture.
            painter.fillRect(QRectF(slotX, slotTop, slot.width, emSize), Qt::white);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(drawX, slotTop, drawWidth, emSize), *slot.image);
            painter.restore();
        }
    }

    // Inked box, in output (possibly mirrored) columns.
    qint64 firstRow = -1, lastRow = -1, firstCol = canvasWidth, lastCol = -1;
    for (qint64 r = 0; r < canvasHeight; ++r) {
        const uchar *row = canvas.constScanLine(int(r));
        for (qint64 j = 0; j < canvasWidth; ++j) {
            // j counts output columns, c canvas columns: mirrored on a canvas 10 wide, output
            // column 2 reads canvas column 7.
            const qint64 c = mirror ? canvasWidth - 1 - j : j;
            if (row[c] < threshold) {
                if (firstRow < 0)
                    firstRow = r;
                lastRow = r;
                firstCol = std::min(firstCol, j);
                lastCol = std::max(lastCol, j);
            }
        }
    }
    if (firstRow < 0)
        throw PrintEngineError::rasterizationFailed(kNoInk);
    const qint64 width = lastCol - firstCol + 1;
    const qint64 height = lastRow - firstRow + 1;
    std::vector<uint8_t> pixels(size_t(width * height));
    for (qint64 r = 0; r < height; ++r) {
        const uchar *row = canvas.constScanLine(int(firstRow + r));
        for (qint64 j = 0; j < width; ++j) {
            const qint64 out = firstCol + j;
            const qint64 c = mirror ? canvasWidth - 1 - out : out;
            pixels[size_t(r * width + j)] = row[c] < threshold ? 1 : 0;
        }
    }
    // The offsets count the blank dots left of the ink, in output order, and below it: a canvas 40
    // high whose last inked row is 35 gives 4.
    return MonochromeBitmap(width, height, firstCol, canvasHeight - 1 - lastRow, std::move(pixels));
}
