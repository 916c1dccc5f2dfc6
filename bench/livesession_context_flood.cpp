// A flood of comments and their commenter lookups against the back-end double answering 20 ms
// late: 1,000 comments listed at once, from 20 viewers (a room's regulars) or from 1,000
// different ones. Time is the whole flood until no lookup waits; the counters say how many
// requests went out, the most under way at once, and how many of the rows still on the page got
// their context. The bound is kept: a run that ever had more requests under way than
// LiveCommenterContext::maxRequestsInFlight, or sent more than one per viewer or per row that
// could still be on the page, fails.

#include "BackendBenchMain.h"
#include "live/LiveRoomState.h"
#include "live/session/LiveCommenterContext.h"
#include "support/LiveSessionDoubles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {
constexpr int kComments = 1000;
constexpr int kAnswerDelayMs = 20;

FakeBackend *backend = nullptr;
std::optional<APIClient> client;

void floodOfLookups(benchmark::State &state)
{
    const int viewers = int(state.range(0));
    const QByteArray path = "/app/cvLiveTag/getLiveDanmuUserContext";
    const FakeBackend::Route route = backend->routeFor(path);
    auto underWay = std::make_shared<int>(0);
    auto most = std::make_shared<int>(0);
    backend->route(path, [route, underWay, most](const HttpRecordedRequest &request) {
        HttpResponse answer = route(request);
        answer.delayMs = kAnswerDelayMs;
        *most = std::max(*most, ++*underWay);
        QTimer::singleShot(kAnswerDelayMs, [underWay] { --*underWay; });
        return answer;
    });
    qsizetype requests = 0;
    qsizetype withContext = 0;
    qsizetype listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        LiveRoomState live(root.path());
        live.sortBatchId = QStringLiteral("batch-open-0");
        FakePage page(*client);
        FakeEngine engine(live);
        LiveCommenterContext commenters(live, page, engine);
        backend->clearRequests();
        state.ResumeTiming();
        // As the manual intake does: list the comment, then hand its lookup over.
        std::vector<QCoro::Task<std::optional<LiveCommentUserContextResponse>>> lookups;
        lookups.reserve(kComments);
        for (int i = 0; i < kComments; ++i) {
            LiveComment comment;
            comment.id = QStringLiteral("c%1").arg(i);
            comment.roomId = QStringLiteral("tt-room-1");
            comment.danmuUserId = QStringLiteral("viewer-%1").arg(i % viewers);
            comment.printBatchId = live.sortBatchId;
            live.appendCommentForCurrentVisibility(comment);
            lookups.push_back(commenters.refreshLiveCommentUserContext(comment.id, comment.roomId, comment.danmuUserId,
                                                                      std::nullopt));
        }
        QElapsedTimer bound;
        bound.start();
        while ((commenters.requestsInFlight() > 0 || commenters.viewersWaiting() > 0) && bound.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.PauseTiming();
        // A row takes its answer when its lookup resumes, an event after the request has ended:
        // the rows are counted once every lookup has ended, within the same bound.
        const auto ended = [&lookups] {
            return std::all_of(lookups.cbegin(), lookups.cend(), [](const auto &lookup) { return lookup.isReady(); });
        };
        while (!ended() && bound.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!ended()) {
            state.SkipWithError("commenter lookups still running after 60 s");
            break;
        }
        requests = backend->requestsTo(path).size();
        withContext = std::count_if(live.comments.cbegin(), live.comments.cend(),
                                    [](const LiveComment &c) { return c.hasLiveDanmuContext; });
        listed = live.comments.size();
        if (commenters.mostRequestsInFlight() > LiveCommenterContext::maxRequestsInFlight
            || *most > LiveCommenterContext::maxRequestsInFlight) {
            state.SkipWithError("more commenter lookups under way than the bound");
            break;
        }
        // One per viewer at most, and none for rows that scrolled away before their turn.
        if (requests > std::min<qsizetype>(viewers, listed + LiveCommenterContext::maxRequestsInFlight)) {
            state.SkipWithError("more commenter lookups than viewers or rows on the page");
            break;
        }
        // The answers arrived while the rig lives; the tasks end with it.
        lookups.clear();
        state.ResumeTiming();
    }
    backend->route(path, route);
    state.counters["requests"] = double(requests);
    state.counters["most_under_way"] = double(*most);
    state.counters["rows_with_context"] = double(withContext);
    state.counters["rows_listed"] = double(listed);
}
BENCHMARK(floodOfLookups)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    return backendBenchMain(argc, argv, backend, client);
}
