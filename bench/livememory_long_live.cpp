// A long live through the manual intake: comments from 50 viewers, a second's worth (300) at a
// time, each listed by the live session and its commenter looked up against the back-end double,
// whose answers are taken in before the next second. What the live keeps for its comments must
// not grow with the live: the counters are the most the state ever held after a second (listed
// comments, held-back comments, seen message ids, loaded-context marks, running lookups) and the
// heap the process gained from the end of the first tenth of the comments to the end. A run whose
// state passes a bound, or whose heap grew by more than a few bytes a comment, fails.

#include "BackendBenchMain.h"
#include "live/LiveRoomState.h"
#include "live/session/LiveCommenterContext.h"
#include "support/LiveSessionDoubles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

qint64 heapInUse() { return qint64(mallinfo2().uordblks); }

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
} // namespace

int main(int argc, char **argv)
{
    return backendBenchMain(argc, argv, backend, client);
}
