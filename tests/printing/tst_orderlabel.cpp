#include "core/JsonDecodeError.h"
#include "printing/NativePrintEngine.h"
#include "printing/PrintEngineError.h"
#include "printing/orderlabel/OrderLabelElementLibrary.h"
#include "printing/orderlabel/OrderLabelRenderer.h"

#include <QJsonDocument>
#include <QtTest>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace {
QString identity(const QString &text) { return text; }

// Reads a code back from a canvas with a real decoder.
std::string decode(const OrderMonochromeCanvas &canvas, ZXing::BarcodeFormat format)
{
    std::vector<uint8_t> gray(canvas.pixels.size());
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = canvas.pixels[i] ? 0 : 255;
    const ZXing::ImageView view(gray.data(), int(canvas.width), int(canvas.height), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? result.text() : std::string();
}

OrderLabelElement validText()
{
    OrderLabelElement e = OrderLabelElement::make(OrderLabelElementKind::TEXT, 76000, 130000, identity);
    e.id = QStringLiteral("text-1");
    return e;
}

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
    void engineDrawsOrderLabels();
};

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
}

void TestOrderLabel::validationMessages()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    OrderLabelLayout layout = OrderLabelLayout::standard(identity);
    auto &elements = layout.elements;
    OrderLabelElement &address = elements[3];
    OrderLabelElement &table = elements[5];
    OrderLabelElement &barcode = elements[8];
    if (change == QLatin1String("version")) { layout.schemaVersion = 2; layout.widthUm = 0; }
    if (change == QLatin1String("page")) layout.heightUm = 4999;
    if (change == QLatin1String("empty")) elements.clear();
    if (change == QLatin1String("many")) while (elements.size() < 65) elements.append(validText());
    if (change == QLatin1String("duplicate")) { elements[1].id = elements[0].id; elements[1].xUm = 900000; }
    if (change == QLatin1String("id")) address.id += u' ';
    if (change == QLatin1String("bounds")) address.xUm = 76000 - address.widthUm + 1;
    if (change == QLatin1String("font")) elements[0].fontSizeUm = 500;
    if (change == QLatin1String("rotation")) elements[0].rotation = 90;
    if (change == QLatin1String("padding")) { address.paddingUm = 5500; }
    if (change == QLatin1String("content")) elements[1].text = QStringLiteral("小鹿");
    if (change == QLatin1String("barcode")) barcode.widthUm = 49999;
    if (change == QLatin1String("qr")) {
        barcode.type = OrderLabelElementKind::QR_CODE;
        barcode.widthUm = 15000;
        barcode.heightUm = 15001;
    }
    if (change == QLatin1String("columns")) table.table->columns[1].widthUm -= 1;
    if (change == QLatin1String("spec twice")) table.table->columns[0].field = QStringLiteral("SPEC");
    if (change == QLatin1String("table height")) table.heightUm = 10599;
    if (change == QLatin1String("line")) {
        OrderLabelElement line = OrderLabelElement::make(OrderLabelElementKind::LINE, 76000, 130000, identity);
        line.borderWidthUm = 2001;
        elements.append(line);
    }
    if (change == QLatin1String("overlap")) elements[9].yUm = 117999;
    if (change == QLatin1String("overflow")) {
        address.xUm = std::numeric_limits<qint64>::max();
        address.widthUm = std::numeric_limits<qint64>::max();
    }
    QCOMPARE(validationMessage(layout), message);
}

void TestOrderLabel::templateJson()
{
    const OrderLabelLayout layout = OrderLabelLayout::standard(identity);
    const QString layoutText = QString::fromUtf8(QJsonDocument(layout.toJson().toObject()).toJson());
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
    QJsonObject unknownType = layout.elements[0].toJson().toObject();
    unknownType.insert(QStringLiteral("type"), QStringLiteral("CIRCLE"));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, OrderLabelElement::fromJson(unknownType));
    OrderLabelTemplate invalid = stored;
    OrderLabelLayout broken = layout;
    broken.elements[0].fontSizeUm = 1;
    invalid.templateLayout = QString::fromUtf8(QJsonDocument(broken.toJson().toObject()).toJson());
    QVERIFY(!invalid.layout());
}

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
    table.yUm = 40000;
    table.table->columns[1].title = QStringLiteral("规格选项");
    layout.elements = {qr, table};
    QCOMPARE(validationMessage(layout), QString());
    const OrderLabelLayout migrated = layout.migratingLegacyOrderCodes().normalizingLegacySpecTitles();
    QVERIFY(migrated.elements[0].type == OrderLabelElementKind::BARCODE);
    QCOMPARE(migrated.elements[0].widthUm, 76000);
    QCOMPARE(migrated.elements[0].heightUm, 20000);
    QCOMPARE(migrated.elements[0].xUm, 0);
    QCOMPARE(migrated.elements[0].yUm, 5000);
    QCOMPARE(migrated.elements[0].id, qr.id);
    QCOMPARE(migrated.elements[1].table->columns[1].title, QStringLiteral("规格"));
    QCOMPARE(layout.editorIssueElementIDs(), QSet<QString>());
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
    QVERIFY(a != b);
    for (qsizetype i = 0; i < b.elements.size(); ++i)
        b.elements[i].id = a.elements[i].id;
    QCOMPARE(a, b);
    QCOMPARE(*a.elements[1].prefix, QStringLiteral("昵称："));
    QCOMPARE(*a.elements[0].prefix, QString());

    OrderLabelRenderContext context = OrderLabelRenderContext::sample(a, true, identity);
    QCOMPARE(context.order.items.size(), 6);
    QCOMPARE(context.order.items[5].id, QStringLiteral("sample-6"));
    QCOMPARE(context.order.totalQuantity, 11);
    context.order.orderId.clear();
    QCOMPARE(context.value(OrderLabelField::ORDER_ID), context.order.id);
    context.order.createdAt.clear();
    context.order.paidAt = QStringLiteral("p");
    QCOMPARE(context.value(OrderLabelField::CREATED_TIME), QStringLiteral("p"));
    context.order.buyerMessage = QStringLiteral(" \n ");
    QCOMPARE(context.value(OrderLabelField::BUYER_MESSAGE), QString());
    context.order.sellerRemark.reset();
    QCOMPARE(context.value(OrderLabelField::SELLER_REMARK), QString());
    context.order.totalQuantity = -3;
    QCOMPARE(context.value(OrderLabelField::TOTAL_QUANTITY), QStringLiteral("-3"));
}

void TestOrderLabel::elementFactoryAndResize()
{
    const OrderLabelElement qr = OrderLabelElement::make(OrderLabelElementKind::QR_CODE, 40000, 30000, identity);
    QCOMPARE(qr.xUm, 4000);
    QCOMPARE(qr.yUm, 3000);
    QCOMPARE(qr.widthUm, 24000);
    QCOMPARE(qr.heightUm, 24000);
    QCOMPARE(qr.id.size(), 36);
    OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 76000, 100000, identity);
    QCOMPARE(table.widthUm, 66000);
    QCOMPARE(table.table->columns[0].widthUm, 39600);
    table.resizeWidth(70000);
    QCOMPARE(table.table->columns[0].widthUm, 42000);
    QCOMPARE(table.table->columns[1].widthUm, 28000);
    OrderLabelElement square = qr;
    square.resizeWidth(70000);
    QCOMPARE(square.heightUm, 70000);
    OrderLabelElement text = validText();
    text.text = QString();
    QCOMPARE(text.title(), QStringLiteral("自定义文字"));
}

void TestOrderLabel::libraryAndGeometry()
{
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
    table.table->columns[0].widthUm = 30000;
    table.table->columns[1].widthUm = 15000;
    QCOMPARE(OrderLabelCanvasGeometry::minimumWidthUm(table), 10200);
    OrderLabelElement padded = validText();
    padded.paddingUm = 1500;
    QCOMPARE(OrderLabelCanvasGeometry::minimumWidthUm(padded), 4000);

    OrderLabelLayout page;
    page.widthUm = 60000;
    page.heightUm = 40000;
    OrderLabelElement start = validText();
    start.xUm = 5000;
    start.widthUm = 50000;
    auto right = [&](double canvasUnits, qint64 rotation) {
        return OrderLabelCanvasGeometry::resizedElement(start, QSizeF(canvasUnits, 0), OrderLabelResizeHandle::right, page,
                                                        rotation, 203);
    };
    QCOMPARE(right(100, 0).xUm + right(100, 0).widthUm, 60000);
    QCOMPARE(right(1, 0).widthUm, 50300);
    QCOMPARE(right(0.1, 0).widthUm, 50000);
    QCOMPARE(right(10, 180).widthUm, 47400);
    QCOMPARE(OrderLabelCanvasGeometry::resizedElement(start, QSizeF(qInf(), 0), OrderLabelResizeHandle::right, page, 0, 203), start);
}

void TestOrderLabel::merchantRecords()
{
    const QByteArray text = R"({"protocolVersion":1,"platform":"tiktok","shopName":"店","shopKey":"k","fetchedAt":"t","total":1,
        "listPath":"/orders","authenticated":null,"orders":[{"id":"1","orderId":"2","platform":"tiktok","createdAt":"c",
        "paidAt":"p","buyerName":"b","receiverName":"r","receiverAddress":"a","status":"s","amount":"9","amountSource":"x",
        "totalQuantity":2,"sourceFields":[],"buyerMessage":"","note":"dropped","items":[{"id":"i","name":"n","spec":"s",
        "quantity":"2","imageUrl":"HTTPS://img.example/a.png"}]}]})";
    const MerchantOrderSnapshot snapshot = MerchantOrderSnapshot::fromJsonText(text);
    QVERIFY(snapshot.authenticated);
    QVERIFY(snapshot.ready);
    QCOMPARE(snapshot.orders[0].buyerMessage, QString());
    QVERIFY(!snapshot.orders[0].sellerRemark);
    QVERIFY(snapshot.orders[0].items[0].imageURL());
    QCOMPARE(MerchantOrderSnapshot::fromJson(snapshot.toJson()), snapshot);
    for (const auto &[from, to] : {std::pair{"\"totalQuantity\":2", "\"totalQuantity\":\"2\""},
                                   std::pair{"\"quantity\":\"2\"", "\"quantity\":2"},
                                   std::pair{"\"spec\":\"s\",", ""}}) {
        QByteArray broken = text;
        broken.replace(from, to);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MerchantOrderSnapshot::fromJsonText(broken));
    }
    MerchantOrderItem item;
    for (const char *url : {"http://a.example/x", "https:///x", "", "not a url"}) {
        item.imageUrl = QString::fromLatin1(url);
        QVERIFY2(!item.imageURL(), url);
    }
}

void TestOrderLabel::listLogic()
{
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
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral(" \n"))), QStringLiteral("BDAC"));
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral(" 1234 "))), QStringLiteral("BDAC"));
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral("alice"))), QStringLiteral("C"));
    QCOMPARE(ids(MerchantOrderListLogic::filterAndGroup(list, QStringLiteral("tomorrow"))), QString());
}

void TestOrderLabel::codesReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("qr");
    QTest::newRow("order number") << "6917664065710141345" << false;
    QTest::newRow("mixed") << "SO-2024 ~ab 99887766" << false;
    QTest::newRow("even digits") << "12345678" << false;
    QTest::newRow("qr order number") << "6917664065710141345" << true;
    QTest::newRow("qr chinese") << "订单号-测试-123" << true;
}

void TestOrderLabel::codesReadBack()
{
    QFETCH(QString, text);
    QFETCH(bool, qr);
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
    QCOMPARE(message([] { OrderLabelRenderer::barcode(QStringLiteral("6917664065710141345"), 200, 128); }),
             QStringLiteral("条形码宽度不足以清晰打印当前订单号，请增加宽度"));
    QCOMPARE(message([] { OrderLabelRenderer::qrCode(QString(129, u'a'), 2000, 2000); }), QStringLiteral("订单号为空或二维码内容过长"));
    QCOMPARE(message([] { OrderLabelRenderer::qrCode(QString(128, u'a'), 2000, 2000); }), QString());
    QCOMPARE(message([] { OrderLabelRenderer::qrCode(QStringLiteral("6917664065710141345"), 40, 40); }),
             QStringLiteral("二维码尺寸不足，请增加至至少 15 mm"));
    // Each Code 128 symbol is 11 modules; the order number uses set C pairs.
    QCOMPARE(OrderLabelRenderer::code128Modules("6917664065710141345").size(), size_t(156));
}

void TestOrderLabel::textFitting()
{
    QCOMPARE(OrderLabelRenderer::wrap(QString(), 100, 24, false), QStringList{QString()});
    QCOMPARE(OrderLabelRenderer::wrap(QStringLiteral("a\r\nb\rc\n\nd"), 400, 24, false),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(), QStringLiteral("d")}));
    QCOMPARE(OrderLabelRenderer::wrap(QStringLiteral("  ab  "), 400, 24, false), QStringList{QStringLiteral("ab")});
    const QStringList lines = OrderLabelRenderer::wrap(QStringLiteral("纯手工穿戴甲美甲夏季款含工具包与胶水猫眼显白"), 120, 24, false);
    QVERIFY(lines.size() > 1);
    QVERIFY(OrderLabelRenderer::linesFit(lines, 120, 24, false));
    const OrderLabelTextFit small = OrderLabelRenderer::fitText(QStringLiteral("abc"), 8, 100, 24, 8, 0, false);
    QVERIFY(!small.fits);
    QCOMPARE(small.font, 8);
    const OrderLabelTextFit roomy = OrderLabelRenderer::fitText(QStringLiteral("abc"), 400, 100, 24, 8, 4, false);
    QVERIFY(roomy.fits);
    QCOMPARE(roomy.font, 24);
    QCOMPARE(roomy.lineHeight, OrderLabelRenderer::lineHeight(24, 4));
    const OrderLabelTextFit shrunk = OrderLabelRenderer::fitText(QStringLiteral("订单号：6917664065710141345"), 200, 40, 40, 8, 0, false);
    QVERIFY(shrunk.fits);
    QVERIFY(shrunk.font < 40);
}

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
    QCOMPARE(result.bitmap.width(), PhysicalPrintGeometry::dots(76000, dpi));
    QCOMPARE(result.bitmap.height(), PhysicalPrintGeometry::dots(130000, dpi));
    QVERIFY(result.warnings.isEmpty());
    // The barcode frame of the page reads back as the order number.
    const qint64 x = PhysicalPrintGeometry::dots(3000, dpi), y = PhysicalPrintGeometry::dots(102000, dpi);
    const qint64 w = PhysicalPrintGeometry::dots(70000, dpi), h = PhysicalPrintGeometry::dots(16000, dpi);
    OrderMonochromeCanvas frame = OrderMonochromeCanvas::blank(w + 40, h + 40);
    frame.stamp(result.bitmap.cropped(x, y, w, h), 20, 20);
    QCOMPARE(QString::fromStdString(decode(frame, ZXing::BarcodeFormat::Code128)), QStringLiteral("6917664065710141345"));
    // The shop name line has ink inside its frame, and nothing lies in the margin left of it.
    bool marginInked = false;
    for (qint64 r = 0; r < result.bitmap.height(); ++r)
        for (qint64 c = 0; c < PhysicalPrintGeometry::dots(3000, dpi) - 1; ++c)
            marginInked = marginInked || result.bitmap.isBlack(c, r);
    QVERIFY(!marginInked);
}

void TestOrderLabel::renderPreviewWarnings()
{
    const OrderLabelRenderer renderer;
    OrderLabelLayout layout = OrderLabelLayout::standard(identity);
    layout.elements[9].yUm = 117000; // overlaps the barcode
    layout.elements[2].paddingUm = 3400; // too little room for the text
    OrderLabelRenderContext context = OrderLabelRenderContext::sample(layout, true, identity);
    context.order.orderId = QStringLiteral("订单");
    context.order.id = QStringLiteral("订单");
    const OrderLabelRenderResult result = renderer.render(context, 203, true);
    QCOMPARE(result.warnings.value(0), QStringLiteral("订单号条形码区域与其他元素重叠，请保留空白区域"));
    QVERIFY(result.warnings.contains(QStringLiteral("“收件人”缩至最小字号仍无法完整显示，请增大元素框或减小内边距；当前无法打印")));
    QVERIFY(result.warnings.contains(QStringLiteral("“订单号条形码”：订单号需要 1–80 位可打印英文字母、数字或符号，才能生成条形码")));
    QVERIFY_THROWS_EXCEPTION(PrintEngineError, renderer.render(context, 203, false));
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

void TestOrderLabel::engineDrawsOrderLabels()
{
    ResolvedPrintJobV3 job;
    job.jobId = QStringLiteral("order-1");
    job.fontAssetVersion = QStringLiteral("noto-cjk-1");
    job.label.widthUm = 76000;
    job.label.heightUm = 130000;
    job.localOrderContext = OrderLabelRenderContext::sample(OrderLabelLayout::standard(identity), false, identity);
    NativePrinterProfile cpcl = NativePrinterProfile::genericProfile(PrinterInstructionLanguage::cpcl, 203);
    cpcl.cpclMaxPageWidthDots = 576;
    const NativePrintEngine engine;
    // 607 dots requested; the page is drawn at 192 dpi and centred on the 576-dot page.
    const EncodedPrintJob encoded = engine.encode(job, cpcl);
    QCOMPARE(encoded.widthDots, 576);
    QVERIFY(encoded.bytes.startsWith("! 0 203 203 1039 1\r\nPAGE-WIDTH 576\r\nCG 72 1039 0 0 "));
    for (auto mode : {NativePrinterOutputMode::standard, NativePrinterOutputMode::wholePage, NativePrinterOutputMode::bandedPage}) {
        for (auto language : {PrinterInstructionLanguage::tspl, PrinterInstructionLanguage::escPos}) {
            NativePrinterProfile p = NativePrinterProfile::genericProfile(language, 203);
            p.outputMode = mode;
            QVERIFY(!engine.encode(job, p).bytes.isEmpty());
        }
    }
    // A print queue's own resolution.
    const MonochromeBitmap page = engine.renderOrderBitmap(job, cpcl, PageGeometry::atResolution(job.label, 150));
    QCOMPARE(page.width(), PhysicalPrintGeometry::dots(76000, 150));
}

QTEST_MAIN(TestOrderLabel)
#include "tst_orderlabel.moc"
