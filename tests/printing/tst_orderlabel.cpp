/*
 * Checks order labels from the template model down to the printer bytes. Most tests start from the
 * standard layout or one freshly made element, change a single thing, and compare the exact
 * message, size, bitmap or byte string that results. Rendered codes are read back with a real
 * barcode decoder, so a code that merely looks right does not pass. Small helpers at the top build
 * the shared inputs and turn a PrintEngineError into its user message, with an empty string
 * standing for success. The tests share no state, so they can run in any order.
 */
#include "EngineFailure.h"
#include "core/JsonDecodeError.h"
#include "printing/PrintEngine.h"
#include "printing/PrintEngineError.h"
#include "printing/orderlabel/OrderLabelElementLibrary.h"
#include "printing/orderlabel/OrderLabelRenderer.h"

#include <QJsonDocument>
#include <QtTest>
#include "runner/TestRegistry.h"
#include <functional>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace tst_orderlabel {

namespace {
// Passed wherever the label code asks for a text function. Returning the argument unchanged keeps
// titles and prefixes as written in the source, which is why tests can compare with literals such
// as "昵称：".
QString identity(const QString &text) { return text; }

// Reads a code back from a canvas with a real decoder.
std::string decode(const OrderMonochromeCanvas &canvas, ZXing::BarcodeFormat format)
{
    // One grey byte per canvas pixel. The view built below refers to this buffer, so it has to
    // stay alive until ReadBarcode has returned.
    std::vector<uint8_t> gray(canvas.pixels.size());
    // The canvas marks ink with a nonzero value, while a luminance image needs ink dark: 1 becomes
    // 0 and 0 becomes 255. Without the swap the decoder would be given a negative of the code.
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = canvas.pixels[i] ? 0 : 255;
    const ZXing::ImageView view(gray.data(), int(canvas.width), int(canvas.height), ZXing::ImageFormat::Lum);
    // Restricting the decoder to the expected format means a symbol of another kind is not
    // accepted. A failed read gives an empty string, which then differs from the expected text in
    // the caller's comparison.
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? result.text() : std::string();
}

// A text element that passes validation on a 76 × 130 mm page. The id is fixed, so two of these in
// one layout are duplicates; callers that append many rely on the element count being refused
// before ids are compared.
OrderLabelElement validText()
{
    OrderLabelElement e = OrderLabelElement::make(OrderLabelElementKind::TEXT, 76000, 130000, identity);
    e.id = QStringLiteral("text-1");
    return e;
}

// True when no pixel is inked, which also holds for a bitmap without pixels. A caller that needs
// proof of drawing has to assert the opposite, as renderTextValues does.
bool blank(const MonochromeBitmap &bitmap)
{
    return std::none_of(bitmap.blackPixels().begin(), bitmap.blackPixels().end(), [](uint8_t p) { return p != 0; });
}

// A job for one standard label of 76 × 130 mm with the short sample order. The label size repeats
// the layout's own size, and a caller that wants several copies sets them afterwards.
ResolvedPrintJobV3 orderJob()
{
    ResolvedPrintJobV3 job;
    job.jobId = QStringLiteral("order-1");
    job.fontAssetVersion = QStringLiteral("noto-cjk-1");
    job.label.widthUm = 76000;
    job.label.heightUm = 130000;
    job.localOrderContext = OrderLabelRenderContext::sample(OrderLabelLayout::standard(identity), false, identity);
    return job;
}

// Columns of 40 and 30 mm, 70 mm together. Font, padding, spacing and border keep their defaults,
// and itemTableFitting states its expected heights in terms of those, so a changed default shows
// up there.
OrderLabelTable twoColumnTable()
{
    OrderLabelTable t;
    t.columns = {{QStringLiteral("PRODUCT_NAME"), QStringLiteral("商品名称"), 40000, QStringLiteral("left")},
                 {QStringLiteral("SPEC"), QStringLiteral("规格"), 30000, QStringLiteral("left")}};
    return t;
}

// The validated layout itself is dropped, since only the message matters here. An exception of
// another type is not caught and ends the test.
QString validationMessage(const OrderLabelLayout &layout)
{
    try {
        layout.validated();
        return {};
    } catch (const PrintEngineError &error) {
        return error.userMessage();
    }
}
} // namespace

// Qt Test pairs each slot with the slot of the same name plus "_data" and runs it once per row.
// The names therefore have to match exactly, and a renamed test needs its data slot renamed with
// it.
class TestOrderLabel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validationMessages_data();
    void validationMessages();
    void templateJson();
    void migrations();
    void standardLayoutAndContext();
    void elementFactoryAndResize();
    void libraryAndGeometry();
    void merchantRecords();
    void listLogic();
    void codesReadBack_data();
    void codesReadBack();
    void codeErrors();
    void textFitting();
    void renderStandardLayout_data();
    void renderStandardLayout();
    void renderPreviewWarnings();
    void renderTextValues();
    void renderRefusesResolutionBelowOne();
    void engineDrawsOrderLabels();
    void orderLabelExactBytes_data();
    void orderLabelExactBytes();
    void itemTableFitting();
    void itemTableColumnBoundaries();
    void minimumHeights();
    void geometryOfUnvalidatedElements();
    void fitTextScalesSpacing_data();
    void fitTextScalesSpacing();
    void canonicallyEquivalentRecords();
};

// The first column is a key that validationMessages turns into one change to the standard layout,
// the second the expected message. An empty message means the changed layout must still be valid.
// A key that no branch recognises leaves the layout untouched, so a misspelt key with an empty
// message would pass without testing anything.
void TestOrderLabel::validationMessages_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("valid") << "" << "";
    QTest::newRow("version first") << "version" << "不支持的订单模板版本";
    QTest::newRow("page 4999") << "page" << "纸张宽高需在 5–300 mm 内";
    QTest::newRow("no elements") << "empty" << "模板需要 1–64 个元素";
    QTest::newRow("65 elements") << "many" << "模板需要 1–64 个元素";
    QTest::newRow("duplicate ids") << "duplicate" << "元素编号重复";
    QTest::newRow("id with blank") << "id" << "元素编号无效";
    QTest::newRow("out of page") << "bounds" << "“收件地址”超出纸张范围";
    QTest::newRow("font 0.5 mm") << "font" << "字号需在 1–30 mm 内";
    QTest::newRow("rotation 90") << "rotation" << "元素对齐或旋转无效";
    QTest::newRow("padding too big") << "padding" << "文字区域不足以容纳内边距";
    QTest::newRow("field with content") << "content" << "订单字段不能保存实际订单内容";
    QTest::newRow("narrow barcode") << "barcode" << "订单条形码至少需要 50 × 10 mm，长订单号需增加宽度";
    QTest::newRow("qr not square") << "qr" << "订单二维码必须为至少 15 mm 的正方形";
    QTest::newRow("column sum") << "columns" << "表格列宽之和必须等于表格宽度";
    QTest::newRow("same column twice") << "spec twice" << "表格字段、列宽或标题无效";
    QTest::newRow("table too low") << "table height" << "表格高度不足以容纳表头和一行商品";
    QTest::newRow("thick line") << "line" << "边框粗细需在 0.1–2 mm 内";
    QTest::newRow("barcode overlap") << "overlap" << "订单号条形码区域与其他元素重叠，请保留空白区域";
    QTest::newRow("huge widths do not wrap") << "overflow" << "“收件地址”超出纸张范围";
    QTest::newRow("align justify") << "align" << "元素对齐或旋转无效";
    QTest::newRow("text without field") << "no source" << "文字需要选择数据字段";
    QTest::newRow("prefix of 101 characters") << "prefix 101" << "文字内容过长";
    // The limit of 100 counts characters as a reader sees them. Each of these is a thumb plus a
    // skin tone, two code points or four UTF-16 units, so the string is 400 units long and still
    // allowed.
    QTest::newRow("prefix of 100 emoji") << "prefix emoji" << "";
    QTest::newRow("static text of 2000 characters") << "text 2000" << "";
    QTest::newRow("static text of 2001 characters") << "text 2001" << "文字内容过长";
    QTest::newRow("negative padding") << "padding -1" << "文字内边距或行距无效";
    QTest::newRow("line spacing 10001") << "spacing" << "文字内边距或行距无效";
    QTest::newRow("barcode symbology") << "symbology" << "订单条形码必须使用订单号和 Code 128";
    QTest::newRow("barcode of the nickname") << "barcode source" << "订单条形码必须使用订单号和 Code 128";
    QTest::newRow("barcode quiet zone 8") << "quiet 8" << "条形码两侧需要保留 10 个模块的空白静区";
    QTest::newRow("barcode without quiet zone") << "quiet absent" << "条形码两侧需要保留 10 个模块的空白静区";
    QTest::newRow("barcode mirrored") << "barcode mirror" << "条形码不能镜像，以免影响识别";
    QTest::newRow("qr 16 mm") << "qr ok" << "";
    QTest::newRow("qr correction L") << "qr correction" << "二维码静区或纠错设置无效";
    QTest::newRow("qr quiet zone 10") << "qr quiet" << "二维码静区或纠错设置无效";
    QTest::newRow("qr mirrored") << "qr mirror" << "二维码不能镜像，以免影响识别";
    // Touching edges are no overlap. This row puts the code's bottom edge at 121000 µm, and the
    // overlap row below moves it down by a single micrometre.
    QTest::newRow("qr touching the order number") << "qr touching" << "";
    QTest::newRow("qr overlapping the order number") << "qr overlap" << "订单号二维码区域与其他元素重叠，请保留空白区域";
    QTest::newRow("table without settings") << "no table" << "缺少商品表格配置";
    QTest::newRow("column width 0") << "column 0" << "表格列宽无效";
    QTest::newRow("four columns") << "four columns" << "表格列宽无效";
    QTest::newRow("table font 0.999 mm") << "table font" << "表格字体、间距或边框无效";
    QTest::newRow("table border 2.001 mm") << "table border" << "表格字体、间距或边框无效";
    QTest::newRow("table overflow CUT") << "table overflow" << "表格超出范围处理无效";
    QTest::newRow("column exactly padding and border") << "narrow column" << "表格列宽不足以容纳内边距和边框";
    QTest::newRow("column just wider") << "column just wider" << "";
    QTest::newRow("rect border above its height") << "rect border" << "边框粗细不能超过元素宽高";
}

void TestOrderLabel::validationMessages()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    OrderLabelLayout layout = OrderLabelLayout::standard(identity);
    // The references below point into this list and stay usable until it is cleared or grows. Each
    // row makes one kind of change, so no branch uses a reference after another branch has emptied
    // or extended the list. A new row that combines changes must keep to that.
    auto &elements = layout.elements;
    OrderLabelElement &shop = elements[0];
    OrderLabelElement &address = elements[3];
    OrderLabelElement &table = elements[5];
    OrderLabelElement &barcode = elements[8];
    // Two faults at once: the width of 0 would also be refused, so the expected message shows that
    // the version is checked before the page size.
    if (change == QLatin1String("version")) { layout.schemaVersion = 2; layout.widthUm = 0; }
    if (change == QLatin1String("page")) layout.heightUm = 4999;
    if (change == QLatin1String("empty")) elements.clear();
    // The appended elements share the id "text-1", so this row also shows that the count is
    // checked before duplicate ids.
    if (change == QLatin1String("many")) while (elements.size() < 65) elements.append(validText());
    // The second element is also pushed far off the 76 mm page. The duplicate id must be reported
    // first, before the bounds of single elements.
    if (change == QLatin1String("duplicate")) { elements[1].id = elements[0].id; elements[1].xUm = 900000; }
    if (change == QLatin1String("id")) address.id += u' ';
    // The right edge lands on 76001 µm, one micrometre beyond the page.
    if (change == QLatin1String("bounds")) address.xUm = 76000 - address.widthUm + 1;
    if (change == QLatin1String("font")) elements[0].fontSizeUm = 500;
    if (change == QLatin1String("rotation")) elements[0].rotation = 90;
    // Padding is taken from both sides, so 5500 µm uses up 11 mm of the frame in each direction.
    if (change == QLatin1String("padding")) { address.paddingUm = 5500; }
    if (change == QLatin1String("content")) elements[1].text = QStringLiteral("小鹿");
    if (change == QLatin1String("barcode")) barcode.widthUm = 49999;
    // The width meets the 15 mm minimum exactly and the height is one micrometre larger, so what
    // is refused is the shape and not the size.
    if (change == QLatin1String("qr")) {
        barcode.type = OrderLabelElementKind::QR_CODE;
        barcode.widthUm = 15000;
        barcode.heightUm = 15001;
    }
    // The columns start at 42000 and 28000 µm, so the sum becomes 69999 in a table 70000 wide. The
    // sum has to match to the micrometre.
    if (change == QLatin1String("columns")) table.table->columns[1].widthUm -= 1;
    if (change == QLatin1String("spec twice")) table.table->columns[0].field = QStringLiteral("SPEC");
    if (change == QLatin1String("table height")) table.heightUm = 10599;
    if (change == QLatin1String("line")) {
        OrderLabelElement line = OrderLabelElement::make(OrderLabelElementKind::LINE, 76000, 130000, identity);
        line.borderWidthUm = 2001;
        elements.append(line);
    }
    // The barcode occupies 102000 to 118000 µm from the top, so an element starting at 117999
    // reaches one micrometre into it.
    if (change == QLatin1String("overlap")) elements[9].yUm = 117999;
    if (change == QLatin1String("align")) shop.align = QStringLiteral("justify");
    if (change == QLatin1String("no source")) shop.source.reset();
    if (change == QLatin1String("prefix 101")) shop.prefix = QString(101, u'a');
    // QString counts UTF-16 units, so repeated(100) gives 400 of them here. A check based on
    // QString::size() would refuse this prefix.
    if (change == QLatin1String("prefix emoji")) shop.prefix = QStringLiteral("\U0001F44D\U0001F3FB").repeated(100);
    // Covers the keys "text 2000" and "text 2001". The source becomes STATIC because an element
    // bound to an order field may not store text, and would be refused for that instead of for its
    // length.
    if (change.startsWith(QLatin1String("text 2"))) {
        shop.source = OrderLabelField::STATIC;
        shop.text = QString(change == QLatin1String("text 2000") ? 2000 : 2001, u'字');
    }
    if (change == QLatin1String("padding -1")) address.paddingUm = -1;
    if (change == QLatin1String("spacing")) address.lineSpacingUm = 10001;
    if (change == QLatin1String("symbology")) barcode.symbology = QStringLiteral("EAN13");
    if (change == QLatin1String("barcode source")) barcode.source = OrderLabelField::NICKNAME;
    if (change == QLatin1String("quiet 8")) barcode.quietZoneModules = 8;
    if (change == QLatin1String("quiet absent")) barcode.quietZoneModules.reset();
    if (change == QLatin1String("barcode mirror")) barcode.mirror = true;
    // The trailing space matters: it leaves out the bare "qr" key, which has its own branch above.
    // The rows handled here start from a valid code, and the branches below then spoil one
    // property, so this block has to come before them.
    if (change.startsWith(QLatin1String("qr "))) { // a valid 16 mm QR code where the barcode was
        barcode.type = OrderLabelElementKind::QR_CODE;
        barcode.widthUm = barcode.heightUm = 16000;
        barcode.quietZoneModules = 4;
        barcode.errorCorrection = QStringLiteral("M");
    }
    if (change == QLatin1String("qr correction")) barcode.errorCorrection = QStringLiteral("L");
    if (change == QLatin1String("qr quiet")) barcode.quietZoneModules = 10;
    if (change == QLatin1String("qr mirror")) barcode.mirror = true;
    if (change == QLatin1String("qr touching")) barcode.yUm = 121000 - 16000;
    if (change == QLatin1String("qr overlap")) barcode.yUm = 121000 - 16000 + 1;
    if (change == QLatin1String("no table")) table.table.reset();
    if (change == QLatin1String("column 0")) table.table->columns[0].widthUm = 0;
    // The four widths add up to 21000 + 14000 + 20000 + 15000 = 70000 µm, so the sum rule is met.
    // PRODUCT_NAME also occurs twice, yet the message expected is the one about widths, not the
    // one a repeated field gives.
    if (change == QLatin1String("four columns")) {
        table.table->columns[0].widthUm = 21000;
        table.table->columns[1].widthUm = 14000;
        table.table->columns.append({QStringLiteral("QUANTITY"), QStringLiteral("数量"), 20000, QStringLiteral("right")});
        table.table->columns.append({QStringLiteral("PRODUCT_NAME"), QStringLiteral("其他"), 15000, QStringLiteral("left")});
    }
    if (change == QLatin1String("table font")) table.table->fontSizeUm = 999;
    if (change == QLatin1String("table border")) table.table->borderWidthUm = 2001;
    if (change == QLatin1String("table overflow")) table.table->overflow = QStringLiteral("CUT");
    if (change == QLatin1String("narrow column") || change == QLatin1String("column just wider")) {
        // 10000 µm against 2 × (200 + padding): not wider at padding 4800, wider at 4799.
        table.table->columns[0].widthUm = 60000;
        table.table->columns[1].widthUm = 10000;
        table.table->paddingUm = change == QLatin1String("narrow column") ? 4800 : 4799;
    }
    // A border of 2000 µm is still within the 0.1–2 mm range, so the refusal comes from the height
    // of 1500. The frame ends at 129500 µm, inside the page and well below the barcode.
    if (change == QLatin1String("rect border")) {
        OrderLabelElement rect = OrderLabelElement::make(OrderLabelElementKind::RECT, 76000, 130000, identity);
        rect.yUm = 128000;
        rect.heightUm = 1500;
        rect.borderWidthUm = 2000;
        elements.append(rect);
    }
    // Position plus width would wrap round to -2 in 64 bits and seem to lie within the page. The
    // expected bounds message shows that the check does not trust a plain sum.
    if (change == QLatin1String("overflow")) {
        address.xUm = std::numeric_limits<qint64>::max();
        address.widthUm = std::numeric_limits<qint64>::max();
    }
    QCOMPARE(validationMessage(layout), message);
}

// Covers the stored form of a template, in which the layout is JSON text inside a string value of
// the record and the revision is a number written as text.
void TestOrderLabel::templateJson()
{
    const OrderLabelLayout layout = OrderLabelLayout::standard(identity);
    const QString layoutText = QString::fromUtf8(QJsonDocument(layout.toJson().toObject()).toJson());
    // An explicit plus sign is accepted and read as 12. The loop below gives the spellings that
    // are refused: empty, trailing letters and a leading space.
    QJsonObject record{{QStringLiteral("id"), QStringLiteral("t1")}, {QStringLiteral("templateName"), QStringLiteral("默认")},
                       {QStringLiteral("templateLayout"), layoutText}, {QStringLiteral("revision"), QStringLiteral("+12")}};
    const OrderLabelTemplate stored = OrderLabelTemplate::fromJson(record);
    QCOMPARE(stored.revision, 12);
    QCOMPARE(*stored.layout(), layout);
    for (const QString &bad : {QString(), QStringLiteral("1a"), QStringLiteral(" 1")}) {
        record.insert(QStringLiteral("revision"), bad);
        try {
            OrderLabelTemplate::fromJson(record);
            QFAIL("expected a decoding failure");
        } catch (const JsonDecodeError &error) {
            QCOMPARE(error.diagnostic(), QStringLiteral("Invalid template revision"));
        }
    }
    // Absent optional keys stay absent when written back.
    const QJsonObject line = layout.elements[5].toJson().toObject();
    QVERIFY(!line.contains(QStringLiteral("source")) && !line.contains(QStringLiteral("text")));
    QCOMPARE(OrderLabelElement::fromJson(line), layout.elements[5]);
    // An unknown element type fails the decoding instead of being skipped, so a template is not
    // loaded with an element silently missing.
    QJsonObject unknownType = layout.elements[0].toJson().toObject();
    unknownType.insert(QStringLiteral("type"), QStringLiteral("CIRCLE"));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, OrderLabelElement::fromJson(unknownType));
    // This layout is well-formed JSON but breaks a validation rule, with a font of 1 µm. layout()
    // then gives no value rather than throwing, so a caller has to test the result before using
    // it.
    OrderLabelTemplate invalid = stored;
    OrderLabelLayout broken = layout;
    broken.elements[0].fontSizeUm = 1;
    invalid.templateLayout = QString::fromUtf8(QJsonDocument(broken.toJson().toObject()).toJson());
    QVERIFY(!invalid.layout());
}

// Follows an older layout, with a QR code for the order number and a longer title for the spec
// column, through both migrations.
void TestOrderLabel::migrations()
{
    OrderLabelLayout layout;
    layout.widthUm = 76000;
    layout.heightUm = 130000;
    OrderLabelElement qr = OrderLabelElement::make(OrderLabelElementKind::QR_CODE, 76000, 130000, identity);
    qr.xUm = 30000;
    qr.yUm = 5000;
    qr.widthUm = qr.heightUm = 20000;
    OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 76000, 130000, identity);
    // The QR code ends at 25000 µm, and starting the table at 40000 keeps the two apart. The
    // layout has to be valid before migration, or the comparison below would already fail.
    table.yUm = 40000;
    table.table->columns[1].title = QStringLiteral("规格选项");
    layout.elements = {qr, table};
    QCOMPARE(validationMessage(layout), QString());
    const OrderLabelLayout migrated = layout.migratingLegacyOrderCodes().normalizingLegacySpecTitles();
    // The square code becomes a barcode as wide as the page: x goes from 30000 to 0 and the width
    // from 20000 to 76000, while top, height and id stay. Keeping the id lets whatever refers to
    // the element still find it.
    QVERIFY(migrated.elements[0].type == OrderLabelElementKind::BARCODE);
    QCOMPARE(migrated.elements[0].widthUm, 76000);
    QCOMPARE(migrated.elements[0].heightUm, 20000);
    QCOMPARE(migrated.elements[0].xUm, 0);
    QCOMPARE(migrated.elements[0].yUm, 5000);
    QCOMPARE(migrated.elements[0].id, qr.id);
    QCOMPARE(migrated.elements[1].table->columns[1].title, QStringLiteral("规格"));
    QCOMPARE(layout.editorIssueElementIDs(), QSet<QString>());
    // A page of 4 mm is itself below the allowed minimum of 5 mm, yet the call still names the
    // elements that no longer fit instead of failing.
    layout.widthUm = 4000;
    QCOMPARE(layout.editorIssueElementIDs(), (QSet<QString>{qr.id, table.id}));
}

void TestOrderLabel::standardLayoutAndContext()
{
    const OrderLabelLayout a = OrderLabelLayout::standard(identity);
    OrderLabelLayout b = OrderLabelLayout::standard(identity);
    QCOMPARE(a.elements.size(), 10);
    QCOMPARE(validationMessage(a), QString());
    QCOMPARE(a.elements[5].table->columns[0].widthUm, 42000);
    QCOMPARE(a.elements[5].table->columns[1].widthUm, 28000);
    // Two standard layouts differ at first because their elements get fresh ids. Once the ids are
    // copied across, the layouts are equal, which shows that nothing else varies between calls.
    QVERIFY(a != b);
    for (qsizetype i = 0; i < b.elements.size(); ++i)
        b.elements[i].id = a.elements[i].id;
    QCOMPARE(a, b);
    QCOMPARE(*a.elements[1].prefix, QStringLiteral("昵称："));
    // The shop name has a prefix that is present but empty, unlike an absent one.
    QCOMPARE(*a.elements[0].prefix, QString());

    // With true as its second argument the sample holds a long order of six items, enough to put
    // pressure on the table.
    OrderLabelRenderContext context = OrderLabelRenderContext::sample(a, true, identity);
    QCOMPARE(context.order.items.size(), 6);
    QCOMPARE(context.order.items[5].id, QStringLiteral("sample-6"));
    QCOMPARE(context.order.totalQuantity, 11);
    // From here each step empties a field and checks what is shown in its place. A missing order
    // number falls back to the record's id, and a missing creation time to the payment time.
    context.order.orderId.clear();
    QCOMPARE(context.value(OrderLabelField::ORDER_ID), context.order.id);
    context.order.createdAt.clear();
    context.order.paidAt = QStringLiteral("p");
    QCOMPARE(context.value(OrderLabelField::CREATED_TIME), QStringLiteral("p"));
    // A message of nothing but white space counts as empty, and an absent remark also reads as
    // empty, so callers of value() do not have to tell these cases apart.
    context.order.buyerMessage = QStringLiteral(" \n ");
    QCOMPARE(context.value(OrderLabelField::BUYER_MESSAGE), QString());
    context.order.sellerRemark.reset();
    QCOMPARE(context.value(OrderLabelField::SELLER_REMARK), QString());
    // A negative total is shown as it stands, neither clamped to zero nor hidden.
    context.order.totalQuantity = -3;
    QCOMPARE(context.value(OrderLabelField::TOTAL_QUANTITY), QStringLiteral("-3"));
}

void TestOrderLabel::elementFactoryAndResize()
{
    // The page is wider than it is high, so the side of the square must suit the height: 3000 +
    // 24000 = 27000 stays within 30000 µm.
    const OrderLabelElement qr = OrderLabelElement::make(OrderLabelElementKind::QR_CODE, 40000, 30000, identity);
    QCOMPARE(qr.xUm, 4000);
    QCOMPARE(qr.yUm, 3000);
    QCOMPARE(qr.widthUm, 24000);
    QCOMPARE(qr.heightUm, 24000);
    // 36 characters is the length of a UUID written with hyphens and without braces.
    QCOMPARE(qr.id.size(), 36);
    OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 76000, 100000, identity);
    QCOMPARE(table.widthUm, 66000);
    // The first column starts with 60 % of the table: 39600 of 66000 µm. After widening to 70000
    // it has 42000 and the other 28000, so the proportion is kept and the sum still equals the
    // table width, as validation demands.
    QCOMPARE(table.table->columns[0].widthUm, 39600);
    table.resizeWidth(70000);
    QCOMPARE(table.table->columns[0].widthUm, 42000);
    QCOMPARE(table.table->columns[1].widthUm, 28000);
    // A QR code has to stay square, so setting its width changes its height too. No page limit
    // applies here; 70000 µm is larger than the page it was made for.
    OrderLabelElement square = qr;
    square.resizeWidth(70000);
    QCOMPARE(square.heightUm, 70000);
    OrderLabelElement text = validText();
    // An empty text gives no usable title, so the element is listed under a general name instead.
    text.text = QString();
    QCOMPARE(text.title(), QStringLiteral("自定义文字"));
}

void TestOrderLabel::libraryAndGeometry()
{
    // Library items travel as text with a fixed prefix. The bare field name is refused below, and
    // so is QR_CODE after the field prefix, since it is no order field.
    const auto item = OrderLabelLibraryItem::decode(QStringLiteral("corvane-order-field:ORDER_ID"));
    QVERIFY(item);
    const OrderLabelElement e = item->makeElement(60000, 40000, identity);
    QCOMPARE(e.xUm, 5000);
    QCOMPARE(e.yUm, 4000);
    QCOMPARE(e.widthUm, 50000);
    QCOMPARE(e.heightUm, 10000);
    QCOMPARE(*e.prefix, QStringLiteral("订单号："));
    QVERIFY(!OrderLabelLibraryItem::decode(QStringLiteral("corvane-order-field:QR_CODE")));
    QVERIFY(!OrderLabelLibraryItem::decode(QStringLiteral("ORDER_ID")));
    QCOMPARE(OrderLabelLibraryItem::fields().size(), 10);
    QCOMPARE(OrderLabelLibraryItem::components().size(), 5);

    OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 76000, 130000, identity);
    // The narrower column holds 15000 of 45000 µm, one third. It limits how far the table can
    // shrink: at a width of 10200 it keeps 3400 µm.
    table.table->columns[0].widthUm = 30000;
    table.table->columns[1].widthUm = 15000;
    QCOMPARE(OrderLabelCanvasGeometry::minimumWidthUm(table), 10200);
    OrderLabelElement padded = validText();
    // Two paddings of 1500 µm and another 1000 for the text give the minimum of 4000.
    padded.paddingUm = 1500;
    QCOMPARE(OrderLabelCanvasGeometry::minimumWidthUm(padded), 4000);

    OrderLabelLayout page;
    page.widthUm = 60000;
    page.heightUm = 40000;
    OrderLabelElement start = validText();
    start.xUm = 5000;
    start.widthUm = 50000;
    // Drags the right edge of a box that runs from 5000 to 55000 µm on a page 60000 wide. The
    // helper varies only the horizontal distance and the page rotation, while the left edge should
    // stay where it is.
    auto right = [&](double canvasUnits, qint64 rotation) {
        return OrderLabelCanvasGeometry::resizedElement(start, QSizeF(canvasUnits, 0), OrderLabelResizeHandle::right, page,
                                                        rotation, 203);
    };
    // A long drag stops at the page edge. Shorter ones land on steps of 100 µm: one unit widens
    // the box by 300, a tenth of a unit leaves it alone. With the page turned by 180° the same
    // drag direction narrows it, here by 2600.
    QCOMPARE(right(100, 0).xUm + right(100, 0).widthUm, 60000);
    QCOMPARE(right(1, 0).widthUm, 50300);
    QCOMPARE(right(0.1, 0).widthUm, 50000);
    QCOMPARE(right(10, 180).widthUm, 47400);
    // An infinite distance returns the element unchanged, so a broken pointer value cannot reach
    // the stored layout.
    QCOMPARE(OrderLabelCanvasGeometry::resizedElement(start, QSizeF(qInf(), 0), OrderLabelResizeHandle::right, page, 0, 203), start);
}

void TestOrderLabel::merchantRecords()
{
    // The record mixes the tolerated cases: authenticated is null, ready is missing, "note" is an
    // unknown key, and the image address has its scheme in capitals. Each must be read without an
    // error.
    const QByteArray text = R"({"protocolVersion":1,"platform":"tiktok","shopName":"店","shopKey":"k","fetchedAt":"t","total":1,
        "listPath":"/orders","authenticated":null,"orders":[{"id":"1","orderId":"2","platform":"tiktok","createdAt":"c",
        "paidAt":"p","buyerName":"b","receiverName":"r","receiverAddress":"a","status":"s","amount":"9","amountSource":"x",
        "totalQuantity":2,"sourceFields":[],"buyerMessage":"","note":"dropped","items":[{"id":"i","name":"n","spec":"s",
        "quantity":"2","imageUrl":"HTTPS://img.example/a.png"}]}]})";
    const MerchantOrderSnapshot snapshot = MerchantOrderSnapshot::fromJsonText(text);
    QVERIFY(snapshot.authenticated);
    QVERIFY(snapshot.ready);
    // buyerMessage is present and empty while sellerRemark is absent. The two states are kept
    // apart, and the round trip through toJson below has to preserve them.
    QCOMPARE(snapshot.orders[0].buyerMessage, QString());
    QVERIFY(!snapshot.orders[0].sellerRemark);
    QVERIFY(snapshot.orders[0].items[0].imageURL());
    QCOMPARE(MerchantOrderSnapshot::fromJson(snapshot.toJson()), snapshot);
    // The types are strict and differ between two similar fields: the order's totalQuantity must
    // be a number, an item's quantity must be text. The last pair removes a required key
    // altogether.
    for (const auto &[from, to] : {std::pair{"\"totalQuantity\":2", "\"totalQuantity\":\"2\""},
                                   std::pair{"\"quantity\":\"2\"", "\"quantity\":2"},
                                   std::pair{"\"spec\":\"s\",", ""}}) {
        QByteArray broken = text;
        broken.replace(from, to);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MerchantOrderSnapshot::fromJsonText(broken));
    }
    MerchantOrderItem item;
    // An image address needs https and a host. The third case, an empty string, must give no
    // address rather than an error.
    for (const char *url : {"http://a.example/x", "https:///x", "", "not a url"}) {
        item.imageUrl = QString::fromLatin1(url);
        QVERIFY2(!item.imageURL(), url);
    }
}

void TestOrderLabel::listLogic()
{
    // The four orders share a phone number and a shipping time and differ in id, receiver name and
    // newness, so each search below can be traced to one field.
    auto presentation = [](const QString &id, bool isNew) {
        MerchantOrderPresentation p;
        p.order.id = id;
        p.order.receiverPhone = QStringLiteral("13812345678");
        p.order.receiverName = id == QLatin1String("C") ? QStringLiteral("ALICE") : QStringLiteral("bob");
        p.order.shipBy = QStringLiteral("tomorrow");
        p.isNew = isNew;
        return p;
    };
    const QList<MerchantOrderPresentation> list{presentation("A", false), presentation("B", true), presentation("C", false),
                                                presentation("D", true)};
    auto ids = [](const QList<MerchantOrderPresentation> &l) {
        QString s;
        for (const auto &p : l)
            s += p.order.id;
        return s;
    };
    // White space alone is no filter. New orders come first and the order within each group is
    // kept, so A B C D with B and D new becomes B D A C.
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral(" \n"))), QStringLiteral("BDAC"));
    // The blanks round the search text are trimmed, and the rest may match in the middle of a
    // field: 1234 lies inside 13812345678.
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral(" 1234 "))), QStringLiteral("BDAC"));
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral("alice"))), QStringLiteral("C"));
    // The shipping time is shared by the four orders but is not searched, so this finds nothing.
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral("tomorrow"))), QString());
}

void TestOrderLabel::codesReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("qr");
    // Nineteen digits are an odd number, so the encoder cannot write them as pairs alone. The next
    // row mixes letters, symbols and a run of digits, and the third is made of whole pairs.
    QTest::newRow("order number") << "6917664065710141345" << false;
    QTest::newRow("mixed") << "SO-2024 ~ab 99887766" << false;
    QTest::newRow("even digits") << "12345678" << false;
    QTest::newRow("qr order number") << "6917664065710141345" << true;
    // Text outside ASCII has to survive as UTF-8 in both the encoder and the decoder.
    QTest::newRow("qr chinese") << "订单号-测试-123" << true;
}

void TestOrderLabel::codesReadBack()
{
    QFETCH(QString, text);
    QFETCH(bool, qr);
    // 559 × 128 dots is the standard barcode frame, 70 × 16 mm, at 203 dpi. The canvas must have
    // the requested width even when the code does not fill it.
    const OrderMonochromeCanvas canvas = qr ? OrderLabelRenderer::qrCode(text, 240, 240) : OrderLabelRenderer::barcode(text, 559, 128);
    QCOMPARE(canvas.width, qr ? 240 : 559);
    const std::string read = decode(canvas, qr ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::Code128);
    QCOMPARE(QString::fromStdString(read), text);
}

void TestOrderLabel::codeErrors()
{
    auto message = [](auto make) -> QString {
        try {
            make();
            return {};
        } catch (const PrintEngineError &error) {
            return error.userMessage();
        }
    };
    QCOMPARE(message([] { OrderLabelRenderer::barcode(QStringLiteral("订单"), 559, 128); }),
             QStringLiteral("订单号需要 1–80 位可打印英文字母、数字或符号，才能生成条形码"));
    // The symbol is 156 modules wide and needs 10 empty modules on either side, 176 in all. In 200
    // dots a module could be just one dot wide, which is refused as too fine to print clearly.
    QCOMPARE(message([] { OrderLabelRenderer::barcode(QStringLiteral("6917664065710141345"), 200, 128); }),
             QStringLiteral("条形码宽度不足以清晰打印当前订单号，请增加宽度"));
    // The canvas is large enough here that only the length of the text counts. The limit lies
    // between 128, accepted on the next line, and 129.
    QCOMPARE(message([] { OrderLabelRenderer::qrCode(QString(129, u'a'), 2000, 2000); }), QStringLiteral("订单号为空或二维码内容过长"));
    QCOMPARE(message([] { OrderLabelRenderer::qrCode(QString(128, u'a'), 2000, 2000); }), QString());
    QCOMPARE(message([] { OrderLabelRenderer::qrCode(QStringLiteral("6917664065710141345"), 40, 40); }),
             QStringLiteral("二维码尺寸不足，请增加至至少 15 mm"));
    // Each Code 128 symbol is 11 modules; the order number uses set C pairs.
    QCOMPARE(OrderLabelRenderer::code128Modules("6917664065710141345").size(), size_t(156));
}

void TestOrderLabel::textFitting()
{
    // An empty text still gives one empty line, so code that measures or draws the result has at
    // least one line to work with.
    QCOMPARE(OrderLabelRenderer::wrap(QString(), 100, 24, false), QStringList{QString()});
    // A carriage return followed by a line feed is one break, and either alone is a break too. The
    // double line feed leaves an empty line in the result, which keeps the spacing of the original
    // text.
    QCOMPARE(OrderLabelRenderer::wrap(QStringLiteral("a\r\nb\rc\n\nd"), 400, 24, false),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(), QStringLiteral("d")}));
    QCOMPARE(OrderLabelRenderer::wrap(QStringLiteral("  ab  "), 400, 24, false), QStringList{QStringLiteral("ab")});
    // There are no spaces to break at, so the text has to be broken between characters. linesFit
    // then measures the lines that wrap produced, which ties the two methods to the same width.
    const QStringList lines = OrderLabelRenderer::wrap(QStringLiteral("纯手工穿戴甲美甲夏季款含工具包与胶水猫眼显白"), 120, 24, false);
    QVERIFY(lines.size() > 1);
    QVERIFY(OrderLabelRenderer::linesFit(lines, 120, 24, false));
    // A box 8 dots wide cannot hold the text even at the smallest size. The result still carries
    // that size, 8, so a caller must look at fits before taking the font as a success.
    const OrderLabelTextFit small = OrderLabelRenderer::fitText(QStringLiteral("abc"), 8, 100, 24, 8, 0, false);
    QVERIFY(!small.fits);
    QCOMPARE(small.font, 8);
    const OrderLabelTextFit roomy = OrderLabelRenderer::fitText(QStringLiteral("abc"), 400, 100, 24, 8, 4, false);
    QVERIFY(roomy.fits);
    QCOMPARE(roomy.font, 24);
    QCOMPARE(roomy.lineHeight, OrderLabelRenderer::lineHeight(24, 4));
    // The box is as high as the largest font and too narrow for the text on one line at that size,
    // so the fit has to come from a smaller font.
    const OrderLabelTextFit shrunk = OrderLabelRenderer::fitText(QStringLiteral("订单号：6917664065710141345"), 200, 40, 40, 8, 0, false);
    QVERIFY(shrunk.fits);
    QVERIFY(shrunk.font < 40);
}

// Covers common printer resolutions and also 192, the one engineDrawsOrderLabels uses when a label
// is narrowed to fit a page of 576 dots.
void TestOrderLabel::renderStandardLayout_data()
{
    QTest::addColumn<qint64>("dpi");
    for (qint64 dpi : {192, 200, 203, 300, 600})
        QTest::newRow(QByteArray::number(dpi).constData()) << dpi;
}

void TestOrderLabel::renderStandardLayout()
{
    QFETCH(qint64, dpi);
    const OrderLabelRenderer renderer;
    const OrderLabelRenderContext context = OrderLabelRenderContext::sample(OrderLabelLayout::standard(identity), false, identity);
    const OrderLabelRenderResult result = renderer.render(context, dpi, false);
    // The page size comes from the same conversion the printer code uses. At 203 dpi, 76 mm is
    // 607.4 dots, rounded to 607.
    QCOMPARE(result.bitmap.width(), PhysicalPrintGeometry::dots(76000, dpi));
    QCOMPARE(result.bitmap.height(), PhysicalPrintGeometry::dots(130000, dpi));
    QVERIFY(result.warnings.isEmpty());
    // The barcode frame of the page reads back as the order number.
    const qint64 x = PhysicalPrintGeometry::dots(3000, dpi), y = PhysicalPrintGeometry::dots(102000, dpi);
    const qint64 w = PhysicalPrintGeometry::dots(70000, dpi), h = PhysicalPrintGeometry::dots(16000, dpi);
    // The crop is placed in a white frame with 20 dots on each side, so that the decoder sees
    // clear paper around the code whatever lies close to it on the page.
    OrderMonochromeCanvas frame = OrderMonochromeCanvas::blank(w + 40, h + 40);
    frame.stamp(result.bitmap.cropped(x, y, w, h), 20, 20);
    QCOMPARE(QString::fromStdString(decode(frame, ZXing::BarcodeFormat::Code128)), QStringLiteral("6917664065710141345"));
    // The shop name line has ink inside its frame, and nothing lies in the margin left of it.
    bool marginInked = false;
    // The elements start 3 mm from the left edge, 24 dots at 203 dpi. The last of those columns is
    // left out, which allows for an edge that rounds the other way.
    for (qint64 r = 0; r < result.bitmap.height(); ++r)
        for (qint64 c = 0; c < PhysicalPrintGeometry::dots(3000, dpi) - 1; ++c)
            marginInked = marginInked || result.bitmap.isBlack(c, r);
    QVERIFY(!marginInked);
}

// A preview draws what it can and collects the problems as warnings; a print of the same order is
// refused. This test gives one context to both.
void TestOrderLabel::renderPreviewWarnings()
{
    const OrderLabelRenderer renderer;
    OrderLabelLayout layout = OrderLabelLayout::standard(identity);
    layout.elements[9].yUm = 117000; // overlaps the barcode
    layout.elements[2].paddingUm = 3400; // too little room for the text
    OrderLabelRenderContext context = OrderLabelRenderContext::sample(layout, true, identity);
    // Both the number and the id are replaced, because an empty or missing number would fall back
    // to the id. Chinese characters cannot be put in a Code 128 symbol, so the barcode element
    // must report an error of its own.
    context.order.orderId = QStringLiteral("订单");
    context.order.id = QStringLiteral("订单");
    const OrderLabelRenderResult result = renderer.render(context, 203, true);
    // The problem of the whole layout comes first, ahead of those found while single elements are
    // drawn.
    QCOMPARE(result.warnings.value(0), QStringLiteral("订单号条形码区域与其他元素重叠，请保留空白区域"));
    QVERIFY(result.warnings.contains(QStringLiteral("“收件人”缩至最小字号仍无法完整显示，请增大元素框或减小内边距；当前无法打印")));
    QVERIFY(result.warnings.contains(QStringLiteral("“订单号条形码”：订单号需要 1–80 位可打印英文字母、数字或符号，才能生成条形码")));
    QVERIFY_THROWS_EXCEPTION(PrintEngineError, renderer.render(context, 203, false));
    // Some limits hold even for a preview. With too many elements the render throws rather than
    // returning a warning, since the 65th element is past what may be drawn at all.
    layout.elements.clear();
    while (layout.elements.size() < 65)
        layout.elements.append(validText());
    context.layout = layout;
    try {
        renderer.render(context, 203, true);
        QFAIL("65 elements must be refused");
    } catch (const PrintEngineError &error) {
        QCOMPARE(error.userMessage(), QStringLiteral("纸张宽高需在 5–300 mm 内，元素最多 64 个"));
    }
}

void TestOrderLabel::renderTextValues()
{
    const OrderLabelRenderer renderer;
    OrderLabelLayout layout;
    layout.widthUm = 60000;
    layout.heightUm = 40000;
    // A buyer-message box far too small for its prefix: drawing it at all would fail.
    OrderLabelElement message = OrderLabelLibraryItem::ofField(OrderLabelField::BUYER_MESSAGE).makeElement(60000, 40000, identity);
    message.widthUm = message.heightUm = 3000;
    layout.elements = {message};
    OrderLabelRenderContext context = OrderLabelRenderContext::sample(layout, false, identity);
    // An absent, an empty and a blank message are treated alike: the element is skipped together
    // with its prefix, so neither a stray label nor a warning appears.
    for (const auto &value : {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral(" \n"))}) {
        context.order.buyerMessage = value;
        for (bool preview : {false, true}) {
            const OrderLabelRenderResult result = renderer.render(context, 203, preview);
            QVERIFY(blank(result.bitmap));
            QVERIFY(result.warnings.isEmpty());
        }
    }
    // The counter-check: with a single character the same box does fail, so the blank results
    // above come from skipping the element and not from a prefix that happened to fit.
    context.order.buyerMessage = QStringLiteral("快");
    QCOMPARE(failure([&] { renderer.render(context, 203, false); }),
             QStringLiteral("“买家留言”缩至最小字号仍无法完整显示，请增大元素框或减小内边距"));

    // An order without number and id shows "—" between prefix and suffix, as a static "—" would.
    OrderLabelElement orderId = OrderLabelLibraryItem::ofField(OrderLabelField::ORDER_ID).makeElement(60000, 40000, identity);
    orderId.suffix = QStringLiteral("#");
    context.layout.elements = {orderId};
    // Both fields have to be cleared, because the number falls back to the id. Only then is the
    // dash shown.
    context.order.orderId.clear();
    context.order.id.clear();
    const MonochromeBitmap shown = renderer.render(context, 203, false).bitmap;
    OrderLabelElement dash = orderId;
    dash.source = OrderLabelField::STATIC;
    dash.text = QStringLiteral("—");
    context.layout.elements = {dash};
    // Equality with the static dash would also hold for two empty pages, so the first bitmap is
    // checked for ink before the two are compared.
    QVERIFY(!blank(shown));
    QCOMPARE(renderer.render(context, 203, false).bitmap, shown);
    // A text of characters that draw nothing (a "blank" nickname) prints nothing and fails nothing.
    dash.text = QStringLiteral("\u3164 \u2800\u200B");
    dash.prefix.reset();
    dash.suffix.reset();
    context.layout.elements = {dash};
    for (bool preview : {false, true})
        QVERIFY(blank(renderer.render(context, 203, preview).bitmap));
}

// A resolution of 0 would make each size zero dots, and a negative one would make sizes negative.
// The refusal applies to previews too, so it is not turned into a warning.
void TestOrderLabel::renderRefusesResolutionBelowOne()
{
    const OrderLabelRenderer renderer;
    const OrderLabelRenderContext context = OrderLabelRenderContext::sample(OrderLabelLayout::standard(identity), false, identity);
    for (qint64 dpi : {0, -203})
        for (bool preview : {false, true})
            QCOMPARE(failure([&] { renderer.render(context, dpi, preview); }), QStringLiteral("打印 DPI 无效"));
}

// The enums are passed as int, so their types need no registration with Qt's meta-type system, and
// are cast back in the test. The two ESC/POS rows expect identical bytes: for this job the banded
// mode changes nothing.
void TestOrderLabel::orderLabelExactBytes_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("mode");
    QTest::newRow("tspl") << int(PrinterInstructionLanguage::tspl) << int(PrinterOutputMode::standard);
    QTest::newRow("escpos") << int(PrinterInstructionLanguage::escPos) << int(PrinterOutputMode::standard);
    QTest::newRow("escpos banded") << int(PrinterInstructionLanguage::escPos) << int(PrinterOutputMode::bandedPage);
}

void TestOrderLabel::orderLabelExactBytes()
{
    QFETCH(int, language);
    QFETCH(int, mode);
    ResolvedPrintJobV3 job = orderJob();
    job.label.copies = 2;
    // The expected page is drawn directly by the renderer, without the engine. The engine's output
    // must then wrap exactly these pixels, with no scaling or shift added on the way.
    const MonochromeBitmap page = OrderLabelRenderer().render(*job.localOrderContext, 203, false).bitmap;
    QCOMPARE(page.width(), 607);
    QCOMPARE(page.height(), 1039);
    QByteArray expected;
    if (PrinterInstructionLanguage(language) == PrinterInstructionLanguage::tspl) {
        // A row of 607 dots takes 76 bytes, the last one partly used. TSPL prints a dot where the
        // bit is 0, hence packedBits(false) here and packedBits(true) for ESC/POS. The number of
        // copies goes into the PRINT command.
        expected = "SIZE 76.000 mm,130.000 mm\r\nGAP 0.000 mm,0.000 mm\r\nDIRECTION 1\r\nDENSITY 15\r\nSET TEAR ON\r\n"
                   "SET PEEL OFF\r\nCLS\r\nBITMAP 0,0,76,1039,0,"
            + page.packedBits(false) + "\r\nPRINT 1,2\r\n";
    } else { // one band of the whole page in slices of 128 rows, one label sent once per copy
        const QByteArray bits = page.packedBits(true);
        QByteArray label = QByteArray::fromHex("1B401B3301");
        // 1039 rows make eight slices of 128 and a last one of 15. The slice height is written low
        // byte first, 128 as 80 00 and 15 as 0F 00, like the fixed 4C00 for the 76-byte row.
        for (qint64 top = 0; top < 1039; top += 128) {
            const qint64 n = std::min<qint64>(128, 1039 - top);
            label += QByteArray::fromHex("1D7630004C00") + char(n % 256) + char(n / 256);
            label += bits.mid(top * 76, n * 76);
        }
        label += QByteArray::fromHex("1B320A1D564110");
        expected = label;
    }
    PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage(language), 203);
    profile.outputMode = PrinterOutputMode(mode);
    const EncodedPrintJob encoded = PrintEngine().encode(job, profile);
    QCOMPARE(encoded.widthDots, 607);
    QCOMPARE(encoded.heightDots, 1039);
    QVERIFY(encoded.bytes == expected);
    // The copies are counted in one place only: TSPL carries them in its own command and is sent
    // once, while the ESC/POS bytes hold one label and are sent twice. Doing both would print four
    // labels.
    QCOMPARE(encoded.repeatCount, PrinterInstructionLanguage(language) == PrinterInstructionLanguage::escPos ? 2 : 1);
}

void TestOrderLabel::itemTableFitting()
{
    // At 203 dpi: padding 8, stroke 2, fonts 24, line spacing 4 dots.
    OrderLabelTable t = twoColumnTable();
    MerchantOrderItem item;
    item.name = QStringLiteral("A");
    item.quantity = QStringLiteral("1");
    // The column widths in dots: 40 mm gives 320, and the second column takes the rest of the 559.
    const QList<qint64> widths{320, 239};
    // The height of a row with one line of text: the line itself, padding above and below, and one
    // rule. The outline adds two strokes to the whole table, so the heights below can be traced to
    // the dot.
    const qint64 band = OrderLabelRenderer::lineHeight(24, 4) + 2 * 8 + 2;
    const qint64 exact = band + band + 2 * 2; // header band, one item band, outline

    OrderLabelTableFit fit = OrderLabelRenderer::fitTable(t, {item}, widths, exact, 203);
    QVERIFY(fit.fits);
    QCOMPARE(fit.font, 24);
    QCOMPARE(fit.headerFont, 24);
    QCOMPARE(fit.headerHeight, band);
    QCOMPARE(fit.rows.value(0).value(1), QStringList{QStringLiteral("—")}); // empty spec
    // One dot less than needed already forces a smaller font. The table still fits, so the
    // shrinking happens before anything is given up.
    fit = OrderLabelRenderer::fitTable(t, {item}, widths, exact - 1, 203);
    QVERIFY(fit.fits);
    QVERIFY(fit.font < 24);
    // One more item shrinks every font of the table, not just the new row's.
    fit = OrderLabelRenderer::fitTable(t, {item, item}, widths, exact, 203);
    QVERIFY(fit.fits);
    QVERIFY(fit.font < 24);
    QCOMPARE(fit.headerFont, fit.font);

    // No items: header, rule and outline only.
    fit = OrderLabelRenderer::fitTable(t, {}, widths, band + 4, 203);
    QVERIFY(fit.fits);
    QCOMPARE(fit.headerFont, 24);
    QVERIFY(fit.rows.isEmpty());
    fit = OrderLabelRenderer::fitTable(t, {}, widths, band + 3, 203);
    QVERIFY(fit.headerFont < 24);

    // Item font 3 mm and header font 4 mm (24 and 32 dots) shrink by one scale.
    t.headerFontSizeUm = 4000;
    const qint64 full = OrderLabelRenderer::lineHeight(32, 4) + 18 + band + 4;
    fit = OrderLabelRenderer::fitTable(t, {item}, widths, full, 203);
    QVERIFY(fit.fits);
    QCOMPARE(fit.font, 24);
    QCOMPARE(fit.headerFont, 32);
    fit = OrderLabelRenderer::fitTable(t, {item}, widths, full - 1, 203);
    QVERIFY(fit.fits);
    QVERIFY(fit.headerFont < 32);
    QCOMPARE(fit.font, std::max<qint64>(8, std::lround(fit.headerFont * 24.0 / 32.0)));
    QCOMPARE(fit.rowLine, OrderLabelRenderer::lineHeight(fit.font, std::lround(fit.headerFont * 4.0 / 32.0)));
    // Even 1 mm does not fit: both fonts are exactly 1 mm (8 dots), the item font raised to it.
    fit = OrderLabelRenderer::fitTable(t, {item}, widths, 10, 203);
    QVERIFY(!fit.fits);
    QCOMPARE(fit.font, 8);
    QCOMPARE(fit.headerFont, 8);

    // Without a header the header font plays no part.
    t.showHeader = false;
    // 30 mm would be 240 dots, far more than the box is high. If a hidden header still took part,
    // the items would shrink.
    t.headerFontSizeUm = 30000;
    fit = OrderLabelRenderer::fitTable(t, {item}, widths, band + 4, 203);
    QVERIFY(fit.fits);
    QCOMPARE(fit.font, 24);
    QCOMPARE(fit.headerHeight, 0);

    // A column without inner width never fits once there is an item or a header.
    const QList<qint64> squeezed{20, 539};
    QVERIFY(OrderLabelRenderer::fitTable(t, {}, squeezed, 100, 203).fits);
    QVERIFY(!OrderLabelRenderer::fitTable(t, {item}, squeezed, 1000, 203).fits);
    t.showHeader = true;
    QVERIFY(!OrderLabelRenderer::fitTable(t, {}, squeezed, 1000, 203).fits);
}

void TestOrderLabel::itemTableColumnBoundaries()
{
    // 23.333 + 23.333 + 23.334 mm at 203 dpi: the running sums round to 186 and 373, the last
    // column takes the rest of the 559 dots.
    OrderLabelElement e = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 76000, 130000, identity);
    // Without a header and without items the table draws no text, just its outline and the rules
    // between columns, so the inked columns can be read straight from the pixels.
    e.table->showHeader = false;
    e.table->columns = {{QStringLiteral("PRODUCT_NAME"), QStringLiteral("名称"), 23333, QStringLiteral("left")},
                        {QStringLiteral("SPEC"), QStringLiteral("规格"), 23333, QStringLiteral("left")},
                        {QStringLiteral("QUANTITY"), QStringLiteral("数量"), 23334, QStringLiteral("left")}};
    OrderMonochromeCanvas canvas = OrderMonochromeCanvas::blank(559, 40);
    QStringList warnings;
    OrderLabelRenderer().drawTable(e, {}, 203, canvas, warnings, false);
    QVERIFY(warnings.isEmpty());
    // A column counts when it is inked from top to bottom, which picks out the vertical strokes;
    // the horizontal ones of the outline cover just a few of the 40 rows. Each stroke is two dots
    // wide and an inner rule starts on its boundary. Rounding each width by itself would put the
    // second rule at 372 instead of 373.
    QList<qint64> fullColumns;
    for (qint64 x = 0; x < canvas.width; ++x) {
        bool full = true;
        for (qint64 y = 0; y < canvas.height && full; ++y)
            full = canvas.pixels[size_t(y * canvas.width + x)] != 0;
        if (full)
            fullColumns << x;
    }
    QCOMPARE(fullColumns, (QList<qint64>{0, 1, 186, 187, 373, 374, 557, 558}));
}

void TestOrderLabel::minimumHeights()
{
    OrderLabelElement text = validText(); // font 3.5 mm, spacing and padding 0.5 mm
    // The expected height is rebuilt here: font face, line spacing, 4 dots and padding above and
    // below. One more dot is added before converting to micrometres and rounding up, so the box
    // does not lose a dot when it is converted back. The result is never below 3 mm.
    auto expected = [&](qint64 d) {
        const qint64 face = OrderLabelRenderer::faceHeight(PhysicalPrintGeometry::dots(3500, d));
        const qint64 t = face + PhysicalPrintGeometry::dots(500, d) + 4 + 2 * PhysicalPrintGeometry::dots(500, d);
        return std::max<qint64>(3000, qint64(std::ceil(double(t + 1) * 25400.0 / double(d))));
    };
    const qint64 at200 = OrderLabelCanvasGeometry::minimumHeightUm(text, 200);
    QCOMPARE(at200, expected(200));
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(text, 150), at200); // measured as 200 dpi
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(text, 0), at200);
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(text, 203), expected(203));
    // Guards the comparisons above. At 200 and 203 dpi the font is 28 dots and the spacing 4 in
    // both cases, so the results differ only through the conversion back to micrometres; if they
    // were equal, the clamping to 200 would go untested.
    QVERIFY(expected(203) != at200);
    OrderLabelElement line = OrderLabelElement::make(OrderLabelElementKind::LINE, 76000, 130000, identity);
    // A line needs 500 µm at least, even when its border is thinner, and grows with the border
    // beyond that.
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(line, 203), 500);
    line.borderWidthUm = 800;
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(line, 203), 800);
}

void TestOrderLabel::geometryOfUnvalidatedElements()
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Sizes straight from an unvalidated layout saturate instead of wrapping round to small values.
    OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 76000, 130000, identity);
    // Half the maximum plus one is 2 to the power of 62. Either value is representable, but their
    // sum is one more than a qint64 can hold, so adding the two fonts is what must not wrap.
    table.table->fontSizeUm = kMax / 2 + 1;
    table.table->headerFontSizeUm = kMax / 2 + 1;
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(table, 203), kMax);
    table.table->fontSizeUm = 3000;
    table.table->headerFontSizeUm = 3000;
    table.table->paddingUm = kMax;
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(table, 203), kMax);
    OrderLabelElement text = validText();
    text.lineSpacingUm = kMax;
    // The text height is computed in floating point and capped at 9e18, slightly below the largest
    // qint64, so that converting it back to an integer stays in range.
    QCOMPARE(OrderLabelCanvasGeometry::minimumHeightUm(text, 203), qint64(9e18));
    // Such an element fills the page height when resized.
    OrderLabelLayout page;
    page.widthUm = 60000;
    page.heightUm = 40000;
    // The drag distance is zero, so the change comes from the minimum height alone. It exceeds the
    // page, and the result is clamped to the page: top at 0 and a height of 40000.
    const OrderLabelElement resized = OrderLabelCanvasGeometry::resizedElement(text, QSizeF(0, 0), OrderLabelResizeHandle::bottom,
                                                                               page, 0, 203);
    QCOMPARE(resized.yUm, 0);
    QCOMPARE(resized.heightUm, 40000);
}

void TestOrderLabel::fitTextScalesSpacing_data()
{
    QTest::addColumn<qint64>("font");
    QTest::addColumn<qint64>("spacing");
    // Maximum 24 dots with 4 dots of spacing: 12 dots use 2, 18 dots use 3.
    QTest::newRow("12 dots") << qint64(12) << qint64(2);
    QTest::newRow("18 dots") << qint64(18) << qint64(3);
}

// The spacing shrinks along with the font. If it stayed at 4 dots, a line of the expected font
// would be taller than the box and the search would settle on a smaller size.
void TestOrderLabel::fitTextScalesSpacing()
{
    QFETCH(qint64, font);
    QFETCH(qint64, spacing);
    // A box exactly one line high at that size and spacing.
    const qint64 height = OrderLabelRenderer::lineHeight(font, spacing);
    const OrderLabelTextFit fit = OrderLabelRenderer::fitText(QStringLiteral("ab"), 400, height, 24, 8, 4, false);
    QVERIFY(fit.fits);
    QCOMPARE(fit.font, font);
    QCOMPARE(fit.lineHeight, height);
}

void TestOrderLabel::canonicallyEquivalentRecords()
{
    // The same text can be stored as one code point or as a letter with combining marks. QString
    // compares code units and finds these different, so the records' own comparison has to even
    // them out.
    const MerchantOrderRecord composed = [] {
        MerchantOrderRecord r = OrderLabelRenderContext::sample(OrderLabelLayout::standard(identity), false, identity).order;
        r.buyerName = QStringLiteral("Jos\u00E9");
        r.items[0].spec = QStringLiteral("\u00C5 / M");
        r.buyerMessage = QStringLiteral("caf\u00E9");
        // One string is placed at each kind of location: a plain field, a field of a nested item,
        // an optional and a list. A comparison that forgets one of them fails here.
        r.sourceFields = {QStringLiteral("\u1E69")};
        return r;
    }();
    MerchantOrderRecord decomposed = composed;
    decomposed.buyerName = QStringLiteral("Jose\u0301");
    decomposed.items[0].spec = QStringLiteral("A\u030A / M");
    decomposed.buyerMessage = QStringLiteral("cafe\u0301");
    decomposed.sourceFields = {QStringLiteral("s\u0323\u0307")};
    QVERIFY(composed == decomposed);
    // The presentation and the snapshot wrap the record, so they must use its comparison and treat
    // their own text the same way.
    const MerchantOrderPresentation shownComposed{composed, true, false}, shownDecomposed{decomposed, true, false};
    QVERIFY(shownComposed == shownDecomposed);
    MerchantOrderSnapshot a, b;
    a.shopName = QStringLiteral("\u00C5ngstr\u00F6m");
    b.shopName = QStringLiteral("A\u030Angstro\u0308m");
    a.orders = {composed};
    b.orders = {decomposed};
    QVERIFY(a == b);

    MerchantOrderRecord other = decomposed;
    // Dropping the accent is a real difference. The checks from here on make sure that the
    // comparison has not become too lenient.
    other.buyerName = QStringLiteral("Jose");
    QVERIFY(!(composed == other));
    other = decomposed;
    other.buyerMessage = QString(); // present and empty is not absent
    MerchantOrderRecord absent = other;
    absent.buyerMessage.reset();
    QVERIFY(!(other == absent));
    other = decomposed;
    other.items[0].name = QStringLiteral("\uFB01"); // a compatibility ligature is not canonically "fi"
    MerchantOrderRecord ligature = decomposed;
    ligature.items[0].name = QStringLiteral("fi");
    QVERIFY(!(other == ligature));
}

// Runs the engine with one standard order label: a page too wide for the printer, the combinations
// of mode and language, and a bitmap at a resolution that is not the printer's own.
void TestOrderLabel::engineDrawsOrderLabels()
{
    ResolvedPrintJobV3 job;
    job.jobId = QStringLiteral("order-1");
    job.fontAssetVersion = QStringLiteral("noto-cjk-1");
    job.label.widthUm = 76000;
    job.label.heightUm = 130000;
    job.localOrderContext = OrderLabelRenderContext::sample(OrderLabelLayout::standard(identity), false, identity);
    PrinterProfile cpcl = PrinterProfile::genericProfile(PrinterInstructionLanguage::cpcl, 203);
    cpcl.cpclMaxPageWidthDots = 576;
    const PrintEngine engine;
    // 607 dots requested; the page is drawn at 192 dpi and centred on the 576-dot page.
    const EncodedPrintJob encoded = engine.encode(job, cpcl);
    QCOMPARE(encoded.widthDots, 576);
    QVERIFY(encoded.bytes.startsWith("! 0 203 203 1039 1\r\nPAGE-WIDTH 576\r\nCG 72 1039 0 0 "));
    // Only checks that each mode can be encoded for both languages, including modes a generic
    // profile does not start with; the exact bytes are compared in orderLabelExactBytes.
    for (auto mode : {PrinterOutputMode::standard, PrinterOutputMode::wholePage, PrinterOutputMode::bandedPage}) {
        for (auto language : {PrinterInstructionLanguage::tspl, PrinterInstructionLanguage::escPos}) {
            PrinterProfile p = PrinterProfile::genericProfile(language, 203);
            p.outputMode = mode;
            QVERIFY(!engine.encode(job, p).bytes.isEmpty());
        }
    }
    // A print queue's own resolution.
    const MonochromeBitmap page = engine.renderOrderBitmap(job, cpcl, PageGeometry::atResolution(job.label, 150));
    QCOMPARE(page.width(), PhysicalPrintGeometry::dots(76000, 150));
}

NIMBREL_TEST_MAIN(TestOrderLabel)

} // namespace tst_orderlabel

#include "tst_orderlabel.moc"
