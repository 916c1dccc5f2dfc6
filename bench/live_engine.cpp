// Comments per second through the automatic intake and the rule checks up to the pipeline call,
// the candidate store with every candidate spilled to disk, and one manual click while 20,000
// automatic candidates wait on disk (the click withdraws only its own comment's copies), and the
// first label key the label-key filter lets go, which takes the filter's memory.

#include "BenchMain.h"
#include "live/LiveAutoPrintCandidateStore.h"
#include "live/LiveDecisionEngine.h"
#include "live/LiveLabelKeys.h"
#include "live/LiveRoomState.h"
#include "support/AutomaticLive.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <memory>
#include <benchmark/benchmark.h>

namespace {
// The one instant the benchmarks work with: the clock's now, each comment's guardCountedAt and the
// base of the due times. Ages come out as zero and due times depend only on the offsets added
// here, so runs are repeatable.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

// Time stands still and nothing ever waits: every due candidate goes straight on.
class InstantClock : public LiveClock {
public:
    // Because now never moves, a candidate queued for later than t0 never becomes due by waiting.
    // The manual click benchmark relies on this to keep its backlog in place.
    QDateTime now() const override { return t0; }
    // Finishes without suspending, and answers false only for a token already cancelled. The
    // benchmarks run no event loop between handing in a comment and counting pipeline calls, so a
    // real suspension here would make their checks fail.
    QCoro::Task<bool> sleep(qint64, CancellationToken token) override { co_return !token.isCancelled(); }
    QCoro::Task<> yield() override { co_return; }
};

// A history in memory only: it remembers the keys of opened records and counts state changes, so
// the measured time holds no history database or file work. Lookups of earlier records answer that
// there are none.
class SilentHistory : public LivePrintHistoryRecording {
public:
    QString account() const override { return QStringLiteral("u1"); }
    QString runID() const override { return QStringLiteral("run"); }
    void configure(const QString &) override {}
    QString sessionID(const QString &batch) const override { return runID() + u':' + batch; }
    // True once openRecord has seen the key, so a history must not be reused between rounds that
    // send the same comments: their keys would already be known.
    bool contains(const QString &key) const override { return m_keys.contains(key); }
    std::optional<QString> visibleRecordID(const QString &) const override { return std::nullopt; }
    void openRecord(const QString &key, const QString &, const LivePrintHistoryRecord &, const std::optional<QString> &,
                    bool) override
    {
        m_keys.insert(key);
    }
    void setAttemptID(const QString &, const std::optional<QString> &) override {}
    std::optional<LivePrintHistoryState> visibleState(const QString &) const override { return std::nullopt; }
    void markRowSentBefore(const QString &, const QString &, const LivePrintHistorySnapshot &) override {}
    void transition(const QString &, LivePrintHistoryState, const QString &, const QString &,
                    const LivePrintHistorySnapshot &, std::optional<HistoryTime>, std::optional<QString>,
                    std::optional<QString>, bool) override
    {
        ++events;
    }
    Recorder recorder(const QString &, const LivePrintHistorySnapshot &) override
    {
        // The returned recorder holds a bare pointer to this history and must not be called after
        // the history is gone.
        return [this](LivePrintHistoryState, const QString &, const QString &, const std::optional<QString> &) {
            ++events;
        };
    }
    StageObserver transportObserver(const QString &, const LivePrintHistorySnapshot &) override { return {}; }
    QString recordID(const QString &id) const override { return id; }
    void noteAccepted(const QString &, const QString &, const QString &, const QString &) override {}
    std::optional<QString> related(const QString &, std::optional<qint64>) const override { return std::nullopt; }
    void markWaiting(const QString &, const QString &, const LivePrintHistorySnapshot &, const QSet<QString> &) override
    {
    }
    void cancelRecordIDs(const QStringList &, const QString &, const LivePrintHistorySnapshot &) override {}
    void rememberLabels(const QString &, const QStringList &, bool) override {}
    void forgetLabels(const QString &, const QStringList &) override {}
    QCoro::Task<std::optional<LivePrintStoredLabelPage>> storedLabels(QString, std::optional<qint64>) override
    {
        // An empty page inside a filled optional, which a caller can tell apart from nullopt.
        co_return LivePrintStoredLabelPage{};
    }
    QCoro::Task<LivePrintStoredLabel> storedLabel(QString, QStringList) override
    {
        co_return LivePrintStoredLabel::none;
    }
    qint64 events = 0;

private:
    QSet<QString> m_keys;
};

// Stands at the end of the measured road: it counts the submission, hands over and reports no
// error, all before the caller gets control back.
class InstantPipeline : public LivePrintSubmitting {
public:
    QCoro::Task<std::optional<LivePrintPipelineError>> submit(PrintLiveTagV3Request, QString, QString, QString, qint64,
                                                              PrinterOutputMode, QString,
                                                              LivePrintHistoryRecording::StageObserver,
                                                              PrintWithdrawalPtr withdrawal) override
    {
        ++calls;
        // The withdrawal is used without a null check, so every submission has to bring one.
        withdrawal->handOver();
        co_return std::nullopt;
    }
    qint64 calls = 0;
};

class QuietSession : public LiveSessionServices {
public:
    QCoro::Task<std::optional<LiveCommentUserContextResponse>> refreshLiveCommentUserContext(QString, QString, QString,
                                                                                        std::optional<QString>) override
    {
        co_return LiveCommentUserContextResponse{};
    }
    void closeSocket(bool, bool) override {}
    void cancelReconnectTask() override {}
};

class QuietFeedback : public LiveEngineFeedback {
public:
    void showToast(const QString &) override {}
    void presentConfirmation(const QString &, const QString &, const QString &, const QString &) override {}
    // The callback is dropped, so an action that waits for a confirmation never goes ahead in
    // these benchmarks.
    void askToConfirm(const QString &, const QString &, const QString &, const QString &,
                      std::function<void()>) override
    {
    }
    void setUpdateBusy(bool, const QString &) override {}
    void recordPrintDiagnostics(const QString &, const QString &) override {}
    QString interfaceText(const QString &catalogText) const override { return catalogText; }
};

// Leaves elementValue and numberType unset when the argument is empty, instead of storing an empty
// string. item(NUMBER) therefore carries the kind alone, while item(NUMBER, 1~99, range) fills all
// three fields.
TemplateRuleItem item(const QString &kind, const QString &value = {}, const QString &mode = {})
{
    TemplateRuleItem i;
    i.templateElement = kind;
    if (!value.isEmpty())
        i.elementValue = value;
    if (!mode.isEmpty())
        i.numberType = mode;
    return i;
}

// 49 groups that do not match the stream's comments, then the one that does, then a blocking group.
QList<QList<TemplateRuleItem>> fiftyGroups()
{
    QList<QList<TemplateRuleItem>> groups;
    // Gives 款0 to 款47. The comments' numbers run from 1 to 90 and so lie within 1~99; it is the
    // text, which no comment contains, that keeps these groups from matching.
    for (int i = 0; i < 48; ++i)
        groups.append({item(u"TEXT"_qs, u"款"_qs + QString::number(i)), item(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)});
    groups.append({item(u"NUMBER"_qs), item(u"SYMBOL"_qs)});
    // Neither word occurs in the generated comments, so this group adds its share of checking
    // without stopping any of them.
    groups.append({item(u"BLOCK"_qs, u"退货"_qs), item(u"BLOCK"_qs, u"差评"_qs)});
    return groups;
}

// Every round builds its own folder, state, history and engine, because the ids m0 to m9999 come
// again and the previous round's history would know them.
void intakeToPipeline(benchmark::State &run)
{
    constexpr int comments = 10000;
    for (auto _ : run) {
        run.PauseTiming();
        QTemporaryDir root;
        LiveRoomState state(root.path());
        AutomaticLive live;
        live.roomId = u"room"_qs;
        startAutomaticLive(state, live);
        LiveRoomPrintConfigState config;
        config.rules = LiveCommentRules(fiftyGroups(), {});
        state.setPrintConfig(&config);
        InstantClock clock;
        SilentHistory history;
        InstantPipeline pipeline;
        QuietSession session;
        QuietFeedback feedback;
        // Declared after the state and the doubles it is given, so it is destroyed before them.
        LiveDecisionEngine engine(state, {clock, history, pipeline, session, feedback});
        QList<LiveComment> stream;
        stream.reserve(comments);
        // Ids are unique, but viewer and text repeat together every 900 comments: m0 and m900 both
        // come from viewer 0 with 1号红色. The check after the loop expects all 10,000 at the
        // pipeline, so such repeats have to pass too.
        for (int i = 0; i < comments; ++i) {
            LiveComment c;
            c.id = u"m"_qs + QString::number(i);
            c.messageId = c.id;
            c.user = u"买家"_qs + QString::number(i % 300);
            c.danmuUserId = u"user"_qs + QString::number(i % 300);
            c.roomId = u"dy1"_qs;
            c.content = QString::number(i % 90 + 1) + u"号红色"_qs;
            c.printBatchId = u"b1"_qs;
            c.guardCountedAt = t0;
            stream.append(c);
        }
        run.ResumeTiming();
        for (const LiveComment &c : std::as_const(stream))
            engine.intakeComment(c);
        run.PauseTiming();
        // Read straight after the last intake with no events processed: a comment still waiting in
        // a suspended coroutine counts as missing and fails the run.
        if (pipeline.calls != comments)
            run.SkipWithError("not every comment reached the pipeline");
        // The library stops the timer itself once the last round ends and expects to find it
        // running.
        run.ResumeTiming();
    }
    run.SetItemsProcessed(run.iterations() * comments);
}
// With a fixed count the library does not pick the rounds from the timed part alone, which would
// leave the paused setup out of account.
BENCHMARK(intakeToPipeline)->Unit(benchmark::kMillisecond)->Iterations(3);

void spilledEnqueueDequeue(benchmark::State &run)
{
    constexpr int candidates = 10000;
    for (auto _ : run) {
        run.PauseTiming();
        QTemporaryDir root;
        // The 1 is the room in memory, so a single candidate is enough to fill it. The function
        // supplies each candidate's key, here the comment's id.
        LiveAutoPrintCandidateStore store(1, LiveAutoPrintCandidateStore::newSpillFolder(root.path()),
                                          [](const LiveComment &c) { return c.id; });
        LiveComment c;
        c.content = u"12号"_qs;
        c.guardCountedAt = t0;
        store.enqueue(c, t0); // fills the memory part; everything after it is spilled
        run.ResumeTiming();
        for (int i = 0; i < candidates; ++i) {
            c.id = QString::number(i);
            // 7919 shares no factor with 10,000, so the offsets are the values 0 to 9999 ms, each
            // once and out of order: 0, 7919, 5838 and so on. The store has to sort by due time
            // rather than hand back the order of arrival. The largest product, about 79 million,
            // fits an int.
            store.enqueue(c, t0.addMSecs((i * 7919) % candidates));
        }
        int taken = 0;
        // The moment asked for is 10,000 seconds after t0, while the latest candidate is due after
        // 9,999 milliseconds, so all are due and the loop ends only when the store gives nothing
        // more.
        while (store.dequeueNextDue(t0.addSecs(candidates)))
            ++taken;
        run.PauseTiming();
        // The extra one is the candidate enqueued before the timer started, which the items per
        // second leave out.
        if (taken != candidates + 1 || store.storageError())
            run.SkipWithError("candidates lost");
        run.ResumeTiming();
    }
    run.SetItemsProcessed(run.iterations() * candidates);
}
BENCHMARK(spilledEnqueueDequeue)->Unit(benchmark::kMillisecond)->Iterations(3);

// One click, from the row's action to the pipeline call and the withdrawal of the comment's
// queued copies, with 20,000 candidates spilled (and with 200, the shape without a backlog): the
// click costs the same with and without the backlog.
void manualClickWithSpilledBacklog(benchmark::State &run)
{
    const int spilled = int(run.range(0));
    QTemporaryDir root;
    LiveRoomState state(root.path());
    AutomaticLive live;
    live.roomId = u"room"_qs;
    startAutomaticLive(state, live);
    LiveRoomPrintConfigState config;
    config.rules = LiveCommentRules(fiftyGroups(), {});
    state.setPrintConfig(&config);
    InstantClock clock;
    SilentHistory history;
    InstantPipeline pipeline;
    QuietSession session;
    QuietFeedback feedback;
    LiveDecisionEngine engine(state, {clock, history, pipeline, session, feedback});
    // Queued straight into the inbox, due in an hour: nothing takes them while the clicks run.
    const auto comment = [](int i) {
        LiveComment c;
        c.id = u"m"_qs + QString::number(i);
        c.messageId = c.id;
        c.user = u"买家"_qs + QString::number(i);
        c.danmuUserId = u"user"_qs + QString::number(i);
        c.roomId = u"dy1"_qs;
        c.content = QString::number(i % 90 + 1) + u"号红色"_qs;
        c.printBatchId = u"b1"_qs;
        c.guardCountedAt = t0;
        return c;
    };
    for (int i = 0; i < spilled; ++i)
        state.autoCandidateInbox().enqueue(comment(i), t0.addSecs(3600));
    // Only what exceeds the memory part must be on disk. The lower bound of 0 covers a backlog
    // that fits in memory altogether.
    if (state.autoCandidateInbox().spilledCount() < std::max(0, spilled - state.autoCandidateInbox().memoryCapacity()))
        run.SkipWithError("the backlog did not spill");
    // Picks the comment to click, stepping by 97 through the newer half of the backlog. With
    // 20,000 queued the numbers are 19999, 19902, 19805; with 200 they are 199, 102, 105. 97
    // shares no factor with either half, so no comment is clicked twice within 100 clicks.
    int clicks = 0;
    for (auto _ : run) {
        run.PauseTiming();
        // A comment deep in the spilled part, listed on the page as the row clicked.
        const LiveComment clicked = comment(spilled - 1 - (clicks * 97) % (spilled / 2));
        // Replaces the whole list, so the clicked row is the only one the engine can find by id.
        state.comments = {clicked};
        const qint64 before = pipeline.calls;
        const qsizetype waiting = state.autoCandidateInbox().count();
        run.ResumeTiming();
        engine.requestManualPrint(clicked.id);
        run.PauseTiming();
        // Exactly one call and one candidate fewer: a click that left its own copy queued, or
        // withdrew someone else's, fails here.
        if (pipeline.calls != before + 1 || state.autoCandidateInbox().count() != waiting - 1)
            run.SkipWithError("the click did not print its comment alone");
        ++clicks;
        run.ResumeTiming();
    }
    run.counters["spilled"] = double(state.autoCandidateInbox().spilledCount());
}
// The rounds share one backlog, which shrinks by one a click. At 200 the step pattern has exactly
// 100 different comments, so a 101st click would meet one whose copy is already gone.
BENCHMARK(manualClickWithSpilledBacklog)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(100);

// The label that lets the first held key go, about the 8,192nd of a batch, with the filter at its
// full size: it runs on the interface thread, so it must not write the filter's 48 MiB.
void firstLetGo(benchmark::State &run)
{
    // Fills the key with bytes that vary with i; the multiplication wraps around as unsigned
    // arithmetic does, so equal numbers give equal keys.
    const auto key = [](quint32 i) {
        LiveLabelKeys::Key k;
        for (size_t b = 0; b < k.bytes.size(); ++b)
            k.bytes[b] = quint8((i * 2654435761u) >> ((b % 4) * 8)) ^ quint8(b * 31 + i);
        // Writes the number itself over the first four bytes, which makes keys of different
        // numbers different whatever the mixing gave.
        std::memcpy(k.bytes.data(), &i, sizeof i);
        return k;
    };
    // The label after it lets a key go into the filter already taken: what the first one costs
    // beyond that is the filter's memory.
    double secondMs = 0;
    for (auto _ : run) {
        run.PauseTiming();
        auto keys = std::make_unique<LiveLabelKeys>();
        // Stops exactly at the limit, with keys 0 to limit - 1 held and none let go yet, so that
        // the next insert is the one that takes the filter.
        for (quint32 i = 0; i < quint32(LiveLabelKeys::defaultHeldLimit); ++i)
            keys->insert(key(i), LiveLabelKeys::Origin::automatic);
        run.ResumeTiming();
        keys->insert(key(quint32(LiveLabelKeys::defaultHeldLimit)), LiveLabelKeys::Origin::automatic);
        run.PauseTiming();
        // The benchmark's timer is paused here, so the second insert is timed by a clock of its
        // own and stays out of the main figure.
        const auto started = std::chrono::steady_clock::now();
        keys->insert(key(quint32(LiveLabelKeys::defaultHeldLimit) + 1), LiveLabelKeys::Origin::automatic);
        secondMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // Two inserts past the limit must let go of two keys, and key 0, the first one in, must be
        // recognised as possibly among them.
        if (keys->letGoCount() != 2 || !keys->mayHaveLetGo(key(0)))
            run.SkipWithError("the oldest keys were not let go");
        // Frees the keys and the filter while the timer is paused, so giving the memory back is
        // not counted.
        keys.reset();
        run.ResumeTiming();
    }
    run.counters["secondLetGoMs"] = secondMs / double(run.iterations());
}
BENCHMARK(firstLetGo)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QCoreApplication>(argc, argv);
}
