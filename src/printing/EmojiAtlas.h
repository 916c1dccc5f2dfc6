#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <optional>

struct EmojiOverlay {
    qsizetype utf16Start = 0;
    qsizetype utf16Length = 0;
    QImage image;
};

struct PreparedEmojiText {
    QString text;
    QList<EmojiOverlay> overlays;
};

// The bundled sheet of emoji tiles with its manifest (emoji key → tile index).
class EmojiAtlas {
public:
    // The one process-wide atlas, loaded from the application's resources on first use.
    static const EmojiAtlas &shared();
    // An atlas loaded from the given files (missing or broken files give an atlas without tiles).
    static EmojiAtlas loadFrom(const QString &manifestPath, const QString &imagePath);

    // Keeps characters that have a tile (reported as overlays) and replaces other emoji-like ones by "?".
    PreparedEmojiText prepare(const QString &text) const;

    bool hasTiles() const { return m_hasTiles; }

    // Helpers, public for tests.
    static QString key(const QString &cluster);
    static QStringList candidateKeys(const QString &cluster);
    static bool looksLikeEmoji(const QString &cluster);
    // The tile of the cluster, else of the cluster without its variation selectors.
    std::optional<QImage> image(const QString &cluster) const;

private:
    EmojiAtlas() = default;
    static std::optional<QString> resourceURL(const QString &name, const QString &extension);
    std::optional<QImage> tile(const QString &cluster) const;

    bool m_hasTiles = false;
    // Tile rectangle per cluster text whose key() names it in the manifest; tiles are cut from the
    // one-bit sheet when asked for, so thousands of them cost little memory.
    QHash<QString, QRect> m_tiles;
    // The first scalars of those texts: most characters of a line are ruled out by this alone.
    QSet<char32_t> m_firstScalars;
    QImage m_sheet;
};
