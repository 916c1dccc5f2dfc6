// Glyph tiles are filled on the calling thread by FreeType's rasterizer: each tile holds the same
// ink, in the same place, as QPainter's antialiased fill of the glyph's outline (the reference),
// for CJK, Latin and digits, in both weights, at label sizes and at every quarter-dot position,
// whether the glyph is read from the label font's own file or through Qt's path of it.

#include "platform/BundledFonts.h"
#include "printing/GlyphTileCache.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include "runner/TestRegistry.h"

#include <cmath>

namespace tst_glyphtiles {

namespace {
// QPainter's fill of the same outline, trimmed to its ink like a tile.
GlyphTile reference(const QRawFont &font, quint32 glyph, int phaseX, int phaseY)
{
    const QPainterPath path = font.pathForGlyph(glyph).translated(double(phaseX) / GlyphTileCache::kSubpixelSteps,
                                                                   double(phaseY) / GlyphTileCache::kSubpixelSteps);
    const QRectF bounds = path.boundingRect();
    const double left = std::floor(bounds.left()) - 1, top = std::floor(bounds.top()) - 1;
    QImage image(int(std::ceil(bounds.right()) + 1 - left), int(std::ceil(bounds.bottom()) + 1 - top),
                 QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path.translated(-left, -top), Qt::black);
    painter.end();
    GlyphTile tile;
    int firstRow = -1, lastRow = -1, firstCol = image.width(), lastCol = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.constScanLine(y)[x] != 255) {
                firstRow = firstRow < 0 ? y : firstRow;
                lastRow = y;
                firstCol = std::min(firstCol, x);
                lastCol = std::max(lastCol, x);
            }
    tile.left = qint64(left) + firstCol;
    tile.top = qint64(top) + firstRow;
    tile.width = lastCol - firstCol + 1;
    tile.height = lastRow - firstRow + 1;
    for (int y = firstRow; y <= lastRow; ++y)
        for (int x = firstCol; x <= lastCol; ++x)
            tile.coverage.push_back(uint8_t(255 - image.constScanLine(y)[x]));
    return tile;
}

// Coverage of the tile at a dot of the glyph's own coordinates (0 outside the tile).
int at(const GlyphTile &tile, qint64 x, qint64 y)
{
    if (x < tile.left || y < tile.top || x >= tile.left + tile.width || y >= tile.top + tile.height)
        return 0;
    return tile.coverage[size_t((y - tile.top) * tile.width + (x - tile.left))];
}
} // namespace

class GlyphTilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameInkAsQPainter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("throughQt");
        QTest::newRow("cjk 28") << u"订单号买家昵称小鹿纯手工穿戴甲"_qs << 28 << false << false;
        QTest::newRow("cjk bold 28") << u"订单号买家昵称小鹿"_qs << 28 << true << false;
        QTest::newRow("cjk 12") << u"鬱龘齉靐"_qs << 12 << false << false;
        QTest::newRow("cjk 64") << u"號碼"_qs << 64 << true << false;
        QTest::newRow("latin and digits") << u"Order 6917664065710141345 @#%&"_qs << 26 << false << false;
        QTest::newRow("cjk 28 through Qt") << u"订单号买家昵称小鹿"_qs << 28 << false << true;
        QTest::newRow("latin bold 26 through Qt") << u"Order 69176640 @#%&"_qs << 26 << true << true;
    }
    void sameInkAsQPainter()
    {
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, throughQt);
        const QRawFont font = QRawFont::fromFont(BundledFonts::labelFont(pixelSize, bold));
        QVERIFY(font.isValid());
        // The label font in both weights is read from its own file, kept open per thread.
        QVERIFY(GlyphTileCache::drawsFromOwnFace(font));
        for (const quint32 glyph : font.glyphIndexesForString(text)) {
            for (int phase = 0; phase < GlyphTileCache::kSubpixelSteps * GlyphTileCache::kSubpixelSteps; ++phase) {
                const int px = phase % GlyphTileCache::kSubpixelSteps, py = phase / GlyphTileCache::kSubpixelSteps;
                const auto tile = throughQt ? GlyphTileCache::fillThroughQt(font, glyph, px, py)
                                            : GlyphTileCache::fill(font, glyph, px, py);
                QVERIFY(tile);
                const GlyphTile expected = reference(font, glyph, px, py);
                if (expected.coverage.empty()) {
                    QCOMPARE(tile->width, 0);
                    continue;
                }
                // The same inked box, give or take a faint edge dot.
                QVERIFY(std::abs(tile->left - expected.left) <= 1 && std::abs(tile->top - expected.top) <= 1);
                QVERIFY(std::abs(tile->left + tile->width - expected.left - expected.width) <= 1);
                QVERIFY(std::abs(tile->top + tile->height - expected.top - expected.height) <= 1);
                // The same ink in total, and dot by dot no more than an edge's worth apart; a dot
                // a 1-bit label prints (coverage over half) differently is only ever a half-covered
                // edge dot, never one the reference fills or leaves clear.
                qint64 ink = 0, expectedInk = 0;
                for (qint64 y = expected.top - 1; y <= expected.top + expected.height; ++y)
                    for (qint64 x = expected.left - 1; x <= expected.left + expected.width; ++x) {
                        const int a = at(*tile, x, y), b = at(expected, x, y);
                        ink += a;
                        expectedInk += b;
                        if ((a >= 128) != (b >= 128))
                            QVERIFY2(b > 64 && b < 192, qPrintable(u"%1 vs %2 at %3,%4"_qs.arg(a).arg(b).arg(x).arg(y)));
                        QVERIFY2(std::abs(a - b) <= 96, qPrintable(u"%1 vs %2 at %3,%4"_qs.arg(a).arg(b).arg(x).arg(y)));
                    }
                QVERIFY2(std::abs(double(ink - expectedInk)) <= 0.02 * double(expectedInk) + 255,
                         qPrintable(u"ink %1 vs %2"_qs.arg(ink).arg(expectedInk)));
            }
        }
    }

    // The label font's glyphs are read from its own file, and give exactly the tile Qt's path of
    // the glyph gives, at every size, weight and quarter-dot position.
    void theOwnFaceGivesQtsTileExactly_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::newRow("12") << 12 << false;
        QTest::newRow("35") << 35 << false;
        QTest::newRow("bold 28") << 28 << true;
        QTest::newRow("bold 64") << 64 << true;
    }
    void theOwnFaceGivesQtsTileExactly()
    {
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        const QRawFont font = QRawFont::fromFont(BundledFonts::labelFont(pixelSize, bold));
        QVERIFY(GlyphTileCache::drawsFromOwnFace(font));
        for (const quint32 glyph : font.glyphIndexesForString(u"订单号买家昵称鬱龘齉靐號碼 Order 69176640 @#%&"_qs)) {
            for (int phase = 0; phase < GlyphTileCache::kSubpixelSteps * GlyphTileCache::kSubpixelSteps; ++phase) {
                const int px = phase % GlyphTileCache::kSubpixelSteps, py = phase / GlyphTileCache::kSubpixelSteps;
                const auto own = GlyphTileCache::fill(font, glyph, px, py);
                const auto qt = GlyphTileCache::fillThroughQt(font, glyph, px, py);
                QVERIFY(own && qt);
                QVERIFY2(own->left == qt->left && own->top == qt->top && own->width == qt->width
                             && own->height == qt->height && own->coverage == qt->coverage,
                         qPrintable(u"glyph %1 at %2,%3"_qs.arg(glyph).arg(px).arg(py)));
            }
        }
    }

    // A tile is the same whichever thread fills it, and however often.
    void sameTileOnEveryThread()
    {
        const QRawFont font = QRawFont::fromFont(BundledFonts::labelFont(28, false));
        const QList<quint32> glyphs = font.glyphIndexesForString(u"纯手工穿戴甲美甲夏季款"_qs);
        std::vector<std::shared_ptr<const GlyphTile>> expected;
        for (const quint32 glyph : glyphs)
            expected.push_back(GlyphTileCache::fill(font, glyph, 1, 2));
        std::atomic<int> mismatches = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                const QRawFont own = QRawFont::fromFont(BundledFonts::labelFont(28, false));
                for (int round = 0; round < 5; ++round)
                    for (qsizetype i = 0; i < glyphs.size(); ++i) {
                        const auto tile = GlyphTileCache::fill(own, glyphs[i], 1, 2);
                        if (!tile || tile->coverage != expected[size_t(i)]->coverage || tile->left != expected[size_t(i)]->left
                            || tile->top != expected[size_t(i)]->top)
                            ++mismatches;
                    }
            });
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
    }
};

NIMBREL_TEST_MAIN(GlyphTilesTest)

} // namespace tst_glyphtiles

#include "tst_glyphtiles.moc"
