// Renders every emoji sequence of the Unicode emoji test list that a colour emoji font draws as one
// glyph into a sheet of square tiles and writes the manifest (emoji key → tile index). Every written
// form of a sequence (fully, minimally or not qualified, and without presentation selectors) names
// the one tile of its glyph. Tiles are black on white, made so that they survive a thermal printer:
// dark features and outlines, or, for a light sign on a coloured box, the box as ink and the sign as
// paper.
//
// usage: nimbrel-emoji-atlas <emoji font file> <emoji-test.txt> <output folder>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cstdio>

namespace {
constexpr int kTileSize = 48;
constexpr int kColumns = 64;
constexpr int kDark = 110;        // gray below which a colour prints as ink on its own
constexpr int kFeature = 80;      // gray of drawn features (eyes, mouths, outlines)
constexpr int kPaperWhite = 215;  // a sign this light reads as paper
constexpr int kSignContrast = 60; // smallest gray distance between a box and its sign

// The sequences of the emoji test list, in its order, in the emoji key form: scalars in lower-case
// hexadecimal joined by "-". Each line reads "1F44D 1F3FB ; fully-qualified # ...".
QStringList emojiKeys(const QString &path)
{
    QFile file(path);
    QStringList keys;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        const qsizetype semicolon = line.indexOf(u';');
        if (line.startsWith(u'#') || semicolon < 0)
            continue;
        QStringList parts;
        for (const QString &code : line.left(semicolon).split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint scalar = code.toUInt(&ok, 16);
            if (!ok)
                return {};
            parts << QString::number(scalar, 16);
        }
        if (!parts.isEmpty())
            keys << parts.join(u'-');
    }
    return keys;
}

QString withoutSelectors(const QString &key)
{
    QStringList parts = key.split(u'-');
    parts.removeAll(QStringLiteral("fe0e"));
    parts.removeAll(QStringLiteral("fe0f"));
    return parts.join(u'-');
}

QString textOf(const QString &key)
{
    QString text;
    for (const QString &part : key.split(u'-')) {
        const char32_t scalar = part.toUInt(nullptr, 16);
        text += QString::fromUcs4(&scalar, 1);
    }
    return text;
}

// Why a key cannot become one tile, or nothing when it can (then `glyph` is its glyph). The atlas is
// looked up per grapheme cluster, and a sequence the font does not join (or a scalar it lacks) would
// be drawn in pieces.
QString unusable(const QString &text, const QFont &font, quint32 &glyph)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    if (clusters.toNextBoundary() != text.size())
        return QStringLiteral("is more than one character");
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1)
        return QStringLiteral("does not shape to one glyph");
    if (runs.first().glyphIndexes().first() == 0 || runs.first().rawFont().familyName() != font.family())
        return QStringLiteral("has no glyph in the emoji font");
    glyph = runs.first().glyphIndexes().first();
    return {};
}

QImage printableTile(const QImage &colour)
{
    const int w = colour.width(), h = colour.height();
    auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && qAlpha(colour.pixel(x, y)) >= 128;
    };
    auto gray = [&](int x, int y) { return qGray(qUnpremultiply(colour.pixel(x, y))); };

    // A light sign on a box of middle colour (a white tick on green, white letters on blue, the
    // digit of a keycap) would vanish under the fixed threshold. When the glyph has no dark
    // features of its own, the box becomes ink and the sign stays paper, split halfway between
    // their mean grays.
    qint64 count = 0, dark = 0, light = 0;
    double lightSum = 0, restSum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!opaque(x, y))
                continue;
            const int g = gray(x, y);
            ++count;
            dark += g < kFeature;
            if (g >= kPaperWhite) {
                ++light;
                lightSum += g;
            } else {
                restSum += g;
            }
        }
    const qint64 rest = count - light;
    int threshold = kDark;
    if (count > 0 && dark * 100 <= count && light * 20 >= count && rest * 2 >= count) {
        const double lightMean = lightSum / double(light), restMean = restSum / double(rest);
        if (lightMean - restMean >= kSignContrast)
            threshold = int((lightMean + restMean) / 2);
    }

    QImage tile(colour.size(), QImage::Format_Grayscale8);
    tile.fill(255);
    for (int y = 0; y < h; ++y) {
        uchar *out = tile.scanLine(y);
        for (int x = 0; x < w; ++x) {
            if (!opaque(x, y))
                continue;
            const bool ink = gray(x, y) < threshold;
            const bool edge = !opaque(x - 2, y) || !opaque(x + 2, y) || !opaque(x, y - 2) || !opaque(x, y + 2);
            if (ink || edge)
                out[x] = 0;
        }
    }
    return tile;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: nimbrel-emoji-atlas <emoji font> <emoji-test.txt> <output folder>\n");
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "cannot load the emoji font %s\n", argv[1]);
        return 1;
    }
    const QStringList sequences = emojiKeys(QString::fromLocal8Bit(argv[2]));
    if (sequences.size() < 1000) {
        std::fprintf(stderr, "cannot read the emoji test list %s\n", argv[2]);
        return 1;
    }
    QFont font(families.first());
    font.setPixelSize(kTileSize * 3 / 4 * 4); // drawn at four times the tile size, then scaled down
    // Only the emoji font: a fallback font would draw the digit of a keycap apart from its frame.
    font.setStyleStrategy(QFont::NoFontMerging);

    // One tile per glyph, in the order of the list; every form of a sequence names it.
    QHash<quint32, int> tileOfGlyph;
    QStringList tileKeys; // the key each tile is drawn from
    QJsonObject items;
    int skipped = 0;
    for (const QString &key : sequences) {
        quint32 glyph = 0;
        if (!unusable(textOf(key), font, glyph).isEmpty()) {
            ++skipped;
            continue;
        }
        auto tile = tileOfGlyph.constFind(glyph);
        if (tile == tileOfGlyph.constEnd()) {
            tile = tileOfGlyph.insert(glyph, int(tileKeys.size()));
            tileKeys << key;
        }
        for (const QString &name : {key, withoutSelectors(key)})
            if (!name.isEmpty() && !items.contains(name))
                items.insert(name, *tile);
    }
    std::fprintf(stderr, "nimbrel-emoji-atlas: %d tiles, %d keys, %d sequences the font does not draw as one glyph\n",
                 int(tileKeys.size()), int(items.size()), skipped);

    const int rows = int((tileKeys.size() + kColumns - 1) / kColumns);
    QImage sheet(kColumns * kTileSize, rows * kTileSize, QImage::Format_Grayscale8);
    sheet.fill(255);
    QPainter sheetPainter(&sheet);
    for (int index = 0; index < tileKeys.size(); ++index) {
        QImage big(kTileSize * 4, kTileSize * 4, QImage::Format_ARGB32_Premultiplied);
        big.fill(Qt::transparent);
        {
            QPainter painter(&big);
            painter.setFont(font);
            painter.drawText(big.rect(), Qt::AlignCenter, textOf(tileKeys[index]));
        }
        const QImage colour = big.scaled(kTileSize, kTileSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        sheetPainter.drawImage((index % kColumns) * kTileSize, (index / kColumns) * kTileSize, printableTile(colour));
    }
    sheetPainter.end();
    // Tiles are pure black and white: one bit a dot keeps the sheet small.
    const QImage mono = sheet.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const QDir out(QString::fromLocal8Bit(argv[3]));
    if (!mono.save(out.filePath(QStringLiteral("EmojiAtlas.png")), "PNG"))
        return 1;
    const QJsonObject manifest{{QStringLiteral("version"), QStringLiteral("noto-color-emoji-2")},
                               {QStringLiteral("tileSize"), kTileSize},
                               {QStringLiteral("columns"), kColumns},
                               {QStringLiteral("items"), items}};
    QFile file(out.filePath(QStringLiteral("EmojiAtlas.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson(QJsonDocument::Compact)) < 0)
        return 1;
    return 0;
}
