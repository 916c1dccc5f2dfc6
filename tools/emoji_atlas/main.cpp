// Renders the emoji the label printer needs from a colour emoji font into a sheet of square tiles
// and writes the manifest (emoji key → tile index). Tiles are black on white, made so that they
// survive a thermal printer: dark features and outlines, or, for a light sign on a coloured box,
// the box as ink and the sign as paper.
//
// usage: nimbrel-emoji-atlas <emoji font file> <output folder>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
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
constexpr int kColumns = 16;
constexpr int kDark = 110;        // gray below which a colour prints as ink on its own
constexpr int kFeature = 80;      // gray of drawn features (eyes, mouths, outlines)
constexpr int kPaperWhite = 215;  // a sign this light reads as paper
constexpr int kSignContrast = 60; // smallest gray distance between a box and its sign

// Sequences in the emoji key form: scalars in lower-case hexadecimal joined by "-".
QStringList emojiKeys()
{
    QStringList keys;
    for (uint c = 0x1F600; c <= 0x1F64F; ++c) // emoticons
        keys << QString::number(c, 16);
    const char *const more[] = {
        "2764", "1f9e1", "1f49b", "1f49a", "1f499", "1f49c", "1f5a4", "1f90d", "1f494", "1f495", "1f496", "1f497",
        "1f498", "1f49d", "1f48b", "1f44d", "1f44e", "1f44c", "1f44f", "1f44b", "1f91d", "270c", "1f919", "1f4aa",
        "1f525", "2728", "2b50", "1f31f", "1f389", "1f38a", "1f381", "1f339", "1f338", "1f337", "1f4af", "1f4e6",
        "1f6d2", "1f4b0", "1f4b5", "1f3b5", "2705", "274c", "2757", "2753", "1f195", "1f199", "1f440", "1f308",
        "2600", "1f319", "1f436", "1f431", "1f43b", "1f430", "1f98b", "1f380", "1f451", "1f48e", "1f4f1", "1f3e0",
        "1f44d-1f3fb", "31-fe0f-20e3", "1f468-200d-1f469-200d-1f467"};
    for (const char *key : more)
        keys << QString::fromLatin1(key);
    return keys;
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

// Why a key cannot become one tile, or nothing when it can. The atlas is looked up per grapheme
// cluster, and a sequence the font does not join (or a scalar it lacks) would be drawn in pieces.
QString unusable(const QString &text, const QFont &font)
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: nimbrel-emoji-atlas <emoji font> <output folder>\n");
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "cannot load the emoji font %s\n", argv[1]);
        return 1;
    }
    QFont font(families.first());
    font.setPixelSize(kTileSize * 3 / 4 * 4); // drawn at four times the tile size, then scaled down
    // Only the emoji font: a fallback font would draw the digit of a keycap apart from its frame.
    font.setStyleStrategy(QFont::NoFontMerging);
    QStringList keys;
    for (const QString &key : emojiKeys()) {
        const QString problem = unusable(textOf(key), font);
        if (problem.isEmpty())
            keys << key;
        else
            std::fprintf(stderr, "nimbrel-emoji-atlas: skipping %s, it %s\n", qPrintable(key), qPrintable(problem));
    }
    const int rows = int((keys.size() + kColumns - 1) / kColumns);
    QImage sheet(kColumns * kTileSize, rows * kTileSize, QImage::Format_Grayscale8);
    sheet.fill(255);
    QJsonObject items;
    QPainter sheetPainter(&sheet);
    int index = 0;
    for (const QString &key : keys) {
        QImage big(kTileSize * 4, kTileSize * 4, QImage::Format_ARGB32_Premultiplied);
        big.fill(Qt::transparent);
        {
            QPainter painter(&big);
            painter.setFont(font);
            painter.drawText(big.rect(), Qt::AlignCenter, textOf(key));
        }
        const QImage colour = big.scaled(kTileSize, kTileSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QImage tile = printableTile(colour);
        sheetPainter.drawImage((index % kColumns) * kTileSize, (index / kColumns) * kTileSize, tile);
        items.insert(key, index);
        ++index;
    }
    sheetPainter.end();
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (!sheet.save(out.filePath(QStringLiteral("EmojiAtlas.png")), "PNG"))
        return 1;
    const QJsonObject manifest{{QStringLiteral("version"), QStringLiteral("noto-color-emoji-1")},
                               {QStringLiteral("tileSize"), kTileSize},
                               {QStringLiteral("columns"), kColumns},
                               {QStringLiteral("items"), items}};
    QFile file(out.filePath(QStringLiteral("EmojiAtlas.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented)) < 0)
        return 1;
    return 0;
}
