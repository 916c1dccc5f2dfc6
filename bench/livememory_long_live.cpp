// A long live, twice. Through the manual intake: comments from 50 viewers, a second's worth (300)
// at a time, each listed by the live session and its commenter looked up against the back-end
// double, whose answers are taken in before the next second. What the live keeps for its comments
// must not grow with the live: the counters are the most the state ever held after a second
// (listed comments, held-back comments, seen message ids, loaded-context marks, running lookups)
// and the heap the process gained from the end of the first tenth of the comments to the end. A
// run whose state passes a bound, or whose heap grew by more than a few bytes a comment, fails.
//
// And printing automatically: every comment an order, through the decision engine, the print
// history (SQLite files), the live print pipeline asking the back-end double and the print queue
// into a printer double that counts the bytes. The sorting batch changes every few thousand
// labels, as when the merchant starts a new one; the labels of the current batch are what the
// engine must keep for the live (no order printed twice), nothing else may stay behind a label.
// The print queue must hold no job state once its batches ended, and the heap the process gained
// once the live settled (after its first batch and a round of the history's seen-record marks)
// fails the run when it grew by more than a few bytes a label.

#include "BackendBenchMain.h"
#include "live/LiveLabelKeys.h"
#include "live/LiveDecisionEngine.h"
#include "live/LiveRoomState.h"
#include "live/session/LiveCommenterContext.h"
#include "live/wiring/LivePrintSubmitter.h"
#include "platform/AppPaths.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/pipeline/LivePrintPipeline.h"
#include "printing/pipeline/PrintQueue.h"
#include "support/AutomaticLive.h"
#include "support/LiveSessionDoubles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {
constexpr int kPerSecond = 300;
constexpr int kViewers = 50;
// What the process may gain a comment once the live runs: a mark or an id kept for every comment
// would cost several times this.
constexpr qint64 kHeapPerComment = 32;

FakeBackend *backend = nullptr;
std::optional<APIClient> client;

CommentEvent chat(int number)
{
    CommentEvent event;
    event.platform = QStringLiteral("tiktok");
    event.event = CommentEventKind::chat;
    event.messageId = QString::number(number);
    event.content = QStringLiteral("1");
    event.userId = QStringLiteral("viewer-%1").arg(number % kViewers);
    event.userName = QStringLiteral("观众");
    event.roomId = QStringLiteral("tt-room-1");
    return event;
}

// The comments are handed to the session directly: nothing is connected.
using Rig = LiveSessionRig<LiveSessionSystemClock, NoCapture>;

struct Most {
    qsizetype listed = 0;
    qsizetype heldBack = 0;
    qsizetype seen = 0;
    qsizetype loaded = 0;
    qsizetype lookups = 0;
    void take(const LiveRoomState &s)
    {
        listed = std::max(listed, s.comments.size());
        heldBack = std::max(heldBack, s.pendingComments.size());
        seen = std::max(seen, s.seenMessageIds.size());
        loaded = std::max(loaded, s.loadedLiveCommentContextCommentIds.size());
        lookups = std::max(lookups, s.liveCommentContextLookups.size());
    }
};

// Takes in the answers until no lookup runs or waits (at most 30 s).
bool settle(LiveCommenterContext &commenters)
{
    QElapsedTimer bound;
    bound.start();
    QCoreApplication::processEvents();
    while ((commenters.requestsInFlight() > 0 || commenters.viewersWaiting() > 0) && bound.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return commenters.requestsInFlight() == 0 && commenters.viewersWaiting() == 0;
}

// The heap in use, its blocks past the mmap threshold included: a long vector or list of per-label
// state lives in blocks of their own that the arena's count leaves out.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

void longLive(benchmark::State &state)
{
    const int comments = int(state.range(0));
    const bool pageShown = state.range(1) != 0;
    Most most;
    qint64 heapGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        most = {};
        auto rig = std::make_unique<Rig>(*client);
        rig->state.sortBatchId = QStringLiteral("batch-open-0");
        rig->page.active = pageShown;
        LiveCommenterContext &commenters = rig->controller.commenters();
        qint64 heapAfterFirstTenth = 0;
        bool settled = true;
        state.ResumeTiming();
        for (int i = 1; i <= comments && settled; ++i) {
            rig->controller.handleChat(chat(i));
            if (i % kPerSecond != 0 && i != comments)
                continue;
            settled = settle(commenters);
            // The double keeps every request it saw: that is its memory, not the live's.
            backend->clearRequests();
            most.take(rig->state);
            if (i == comments / 10 / kPerSecond * kPerSecond)
                heapAfterFirstTenth = heapInUse();
        }
        state.PauseTiming();
        heapGrowth = heapInUse() - heapAfterFirstTenth;
        rig.reset();
        if (!settled) {
            state.SkipWithError("the lookups did not end within 30 s of their second");
            break;
        }
        // All settled in manual printing: the list keeps its newest comments only.
        if (most.listed > LiveRoomState::settledCommentsKept || most.heldBack > LiveRoomState::settledCommentsKept) {
            state.SkipWithError("more comments listed than the list keeps");
            break;
        }
        if (most.seen > LiveSeenMessageIds::capacity) {
            state.SkipWithError("more message ids remembered than the dedup window");
            break;
        }
        if (most.loaded > LiveCommenterContext::sweepFloor) {
            state.SkipWithError("loaded-context marks kept for comments no longer listed");
            break;
        }
        if (most.lookups > 0) {
            state.SkipWithError("commenter lookups left behind once answered");
            break;
        }
        if (heapGrowth > kHeapPerComment * (comments - comments / 10)) {
            state.SkipWithError("the heap grew with the comments");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["comments"] = double(comments);
    state.counters["most_listed"] = double(pageShown ? most.listed : most.heldBack);
    state.counters["most_seen_ids"] = double(most.seen);
    state.counters["most_loaded_marks"] = double(most.loaded);
    state.counters["heap_growth_kib"] = double(heapGrowth) / 1024.0;
}
BENCHMARK(longLive)
    ->ArgNames({"comments", "shown"})
    ->Args({30'000, 1})
    ->Args({30'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- printing automatically ----

const QString kRoom = QStringLiteral("room-tt");
const QString kPrinter = QStringLiteral("usb:printer-1");
// What the process may gain a label once the live prints: a job state, a key or a record kept for
// every label would cost several times this.
constexpr qint64 kHeapPerLabel = 32;
// Orders handed in at a time before their labels are awaited.
constexpr int kOrdersAtATime = 256;
// The history store forgets its marks of the records it has seen once it holds this many (one
// record a label here): the heap is compared a whole number of these apart, where the marks are as
// many, once the first batch and one such round have filled what is bounded (the history's
// relations, its database's page cache).
constexpr int kSeenRecordsCycle = LivePrintHistoryStore::maxPendingEntries * 8;
// The labels whose keys the engine holds exactly (two keys a label).
constexpr int kHeldLabels = int(LiveLabelKeys::defaultHeldLimit / 2);

// Takes the bytes as a USB printer would and keeps nothing of them.
class CountingPrinter : public PrintTransport {
public:
    QCoro::Task<qint64> sendRaw(QByteArray bytes, std::optional<QString>) override
    {
        ++labels;
        co_return bytes.size();
    }
    bool offersDeviceInfo() const override { return true; }
    QCoro::Task<std::optional<PrintTransportDevice>> connectedPrinterDevice() override
    {
        co_return PrintTransportDevice{kPrinter, QStringLiteral("Generic Label"), std::nullopt, std::nullopt,
                                       QStringLiteral("TSPL")};
    }
    qint64 labels = 0;
};

// The session's lookups answer empty; nothing is recorded.
class QuietSession : public LiveSessionServices {
public:
    QCoro::Task<std::optional<LiveCommentUserContextResponse>> refreshLiveCommentUserContext(
        QString, QString, QString, std::optional<QString>) override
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
    void askToConfirm(const QString &, const QString &, const QString &, const QString &, std::function<void()>) override
    {
    }
    void setUpdateBusy(bool, const QString &) override {}
    void recordPrintDiagnostics(const QString &, const QString &) override {}
    QString interfaceText(const QString &catalogText) const override { return catalogText; }
};

// The room's label: the commenter's short id and the amount.
QString labelTemplate()
{
    const QJsonArray elements{QJsonObject{{QStringLiteral("tagElementType"), QStringLiteral("UNIQUE_NUMBER")},
                                          {QStringLiteral("x"), 0}, {QStringLiteral("y"), 0.1},
                                          {QStringLiteral("fontSize"), 24}, {QStringLiteral("bond"), 0}},
                              QJsonObject{{QStringLiteral("tagElementType"), QStringLiteral("AMOUNT")},
                                          {QStringLiteral("x"), 0}, {QStringLiteral("y"), 0.5},
                                          {QStringLiteral("fontSize"), 24}, {QStringLiteral("bond"), 0}}};
    const QJsonObject layout{{QStringLiteral("tagWidth"), 40}, {QStringLiteral("tagHeight"), 30},
                             {QStringLiteral("dpi"), 203}, {QStringLiteral("instructionType"), QStringLiteral("TSPL")},
                             {QStringLiteral("elements"), elements}};
    return QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact));
}

// The print road of an automatic live as the application wires it, on the system's clock.
struct PrintingLive {
    QTemporaryDir folder;
    LiveRoomPrintConfigState config;
    LiveSystemClock clock;
    LivePrintHistoryStore store{folder.filePath(QStringLiteral("PrintHistory"))};
    LivePrintHistoryController history{store};
    std::shared_ptr<CountingPrinter> printer = std::make_shared<CountingPrinter>();
    PrintQueue queue{printer};
    LivePrintPipeline pipeline{queue, printer};
    LivePrintSubmitter submitter{pipeline, [] { return *client; }};
    QuietSession session;
    QuietFeedback feedback;
    LiveRoomState state{folder.filePath(QStringLiteral("root"))};
    LiveDecisionEngine engine{state, {clock, history, submitter, session, feedback}};

    PrintingLive()
    {
        startAutomaticLive(state, {QStringLiteral("u1"), kRoom, QStringLiteral("直播间一"), QStringLiteral("sb-1"),
                                   QStringLiteral("lr-1"), kPrinter, QStringLiteral("Label Printer")});
        config.printTagWidth = 40;
        config.printTagHeight = 30;
        state.setPrintConfig(&config);
    }
    ~PrintingLive() { store.flush(); }

    // An order of one of 50 viewers, each amount once per viewer so that no repeat is held back.
    LiveComment order(int number) const
    {
        LiveComment c;
        c.id = QStringLiteral("c-%1").arg(number);
        c.messageId = QString::number(number);
        c.platform = QStringLiteral("tiktok");
        const QString viewer = QString::number(number % kViewers);
        c.user = QStringLiteral("买家") + viewer;
        c.danmuUserId = viewer;
        c.shortId = QStringLiteral("s-") + viewer;
        c.content = QString::number(number / kViewers + 1);
        c.roomId = QStringLiteral("7000");
        c.printBatchId = state.sortBatchId;
        c.guardCountedAt = clock.now();
        return c;
    }

    // Runs the events until every order handed in was printed (at most 60 s).
    bool settle(qint64 handedIn)
    {
        QElapsedTimer bound;
        bound.start();
        QCoreApplication::processEvents();
        while ((printer->labels < handedIn || !state.printingCommentIds.isEmpty() || state.autoQueueCount > 0)
               && bound.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return printer->labels >= handedIn && state.printingCommentIds.isEmpty() && state.autoQueueCount == 0;
    }
};

void printingLive(benchmark::State &state)
{
    const int labels = int(state.range(0));
    // 0: one sorting batch for the whole live.
    const int perBatch = int(state.range(1));
    const int warmUp = int(state.range(2));
    qint64 heapGrowth = 0;
    qint64 printed = 0;
    qint64 grownOver = 0;
    qsizetype mostQueueStates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            QJsonObject settings = backend->state().value(QStringLiteral("roomSettings")).toObject();
            QJsonObject room = settings.value(kRoom).toObject();
            room.insert(QStringLiteral("templateLayout"), labelTemplate());
            settings.insert(kRoom, room);
            backend->state().insert(QStringLiteral("roomSettings"), settings);
        }
        auto live = std::make_unique<PrintingLive>();
        qint64 heapAfterWarmUp = 0;
        bool settled = true;
        state.ResumeTiming();
        for (int i = 1; i <= labels && settled; ++i) {
            live->engine.intakeComment(live->order(i));
            if (i % kOrdersAtATime != 0 && i != labels)
                continue;
            settled = live->settle(i);
            // The double keeps every request it saw: that is its memory, not the live's.
            backend->clearRequests();
            mostQueueStates = std::max(mostQueueStates, live->queue.states().size());
            if (i == warmUp)
                heapAfterWarmUp = heapInUse();
            if (perBatch > 0 && i % perBatch == 0)
                live->state.sortBatchId = QStringLiteral("sb-%1").arg(i / perBatch + 1);
        }
        state.PauseTiming();
        heapGrowth = heapInUse() - heapAfterWarmUp;
        printed = live->printer->labels;
        grownOver = printed - warmUp;
        live.reset();
        if (!settled) {
            state.SkipWithError("the labels of a round of orders were not printed within 60 s");
            break;
        }
        if (heapGrowth > kHeapPerLabel * grownOver) {
            const std::string perLabel = std::to_string(heapGrowth / std::max<qint64>(1, grownOver));
            state.SkipWithError(("the heap grew with the labels printed: " + perLabel + " bytes a label").c_str());
            break;
        }
        if (mostQueueStates > 0) {
            state.SkipWithError("the print queue kept job states of batches that ended");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["labels"] = double(printed);
    state.counters["heap_growth_kib"] = double(heapGrowth) / 1024.0;
    state.counters["heap_per_label"] = grownOver > 0 ? double(heapGrowth) / double(grownOver) : 0.0;
}
BENCHMARK(printingLive)
    ->ArgNames({"labels", "per_batch", "warm_up"})
    ->Args({8'192 + 3 * kSeenRecordsCycle, 8'192, 8'192 + kSeenRecordsCycle})
    // One batch all along: the engine's exact keys fill first, then the live must stay level.
    ->Args({kHeldLabels + 3 * kSeenRecordsCycle, 0, kHeldLabels + kSeenRecordsCycle})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    // Labels are drawn with the application's fonts: a GUI application without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchMain<QGuiApplication>(argc, argv, [] {
        // The pipeline's hand-over records go to a folder of this run.
        static QTemporaryDir home;
        AppPaths::overrideApplicationSupportDirectoryForTesting(home.path());
        static FakeBackend double_;
        if (!double_.start())
            qFatal("the back-end double did not start");
        backend = &double_;
        SignedIn::demoClient(double_, client);
    });
}
