/*
 * Gives one user of the back-end double three order label templates and answers the list request
 * that shows them. Seeding turns each layout into JSON text, appends the templates to the user's
 * list in the double's state, and notes under a second key which one is to disappear and after how
 * long. Each accepted list request first deletes what is due and then reads the list, so no timer
 * runs: a due template stays in the state until its owner lists again. The ids are constants and
 * are appended without a lookup, so seed a state once.
 */
#include "FakeOrderTemplateSeeding.h"

#include "FakeRouteHelpers.h"

using namespace FakeRoutes;

namespace {
// Shared with the template routes: user name to the list, newest first.
const QString kSeedTemplates = QStringLiteral("orderLabelTemplates");
// Template id to {"afterSeconds", "firstListed" (ms since the epoch, absent until listed)}.
const QString kSeedRetiring = QStringLiteral("orderLabelTemplatesRetiring");

// Lengths are thousandths of a millimetre. Every text starts at x 5000 and is 90000 wide, so it
// ends at 95000, inside the 100000 of the shipping label; a narrower label has to reduce the width
// itself.
QJsonObject textElement(const QString &id, const QString &source, qint64 y, qint64 height, qint64 font, bool bold = false,
                        const QString &prefix = {})
{
    QJsonObject e{{QStringLiteral("id"), id},           {QStringLiteral("type"), QStringLiteral("TEXT")},
                  {QStringLiteral("xUm"), 5000},        {QStringLiteral("yUm"), y},
                  {QStringLiteral("widthUm"), 90000},   {QStringLiteral("heightUm"), height},
                  {QStringLiteral("fontSizeUm"), font}, {QStringLiteral("bold"), bold},
                  {QStringLiteral("align"), QStringLiteral("left")}, {QStringLiteral("rotation"), 0},
                  {QStringLiteral("mirror"), false},    {QStringLiteral("source"), source}};
    // Without a prefix the member is absent, not an empty text.
    if (!prefix.isEmpty())
        e.insert(QStringLiteral("prefix"), prefix);
    return e;
}

// Layouts are stored as JSON text inside the template, not as nested objects, so they are
// serialised here.
QString compact(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

// A shipping label of 100 × 150 mm: shop, order number with its barcode, receiver and address.
QString shippingLayout()
{
    // The rows run down the label without overlapping: the barcode ends at 26000 + 18000 = 44000,
    // before the receiver at 50000, and the message ends at 128000 of 150000.
    QJsonArray elements{
        textElement(QStringLiteral("SEED-SHOP"), QStringLiteral("SHOP_NAME"), 5000, 9000, 5000, true),
        textElement(QStringLiteral("SEED-ORDER"), QStringLiteral("ORDER_ID"), 16000, 7000, 4000, false, QStringLiteral("订单号 ")),
        QJsonObject{{QStringLiteral("id"), QStringLiteral("SEED-BARCODE")},
                    {QStringLiteral("type"), QStringLiteral("BARCODE")},
                    {QStringLiteral("xUm"), 10000},
                    {QStringLiteral("yUm"), 26000},
                    {QStringLiteral("widthUm"), 80000},
                    {QStringLiteral("heightUm"), 18000},
                    {QStringLiteral("fontSizeUm"), 3000},
                    {QStringLiteral("bold"), false},
                    {QStringLiteral("align"), QStringLiteral("center")},
                    {QStringLiteral("rotation"), 0},
                    {QStringLiteral("mirror"), false},
                    {QStringLiteral("source"), QStringLiteral("ORDER_ID")},
                    {QStringLiteral("symbology"), QStringLiteral("CODE128")},
                    {QStringLiteral("quietZoneModules"), 10}},
        textElement(QStringLiteral("SEED-RECEIVER"), QStringLiteral("RECEIVER_NAME"), 50000, 9000, 5000, true,
                    QStringLiteral("收件人 ")),
        textElement(QStringLiteral("SEED-ADDRESS"), QStringLiteral("ADDRESS"), 61000, 24000, 4000),
        textElement(QStringLiteral("SEED-TIME"), QStringLiteral("CREATED_TIME"), 90000, 7000, 3500, false,
                    QStringLiteral("下单时间 ")),
        textElement(QStringLiteral("SEED-QUANTITY"), QStringLiteral("TOTAL_QUANTITY"), 99000, 7000, 3500, false,
                    QStringLiteral("件数 ")),
        textElement(QStringLiteral("SEED-MESSAGE"), QStringLiteral("BUYER_MESSAGE"), 108000, 20000, 3500, false,
                    QStringLiteral("买家留言 "))};
    return compact(QJsonObject{{QStringLiteral("schemaVersion"), 1},
                               {QStringLiteral("widthUm"), 100000},
                               {QStringLiteral("heightUm"), 150000},
                               {QStringLiteral("elements"), elements}});
}

// The old 60 × 40 mm label the service deletes later.
QString smallLayout()
{
    QJsonArray elements{
        textElement(QStringLiteral("OLD-ORDER"), QStringLiteral("ORDER_ID"), 5000, 8000, 4000, true),
        textElement(QStringLiteral("OLD-RECEIVER"), QStringLiteral("RECEIVER_NAME"), 16000, 8000, 4000)};
    // The shared width of 90000 would pass the edge of this 60000 wide label; 5000 + 50000 ends at
    // 55000.
    for (QJsonValueRef element : elements) {
        // toObject gives a copy, so the changed element has to be assigned back through the
        // reference.
        QJsonObject e = element.toObject();
        e.insert(QStringLiteral("widthUm"), 50000);
        element = e;
    }
    return compact(QJsonObject{{QStringLiteral("schemaVersion"), 1},
                               {QStringLiteral("widthUm"), 60000},
                               {QStringLiteral("heightUm"), 40000},
                               {QStringLiteral("elements"), elements}});
}

QJsonObject stored(const QString &id, const QString &name, const QString &layout)
{
    // The layout is taken as it is and never parsed here, which is what lets the damaged template
    // be stored like the others.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("templateName"), name},
            {QStringLiteral("templateLayout"), layout},
            {QStringLiteral("revision"), 1},
            {QStringLiteral("updatedTime"), now()}};
}

// Deletes the user's retiring templates whose time has come; notes the first listing of the others.
void retire(FakeBackend &b, const QString &user)
{
    // This object is keyed by template id alone; the user comes in only through the list searched
    // below.
    QJsonObject retiring = b.state().value(kSeedRetiring).toObject();
    if (retiring.isEmpty())
        return;
    QJsonObject all = b.state().value(kSeedTemplates).toObject();
    QJsonArray list = all.value(user).toArray();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Runs backwards so that removing an item does not shift the ones still to be visited.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QString id = list.at(i).toObject().value(QStringLiteral("id")).toString();
        if (!retiring.contains(id))
            continue;
        QJsonObject entry = retiring.value(id).toObject();
        // The clock starts at the first listing, not at seeding. With 30 seconds and a first
        // listing at 1000 ms, the first listing at 31000 ms or later deletes the template; with 0
        // the second listing does.
        if (!entry.contains(QStringLiteral("firstListed"))) {
            entry.insert(QStringLiteral("firstListed"), nowMs);
            retiring.insert(id, entry);
        } else if (nowMs - entry.value(QStringLiteral("firstListed")).toInteger()
                   >= entry.value(QStringLiteral("afterSeconds")).toInteger() * 1000) {
            // Both records go together, so the id is no longer looked for once its template is
            // gone.
            list.removeAt(i);
            retiring.remove(id);
        }
    }
    // The objects read above are copies; nothing changes in the state until they are inserted
    // again.
    all.insert(user, list);
    b.state().insert(kSeedTemplates, all);
    b.state().insert(kSeedRetiring, retiring);
}
} // namespace

SeededOrderTemplates seedOrderTemplates(FakeBackend &backend, const QString &username, int retireAfterSeconds)
{
    SeededOrderTemplates ids{QStringLiteral("olt-seed-shipping"), QStringLiteral("olt-seed-damaged"),
                             QStringLiteral("olt-seed-retiring")};
    QJsonObject all = backend.state().value(kSeedTemplates).toObject();
    QJsonArray list = all.value(username).toArray();
    // Appending places the seeds behind any templates the user already has.
    list.append(stored(ids.usable, QStringLiteral("日常发货 100×150"), shippingLayout()));
    // Cut off in the middle, as a broken save on another computer would leave it.
    list.append(stored(ids.damaged, QStringLiteral("损坏的模板"), QStringLiteral("{\"schemaVersion\":1,\"widthUm\":60000,\"elem")));
    list.append(stored(ids.deleted, QStringLiteral("旧版小标签（服务端将删除）"), smallLayout()));
    all.insert(username, list);
    backend.state().insert(kSeedTemplates, all);
    QJsonObject retiring = backend.state().value(kSeedRetiring).toObject();
    // A negative delay counts as 0.
    retiring.insert(ids.deleted, QJsonObject{{QStringLiteral("afterSeconds"), std::max(0, retireAfterSeconds)}});
    backend.state().insert(kSeedRetiring, retiring);

    // The list answers as the template routes do, after the deletions that are due.
    backend.route("/app/cvOrderPrintTemplate/list", [&backend](const HttpRecordedRequest &request) {
        // Filled by the session check, so a merchant sees and retires only the templates of the
        // signed-in account.
        QString user;
        if (auto refused = backend.requireSession(request, &user))
            return *refused;
        // Has to come before the read below, so that a template due now is already missing from
        // this answer.
        retire(backend, user);
        return FakeBackend::ok(
            QJsonObject{{QStringLiteral("list"), backend.state().value(kSeedTemplates).toObject().value(user).toArray()}});
    });
    return ids;
}
