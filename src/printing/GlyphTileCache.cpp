#include "GlyphTileCache.h"

#include "platform/BundledFonts.h"
#include "printing/MonochromeBitmap.h"

#include <QFile>
#include <QPainterPath>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace {
// Faces looked up before the table of ids is started again (sizes are unbounded in number).
constexpr qsizetype kMaxFonts = 4096;
// A tile larger than this share of the budget is filled every time instead of kept.
constexpr qint64 kLargestSharePerTile = 64;

using FaceFile = GlyphTileCache::FaceFile;

// One FreeType library per thread, with the faces it opened kept open: its rasterizer keeps working
// memory in it, and a face is never shared between threads.
struct ThreadRasterLibrary {
    FT_Library library = nullptr;
    std::map<FaceFile, FT_Face> faces;
    ThreadRasterLibrary()
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~ThreadRasterLibrary()
    {
        if (library)
            FT_Done_FreeType(library); // closes the faces too
    }
    ThreadRasterLibrary(const ThreadRasterLibrary &) = delete;
    ThreadRasterLibrary &operator=(const ThreadRasterLibrary &) = delete;

    FT_Face face(const FaceFile &file)
    {
        if (!library)
            return nullptr;
        if (const auto it = faces.find(file); it != faces.end())
            return it->second;
        FT_Face opened = nullptr;
        if (FT_New_Face(library, QFile::encodeName(file.first).constData(), file.second, &opened) != 0)
            opened = nullptr;
        faces.emplace(file, opened);
        return opened;
    }
};

ThreadRasterLibrary &threadRaster()
{
    thread_local ThreadRasterLibrary raster;
    return raster;
}

QByteArray sfntTable(FT_Face face, FT_ULong tag)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0 || length > 4096)
        return {};
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    if (FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte *>(bytes.data()), &length) != 0)
        return {};
    return bytes;
}

// The label font's file and face that `font` draws from, when it is one of the application's own
// faces with nothing synthesized (no made-up bold or slant); otherwise none, and the glyph is
// taken through Qt. The face is the same when its name, weight and header table (which holds the
// font's checksum and dates) match.
std::optional<FaceFile> labelFaceOf(const QRawFont &font)
{
    static QMutex lock;
    static QHash<QString, std::optional<FaceFile>> known;
    const QString name = font.familyName() + u'\x1f' + font.styleName() + u'\x1f' + QString::number(int(font.weight()))
        + u'\x1f' + QString::number(int(font.style()));
    QMutexLocker locked(&lock);
    if (const auto it = known.constFind(name); it != known.constEnd())
        return *it;
    std::optional<FaceFile> found;
    const QByteArray head = font.fontTable("head");
    FT_Library library = threadRaster().library;
    if (library && !head.isEmpty() && font.style() == QFont::StyleNormal
        && font.familyName() == BundledFonts::labelFamily()) {
        for (const QString &file : BundledFonts::fontFiles()) {
            const QByteArray path = QFile::encodeName(file);
            FT_Face probe = nullptr;
            if (FT_New_Face(library, path.constData(), -1, &probe) != 0)
                continue;
            const FT_Long count = probe->num_faces;
            FT_Done_Face(probe);
            for (FT_Long index = 0; index < count && index < 64 && !found; ++index) {
                FT_Face face = nullptr;
                if (FT_New_Face(library, path.constData(), index, &face) != 0)
                    continue;
                const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
                if (FT_IS_SCALABLE(face) && face->family_name && QString::fromUtf8(face->family_name) == font.familyName()
                    && os2 && std::abs(int(os2->usWeightClass) - int(font.weight())) < 100
                    && sfntTable(face, TTAG_head) == head)
                    found = FaceFile{file, int(index)};
                FT_Done_Face(face);
            }
            if (found)
                break;
        }
    }
    known.insert(name, found);
    return found;
}

// Renders `outline` (26.6, y upwards from the box's bottom edge) into `coverage`, `width` × `height`
// dots, with FreeType's antialiasing rasterizer.
bool renderOutline(FT_Outline &outline, int width, int height, std::vector<uint8_t> &coverage)
{
    coverage.assign(size_t(width) * size_t(height), 0);
    if (outline.n_points == 0)
        return true;
    ThreadRasterLibrary &raster = threadRaster();
    if (!raster.library)
        return false;
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = width;
    bitmap.buffer = coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(raster.library, &outline, &bitmap) == 0;
}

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
    FT_Outline outline{};
    outline.n_points = short(points.size());
    outline.n_contours = short(contourEnds.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contourEnds.data();
    outline.flags = path.fillRule() == Qt::OddEvenFill ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    return renderOutline(outline, width, height, coverage);
}

// Trims `coverage` (width × height, top-left corner at (left, top)) to its ink into `out`.
void keepInk(const std::vector<uint8_t> &coverage, qint64 left, qint64 top, int width, int height, GlyphTile &out)
{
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
        return;
    out.left = left + firstCol;
    out.top = top + firstRow;
    out.width = lastCol - firstCol + 1;
    out.height = lastRow - firstRow + 1;
    out.coverage.resize(size_t(out.width * out.height));
    for (qint64 y = 0; y < out.height; ++y) {
        const uint8_t *row = coverage.data() + size_t(firstRow + y) * size_t(width) + firstCol;
        std::copy(row, row + out.width, out.coverage.data() + y * out.width);
    }
}

// The glyph straight from the label font's own face, kept open on this thread: its outline loaded
// at one dot per font unit and scaled to the font's size in whole 64ths of a dot, as Qt loads and
// scales it for the glyph's path, so the tile is exactly the one Qt's path gives, without building
// the path and going through Qt's font engine. Null when the face cannot give the outline; then
// Qt's path is used.
std::shared_ptr<GlyphTile> fillFromFace(const FaceFile &file, double pixelSize, quint32 glyph, int phaseX, int phaseY)
{
    ThreadRasterLibrary &raster = threadRaster();
    FT_Face face = raster.face(file);
    const double size64 = std::round(pixelSize * 64);
    if (!face || face->units_per_EM == 0 || !(size64 >= 1 && size64 < 1e7))
        return nullptr;
    // Set once per face: the face stays at one dot per font unit.
    const FT_F26Dot6 unitSize = FT_F26Dot6(face->units_per_EM) * 64;
    if (!face->size || face->size->metrics.x_ppem != face->units_per_EM || face->size->metrics.y_ppem != face->units_per_EM) {
        if (FT_Set_Char_Size(face, unitSize, unitSize, 72, 72) != 0)
            return nullptr;
    }
    // Hinting at a thousand dots an em moves nothing a label can show; it is kept so that both roads
    // stay equal to the last bit.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    const FT_Fixed scale = FT_MulDiv(FT_Long(size64), 1 << 10, face->units_per_EM);
    auto out = std::make_shared<GlyphTile>();
    const FT_Outline &source = face->glyph->outline;
    if (source.n_points <= 0 || source.n_contours <= 0)
        return out;
    // In 64ths of a dot, y downwards as the tile is laid out, the glyph moved by its quarter-dot phase.
    const FT_Pos dx = FT_Pos(phaseX) * (64 / GlyphTileCache::kSubpixelSteps);
    const FT_Pos dy = FT_Pos(phaseY) * (64 / GlyphTileCache::kSubpixelSteps);
    thread_local std::vector<FT_Vector> points;
    points.resize(size_t(source.n_points));
    FT_Pos minX = std::numeric_limits<FT_Pos>::max(), minY = minX, maxX = std::numeric_limits<FT_Pos>::min(), maxY = maxX;
    for (int i = 0; i < source.n_points; ++i) {
        points[size_t(i)] = {FT_MulFix(source.points[i].x, scale), FT_MulFix(source.points[i].y, scale)};
        const FT_Pos x = points[size_t(i)].x + dx, y = dy - points[size_t(i)].y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The box of the control points holds the ink; one spare dot each side for the antialiased edge.
    const double left = std::floor(double(minX) / 64) - 1, top = std::floor(double(minY) / 64) - 1;
    const double right = std::ceil(double(maxX) / 64) + 1, bottom = std::ceil(double(maxY) / 64) + 1;
    if (!(std::abs(left) < 1e9 && std::abs(top) < 1e9 && fitsBitmapLimit(qint64(right - left), qint64(bottom - top))))
        return nullptr;
    const int width = int(right - left), height = int(bottom - top);
    // FreeType's y goes upwards from the box's bottom edge.
    const FT_Pos shiftX = dx - FT_Pos(left) * 64, shiftY = FT_Pos(top + height) * 64 - dy;
    for (FT_Vector &point : points)
        point = {point.x + shiftX, point.y + shiftY};
    FT_Outline outline = source;
    outline.points = points.data();
    // Filled by the rule Qt's path of the glyph has, so both roads give the same tile.
    outline.flags = FT_OUTLINE_EVEN_ODD_FILL;
    thread_local std::vector<uint8_t> coverage;
    if (!renderOutline(outline, width, height, coverage))
        return nullptr;
    keepInk(coverage, qint64(left), qint64(top), width, height, *out);
    return out;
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
    lock.unlock();
    // Looked up once per face and size, outside the lock (the first look opens the font files).
    const std::optional<FaceFile> face = labelFaceOf(font);
    lock.relock();
    if (const auto it = m_fonts.constFind(name); it != m_fonts.constEnd())
        return *it;
    if (m_fonts.size() >= kMaxFonts) {
        m_fonts.clear();
        m_faces.clear();
        m_tiles.clear();
        m_bytes = 0;
    }
    const quint64 id = std::min(++m_nextFontId, kMaxFontId);
    m_fonts.insert(name, id);
    m_faces.insert(id, face);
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
    std::optional<FaceFile> face;
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_tiles.constFind(k); it != m_tiles.constEnd())
            return *it;
        face = m_faces.value(fontId);
    }
    std::shared_ptr<const GlyphTile> made = fillFrom(face, font, glyph, phaseX, phaseY);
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
    return fillFrom(labelFaceOf(font), font, glyph, phaseX, phaseY);
}

std::shared_ptr<const GlyphTile> GlyphTileCache::fillFrom(const std::optional<FaceFile> &face, const QRawFont &font,
                                                          quint32 glyph, int phaseX, int phaseY)
{
    if (face) {
        if (auto direct = fillFromFace(*face, font.pixelSize(), glyph, phaseX, phaseY))
            return direct;
    }
    return fillThroughQt(font, glyph, phaseX, phaseY);
}

bool GlyphTileCache::drawsFromOwnFace(const QRawFont &font) { return labelFaceOf(font).has_value(); }

std::shared_ptr<const GlyphTile> GlyphTileCache::fillThroughQt(const QRawFont &font, quint32 glyph, int phaseX, int phaseY)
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
    keepInk(coverage, qint64(left), qint64(top), width, height, *out);
    return out;
}
