/*
 * Checks that print jobs turn into the exact bytes a TSPL, CPCL or ESC/POS printer receives, and
 * that unusable jobs, sizes and profiles fail with a given message. Most tests build a job in
 * micrometres, pair it with a profile that picks language and output mode, run PrintEngine::encode
 * and compare the result with bytes written out by hand. Others call a single stage directly: page
 * encoders, text rasterizer, glyph cache, emoji atlas, bit packing, JSON and validation. The
 * expected setup texts belong to two base jobs, so a change to a base job's label has to be
 * matched in its constants.
 */
#include "EngineFailure.h"
#include "core/AddressSanitized.h"
#include "core/JsonDecodeError.h"
#include "printing/EmojiAtlas.h"
#include "printing/GlyphTileCache.h"
#include "platform/BundledFonts.h"
#include "printing/PrintEngine.h"
#include "printing/PageBitmapEncoders.h"
#include "printing/PrintEngineError.h"
#include "models/TextRules.h"
#include "support/InklessValues.h"

#include <QJsonDocument>
#include <QtTest>
#include "runner/TestRegistry.h"
#include <QRawFont>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tst_printencoding {

namespace {
// QByteArray::fromHex skips characters that are not hex digits, so a mistyped digit in an expected
// value shortens it and shows up as a length difference, not as a parse error.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// An 8 × 2 picture: row 0 = X.X....., row 1 = .......X
MonochromeBitmap tinyBitmap()
{
    // One byte per dot, row after row: index 15 is row 1, column 7 of the 8-dot-wide picture.
    // Packed with ink as 1 bits the rows are A0 and 01; TSPL data has ink as 0 bits, so there they
    // appear as 5F and FE.
    std::vector<uint8_t> p(16, 0);
    p[0] = p[2] = 1;
    p[15] = 1;
    return MonochromeBitmap(8, 2, 0, 0, p);
}

// The common starting job: tests change the one field they are about and rely on the rest. The
// expected setup constants spell out its size, gap, density and two copies.
ResolvedPrintJobV3 baseJob()
{
    // Lengths become dots as µm × 203 / 25400, rounded: 40000 gives 319.7, so 320, and 30000 gives
    // 239.8, so 240.
    ResolvedPrintJobV3 job;
    job.jobId = QStringLiteral("job-1");
    job.fontAssetVersion = QStringLiteral("noto-cjk-1");
    job.label.widthUm = 40000;  // 320 dots at 203 dpi
    job.label.heightUm = 30000; // 240 dots
    job.label.gapUm = 2000;
    job.label.density = 8;
    job.label.copies = 2;
    return job;
}

// An element that qualifies for the printer's own fonts as long as its text and style allow it.
// The position and size are chosen to land on whole dots: 1001 µm × 203 / 25400 is 8.0.
ResolvedPrintElementV3 textElement(const QString &text)
{
    ResolvedPrintElementV3 e;
    e.id = QStringLiteral("e1");
    e.type = QStringLiteral("TEXT");
    e.text = text;
    e.xUm = 1001;       // 8 dots
    e.yUm = 2002;       // 16 dots
    e.fontSizeUm = 3003; // 24 dots
    e.renderPolicy = QStringLiteral("NATIVE_ASCII_ALLOWED");
    return e;
}

// Reuses the text element for its id and its y of 2002 µm, which is row 16, and replaces what it
// would draw with the ready 8 × 2 picture. With x at 0 the packed bytes start on a byte boundary,
// so the expected data is simply the picture's own two bytes.
ResolvedPrintElementV3 bitmapElement()
{
    ResolvedPrintElementV3 e = textElement(QString());
    e.xUm = 0;
    e.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
    e.localBitmap = tinyBitmap();
    return e;
}

// Begins from the generic 203 dpi profile and overrides only the mode and the native font support;
// a test that needs another dpi sets it on the returned copy.
PrinterProfile profile(PrinterInstructionLanguage language, PrinterOutputMode mode, bool ascii = true)
{
    PrinterProfile p = PrinterProfile::genericProfile(language, 203);
    p.outputMode = mode;
    p.supportsNativeASCII = ascii;
    return p;
}

// What TSPL output for the base job's label starts with. It ends at CLS, after which the graphics
// or text commands and then PRINT are expected.
const QByteArray kTsplSetup = "SIZE 40.000 mm,30.000 mm\r\nGAP 2.000 mm,0.000 mm\r\nDIRECTION 1\r\nDENSITY 8\r\n"
                              "SET TEAR ON\r\nSET PEEL OFF\r\nCLS\r\n";
// CPCL states the page height in dots (240) and the copy count (2) in its first line, so the
// copies come before the content here, whereas TSPL gives them in the closing PRINT.
const QByteArray kCpclHeader = "! 0 203 203 240 2\r\nPAGE-WIDTH 320\r\n";

// A solid rectangle of ink with zero trim offsets, so the position given to the element is exactly
// where its first dot lands.
MonochromeBitmap block(qint64 width, qint64 height)
{
    return MonochromeBitmap(width, height, 0, 0, std::vector<uint8_t>(size_t(width * height), 1));
}

// Puts a ready picture at a position given in micrometres. The policy is BITMAP_REQUIRED and the
// text is null, so what reaches the page is the picture.
ResolvedPrintElementV3 placed(MonochromeBitmap bitmap, qint64 xUm, qint64 yUm)
{
    ResolvedPrintElementV3 e = textElement(QString());
    e.xUm = xUm;
    e.yUm = yUm;
    e.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
    e.localBitmap = std::move(bitmap);
    return e;
}

// A 72.1 × 50 mm label: 576 × 400 dots at 203 dpi; no media, density or copies.
ResolvedPrintJobV3 wideJob()
{
    ResolvedPrintJobV3 job = baseJob();
    job.label.widthUm = 72100;
    job.label.heightUm = 50000;
    job.label.gapUm.reset();
    job.label.density.reset();
    job.label.copies.reset();
    return job;
}

// Shows the values used when a label leaves them out: no gap, density 15 and, in the closing
// PRINT, one copy.
const QByteArray kWideTsplSetup = "SIZE 72.100 mm,50.000 mm\r\nGAP 0.000 mm,0.000 mm\r\nDIRECTION 1\r\nDENSITY 15\r\n"
                                  "SET TEAR ON\r\nSET PEEL OFF\r\nCLS\r\n";
const QByteArray kWideCpclHeader = "! 0 203 203 400 1\r\nPAGE-WIDTH 576\r\n";

// Counts dots whose value is exactly 1, so it is meant for pictures that store ink as 1; a dot
// stored as another non-zero value would not be counted.
qint64 inkCount(const MonochromeBitmap &bitmap)
{
    return std::count(bitmap.blackPixels().begin(), bitmap.blackPixels().end(), uint8_t(1));
}

// Rows of graphic data: `count` rows each made of `row`.
QByteArray rows(int count, const QByteArray &row) { return row.repeated(count); }

// Wraps the image data of one label in the fixed start and end bytes. Each feed moves down one dot
// row, so `feeds` is the row of the first band: a picture at y 16 needs 16 of them and a band at
// the top none.
QByteArray escPosLabel(int feeds, const QByteArray &bandBytes)
{
    return hex("1B401B3301") + QByteArray(feeds, '\x0A') + bandBytes + hex("1B320A1D564110");
}

// Builds one image command. Width in bytes and row count follow the four fixed bytes as two-byte
// numbers, low byte first: a 320-dot page gives 40, 0 and a slice of 128 rows gives 128, 0. The
// header is 8 bytes long, which longValuePrintsReadable uses to look for the header alone.
QByteArray escPosImage(int wb, int rows, const QByteArray &data)
{
    QByteArray out = hex("1D763000");
    out += char(wb % 256);
    out += char(wb / 256);
    out += char(rows % 256);
    out += char(rows / 256);
    return out + data;
}
// A row for each of the four ways a label reaches a printer (three languages with their own
// commands, and the page bitmap): `before` fills the columns ahead of the language and the page,
// `after` those behind them.
void addRoutes(const char *name, const std::function<void(QTestData &)> &before,
               const std::function<void(QTestData &)> &after = {})
{
    // The page bitmap route carries TSPL as its language; the last field tells the test to switch
    // the profile to whole page mode instead of standard.
    const QList<std::tuple<const char *, PrinterInstructionLanguage, bool>> routes{
        {"tspl", PrinterInstructionLanguage::tspl, false},
        {"cpcl", PrinterInstructionLanguage::cpcl, false},
        {"escpos", PrinterInstructionLanguage::escPos, false},
        {"page bitmap", PrinterInstructionLanguage::tspl, true}};
    // One call adds four rows. The route is appended to the name so that a failing row tells which
    // way of printing went wrong.
    for (const auto &[route, language, page] : routes) {
        QTestData &row = QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(route))));
        before(row);
        // QTestData takes its values in the order the columns were added. A test using this must
        // therefore declare the columns of `before`, then an int language, then a bool page, then
        // those of `after`.
        row << int(language) << page;
        if (after)
            after(row);
    }
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first, to fill the table
// for the slot of the same name, which then runs once for each row. Adding a test means declaring
// its slot here; a _data slot whose name does not match its test exactly supplies no rows to it.
// The tests keep no members, so they do not depend on the order of the slots.
class TestPrintEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goldenStreams_data();
    void goldenStreams();
    void escPosWholePageSlices();
    void pageBitmapGolden_data();
    void pageBitmapGolden();
    void bandedEqualCostSendsSingle_data();
    void bandedEqualCostSendsSingle();
    void pageSetupLines_data();
    void pageSetupLines();
    void bitmapInsteadOfNativeText_data();
    void bitmapInsteadOfNativeText();
    void alignment_data();
    void alignment();
    void clippingToPage_data();
    void clippingToPage();
    void escPosBands();
    void escPosTallBandSlices();
    void profileDpiBounded_data();
    void profileDpiBounded();
    void escPosRasterBounded_data();
    void escPosRasterBounded();
    void legacyOutputModes_data();
    void legacyOutputModes();
    void pageRotation180();
    void bandedRefusesPageLargerThanLabel();
    void bandSpans_data();
    void bandSpans();
    void pageEncoderLimits_data();
    void pageEncoderLimits();
    void cpclWidthLimit();
    void bitmapTransformations();
    void closestFonts_data();
    void closestFonts();
    void jobValidation_data();
    void jobValidation();
    void jobJson();
    void languageNames_data();
    void languageNames();
    void profileJsonAndLegacyChecks();
    void dots_data();
    void dots();
    void rasterizer();
    void emojiSlotKeepsNextCharacter_data();
    void emojiSlotKeepsNextCharacter();
    void separatorsStayOnOneLine_data();
    void separatorsStayOnOneLine();
    void longLineDrawnWhole_data();
    void longLineDrawnWhole();
    void longValuePrintsReadable_data();
    void longValuePrintsReadable();
    void invisibleValuePrintsNothing_data();
    void invisibleValuePrintsNothing();
    void inkExpectedFailureNamesItsCause_data();
    void inkExpectedFailureNamesItsCause();
    void copiesAreRepeats_data();
    void copiesAreRepeats();
    void jobSizeBounded_data();
    void jobSizeBounded();
    void packingMatchesDotByDot();
    void outOfMemoryIsEngineError();
    void glyphCacheBounded();
    void rasterizerThreads();
    void emojiAtlas();
    void atlasCoversCommonEmoji_data();
    void atlasCoversCommonEmoji();
};

// The same small content for each language and mode, with the full output written out. Enums are
// stored as int because the columns are fetched as plain ints.
void TestPrintEncoding::goldenStreams_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("bitmap");
    QTest::addColumn<QByteArray>("expected");
    using L = PrinterInstructionLanguage;
    using M = PrinterOutputMode;

    // The 24-dot text size selects font "3" in TSPL, and 8,16 is the position in dots. The final
    // PRINT 1,2 carries the base job's two copies.
    QTest::newRow("tspl native text") << int(L::tspl) << int(M::standard) << false
                                      << kTsplSetup + "TEXT 8,16,\"3\",0,1,1,\"A1\"\r\nPRINT 1,2\r\n";
    // BITMAP takes x, y, width in bytes, height in rows and a mode, then raw data. One byte by two
    // rows holds the picture, with ink as 0 bits.
    QTest::newRow("tspl bitmap") << int(L::tspl) << int(M::standard) << true
                                 << kTsplSetup + "BITMAP 0,16,1,2,0," + hex("5FFE") + "\r\nPRINT 1,2\r\n";
    QTest::newRow("cpcl native text") << int(L::cpcl) << int(M::standard) << false
                                      << kCpclHeader + "TEXT 7 0 8 16 A1\r\nFORM\r\nPRINT\r\n";
    // CG has another order than BITMAP: width in bytes and height first, then x and y. Its data
    // has ink as 1 bits, so the picture appears as A0 01, not 5F FE.
    QTest::newRow("cpcl bitmap") << int(L::cpcl) << int(M::standard) << true
                                 << kCpclHeader + "CG 1 2 0 16 " + hex("A001") + "\r\nFORM\r\nPRINT\r\n";
    // ESC/POS images span the whole page: 320 dots are 40 bytes a row, so two rows take 80 bytes
    // and index 40 is the first byte of the second row.
    QByteArray band(80, '\0');
    band[0] = char(0xA0);
    band[40] = char(0x01);
    const QByteArray escLabel = escPosLabel(16, escPosImage(40, 2, band));
    QTest::newRow("escpos bitmap, one label for all copies") << int(L::escPos) << int(M::standard) << true << escLabel;
    // The page goes to the ESC/POS encoder as one element: one band of 240 rows, sliced 128 + 112.
    QByteArray page(40 * 240, '\0');
    // The picture sits at row 16 of the page, so its two rows begin at byte 16 × 40 = 640 and 17 ×
    // 40 = 680. Both fall in the first slice; the second is blank but is still sent.
    page[16 * 40] = char(0xA0);
    page[17 * 40] = char(0x01);
    const QByteArray escPage = escPosLabel(0, escPosImage(40, 128, page.left(40 * 128)) + escPosImage(40, 112, page.mid(40 * 128)));
    QTest::newRow("escpos banded page") << int(L::escPos) << int(M::bandedPage) << true << escPage;
    // Whole page output is cropped to the box that holds ink, which here is the picture itself.
    // The bytes are therefore the same as in standard mode.
    QTest::newRow("tspl whole page") << int(L::tspl) << int(M::wholePage) << true
                                     << kTsplSetup + "BITMAP 0,16,1,2,0," + hex("5FFE") + "\r\nPRINT 1,2\r\n";
    // A CPCL graphic is at least 2 bytes wide and 8 rows high in this mode, so two inked rows grow
    // to 16 bytes: A0 00, 01 00 and 12 zero bytes of paper.
    QTest::newRow("cpcl whole page") << int(L::cpcl) << int(M::wholePage) << true
                                     << kCpclHeader + "CG 2 8 0 16 " + hex("A0000100") + QByteArray(12, '\0')
            + "\r\nFORM\r\nPRINT\r\n";
    // Rows 0–15 blank and 16–17 inked: the band split costs more headers than it saves, so one graphic goes.
    QTest::newRow("tspl banded page") << int(L::tspl) << int(M::bandedPage) << true
                                      << kTsplSetup + "BITMAP 0,0,1,18,0," + QByteArray(16, char(0xFF)) + hex("5FFE")
            + "\r\nPRINT 1,2\r\n";
    // The TSPL row above in numbers: one graphic costs an 18-byte header, 18 data bytes and a line
    // end, 38 in all, while two bands would cost 36 and 22, or 58. For CPCL the rows are 2 bytes
    // wide, so 16 blank rows are 32 zero bytes.
    QTest::newRow("cpcl banded page") << int(L::cpcl) << int(M::bandedPage) << true
                                      << kCpclHeader + "CG 2 18 0 0 " + QByteArray(32, '\0') + hex("A0000100")
            + "\r\nFORM\r\nPRINT\r\n";
}

// Runs the whole path from job to bytes and also checks the facts returned beside the bytes: job
// id, page size in dots, dpi and how often the bytes must be sent.
void TestPrintEncoding::goldenStreams()
{
    QFETCH(int, language);
    QFETCH(int, mode);
    QFETCH(bool, bitmap);
    QFETCH(QByteArray, expected);
    ResolvedPrintJobV3 job = baseJob();
    if (bitmap) {
        ResolvedPrintElementV3 e = bitmapElement();
        e.yUm = 2002;
        job.elements = {e};
    } else {
        job.elements = {textElement(QStringLiteral("A1"))};
    }
    const PrintEngine engine;
    const EncodedPrintJob encoded = engine.encode(job, profile(PrinterInstructionLanguage(language), PrinterOutputMode(mode)));
    // Comparing hex text instead of raw bytes keeps a failure readable, since the output mixes
    // commands with binary data.
    QCOMPARE(encoded.bytes.toHex(' '), expected.toHex(' '));
    QCOMPARE(encoded.jobId, QStringLiteral("job-1"));
    QCOMPARE(encoded.widthDots, 320);
    QCOMPARE(encoded.heightDots, 240);
    QCOMPARE(encoded.dpi, 203);
    // ESC/POS has no copy count: its one label is sent twice; TSPL and CPCL print their own copies.
    QCOMPARE(encoded.repeatCount, language == int(PrinterInstructionLanguage::escPos) ? 2 : 1);
}

// The whole page reaches the ESC/POS encoder as one picture starting at row 0, so no feeds come
// first, and blank rows below the ink are sent as well.
void TestPrintEncoding::escPosWholePageSlices()
{
    ResolvedPrintJobV3 job = baseJob();
    // The copy count is left out, while the expected label stays the same: for ESC/POS it is not
    // part of the bytes.
    job.label.copies.reset();
    job.elements = {bitmapElement()};
    job.elements[0].yUm = 0;
    const PrintEngine engine;
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage::escPos, PrinterOutputMode::wholePage));
    // The whole 320 × 240 page is one band, sent as images of 128 and 112 rows.
    QByteArray page(40 * 240, '\0');
    page[0] = char(0xA0);
    page[40] = char(0x01);
    const QByteArray expected = escPosLabel(0, escPosImage(40, 128, page.left(40 * 128)) + escPosImage(40, 112, page.mid(40 * 128)));
    QCOMPARE(encoded.bytes.toHex(), expected.toHex());
}

// Covers the choice between one graphic and several bands on a page large enough for bands to pay
// off, and the blank page, where there is no ink to crop to.
void TestPrintEncoding::pageBitmapGolden_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inked");
    QTest::addColumn<QByteArray>("expected");
    using L = PrinterInstructionLanguage;
    using M = PrinterOutputMode;
    // Ink: rows 10–29 at columns 16–31, rows 200–219 at columns 100–103 of a 576 × 400 page.
    // Bands: blank 0–9, ink 10–29, blank 30–199, ink 200–219; rows 220–399 are not sent.
    const QByteArray ff = QByteArray(1, char(0xFF)), zero = QByteArray(1, '\0');
    // Blank bands are sent 1 byte wide at x 0, just to cover their rows. Inked bands start at
    // their first inked column, not at a byte boundary: columns 100–103 become a byte at x 100
    // whose first four bits are ink, 0F in TSPL.
    QTest::newRow("tspl banded, four packets")
        << int(L::tspl) << int(M::bandedPage) << true
        << kWideTsplSetup + "BITMAP 0,0,1,10,0," + rows(10, ff) + "\r\n" + "BITMAP 16,10,2,20,0," + rows(20, hex("0000"))
            + "\r\n" + "BITMAP 0,30,1,170,0," + rows(170, ff) + "\r\n" + "BITMAP 100,200,1,20,0," + rows(20, hex("0F"))
            + "\r\nPRINT 1,1\r\n";
    // The same bands in CPCL, where a graphic is at least 2 bytes wide. Blank rows therefore cost
    // two bytes each, and the four dots at x 100 become F0 00.
    QTest::newRow("cpcl banded, four packets")
        << int(L::cpcl) << int(M::bandedPage) << true
        << kWideCpclHeader + "CG 2 10 0 0 " + rows(10, hex("0000")) + "\r\n" + "CG 2 20 16 10 " + rows(20, hex("FFFF"))
            + "\r\n" + "CG 2 170 0 30 " + rows(170, hex("0000")) + "\r\n" + "CG 2 20 100 200 " + rows(20, hex("F000"))
            + "\r\nFORM\r\nPRINT\r\n";
    // The box spans columns 16–103 and rows 10–219, so 88 dots or 11 bytes by 210 rows. Its first
    // 20 rows have ink in the first two bytes and its last 20 in the second half of the last byte;
    // the 170 rows between are blank but sent.
    QTest::newRow("tspl whole page, inked box")
        << int(L::tspl) << int(M::wholePage) << true
        << kWideTsplSetup + "BITMAP 16,10,11,210,0," + rows(20, hex("0000") + rows(9, ff)) + rows(170, rows(11, ff))
            + rows(20, rows(10, ff) + hex("F0")) + "\r\nPRINT 1,1\r\n";
    // The CPCL box has the same size and place, with each data bit inverted, so paper is 00 and
    // the last byte's ink is 0F.
    QTest::newRow("cpcl whole page, inked box")
        << int(L::cpcl) << int(M::wholePage) << true
        << kWideCpclHeader + "CG 11 210 16 10 " + rows(20, hex("FFFF") + rows(9, zero)) + rows(170, rows(11, zero))
            + rows(20, rows(10, zero) + hex("0F")) + "\r\nFORM\r\nPRINT\r\n";
    // With no ink there is neither a box to crop to nor a band to split at, so both modes send the
    // full page: 576 / 8 = 72 bytes by 400 rows, 28800 bytes of paper.
    const QByteArray tsplBlank = kWideTsplSetup + "BITMAP 0,0,72,400,0," + rows(28800, ff) + "\r\nPRINT 1,1\r\n";
    const QByteArray cpclBlank = kWideCpclHeader + "CG 72 400 0 0 " + rows(28800, zero) + "\r\nFORM\r\nPRINT\r\n";
    QTest::newRow("tspl blank, whole page") << int(L::tspl) << int(M::wholePage) << false << tsplBlank;
    QTest::newRow("tspl blank, banded") << int(L::tspl) << int(M::bandedPage) << false << tsplBlank;
    QTest::newRow("cpcl blank, whole page") << int(L::cpcl) << int(M::wholePage) << false << cpclBlank;
    QTest::newRow("cpcl blank, banded") << int(L::cpcl) << int(M::bandedPage) << false << cpclBlank;
}

// An uninked row leaves the element list empty, which has to encode to a full blank page instead
// of failing.
void TestPrintEncoding::pageBitmapGolden()
{
    QFETCH(int, language);
    QFETCH(int, mode);
    QFETCH(bool, inked);
    QFETCH(QByteArray, expected);
    ResolvedPrintJobV3 job = wideJob();
    if (inked) // 16 dots = 2002 µm, 10 = 1251, 100 = 12512, 200 = 25025
        job.elements = {placed(block(16, 20), 2002, 1251), placed(block(4, 20), 12512, 25025)};
    const PrintEngine engine;
    // A multiple of 8 dots in width is used for the wide label so that the blank page's 72 bytes a
    // row carry no padding bits.
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage(language), PrinterOutputMode(mode)));
    QCOMPARE(encoded.widthDots, 576);
    QCOMPARE(encoded.heightDots, 400);
    QCOMPARE(encoded.bytes.toHex(' '), expected.toHex(' '));
}

// Pins the tie: bands are used only when they are strictly cheaper than a single graphic. Both
// rows lie on the two sides of that border.
void TestPrintEncoding::bandedEqualCostSendsSingle_data()
{
    QTest::addColumn<int>("blankRows");
    QTest::addColumn<QByteArray>("graphics");
    const QByteArray ink = rows(8, hex("0000"));
    // Ink rows 0–7, a blank run, 8 more ink rows, 16 dots wide: with 39 blank rows the three bands
    // cost exactly what one graphic costs (130 bytes), with 40 they are one byte cheaper.
    QTest::newRow("equal cost") << 39 << "BITMAP 0,0,2,55,0," + ink + rows(39, hex("FFFF")) + ink + "\r\n";
    // Costs count header, data and line end. With 39 blank rows the bands take 35 + 59 + 36 = 130
    // bytes and a single graphic 18 + 110 + 2 = 130. One more blank row adds one byte to the
    // bands, 131, but two to the single graphic, 132, whose rows are 2 bytes wide.
    QTest::newRow("bands one byte cheaper")
        << 40 << "BITMAP 0,0,2,8,0," + ink + "\r\nBITMAP 0,8,1,40,0," + rows(40, hex("FF")) + "\r\nBITMAP 0,48,2,8,0," + ink + "\r\n";
}

// Calls the banded encoder directly with a page drawn by hand, so the costs depend on the ink
// placed here and not on the renderer.
void TestPrintEncoding::bandedEqualCostSendsSingle()
{
    QFETCH(int, blankRows);
    QFETCH(QByteArray, graphics);
    // Sets columns 0–15 in two runs of 8 rows, the second starting right after the blank run: at
    // row 47 for 39 blank rows and at row 48 for 40.
    std::vector<uint8_t> pixels(576 * 400, 0);
    for (int r : {0, 8 + blankRows})
        for (int y = r; y < r + 8; ++y)
            std::fill_n(pixels.begin() + y * 576, 16, 1);
    const MonochromeBitmap page(576, 400, 0, 0, pixels);
    // The job supplies only the setup and closing commands here; its element list is empty and the
    // ink comes from the page passed in.
    const auto encoded = BandedPageBitmapEncoder::encode(page, wideJob(), profile(PrinterInstructionLanguage::tspl,
                                                                                  PrinterOutputMode::bandedPage), 576, 400);
    QCOMPARE(encoded.bytes.toHex(' '), QByteArray(kWideTsplSetup + graphics + "PRINT 1,1\r\n").toHex(' '));
}

// Lists how each optional label field changes the setup commands. The labels have no elements, so
// the program goes straight from CLS to PRINT and the whole output can be compared.
void TestPrintEncoding::pageSetupLines_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("media");
    QTest::addColumn<qint64>("gap");    // -1: absent
    QTest::addColumn<qint64>("offset"); // -1: absent
    QTest::addColumn<qint64>("density"); // -1: absent
    QTest::addColumn<qint64>("copies");  // -1: absent
    QTest::addColumn<QByteArray>("expected");
    const int tspl = int(PrinterInstructionLanguage::tspl), cpcl = int(PrinterInstructionLanguage::cpcl);
    // The parts that vary are passed in as text; the size line stays that of the base job. The
    // explicit return type turns the joined pieces into a QByteArray.
    auto program = [](const QByteArray &media, const QByteArray &density, const QByteArray &copies) -> QByteArray {
        return "SIZE 40.000 mm,30.000 mm\r\n" + media + "\r\nDIRECTION 1\r\nDENSITY " + density
            + "\r\nSET TEAR ON\r\nSET PEEL OFF\r\nCLS\r\nPRINT 1," + copies + "\r\n";
    };
    // Continuous media gets a fixed line with plain zeros and drops the gap values of the job. The
    // other TSPL rows print their values with three decimals, even when both are zero.
    QTest::newRow("continuous ignores gaps") << tspl << "continuous" << qint64(3000) << qint64(1500) << qint64(8) << qint64(2)
                                             << program("GAP 0 mm,0 mm", "8", "2");
    // The media name is matched without regard to case: BLACK_MARK here and black_mark in the next
    // row both give BLINE. Absent gaps become 0.000.
    QTest::newRow("black mark without gaps") << tspl << "BLACK_MARK" << qint64(-1) << qint64(-1) << qint64(8) << qint64(2)
                                             << program("BLINE 0.000 mm,0.000 mm", "8", "2");
    QTest::newRow("black mark with gaps") << tspl << "black_mark" << qint64(3000) << qint64(1500) << qint64(8) << qint64(2)
                                          << program("BLINE 3.000 mm,1.500 mm", "8", "2");
    QTest::newRow("gap media") << tspl << "GAP" << qint64(2500) << qint64(-1) << qint64(8) << qint64(2)
                               << program("GAP 2.500 mm,0.000 mm", "8", "2");
    // An absent density falls back to 15, but the next row's 0 is a real value and is sent as 0.
    // Treating 0 as missing would change the print darkness of such labels.
    QTest::newRow("no density") << tspl << "" << qint64(-1) << qint64(-1) << qint64(-1) << qint64(2)
                                << program("GAP 0.000 mm,0.000 mm", "15", "2");
    QTest::newRow("density 0") << tspl << "" << qint64(-1) << qint64(-1) << qint64(0) << qint64(2)
                               << program("GAP 0.000 mm,0.000 mm", "0", "2");
    QTest::newRow("no copies") << tspl << "" << qint64(-1) << qint64(-1) << qint64(8) << qint64(-1)
                               << program("GAP 0.000 mm,0.000 mm", "8", "1");
    QTest::newRow("copies 3") << tspl << "" << qint64(-1) << qint64(-1) << qint64(8) << qint64(3)
                              << program("GAP 0.000 mm,0.000 mm", "8", "3");
    // CPCL output has no line for media, gap or density, so those inputs must leave it unchanged;
    // only the copy count, 1 when absent, shows in the header.
    QTest::newRow("cpcl no copies") << cpcl << "BLACK_MARK" << qint64(3000) << qint64(-1) << qint64(8) << qint64(-1)
                                    << QByteArray("! 0 203 203 240 1\r\nPAGE-WIDTH 320\r\nFORM\r\nPRINT\r\n");
    QTest::newRow("cpcl copies 3") << cpcl << "" << qint64(-1) << qint64(-1) << qint64(-1) << qint64(3)
                                   << QByteArray("! 0 203 203 240 3\r\nPAGE-WIDTH 320\r\nFORM\r\nPRINT\r\n");
}

void TestPrintEncoding::pageSetupLines()
{
    QFETCH(int, language);
    QFETCH(QString, media);
    QFETCH(qint64, gap);
    QFETCH(qint64, offset);
    QFETCH(qint64, density);
    QFETCH(qint64, copies);
    QFETCH(QByteArray, expected);
    ResolvedPrintJobV3 job = baseJob(); // no elements: a blank label
    // Turns the table's -1 into an absent value. The test is `v < 0`, so that the density of 0
    // stays present.
    auto optional = [](qint64 v) { return v < 0 ? std::nullopt : std::optional<qint64>(v); };
    job.label.mediaType = media.isEmpty() ? std::nullopt : std::optional<QString>(media);
    job.label.gapUm = optional(gap);
    job.label.gapOffsetUm = optional(offset);
    job.label.density = optional(density);
    job.label.copies = optional(copies);
    const PrintEngine engine;
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage(language), PrinterOutputMode::standard));
    QCOMPARE(encoded.bytes, expected);
}

// A change to the text or to one property is enough to lose native text. The quote and the
// backslash are here because TSPL text is sent between double quotes, where such characters would
// alter the command; CPCL treats them alike.
void TestPrintEncoding::bitmapInsteadOfNativeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("native");
    QTest::newRow("plain ascii with a space") << "A1 b" << "" << true;
    QTest::newRow("chinese") << "A订" << "" << false;
    QTest::newRow("double quote") << "A\"1" << "" << false;
    QTest::newRow("backslash") << "A\\1" << "" << false;
    QTest::newRow("emoji") << "A\U0001F600" << "" << false;
    QTest::newRow("bold") << "A1" << "bold" << false;
    QTest::newRow("mirror") << "A1" << "mirror" << false;
    QTest::newRow("element rotated") << "A1" << "rotation" << false;
    QTest::newRow("label rotated") << "A1" << "label" << false;
    QTest::newRow("bitmap required") << "A1" << "policy" << false;
    QTest::newRow("printer without ascii fonts") << "A1" << "profile" << false;
}

// Encodes the same job for TSPL and CPCL and expects the same choice from both: printer text with
// no graphic, or one graphic with no printer text.
void TestPrintEncoding::bitmapInsteadOfNativeText()
{
    QFETCH(QString, text);
    QFETCH(QString, change);
    QFETCH(bool, native);
    ResolvedPrintJobV3 job = baseJob();
    ResolvedPrintElementV3 e = textElement(text);
    if (change == QLatin1String("bold")) e.bold = true;
    if (change == QLatin1String("mirror")) e.mirror = true;
    if (change == QLatin1String("rotation")) e.rotation = 180;
    if (change == QLatin1String("label")) job.label.rotation = 180;
    if (change == QLatin1String("policy")) e.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
    job.elements = {e};
    const PrintEngine engine;
    // The printer's missing font support belongs to the profile, not to the job, so this case is
    // passed through the helper's last argument.
    const bool ascii = change != QLatin1String("profile");
    const QByteArray tspl = engine.encode(job, profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::standard, ascii)).bytes;
    const QByteArray cpcl = engine.encode(job, profile(PrinterInstructionLanguage::cpcl, PrinterOutputMode::standard, ascii)).bytes;
    if (native) {
        // The search begins with a line end, so it matches a command at the start of its own line
        // and not some text inside another one.
        QVERIFY(tspl.contains(QByteArray("\r\nTEXT 8,16,\"3\",0,1,1,\"" + text.toLatin1() + "\"\r\n")));
        QVERIFY(cpcl.contains(QByteArray("\r\nTEXT 7 0 8 16 " + text.toLatin1() + "\r\n")));
    } else {
        QCOMPARE(tspl.count("\r\nBITMAP "), 1);
        QCOMPARE(cpcl.count("\r\nCG "), 1);
        QVERIFY(!tspl.contains("\r\nTEXT ") && !cpcl.contains("\r\nTEXT "));
    }
}

// The room left is the maximum width minus the picture's 8 dots. Centred in 40 that is 32 / 2 =
// 16; in 41 it is 33 / 2, rounded down to 16 again; right-aligned in 40 it is 32. A negative room,
// as 4 - 8, counts as 0, and without a maximum width there is no room to share out.
void TestPrintEncoding::alignment_data()
{
    QTest::addColumn<QString>("align");
    QTest::addColumn<qint64>("maxWidthUm"); // -1: absent
    QTest::addColumn<int>("x");
    // The picture is 8 dots wide; 5003 µm are 40 dots, 5128 µm 41, 500 µm 4.
    QTest::newRow("center") << "center" << qint64(5003) << 16;
    QTest::newRow("center, odd room halves down") << "center" << qint64(5128) << 16;
    QTest::newRow("right") << "right" << qint64(5003) << 32;
    QTest::newRow("left") << "left" << qint64(5003) << 0;
    QTest::newRow("center without max width") << "center" << qint64(-1) << 0;
    QTest::newRow("right, picture wider than max") << "right" << qint64(500) << 0;
}

// The element lies at x 0, so the x in the BITMAP command is the alignment shift alone.
void TestPrintEncoding::alignment()
{
    QFETCH(QString, align);
    QFETCH(qint64, maxWidthUm);
    QFETCH(int, x);
    ResolvedPrintJobV3 job = baseJob();
    ResolvedPrintElementV3 e = bitmapElement();
    e.align = align;
    if (maxWidthUm >= 0)
        e.maxWidthUm = maxWidthUm;
    job.elements = {e};
    const PrintEngine engine;
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::standard));
    QCOMPARE(encoded.bytes, kTsplSetup + "BITMAP " + QByteArray::number(x) + ",16,1,2,0," + hex("5FFE") + "\r\nPRINT 1,2\r\n");
}

// Elements may lie partly or wholly outside the page. The first position past the edge, x 320 or y
// 240, leaves nothing to send, and an empty command column stands for that.
void TestPrintEncoding::clippingToPage_data()
{
    QTest::addColumn<bool>("native");
    QTest::addColumn<qint64>("xUm");
    QTest::addColumn<qint64>("yUm");
    QTest::addColumn<QByteArray>("command");
    // The 320 × 240 page: 40000 µm is x 320, 30000 µm is y 240, 39664 µm x 317, 29904 µm y 239.
    QTest::newRow("wholly right of the page") << false << qint64(40000) << qint64(2002) << QByteArray();
    QTest::newRow("wholly below the page") << false << qint64(0) << qint64(30000) << QByteArray();
    QTest::newRow("native text right of the page") << true << qint64(40000) << qint64(2002) << QByteArray();
    QTest::newRow("native text below the page") << true << qint64(0) << qint64(30000) << QByteArray();
    // Of the 8 columns from x 317 only three are on the page. Row 0 keeps its X.X as 5F, while row
    // 1 loses its only dot, at column 7, and becomes FF, which is paper. The cropped-off bits of
    // the byte are paper too.
    QTest::newRow("right edge cropped to 3 columns") << false << qint64(39664) << qint64(2002)
                                                    << QByteArray("BITMAP 317,16,1,2,0," + hex("5FFF") + "\r\n");
    QTest::newRow("bottom edge cropped to 1 row") << false << qint64(0) << qint64(29904)
                                                 << QByteArray("BITMAP 0,239,1,1,0," + hex("5F") + "\r\n");
}

// An element off the page is dropped without an error: the label still prints, with its setup and
// PRINT and no graphic between them.
void TestPrintEncoding::clippingToPage()
{
    QFETCH(bool, native);
    QFETCH(qint64, xUm);
    QFETCH(qint64, yUm);
    QFETCH(QByteArray, command);
    ResolvedPrintJobV3 job = baseJob();
    ResolvedPrintElementV3 e = native ? textElement(QStringLiteral("A1")) : bitmapElement();
    e.xUm = xUm;
    e.yUm = yUm;
    job.elements = {e};
    const PrintEngine engine;
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::standard));
    QCOMPARE(encoded.bytes.toHex(' '), QByteArray(kTsplSetup + command + "PRINT 1,2\r\n").toHex(' '));
}

// ESC/POS output runs from top to bottom, so pictures have to be sorted by row and those that
// share rows merged into one full-width image.
void TestPrintEncoding::escPosBands()
{
    // C (rows 19–20) comes first in the job but lies lowest; A (rows 16–17) and B (rows 17–18)
    // overlap and share one band; C starts exactly where that band ends, with no line feed between.
    ResolvedPrintJobV3 job = baseJob();
    // In dots the three pictures start at rows 19, 16 and 17, the last at x 8. Listing the lowest
    // first proves that the order comes from the position and not from the job.
    job.elements = {placed(tinyBitmap(), 0, 2377), placed(tinyBitmap(), 0, 2002), placed(tinyBitmap(), 1001, 2127)};
    const PrintEngine engine;
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage::escPos, PrinterOutputMode::standard));
    // Rows 16 to 18 of the page. Row 17 holds the second row of A in byte 0 and the first row of B
    // in byte 1, so the shared band must combine both.
    QByteArray shared(40 * 3, '\0');
    shared[0] = char(0xA0);          // A, row 0
    shared[40] = char(0x01);         // A, row 1
    shared[41] = char(0xA0);         // B, row 0 at x 8
    shared[81] = char(0x01);         // B, row 1
    QByteArray lowest(40 * 2, '\0');
    lowest[0] = char(0xA0);
    lowest[40] = char(0x01);
    // The 16 feeds reach row 16; the first image then covers rows 16–18, and the second follows
    // directly at row 19.
    const QByteArray label = escPosLabel(16, escPosImage(40, 3, shared) + escPosImage(40, 2, lowest));
    QCOMPARE(encoded.bytes.toHex(' '), label.toHex(' '));
    QCOMPARE(encoded.repeatCount, 2);
}

// A band taller than 128 rows is sent as several images without a feed between them: 300 rows make
// 128 + 128 + 44.
void TestPrintEncoding::escPosTallBandSlices()
{
    ResolvedPrintJobV3 job = baseJob();
    job.label.heightUm = 40000; // 320 rows
    job.label.copies.reset();
    // Ink lies in the first and last row of the band and on both sides of the first cut, 127 and
    // 128, as well as at 256, where the third image starts. A slice that lost or repeated a row
    // would move one of these dots.
    std::vector<uint8_t> pixels(8 * 300, 0);
    for (int r : {0, 127, 128, 256, 299})
        pixels[size_t(r * 8)] = 1;
    job.elements = {placed(MonochromeBitmap(8, 300, 0, 0, pixels), 0, 0)};
    const PrintEngine engine;
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage::escPos, PrinterOutputMode::standard));
    QByteArray band(40 * 300, '\0');
    for (int r : {0, 127, 128, 256, 299})
        band[r * 40] = char(0x80);
    const QByteArray expected = escPosLabel(0, escPosImage(40, 128, band.left(40 * 128)) + escPosImage(40, 128, band.mid(40 * 128, 40 * 128))
                                                   + escPosImage(40, 44, band.mid(40 * 256)));
    QCOMPARE(encoded.bytes.toHex(' '), expected.toHex(' '));
}

// The accepted range is 1 to 1200 dpi, tested at both ends and one step beyond each.
void TestPrintEncoding::profileDpiBounded_data()
{
    QTest::addColumn<qint64>("dpi");
    QTest::addColumn<QString>("message");
    QTest::newRow("1200") << qint64(1200) << QString();
    QTest::newRow("1") << qint64(1) << QString(); // 40 × 30 mm is 2 × 1 dots
    QTest::newRow("0") << qint64(0) << QStringLiteral("标签 dots 尺寸无效");
    QTest::newRow("negative") << qint64(-203) << QStringLiteral("标签 dots 尺寸无效");
    QTest::newRow("1201") << qint64(1201) << QStringLiteral("标签 dots 尺寸无效");
    QTest::newRow("from a damaged file") << qint64(9'000'000'000'000'000) << QStringLiteral("标签 dots 尺寸无效");
}

// Feeds the dpi in through the profile's JSON, the way a stored profile is read, so that a value
// far outside the int range takes part as well. It has to be refused, not cut down to some number
// that looks valid.
void TestPrintEncoding::profileDpiBounded()
{
    QFETCH(qint64, dpi);
    QFETCH(QString, message);
    ResolvedPrintJobV3 job = baseJob();
    job.elements = {bitmapElement()};
    QJsonObject json = profile(PrinterInstructionLanguage::escPos, PrinterOutputMode::bandedPage).toJson().toObject();
    json.insert(QStringLiteral("dpi"), dpi);
    const PrinterProfile p = PrinterProfile::fromJson(json);
    // `failure` gives the message of the error the call raised, compared here with an empty text
    // when the call has to succeed.
    QCOMPARE(failure([&] { PageGeometry::resolve(job.label, p); }), message);
    // For a refused dpi the full encode must give the same message as the geometry step, so the
    // value is stopped before a page is drawn with it.
    if (!message.isEmpty()) {
        const PrintEngine engine;
        QCOMPARE(failure([&] { engine.encode(job, p); }), message);
    }
}

// The negative row count marks the case with two bands. The table keeps a single column this way,
// and the test splits the number again.
void TestPrintEncoding::escPosRasterBounded_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    // A 1 m wide label at 1200 dpi is 47244 dots wide: 1100 rows make 51,968,400 dots, 1101 rows
    // 52,015,644, over the limit of 52,000,000.
    QTest::newRow("1100 rows") << 1100 << QString();
    QTest::newRow("1101 rows") << 1101 << QStringLiteral("模板位图过大，请调整纸张或 DPI");
    QTest::newRow("1101 rows in two bands") << -1101 << QStringLiteral("模板位图过大，请调整纸张或 DPI");
}

void TestPrintEncoding::escPosRasterBounded()
{
    // The label itself is 47244 × 4724 dots, far over the limit, yet 1100 rows pass. What counts
    // is the rows covered by bands, each at full page width, even though the ink is one dot wide.
    QFETCH(int, rows);
    QFETCH(QString, message);
    ResolvedPrintJobV3 job = baseJob();
    job.label.widthUm = 1'000'000;
    job.label.heightUm = 100'000; // 4724 rows
    job.label.copies.reset();
    if (rows > 0) {
        job.elements = {placed(block(1, rows), 0, 0)};
    } else { // 600 rows at the top and 501 at row 2000 (42333 µm): two bands that only together pass the limit
        // For -1101 the second block gets 1101 - 600 = 501 rows. Either band alone would pass, so
        // the limit must be applied to their sum.
        job.elements = {placed(block(1, 600), 0, 0), placed(block(1, -rows - 600), 0, 42333)};
    }
    PrinterProfile p = profile(PrinterInstructionLanguage::escPos, PrinterOutputMode::standard);
    p.dpi = 1200;
    const PrintEngine engine;
    QCOMPARE(failure([&] { engine.encode(job, p); }), message);
}

// The last row combines the driver connection with the banded mode and expects the driver message,
// so the connection is checked before the mode.
void TestPrintEncoding::legacyOutputModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("driver");
    QTest::addColumn<QString>("message");
    using M = PrinterOutputMode;
    const QString driver = QStringLiteral("驱动打印需要 V3 标签任务，当前服务不支持；请更新服务");
    QTest::newRow("standard over usb") << int(M::standard) << false << QString();
    QTest::newRow("whole page") << int(M::wholePage) << false << QStringLiteral("当前服务不支持整页兼容打印，请更新服务或切换为标准方式");
    QTest::newRow("banded page") << int(M::bandedPage) << false << QStringLiteral("当前服务不支持分段兼容打印，请更新服务或切换为标准方式");
    QTest::newRow("driver, standard") << int(M::standard) << true << driver;
    QTest::newRow("driver, banded") << int(M::bandedPage) << true << driver;
}

// Legacy settings are taken from a profile, and anything but standard mode over a direct
// connection is refused with a message of its own.
void TestPrintEncoding::legacyOutputModes()
{
    QFETCH(int, mode);
    QFETCH(bool, driver);
    QFETCH(QString, message);
    PrinterProfile p = PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, 203);
    p.outputMode = PrinterOutputMode(mode);
    if (driver)
        p.connectionMode = PrinterConnectionMode::driver;
    const LegacyPrintSettings settings = LegacyPrintSettings::fromProfile(p);
    QCOMPARE(failure([&] { settings.validateOutputMode(); }), message);
    // The output mode is checked before the template, even for a matching template.
    QCOMPARE(failure([&] { settings.validateTemplate(QStringLiteral("TSPL"), 203); }), message);
}

// Turning a label by 180° moves the dot at column 0, row 0 to column 320 - 1 - 0 = 319 and row 240
// - 1 - 0 = 239. Whole page and standard mode must agree on the spot, though they describe it with
// different bytes.
void TestPrintEncoding::pageRotation180()
{
    ResolvedPrintJobV3 job = baseJob();
    job.label.rotation = 180;
    job.elements = {bitmapElement()};
    job.elements[0].yUm = 0;
    std::vector<uint8_t> dot(1, 1);
    job.elements[0].localBitmap = MonochromeBitmap(1, 1, 0, 0, dot);
    const PrintEngine engine;
    const auto encoded = engine.encode(job, profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::wholePage));
    // Page pixel (0, 0) lands at (319, 239): byte 39 of the last row, lowest bit.
    QCOMPARE(encoded.bytes, kTsplSetup + "BITMAP 312,239,1,1,0," + hex("FE") + "\r\nPRINT 1,2\r\n");
    // In standard mode the one-dot graphic starts at 319 itself, with ink in its highest bit, 7F.
    // Whole page mode moves the byte left to 320 - 8 = 312 so that it stays inside the page, and
    // the ink falls in the lowest bit, FE.
    const auto standard = engine.encode(job, profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::standard));
    QCOMPARE(standard.bytes, kTsplSetup + "BITMAP 319,239,1,1,0," + hex("7F") + "\r\nPRINT 1,2\r\n");
}

// The page has 241 rows for a label of 240. Both page encoders refuse it by message instead of
// cutting it off, and each names its own mode.
void TestPrintEncoding::bandedRefusesPageLargerThanLabel()
{
    const ResolvedPrintJobV3 job = baseJob();
    const auto tspl = profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::bandedPage);
    const MonochromeBitmap tall(8, 241, 0, 0, std::vector<uint8_t>(8 * 241, 1));
    try {
        BandedPageBitmapEncoder::encode(tall, job, tspl, 320, 240);
        QFAIL("a page taller than the label must be refused");
    } catch (const PrintEngineError &error) {
        QCOMPARE(error.userMessage(), QStringLiteral("分段标签尺寸或打印指令无效"));
    }
    try {
        WholePageBitmapEncoder::encode(tall, job, tspl, 320, 240);
        QFAIL("a page taller than the label must be refused");
    } catch (const PrintEngineError &error) {
        QCOMPARE(error.userMessage(), QStringLiteral("整页标签尺寸或打印指令无效"));
    }
}

// Spans are half-open row ranges that follow each other without a hole from row 0 to the end. The
// minimum run passed in the test is 8 rows, so blanks of 10 and 170 rows stay bands of their own.
void TestPrintEncoding::bandSpans_data()
{
    QTest::addColumn<QList<int>>("inkedRows");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<int>>("spans"); // start, end pairs
    QList<int> two;
    for (int r = 10; r < 30; ++r)
        two << r;
    // This copy has to be taken before the second loop adds rows 200–219, as the later cases need
    // only rows 10–29 as their start.
    QList<int> gapRows = two;
    for (int r = 200; r < 220; ++r)
        two << r;
    QTest::newRow("two lines") << two << 220 << QList<int>{0, 10, 10, 30, 30, 200, 200, 220};
    for (int r = 35; r < 60; ++r)
        gapRows << r;
    // The blank rows 30–34 are just 5, under the minimum of 8, so they join the ink that follows
    // and form one span from 30 to 60.
    QTest::newRow("short blank joins next") << gapRows << 60 << QList<int>{0, 10, 10, 30, 30, 60};
    // Row 399 is a run of one row with nothing after it to join, so it merges backwards into the
    // blank 30–398 and the last span ends at 400.
    QList<int> bottom = gapRows.mid(0, 20);
    bottom << 399;
    QTest::newRow("bottom row merges back") << bottom << 400 << QList<int>{0, 10, 10, 30, 30, 400};
}

void TestPrintEncoding::bandSpans()
{
    QFETCH(QList<int>, inkedRows);
    QFETCH(int, end);
    QFETCH(QList<int>, spans);
    // A blank row is marked by a first column of 576 and a last column of -1, a range that holds
    // nothing. The columns 5 to 100 given to inked rows are only there to make the range
    // non-empty.
    std::vector<qint64> minX(400, 576), maxX(400, -1);
    for (int r : inkedRows) {
        minX[size_t(r)] = 5;
        maxX[size_t(r)] = 100;
    }
    const auto result = BandedPageBitmapEncoder::mergeShortRuns(minX, maxX, end, 8);
    QList<int> flat;
    for (const auto &span : result)
        flat << int(span.start) << int(span.end);
    QCOMPARE(flat, spans);
}

// 8000 dots of ink make a CPCL graphic of 1000 bytes a row, which the encoder has to refuse by
// message.
void TestPrintEncoding::pageEncoderLimits_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("message");
    QTest::newRow("cpcl 8000 dots of ink") << 8000 << QStringLiteral("整页图片宽度超过 CPCL 指令范围");
}

// Besides the width limit, this checks how small graphics are widened to a minimum size and kept
// inside the page at its right edge.
void TestPrintEncoding::pageEncoderLimits()
{
    QFETCH(int, width);
    QFETCH(QString, message);
    ResolvedPrintJobV3 job = baseJob();
    const MonochromeBitmap page(width, 1, 0, 0, std::vector<uint8_t>(size_t(width), 1));
    try {
        WholePageBitmapEncoder::encode(page, job, profile(PrinterInstructionLanguage::cpcl, PrinterOutputMode::wholePage), width, 10);
        QFAIL("expected an error");
    } catch (const PrintEngineError &error) {
        QCOMPARE(error.userMessage(), message);
    }
    // Single dot at (0, 0) on a 576 × 400 CPCL page: the minimum packet of 2 bytes × 8 rows.
    const MonochromeBitmap dot(1, 1, 0, 0, std::vector<uint8_t>(1, 1));
    // The page picture may be smaller than the label, unlike a larger one, which is refused. One
    // dot becomes 16 bytes in CPCL, with 80 in front and zeros behind, but a single byte in TSPL.
    const auto cpcl = WholePageBitmapEncoder::encode(dot, job, profile(PrinterInstructionLanguage::cpcl, PrinterOutputMode::wholePage), 576, 400);
    QVERIFY(cpcl.bytes.contains(QByteArray("CG 2 8 0 0 " + hex("8000") + QByteArray(14, '\0') + "\r\nFORM")));
    const auto tspl = WholePageBitmapEncoder::encode(dot, job, profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::wholePage), 576, 400);
    QVERIFY(tspl.bytes.contains(QByteArray("BITMAP 0,0,1,1,0," + hex("7F") + "\r\nPRINT")));
    // Ink only in the last column: CPCL moves its 2-byte graphic left to x 560.
    std::vector<uint8_t> lastColumn(576, 0);
    lastColumn[575] = 1;
    const MonochromeBitmap edge(576, 1, 0, 0, lastColumn);
    // Two bytes starting at column 575 would reach past the page, so the graphic starts at 576 -
    // 16 = 560 and the ink is its last bit, 00 01.
    const auto cpclEdge = WholePageBitmapEncoder::encode(edge, job, profile(PrinterInstructionLanguage::cpcl, PrinterOutputMode::wholePage), 576, 400);
    QVERIFY(cpclEdge.bytes.contains(QByteArray("CG 2 8 560 0 " + hex("0001"))));
    // TSPL needs just one byte, so its start is 576 - 8 = 568, with the ink again in the last bit.
    const auto tsplEdge = WholePageBitmapEncoder::encode(edge, job, profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::wholePage), 576, 400);
    QVERIFY(tsplEdge.bytes.contains(QByteArray("BITMAP 568,0,1,1,0," + hex("FE"))));
}

// A CPCL printer with a narrower page than the label gets the label scaled down: 799 dots are
// wanted, 576 allowed, so drawing happens at 203 × 576 / 799 = 146 dpi.
void TestPrintEncoding::cpclWidthLimit()
{
    ResolvedPrintJobV3 job = baseJob();
    job.label.widthUm = 100000;
    job.elements = {bitmapElement()};
    PrinterProfile p = profile(PrinterInstructionLanguage::cpcl, PrinterOutputMode::standard);
    p.cpclMaxPageWidthDots = 576;
    const PageGeometry g = PageGeometry::resolve(job.label, p);
    QCOMPARE(g.requestedWidthDots, 799);
    QCOMPARE(g.widthDots, 576);
    QCOMPARE(g.renderDpi, 146);
    const PrintEngine engine;
    const auto encoded = engine.encode(job, p);
    QCOMPARE(encoded.widthDots, 576);
    // The job still reports 203 dpi, the printer's own resolution, and not the 146 used for
    // drawing.
    QCOMPARE(encoded.dpi, 203);
    // Although the mode is standard, the scaled label goes out as one graphic of the whole page,
    // 576 / 8 = 72 bytes by 240 rows. The page height stays that of the unscaled label.
    QVERIFY(encoded.bytes.startsWith("! 0 203 203 240 2\r\nPAGE-WIDTH 576\r\nCG 72 240 0 0 "));
}

// The basic picture operations, on values small enough to check by eye.
void TestPrintEncoding::bitmapTransformations()
{
    const MonochromeBitmap b = tinyBitmap();
    QCOMPARE(b.rotated180().rotated180(), b);
    QCOMPARE(b.cropped(0, 0, 8, 2), b);
    QCOMPARE(b.packedBits(true), hex("A001"));
    // Turning a picture drops its trim offset: the dot had -3 before and has 0 after.
    QCOMPARE(MonochromeBitmap(1, 1, -3, -2, {1}).rotated180().trimOffsetX(), 0);
    // Nine dots need a second byte with seven padding bits. The padding counts as paper: zeros
    // where ink is 1, ones where ink is 0, so FF 80 turns into 00 7F.
    QCOMPARE(MonochromeBitmap(9, 1, 0, 0, std::vector<uint8_t>(9, 1)).packedBits(true), hex("FF80"));
    QCOMPARE(MonochromeBitmap(9, 1, 0, 0, std::vector<uint8_t>(9, 1)).packedBits(false), hex("007F"));
    // Mirroring turns X.X..... into .....X.X, which is 05, and .......X into X......., which is
    // 80.
    QCOMPARE(b.mirroredHorizontally().packedBits(true), hex("0580"));
    // A crop must lie inside the picture: columns 1 to 8 of an 8-column picture run one too far
    // and are refused, not filled up. The next check refuses three dots for a 2 × 2 picture in the
    // same way.
    QVERIFY_THROWS_EXCEPTION(PrintEngineError, b.cropped(1, 0, 8, 2));
    QVERIFY_THROWS_EXCEPTION(PrintEngineError, MonochromeBitmap(2, 2, 0, 0, {1, 0, 1}));
    QVERIFY(!MonochromeBitmap(2, 1, 0, 0, {1, 0}).orderPreviewImage().isNull());
}

// Which printer font stands in for a text height in dots. For CPCL the answer is a pair of font
// and size, in the order the TEXT command takes them; goldenStreams sees 7 and 0 for 24 dots.
void TestPrintEncoding::closestFonts_data()
{
    QTest::addColumn<int>("dots");
    QTest::addColumn<QString>("tspl");
    QTest::addColumn<int>("cpclFont");
    QTest::addColumn<int>("cpclSize");
    QTest::newRow("16") << 16 << "1" << 0 << 2;
    QTest::newRow("22") << 22 << "2" << 7 << 0;
    QTest::newRow("10") << 10 << "1" << 0 << 0;
    QTest::newRow("15") << 15 << "1" << 2 << 0;
    QTest::newRow("30") << 30 << "4" << 7 << 0;
}

void TestPrintEncoding::closestFonts()
{
    QFETCH(int, dots);
    QFETCH(QString, tspl);
    QFETCH(int, cpclFont);
    QFETCH(int, cpclSize);
    QCOMPARE(PrintEngine::closestTSPLFont(dots), tspl);
    QCOMPARE(PrintEngine::closestCPCLFont(dots), std::make_pair(cpclFont, cpclSize));
}

// Each row breaks one field of an otherwise valid job, so the message shows which check answered.
// An empty message means the job has to pass.
void TestPrintEncoding::jobValidation_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("ok") << "" << "";
    QTest::newRow("schema") << "schema" << "不支持的打印任务版本：2";
    QTest::newRow("blank job id") << "jobId" << "jobId 不能为空";
    QTest::newRow("font assets") << "font" << "客户端缺少字体资源版本：noto-cjk-2";
    QTest::newRow("dpi 204") << "dpi" << "打印任务协议参数无效";
    QTest::newRow("width 999") << "width" << "标签物理尺寸无效";
    QTest::newRow("rotation 90") << "rotation" << "只支持 0° 或 180° 标签旋转";
    QTest::newRow("copies 1000") << "copies" << "标签介质参数无效";
    QTest::newRow("element align") << "align" << "标签元素参数无效";
    QTest::newRow("esc-pos name") << "language" << "";
}

// The valid cases also compare the returned job with the one given, so validation may not rewrite
// fields: the name esc-pos stays as written.
void TestPrintEncoding::jobValidation()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    ResolvedPrintJobV3 job = baseJob();
    job.elements = {textElement(QStringLiteral("A1"))};
    if (change == QLatin1String("schema")) job.schemaVersion = 2;
    if (change == QLatin1String("jobId")) job.jobId = QStringLiteral("  ");
    if (change == QLatin1String("font")) job.fontAssetVersion = QStringLiteral("noto-cjk-2");
    if (change == QLatin1String("dpi")) job.preferredDpi = 204;
    if (change == QLatin1String("width")) job.label.widthUm = 999;
    if (change == QLatin1String("rotation")) job.label.rotation = 90;
    if (change == QLatin1String("copies")) job.label.copies = 1000;
    // Alignment names are matched by case here: left is the form the alignment test uses, and Left
    // is refused.
    if (change == QLatin1String("align")) job.elements[0].align = QStringLiteral("Left");
    if (change == QLatin1String("language")) job.preferredInstructionType = QStringLiteral("esc-pos");
    try {
        QCOMPARE(job.validated(), job);
        QVERIFY(message.isEmpty());
    } catch (const PrintEngineError &error) {
        QCOMPARE(error.userMessage(), message);
    }
}

// Covers the loose forms the reader accepts and the one form it writes.
void TestPrintEncoding::jobJson()
{
    // Numbers may arrive as strings with blanks or a plus sign, a null counts as absent, and the
    // label's maxWidthUm, null here, does no harm. The x position comes under the key xum, while
    // writing uses xUm.
    const QByteArray text = R"({"schemaVersion":1,"jobId":"j","fontAssetVersion":"noto-cjk-1","templateVersion":" +3 ",
        "label":{"widthUm":" 40000 ","heightUm":30000,"rotation":0,"maxWidthUm":null},
        "elements":[{"id":"a","type":"TEXT","text":"x","xum":"150","yUm":0,"fontSizeUm":3000,"renderPolicy":"BITMAP_REQUIRED","maxWidthUm":null}]})";
    const ResolvedPrintJobV3 job = ResolvedPrintJobV3::fromJson(QJsonDocument::fromJson(text).object());
    QCOMPARE(job.label.widthUm, 40000);
    QCOMPARE(job.templateVersion, 3);
    QCOMPARE(job.elements[0].xUm, 150);
    QVERIFY(!job.elements[0].maxWidthUm);
    // Writing and reading again must give an equal job, which also shows that the tidied numbers
    // and absent values survive the trip.
    QCOMPARE(ResolvedPrintJobV3::fromJson(job.toJson()), job);
    QVERIFY(job.toJson().toObject().value(QStringLiteral("elements")).toArray()[0].toObject().contains(QStringLiteral("xUm")));
    QByteArray bad = text;
    // The same text with 40.5 as the width. A fraction must raise a decode error, because rounding
    // it quietly would print a label of another size.
    bad.replace("\" 40000 \"", "40.5");
    try {
        ResolvedPrintJobV3::fromJson(QJsonDocument::fromJson(bad).object());
        QFAIL("a fraction must not decode");
    } catch (const JsonDecodeError &error) {
        QCOMPARE(error.diagnostic(), QStringLiteral("Expected a 64-bit integer or an integer string."));
    }
}

// The numbers are the enum's own values: 0 for tspl, 1 for cpcl and 2 for escPos. Reordering the
// enum would break this table. Names are matched without regard to case and outer blanks.
void TestPrintEncoding::languageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("language"); // -1: none
    QTest::newRow("TSPL2") << "TSPL2" << 0;
    QTest::newRow("tsc") << "tsc" << 0;
    QTest::newRow("TSPL-II blanks") << "  TSPL-II " << 0;
    QTest::newRow("CPCL2") << "CPCL2" << 1;
    QTest::newRow("esc/pos") << "esc/pos" << 2;
    QTest::newRow("ZPL") << "ZPL" << -1;
    QTest::newRow("blank") << "  " << -1;
}

// An unknown or blank name gives no language at all, shown here as -1, and not some default.
void TestPrintEncoding::languageNames()
{
    QFETCH(QString, name);
    QFETCH(int, language);
    const auto result = printerInstructionLanguageNormalized(name);
    QCOMPARE(result ? int(*result) : -1, language);
}

void TestPrintEncoding::profileJsonAndLegacyChecks()
{
    // The device names ESC/POS first, but the result has TSPL first, so the list follows a fixed
    // order and not the text.
    const auto declared = PrinterProfile::languagesDeclaredByDevice(QStringLiteral("ESC/POS+TSPL"));
    QCOMPARE(declared, (QList<PrinterInstructionLanguage>{PrinterInstructionLanguage::tspl, PrinterInstructionLanguage::escPos}));
    // A name behind a CMD: lead-in is not taken as a declaration, so there is no list at all.
    QVERIFY(!PrinterProfile::languagesDeclaredByDevice(QStringLiteral("CMD:TSPL")));
    // A dpi of 240 is brought to 203, as the profile id shows. The optional CPCL width, when
    // unset, is left out of the JSON instead of being written as a null.
    const auto generic = PrinterProfile::genericProfile(PrinterInstructionLanguage::escPos, 240);
    QCOMPARE(generic.profileId, QStringLiteral("generic-esc/pos-203"));
    QVERIFY(!generic.toJson().toObject().contains(QStringLiteral("cpclMaxPageWidthDots")));
    QCOMPARE(PrinterProfile::fromJson(generic.toJson()), generic);
    // The legacy path asks for 200 dpi from CPCL although the profile says 203, and the refusal
    // names both the template's pair and the required pair.
    const auto cpcl = LegacyPrintSettings::fromProfile(PrinterProfile::genericProfile(PrinterInstructionLanguage::cpcl, 203));
    try {
        cpcl.validateTemplate(QStringLiteral("tspl"), 203);
        QFAIL("expected a refusal");
    } catch (const PrintEngineError &error) {
        QCOMPARE(error.userMessage(), QStringLiteral("当前模板为 TSPL / 203 DPI，V2 兼容打印要求 CPCL / 200 DPI；V2 兼容打印已阻止"));
    }
    // The accepted case has no assertion: a refusal would be thrown out of the test and fail it.
    // The lower-case name matches too.
    LegacyPrintSettings::fromProfile(PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, 203))
        .validateTemplate(QStringLiteral("tspl"), 203);
}

// Dots are µm × dpi / 25400, rounded: 1000 µm at 203 dpi is 7.99, so 8. Negative lengths give 0,
// not a negative count.
void TestPrintEncoding::dots_data()
{
    QTest::addColumn<qint64>("um");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("inch") << qint64(25400) << qint64(203);
    QTest::newRow("1 mm") << qint64(1000) << qint64(8);
    QTest::newRow("negative") << qint64(-5000) << qint64(0);
}

void TestPrintEncoding::dots()
{
    QFETCH(qint64, um);
    QFETCH(qint64, expected);
    QCOMPARE(PhysicalPrintGeometry::dots(um, 203), expected);
}

// Properties that hold for drawn text whatever the exact shape of the glyphs: repeatable, mirrored
// dot for dot, trimmed to its ink, and refused when there is nothing to draw.
void TestPrintEncoding::rasterizer()
{
    const TextBitmapRasterizer r;
    const MonochromeBitmap plain = r.rasterize(QStringLiteral("订单 AB12"), 24, false, false);
    const MonochromeBitmap again = r.rasterize(QStringLiteral("订单 AB12"), 24, false, false);
    QCOMPARE(again, plain);
    const MonochromeBitmap mirrored = r.rasterize(QStringLiteral("订单 AB12"), 24, false, true);
    QCOMPARE(mirrored.width(), plain.width());
    QCOMPARE(mirrored.height(), plain.height());
    // Only the dots are compared with the flipped picture, since the two may differ in their trim
    // offset.
    QCOMPARE(mirrored.blackPixels(), plain.mirroredHorizontally().blackPixels());
    // Every edge row and column of the trimmed result holds ink.
    auto rowInked = [&](qint64 y) { for (qint64 x = 0; x < plain.width(); ++x) if (plain.isBlack(x, y)) return true; return false; };
    auto colInked = [&](qint64 x) { for (qint64 y = 0; y < plain.height(); ++y) if (plain.isBlack(x, y)) return true; return false; };
    QVERIFY(rowInked(0) && rowInked(plain.height() - 1) && colInked(0) && colInked(plain.width() - 1));
    // Allows two rows above the nominal 24, so a line whose font grew by mistake would be noticed.
    QVERIFY(plain.height() <= 26);
    QVERIFY(r.rasterize(QStringLiteral("订"), 24, true, false).blackPixels() != r.rasterize(QStringLiteral("订"), 24, false, false).blackPixels());
    // Turns the result or the error into text, so that sizes can be compared whichever of the two
    // they give.
    auto outcome = [&](qint64 size) -> QString {
        try {
            const auto b = r.rasterize(QStringLiteral("田"), size, false, false);
            return QString::number(b.width()) + u'x' + QString::number(b.height());
        } catch (const PrintEngineError &error) {
            return error.userMessage();
        }
    };
    // Sizes of zero and below behave as size 1, so a text height that rounds down to nothing needs
    // no check by the caller.
    QCOMPARE(outcome(0), outcome(1));
    QCOMPARE(outcome(-7), outcome(1));
    // An empty text and one of blanks fail with different messages: the first is refused up front,
    // the second only once the drawing turns out to hold no ink.
    for (const QString &text : {QString(), QStringLiteral(" ")}) {
        try {
            r.rasterize(text, 24, false, false);
            QFAIL("expected an error");
        } catch (const PrintEngineError &error) {
            QCOMPARE(error.userMessage(), text.isEmpty() ? QStringLiteral("不能渲染空文本") : QStringLiteral("文字渲染结果为空"));
        }
    }
    // A size of 9000 dots must be refused with an engine error.
    QVERIFY_THROWS_EXCEPTION(PrintEngineError, r.rasterize(QStringLiteral("字"), 9000, false, false));
    // An emoji-only line draws its tile.
    const MonochromeBitmap heart = r.rasterize(QStringLiteral("\u2764\uFE0F"), 40, false, false);
    QVERIFY(heart.width() > 20 && heart.height() > 20);
}

// The samples differ in how many UTF-16 units they take: one for the star, two with a variant
// selector or surrogate pair, four with a skin tone.
void TestPrintEncoding::emojiSlotKeepsNextCharacter_data()
{
    QTest::addColumn<QString>("emoji");
    QTest::newRow("star") << QStringLiteral("\u2B50");
    QTest::newRow("red heart") << QStringLiteral("\u2764\uFE0F");
    QTest::newRow("grinning face") << QStringLiteral("\U0001F600");
    QTest::newRow("fire") << QStringLiteral("\U0001F525");
    QTest::newRow("thumbs up, light skin") << QStringLiteral("\U0001F44D\U0001F3FB");
}

// An emoji is drawn as a tile over a slot in the text line. If the slot's width or place is off,
// the tile covers the letter behind it.
void TestPrintEncoding::emojiSlotKeepsNextCharacter()
{
    QFETCH(QString, emoji);
    const TextBitmapRasterizer r;
    // The same label drawn again in one process: the character after the emoji must survive every time.
    const MonochromeBitmap first = r.rasterize(u'A' + emoji + u'B', 32, false, false);
    for (int round = 0; round < 3; ++round) {
        const MonochromeBitmap again = r.rasterize(u'A' + emoji + u'B', 32, false, false);
        QCOMPARE(again, first);
        // Ink is used as the measure: if the B were covered, the full line would hold hardly more
        // ink than the line without it. Nine tenths of a lone B is asked for, as its dots may
        // shift with the position.
        const qint64 withoutB = inkCount(r.rasterize(u'A' + emoji, 32, false, false));
        const qint64 b = inkCount(r.rasterize(QStringLiteral("B"), 32, false, false));
        QVERIFY2(inkCount(again) >= withoutB + b * 9 / 10,
                 qPrintable(QStringLiteral("%1 < %2 + %3").arg(inkCount(again)).arg(withoutB).arg(b)));
    }
}

// Characters that would start a new line in ordinary text layout. A label element is one line, so
// they must not make a second one.
void TestPrintEncoding::separatorsStayOnOneLine_data()
{
    QTest::addColumn<QString>("separator");
    QTest::newRow("line feed") << QStringLiteral("\n");
    QTest::newRow("carriage return") << QStringLiteral("\r");
    QTest::newRow("line separator") << QStringLiteral("\u2028");
    QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
}

void TestPrintEncoding::separatorsStayOnOneLine()
{
    QFETCH(QString, separator);
    const TextBitmapRasterizer r;
    // The same two parts drawn alone serve as the reference for ink, width and height.
    const MonochromeBitmap line = r.rasterize(QStringLiteral("订单") + separator + QStringLiteral("AB"), 24, false, false);
    const MonochromeBitmap before = r.rasterize(QStringLiteral("订单"), 24, false, false);
    const MonochromeBitmap after = r.rasterize(QStringLiteral("AB"), 24, false, false);
    // Both parts drawn (a glyph at another sub-pixel position may differ by a few dots).
    QVERIFY(std::abs(inkCount(line) - inkCount(before) - inkCount(after)) <= inkCount(after) / 20);
    // Being wider than both parts together shows that they stand side by side, and a height under
    // two lines shows that nothing wrapped below.
    QVERIFY(line.width() > before.width() + after.width());
    QVERIFY(line.height() < 2 * before.height());
}

// The exact flag is off for the dense character, whose neighbours may touch, so that its ink
// cannot be counted as a plain multiple.
void TestPrintEncoding::longLineDrawnWhole_data()
{
    QTest::addColumn<QChar>("character");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("exact");
    QTest::newRow("simple, 6000") << QChar(0x7530) << 16 << 6000 << true;
    QTest::newRow("many strokes, 5000") << QChar(0x9B31) << 24 << 5000 << false;
}

// Guards against a line that is cut off or thins out after a certain number of glyphs, which a
// short sample would not show.
void TestPrintEncoding::longLineDrawnWhole()
{
    QFETCH(QChar, character);
    QFETCH(int, size);
    QFETCH(int, count);
    QFETCH(bool, exact);
    // Thousands of glyphs in one line: every one is drawn, the last as well as the first (a CJK
    // advance is one em, so each glyph falls on the same dot grid).
    const TextBitmapRasterizer r;
    const MonochromeBitmap glyph = r.rasterize(QString(character), size, false, false);
    const MonochromeBitmap line = r.rasterize(QString(count, character), size, false, false);
    // For 6000 glyphs of 16 dots the line must be at least 95040 dots wide; the one percent left
    // over covers the trimmed edges and rounding.
    QVERIFY(line.width() >= qint64(size) * count * 99 / 100);
    // Glyphs that fill their em may share edge dots with their neighbours; others are counted exactly.
    if (exact)
        QCOMPARE(inkCount(line), inkCount(glyph) * count);
    // With an odd width the middle column belongs to neither half. Equal ink on both sides, within
    // one glyph, shows that the far end was drawn as fully as the start.
    const qint64 half = line.width() / 2;
    const MonochromeBitmap left = line.cropped(0, 0, half, line.height());
    const MonochromeBitmap right = line.cropped(line.width() - half, 0, half, line.height());
    QVERIFY(std::abs(inkCount(left) - inkCount(right)) <= inkCount(glyph));
}

// The first value fits once its size is reduced; the others are too long even at the smallest size
// and must be cut. They include joined emoji, flags, right-to-left text and combining marks, where
// a cut between code units would split a character.
void TestPrintEncoding::longValuePrintsReadable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("cut");
    const QList<std::tuple<const char *, QString, bool>> texts{
        {"shrunk whole", QStringLiteral("Viewer number 1289 viewer_1009"), false},
        {"id of 60", QStringLiteral("ID 0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQ").left(60), true},
        {"400 chinese", QStringLiteral("买家昵称").repeated(100), true},
        {"emoji clusters", QStringLiteral("👨‍👩‍👧‍👦🇹🇭👍🏽").repeated(40), true},
        {"right to left", QStringLiteral("שם הקונה ") + QStringLiteral("דוד לוי ").repeated(30), true},
        {"thai marks", QStringLiteral("ผู้ซื้อ ").repeated(40), true}};
    // Structured bindings are copied into the lambdas by name, because capturing them directly is
    // not allowed before C++20.
    for (const auto &[name, text, cut] : texts) {
        // The language and the page come after the text, the cut after them.
        addRoutes(name, [text = text](QTestData &row) { row << text; }, [cut = cut](QTestData &row) { row << cut; });
    }
}

// Follows one long value through the steps: placing it on the page, choosing size and cut, and the
// bytes the printer receives. Each step is checked against the one before.
void TestPrintEncoding::longValuePrintsReadable()
{
    QFETCH(QString, text);
    QFETCH(int, language);
    QFETCH(bool, page);
    QFETCH(bool, cut);
    // 6 mm (48 dots) from 1 mm in on a 40 mm (320 dots) label: every value here runs past the edge.
    ResolvedPrintJobV3 job = baseJob();
    ResolvedPrintElementV3 element = textElement(text);
    element.fontSizeUm = 6000;
    job.elements = {element};
    // The page route differs from the TSPL one by its mode alone, so both share the rest of the
    // test.
    const PrinterProfile printer =
        profile(PrinterInstructionLanguage(language), page ? PrinterOutputMode::wholePage : PrinterOutputMode::standard);
    const PrintEngine engine;
    const EncodedPrintJob encoded = engine.encode(job, printer);
    QVERIFY(!encoded.bytes.isEmpty());

    // Calls the placing step on its own with the page in dots at 203 dpi, to see the chosen font
    // size and picture that the encoded bytes no longer show.
    const auto placed = engine.place(element, job.label, printer, 203, 320, 240, !page, !page);
    QVERIFY(placed && placed->bitmap() && !placed->nativeText);
    const MonochromeBitmap &bitmap = *placed->bitmap();
    // The size may shrink from 48 dots but not below the readable floor. At the floor the text
    // gets cut instead of shrinking further.
    QVERIFY(placed->fontDots >= TextBitmapRasterizer::readableFloorDots(203));
    QVERIFY(placed->fontDots < 48);
    QVERIFY(placed->x + bitmap.width() <= 320);
    // Letters of the smallest size keep their shape: ink taller than half the em.
    QVERIFY2(bitmap.height() * 2 > placed->fontDots, qPrintable(QString::number(bitmap.height())));

    // What is drawn is a line of text: the value itself, or whole characters of it and an ellipsis,
    // as many as fit.
    const TextBitmapRasterizer::FittedLine line = engine.rasterizer.fit(text, 48, false, false, 320 - 8, 320, 203);
    // Repeating the fit with the same room, 320 minus the 8 dots to the element's left, must give
    // the size and dots that were placed. This lets the checks below read the fitted text.
    QCOMPARE(line.fontDots, placed->fontDots);
    QCOMPARE(line.bitmap.blackPixels(), bitmap.blackPixels());
    // Drawing the fitted text afresh gives the same dots, so line.text really is what the picture
    // shows and can be checked in its place.
    QCOMPARE(engine.rasterizer.rasterize(line.text, line.fontDots, false, false).blackPixels(), bitmap.blackPixels());
    QCOMPARE(line.text != text, cut);
    if (cut) {
        // The ellipsis is a single UTF-16 unit, so dropping one unit leaves the part of the value
        // that was kept.
        QVERIFY(line.text.endsWith(QChar(0x2026)));
        const QString head = line.text.chopped(1);
        // The ends of whole characters as a reader sees them. The kept part must stop at one of
        // these, so a family emoji or a flag is either there entirely or not at all.
        const QList<qsizetype> ends = TextRules::graphemeEnds(text);
        QVERIFY(!head.isEmpty() && text.startsWith(head));
        QVERIFY2(ends.contains(head.size()), "a character split");
        // Finds the next character end that adds something visible. One that ends in a blank is
        // passed over, because a blank adds no ink and could not show that the line was full.
        const auto next = std::find_if(ends.begin(), ends.end(),
                                       [&](qsizetype end) { return end > head.size() && !text.at(end - 1).isSpace(); });
        QVERIFY(next != ends.end());
        const MonochromeBitmap longer = engine.rasterizer.rasterize(text.left(*next) + QChar(0x2026), line.fontDots, false, false);
        // The right edge of the ink is the trim offset plus the width. With one more character it
        // must pass 312, otherwise the cut came too early.
        QVERIFY2(longer.trimOffsetX() + longer.width() > 320 - 8, "one more character would have fit");
    }

    // The printer gets exactly that picture.
    if (page) {
        // The page holds this one element, so its ink must equal that of the picture; less would
        // mean that something was clipped at the edge.
        const MonochromeBitmap whole = engine.renderOrderBitmap(job, printer, PageGeometry::resolve(job.label, printer));
        QCOMPARE(inkCount(whole), inkCount(bitmap));
    } else if (PrinterInstructionLanguage(language) != PrinterInstructionLanguage::escPos) {
        const bool cpcl = PrinterInstructionLanguage(language) == PrinterInstructionLanguage::cpcl;
        // Rebuilds the command from the placed picture: position, width rounded up to whole bytes,
        // rows, and the data with the polarity of the language. Finding it unbroken in the output
        // proves position and dots at once.
        const QByteArray graphic = PrinterCommandText::graphicHeader(cpcl, placed->x, placed->y, (bitmap.width() + 7) / 8, bitmap.height())
            + bitmap.packedBits(cpcl);
        QVERIFY(encoded.bytes.contains(graphic));
    } else {
        // ESC/POS data is spread over the full 40-byte page width, so only the 8-byte image header
        // is looked for, which states that width and the picture's height.
        QVERIFY(encoded.bytes.contains(escPosImage(40, int(bitmap.height()), QByteArray()).left(8)));
    }
}

namespace {
// A label with a visible number and, below it, two untitled elements showing `value`, as a live
// label with a viewer's nickname.
ResolvedPrintJobV3 nicknameJob(const QString &value)
{
    // Starts from the base job, so the label keeps its 320 × 240 dots and two copies.
    ResolvedPrintJobV3 job = baseJob();
    ResolvedPrintElementV3 number = textElement(QStringLiteral("No. 12"));
    number.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
    job.elements = {number};
    for (int i = 0; i < 2; ++i) {
        ResolvedPrintElementV3 nickname = textElement(value);
        nickname.id = QStringLiteral("nickname-%1").arg(i);
        // Rows 80 and 144 for 24-dot text, with the number at row 16. The elements do not overlap,
        // so their ink can simply be added up.
        nickname.yUm = 10000 + i * 8000;
        nickname.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
        job.elements.append(nickname);
    }
    return job;
}
} // namespace

// Each table entry says whether its text draws nothing, and the entry runs through the four
// routes, since each reaches its output in its own way.
void TestPrintEncoding::invisibleValuePrintsNothing_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("invisible");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("page");
    // Values of characters the label face draws nothing for, alone and beside visible text.
    for (const InklessValues::Value &entry : InklessValues::table())
        addRoutes(entry.name, [text = entry.text, blank = entry.drawsNothing](QTestData &row) { row << text << blank; });
}

// Encodes the label with and without the two value elements. When the value is invisible both must
// be the same; when it also holds visible text they must differ.
void TestPrintEncoding::invisibleValuePrintsNothing()
{
    QFETCH(QString, value);
    QFETCH(bool, invisible);
    QFETCH(int, language);
    QFETCH(bool, page);
    const PrintEngine engine;
    // The characters really draw nothing in the label's faces: leaving them out loses no ink.
    const QString drawn = failure([&] { (void)engine.rasterizer.rasterize(value, 24, false, false); });
    // Asks the rasterizer first, so a wrong entry in the table fails here and not as a puzzling
    // difference further down. On its own the rasterizer reports an inkless text as an error; the
    // engine is what turns it into an empty element.
    QCOMPARE(drawn, invisible ? QStringLiteral("文字渲染结果为空") : QString());

    const PrinterProfile printer =
        profile(PrinterInstructionLanguage(language), page ? PrinterOutputMode::wholePage : PrinterOutputMode::standard);
    const ResolvedPrintJobV3 job = nicknameJob(value);
    // The comparison label: the same job with nothing but its number.
    ResolvedPrintJobV3 numberOnly = job;
    numberOnly.elements = {job.elements.first()};
    EncodedPrintJob encoded;
    QCOMPARE(failure([&] { encoded = engine.encode(job, printer); }), QString());
    const EncodedPrintJob expected = engine.encode(numberOnly, printer);
    QVERIFY(!encoded.bytes.isEmpty());
    // The label prints, with its number; the invisible elements add nothing to it.
    QCOMPARE(encoded.bytes == expected.bytes, invisible);
    const PageGeometry geometry = PageGeometry::resolve(job.label, printer);
    // The ink on the rendered page is checked as well, so a difference in bytes is traced to dots
    // really added and not just to commands.
    const qint64 ink = inkCount(engine.renderOrderBitmap(job, printer, geometry));
    const qint64 numberInk = inkCount(engine.renderOrderBitmap(numberOnly, printer, geometry));
    // Without this check two blank pages would count as equal ink and pass.
    QVERIFY(numberInk > 0);
    if (invisible)
        QCOMPARE(ink, numberInk);
    else
        QVERIFY(ink > numberInk);
}

// Values made only of a character that draws nothing. The other half of the test, a name that
// ought to draw ink, is the same for each row.
void TestPrintEncoding::inkExpectedFailureNamesItsCause_data()
{
    QTest::addColumn<QString>("blank");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("page");
    addRoutes("no ink from a name", [](QTestData &row) { row << QStringLiteral("\u3164"); });
    addRoutes("no ink from a name, interlinear anchor", [](QTestData &row) { row << QStringLiteral("\uFFF9"); });
    addRoutes("no ink from a name, object replacement", [](QTestData &row) { row << QStringLiteral("\uFFFC"); });
}

// Tells two reasons for missing ink apart: the value has nothing to draw, which is fine, or it has
// and the drawing failed, which is an error. The engine can only know this from the characters,
// since both come out blank.
void TestPrintEncoding::inkExpectedFailureNamesItsCause()
{
    QFETCH(QString, blank);
    QFETCH(int, language);
    QFETCH(bool, page);
    // A rasterizer whose every dot comes out white: a name that should draw ink fails the label
    // and says why, while a value that draws none still prints nothing rather than failing.
    PrintEngine engine;
    // Dots count as ink below this threshold, so at 0 nothing does. The engine is not const here
    // because its rasterizer is changed.
    engine.rasterizer.threshold = 0;
    const PrinterProfile printer =
        profile(PrinterInstructionLanguage(language), page ? PrinterOutputMode::wholePage : PrinterOutputMode::standard);
    ResolvedPrintJobV3 job = nicknameJob(QStringLiteral("\u5C0F\u660E"));
    // The number has to go, as with this threshold it would fail by itself: in the first check it
    // would hide which element was refused, and in the second the label could not succeed.
    job.elements.removeFirst();
    QCOMPARE(failure([&] { (void)engine.encode(job, printer); }), QStringLiteral("文字渲染结果为空"));
    job = nicknameJob(blank);
    job.elements.removeFirst();
    EncodedPrintJob encoded;
    QCOMPARE(failure([&] { encoded = engine.encode(job, printer); }), QString());
    QVERIFY(!encoded.bytes.isEmpty());
}

// The two ways to print copies: ESC/POS leaves the count to the sender as repeats, while TSPL and
// CPCL carry it in their own commands and are sent once. For CPCL it stands in the header, so its
// ending shows no number.
void TestPrintEncoding::copiesAreRepeats_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<qint64>("repeats");
    QTest::newRow("escpos") << int(PrinterInstructionLanguage::escPos) << hex("1B320A1D564110") << qint64(999);
    QTest::newRow("tspl") << int(PrinterInstructionLanguage::tspl) << QByteArray("PRINT 1,999\r\n") << qint64(1);
    QTest::newRow("cpcl") << int(PrinterInstructionLanguage::cpcl) << QByteArray("FORM\r\nPRINT\r\n") << qint64(1);
}

// Memory must not grow with the number of copies, so the size of the output is bounded along with
// the repeat count.
void TestPrintEncoding::copiesAreRepeats()
{
    QFETCH(int, language);
    QFETCH(QByteArray, ending);
    QFETCH(qint64, repeats);
    // A 100 × 150 mm label at 999 copies: one label in memory, the copies left to the transport.
    ResolvedPrintJobV3 job = baseJob();
    job.label.widthUm = 100000;
    job.label.heightUm = 150000;
    job.label.copies = 999;
    // Ten lines, 10 mm apart, from 4 mm down to 94 mm, give the label a realistic amount of ink
    // without overlaps.
    for (int i = 0; i < 10; ++i) {
        ResolvedPrintElementV3 e = textElement(QStringLiteral("买家昵称 小鹿 %1 号").arg(i));
        e.id = QStringLiteral("t%1").arg(i);
        e.yUm = 4000 + i * 10000;
        e.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
        job.elements.append(e);
    }
    const EncodedPrintJob encoded = PrintEngine().encode(job, profile(PrinterInstructionLanguage(language), PrinterOutputMode::standard));
    QCOMPARE(encoded.repeatCount, repeats);
    QVERIFY(encoded.bytes.endsWith(ending));
    // In ESC/POS ten lines of about 24 rows at 100 bytes a row come to some 24 KB. Written out 999
    // times that would be about 24 MB, so the limit of 200 KiB separates the two clearly.
    QVERIFY2(encoded.bytes.size() < 200 * 1024, qPrintable(QString::number(encoded.bytes.size())));
}

// Two separate limits: the number of elements, and the size of the print data. A negative count
// asks for that many tiny elements, so that only the first limit can be the cause.
void TestPrintEncoding::jobSizeBounded_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("elements");
    QTest::addColumn<QString>("message");
    const QString tooMany = QStringLiteral("标签元素过多，请减少模板元素");
    const QString tooLarge = QStringLiteral("打印数据过大，请减少模板元素或调整纸张与 DPI");
    for (const auto language : {PrinterInstructionLanguage::tspl, PrinterInstructionLanguage::cpcl, PrinterInstructionLanguage::escPos}) {
        const QByteArray name = toString(language).toLatin1();
        // Wide lines of large glyphs: about 0.7 MB of program each, against a limit of 32 MiB.
        if (language == PrinterInstructionLanguage::tspl)
            QTest::newRow(QByteArray(name + ", 30 wide lines").constData()) << int(language) << 30 << QString();
        // 60 lines come to about 42 MB, over 32 MiB, while 30 stay near 21 MB. ESC/POS must refuse
        // them too, although overlapping lines would share one band there, so the limit cannot
        // rest on its final bytes alone.
        QTest::newRow(QByteArray(name + ", 60 wide lines").constData()) << int(language) << 60 << tooLarge;
        QTest::newRow(QByteArray(name + ", 501 elements").constData()) << int(language) << -501 << tooMany;
    }
}

// The elements lie on top of each other at the corner; only their number and size matter, so the
// label can stay 10 mm high.
void TestPrintEncoding::jobSizeBounded()
{
    QFETCH(int, language);
    QFETCH(int, elements);
    QFETCH(QString, message);
    ResolvedPrintJobV3 job = baseJob();
    job.label.widthUm = 1'000'000; // 23622 dots at 600 dpi
    job.label.heightUm = 10'000;
    const bool tiny = elements < 0;
    for (int i = 0; i < std::abs(elements); ++i) {
        // A hundred square glyphs of 240 dots are 24000 dots, slightly more than the 23622 the
        // page has, so each line fills the width: 23622 / 8 rounded up is 2953 bytes by 240 rows,
        // about 0.7 MB.
        ResolvedPrintElementV3 e = textElement(tiny ? QStringLiteral("1") : QString(100, QChar(0x7530)));
        e.id = QStringLiteral("e%1").arg(i);
        e.xUm = 0;
        e.yUm = 0;
        e.fontSizeUm = tiny ? 3000 : 10160; // 240 dots
        e.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
        job.elements.append(e);
    }
    PrinterProfile p = profile(PrinterInstructionLanguage(language), PrinterOutputMode::standard);
    p.dpi = 600;
    QCOMPARE(failure([&] { PrintEngine().encode(job, p); }), message);
}

// Compares the packing that works in steps of several dots with a plain loop over single dots, and
// the searches for the first and last ink with the standard algorithms.
void TestPrintEncoding::packingMatchesDotByDot()
{
    // Every start bit and length across the 16- and 8-dot steps, any non-zero value as ink.
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    // Two of the five values are paper. 7 and 255 are there because ink is any non-zero byte, not
    // just 1.
    static const uint8_t values[] = {0, 0, 1, 7, 255};
    for (qint64 bit = 0; bit < 10; ++bit)
        for (qint64 count = 0; count < 70; ++count) {
            std::vector<uint8_t> pixels(static_cast<size_t>(count));
            for (uint8_t &p : pixels)
                p = values[(next() >> 16) % 5];
            // The buffers start with a bit set in each byte: packing must add to what is there and
            // not overwrite it. At most 9 + 69 = 78 bits are used, so the bytes after the tenth
            // also reveal a write past the end.
            QByteArray fast(20, char(0x01)), slow(20, char(0x01));
            orPackedPixels(reinterpret_cast<uint8_t *>(fast.data()), bit, pixels.data(), count);
            for (qint64 i = 0; i < count; ++i)
                if (pixels[size_t(i)])
                    slow[(bit + i) / 8] = char(slow[(bit + i) / 8] | char(0x80u >> ((bit + i) % 8)));
            QCOMPARE(fast.toHex(), slow.toHex());
            const auto first = std::find_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0; });
            // Both searches give -1 when there is no ink, which includes the empty row of count 0.
            QCOMPARE(firstInkedPixel(pixels.data(), count), first == pixels.end() ? -1 : first - pixels.begin());
            const auto last = std::find_if(pixels.rbegin(), pixels.rend(), [](uint8_t p) { return p != 0; });
            // A reverse iterator at index i is i + 1 steps from rend, hence the -1.
            QCOMPARE(lastInkedPixel(pixels.data(), count), last == pixels.rend() ? -1 : pixels.rend() - last - 1);
        }
}

// Runs the shortage in a child process, because the limit on address space cannot be lifted again
// for the tests that follow, and reports the outcome through the exit code.
void TestPrintEncoding::outOfMemoryIsEngineError()
{
#ifdef NIMBREL_ADDRESS_SANITIZED
    QSKIP("AddressSanitizer's allocator and its own bookkeeping cannot work under an address-space limit");
#endif
    // An 800 × 800 mm page (41 million dots) drawn whole, in a child process whose address space
    // has room for little more than what it already uses.
    ResolvedPrintJobV3 job = baseJob();
    job.label.widthUm = 800'000;
    job.label.heightUm = 800'000;
    ResolvedPrintElementV3 e = textElement(QStringLiteral("订单"));
    e.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
    job.elements = {e};
    const PrinterProfile p = profile(PrinterInstructionLanguage::tspl, PrinterOutputMode::wholePage);
    const PrintEngine engine;
    // Loading fonts maps and allocates memory. Done under the limit it would fail in the font
    // code, and the test would not reach the page bitmap it is about.
    engine.rasterizer.rasterize(e.text, 24, false, false); // fonts loaded before the limit
    // The child is a copy of this process with the fonts already loaded. It leaves through _exit,
    // so it neither runs the test program's exit handlers nor writes its buffered output a second
    // time.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        alarm(120); // a child that hangs fails the test instead of stalling it
        // The first number in statm is the size of the address space in pages. Without it no limit
        // can be worked out, so 0 leads to exit code 3.
        long pages = 0, resident = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
                pages = 0;
            std::fclose(statm);
        }
        // The current size plus 1 MiB: the page needs one byte for each of its roughly 41 million
        // dots, far more than that.
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + 1024 * 1024;
        const rlimit cap{limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0)
            _exit(3);
        // The space malloc already holds is taken too, but for a little for small needs.
        std::vector<void *> held;
        // Memory freed earlier stays with malloc and is not stopped by the limit, so blocks of 1
        // MiB are taken until none is left.
        while (void *block = std::malloc(1 << 20))
            held.push_back(block);
        // Gives back up to 4 MiB, so that small allocations, such as those for the error and its
        // message, still succeed while the page does not.
        for (int i = 0; i < 4 && !held.empty(); ++i) {
            std::free(held.back());
            held.pop_back();
        }
        // The exit code names the result: 0 for the expected message, 5 for another message, 4
        // when the encode succeeded, 1 when bad_alloc came out unchanged and 2 for anything else.
        try {
            engine.encode(job, p);
            _exit(4);
        } catch (const PrintEngineError &error) {
            _exit(error.userMessage() == QStringLiteral("内存不足，无法生成打印数据") ? 0 : 5);
        } catch (const std::bad_alloc &) {
            _exit(1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // False when a signal ended the child, for instance the alarm or a crash, so those are told
    // apart from a wrong exit code.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// Fills one cache with glyphs in 15 sizes and all sub-pixel positions. Dropping old tiles to stay
// within the budget must not change what a later request returns.
void TestPrintEncoding::glyphCacheBounded()
{
    // A small budget: filling many sizes keeps it, and a kept tile is the one a fresh fill makes.
    GlyphTileCache cache(64 * 1024);
    const QRawFont font = QRawFont::fromFont(BundledFonts::labelFont(40, false));
    QVERIFY(font.isValid());
    const QList<quint32> glyphs = font.glyphIndexesForString(QStringLiteral("订单号买家昵称小鹿"));
    for (int size = 20; size < 80; size += 4) {
        QRawFont sized = font;
        sized.setPixelSize(size);
        // The id stands for font and size in the cache's lookups, so asking twice for the same
        // font has to give the same id; otherwise no tile would be found again.
        const quint64 id = cache.fontId(sized);
        QCOMPARE(cache.fontId(sized), id);
        for (const quint32 glyph : glyphs)
            for (int phase = 0; phase < GlyphTileCache::kSubpixelSteps; ++phase) {
                // Asked twice in a row, the tile may come from the cache or be filled anew. Either
                // way it must equal one made without the cache, in its coverage as well as its
                // box.
                const auto kept = cache.tile(id, sized, glyph, phase, 0);
                const auto again = cache.tile(id, sized, glyph, phase, 0);
                const auto fresh = GlyphTileCache::fill(sized, glyph, phase, 0);
                QVERIFY(kept && again && fresh);
                QCOMPARE(again->coverage, fresh->coverage);
                QCOMPARE(std::tie(again->left, again->top, again->width, again->height),
                         std::tie(fresh->left, fresh->top, fresh->width, fresh->height));
                // Checked after each tile and not just at the end, so the budget may not be passed
                // even for a moment between two requests.
                QVERIFY(cache.bytes() <= 64 * 1024);
            }
    }
    // A cache that stored nothing would meet the budget too; this rules it out.
    QVERIFY(cache.count() > 0);
}

// One const rasterizer is shared by the threads, which makes the state behind it, such as cached
// glyphs, the thing under test.
void TestPrintEncoding::rasterizerThreads()
{
    // Several threads drawing at once get what one thread draws alone.
    const TextBitmapRasterizer r;
    const QStringList lines{QStringLiteral("买家昵称 小鹿 1 号"), QStringLiteral("Order 6917664065710141345"),
                            QStringLiteral("纯手工穿戴甲\u2B50美甲"), QStringLiteral("上海市松江区")};
    // The expected pictures are drawn before any thread starts, so they come from undisturbed
    // single-threaded drawing.
    std::vector<MonochromeBitmap> expected;
    for (const QString &line : lines)
        expected.push_back(r.rasterize(line, 26, false, false));
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The start is shifted by the thread's number, so in the same round the four threads
            // draw four different lines, and over 20 rounds each thread draws each line five
            // times.
            for (int round = 0; round < 20; ++round) {
                const int i = (t + round) % int(lines.size());
                // Differences are only counted here. QCOMPARE would return from the lambda and not
                // from the test, so the check is made after joining.
                if (!(r.rasterize(lines[i], 26, false, false) == expected[size_t(i)]))
                    ++mismatches;
            }
        });
    // Joining has to come before the count is read and before the lines, pictures and counter used
    // by the threads go out of scope.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
}

// Covers how text is prepared for drawing: which emoji get a tile, which turn into a question
// mark, and where in the text the tiles belong.
void TestPrintEncoding::emojiAtlas()
{
    const EmojiAtlas missing = EmojiAtlas::loadFrom(QString(), QString());
    const auto prepared = missing.prepare(QStringLiteral("ab\U0001F600c"));
    QCOMPARE(prepared.text, QStringLiteral("ab?c"));
    QVERIFY(prepared.overlays.isEmpty());
    QCOMPARE(missing.prepare(QStringLiteral("\u00A9\u203C")).text, QStringLiteral("\u00A9\u203C"));

    QCOMPARE(EmojiAtlas::key(QStringLiteral("1\uFE0F\u20E3")), QStringLiteral("31-fe0f-20e3"));
    // A key is the hex code points joined by hyphens. The lookup tries the full sequence first and
    // then the one without the variant selector, so either spelling can find the tile.
    QCOMPARE(EmojiAtlas::candidateKeys(QStringLiteral("\u2764\uFE0F")), (QStringList{QStringLiteral("2764-fe0f"), QStringLiteral("2764")}));

    const EmojiAtlas &shared = EmojiAtlas::shared();
    QVERIFY(shared.hasTiles());
    const auto heart = shared.prepare(QStringLiteral("x\u2764\uFE0Fy\U0001FAFF\U0001F600"));
    // The third emoji has no tile and is replaced, while its neighbours keep theirs. In the result
    // x is at 0, the heart at 1–2, y at 3, "?" at 4 and the face at 5.
    QCOMPARE(heart.text, QStringLiteral("x\u2764\uFE0Fy?\U0001F600"));
    QCOMPARE(heart.overlays.size(), 2);
    QCOMPARE(heart.overlays[0].utf16Start, 1);
    QCOMPARE(heart.overlays[0].utf16Length, 2);
    QCOMPARE(heart.overlays[1].utf16Start, 5); // the "?" counts as one code unit

    // A keycap is one tile, and signs drawn light on a coloured box keep both: the box as ink, the
    // sign as paper (a tile of outline only would leave the inside blank).
    const auto keycap = shared.prepare(QStringLiteral("1\uFE0F\u20E3"));
    QCOMPARE(keycap.overlays.size(), 1);
    QCOMPARE(keycap.overlays[0].utf16Length, 3);
    for (const QString &sign : {QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("\u2705"), QStringLiteral("\U0001F195"),
                                QStringLiteral("\U0001F199")}) {
        const auto tile = shared.image(sign);
        QVERIFY2(tile, qPrintable(EmojiAtlas::key(sign)));
        // Leaves out a border of 8 dots, so that the measure is taken from the inside of the sign
        // and not from its outline: 32 × 32 = 1024 dots of a 48-dot tile.
        const QRect inside = tile->rect().adjusted(8, 8, -8, -8);
        int ink = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ink += qGray(tile->pixel(x, y)) < 128;
        const double share = double(ink) / double(inside.width() * inside.height());
        // Too little ink means an outline with a blank inside; too much means a solid box in which
        // the sign has vanished. The bounds are about 307 and 973 of 1024 dots.
        QVERIFY2(share > 0.3 && share < 0.95, qPrintable(EmojiAtlas::key(sign) + u' ' + QString::number(share)));
    }

    // A manifest with zero columns gives no tiles at all.
    QTemporaryDir dir;
    // Small manifests written on the spot test damaged atlas data. The image is a valid 48 × 48
    // picture, so only the manifest can be the reason for a refusal.
    QFile manifest(dir.filePath(QStringLiteral("m.json")));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"version":"1","tileSize":48,"columns":0,"items":{"1f600":0}})");
    manifest.close();
    QImage image(48, 48, QImage::Format_Grayscale8);
    image.fill(0);
    QVERIFY(image.save(dir.filePath(QStringLiteral("a.png"))));
    QVERIFY(!EmojiAtlas::loadFrom(manifest.fileName(), dir.filePath(QStringLiteral("a.png"))).hasTiles());
    // Truncate clears the earlier text first, so the second manifest replaces it instead of being
    // mixed with its remains.
    QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write(R"({"version":"1","tileSize":48,"columns":1,"items":{"1f600":5}})");
    manifest.close();
    const auto outside = EmojiAtlas::loadFrom(manifest.fileName(), dir.filePath(QStringLiteral("a.png")));
    // One column of 48-dot tiles in a 48 × 48 image has room for index 0 only. Index 5 lies
    // outside, so the emoji must have no tile rather than a piece of something else.
    QVERIFY(!outside.image(QStringLiteral("\U0001F600")));
}

// Lengths are in UTF-16 units: 2 for one emoji outside the basic plane, 4 for a flag of two
// letters or an emoji with a skin tone, and 2 + 1 + 1 + 1 + 1 + 2 = 8 for the couple joined by two
// joiners around a heart.
void TestPrintEncoding::atlasCoversCommonEmoji_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("lengths"); // the UTF-16 length of each overlay, in order
    QTest::newRow("rolling on the floor laughing") << QStringLiteral("\U0001F923") << QList<qsizetype>{2};
    QTest::newRow("smiling face with hearts") << QStringLiteral("\U0001F970") << QList<qsizetype>{2};
    QTest::newRow("thinking, pleading, hugging, partying")
        << QStringLiteral("\U0001F914\U0001F97A\U0001F917\U0001F973") << QList<qsizetype>{2, 2, 2, 2};
    QTest::newRow("heart hands") << QStringLiteral("\U0001FAF6") << QList<qsizetype>{2};
    QTest::newRow("red envelope") << QStringLiteral("\U0001F9E7") << QList<qsizetype>{2};
    QTest::newRow("flags") << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8") << QList<qsizetype>{4, 4};
    QTest::newRow("flag after an emoji") << QStringLiteral("\U0001F44D\U0001F1E8\U0001F1F3") << QList<qsizetype>{2, 4};
    QTest::newRow("skin tones") << QStringLiteral("\U0001F44D\U0001F3FD\U0001F44B\U0001F3FF") << QList<qsizetype>{4, 4};
    QTest::newRow("couple with heart, joined")
        << QStringLiteral("\U0001F469\u200D\u2764\uFE0F\u200D\U0001F468") << QList<qsizetype>{8};
    QTest::newRow("heart without selector") << QStringLiteral("\u2764") << QList<qsizetype>{1};
    QTest::newRow("keycap") << QStringLiteral("#\uFE0F\u20E3") << QList<qsizetype>{3};
}

// Puts a letter on either side, so that the emoji has to be found inside ordinary text and must
// not take in its neighbours.
void TestPrintEncoding::atlasCoversCommonEmoji()
{
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, lengths);
    const PreparedEmojiText prepared = EmojiAtlas::shared().prepare(u'a' + text + u'b');
    // Unchanged text means that nothing was replaced by a question mark.
    QCOMPARE(prepared.text, u'a' + text + u'b');
    QList<qsizetype> found;
    // The first overlay starts behind the a, and each further one where the last ended. A sequence
    // split into parts or grouped wrongly would show up in the starts or the lengths.
    qsizetype at = 1;
    for (const EmojiOverlay &overlay : prepared.overlays) {
        QCOMPARE(overlay.utf16Start, at);
        QCOMPARE(overlay.image.size(), QSize(48, 48));
        found.append(overlay.utf16Length);
        at += overlay.utf16Length;
    }
    QCOMPARE(found, lengths);
    // Drawn as tiles, not as the question marks of an atlas without them.
    const EmojiAtlas empty = EmojiAtlas::loadFrom(QString(), QString());
    TextBitmapRasterizer withoutTiles;
    // The rasterizer holds a pointer to the atlas, so `empty` has to outlive it; being declared
    // first, it is destroyed last.
    withoutTiles.atlas = &empty;
    QVERIFY(TextBitmapRasterizer().rasterize(text, 32, false, false) != withoutTiles.rasterize(text, 32, false, false));
}

NIMBREL_TEST_MAIN(TestPrintEncoding)

} // namespace tst_printencoding

#include "tst_printencoding.moc"
