#pragma once

#include <QMutex>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QRawFont;

// One glyph filled at one quarter-pixel position: its inked box and the coverage (0 paper, 255 ink)
// of each dot in it, relative to the whole-dot glyph origin.
struct GlyphTile {
    qint64 left = 0;
    qint64 top = 0;
    qint64 width = 0;
    qint64 height = 0;
    std::vector<uint8_t> coverage;
};

// Glyphs already filled, per face, size, weight, glyph and quarter-pixel position, so that a repeated
// character costs a copy. Bounded: when a new tile would pass the byte budget everything is dropped.
// A tile is the same whether it comes from the cache or is filled anew, so the output never depends
// on what was drawn before. Safe to use from several threads.
class GlyphTileCache {
public:
    static constexpr int kSubpixelSteps = 4;
    static constexpr qint64 kDefaultBudgetBytes = 16 * 1024 * 1024;
    // A face of a font file: the file and its index in a collection.
    using FaceFile = std::pair<QString, int>;

    explicit GlyphTileCache(qint64 budgetBytes = kDefaultBudgetBytes) : m_budget(budgetBytes) {}
    // The one cache of the process's text rasterizers.
    static GlyphTileCache &shared();

    // A number standing for the face, size and weight of `font`.
    quint64 fontId(const QRawFont &font);
    // The tile of `glyph` of the font `fontId` (made from `font`) at the quarter-pixel offsets
    // (phaseX, phaseY). Null when the glyph cannot be filled.
    std::shared_ptr<const GlyphTile> tile(quint64 fontId, const QRawFont &font, quint32 glyph, int phaseX, int phaseY);

    qint64 bytes() const;
    qsizetype count() const;

    // Fills a glyph without the cache (what every cached tile was made by). Null on failure.
    static std::shared_ptr<const GlyphTile> fill(const QRawFont &font, quint32 glyph, int phaseX, int phaseY);
    // The same from Qt's path of the glyph: the road of faces other than the label font's own.
    static std::shared_ptr<const GlyphTile> fillThroughQt(const QRawFont &font, quint32 glyph, int phaseX, int phaseY);
    // Whether `font`'s glyphs are loaded straight from the label font's file, kept open per thread.
    static bool drawsFromOwnFace(const QRawFont &font);

private:
    static std::shared_ptr<const GlyphTile> fillFrom(const std::optional<FaceFile> &face, const QRawFont &font,
                                                     quint32 glyph, int phaseX, int phaseY);

    // Glyph ids of a font have 16 bits; 44 bits of face ids never run out.
    static constexpr quint64 kMaxFontId = (quint64(1) << 44) - 1;
    static quint64 key(quint64 fontId, quint32 glyph, int phaseX, int phaseY)
    {
        return (fontId << 20) | (quint64(glyph) << 4) | quint64(phaseY * kSubpixelSteps + phaseX);
    }

    mutable QMutex m_mutex;
    qint64 m_budget;
    qint64 m_bytes = 0;
    // Ids are never reused, so an id a caller holds across a reset can never name another face.
    quint64 m_nextFontId = 0;
    QHash<QString, quint64> m_fonts;
    // The label font's own file behind each font id, when its glyphs are read from there.
    QHash<quint64, std::optional<FaceFile>> m_faces;
    QHash<quint64, std::shared_ptr<const GlyphTile>> m_tiles;
};
