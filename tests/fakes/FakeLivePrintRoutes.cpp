#include "FakeRouteHelpers.h"

#include <QDateTime>

// The live print requests: "printLiveTagV3" resolves a request into print jobs made from the room's
// tag template (each element's title and the order's own value); "printLiveTagV2" (the older service) answers printer commands as
// hexadecimal text. With the state key "printLiveTagV3Offered" set to false the service is an old
// one and answers V3 with HTTP 404. Other answers (rejections, lost answers, empty lists) are
// scripted per path with FakeBackend::script().
using namespace FakeRoutes;

namespace {
const QString kRoomSettings = QStringLiteral("roomSettings");
const QString kV3Offered = QStringLiteral("printLiveTagV3Offered");
const QString kJobCounter = QStringLiteral("printLiveTagJobCounter");

QJsonObject layoutOfRoom(FakeBackend &b, const QString &roomId)
{
    const QJsonObject setting = b.state().value(kRoomSettings).toObject().value(roomId).toObject();
    return QJsonDocument::fromJson(setting.value(QStringLiteral("templateLayout")).toString().toUtf8()).object();
}

// The buyer's number on the label: the platform's short id, else the number the service gives
// each buyer once (Shopee and Facebook comments carry no short id).
QString buyerNumber(FakeBackend &b, const QJsonObject &tag)
{
    const QString shortId = tag.value(QStringLiteral("shortId")).toString();
    if (!shortId.isEmpty())
        return shortId;
    const QString kBuyerNumbers = QStringLiteral("buyerNumbers");
    QJsonObject numbers = b.state().value(kBuyerNumbers).toObject();
    const QString buyer = tag.value(QStringLiteral("orderNameId")).toString();
    if (!numbers.contains(buyer)) {
        numbers.insert(buyer, numbers.size() + 1);
        b.state().insert(kBuyerNumbers, numbers);
    }
    return QString::number(numbers.value(buyer).toInt());
}

// What an element of the template holds for one ordered item: the order's own values, the
// template's sample only for fixed texts.
QString elementValue(FakeBackend &b, const QJsonObject &element, const QJsonObject &tag)
{
    const QString type = element.value(QStringLiteral("tagElementType")).toString();
    const QString buyerName = tag.value(QStringLiteral("danmuUserName")).toString(tag.value(QStringLiteral("orderName")).toString());
    if (type == u"UNIQUE_NUMBER")
        return buyerNumber(b, tag);
    if (type == u"DANMU_NICKNAME")
        return tag.value(QStringLiteral("orderName")).toString(buyerName);
    if (type == u"DANMU_USERNAME")
        return buyerName;
    if (type == u"DANMU_CONTENT" || type == u"AMOUNT")
        return tag.value(QStringLiteral("amount")).toString();
    if (type == u"TIME")
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return element.value(QStringLiteral("elementValue")).toString();
}

// What the label prints for the element: its title before the value, as the editor shows it.
QString elementText(FakeBackend &b, const QJsonObject &element, const QJsonObject &tag)
{
    const QString value = elementValue(b, element, tag);
    const QString title = element.value(QStringLiteral("elementKey")).toString().trimmed();
    if (title.isEmpty())
        return value;
    return value.isEmpty() ? title : title + QLatin1Char(' ') + value;
}

// Template positions are fractions of the label up to 1, millimetres above.
qint64 positionUm(double value, qint64 sizeUm)
{
    return value <= 1.0 ? qint64(value * double(sizeUm)) : qint64(value * 1000.0);
}

bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"' || c == u'\\')
            return false;
    }
    return true;
}

HttpResponse resolveJobs(FakeBackend &b, const HttpRecordedRequest &request)
{
    if (!b.state().value(kV3Offered).toBool(true))
        return FakeBackend::fail(404, QStringLiteral("接口不存在"), {}, 404);
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"userId", "userRoomId", "liveRecordId", "sortBatchId", "dyRoomId", "printEngineVersion"}))
        return malformed(*key);
    if (!body.value(QStringLiteral("orderTagList")).isArray())
        return malformed(QStringLiteral("orderTagList"));
    const QJsonObject layout = layoutOfRoom(b, body.value(QStringLiteral("userRoomId")).toString());
    if (layout.isEmpty())
        return FakeBackend::fail(400, QStringLiteral("直播间未设置标签模板"));
    const qint64 dpi = layout.value(QStringLiteral("dpi")).toInteger(203);
    const qint64 widthUm = body.value(QStringLiteral("tagSizeWidth")).toInteger(layout.value(QStringLiteral("tagWidth")).toInteger(40)) * 1000;
    const qint64 heightUm = body.value(QStringLiteral("tagSizeHeight")).toInteger(layout.value(QStringLiteral("tagHeight")).toInteger(30)) * 1000;

    QJsonArray jobs;
    qint64 counter = b.state().value(kJobCounter).toInteger(0);
    for (const QJsonValue &tagValue : body.value(QStringLiteral("orderTagList")).toArray()) {
        const QJsonObject tag = tagValue.toObject();
        QJsonArray elements;
        qint64 index = 0;
        for (const QJsonValue &elementValue : layout.value(QStringLiteral("elements")).toArray()) {
            const QJsonObject element = elementValue.toObject();
            const QString text = elementText(b, element, tag);
            const bool bold = element.value(QStringLiteral("bond")).toBool() || element.value(QStringLiteral("bond")).toInt() == 1;
            QJsonObject resolved{
                {QStringLiteral("id"), element.value(QStringLiteral("id")).toString(QStringLiteral("e-%1").arg(++index))},
                {QStringLiteral("type"), QStringLiteral("TEXT")},
                {QStringLiteral("text"), text},
                {QStringLiteral("xUm"), positionUm(element.value(QStringLiteral("x")).toDouble(), widthUm)},
                {QStringLiteral("yUm"), positionUm(element.value(QStringLiteral("y")).toDouble(), heightUm)},
                {QStringLiteral("fontSizeUm"), qint64(element.value(QStringLiteral("fontSize")).toDouble(24) * 25400 / double(dpi))},
                {QStringLiteral("maxWidthUm"), widthUm},
                {QStringLiteral("bold"), bold},
                {QStringLiteral("mirror"), element.value(QStringLiteral("mirrorImage")).toBool()},
                {QStringLiteral("renderPolicy"), !bold && isPlainAscii(text) ? QStringLiteral("NATIVE_ASCII_ALLOWED")
                                                                             : QStringLiteral("BITMAP_REQUIRED")}};
            if (element.value(QStringLiteral("align")).isString())
                resolved.insert(QStringLiteral("align"), element.value(QStringLiteral("align")));
            elements.append(resolved);
        }
        jobs.append(QJsonObject{
            {QStringLiteral("schemaVersion"), 1},
            {QStringLiteral("jobId"), QStringLiteral("job-%1").arg(++counter)},
            {QStringLiteral("templateVersion"), 1},
            {QStringLiteral("fontAssetVersion"), QStringLiteral("noto-cjk-1")},
            {QStringLiteral("preferredInstructionType"), layout.value(QStringLiteral("instructionType")).toString(QStringLiteral("TSPL"))},
            {QStringLiteral("preferredDpi"), dpi},
            {QStringLiteral("sourceOrderNameId"), tag.value(QStringLiteral("orderNameId"))},
            {QStringLiteral("label"), QJsonObject{{QStringLiteral("widthUm"), widthUm},
                                                  {QStringLiteral("heightUm"), heightUm},
                                                  {QStringLiteral("rotation"), layout.value(QStringLiteral("rotate")).toInteger(0)},
                                                  {QStringLiteral("mediaType"), QStringLiteral("GAP")},
                                                  {QStringLiteral("gapUm"), 2000}}},
            {QStringLiteral("elements"), elements}});
    }
    b.state().insert(kJobCounter, counter);
    return FakeBackend::ok(jobs);
}

// A TSPL program per ordered item, in two commands (page set-up, then text and print). Replaces the
// fixed answer of the pick routes with printable commands.
HttpResponse legacyCommands(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    const QJsonObject layout = layoutOfRoom(b, body.value(QStringLiteral("userRoomId")).toString());
    // A body without items still gets one (blank) label, as the older service did.
    const QJsonValue items = body.value(QStringLiteral("orderTagList"));
    const QJsonArray tags = items.isArray() ? items.toArray() : QJsonArray{QJsonObject()};
    QJsonArray commands;
    for (const QJsonValue &tagValue : tags) {
        const QJsonObject tag = tagValue.toObject();
        const QByteArray setup = "SIZE " + QByteArray::number(body.value(QStringLiteral("tagSizeWidth")).toInteger(40))
            + " mm," + QByteArray::number(body.value(QStringLiteral("tagSizeHeight")).toInteger(30)) + " mm\r\nGAP 2 mm,0 mm\r\nCLS\r\n";
        QByteArray page;
        qint64 y = 16;
        for (const QJsonValue &item : layout.value(QStringLiteral("elements")).toArray()) {
            QString text = elementValue(b, item.toObject(), tag);
            if (!isPlainAscii(text))
                text = buyerNumber(b, tag);
            page += "TEXT 16," + QByteArray::number(y) + ",\"3\",0,1,1,\"" + text.toLatin1() + "\"\r\n";
            y += 40;
        }
        page += "PRINT 1\r\n";
        commands.append(QString::fromLatin1(setup.toHex()));
        commands.append(QString::fromLatin1(page.toHex()));
    }
    return FakeBackend::ok(commands);
}
} // namespace

void installLivePrintRoutes(FakeBackend &b)
{
    b.route("/app/cvLiveTag/printLiveTagV3",
            guarded(b, [&b](const HttpRecordedRequest &request) { return resolveJobs(b, request); }));
    b.route("/app/cvLiveTag/printLiveTagV2",
            guarded(b, [&b](const HttpRecordedRequest &request) { return legacyCommands(b, request); }));
}
