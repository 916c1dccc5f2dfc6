#include "GlyphTileCache.h"

#include "printing/MonochromeBitmap.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <cmath>

namespace {
// Faces looked up before the table of ids is started again (sizes are unbounded in number).
constexpr qsizetype kMaxFonts = 4096;
// A tile larger than this share of the budget is filled every time instead of kept.
constexpr qint64 kLargestSharePerTile = 64;
} // namespace

GlyphTileCache &GlyphTileCache::shared()
{
    static GlyphTileCache cache;
    return cache;
}

quint64 GlyphTileCache::fontId(const QRawFont &font)
{
    const QString name = font.familyName() + u'\x1f' + font.styleName() + u'\x1f' + QString::number(int(font.weight()))
        + u'\x1f' + QString::number(int(font.style())) + u'\x1f' + QString::number(font.pixelSize(), 'g', 17) + u'\x1f'
        + QString::number(int(font.hintingPreference()));
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_fonts.constFind(name); it != m_fonts.constEnd())
        return *it;
    if (m_fonts.size() >= kMaxFonts) {
        m_fonts.clear();
        m_tiles.clear();
        m_bytes = 0;
    }
    const quint64 id = std::min(++m_nextFontId, kMaxFontId);
    m_fonts.insert(name, id);
    return id;
}

std::shared_ptr<const GlyphTile> GlyphTileCache::tile(quint64 fontId, const QRawFont &font, quint32 glyph, int phaseX,
                                                      int phaseY)
{
    // Out of the key's range (never for a real font): filled each time rather than kept.
    if (glyph > 0xFFFF || fontId >= kMaxFontId || phaseX < 0 || phaseY < 0 || phaseX >= kSubpixelSteps
        || phaseY >= kSubpixelSteps)
        return fill(font, glyph, phaseX, phaseY);
    const quint64 k = key(fontId, glyph, phaseX, phaseY);
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_tiles.constFind(k); it != m_tiles.constEnd())
            return *it;
    }
    std::shared_ptr<const GlyphTile> made = fill(font, glyph, phaseX, phaseY);
    if (!made)
        return made;
    const qint64 size = qint64(made->coverage.size()) + qint64(sizeof(GlyphTile)) + 64;
    if (size * kLargestSharePerTile > m_budget)
        return made;
    QMutexLocker lock(&m_mutex);
    if (m_bytes + size > m_budget) {
        m_tiles.clear();
        m_bytes = 0;
    }
    if (const auto it = m_tiles.constFind(k); it != m_tiles.constEnd())
        return *it;
    m_tiles.insert(k, made);
    m_bytes += size;
    return made;
}

qint64 GlyphTileCache::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

qsizetype GlyphTileCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_tiles.size();
}

std::shared_ptr<const GlyphTile> GlyphTileCache::fill(const QRawFont &font, quint32 glyph, int phaseX, int phaseY)
{
    auto out = std::make_shared<GlyphTile>();
    const QPainterPath path = font.pathForGlyph(glyph).translated(double(phaseX) / kSubpixelSteps,
                                                                   double(phaseY) / kSubpixelSteps);
    const QRectF bounds = path.boundingRect();
    if (path.isEmpty() || bounds.isEmpty())
        return out;
    // One spare dot each side for the antialiased edge.
    const double left = std::floor(bounds.left()) - 1, top = std::floor(bounds.top()) - 1;
    const double right = std::ceil(bounds.right()) + 1, bottom = std::ceil(bounds.bottom()) + 1;
    if (!(std::abs(left) < 1e9 && std::abs(top) < 1e9 && fitsBitmapLimit(qint64(right - left), qint64(bottom - top))))
        return nullptr;
    QImage image(int(right - left), int(bottom - top), QImage::Format_Grayscale8);
    if (image.isNull())
        return nullptr;
    image.fill(255);
    {
        QPainter painter(&image);
        if (!painter.isActive())
            return nullptr;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path.translated(-left, -top), Qt::black);
    }
    // Kept only as large as its ink.
    qint64 firstRow = -1, lastRow = -1, firstCol = image.width(), lastCol = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == 255)
                continue;
            if (firstRow < 0)
                firstRow = y;
            lastRow = y;
            firstCol = std::min<qint64>(firstCol, x);
            lastCol = std::max<qint64>(lastCol, x);
        }
    }
    if (firstRow < 0)
        return out;
    out->left = qint64(left) + firstCol;
    out->top = qint64(top) + firstRow;
    out->width = lastCol - firstCol + 1;
    out->height = lastRow - firstRow + 1;
    out->coverage.resize(size_t(out->width * out->height));
    for (qint64 y = 0; y < out->height; ++y) {
        const uchar *row = image.constScanLine(int(firstRow + y)) + firstCol;
        uint8_t *dst = out->coverage.data() + y * out->width;
        for (qint64 x = 0; x < out->width; ++x)
            dst[x] = uint8_t(255 - row[x]);
    }
    return out;
}
