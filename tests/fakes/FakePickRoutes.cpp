/*
 * Answers the sorting, blacklist, export and live requests of the back-end double from JSON arrays
 * in its state. Most handlers check the body first and name the first bad member, then work on a
 * copy of an array and write it back. Starting a live reuses or opens the platform's batch, whose
 * id ties tag rows, paging and export together; completing that batch makes the next live open
 * another. Blacklisting starts from a tag row, marks the buyer's rows and records an event that
 * the blacklist page, the commenter context and the deletion read later. No handler creates tag
 * rows, so they must already be in the state.
 */
#include "FakeRouteHelpers.h"
#include "XlsxWriter.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <vector>

// Sorting batches and their tag rows, the blacklist, statistics, the spreadsheet export and the
// calls of a live, kept in the double's state under "sortBatches", "liveTags", "blacklist" and
// "liveRecords".
using namespace FakeRoutes;

namespace {
const QString kBatches = QStringLiteral("sortBatches");
const QString kTags = QStringLiteral("liveTags");
// One entry per buyer name and platform; the single events lie in its "blackDetailVoList".
const QString kBlacklist = QStringLiteral("blacklist");
const QString kLiveRecords = QStringLiteral("liveRecords");

// Only the status "1" closes a batch; with any other status it counts as open.
bool isCompleted(const QJsonObject &batch) { return text(batch.value(QStringLiteral("sortStatus"))) == u"1"; }

// Orders two cells as the service sorts a column: numerically when both read as numbers.
// A cell read once for sorting: parsing each cell on every comparison made a 10,000-row page
// cost over half a second.
struct SortKey {
    QString text;
    // Meaningful only when isNumber is set; it is 0 for a text that is no number.
    double number = 0;
    bool isNumber = false;
};

SortKey sortKey(const QJsonValue &cell)
{
    SortKey key;
    key.text = text(cell);
    // An empty cell does not read as a number, so it is compared as text.
    key.number = key.text.toDouble(&key.isNumber);
    return key;
}

bool less(const SortKey &a, const SortKey &b)
{
    // "9" comes before "10" here, while as texts "10" would come first. Times such as "2024-05-01
    // 10:00:00" do not parse as numbers, and their fixed width makes text order the order of time.
    if (a.isNumber && b.isNumber)
        return a.number < b.number;
    return a.text < b.text;
}

// Parses both cells on every call, which suits short lists; liveTagPage prepares its keys
// beforehand instead.
bool less(const QJsonValue &a, const QJsonValue &b) { return less(sortKey(a), sortKey(b)); }

// Keeps order and length: an item that is no object becomes an empty object and is not dropped.
QList<QJsonObject> objects(const QJsonArray &items)
{
    QList<QJsonObject> list;
    for (const QJsonValue &item : items)
        list.append(item.toObject());
    return list;
}

QJsonArray toArray(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return array;
}

// The paging members every page query carries as JSON numbers.
std::optional<QString> badPaging(const QJsonObject &body)
{
    // Only the type is checked, not the range. A missing member and a number sent as the text "20"
    // are both refused, and the first bad key is the one reported.
    for (const char *key : {"pageIndex", "pageSize"}) {
        if (!body.value(QLatin1String(key)).isDouble())
            return QString::fromLatin1(key);
    }
    return std::nullopt;
}

HttpResponse sortBatchList(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = badPaging(body))
        return malformed(*key);
    const QJsonValue liveType = body.value(QStringLiteral("liveType"));
    // An absent liveType means every platform. A JSON null is neither undefined nor a string, so
    // it is refused.
    if (!liveType.isUndefined() && !liveType.isString())
        return malformed(QStringLiteral("liveType"));
    // Stays a JSON null in the answer when no open batch passes the filter.
    QJsonValue open = QJsonValue::Null;
    QList<QJsonObject> completed;
    for (const QJsonObject &batch : objects(array(b, kBatches))) {
        if (liveType.isString() && text(batch.value(QStringLiteral("liveType"))) != liveType.toString())
            continue;
        // The first open batch in stored order is the one answered; a further open one appears in
        // neither part of the answer.
        if (isCompleted(batch))
            completed.append(batch);
        else if (open.isNull())
            open = batch;
    }
    // The swapped arguments put the newest first, and batches with equal times keep their stored
    // order.
    std::stable_sort(completed.begin(), completed.end(), [](const QJsonObject &x, const QJsonObject &y) {
        return less(y.value(QStringLiteral("createdTime")), x.value(QStringLiteral("createdTime")));
    });
    return FakeBackend::ok(QJsonObject{{QStringLiteral("NOT_COMPLETE"), open},
                                       {QStringLiteral("HISTORY_COMPLETED_PAGE"), page(toArray(completed), body, 10)}});
}

HttpResponse completeSortBatch(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"id"}))
        return malformed(*key);
    // The flag travels as the number 1 or 0, never as a boolean.
    const QJsonValue refresh = body.value(QStringLiteral("isRefreshIndexNumber"));
    if (!refresh.isDouble() || (refresh.toDouble() != 0 && refresh.toDouble() != 1))
        return malformed(QStringLiteral("isRefreshIndexNumber"));
    QJsonArray batches = array(b, kBatches);
    const qsizetype index = indexById(batches, body.value(QStringLiteral("id")).toString());
    if (index < 0)
        return notFound();
    // This is a copy, so the batch has to be put back into the array and the array into the state.
    QJsonObject batch = batches.at(index).toObject();
    // From here on startLive passes this batch over. Completing a batch again is not refused; it
    // just writes the status and the flag once more.
    batch.insert(QStringLiteral("sortStatus"), QStringLiteral("1"));
    batch.insert(QStringLiteral("isRefreshIndexNumber"), refresh);
    batches.replace(index, batch);
    setArray(b, kBatches, batches);
    return FakeBackend::ok();
}

// Filters all rows first, then sorts and only then cuts the page, so the total counts every match
// and not just the rows sent.
HttpResponse liveTagPage(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = badPaging(body))
        return malformed(*key);
    if (auto key = missingText(body, {"userId", "sortBatchId", "searchKey", "orderColumnKey", "orderType"}))
        return malformed(*key);
    const QJsonValue platform = body.value(QStringLiteral("remarkPlatform"));
    if (!platform.isUndefined() && !platform.isString())
        return malformed(QStringLiteral("remarkPlatform"));
    const QJsonValue withinDays = body.value(QStringLiteral("updatedWithinDays"));
    if (!withinDays.isUndefined() && !withinDays.isDouble())
        return malformed(QStringLiteral("updatedWithinDays"));

    const QString batchId = body.value(QStringLiteral("sortBatchId")).toString();
    const QString search = body.value(QStringLiteral("searchKey")).toString().trimmed();
    std::optional<QDateTime> since;
    // The clamp keeps the day count from 0 to 100,000 before it is subtracted: 7 gives this time a
    // week ago, and -5 becomes 0, which leaves only rows stamped no earlier than now.
    if (withinDays.isDouble())
        since = QDateTime::currentDateTime().addDays(-std::clamp<qint64>(withinDays.toInteger(), 0, 100'000));
    QList<QJsonObject> rows;
    for (const QJsonObject &row : objects(array(b, kTags))) {
        if (row.value(QStringLiteral("sortBatchId")).toString() != batchId)
            continue;
        // A search that is empty after trimming lets every row pass; otherwise one of the five
        // members must contain it, in either case.
        if (!search.isEmpty()) {
            bool found = false;
            for (const char *key : {"orderName", "orderNumber", "orderNameId", "danmuUserId", "shortId"})
                found = found || text(row.value(QLatin1String(key))).contains(search, Qt::CaseInsensitive);
            if (!found)
                continue;
        }
        if (since) {
            const QDateTime updated = QDateTime::fromString(row.value(QStringLiteral("updatedTime")).toString(),
                                                            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // A row whose time is missing or unreadable cannot be shown to be recent, so it is
            // left out, but only when a day limit was sent.
            if (!updated.isValid() || updated < *since)
                continue;
        }
        rows.append(row);
    }
    const QString requested = body.value(QStringLiteral("orderColumnKey")).toString();
    // Any member name works as a column; an empty one falls back to the creation time.
    const QString column = requested.isEmpty() ? QStringLiteral("createdTime") : requested;
    // Only "ASC", in upper or lower case, sorts upwards; every other text sorts downwards.
    const bool ascending = body.value(QStringLiteral("orderType")).toString().compare(u"ASC", Qt::CaseInsensitive) == 0;
    // Pairs each key with the index of its row, so a cell is parsed once and the sort moves small
    // pairs instead of whole JSON objects.
    std::vector<std::pair<SortKey, qsizetype>> order;
    order.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        order.emplace_back(sortKey(rows.at(i).value(column)), i);
    // Descending swaps the arguments rather than negating the result: a negated comparison would
    // be true for equal keys, which a sort does not allow. Rows with equal keys keep their stored
    // order in both directions.
    std::stable_sort(order.begin(), order.end(), [ascending](const auto &x, const auto &y) {
        return ascending ? less(x.first, y.first) : less(y.first, x.first);
    });
    const PageWindow window = pageWindow(rows.size(), body);
    QJsonArray list;
    // The window counts positions in the sorted order, so each one has to go through the stored
    // index to reach its row.
    for (qsizetype i = window.first; i < window.end; ++i)
        list.append(rows.at(order[size_t(i)].second));
    return FakeBackend::ok(pageAnswer(list, rows.size(), window.pageSize));
}

// Adds the buyer of a tag row to the merchant's blacklist, one event per call.
HttpResponse addBlack(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    // Every member is a JSON text, the amount included.
    if (auto key = missingText(body, {"userId", "liveType", "tagId", "blackType", "blackRemark", "skipBillAmount"}))
        return malformed(*key);
    // One to twelve digits, then at most six decimals: "12.50" passes, while "-1", ".5", "1e3" and
    // an empty text do not. The limit on digits also keeps the sum in cents below well within a
    // qint64.
    static const QRegularExpression decimal(QStringLiteral("^\\d{1,12}(\\.\\d{1,6})?$"));
    const QString amount = body.value(QStringLiteral("skipBillAmount")).toString();
    if (!decimal.match(amount).hasMatch())
        return malformed(QStringLiteral("skipBillAmount"));
    const QString tagId = body.value(QStringLiteral("tagId")).toString();
    QJsonArray tags = array(b, kTags);
    qsizetype rowIndex = -1;
    // The id sent may be the row's "tagId" or its own "id"; the first row that matches either ends
    // the search.
    for (qsizetype i = 0; i < tags.size() && rowIndex < 0; ++i) {
        const QJsonObject row = tags.at(i).toObject();
        if (row.value(QStringLiteral("tagId")).toString() == tagId ||
            row.value(QStringLiteral("id")).toString() == tagId)
            rowIndex = i;
    }
    if (rowIndex < 0)
        return FakeBackend::fail(500, QStringLiteral("标签不存在"));
    const QJsonObject row = tags.at(rowIndex).toObject();
    // The blacklist knows a buyer by this name, while the tag rows below are matched by
    // "orderNameId".
    const QString buyer = row.value(QStringLiteral("orderName")).toString();
    const QString liveType = body.value(QStringLiteral("liveType")).toString();

    // Every row of that buyer now shows as blacklisted.
    for (qsizetype i = 0; i < tags.size(); ++i) {
        QJsonObject other = tags.at(i).toObject();
        if (other.value(QStringLiteral("orderNameId")) == row.value(QStringLiteral("orderNameId"))) {
            other.insert(QStringLiteral("isBackList"), true);
            tags.replace(i, other);
        }
    }
    setArray(b, kTags, tags);

    QJsonArray blacklist = array(b, kBlacklist);
    qsizetype entryIndex = -1;
    // The same name on another platform does not match, so it gets an entry of its own.
    for (qsizetype i = 0; i < blacklist.size() && entryIndex < 0; ++i) {
        const QJsonObject entry = blacklist.at(i).toObject();
        if (entry.value(QStringLiteral("orderName")).toString() == buyer &&
            text(entry.value(QStringLiteral("liveType"))) == liveType)
            entryIndex = i;
    }
    // Counts the events of all entries, not just this buyer's: with three stored in total the new
    // one becomes "bd-new-4".
    qsizetype detailCount = 0;
    for (const QJsonValue &entry : blacklist)
        detailCount += entry.toObject().value(QStringLiteral("blackDetailVoList")).toArray().size();
    // The event keeps the amount exactly as it was sent; only the entry's total is rounded to
    // cents.
    const QJsonObject detail{{QStringLiteral("id"), QStringLiteral("bd-new-%1").arg(detailCount + 1)},
                             {QStringLiteral("orderName"), buyer},
                             {QStringLiteral("blackType"), body.value(QStringLiteral("blackType"))},
                             {QStringLiteral("skipBillAmount"), amount},
                             {QStringLiteral("blackRemark"), body.value(QStringLiteral("blackRemark"))},
                             {QStringLiteral("createdUser"), body.value(QStringLiteral("userId"))},
                             {QStringLiteral("updatedTime"), now()}};
    // A new entry starts at level 0, count 0 and amount "0", so the steps below treat it like an
    // existing one and the first event brings it to level 1 and count 1.
    QJsonObject entry = entryIndex < 0 ? QJsonObject{{QStringLiteral("id"), nextId(blacklist, QStringLiteral("black"))},
                                                     {QStringLiteral("orderName"), buyer},
                                                     {QStringLiteral("liveType"), liveType},
                                                     {QStringLiteral("blackLevel"), 0},
                                                     {QStringLiteral("skipBillCount"), 0},
                                                     {QStringLiteral("skipBillAmount"), QStringLiteral("0")},
                                                     {QStringLiteral("createdTime"), now()}}
                                       : blacklist.at(entryIndex).toObject();
    QJsonArray details = entry.value(QStringLiteral("blackDetailVoList")).toArray();
    details.append(detail);
    // Amounts are summed in cents so that the text stays exact.
    const qint64 cents = qRound64(text(entry.value(QStringLiteral("skipBillAmount"))).toDouble() * 100) +
                         qRound64(amount.toDouble() * 100);
    entry.insert(QStringLiteral("blackDetailVoList"), details);
    entry.insert(QStringLiteral("blackType"), body.value(QStringLiteral("blackType")));
    // Read through text first, because the stored level may be a number or a text.
    const qint64 level = text(entry.value(QStringLiteral("blackLevel"))).toLongLong();
    // Each event raises the level by one up to 5, where it stays; the count goes on rising.
    entry.insert(QStringLiteral("blackLevel"), std::min<qint64>(5, level + 1));
    entry.insert(QStringLiteral("skipBillCount"), text(entry.value(QStringLiteral("skipBillCount"))).toLongLong() + 1);
    QString total = QString::number(cents / 100);
    // Trailing zeros are dropped: 1300 cents give "13", 1350 give "13.5", 1325 give "13.25". The
    // padding to two digits keeps 1305 from becoming "13.5" instead of "13.05".
    if (const qint64 fraction = cents % 100)
        total += u'.' + (fraction % 10 ? QStringLiteral("%1").arg(fraction, 2, 10, QChar(u'0'))
                                       : QString::number(fraction / 10));
    entry.insert(QStringLiteral("skipBillAmount"), total);
    entry.insert(QStringLiteral("updatedTime"), now());
    if (entryIndex < 0)
        blacklist.append(entry);
    else
        blacklist.replace(entryIndex, entry);
    setArray(b, kBlacklist, blacklist);
    return FakeBackend::ok();
}

// The blacklist page: the merchant's own entries (those with an event the account created) for a
// user id, else the global list; the search text, level and platform narrow it.
HttpResponse blacklistPage(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = badPaging(body))
        return malformed(*key);
    // Each filter may be left out, but one that is sent must be a text, the level included.
    for (const char *key : {"userId", "orderName", "blackLevel", "liveType"}) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isString())
            return malformed(QString::fromLatin1(key));
    }
    const QString userId = body.value(QStringLiteral("userId")).toString();
    const QString name = body.value(QStringLiteral("orderName")).toString().trimmed();
    const QString level = body.value(QStringLiteral("blackLevel")).toString();
    const QString liveType = body.value(QStringLiteral("liveType")).toString();
    QJsonArray entries;
    for (const QJsonObject &entry : objects(array(b, kBlacklist))) {
        if (!userId.isEmpty()) {
            const QJsonArray details = entry.value(QStringLiteral("blackDetailVoList")).toArray();
            // An entry without events has no creator, so it is dropped for a user id and shows up
            // only in the global list.
            if (std::none_of(details.begin(), details.end(), [&](const QJsonValue &detail) {
                    return detail.toObject().value(QStringLiteral("createdUser")).toString() == userId;
                }))
                continue;
        }
        if (!name.isEmpty() && !entry.value(QStringLiteral("orderName")).toString().contains(name, Qt::CaseInsensitive))
            continue;
        // addBlack stores the level as a number and the filter arrives as a text, so both are
        // compared as texts.
        if (!level.isEmpty() && text(entry.value(QStringLiteral("blackLevel"))) != level)
            continue;
        if (!liveType.isEmpty() && text(entry.value(QStringLiteral("liveType"))) != liveType)
            continue;
        // The entry goes out whole, with the events other accounts recorded for the same buyer.
        entries.append(entry);
    }
    return FakeBackend::ok(page(entries, body));
}

// Removes blacklisting events: by an entry's id, every event of that entry the signed-in merchant
// recorded; by an event's id, that event. An entry left without events leaves the blacklist.
HttpResponse deleteBlackDetail(FakeBackend &b, const QString &id, const QString &userId)
{
    // Looks through the entries in order and stops at the first one that has this id itself or
    // holds an event with it.
    QJsonArray blacklist = array(b, kBlacklist);
    for (qsizetype i = 0; i < blacklist.size(); ++i) {
        QJsonObject entry = blacklist.at(i).toObject();
        QJsonArray details = entry.value(QStringLiteral("blackDetailVoList")).toArray();
        if (entry.value(QStringLiteral("id")).toString() == id) {
            // Events of other accounts are kept. When the merchant recorded none of them, the
            // entry stays as it was and the call still succeeds.
            QJsonArray kept;
            for (const QJsonValue &detail : details) {
                if (detail.toObject().value(QStringLiteral("createdUser")).toString() != userId)
                    kept.append(detail);
            }
            details = kept;
        } else {
            const qsizetype index = indexById(details, id);
            // The event may belong to a later entry, so the search goes on; not found is answered
            // only after the last one.
            if (index < 0)
                continue;
            details.removeAt(index);
        }
        if (details.isEmpty()) {
            // Removing inside the loop skips nothing, because the function returns right after
            // this entry.
            blacklist.removeAt(i);
        } else {
            entry.insert(QStringLiteral("blackDetailVoList"), details);
            blacklist.replace(i, entry);
        }
        setArray(b, kBlacklist, blacklist);
        return FakeBackend::ok();
    }
    return notFound();
}

HttpResponse startLive(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"userId", "userRoomId", "liveTitle", "clientInstanceId", "clientSessionId",
                                      "startRequestId", "deviceName", "clientPlatform", "clientVersion"}))
        return malformed(*key);
    const QJsonObject room =
        findById(array(b, kRooms), body.value(QStringLiteral("userRoomId")).toString());
    if (room.isEmpty())
        return FakeBackend::fail(500, QStringLiteral("直播间不存在"));
    // The platform comes from the stored room, not from the request, and decides which batch the
    // live joins.
    const QString liveType = text(room.value(QStringLiteral("liveType")));

    // The platform's open batch takes the live's tags; a new one opens when there is none.
    QJsonArray batches = array(b, kBatches);
    QString batchId;
    // Takes the first open batch of the platform in stored order, by the same test that
    // sortBatchList uses to show it.
    for (const QJsonValue &batch : batches) {
        const QJsonObject object = batch.toObject();
        if (text(object.value(QStringLiteral("liveType"))) == liveType && !isCompleted(object)) {
            batchId = object.value(QStringLiteral("id")).toString();
            break;
        }
    }
    if (batchId.isEmpty()) {
        batchId = nextId(batches, QStringLiteral("batch"));
        // Only a new batch takes the live's title as its name; a reused one keeps the name it had.
        batches.append(QJsonObject{{QStringLiteral("id"), batchId},
                                   {QStringLiteral("batchName"), body.value(QStringLiteral("liveTitle"))},
                                   {QStringLiteral("sortStatus"), QStringLiteral("0")},
                                   {QStringLiteral("liveType"), liveType},
                                   {QStringLiteral("createdTime"), now()}});
        setArray(b, kBatches, batches);
    }
    QJsonArray records = array(b, kLiveRecords);
    const QString recordId = nextId(records, QStringLiteral("live"));
    // Each accepted call adds a record, even for a room that already has a live running. It stays
    // unfinished until finishLive is called with its id.
    records.append(QJsonObject{{QStringLiteral("id"), recordId},
                               {QStringLiteral("userRoomId"), body.value(QStringLiteral("userRoomId"))},
                               {QStringLiteral("sortBatchId"), batchId},
                               {QStringLiteral("finished"), false}});
    setArray(b, kLiveRecords, records);
    return FakeBackend::ok(
        QJsonObject{{QStringLiteral("liveRecordId"), recordId}, {QStringLiteral("sortBatchId"), batchId}});
}

// A commenter's buyer number in the batch and blacklist standing.
HttpResponse commenterContext(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"dyRoomId", "orderNameId", "sortBatchId"}))
        return malformed(*key);
    QJsonObject answer;
    QString buyer;
    for (const QJsonObject &row : objects(array(b, kTags))) {
        // These compare JSON values, not texts, so a row that stored an id as a number does not
        // match the text that was sent.
        if (row.value(QStringLiteral("sortBatchId")) == body.value(QStringLiteral("sortBatchId")) &&
            row.value(QStringLiteral("orderNameId")) == body.value(QStringLiteral("orderNameId"))) {
            answer.insert(QStringLiteral("orderNumber"), row.value(QStringLiteral("orderNumber")));
            buyer = row.value(QStringLiteral("orderName")).toString();
            break;
        }
    }
    QJsonArray createdUsers;
    for (const QJsonObject &entry : objects(array(b, kBlacklist))) {
        // A commenter without a tag row in this batch has no known name, so the blacklist is not
        // consulted and the answer carries only an empty "createdUsers".
        if (buyer.isEmpty() || entry.value(QStringLiteral("orderName")).toString() != buyer)
            continue;
        // Entries match by name on any platform. With several matches the level of the last one
        // remains, while the creators of all of them are collected.
        answer.insert(QStringLiteral("blackLevel"), entry.value(QStringLiteral("blackLevel")));
        // One creator per event, so an account that recorded two events is listed twice.
        for (const QJsonValue &detail : entry.value(QStringLiteral("blackDetailVoList")).toArray())
            createdUsers.append(detail.toObject().value(QStringLiteral("createdUser")).toString());
    }
    answer.insert(QStringLiteral("createdUsers"), createdUsers);
    return FakeBackend::ok(answer);
}
} // namespace

// The batch's rows as a spreadsheet, in their numbers' order: one header row, then one row per tag
// (a batch without rows, or one the double does not know, gives the header alone).
static HttpResponse exportBatch(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QString prefix = QStringLiteral("/app/cvLiveTag/exportCvLiveTagExcel/");
    const QString path = QString::fromUtf8(request.path);
    // What follows the prefix is the batch id in percent encoding; "a%20b" stands for "a b".
    const QString batchId = QUrl::fromPercentEncoding(path.mid(path.indexOf(prefix) + prefix.size()).toUtf8());
    if (batchId.isEmpty())
        return notFound();
    QList<QJsonObject> tags;
    for (const QJsonObject &row : objects(array(b, kTags))) {
        if (row.value(QStringLiteral("sortBatchId")).toString() == batchId)
            tags.append(row);
    }
    // Compared as whole numbers so that 9 comes before 10. A missing or unreadable number counts
    // as 0 and therefore comes before the positive ones; equal numbers keep their stored order.
    std::stable_sort(tags.begin(), tags.end(), [](const QJsonObject &x, const QJsonObject &y) {
        return text(x.value(QStringLiteral("orderNumber"))).toLongLong() <
               text(y.value(QStringLiteral("orderNumber"))).toLongLong();
    });
    // The service writes its headers in the language asked for: English, else Chinese.
    const bool english = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("language")) == u"en";
    // Both header rows must keep the same seven columns, in the order of the keys read below; a
    // change to one list means changing all three.
    QList<QStringList> rows{english ? QStringList{QStringLiteral("No."), QStringLiteral("Nickname"), QStringLiteral("User ID"),
                                                  QStringLiteral("Quantity"), QStringLiteral("Amount"),
                                                  QStringLiteral("Amount details"), QStringLiteral("Time")}
                                    : QStringList{QStringLiteral("编号"), QStringLiteral("昵称"), QStringLiteral("用户 ID"),
                                                  QStringLiteral("件数"), QStringLiteral("金额"), QStringLiteral("金额明细"),
                                                  QStringLiteral("时间")}};
    for (const QJsonObject &tag : tags) {
        QStringList cells;
        // Cells are written as texts, and a member the row lacks still takes its place, so the
        // columns stay aligned.
        for (const char *key : {"orderNumber", "orderName", "orderNameId", "orderCount", "orderAmounts",
                                "orderAmountDetails", "createdTime"})
            cells.append(text(tag.value(QLatin1String(key))));
        rows.append(cells);
    }
    // Built by hand because the body is the workbook itself and not a JSON answer.
    HttpResponse response;
    response.headers = {{"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                        {"Content-Disposition", "attachment; filename=\"../../batch.xlsx\""}};
    response.body = XlsxWriter::workbook(english ? QStringLiteral("Sorting batch") : QStringLiteral("理货批次"), rows);
    return response;
}

void installPickRoutes(FakeBackend &backend)
{
    // The handlers capture this by reference, which reaches the backend object and not the local
    // name, so they stay valid after this function returns for as long as the backend lives.
    auto &b = backend;

    // ---- sorting batches and their tag rows ----
    b.route("/app/cvSortBatch/getAllCvSortBatchList",
            guarded(b, [&b](const HttpRecordedRequest &request) { return sortBatchList(b, request); }));
    b.route("/app/cvSortBatch/completeSortBatch",
            guarded(b, [&b](const HttpRecordedRequest &request) { return completeSortBatch(b, request); }));
    b.route("/app/cvLiveTag/getCvLiveTagPage",
            guarded(b, [&b](const HttpRecordedRequest &request) { return liveTagPage(b, request); }));
    b.routePrefix("/app/cvLiveTag/exportCvLiveTagExcel/",
                  guarded(b, [&b](const HttpRecordedRequest &request) { return exportBatch(b, request); }));

    // ---- blacklist ----
    b.route("/app/cvBlack/addCvBlack",
            guarded(b, [&b](const HttpRecordedRequest &request) { return addBlack(b, request); }));
    b.route("/app/cvBlack/getCvBlackPage",
            guarded(b, [&b](const HttpRecordedRequest &request) { return blacklistPage(b, request); }));
    routeById(b, "/app/cvBlack/getCvBlack/", [&b](const QString &id) {
        const QJsonObject item = findById(array(b, kBlacklist), id);
        return item.isEmpty() ? notFound() : FakeBackend::ok(item);
    });
    b.routePrefix("/app/cvBlackDetail/deleteCvBlackDetail/", [&b](const HttpRecordedRequest &request) {
        QString username;
        // Checks the session itself because it needs the user name, which the handlers wrapped in
        // guarded are not given.
        if (auto refused = b.requireSession(request, &username))
            return *refused;
        // This id is compared with the "createdUser" that addBlack copied from the request's
        // "userId", so a client has to send its own profile id there for its events to be found
        // again.
        const QString userId = findAccount(b.state(), username).value(QStringLiteral("profile")).toObject()
                                   .value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        return deleteBlackDetail(b, idAfter(request, "/app/cvBlackDetail/deleteCvBlackDetail/"), userId);
    });

    // The statistics and the trend are the dashboard routes' (FakeDashboardRoutes.cpp).

    // ---- a live ----
    b.route("/app/cvLiveRecord/startLive",
            guarded(b, [&b](const HttpRecordedRequest &request) { return startLive(b, request); }));
    routeById(b, "/app/cvLiveRecord/finishLive/", [&b](const QString &id) {
        QJsonArray records = array(b, kLiveRecords);
        const qsizetype index = indexById(records, id);
        // Ending a live is idempotent: one the double does not know (started before it was
        // restarted) ends quietly too.
        if (index < 0)
            return FakeBackend::ok();
        QJsonObject record = records.at(index).toObject();
        // The record stays in the list and is only marked. Its batch is left open, so the next
        // live on that platform goes on filling it.
        record.insert(QStringLiteral("finished"), true);
        records.replace(index, record);
        setArray(b, kLiveRecords, records);
        return FakeBackend::ok();
    });
    b.route("/app/cvLiveTag/getLiveDanmuUserContext",
            guarded(b, [&b](const HttpRecordedRequest &request) { return commenterContext(b, request); }));
    // Answers the same two printer commands every time; the body is neither read nor checked, and
    // no state changes.
    b.route("/app/cvLiveTag/printLiveTagV2", guarded(b, [](const HttpRecordedRequest &) {
        return FakeBackend::ok(QJsonArray{QStringLiteral("CLS"), QStringLiteral("PRINT 1,1")});
    }));
}
