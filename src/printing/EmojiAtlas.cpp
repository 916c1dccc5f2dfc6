/*
 * Loads a sheet of square tiles and its JSON manifest into lookup tables, then finds which
 * clusters of a text can be drawn from them. While loading, each manifest key is turned back into
 * its text and each index into a rectangle, and the rectangle table and the set of first scalars
 * are filled together. Preparing a text walks it cluster by cluster: a cluster with a tile becomes
 * an overlay, an emoji-like one without a tile becomes a question mark, and the rest passes
 * unchanged. The lookups are const and leave the tables as loaded.
 */
#include "EmojiAtlas.h"

#include "core/FlexibleValues.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTextBoundaryFinder>

Q_LOGGING_CATEGORY(lcPrintEmoji, "NativePrintEmoji")

namespace {
const QString kAtlasName = QStringLiteral("EmojiAtlas");
const QString kResourceFolder = QStringLiteral(":/Emoji/");
const QString kResourceRoot = QStringLiteral(":/");
// The atlas is ours, but a damaged file must not make us allocate without bound.
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;

// readManifest only returns one with both numbers above zero; tileRect divides by columns and
// relies on that. The indices are not checked against the sheet until tileRect.
struct Manifest {
    qint64 tileSize = 0;
    qint64 columns = 0;
    QHash<QString, qint64> items;
};

std::optional<Manifest> readManifest(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxManifestBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxManifestBytes));
    // Text that does not parse gives a null document and an empty object, so the lookups below
    // find nothing and isObject() then refuses it.
    const QJsonObject o = document.object();
    const QJsonValue items = o.value(QStringLiteral("items"));
    const auto tileSize = exactInteger(o.value(QStringLiteral("tileSize")));
    const auto columns = exactInteger(o.value(QStringLiteral("columns")));
    // The version only has to be a string; its value is not looked at.
    if (!document.isObject() || !o.value(QStringLiteral("version")).isString() || !tileSize || !columns
        || !items.isObject())
        return std::nullopt;
    // A sheet without columns or tile size has no tiles at all.
    if (*tileSize <= 0 || *columns <= 0)
        return std::nullopt;
    Manifest manifest{*tileSize, *columns, {}};
    const QJsonObject map = items.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const auto index = exactInteger(it.value());
        // One index that is no exact integer refuses the whole manifest, while a malformed key
        // only costs its own entry in loadFrom.
        if (!index)
            return std::nullopt;
        manifest.items.insert(it.key(), *index);
    }
    return manifest;
}

// The cluster text that key() turns into `key`; nothing for a key that key() never writes
// (upper case, leading zeros, invalid scalars…), which no lookup could ever reach.
std::optional<QString> clusterOf(const QString &key)
{
    QString text;
    if (!key.isEmpty()) {
        for (const QString &part : key.split(u'-')) {
            bool ok = false;
            const char32_t scalar = part.toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            text += QString::fromUcs4(&scalar, 1);
        }
    }
    // The round trip catches what toUInt lets through: "1F600" parses, but key() writes "1f600",
    // so it is refused. An empty key passes as an empty text, which loadFrom drops.
    if (EmojiAtlas::key(text) != key)
        return std::nullopt;
    return text;
}

// The first Unicode scalar of a non-empty text; a lone surrogate reads as U+FFFD, as in key().
char32_t firstScalar(const QString &text)
{
    if (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].isSurrogate() ? char32_t(0xFFFD) : char32_t(text[0].unicode());
}

// Where tile `index` lies on the sheet; empty when it is not on the sheet.
QRect tileRect(const Manifest &manifest, qint64 index, const QRect &bounds)
{
    if (index < 0)
        return {};
    // Tile size and index come from the file with no upper limit, so their product could overflow
    // 64 bits. With tiles of 40 and 10 columns, index 23 lies at x = 3 * 40 = 120 and y = 2 * 40 =
    // 80.
    const __int128 n = index;
    const __int128 x = __int128(manifest.tileSize) * (n % manifest.columns);
    const __int128 y = __int128(manifest.tileSize) * (n / manifest.columns);
    // Must come before the casts to int below, which are only exact for positions on the sheet.
    if (x >= bounds.width() || y >= bounds.height())
        return {};
    // Capping at the longer side makes the size fit an int and loses nothing, as the rectangle is
    // cut to the sheet anyway: at x = 80 on a sheet 100 wide, a tile of 40 keeps 20 columns.
    const qint64 size = std::min<qint64>(manifest.tileSize, std::max(bounds.width(), bounds.height()));
    return QRect(int(x), int(y), int(size), int(size)).intersected(bounds);
}
} // namespace

std::optional<QString> EmojiAtlas::resourceURL(const QString &name, const QString &extension)
{
    // The order matters: a file in the emoji folder wins over one of the same name in the root.
    for (const QString &folder : {kResourceFolder, kResourceRoot}) {
        const QString path = folder + name + u'.' + extension;
        if (QFile::exists(path))
            return path;
    }
    return std::nullopt;
}

const EmojiAtlas &EmojiAtlas::shared()
{
    // Built once, even when several threads ask first together; if a file was missing then, the
    // atlas stays without tiles for the life of the process.
    static const EmojiAtlas atlas = [] {
        const auto manifest = resourceURL(kAtlasName, QStringLiteral("json"));
        const auto image = resourceURL(kAtlasName, QStringLiteral("png"));
        return loadFrom(manifest.value_or(QString()), image.value_or(QString()));
    }();
    return atlas;
}

EmojiAtlas EmojiAtlas::loadFrom(const QString &manifestPath, const QString &imagePath)
{
    EmojiAtlas atlas;
    const std::optional<Manifest> manifest = readManifest(manifestPath);
    const QImage image = imagePath.isEmpty() ? QImage() : QImage(imagePath);
    if (!manifest || image.isNull())
        return atlas;
    // Tells that both files could be read, not that any entry below found its place on the sheet.
    atlas.m_hasTiles = true;
    // Tiles are black and white; a one-bit sheet in the colours of the file keeps them so.
    atlas.m_sheet = image.format() == QImage::Format_Mono || image.format() == QImage::Format_Grayscale8
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    for (auto it = manifest->items.constBegin(); it != manifest->items.constEnd(); ++it) {
        const auto text = clusterOf(it.key());
        if (!text)
            continue;
        const QRect rect = tileRect(*manifest, *it, atlas.m_sheet.rect());
        if (!rect.isEmpty() && !text->isEmpty()) {
            atlas.m_tiles.insert(*text, rect);
            // tile() asks this set first, so a text added to m_tiles alone would never be found.
            atlas.m_firstScalars.insert(firstScalar(*text));
        }
    }
    return atlas;
}

// Lower-case hexadecimal without leading zeros, joined by hyphens: U+2764 U+FE0F gives
// "2764-fe0f". clusterOf compares against this exact form, so a change here makes it refuse
// manifest keys written the old way.
QString EmojiAtlas::key(const QString &cluster)
{
    QStringList parts;
    for (const char32_t scalar : cluster.toUcs4())
        parts << QString::number(quint32(scalar), 16);
    return parts.join(u'-');
}

// Same order as the lookups in image(): the cluster as it stands, then without its selectors, so
// "2764-fe0f" is followed by "2764". With nothing to strip there is one key.
QStringList EmojiAtlas::candidateKeys(const QString &cluster)
{
    QString stripped = cluster;
    stripped.remove(QChar(0xFE0E));
    stripped.remove(QChar(0xFE0F));
    const QString first = key(cluster);
    const QString second = key(stripped);
    return first == second ? QStringList{first} : QStringList{first, second};
}

// One scalar in the ranges is enough: a digit followed by U+20E3 counts, the digit alone does not.
bool EmojiAtlas::looksLikeEmoji(const QString &cluster)
{
    // Walked by hand: this runs for every character of every line.
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        char32_t s = cluster[i].unicode();
        // An unpaired surrogate keeps its own value, which lies outside all the ranges below.
        if (QChar::isHighSurrogate(s) && i + 1 < cluster.size() && cluster[i + 1].isLowSurrogate()) {
            s = QChar::surrogateToUcs4(cluster[i], cluster[i + 1]);
            ++i;
        }
        if ((s >= 0x2300 && s <= 0x23FF) || (s >= 0x2600 && s <= 0x27BF) || (s >= 0x2B00 && s <= 0x2BFF)
            || (s >= 0x1F000 && s <= 0x1FAFF) || s == 0x20E3)
            return true;
    }
    return false;
}

std::optional<QImage> EmojiAtlas::tile(const QString &cluster) const
{
    // The empty check has to come first, since firstScalar reads text[0].
    if (cluster.isEmpty() || !m_firstScalars.contains(firstScalar(cluster)))
        return std::nullopt;
    // key() reads lone surrogates as U+FFFD, and so do the tiles' texts.
    const auto it = cluster.isValidUtf16() ? m_tiles.constFind(cluster) : [&] {
        const QList<uint> scalars = cluster.toUcs4();
        return m_tiles.constFind(QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()), scalars.size()));
    }();
    if (it == m_tiles.constEnd())
        return std::nullopt;
    // Cuts out a separate image and makes it 8-bit grey, so callers get one format whichever one
    // the sheet has.
    const QImage tile = m_sheet.copy(*it).convertToFormat(QImage::Format_Grayscale8);
    if (tile.isNull())
        return std::nullopt;
    return tile;
}

std::optional<QImage> EmojiAtlas::image(const QString &cluster) const
{
    if (auto found = tile(cluster))
        return found;
    // Without a selector the second lookup would repeat the first. It works one way only: U+2764
    // U+FE0F can find a tile named "2764", but plain U+2764 does not find one named "2764-fe0f".
    if (!cluster.contains(QChar(0xFE0E)) && !cluster.contains(QChar(0xFE0F)))
        return std::nullopt;
    QString stripped = cluster;
    stripped.remove(QChar(0xFE0E));
    stripped.remove(QChar(0xFE0F));
    return tile(stripped);
}

namespace {
bool regionalIndicatorAt(QStringView text, qsizetype at)
{
    // Positions past the end give false, so prepare() may ask about start + 2 without checking the
    // length.
    if (at + 1 >= text.size() || !text[at].isHighSurrogate() || !text[at + 1].isLowSurrogate())
        return false;
    const char32_t scalar = QChar::surrogateToUcs4(text[at], text[at + 1]);
    return scalar >= 0x1F1E6 && scalar <= 0x1F1FF;
}
} // namespace

PreparedEmojiText EmojiAtlas::prepare(const QString &text) const
{
    PreparedEmojiText out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary; taking the rest of the text then
        // keeps the loop moving forward.
        if (end <= start)
            end = text.size();
        // Regional indicators pair into flags from where they start; Qt's finder splits a flag that
        // follows another emoji.
        if (regionalIndicatorAt(text, start) && regionalIndicatorAt(text, start + 2) && end < start + 4) {
            // Two regional indicators, each a surrogate pair, make four UTF-16 units.
            end = start + 4;
            // Left behind, the finder could next report a boundary no further than the new start,
            // and the check above would take the rest of the text as one cluster.
            finder.setPosition(end);
        }
        const QString cluster = text.mid(start, end - start);
        // Counted in the output, not in the input, because a replacement can be shorter: after a
        // two-unit emoji that became "?", the next overlay starts at 1, not 2.
        const qsizetype at = out.text.size();
        if (auto tile = image(cluster)) {
            out.text += cluster;
            out.overlays.append({at, cluster.size(), std::move(*tile)});
        } else if (looksLikeEmoji(cluster)) {
            // One mark stands for the whole cluster, however many scalars it has, and gets no
            // overlay.
            out.text += u'?';
            qCCritical(lcPrintEmoji, "Missing bundled emoji bitmap for cluster %s", qPrintable(key(cluster)));
        } else {
            out.text += cluster;
        }
        start = end;
    }
    return out;
}
