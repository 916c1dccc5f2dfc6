/*
 * Answers dashboard requests by counting the double's state afresh on each call, so rows added
 * between two requests show up in the second answer. installDashboardRoutes puts the counting
 * handlers behind guarded, but reads the room picture flag and the accounts just once, while it
 * runs. addSortingDemo sets that flag and appends batches, tag rows and blacklist entries to a
 * fixture. The fixture therefore has to be filled and made the double's state before the routes
 * are installed. Both halves use the same state keys, which is how the seeded rows reach trend and
 * stats.
 */
#include "FakeRouteHelpers.h"

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QSet>

// The dashboard's figures counted from the double's state: the totals, the printed-tag trend
// (one point per asked day, two series), room pictures served by the double itself, and the
// demo seeding that gives scripts/run a living dashboard and the tests thousands of tag rows.
using namespace FakeRoutes;

namespace {
const QString kTags = QStringLiteral("liveTags");
const QString kBatches = QStringLiteral("sortBatches");
const QString kBlacklist = QStringLiteral("blacklist");
const QString kRoomPictures = QStringLiteral("roomPictures");
const QByteArray kPicturePrefix = "/files/rooms/";
// Ten characters long and equal to the start of kStampFormat, which is what lets dayOf cut the day
// out of a stamp.
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The longest range the double counts, so a request cannot make it loop for long.
constexpr qint64 maxTrendDays = 400;

// A missing or malformed stamp gives an invalid date, which callers have to test for before they
// count with it.
QDate dayOf(const QJsonValue &stamp) { return QDate::fromString(stamp.toString().left(10), kDayFormat); }

HttpResponse trend(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"startTime", "endTime"}))
        return malformed(*key);
    const QDate start = QDate::fromString(body.value(QStringLiteral("startTime")).toString(), kDayFormat);
    const QDate end = QDate::fromString(body.value(QStringLiteral("endTime")).toString(), kDayFormat);
    if (!start.isValid())
        return malformed(QStringLiteral("startTime"));
    // The day span has to stay below maxTrendDays, so 400 days, both ends included, is the longest
    // range answered. A single day, with start equal to end, is allowed.
    if (!end.isValid() || end < start || start.daysTo(end) >= maxTrendDays)
        return malformed(QStringLiteral("endTime"));
    // Both ends count: the 1st to the 3rd is a distance of 2 and gives 3 points.
    const qint64 days = start.daysTo(end) + 1;
    QList<double> printed(days, 0);
    // One set for each day, so a buyer with several tags counts once that day but again on another
    // day.
    QList<QSet<QString>> buyers(days);
    for (const QJsonValue &value : array(b, kTags)) {
        const QJsonObject row = value.toObject();
        const QDate day = dayOf(row.value(QStringLiteral("createdTime")));
        // This check keeps the index below within 0 to days - 1; a row outside the range would
        // write past the lists.
        if (!day.isValid() || day < start || day > end)
            continue;
        const qint64 index = start.daysTo(day);
        printed[index] += 1;
        buyers[index].insert(text(row.value(QStringLiteral("orderNameId"))));
    }
    QJsonArray labels;
    QJsonArray printedData;
    QJsonArray buyerData;
    // Labels and both series grow in the same loop, so position i means the same day in all three,
    // and a day without tags still gets a zero point.
    for (qint64 i = 0; i < days; ++i) {
        labels.append(start.addDays(i).toString(QStringLiteral("MM-dd")));
        printedData.append(printed.at(i));
        buyerData.append(qint64(buyers.at(i).size()));
    }
    return FakeBackend::ok(QJsonObject{
        {QStringLiteral("legend"), QJsonArray{QStringLiteral("已打印标签"), QStringLiteral("用户数")}},
        {QStringLiteral("xAxis"), labels},
        {QStringLiteral("series"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("已打印标签")}, {QStringLiteral("data"), printedData}},
                    QJsonObject{{QStringLiteral("name"), QStringLiteral("用户数")}, {QStringLiteral("data"), buyerData}}}}});
}

// Totals over the whole state, with no date range. orderCount is the number of distinct
// orderNameId values and goes out as text, while the other figures are numbers.
HttpResponse stats(FakeBackend &b)
{
    QSet<QString> buyers;
    const QJsonArray tags = array(b, kTags);
    for (const QJsonValue &row : tags)
        buyers.insert(text(row.toObject().value(QStringLiteral("orderNameId"))));
    return FakeBackend::ok(QJsonObject{{QStringLiteral("printedTagCount"), tags.size()},
                                       {QStringLiteral("orderCount"), QString::number(buyers.size())},
                                       {QStringLiteral("userRoomCount"), array(b, kRooms).size()},
                                       {QStringLiteral("tagTemplateCount"), array(b, kTagTemplates).size()},
                                       {QStringLiteral("blackListCount"), array(b, kBlacklist).size()}});
}

// A small square in the room's own colour, made from its id.
QByteArray picture(const QString &id)
{
    // The colour depends on the id alone, so a room keeps it from one request to the next without
    // anything being stored.
    const uint hash = qHash(id);
    // The remainder keeps the hue within 0 to 359, the range fromHsv accepts.
    const QColor colour = QColor::fromHsv(int(hash % 360), 150, 235);
    QImage image(96, 96, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Compares squared distances from the centre (48, 48), so this is a filled disc of
            // radius 30: x = 77 on the middle row gives 841 and is inside, x = 78 gives 900 and is
            // not.
            const bool ring = (x - 48) * (x - 48) + (y - 48) * (y - 48) < 30 * 30;
            image.setPixel(x, y, (ring ? colour.darker(140) : colour).rgb());
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so it is named here.
    image.save(&buffer, "PNG");
    return bytes;
}

// The rooms with the address of their picture on this double, for the Host the client used.
HttpResponse roomsWithPictures(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QString host = QString::fromLatin1(request.header("Host"));
    QJsonArray rooms;
    for (const QJsonValue &value : array(b, kRooms)) {
        QJsonObject room = value.toObject();
        // An address already stored in the room wins, and without a Host header the field is left
        // as it was. Room "r1" gets the path /api/files/rooms/r1.png; the route itself is
        // registered without the /api part. Only the copy in the answer changes, not the state.
        if (room.value(QStringLiteral("roomUrl")).toString().isEmpty() && !host.isEmpty())
            room.insert(QStringLiteral("roomUrl"),
                        QString(QStringLiteral("http://") + host + QStringLiteral("/api") +
                                QString::fromLatin1(kPicturePrefix) + room.value(QStringLiteral("id")).toString() +
                                QStringLiteral(".png")));
        rooms.append(room);
    }
    return FakeBackend::ok(rooms);
}
} // namespace

void installDashboardRoutes(FakeBackend &backend)
{
    auto &b = backend;
    b.route("/app/cvUserStats/getCurrentUserStats", guarded(b, [&b](const HttpRecordedRequest &) { return stats(b); }));
    b.route("/app/cvUserStats/getUserTagTrend",
            guarded(b, [&b](const HttpRecordedRequest &request) { return trend(b, request); }));
    // Read at installation: setting the flag later adds neither the picture route nor the room
    // routes below.
    if (!b.state().value(kRoomPictures).toBool())
        return;
    // Pictures are public, as a content server's are.
    b.routePrefix(kPicturePrefix, [](const HttpRecordedRequest &request) {
        // The name is not looked up among the rooms, so an unknown id gets a picture too.
        const QString name = idAfter(request, kPicturePrefix);
        if (!name.endsWith(QStringLiteral(".png")))
            return notFound();
        HttpResponse response;
        response.headers = {{"Content-Type", "image/png"}};
        // Drops the four characters of ".png", leaving the id that roomsWithPictures put into the
        // address.
        response.body = picture(name.chopped(4));
        return response;
    });
    // Exact routes win over the rooms prefix of the settings routes.
    for (const QJsonValue &account : array(b, QStringLiteral("accounts"))) {
        const QString userId =
            account.toObject().value(QStringLiteral("profile")).toObject().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        // Without an id the path would end at the slash and name no user, so such an account gets
        // no route.
        if (userId.isEmpty())
            continue;
        // The user id only selects the route; each of these routes answers with the same full list
        // of rooms.
        b.route("/app/cvUserRoom/queryRoomsByUserId/" + userId.toUtf8(),
                guarded(b, [&b](const HttpRecordedRequest &request) { return roomsWithPictures(b, request); }));
    }
}

// Appends to what the fixture already holds. The ids are fixed, so a second call on the same
// fixture would repeat them.
void addSortingDemo(QJsonObject &fixture, qsizetype tagCount, const QDateTime &now)
{
    static const QStringList names{QStringLiteral("小鹿"), QStringLiteral("Alice"), QStringLiteral("阿强"),
                                   QStringLiteral("Mei"), QStringLiteral("橙子"), QStringLiteral("Budi"),
                                   QStringLiteral("Linh"), QStringLiteral("海风"), QStringLiteral("Rosa"),
                                   QStringLiteral("糖糖")};
    fixture.insert(kRoomPictures, true);
    QJsonArray batches = fixture.value(kBatches).toArray();
    QJsonArray tags = fixture.value(kTags).toArray();
    // The open TikTok batch and an open Shopee one share the rows; a run of completed ones pages.
    auto stamp = [&](qint64 secondsAgo) { return now.addSecs(-secondsAgo).toString(kStampFormat); };
    batches.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("batch-open-6")},
                               {QStringLiteral("batchName"), QStringLiteral("Shopee 今晚直播")},
                               {QStringLiteral("sortStatus"), QStringLiteral("0")},
                               {QStringLiteral("liveType"), QStringLiteral("6")},
                               {QStringLiteral("createdTime"), stamp(3600)}});
    for (int i = 1; i <= 24; ++i) {
        batches.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("batch-history-%1").arg(i)},
                                   {QStringLiteral("batchName"), QStringLiteral("TikTok 第 %1 场").arg(i)},
                                   {QStringLiteral("sortStatus"), QStringLiteral("1")},
                                   {QStringLiteral("liveType"), QStringLiteral("0")},
                                   {QStringLiteral("createdTime"), stamp(qint64(i) * 86'400)}});
    }
    // A fixed start value makes the rows come out alike on each run; only their stamps move with
    // now.
    quint32 random = 20261214;
    auto next = [&random] {
        // The unsigned product wraps at 32 bits by design. The low bits of such a generator repeat
        // quickly (the lowest two every four steps), so they are shifted out before callers take a
        // remainder.
        random = random * 1664525u + 1013904223u;
        return random >> 8;
    };
    // Each row takes four draws in a fixed order: buyer, count, price, age. Adding or reordering a
    // draw changes the rows that follow, while a larger tagCount only adds rows at the end.
    for (qsizetype i = 0; i < tagCount; ++i) {
        const quint32 buyer = next() % 400;
        const int count = 1 + int(next() % 4);
        // The unit price runs from 9.90 to 29.80. With count 3 and a draw of 50 it is 14.90,
        // giving an amount of 44.70 and the detail "3×14.90".
        const double amount = count * (9.9 + double(next() % 200) / 10);
        // Less than 30 full days back, which can still touch 31 calendar dates when now is in the
        // middle of a day.
        const QString created = stamp(qint64(next() % (30 * 86'400)));
        // Every fifth row goes to the Shopee batch. batch-open-0 is not created here, so the
        // fixture has to bring it.
        const QString batch = i % 5 == 4 ? QStringLiteral("batch-open-6") : QStringLiteral("batch-open-0");
        // Name, orderNameId and shortId all come from the same buyer number, so they agree across
        // rows: buyer 123 is "Mei123" with "demo-buyer-123". orderIndex is padded to six digits,
        // so the seventh row is "D000007".
        tags.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("demo-row-%1").arg(i + 1)},
                                {QStringLiteral("tagId"), QStringLiteral("demo-tag-%1").arg(i + 1)},
                                {QStringLiteral("sortBatchId"), batch},
                                {QStringLiteral("orderName"), QString(names.at(buyer % names.size()) + QString::number(buyer))},
                                {QStringLiteral("orderNameId"), QStringLiteral("demo-buyer-%1").arg(buyer)},
                                {QStringLiteral("shortId"), QString::number(buyer)},
                                {QStringLiteral("orderNumber"), qint64(i + 1)},
                                {QStringLiteral("orderIndex"), QStringLiteral("D%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
                                {QStringLiteral("orderAmounts"), QString::number(amount, 'f', 2)},
                                {QStringLiteral("orderCount"), QString::number(count)},
                                {QStringLiteral("orderAmountDetails"), QStringLiteral("%1×%2").arg(count).arg(amount / count, 0, 'f', 2)},
                                {QStringLiteral("createdTime"), created},
                                {QStringLiteral("updatedTime"), created},
                                {QStringLiteral("isBackList"), false}});
    }
    // The arrays above are copies, so the additions reach the fixture only through these inserts.
    fixture.insert(kBatches, batches);
    fixture.insert(kTags, tags);
    QJsonArray blacklist = fixture.value(kBlacklist).toArray();
    // The count must not exceed the ten names. Levels run 1 to 5 and then start again at 1, and
    // entries 0 and 3 get the other blackType.
    for (int i = 0; i < 6; ++i) {
        blacklist.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("black-demo-%1").arg(i + 1)},
                                     {QStringLiteral("orderName"), QString(names.at(i) + QStringLiteral("（演示）"))},
                                     {QStringLiteral("liveType"), i % 2 == 0 ? QStringLiteral("0") : QStringLiteral("6")},
                                     {QStringLiteral("blackType"), i % 3 == 0 ? QStringLiteral("2") : QStringLiteral("1")},
                                     {QStringLiteral("blackLevel"), 1 + i % 5},
                                     {QStringLiteral("createdTime"), stamp(qint64(i + 1) * 7200)},
                                     {QStringLiteral("blackDetailVoList"),
                                      QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("bd-demo-%1").arg(i + 1)},
                                                             // Half recorded by the demo merchant, half by another one (the global list).
                                                             {QStringLiteral("createdUser"), i % 2 == 0 ? QStringLiteral("10001") : QStringLiteral("20002")},
                                                             {QStringLiteral("updatedTime"), stamp(qint64(i + 1) * 7200)}}}}});
    }
    fixture.insert(kBlacklist, blacklist);
}
