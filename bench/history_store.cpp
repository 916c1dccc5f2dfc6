// The print history store: durable appends from several threads (events found in the file after
// the run, drops counted apart), how soon a record's first event is in the file, the writer
// thread's processor time per comment of a busy live and what a printed order weighs in the file,
// the bare cost of an append call and of a new order's first one, and one page load and a full
// redacted export of 100,000 stored records (memory stays flat: the export streams); the history
// window's pages on a busy merchant's 100,000 orders (a few failed, some printed again from their
// row), and the wait of a live's commits while the window reloads.

#include "BenchMain.h"
#include "core/WriteHold.h"
#include "live/LiveDecisionEngine.h"
#include "printing/history/LivePrintHistoryStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QVariantMap>
#include <QUuid>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include "../tools/BusyHistory.h"

#include <mutex>
#include <future>
#include <thread>
#include <time.h>

namespace {
const QString kAccount = QStringLiteral("bench-merchant");
constexpr int kStoredRecords = 100000;

LivePrintHistorySnapshot snapshot() { return BusyHistory::snapshot(); }

// The settings of a room with a few rules and mappings, about the size a merchant's are.
LivePrintHistorySnapshot roomSnapshot()
{
    LivePrintHistorySnapshot s = snapshot();
    s.repeatFilter = true;
    s.repeatSeconds = 30;
    s.rules = {QStringLiteral("数字 1-999 → 编号"), QStringLiteral("含“要” → 编号"), QStringLiteral("a+数字 → 编号")};
    s.mappings = {QStringLiteral("1-99 → 上衣"), QStringLiteral("100-199 → 裤子")};
    return s;
}

LivePrintHistoryRecord record(const QString &id, int index)
{
    return BusyHistory::record(id, index, kStoredRecords, HistoryTime::now());
}

// The sort batch of the bench's live, and the keys the live room notes with the history before a
// comment's print request goes (its label may exist from then on), made as the live room makes
// them: a TikTok comment with its platform message id.
const QString kSortBatch = QStringLiteral("7412345678901234567");
const QString kSubmissionStarted = QStringLiteral("submission_started");

QStringList labelKeys(int index)
{
    LiveComment comment;
    comment.id = QStringLiteral("comment-%1").arg(index);
    comment.platform = QStringLiteral("tiktok");
    comment.messageId = QString::number(7'400'000'000'000'000'000LL + index);
    return LiveDecisionEngine::labelKeys(comment);
}

LivePrintHistoryEvent event(const QString &reason)
{
    return LivePrintHistoryEvent::make(LivePrintHistoryState::waiting, reason, QStringLiteral("已进入打印流程。"),
                                       snapshot(), std::nullopt, std::nullopt, QStringLiteral("ATTEMPT-1"));
}

// Peak and current resident memory of this process, in KiB.
qint64 statusKiB(const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bench-history-XXXXXX")};
    LivePrintHistoryStore store{dir.path()};
};

// Made on first use and dropped before the application object goes.
std::unique_ptr<Fixture> g_append;
std::unique_ptr<Fixture> g_stored;

Fixture &appendFixture()
{
    if (!g_append)
        g_append = std::make_unique<Fixture>();
    return *g_append;
}

// 100,000 records, written once for the read benchmarks.
Fixture &storedFixture()
{
    if (!g_stored) {
        g_stored = std::make_unique<Fixture>();
        const LivePrintHistoryEvent e = event(QStringLiteral("received"));
        for (int i = 0; i < kStoredRecords; ++i) {
            g_stored->store.append(kAccount, record(QStringLiteral("r%1").arg(i), i), e);
            if (i % 2000 == 1999)
                g_stored->store.flush();
        }
        g_stored->store.flush();
    }
    return *g_stored;
}

// What reaches the file: the events of every record stored for the account.
qint64 storedEvents(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    qint64 total = -1;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COALESCE(SUM(json_array_length(body,'$.events')),0) FROM records", -1,
                               &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            total = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return total;
}

// Appends from several threads into a fresh store, then waits until everything is written. The
// figure is what is durable: events found in the file afterwards per second of the whole run
// (appends and the final write). Events the bounded buffer dropped are counted apart. Each record
// receives `eventsPerRecord` events in a row, as a print's life does (received, started, sent, ...).
void durableAppend(benchmark::State &state)
{
    const int threads = int(state.range(0));
    const int eventsPerRecord = int(state.range(1));
    constexpr int kEventsPerThread = 20000;
    qint64 appended = 0, durable = 0, dropped = 0;
    bool gap = false;
    double seconds = 0;
    for (auto _ : state) {
        Fixture fixture;
        const LivePrintHistoryEvent e = event(QStringLiteral("api_started"));
        std::vector<std::vector<LivePrintHistoryRecord>> records(static_cast<size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            for (int i = 0; i < kEventsPerThread / eventsPerRecord; ++i)
                records[size_t(t)].push_back(record(QStringLiteral("t%1-%2").arg(t).arg(i), i));
        }
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (const LivePrintHistoryRecord &r : records[size_t(t)]) {
                    for (int k = 0; k < eventsPerRecord; ++k)
                        fixture.store.append(kAccount, r, e);
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        fixture.store.flush();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(elapsed);
        const qint64 run = qint64(threads) * (kEventsPerThread / eventsPerRecord) * eventsPerRecord;
        const qint64 stored = storedEvents(fixture.store.databasePath(kAccount));
        if (stored < 0) {
            state.SkipWithError("history file unreadable");
            break;
        }
        appended += run;
        durable += stored;
        dropped += run - stored;
        gap = gap || fixture.store.hasCoverageGap(kAccount);
        seconds += elapsed;
    }
    state.counters["appended"] = double(appended);
    state.counters["durable"] = double(durable);
    state.counters["dropped"] = double(dropped);
    state.counters["durable_per_s"] = seconds > 0 ? double(durable) / seconds : 0;
    state.counters["gap"] = gap ? 1 : 0;
}
BENCHMARK(durableAppend)
    ->ArgsProduct({{1, 4, 8}, {1, 6}})
    ->ArgNames({"threads", "events_per_record"})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From the append of a record's first event to the end of the commit that wrote it, stamped on the
// store's thread (a waiting reader's own wake-up on a busy machine is not counted): the window in
// which a kill loses a received order without a trace. One order every 50 ms (20 a second), each
// with its second event at once, as an order is received and queued. Another connection then finds
// every record in the file.
void firstEventDurable(benchmark::State &state)
{
    Fixture fixture;
    const LivePrintHistoryEvent received = event(QStringLiteral("received"));
    const LivePrintHistoryEvent queued = event(QStringLiteral("queued"));
    std::mutex lock;
    std::condition_variable written;
    QHash<QString, std::chrono::steady_clock::time_point> committed;
    fixture.store.setWrittenObserverForTesting([&](const QString &, const QStringList &ids) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> locked(lock);
        for (const QString &id : ids)
            committed.insert(id, now);
        written.notify_all();
    });
    fixture.store.open(kAccount);
    fixture.store.waitForIdle();
    std::vector<double> latencies;
    int index = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("first-%1").arg(index);
        const LivePrintHistoryRecord r = record(id, index++);
        const auto started = std::chrono::steady_clock::now();
        fixture.store.append(kAccount, r, received);
        fixture.store.append(kAccount, r, queued);
        std::unique_lock<std::mutex> locked(lock);
        if (!written.wait_for(locked, std::chrono::seconds(30), [&] { return committed.contains(id); })) {
            state.SkipWithError("first event never written");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(committed.value(id) - started).count();
        locked.unlock();
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fixture.store.setWrittenObserverForTesting({});
    fixture.store.waitForIdle();
    sqlite3 *db = nullptr;
    qint64 found = 0;
    if (sqlite3_open_v2(QFile::encodeName(fixture.store.databasePath(kAccount)).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM records WHERE id LIKE 'first-%'", -1, &count, nullptr) == SQLITE_OK
            && sqlite3_step(count) == SQLITE_ROW)
            found = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    if (latencies.empty() || found != qint64(latencies.size())) {
        state.SkipWithError("records missing from the file");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&latencies](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * double(latencies.size())))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(firstEventDurable)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The store thread's own processor time so far, read on that thread (a read's completion runs there).
double writerCpuSeconds(LivePrintHistoryStore &store)
{
    std::promise<double> seconds;
    store.find(kAccount, QStringLiteral("no-such-record"), [&seconds](std::optional<LivePrintHistoryRecord>) {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        seconds.set_value(double(now.tv_sec) + double(now.tv_nsec) / 1e9);
    });
    return seconds.get_future().get();
}

qint64 sqlInteger(const QString &databasePath, const char *statement)
{
    sqlite3 *db = nullptr;
    qint64 value = -1;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, statement, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

// Moves every page of the journal into the file and empties the journal.
bool checkpointed(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    bool done = false;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        int logFrames = -1, checkpointedFrames = -1;
        done = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointedFrames)
            == SQLITE_OK;
    }
    sqlite3_close(db);
    return done;
}

// A busy automatic live as the history sees it: comments arrive at `rate` a second (received and
// queued at once); one in ten is printed (40 labels a second at 400), its stages following 20 ms
// and 60 ms later, its label keys noted before its request and the request's durable write handed
// to the caller, as the live room and the print pipeline do. Reported: the history thread's processor time per comment, the stored body of a printed order,
// the file (with its journal) per comment, and how long each request waited for its durable write.
void writerCpuPerComment(benchmark::State &state)
{
    const int rate = int(state.range(0));
    constexpr int kSeconds = 8;
    constexpr int kPrintedEvery = 10;
    const int comments = rate * kSeconds;
    struct Step {
        std::chrono::microseconds at;
        int comment;
        int group;
    };
    std::vector<Step> steps;
    for (int i = 0; i < comments; ++i) {
        const auto at = std::chrono::microseconds(qint64(i) * 1000000 / rate);
        steps.push_back({at, i, 0});
        if (i % kPrintedEvery == 0) {
            steps.push_back({at + std::chrono::milliseconds(20), i, 1});
            steps.push_back({at + std::chrono::milliseconds(60), i, 2});
        }
    }
    std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.at < b.at; });
    const LivePrintHistorySnapshot settings = roomSnapshot();
    const QList<QList<std::pair<QString, QString>>> groups = {
        {{u"received"_qs, u"已接收，等待判定。"_qs}, {u"queued"_qs, u"已加入自动打印队列。"_qs}},
        {{u"dequeued"_qs, u"已从队列取出。"_qs}, {kSubmissionStarted, u"开始提交打印。"_qs},
         {u"pipeline_enter"_qs, u"已进入打印流程。"_qs}, {u"pipeline_acquired"_qs, u"已取得打印处理位置。"_qs},
         {LivePrintHistoryStore::requestLeavingReason, u"正在请求标签数据。"_qs}},
        {{u"api_completed"_qs, u"标签数据已准备。"_qs}, {u"encode_started"_qs, u"正在编码标签。"_qs},
         {u"encoded"_qs, u"标签编码完成。"_qs}, {u"queue_enter"_qs, u"已进入发送队列。"_qs},
         {u"queue_acquired"_qs, u"开始处理发送任务。"_qs}, {u"usb_send_started"_qs, u"开始向打印机发送。"_qs},
         {u"usb_sent"_qs, u"打印机传输已返回。"_qs}, {u"batch_complete"_qs, u"本次标签传输处理完成。"_qs}}};
    double cpu = 0, wall = 0;
    qint64 printedBody = 0, fileBytes = 0, events = 0;
    std::vector<double> requestWaits;
    bool gap = false;
    for (auto _ : state) {
        Fixture fixture;
        LivePrintHistoryStore &store = fixture.store;
        store.open(kAccount);
        store.waitForIdle();
        std::vector<LivePrintHistoryRecord> records;
        std::vector<QString> attempts;
        for (int i = 0; i < comments; ++i) {
            records.push_back(record(QStringLiteral("live-%1").arg(i), i));
            attempts.push_back(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        }
        const double cpuBefore = writerCpuSeconds(store);
        const auto started = std::chrono::steady_clock::now();
        std::thread feeder([&] {
            for (const Step &step : steps) {
                std::this_thread::sleep_until(started + step.at);
                const LivePrintHistoryRecord &r = records[size_t(step.comment)];
                for (const auto &[reason, message] : groups[step.group]) {
                    // The pipeline awaits the request's durable write in its coroutine, not here.
                    WriteHold::Scope hold;
                    const auto asked = std::chrono::steady_clock::now();
                    store.append(kAccount, r,
                                 LivePrintHistoryEvent::make(LivePrintHistoryState::waiting, reason, message, settings,
                                                             std::nullopt, std::nullopt, attempts[size_t(step.comment)]));
                    // The request waits for its durable write, as the pipeline's call thread does.
                    for (QFuture<void> &write : hold.take()) {
                        write.waitForFinished();
                        requestWaits.push_back(
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
                    }
                    if (reason == kSubmissionStarted)
                        store.rememberLabels(kAccount, kSortBatch, labelKeys(step.comment), false);
                }
                if (step.group == 2)
                    store.append(kAccount, r,
                                 LivePrintHistoryEvent::make(LivePrintHistoryState::sent, u"sent"_qs,
                                                             u"标签已发送到打印机。"_qs, settings, std::nullopt,
                                                             std::nullopt, attempts[size_t(step.comment)]));
            }
        });
        feeder.join();
        store.flush();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += writerCpuSeconds(store) - cpuBefore;
        const QString path = store.databasePath(kAccount);
        printedBody = sqlInteger(path, "SELECT AVG(length(CAST(body AS BLOB))) FROM records WHERE state='sent'");
        events = sqlInteger(path, "SELECT COALESCE(SUM(json_array_length(body,'$.events')),0) FROM records");
        fileBytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
        gap = gap || store.hasCoverageGap(kAccount);
        state.SetIterationTime(cpu);
    }
    const double runs = double(state.iterations());
    state.counters["comments_per_s"] = rate;
    state.counters["writer_cpu_ms_per_comment"] = cpu * 1000 / (runs * comments);
    state.counters["writer_cpu_share"] = wall > 0 ? cpu / wall : 0;
    state.counters["printed_order_body_B"] = double(printedBody);
    state.counters["file_B_per_comment"] = double(fileBytes) / comments;
    state.counters["events_stored"] = double(events);
    state.counters["settings_json_B"] =
        double(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact).size());
    state.counters["gap"] = gap ? 1 : 0;
    // How long a print request waits for its durable write.
    std::sort(requestWaits.begin(), requestWaits.end());
    const auto waitAt = [&requestWaits](double share) {
        return requestWaits.empty() ? 0.0 : requestWaits[std::min(requestWaits.size() - 1, size_t(share * double(requestWaits.size())))];
    };
    state.counters["request_write_ms_median"] = waitAt(0.5);
    state.counters["request_write_ms_p99"] = waitAt(0.99);
}
BENCHMARK(writerCpuPerComment)->Arg(400)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What one printed order weighs on disk once the live is over: records made as the live room
// makes them (ids and sessions are account tokens, one attempt id per print, the sixteen events
// of a printed label with their usual texts, a room's settings, the label keys noted before the
// request), written in batches, the journal checkpointed into the file. Reported: the file's
// bytes per record.
void diskPerPrintedRecord(benchmark::State &state)
{
    const int records = int(state.range(0));
    const LivePrintHistorySnapshot settings = roomSnapshot();
    const QList<std::pair<QString, QString>> road = {
        {u"received"_qs, u"已符合打印格式，正在检查打印条件。"_qs}, {u"queued"_qs, u"正在排队等待打印。"_qs},
        {u"dequeued"_qs, u"延迟或排队已结束，正在检查最终打印条件。"_qs},
        {u"submission_started"_qs, u"正在准备标签并提交打印。"_qs}, {u"pipeline_enter"_qs, u"已进入打印流程。"_qs},
        {u"pipeline_acquired"_qs, u"已取得打印处理位置。"_qs},
        {LivePrintHistoryStore::requestLeavingReason, u"正在请求标签数据。"_qs},
        {u"api_completed"_qs, u"标签数据已准备。"_qs}, {u"encode_started"_qs, u"正在编码标签。"_qs},
        {u"encoded"_qs, u"标签编码完成。"_qs}, {u"queue_enter"_qs, u"已进入发送队列。"_qs},
        {u"queue_acquired"_qs, u"开始处理发送任务。"_qs}, {u"usb_send_started"_qs, u"开始向打印机发送。"_qs},
        {u"usb_sent"_qs, u"打印机传输已返回。"_qs}, {u"batch_complete"_qs, u"本次标签传输处理完成。"_qs}};
    double perRecord = 0;
    double body = 0;
    for (auto _ : state) {
        Fixture fixture;
        LivePrintHistoryStore &store = fixture.store;
        const QString run = newUpperUuid();
        const QString session = LivePrintHistoryStore::token(run + u":batch-1"_qs);
        const qint64 startedMs = QDateTime::currentMSecsSinceEpoch() - qint64(records) * 50;
        for (int i = 0; i < records; ++i) {
            LivePrintHistoryRecord r = record(LivePrintHistoryStore::token(run + u":comment-"_qs + QString::number(i)), i);
            r.sessionID = session;
            r.roomID = u"7412345678901234567"_qs;
            // The clock's times, in whole milliseconds as the live room reads them.
            qint64 ms = startedMs + qint64(i) * 50;
            r.received = HistoryTime::fromUnix(double(ms) / 1000.0);
            const QString attempt = newUpperUuid();
            for (const auto &[reason, message] : road) {
                ms += 4;
                store.append(kAccount, r,
                             LivePrintHistoryEvent::make(LivePrintHistoryState::waiting, reason, message, settings,
                                                         std::nullopt, std::nullopt, attempt, std::nullopt,
                                                         HistoryTime::fromUnix(double(ms) / 1000.0)));
                if (reason == kSubmissionStarted)
                    store.rememberLabels(kAccount, kSortBatch, labelKeys(i), false);
            }
            store.append(kAccount, r,
                         LivePrintHistoryEvent::make(LivePrintHistoryState::sent, u"sent"_qs, u"标签已发送到打印机。"_qs,
                                                     settings, std::nullopt, std::nullopt, attempt, std::nullopt,
                                                     HistoryTime::fromUnix(double(ms + 4) / 1000.0)));
            if (i % 500 == 499)
                store.flush();
        }
        store.flush();
        const QString path = store.databasePath(kAccount);
        body = double(sqlInteger(path, "SELECT AVG(length(CAST(body AS BLOB))) FROM records"));
        // Every page the journal holds goes back into the file.
        if (!checkpointed(path))
            state.SkipWithError("checkpoint did not finish");
        perRecord = double(QFileInfo(path).size() + QFileInfo(path + u"-wal"_qs).size()) / records;
        state.counters["free_pages"] = double(sqlInteger(path, "PRAGMA freelist_count"));
        state.counters["pages"] = double(sqlInteger(path, "PRAGMA page_count"));
    }
    state.counters["records"] = records;
    state.counters["disk_B_per_record"] = perRecord;
    state.counters["body_B_per_record"] = body;
}
BENCHMARK(diskPerPrintedRecord)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Quitting with a huge automatic backlog: every waiting record of the session is cancelled (the
// controller's session-wide cancel), then the same records by id (the queue's removed candidates),
// and the history flushed, as the quit preparation awaits it. Reported: that whole time.
void quitCancelsHugeBacklog(benchmark::State &state)
{
    const int backlog = int(state.range(0));
    const QString session = QStringLiteral("quit-session");
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>();
        LivePrintHistoryStore &store = fixture->store;
        QStringList ids;
        const LivePrintHistoryEvent queued = event(QStringLiteral("queued"));
        for (int i = 0; i < backlog; ++i) {
            LivePrintHistoryRecord r = record(QStringLiteral("backlog-%1").arg(i), i);
            r.sessionID = session;
            ids.append(r.id);
            store.append(kAccount, r, queued);
            if (i % 2000 == 1999)
                store.flush();
        }
        store.flush();
        const LivePrintHistoryEvent cancelled =
            LivePrintHistoryEvent::make(LivePrintHistoryState::skipped, u"cancelled"_qs, u"退出时未打印。"_qs, snapshot());
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        store.appendToWaitingInSession(kAccount, session, {}, cancelled);
        store.appendExisting(kAccount, ids, cancelled);
        store.flush();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        state.PauseTiming();
        if (sqlInteger(store.databasePath(kAccount), "SELECT COUNT(*) FROM records WHERE state='waiting'") != 0)
            state.SkipWithError("records left waiting");
        fixture.reset();
        state.ResumeTiming();
    }
    state.counters["backlog"] = backlog;
}
BENCHMARK(quitCancelsHugeBacklog)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cost of one append call to the caller alone, with what the buffer dropped reported beside
// it: the call returns at once whether or not its event will reach the file.
void appendCallCost(benchmark::State &state)
{
    LivePrintHistoryStore &store = appendFixture().store;
    const int thread = state.thread_index();
    std::vector<LivePrintHistoryRecord> records;
    for (int i = 0; i < 200; ++i)
        records.push_back(record(QStringLiteral("t%1-%2").arg(thread).arg(i), i));
    const LivePrintHistoryEvent e = event(QStringLiteral("api_started"));
    size_t i = 0;
    for (auto _ : state) {
        store.append(kAccount, records[i % records.size()], e);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    if (thread == 0)
        state.counters["gap"] = store.hasCoverageGap(kAccount) ? 1 : 0;
}
BENCHMARK(appendCallCost)->Threads(1)->Threads(4)->UseRealTime();

// The caller's cost of taking in a new order: the append of a record's first event, the trace a
// kill must never lose, on a healthy store at a live's pace (one order every 2 ms). The first
// events arrive in a fresh store, so every call is a record's first.
void firstTraceCallCost(benchmark::State &state)
{
    Fixture fixture;
    fixture.store.open(kAccount);
    fixture.store.waitForIdle();
    const LivePrintHistoryEvent received = event(QStringLiteral("received"));
    std::vector<LivePrintHistoryRecord> records;
    for (int i = 0; i < int(state.max_iterations); ++i)
        records.push_back(record(QStringLiteral("taken-%1").arg(i), i));
    size_t i = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        fixture.store.append(kAccount, records[i++ % records.size()], received);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.counters["gap"] = fixture.store.hasCoverageGap(kAccount) ? 1 : 0;
}
BENCHMARK(firstTraceCallCost)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void pageLoad(benchmark::State &state)
{
    LivePrintHistoryStore &store = storedFixture().store;
    LivePrintHistoryStore::Filters filters;
    filters.state = LivePrintHistoryState::waiting;
    for (auto _ : state) {
        std::promise<int> loaded;
        store.load(kAccount, filters, 201, int(state.range(0)),
                   [&loaded](LivePrintHistoryStore::LoadResult r) { loaded.set_value(int(r.records.size())); });
        benchmark::DoNotOptimize(loaded.get_future().get());
    }
}
BENCHMARK(pageLoad)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A busy merchant's history, written with the real store: 100,000 orders, 1 in 100 failed; half of
// those printed again from their row (a record of its own naming the failed one), one in five of
// them through a retry that failed first.
constexpr int kWindowPage = 51;
std::unique_ptr<Fixture> g_busy;

Fixture &busyFixture()
{
    if (g_busy)
        return *g_busy;
    g_busy = std::make_unique<Fixture>();
    BusyHistory::write(g_busy->store, kAccount, kStoredRecords);
    return *g_busy;
}

struct WindowFilter {
    const char *name;
    std::function<LivePrintHistoryStore::Filters()> make;
};

// Every filter of the window, in the order of its menu, and a room and a session.
constexpr int kWindowFilters = 11;

// Made on first use, in the run: the names of the kinds are other files' statics.
const std::vector<WindowFilter> &windowFilters()
{
    static const std::vector<WindowFilter> filters = [] {
        std::vector<WindowFilter> made;
        made.push_back({"all", [] { return LivePrintHistoryStore::Filters{}; }});
        for (const LivePrintHistoryState state : {LivePrintHistoryState::waiting, LivePrintHistoryState::sent,
                                                  LivePrintHistoryState::failed, LivePrintHistoryState::unknown}) {
            made.push_back({nullptr, [state] {
                                LivePrintHistoryStore::Filters f;
                                f.state = state;
                                return f;
                            }});
        }
        made.push_back({"skipped", [] {
                            LivePrintHistoryStore::Filters f;
                            f.state = LivePrintHistoryState::skipped;
                            f.skipKind = QString();
                            return f;
                        }});
        for (const QString &kind : LivePrintHistoryKinds::skipKinds()) {
            made.push_back({nullptr, [kind] {
                                LivePrintHistoryStore::Filters f;
                                f.state = LivePrintHistoryState::skipped;
                                f.skipKind = kind;
                                return f;
                            }});
        }
        made.push_back({"room", [] {
                            LivePrintHistoryStore::Filters f;
                            f.room = QStringLiteral("room-1");
                            return f;
                        }});
        made.push_back({"session", [] {
                            LivePrintHistoryStore::Filters f;
                            f.session = QStringLiteral("session-10");
                            return f;
                        }});
        return made;
    }();
    return filters;
}

QString filterName(size_t index)
{
    const WindowFilter &filter = windowFilters()[index];
    if (filter.name)
        return QString::fromLatin1(filter.name);
    const LivePrintHistoryStore::Filters f = filter.make();
    return f.skipKind && !f.skipKind->isEmpty() ? *f.skipKind : LivePrintHistoryStates::toString(*f.state);
}

LivePrintHistoryStore::LoadResult loadPage(LivePrintHistoryStore &store, const LivePrintHistoryStore::Filters &filters,
                                           int page)
{
    std::promise<LivePrintHistoryStore::LoadResult> loaded;
    store.load(kAccount, filters, kWindowPage + 1, page * kWindowPage,
               [&loaded](LivePrintHistoryStore::LoadResult r) { loaded.set_value(std::move(r)); });
    return loaded.get_future().get();
}

// One page of the window (51 rows and one to know a next page exists) on the busy history: each
// filter's first and fortieth page.
void windowPage(benchmark::State &state)
{
    LivePrintHistoryStore &store = busyFixture().store;
    const size_t filter = size_t(state.range(0));
    const int page = int(state.range(1));
    if (windowFilters().size() != size_t(kWindowFilters)) {
        state.SkipWithError("the window's filters changed");
        return;
    }
    const LivePrintHistoryStore::Filters filters = windowFilters()[filter].make();
    state.SetLabel(QString(filterName(filter) + u" page " + QString::number(page + 1)).toStdString());
    qint64 rows = 0;
    for (auto _ : state) {
        const auto result = loadPage(store, filters, page);
        if (result.error) {
            state.SkipWithError(result.error->toUtf8().constData());
            break;
        }
        rows = result.records.size();
    }
    state.counters["rows"] = double(rows);
}
void windowPageArguments(benchmark::internal::Benchmark *bench)
{
    for (int filter = 0; filter < kWindowFilters; ++filter) {
        bench->Args({filter, 0});
        bench->Args({filter, 39});
    }
}
BENCHMARK(windowPage)->Apply(windowPageArguments)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);

// The window's words for the stored texts in one language, as its catalog gives them.
QHash<QString, QString> shownTexts(const QString &language)
{
    QFile file(QStringLiteral(NIMBREL_CATALOG_DIR "/") + language + QStringLiteral(".json"));
    QHash<QString, QString> shown;
    if (!file.open(QIODevice::ReadOnly))
        return shown;
    const QVariantMap entries = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        shown.insert(it.key(), it.value().toString());
    return shown;
}

// A search over every record's text, first page: a buyer's name (matches a few of them), and a
// reason in the window's words in English and Thai (also looks for the stored texts that show them).
void windowSearch(benchmark::State &state)
{
    struct Search {
        QString language;
        QString text;
    };
    static const Search searches[] = {{QString(), QStringLiteral("观众4242")},
                                      {QStringLiteral("en"), QStringLiteral("sent to the printer")},
                                      {QStringLiteral("th"), QStringLiteral("ไม่ได้พิมพ์")}};
    const Search &search = searches[state.range(0)];
    LivePrintHistoryStore &store = busyFixture().store;
    store.setShownTexts(search.language.isEmpty() ? QHash<QString, QString>() : shownTexts(search.language));
    LivePrintHistoryStore::Filters filters;
    filters.search = search.text;
    qint64 rows = 0;
    for (auto _ : state)
        rows = loadPage(store, filters, 0).records.size();
    store.setShownTexts({});
    state.counters["rows"] = double(rows);
}
BENCHMARK(windowSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// A live of 100 orders a second on the busy history, with the window closed and while it reloads its
// Failed page once a second: how long each print request waits for its record's commit (from the order's due time to
// the commit of the event that lets it leave), p50 and p99 of a minute's worth of orders by default.
void commitWaitWhileWindowReloads(benchmark::State &state)
{
    LivePrintHistoryStore &store = busyFixture().store;
    const int orders = int(state.range(0));
    const bool reloading = state.range(1) != 0;
    state.SetLabel(reloading ? "window reloading Failed" : "window closed");
    std::atomic<bool> live = reloading;
    LivePrintHistoryStore::Filters failed;
    failed.state = LivePrintHistoryState::failed;
    std::vector<double> waits;
    for (auto _ : state) {
        std::thread window([&] {
            while (live) {
                loadPage(store, failed, 0);
                for (int i = 0; i < 100 && live; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < orders; ++i) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            const LivePrintHistoryRecord r = record(QStringLiteral("live-%1-%2").arg(reloading ? 1 : 0).arg(i), i);
            store.append(kAccount, r, event(QStringLiteral("received")));
            // From the order's due time: an order that could not be taken in while an earlier one
            // waited waits as long (no wait left out for having delayed the next).
            const auto started = next;
            QList<QFuture<void>> request;
            {
                WriteHold::Scope scope;
                store.append(kAccount, r, event(LivePrintHistoryStore::requestLeavingReason));
                request = scope.take();
            }
            for (QFuture<void> &future : request)
                future.waitForFinished();
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        }
        live = false;
        window.join();
    }
    std::sort(waits.begin(), waits.end());
    const auto at = [&waits](double q) { return waits[std::min(waits.size() - 1, size_t(q * double(waits.size())))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = waits.back();
}
BENCHMARK(commitWaitWhileWindowReloads)->Args({6000, 0})->Args({6000, 1})->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void fullExport(benchmark::State &state)
{
    Fixture &fixture = storedFixture();
    const QString out = fixture.dir.filePath(QStringLiteral("export.json"));
    const qint64 before = statusKiB("VmRSS:");
    qint64 peak = 0;
    for (auto _ : state) {
        std::promise<bool> done;
        std::atomic<bool> finished = false;
        std::thread sampler([&] {
            while (!finished) {
                peak = std::max(peak, statusKiB("VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        fixture.store.exportHistory(kAccount, {}, out, [&done](bool ok) { done.set_value(ok); });
        const bool ok = done.get_future().get();
        finished = true;
        sampler.join();
        if (!ok)
            state.SkipWithError("export failed");
    }
    state.counters["records"] = kStoredRecords;
    state.counters["file_MiB"] = double(QFileInfo(out).size()) / (1024.0 * 1024.0);
    state.counters["rss_growth_MiB"] = double(peak - before) / 1024.0;
}
BENCHMARK(fullExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int code = runBenchmarks(argc, argv);
    g_append.reset();
    g_stored.reset();
    g_busy.reset();
    return code;
}
