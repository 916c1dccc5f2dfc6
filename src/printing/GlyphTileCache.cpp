#include "GlyphTileCache.h"

#include "printing/MonochromeBitmap.h"

#include <QPainterPath>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <limits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace {
// Faces looked up before the table of ids is started again (sizes are unbounded in number).
constexpr qsizetype kMaxFonts = 4096;
// A tile larger than this share of the budget is filled every time instead of kept.
constexpr qint64 kLargestSharePerTile = 64;

// One FreeType library per thread: its rasterizer keeps working memory in it.
struct ThreadRasterLibrary {
    FT_Library library = nullptr;
    ThreadRasterLibrary()
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~ThreadRasterLibrary()
    {
        if (library)
            FT_Done_FreeType(library);
    }
};

// The coverage (0 paper, 255 ink) of `path` in the box of `width` × `height` dots whose top-left
// corner is (left, top), filled on the calling thread with FreeType's antialiasing rasterizer:
// QPainter hands every fill to a thread pool, which cost more than the fill itself for a glyph.
bool fillOutline(const QPainterPath &path, double left, double top, int width, int height,
                 std::vector<uint8_t> &coverage)
{
    constexpr int kMaxPoints = std::numeric_limits<short>::max();
    const int count = path.elementCount();
    if (count >= kMaxPoints)
        return false;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contourEnds;
    points.reserve(size_t(count));
    tags.reserve(size_t(count));
    // 26.6 fixed point with y upwards from the box's bottom edge, as FreeType draws.
    const auto add = [&](const QPainterPath::Element &e, char tag) {
        points.push_back({FT_Pos(std::lround((e.x - left) * 64)), FT_Pos(std::lround((top + height - e.y) * 64))});
        tags.push_back(tag);
    };
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (!points.empty())
                contourEnds.push_back(short(points.size() - 1));
            add(e, FT_CURVE_TAG_ON);
        } else if (e.isLineTo()) {
            add(e, FT_CURVE_TAG_ON);
        } else if (e.isCurveTo() && i + 2 < count) {
            add(e, FT_CURVE_TAG_CUBIC);
            add(path.elementAt(i + 1), FT_CURVE_TAG_CUBIC);
            add(path.elementAt(i + 2), FT_CURVE_TAG_ON);
            i += 2;
        } else {
            return false;
        }
    }
    if (!points.empty())
        contourEnds.push_back(short(points.size() - 1));
    coverage.assign(size_t(width) * size_t(height), 0);
    if (points.empty())
        return true;
    thread_local ThreadRasterLibrary raster;
    if (!raster.library)
        return false;
    FT_Outline outline{};
    outline.n_points = short(points.size());
    outline.n_contours = short(contourEnds.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contourEnds.data();
    outline.flags = path.fillRule() == Qt::OddEvenFill ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = width;
    bitmap.buffer = coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(raster.library, &outline, &bitmap) == 0;
}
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
    const int width = int(right - left), height = int(bottom - top);
    std::vector<uint8_t> coverage;
    if (!fillOutline(path, left, top, width, height, coverage))
        return nullptr;
    // Kept only as large as its ink.
    qint64 firstRow = -1, lastRow = -1, firstCol = width, lastCol = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = coverage.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0)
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
        const uint8_t *row = coverage.data() + size_t(firstRow + y) * size_t(width) + firstCol;
        std::copy(row, row + out->width, out->coverage.data() + y * out->width);
    }
    return out;
}
