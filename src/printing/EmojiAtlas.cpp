#include "EmojiAtlas.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTextBoundaryFinder>

Q_LOGGING_CATEGORY(lcNativePrintEmoji, "NativePrintEmoji")

namespace {
const QString kAtlasName = QStringLiteral("EmojiAtlas");
const QString kResourceFolder = QStringLiteral(":/Emoji/");
const QString kResourceRoot = QStringLiteral(":/");
// The atlas is ours, but a damaged file must not make us allocate without bound.
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;

std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 a = v.toInteger(std::numeric_limits<qint64>::min());
    if (a != v.toInteger(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return a;
}
} // namespace

std::optional<QString> NativeEmojiAtlas::resourceURL(const QString &name, const QString &extension)
{
    for (const QString &folder : {kResourceFolder, kResourceRoot}) {
        const QString path = folder + name + u'.' + extension;
        if (QFile::exists(path))
            return path;
    }
    return std::nullopt;
}

const NativeEmojiAtlas &NativeEmojiAtlas::shared()
{
    static const NativeEmojiAtlas atlas = [] {
        const auto manifest = resourceURL(kAtlasName, QStringLiteral("json"));
        const auto image = resourceURL(kAtlasName, QStringLiteral("png"));
        return loadFrom(manifest.value_or(QString()), image.value_or(QString()));
    }();
    return atlas;
}

NativeEmojiAtlas NativeEmojiAtlas::loadFrom(const QString &manifestPath, const QString &imagePath)
{
    NativeEmojiAtlas atlas;
    QFile file(manifestPath);
    if (!manifestPath.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() <= kMaxManifestBytes) {
        const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxManifestBytes));
        const QJsonObject o = document.object();
        const QJsonValue items = o.value(QStringLiteral("items"));
        const auto tileSize = wholeNumber(o.value(QStringLiteral("tileSize")));
        const auto columns = wholeNumber(o.value(QStringLiteral("columns")));
        bool ok = document.isObject() && o.value(QStringLiteral("version")).isString() && tileSize && columns
            && items.isObject();
        Manifest manifest;
        if (ok) {
            manifest.version = o.value(QStringLiteral("version")).toString();
            manifest.tileSize = *tileSize;
            manifest.columns = *columns;
            const QJsonObject map = items.toObject();
            for (auto it = map.begin(); it != map.end() && ok; ++it) {
                const auto index = wholeNumber(it.value());
                ok = index.has_value();
                if (ok)
                    manifest.items.insert(it.key(), *index);
            }
        }
        // A sheet without columns or tile size has no tiles at all.
        if (ok && manifest.tileSize > 0 && manifest.columns > 0)
            atlas.m_manifest = std::move(manifest);
    }
    if (!imagePath.isEmpty()) {
        QImage image(imagePath);
        if (!image.isNull())
            atlas.m_atlas = image.convertToFormat(QImage::Format_ARGB32);
    }
    return atlas;
}

QString NativeEmojiAtlas::key(const QString &cluster)
{
    QStringList parts;
    for (const char32_t scalar : cluster.toUcs4())
        parts << QString::number(quint32(scalar), 16);
    return parts.join(u'-');
}

QStringList NativeEmojiAtlas::candidateKeys(const QString &cluster)
{
    QString stripped = cluster;
    stripped.remove(QChar(0xFE0E));
    stripped.remove(QChar(0xFE0F));
    const QString first = key(cluster);
    const QString second = key(stripped);
    return first == second ? QStringList{first} : QStringList{first, second};
}

bool NativeEmojiAtlas::looksLikeEmoji(const QString &cluster)
{
    for (const char32_t s : cluster.toUcs4()) {
        if ((s >= 0x2300 && s <= 0x23FF) || (s >= 0x2600 && s <= 0x27BF) || (s >= 0x2B00 && s <= 0x2BFF)
            || (s >= 0x1F000 && s <= 0x1FAFF) || s == 0x20E3)
            return true;
    }
    return false;
}

std::optional<QImage> NativeEmojiAtlas::image(const QString &cluster) const
{
    if (!m_manifest || !m_atlas)
        return std::nullopt;
    const QRect bounds = m_atlas->rect();
    for (const QString &candidate : candidateKeys(cluster)) {
        const auto it = m_manifest->items.constFind(candidate);
        if (it == m_manifest->items.constEnd() || *it < 0)
            continue;
        const __int128 n = *it;
        const __int128 x = __int128(m_manifest->tileSize) * (n % m_manifest->columns);
        const __int128 y = __int128(m_manifest->tileSize) * (n / m_manifest->columns);
        if (x >= bounds.width() || y >= bounds.height())
            continue;
        const qint64 size = std::min<qint64>(m_manifest->tileSize, std::max(bounds.width(), bounds.height()));
        const QRect tile = QRect(int(x), int(y), int(size), int(size)).intersected(bounds);
        if (tile.isEmpty())
            continue;
        return m_atlas->copy(tile);
    }
    return std::nullopt;
}

NativePreparedEmojiText NativeEmojiAtlas::prepare(const QString &text) const
{
    NativePreparedEmojiText out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        const QString cluster = text.mid(start, end - start);
        const qsizetype at = out.text.size();
        if (auto tile = image(cluster)) {
            out.text += cluster;
            out.overlays.append({at, cluster.size(), std::move(*tile)});
        } else if (looksLikeEmoji(cluster)) {
            out.text += u'?';
            qCCritical(lcNativePrintEmoji, "Missing bundled emoji bitmap for cluster %s", qPrintable(key(cluster)));
        } else {
            out.text += cluster;
        }
        start = end;
    }
    return out;
}
