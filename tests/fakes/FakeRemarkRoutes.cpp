/*
 * Wraps the back-end double's batch-list and tag-page routes and seeds a demo batch for remark
 * tests. A request is either refused or passed on to the route that was there before, whose answer
 * then gets its totals renamed and its delay lengthened. The settings live in the double's state,
 * which links setRemarkRouteOptions to the wrapped routes. installRemarkRoutes has to run after
 * those two routes are registered, since it wraps what it finds. The demo functions fill a fixture
 * with buyers whose ids match the seller-centre double's orders and script that double's answers
 * for two of them.
 */
#include "FakeRemarkRoutes.h"

#include "FakeRouteHelpers.h"
#include "FakeSellerCenter.h"

// The remark page reads the same two routes as the pick page; this module wraps them with what
// the service does to every caller: it caps the rows of a page, names its totals in more than
// one way, answers late and refuses a session it no longer knows.
using namespace FakeRoutes;

namespace {
const QString kRemarkRoutesKey = QStringLiteral("remarkRoutes");
const QByteArray kRemarkBatchListRoute = "/app/cvSortBatch/getAllCvSortBatchList";
const QByteArray kRemarkTagPageRoute = "/app/cvLiveTag/getCvLiveTagPage";
const QString kHistoryPageKey = QStringLiteral("HISTORY_COMPLETED_PAGE");

// The page object with its total and page count renamed as the options say.
QJsonObject renamedPage(QJsonObject page, const FakeRemarkRouteOptions &options)
{
    // Both values are taken out before either is put back, so a new name can never collide with an
    // old one. With totalKey "totalCount" and numbersAsText set, "total": 41 becomes "totalCount":
    // "41".
    const QJsonValue total = page.take(QStringLiteral("total"));
    const QJsonValue pages = page.take(QStringLiteral("pages"));
    auto put = [&](const QString &key, const QJsonValue &value) {
        // An empty key drops the value, and a page that had no such member does not gain one.
        if (key.isEmpty() || value.isUndefined())
            return;
        page.insert(key, options.numbersAsText ? QJsonValue(QString::number(value.toInteger())) : value);
    };
    put(options.totalKey, total);
    put(options.pagesKey, pages);
    return page;
}

// Error answers and bodies without a "data" object go through untouched. With batchList the page
// sits one level deeper, under kHistoryPageKey; otherwise "data" is the page itself.
HttpResponse rewritten(const HttpResponse &answer, const FakeRemarkRouteOptions &options, bool batchList)
{
    QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
    if (envelope.isEmpty() || !envelope.value(QStringLiteral("data")).isObject())
        return answer;
    QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    if (batchList) {
        if (data.value(kHistoryPageKey).isObject())
            data.insert(kHistoryPageKey, renamedPage(data.value(kHistoryPageKey).toObject(), options));
    } else {
        data = renamedPage(data, options);
    }
    envelope.insert(QStringLiteral("data"), data);
    HttpResponse response = FakeBackend::envelope(envelope, answer.status);
    // The response is built anew, so the inner route's delay has to be carried over by hand.
    response.delayMs = answer.delayMs;
    return response;
}

// The returned route keeps a reference to the backend, which must outlive it, and owns the inner
// route.
FakeBackend::Route wrapped(FakeBackend &backend, FakeBackend::Route inner, bool batchList)
{
    return [&backend, inner = std::move(inner), batchList](const HttpRecordedRequest &request) {
        // Read again on each request, so a test can change the options between two calls without
        // installing the routes again.
        const FakeRemarkRouteOptions options =
            FakeRemarkRouteOptions::fromJson(backend.state().value(kRemarkRoutesKey).toObject());
        HttpResponse response;
        // A refusal never reaches the inner route. Any value other than 401 and 5001 is served as
        // normal.
        if (options.rejectWith == 401) {
            response = FakeBackend::fail(401, QStringLiteral("登录已过期"), {}, 401);
        } else if (options.rejectWith == 5001) {
            response = FakeBackend::fail(5001, QStringLiteral("登录已过期"));
        } else {
            // The request is const, so the cap is applied to a copy. Lowering the size before the
            // inner route runs, instead of trimming its answer, means that route never sees the
            // larger size. With a cap of 500, a pageSize of 1000 is passed on as 500.
            HttpRecordedRequest capped = request;
            QJsonObject body = FakeBackend::jsonBody(request).toObject();
            const QJsonValue size = body.value(QStringLiteral("pageSize"));
            // A missing or textual pageSize is passed on as it came, and a cap of 0 or less
            // switches capping off.
            if (size.isDouble() && options.pageSizeCap > 0 && size.toInteger() > options.pageSizeCap) {
                body.insert(QStringLiteral("pageSize"), options.pageSizeCap);
                capped.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
            }
            response = rewritten(inner(capped), options, batchList);
        }
        // Added to the inner route's own delay, for refusals too. Negative values count as 0 and
        // the upper bound is ten minutes.
        response.delayMs += std::clamp(options.delayMs, 0, 600'000);
        return response;
    };
}

const QStringList kRemarkDemoNames{QStringLiteral("小鹿"), QStringLiteral("Alice"), QStringLiteral("阿强"), QStringLiteral("Mei"),
                                   QStringLiteral("橙子"), QStringLiteral("Budi"), QStringLiteral("Linh"), QStringLiteral("海风")};
} // namespace

// The keys must stay the same as those fromJson reads, or a setting silently falls back to its
// default.
QJsonObject FakeRemarkRouteOptions::toJson() const
{
    return {{QStringLiteral("pageSizeCap"), pageSizeCap}, {QStringLiteral("totalKey"), totalKey},
            {QStringLiteral("pagesKey"), pagesKey},       {QStringLiteral("numbersAsText"), numbersAsText},
            {QStringLiteral("rejectWith"), rejectWith},   {QStringLiteral("delayMs"), delayMs}};
}

// Members that are absent keep the struct's defaults, so a state without any options still gives a
// working set. A key name stored as empty text stays empty and hides that total.
FakeRemarkRouteOptions FakeRemarkRouteOptions::fromJson(const QJsonObject &object)
{
    FakeRemarkRouteOptions options;
    options.pageSizeCap = object.value(QStringLiteral("pageSizeCap")).toInteger(options.pageSizeCap);
    options.totalKey = object.value(QStringLiteral("totalKey")).toString(options.totalKey);
    options.pagesKey = object.value(QStringLiteral("pagesKey")).toString(options.pagesKey);
    options.numbersAsText = object.value(QStringLiteral("numbersAsText")).toBool();
    options.rejectWith = object.value(QStringLiteral("rejectWith")).toInt();
    options.delayMs = object.value(QStringLiteral("delayMs")).toInt();
    return options;
}

void setRemarkRouteOptions(FakeBackend &backend, const FakeRemarkRouteOptions &options)
{
    // Replaces the whole stored set; options left at their defaults overwrite earlier choices.
    backend.state().insert(kRemarkRoutesKey, options.toJson());
}

void installRemarkRoutes(FakeBackend &backend)
{
    // The flag tells rewritten() where the page object sits in each route's answer.
    for (const auto &[path, batchList] : {std::pair{kRemarkBatchListRoute, true}, std::pair{kRemarkTagPageRoute, false}}) {
        // A path without a route is skipped. Calling this twice would wrap the wrapper and add the
        // delay twice.
        FakeBackend::Route inner = backend.routeFor(path);
        if (inner)
            backend.route(path, wrapped(backend, std::move(inner), batchList));
    }
}

namespace FakeRemarkDemo {

// Padded to three digits, 7 giving "buyer-007", the same form FakeSellerCenter::makeOrder uses.
// The two must agree for a remark to find its orders.
QString buyerId(int number) { return QStringLiteral("buyer-%1").arg(number, 3, 10, QLatin1Char('0')); }

// The eight names repeat, so the number is appended to keep them distinct: 1 gives "Alice1" and 9
// gives "Alice9". The number must not be negative.
QString buyerName(int number) { return kRemarkDemoNames.at(number % kRemarkDemoNames.size()) + QString::number(number); }

QString notFoundBuyer() { return buyerId(17); }

QString failingBuyer() { return buyerId(29); }

// Meant to run once per fixture: a second run would complete the first copy of the demo batch and
// append the same tags again.
void seed(QJsonObject &fixture, const QDateTime &now)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QJsonArray batches;
    batches.append(QJsonObject{{QStringLiteral("id"), batchId},
                               {QStringLiteral("batchName"), batchName},
                               {QStringLiteral("sortStatus"), QStringLiteral("0")},
                               {QStringLiteral("liveType"), QStringLiteral("0")},
                               {QStringLiteral("createdTime"), now.addSecs(-3600).toString(format)}});
    // One open batch per platform: the earlier live's batch is completed.
    for (const QJsonValue &value : fixture.value(QStringLiteral("sortBatches")).toArray()) {
        QJsonObject batch = value.toObject();
        // text() lets a fixture hold these members as numbers or as strings.
        if (text(batch.value(QStringLiteral("liveType"))) == u"0" && text(batch.value(QStringLiteral("sortStatus"))) != u"1")
            batch.insert(QStringLiteral("sortStatus"), QStringLiteral("1"));
        batches.append(batch);
    }
    fixture.insert(QStringLiteral("sortBatches"), batches);
    QJsonArray tags = fixture.value(QStringLiteral("liveTags")).toArray();
    for (int n = 1; n <= buyerCount; ++n) {
        // Runs through 2, 3, 1 pieces. Buyer 1 has two, hence an amount of "39.80" and details of
        // "19.90,19.90".
        const int count = 1 + n % 3;
        // One minute apart and rising with n: buyer 1 is 40 minutes old and buyer 40 one minute,
        // all later than the batch, which is an hour old.
        const QString stamp = now.addSecs(-60 * (buyerCount - n + 1)).toString(format);
        tags.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("remark-row-%1").arg(n)},
                                {QStringLiteral("tagId"), QStringLiteral("remark-tag-%1").arg(n)},
                                {QStringLiteral("sortBatchId"), batchId},
                                {QStringLiteral("orderName"), buyerName(n)},
                                {QStringLiteral("orderNameId"), QStringLiteral("tt-remark-%1").arg(n)},
                                {QStringLiteral("danmuUserId"), QStringLiteral("tt-remark-%1").arg(n)},
                                {QStringLiteral("shortId"), QString::number(n)},
                                {QStringLiteral("remarkBuyerId"), buyerId(n)},
                                {QStringLiteral("orderNumber"), n},
                                {QStringLiteral("orderIndex"), QStringLiteral("R%1").arg(n, 3, 10, QLatin1Char('0'))},
                                {QStringLiteral("orderCount"), QString::number(count)},
                                {QStringLiteral("orderAmounts"), QString::number(count * 19.9, 'f', 2)},
                                {QStringLiteral("orderAmountDetails"), QStringList(count, QStringLiteral("19.90")).join(u',')},
                                {QStringLiteral("createdTime"), stamp},
                                {QStringLiteral("updatedTime"), stamp},
                                {QStringLiteral("isBackList"), false}});
    }
    fixture.insert(QStringLiteral("liveTags"), tags);
}

// Call it on the double that will receive the writes. The scripts apply to each write for these
// buyers until replaced.
void scriptOutcomes(FakeSellerCenter &sellerCenter)
{
    FakeSellerCenter::RemarkScript notFound;
    notFound.outcome = QStringLiteral("not_found");
    notFound.matched = 0;
    notFound.updated = 0;
    sellerCenter.scriptRemark(notFoundBuyer(), notFound);
    FakeSellerCenter::RemarkScript failure;
    // This outcome is answered with HTTP 500 before any order counts are used, so none are set.
    failure.outcome = QStringLiteral("failure");
    sellerCenter.scriptRemark(failingBuyer(), failure);
}

} // namespace FakeRemarkDemo
