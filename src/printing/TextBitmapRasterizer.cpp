#include "TextBitmapRasterizer.h"

#include "platform/BundledFonts.h"
#include "printing/EmojiAtlas.h"
#include "printing/GlyphTileCache.h"
#include "printing/PrintEngineError.h"
#include "printing/PrinterProfile.h"
#include "models/TextRules.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>
#include <new>

namespace {
const QString kEmptyText = QStringLiteral("不能渲染空文本");
const QString kCanvasFailed = QStringLiteral("创建文字位图失败");
const QString kNoInk = QStringLiteral("文字渲染结果为空");
const QString kEllipsis = QStringLiteral("\u2026");
// Stands in for an emoji in the laid-out line: one em wide in the CJK face and without ink, so the
// slot never takes its width from a fallback colour font (whose advance changes once it is cached).
constexpr char16_t kEmojiStandIn = 0x3000;
// Past this a position is off any canvas the limit allows; it keeps the sums below exact.
constexpr double kFar = 1e12;

qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct PlacedGlyph {
    qint64 x;
    qint64 y;
    std::shared_ptr<const GlyphTile> tile;
};

struct EmojiSlot {
    double x;
    double width;
    const QImage *image;
};

// Integer box that grows to hold what is added.
struct Box {
    qint64 left = 0, top = 0, right = 0, bottom = 0;
    bool empty = true;
    void add(qint64 l, qint64 t, qint64 r, qint64 b)
    {
        if (empty) {
            left = l, top = t, right = r, bottom = b;
            empty = false;
            return;
        }
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
};

qint64 bounded(double v) { return qint64(std::clamp(v, -kFar, kFar)); }

MonochromeBitmap draw(const QString &text, qint64 fontDots, bool bold, bool mirror, uint8_t threshold, qint64 padding,
                      const EmojiAtlas &emoji)
{
    const PreparedEmojiText prepared = emoji.prepare(text);
    const qint64 em = std::max<qint64>(1, fontDots);
    if (em > TextBitmapRasterizer::kMaxFontDots)
        throw PrintEngineError::rasterizationFailed(kCanvasFailed);
    const double emSize = double(em);

    // The line as laid out: each emoji one stand-in character; a line separator does not break the
    // line, like every other separator.
    QString layoutText;
    layoutText.reserve(prepared.text.size());
    QList<int> slotCursor;
    qsizetype from = 0;
    for (const EmojiOverlay &overlay : prepared.overlays) {
        layoutText += QStringView(prepared.text).mid(from, overlay.utf16Start - from);
        slotCursor.append(int(layoutText.size()));
        layoutText += QChar(kEmojiStandIn);
        from = overlay.utf16Start + overlay.utf16Length;
    }
    layoutText += QStringView(prepared.text).mid(from);
    layoutText.replace(QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator));

    const QFont font = BundledFonts::labelFont(int(em), bold);
    QTextLayout layout(layoutText, font);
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

    // Every glyph at its quarter-dot position, filled once per face, size and position.
    GlyphTileCache &cache = GlyphTileCache::shared();
    std::vector<PlacedGlyph> glyphs;
    Box ink;
    for (const QGlyphRun &run : line.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const quint64 fontId = cache.fontId(raw);
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        glyphs.reserve(glyphs.size() + size_t(indexes.size()));
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            const qint64 qx = bounded(std::round(positions[i].x() * GlyphTileCache::kSubpixelSteps));
            const qint64 qy = bounded(std::round(positions[i].y() * GlyphTileCache::kSubpixelSteps));
            const qint64 ix = floorDiv(qx, GlyphTileCache::kSubpixelSteps);
            const qint64 iy = floorDiv(qy, GlyphTileCache::kSubpixelSteps);
            auto tile = cache.tile(fontId, raw, indexes[i], int(qx - ix * GlyphTileCache::kSubpixelSteps),
                                   int(qy - iy * GlyphTileCache::kSubpixelSteps));
            if (!tile)
                throw PrintEngineError::rasterizationFailed(kCanvasFailed);
            if (tile->width < 1)
                continue;
            const qint64 x = ix + tile->left, y = iy + tile->top;
            ink.add(x, y, x + tile->width, y + tile->height);
            glyphs.push_back({x, y, std::move(tile)});
        }
    }
    // Emoji slots count as ink too: an emoji-only line must not vanish.
    std::vector<EmojiSlot> emojiSlots;
    for (qsizetype i = 0; i < prepared.overlays.size(); ++i) {
        const double x1 = line.cursorToX(slotCursor[i]);
        const double x2 = line.cursorToX(slotCursor[i] + 1);
        const double slotWidth = std::max(std::abs(x2 - x1), emSize);
        const double slotX = std::min(x1, x2);
        const double slotTop = baseline + 0.18 * emSize - emSize;
        emojiSlots.push_back({slotX, slotWidth, &prepared.overlays[i].image});
        ink.add(bounded(std::floor(slotX)), bounded(std::floor(slotTop)), bounded(std::ceil(slotX + slotWidth)),
                bounded(std::ceil(slotTop + emSize)));
    }
    if (ink.empty)
        throw PrintEngineError::rasterizationFailed(kNoInk);

    const qint64 canvasWidth = (ink.right - ink.left) + 2 * padding;
    const qint64 canvasHeight = (ink.bottom - ink.top) + 2 * padding;
    if (canvasWidth < 1 || canvasHeight < 1 || !fitsBitmapLimit(canvasWidth, canvasHeight))
        throw PrintEngineError::rasterizationFailed(kCanvasFailed);
    const qint64 offsetX = padding - ink.left, offsetY = padding - ink.top;
    std::vector<uint8_t> canvas(size_t(canvasWidth * canvasHeight), 255);

    // Black over the gray canvas by each dot's coverage; a lone glyph on paper keeps its exact gray.
    for (const PlacedGlyph &g : glyphs) {
        const GlyphTile &tile = *g.tile;
        for (qint64 r = 0; r < tile.height; ++r) {
            uint8_t *dst = canvas.data() + (g.y + offsetY + r) * canvasWidth + g.x + offsetX;
            const uint8_t *src = tile.coverage.data() + r * tile.width;
            for (qint64 c = 0; c < tile.width; ++c) {
                const unsigned a = src[c];
                if (a)
                    dst[c] = uint8_t((unsigned(dst[c]) * (255 - a) + 127) / 255);
            }
        }
    }

    // Each tile is painted over a white box one slot wide, on a patch of the canvas just big enough.
    const double originX = double(offsetX), originY = double(offsetY) + baseline;
    for (const EmojiSlot &slot : emojiSlots) {
        const double slotX = originX + slot.x;
        const double slotTop = originY + 0.18 * emSize - emSize;
        const qint64 left = std::max<qint64>(0, qint64(std::floor(slotX)));
        const qint64 top = std::max<qint64>(0, qint64(std::floor(slotTop)));
        const qint64 right = std::min(canvasWidth, qint64(std::ceil(slotX + slot.width)));
        const qint64 bottom = std::min(canvasHeight, qint64(std::ceil(slotTop + emSize)));
        if (right <= left || bottom <= top)
            continue;
        QImage patch(int(right - left), int(bottom - top), QImage::Format_Grayscale8);
        if (patch.isNull())
            throw PrintEngineError::rasterizationFailed(kCanvasFailed);
        for (qint64 r = top; r < bottom; ++r)
            std::copy_n(canvas.data() + r * canvasWidth + left, right - left, patch.scanLine(int(r - top)));
        {
            QPainter painter(&patch);
            if (!painter.isActive())
                throw PrintEngineError::rasterizationFailed(kCanvasFailed);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-double(left), -double(top));
            const double drawWidth = double(slot.image->width()) / double(std::max(slot.image->height(), 1)) * emSize;
            const double drawX = slotX + 0.5 * std::max(slot.width - drawWidth, 0.0);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRectF(slotX, slotTop, slot.width, emSize), Qt::white);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(drawX, slotTop, drawWidth, emSize), *slot.image);
        }
        for (qint64 r = top; r < bottom; ++r)
            std::copy_n(patch.constScanLine(int(r - top)), right - left, canvas.data() + r * canvasWidth + left);
    }

    // Inked box, in output (possibly mirrored) columns.
    qint64 firstRow = -1, lastRow = -1, firstCol = canvasWidth, lastCol = -1;
    for (qint64 r = 0; r < canvasHeight; ++r) {
        const uint8_t *row = canvas.data() + r * canvasWidth;
        qint64 first = 0, last = canvasWidth - 1;
        while (first < canvasWidth && row[first] >= threshold)
            ++first;
        if (first == canvasWidth)
            continue;
        while (row[last] >= threshold)
            --last;
        if (firstRow < 0)
            firstRow = r;
        lastRow = r;
        const qint64 lowCol = mirror ? canvasWidth - 1 - last : first;
        const qint64 highCol = mirror ? canvasWidth - 1 - first : last;
        firstCol = std::min(firstCol, lowCol);
        lastCol = std::max(lastCol, highCol);
    }
    if (firstRow < 0)
        throw PrintEngineError::rasterizationFailed(kNoInk);
    const qint64 width = lastCol - firstCol + 1;
    const qint64 height = lastRow - firstRow + 1;
    std::vector<uint8_t> pixels(size_t(width * height));
    for (qint64 r = 0; r < height; ++r) {
        const uint8_t *row = canvas.data() + (firstRow + r) * canvasWidth;
        uint8_t *out = pixels.data() + r * width;
        for (qint64 j = 0; j < width; ++j) {
            const qint64 c = mirror ? canvasWidth - 1 - (firstCol + j) : firstCol + j;
            out[j] = row[c] < threshold ? 1 : 0;
        }
    }
    return MonochromeBitmap(width, height, firstCol, canvasHeight - 1 - lastRow, std::move(pixels));
}
} // namespace

MonochromeBitmap TextBitmapRasterizer::rasterize(const QString &text, qint64 fontDots, bool bold, bool mirror) const
{
    if (text.isEmpty())
        throw PrintEngineError::rasterizationFailed(kEmptyText);
    try {
        return draw(text, fontDots, bold, mirror, threshold, std::clamp<qint64>(padding, 0, 1024),
                    atlas ? *atlas : EmojiAtlas::shared());
    } catch (const std::bad_alloc &) {
        throw PrintEngineError::rasterizationFailed(kCanvasFailed);
    }
}

bool TextBitmapRasterizer::triesWhole(const QString &text, qint64 fontDots, qint64 labelWidth)
{
    // Few glyphs are narrower than a quarter em: a longer text could not fit the label anyway.
    constexpr qint64 kQuartersPerEm = 4;
    return text.size() <= kQuartersPerEm * std::max<qint64>(labelWidth, 1) / std::max<qint64>(fontDots, 1);
}

qint64 TextBitmapRasterizer::readableFloorDots(qint64 dpi)
{
    return std::max<qint64>(16, PhysicalPrintGeometry::dots(2000, dpi));
}

TextBitmapRasterizer::FittedLine TextBitmapRasterizer::fit(const QString &text, qint64 fontDots, bool bold, bool mirror,
                                                           qint64 room, qint64 labelWidth, qint64 dpi) const
{
    const qint64 asked = std::max<qint64>(1, fontDots);
    // The floor is an em, not a height of ink: ink depends on the characters (a CJK glyph fills
    // nearly its em, digits about 13 of 16 dots, lower case less), while the em is the size each
    // script is drawn on. A floor on the ink would print each value at another size; on the em,
    // the densest glyphs keep the strokes they need and digits read with the ink they have.
    const qint64 least = std::min(readableFloorDots(dpi), asked);
    auto fits = [room](const MonochromeBitmap &b) { return b.trimOffsetX() + b.width() <= room; };
    // The size at which a line `b` drawn at `size` would just fill the room (widths scale with the em).
    auto filling = [room](const MonochromeBitmap &b, qint64 size) {
        const qint64 space = room - b.trimOffsetX();
        return space <= 0 ? 1 : qint64(std::floor(double(size) * double(space) / double(std::max<qint64>(b.width(), 1))));
    };
    if (triesWhole(text, asked, labelWidth)) {
        MonochromeBitmap b = rasterize(text, asked, bold, mirror);
        if (fits(b))
            return {std::move(b), asked, true, text};
        // The raster's rounding makes the width not quite proportional to the size: a few steps.
        qint64 size = asked;
        for (int step = 0; step < 6 && size > least; ++step) {
            size = std::clamp<qint64>(filling(b, size), least, size - 1);
            b = rasterize(text, size, bold, mirror);
            if (fits(b))
                return {std::move(b), size, false, text};
        }
    }
    // At the floor: the longest run of whole characters that fits with its ellipsis, found by
    // doubling then halving, so that only about twice what shows is ever drawn.
    const QList<qsizetype> ends = TextRules::graphemeEnds(text);
    const qsizetype n = ends.size();
    auto lineOf = [&](qsizetype k) -> QString {
        if (k >= n)
            return text;
        QString head = text.left(k > 0 ? ends[k - 1] : 0);
        while (!head.isEmpty() && head.back().isSpace())
            head.chop(1);
        return head + kEllipsis;
    };
    qsizetype good = 0;
    qsizetype bad = n + 1;
    std::optional<MonochromeBitmap> best;
    QString bestLine;
    for (qsizetype probe = 8;; probe *= 2) {
        const qsizetype k = std::min(probe, n);
        QString line = lineOf(k);
        MonochromeBitmap b = rasterize(line, least, bold, mirror);
        if (!fits(b)) {
            bad = k;
            break;
        }
        good = k;
        best = std::move(b);
        bestLine = std::move(line);
        if (k == n)
            break;
    }
    while (bad - good > 1) {
        const qsizetype mid = good + (bad - good) / 2;
        QString line = lineOf(mid);
        MonochromeBitmap b = rasterize(line, least, bold, mirror);
        if (fits(b)) {
            good = mid;
            best = std::move(b);
            bestLine = std::move(line);
        } else {
            bad = mid;
        }
    }
    if (good == n) {
        // Whole at the floor: as large as still fits, as if it had been shrunk from its size.
        const qint64 size = std::clamp<qint64>(filling(*best, least), least, asked);
        if (size > least) {
            MonochromeBitmap b = rasterize(text, size, bold, mirror);
            if (fits(b))
                return {std::move(b), size, size == asked, text};
        }
        return {std::move(*best), least, least == asked, text};
    }
    // Not even one character with its ellipsis: the ellipsis alone, cropped at the edge.
    if (!best) {
        bestLine = lineOf(0);
        best = rasterize(bestLine, least, bold, mirror);
    }
    return {std::move(*best), least, false, bestLine};
}
