#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

struct NativeEmojiOverlay {
    qsizetype utf16Start = 0;
    qsizetype utf16Length = 0;
    QImage image;
};

struct NativePreparedEmojiText {
    QString text;
    QList<NativeEmojiOverlay> overlays;
};

// The bundled sheet of emoji tiles with its manifest (emoji key → tile index).
class NativeEmojiAtlas {
public:
    // The one process-wide atlas, loaded from the application's resources on first use.
    static const NativeEmojiAtlas &shared();
    // An atlas loaded from the given files (missing or broken files give an atlas without tiles).
    static NativeEmojiAtlas loadFrom(const QString &manifestPath, const QString &imagePath);

    // Keeps characters that have a tile (reported as overlays) and replaces other emoji-like ones by "?".
    NativePreparedEmojiText prepare(const QString &text) const;

    bool hasTiles() const { return m_manifest.has_value() && m_atlas.has_value(); }

    // Helpers, public for the atlas generator and tests.
    static QString key(const QString &cluster);
    static QStringList candidateKeys(const QString &cluster);
    static bool looksLikeEmoji(const QString &cluster);
    std::optional<QImage> image(const QString &cluster) const;

private:
    struct Manifest {
        QString version;
        qint64 tileSize = 0;
        qint64 columns = 0;
        QHash<QString, qint64> items;
    };
    NativeEmojiAtlas() = default;
    static std::optional<QString> resourceURL(const QString &name, const QString &extension);

    std::optional<Manifest> m_manifest;
    std::optional<QImage> m_atlas;
};
