/*
 * Answers the editor's requests from the state held in FakeBackend, which scripts and handlers
 * share. The state hands out copies of its JSON, so a handler edits a copy and must put it back
 * for the change to count. Adding and updating share saveTemplate(), and an update also rewrites
 * the settings of the rooms that use the template. The test print routes work from the posted
 * layout alone and leave the saved templates untouched. installTagTemplateRoutes() ties the
 * handlers to their paths.
 */
#include "FakeRouteHelpers.h"

#include <cmath>

// The tag template editor's routes: the list read for one account, add and update under the id
// the client made, and the two test print routes. "textPrintLiveTagV3" turns the posted layout
// into one print job by the editor's geometry (300 logical units across the label, positions as
// fractions, micrometres rounded half away from zero); with the state key
// "textPrintLiveTagV3Offered" set to false it answers HTTP 404 like an older service.
// "textPrintLiveTagV2" answers the hexadecimal blocks of the state key "textPrintLiveTagV2Blocks",
// else a small TSPL program. 500 answers and empty lists are scripted with FakeBackend::script().
using namespace FakeRoutes;

namespace {
const QString kV3Offered = QStringLiteral("textPrintLiveTagV3Offered");
const QString kV2Blocks = QStringLiteral("textPrintLiveTagV2Blocks");
// Kept in the backend's state so that job ids go on counting from one request to the next.
const QString kJobCounter = QStringLiteral("textPrintLiveTagJobCounter");

qint64 rounded(double value) { return qint64(std::round(value)); }

// A value outside the label is pulled to its nearest edge, so 1.2 becomes 1. One that is not
// finite becomes 0, since clamping cannot repair NaN.
double fraction(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// The key is trimmed and the value is not: " Price " with "9" gives "Price 9". Without a key the
// value stands alone and may be empty, which the caller has to check.
QString shownText(const QJsonObject &element)
{
    const QString key = element.value(QStringLiteral("elementKey")).toString().trimmed();
    const QString value = element.value(QStringLiteral("elementValue")).toString();
    if (key.isEmpty())
        return value;
    return value.isEmpty() ? key : key + QLatin1Char(' ') + value;
}

HttpResponse testPrintJobs(FakeBackend &b, const HttpRecordedRequest &request)
{
    // A missing key counts as offered; only an explicit false turns the route off.
    if (!b.state().value(kV3Offered).toBool(true))
        return FakeBackend::fail(404, QStringLiteral("接口不存在"), {}, 404);
    const QJsonObject layout = FakeBackend::jsonBody(request).toObject();
    if (!layout.value(QStringLiteral("elements")).isArray() || !layout.value(QStringLiteral("tagWidth")).isDouble())
        return malformed(QStringLiteral("elements"));
    // Millimetres become micrometres, with 1 mm as the smallest side: 40 gives 40000 and 0 gives
    // 1000. The height is not checked above, so a missing one also ends up as 1000.
    const qint64 widthUm = rounded(std::max(layout.value(QStringLiteral("tagWidth")).toDouble(), 1.0) * 1000);
    const qint64 heightUm = rounded(std::max(layout.value(QStringLiteral("tagHeight")).toDouble(), 1.0) * 1000);
    const qint64 dpi = layout.value(QStringLiteral("dpi")).toInteger(203);
    QJsonArray elements;
    qint64 index = 0;
    for (const QJsonValue &value : layout.value(QStringLiteral("elements")).toArray()) {
        const QJsonObject element = value.toObject();
        const QString text = shownText(element);
        // Counted before blank elements are skipped, so an id tells the position in the posted
        // layout: if the second of three is blank, the job holds "e-1" and "e-3".
        ++index;
        if (text.trimmed().isEmpty())
            continue;
        // On a label 40 mm wide, x 0.25 gives 10000 micrometres and a font size of 30 gives 30 /
        // 300 * 40000 = 4000. The font follows the width even for its height, and never falls
        // below 1. The bold flag is read from the posted key "bond".
        QJsonObject resolved{
            {QStringLiteral("id"), QStringLiteral("e-%1").arg(index)},
            {QStringLiteral("type"), QStringLiteral("TEXT")},
            {QStringLiteral("text"), text},
            {QStringLiteral("xUm"), rounded(fraction(element.value(QStringLiteral("x")).toDouble()) * double(widthUm))},
            {QStringLiteral("yUm"), rounded(fraction(element.value(QStringLiteral("y")).toDouble()) * double(heightUm))},
            {QStringLiteral("fontSizeUm"),
             std::max<qint64>(rounded(element.value(QStringLiteral("fontSize")).toDouble() / 300.0 * double(widthUm)), 1)},
            {QStringLiteral("bold"), element.value(QStringLiteral("bond")).toBool()},
            {QStringLiteral("mirror"), element.value(QStringLiteral("mirrorImage")).toBool()},
            {QStringLiteral("renderPolicy"), QStringLiteral("BITMAP_REQUIRED")}};
        elements.append(resolved);
    }
    // Raised only after the layout was accepted, so a refused request uses up no job id.
    qint64 counter = b.state().value(kJobCounter).toInteger(0) + 1;
    b.state().insert(kJobCounter, counter);
    // Another resolution is not refused; the job just goes out without "preferredDpi". A layout
    // without a dpi counts as 203 and so carries it.
    const bool knownDpi = dpi == 200 || dpi == 203 || dpi == 300 || dpi == 600;
    // Only a rotation of 180 is passed on, so 90 becomes 0. Media type and gap are fixed and do
    // not depend on the layout.
    QJsonObject job{{QStringLiteral("schemaVersion"), 1},
                    {QStringLiteral("jobId"), QStringLiteral("tag-test-%1").arg(counter)},
                    {QStringLiteral("templateVersion"), 1},
                    {QStringLiteral("fontAssetVersion"), QStringLiteral("noto-cjk-1")},
                    {QStringLiteral("preferredInstructionType"),
                     layout.value(QStringLiteral("instructionType")).toString(QStringLiteral("TSPL"))},
                    {QStringLiteral("label"), QJsonObject{{QStringLiteral("widthUm"), widthUm},
                                                          {QStringLiteral("heightUm"), heightUm},
                                                          {QStringLiteral("rotation"),
                                                           layout.value(QStringLiteral("rotate")).toInteger(0) == 180 ? 180 : 0},
                                                          {QStringLiteral("mediaType"), QStringLiteral("GAP")},
                                                          {QStringLiteral("gapUm"), 2000}}},
                    {QStringLiteral("elements"), elements}};
    if (knownDpi)
        job.insert(QStringLiteral("preferredDpi"), dpi);
    return FakeBackend::ok(QJsonArray{job});
}

// A scripted array is answered as it stands, even an empty one. Otherwise two blocks follow in
// printing order, the label setup and the print command, each in hexadecimal. A layout without
// sizes gives "SIZE 40 mm,30 mm".
HttpResponse legacyBlocks(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonValue scripted = b.state().value(kV2Blocks);
    if (scripted.isArray())
        return FakeBackend::ok(scripted);
    const QJsonObject layout = FakeBackend::jsonBody(request).toObject();
    const QByteArray setup = "SIZE " + QByteArray::number(layout.value(QStringLiteral("tagWidth")).toDouble(40)) + " mm,"
        + QByteArray::number(layout.value(QStringLiteral("tagHeight")).toDouble(30)) + " mm\r\nCLS\r\n";
    return FakeBackend::ok(QJsonArray{QString::fromLatin1(setup.toHex()), QString::fromLatin1(QByteArray("PRINT 1\r\n").toHex())});
}

// A saved template reaches every room bound to it, as the service's rooms hold the template's id:
// the next live prints the edit without a room save.
void reachBoundRooms(FakeBackend &b, const QJsonObject &item)
{
    const QString kRoomSettings = QStringLiteral("roomSettings");
    QJsonObject settings = b.state().value(kRoomSettings).toObject();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        QJsonObject setting = it.value().toObject();
        // QJsonValue compares type as well as content, so a room that holds the id as a number
        // does not match a text id.
        if (setting.value(QStringLiteral("templateId")) != item.value(QStringLiteral("id")))
            continue;
        setting.insert(QStringLiteral("templateLayout"), item.value(QStringLiteral("templateLayout")));
        // Writes through the iterator into the local copy; the insert after the loop is what makes
        // it visible to other routes.
        it.value() = setting;
    }
    b.state().insert(kRoomSettings, settings);
}

// A template is added under the id the client made, once.
HttpResponse saveTemplate(FakeBackend &b, const HttpRecordedRequest &request, bool add)
{
    QJsonObject body = FakeBackend::jsonBody(request).toObject();
    QJsonArray items = array(b, kTagTemplates);
    // An add without an id gets one of the service's own; the editor always sends its own.
    if (add && body.value(QStringLiteral("id")).toString().isEmpty())
        body.insert(QStringLiteral("id"), nextId(items, QStringLiteral("tpl")));
    if (auto key = missingText(body, {"id", "templateName", "userId", "templateLayout"}))
        return malformed(*key);
    const qsizetype index = indexById(items, body.value(QStringLiteral("id")).toString());
    QJsonObject item = body;
    item.insert(QStringLiteral("updatedTime"), now());
    if (add) {
        if (index >= 0)
            return FakeBackend::fail(500, QStringLiteral("模板已存在"));
        item.insert(QStringLiteral("createdTime"), now());
        items.append(item);
    } else {
        if (index < 0)
            return notFound();
        // An update is merged over the stored template key by key, so fields the client did not
        // send survive, such as the creation time set by the add.
        QJsonObject stored = items.at(index).toObject();
        for (auto it = item.begin(); it != item.end(); ++it)
            stored.insert(it.key(), it.value());
        items.replace(index, stored);
        reachBoundRooms(b, stored);
    }
    setArray(b, kTagTemplates, items);
    return FakeBackend::ok();
}

// The account's own templates: a template stored under another user id is not listed.
HttpResponse listTemplates(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    const QString user = body.value(QStringLiteral("userId")).toString();
    QJsonArray mine;
    for (const QJsonValue &item : array(b, kTagTemplates)) {
        const QJsonValue owner = item.toObject().value(QStringLiteral("userId"));
        if (user.isEmpty() || !owner.isString() || owner.toString() == user)
            mine.append(item);
    }
    return FakeBackend::ok(page(mine, body));
}
} // namespace

// The handlers hold the backend by reference, so it must outlive its routes. The last argument of
// saveTemplate() is the only difference between adding and updating.
void installTagTemplateRoutes(FakeBackend &b)
{
    b.route("/app/cvTagTemplate/getCvTagTemplatePage",
            guarded(b, [&b](const HttpRecordedRequest &request) { return listTemplates(b, request); }));
    b.route("/app/cvTagTemplate/addCvTagTemplate",
            guarded(b, [&b](const HttpRecordedRequest &request) { return saveTemplate(b, request, true); }));
    b.route("/app/cvTagTemplate/updateCvTagTemplate",
            guarded(b, [&b](const HttpRecordedRequest &request) { return saveTemplate(b, request, false); }));
    b.route("/app/cvLiveTag/textPrintLiveTagV3",
            guarded(b, [&b](const HttpRecordedRequest &request) { return testPrintJobs(b, request); }));
    b.route("/app/cvLiveTag/textPrintLiveTagV2",
            guarded(b, [&b](const HttpRecordedRequest &request) { return legacyBlocks(b, request); }));
}
