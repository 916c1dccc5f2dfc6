// Decoding the largest answers the pages ask for: a 10,000-row tag page and a 1,000-room list.

#include "models/DashboardModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BenchMain.h"

namespace {
// Two builders make JSON text in memory, and two benchmarks time turning that text back into
// models. The text is built once before each timing loop, while parsing the bytes and decoding the
// parsed JSON both happen inside it, so a result covers the two steps together. The number given
// to Arg arrives as state.range(0), which sets the size of the input and also the item count
// behind the reported rate.
QByteArray tagPageBytes(int rows)
{
    QJsonArray list;
    for (int i = 0; i < rows; ++i) {
        // The values follow from i, so each run decodes the same bytes. Row 42 gets orderNameId
        // 7000000000042 (a 7, then 42 padded to 12 digits), orderIndex "42" and orderCount "1".
        // With 10,000 rows, 200 have isBackList set.
        list.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("tag-%1").arg(i)},
            {QStringLiteral("tagId"), QStringLiteral("t%1").arg(i)},
            {QStringLiteral("orderName"), QStringLiteral("买家%1").arg(i)},
            {QStringLiteral("orderNameId"), QStringLiteral("7%1").arg(i, 12, 10, QLatin1Char('0'))},
            {QStringLiteral("shortId"), QStringLiteral("S%1").arg(i)},
            {QStringLiteral("danmuUserId"), QStringLiteral("user_%1").arg(i)},
            {QStringLiteral("orderNumber"), i}, // numbers and texts mixed, as the service sends them
            {QStringLiteral("orderIndex"), QString::number(i % 500)},
            {QStringLiteral("orderAmounts"), 9.9 + i % 7},
            {QStringLiteral("orderCount"), QStringLiteral("%1").arg(i % 3 + 1)},
            {QStringLiteral("orderAmountDetails"), QStringLiteral("9.9+%1").arg(i % 7)},
            {QStringLiteral("createdTime"), QStringLiteral("2026-01-01 12:00:00")},
            {QStringLiteral("updatedTime"), QStringLiteral("2026-01-01 12:05:00")},
            {QStringLiteral("isBackList"), i % 50 == 0},
        });
    }
    const QJsonObject page{{QStringLiteral("list"), list},
                           {QStringLiteral("total"), rows},
                           {QStringLiteral("pages"), QStringLiteral("1")}};
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

// The variants depend on i: room 3 has a numeric id, liveType 0 and cookies, while room 4 has the
// text id "4", liveType 6 and a liveSession.
QByteArray roomListBytes(int rooms)
{
    QJsonArray list;
    for (int i = 0; i < rooms; ++i) {
        // Both branches are wrapped in QJsonValue because the conditional operator needs one
        // common type for a number and a text.
        QJsonObject room{{QStringLiteral("id"), i % 2 ? QJsonValue(i) : QJsonValue(QString::number(i))},
                         {QStringLiteral("roomName"), QStringLiteral("直播间 %1").arg(i)},
                         {QStringLiteral("roomNumber"), QStringLiteral("room_%1").arg(i)},
                         {QStringLiteral("avatar"), QStringLiteral("https://cdn.example/avatar/%1.png").arg(i)},
                         {QStringLiteral("liveType"), i % 3 == 0 ? 0 : 6},
                         {QStringLiteral("eid"), i},
                         {QStringLiteral("authVerifiedTime"), QStringLiteral("2026-01-01 08:00:00")}};
        // A third of the rooms carry their session as a cookie array that is written back as text.
        if (i % 3 == 0)
            room.insert(QStringLiteral("cookies"),
                        QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("sessionid")},
                                               {QStringLiteral("value"), QStringLiteral("%1").arg(i, 32, 16)}}});
        else
            room.insert(QStringLiteral("liveSession"), QStringLiteral("{\"sid\":\"%1\"}").arg(i));
        list.append(room);
    }
    // The top level is a bare array, so the decoding side must ask the document for array(), where
    // the tag page asks for object().
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

void BM_DecodeTagPage(benchmark::State &state)
{
    const QByteArray bytes = tagPageBytes(int(state.range(0)));
    for (auto _ : state) {
        const auto page = PageResponse<LiveTagItem>::fromJson(QJsonDocument::fromJson(bytes).object());
        // Marks the decoded list as used, so that the optimizer cannot drop the work being timed.
        benchmark::DoNotOptimize(page.list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeTagPage)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeRoomList(benchmark::State &state)
{
    const QByteArray bytes = roomListBytes(int(state.range(0)));
    for (auto _ : state) {
        const auto rooms =
            JsonReaders::decodeArray<RoomListItem>(QJsonDocument::fromJson(bytes).array(), &RoomListItem::fromJson);
        benchmark::DoNotOptimize(rooms);
    }
    // Totals are over the whole run: 20 iterations of 1,000 rooms count as 20,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeRoomList)->Arg(1000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
