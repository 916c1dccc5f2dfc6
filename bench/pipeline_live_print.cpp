// From a live print request to the bytes handed to the printer service, with the back-end double
// answering at once over loopback: one 100 × 150 mm label at 203 dpi with ten CJK lines per
// request (target: under 2 ms median, so the printer sets the pace), and a burst of 1,000 accepted
// comments (labels per second). The blank label (no lines) shows the pipeline's own share.
// The double runs on a thread of its own, as the real service is never the client's thread; when
// the process may use more than one CPU, the double takes the last of them and the client keeps
// the others (run under `taskset -c A,B` to give the client one core and the double another).

#include "BenchMain.h"
#include "support/FakeBackendThread.h"
#include "api/APICallThread.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "printing/pipeline/LivePrintPipeline.h"
#include "printing/pipeline/PrintFileWorker.h"
#include "support/TaskWait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <mutex>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {
// The CPU the double is given, or -1 when it shares the client's.
int backendCpu()
{
#ifdef Q_OS_LINUX
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return -1;
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            last = cpu;
    }
    return last;
#else
    return -1;
#endif
}

// Moves the double's thread to `cpu` and keeps the calling thread, and the threads it starts
// later, off it.
void giveBackendItsCpu(FakeBackendThread &backend, int cpu)
{
#ifdef Q_OS_LINUX
    if (cpu < 0)
        return;
    cpu_set_t own;
    CPU_ZERO(&own);
    CPU_SET(cpu, &own);
    if (!backend.call([&own](FakeBackend &) { return sched_setaffinity(0, sizeof own, &own) == 0; }))
        qFatal("Cannot move the back-end double to CPU %d", cpu);
    cpu_set_t client;
    CPU_ZERO(&client);
    sched_getaffinity(0, sizeof client, &client);
    CPU_CLR(cpu, &client);
    sched_setaffinity(0, sizeof client, &client);
#else
    Q_UNUSED(backend);
    Q_UNUSED(cpu);
#endif
}

// Takes the bytes at once, as a printer with room in its buffer does.
class CountingTransport : public PrintTransport {
public:
    QCoro::Task<qint64> sendRaw(QByteArray bytes, std::optional<QString>) override
    {
        handed += bytes.size();
        co_return bytes.size();
    }
    qint64 handed = 0;
};

struct Bench {
    QTemporaryDir home;
    std::optional<FakeBackendThread> backend;
    std::optional<APIClient> client;
    std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
    std::unique_ptr<PrintQueue> queue;
    std::unique_ptr<LivePrintPipeline> pipeline;
    qint64 next = 0;
    // Wall time spent reaching each stage from the one before, summed over the labels. The answer's
    // stages come from its own thread, while a burst's other labels go on here.
    std::mutex stageLock;
    QElapsedTimer stageClock;
    qint64 lastStageNs = 0;
    QHash<QString, qint64> stageNs;

    Bench()
    {
        AppPaths::overrideApplicationSupportDirectoryForTesting(home.path());
        QJsonObject fixture = FakeBackend::defaultFixture();
        QJsonArray elements;
        const QString lines[] = {u"买家昵称：小鹿的衣橱"_qs, u"订单编号：6917664065710141345"_qs, u"商品：纯手工穿戴甲 夏季款"_qs,
                                 u"规格：猫眼显白 短款"_qs, u"数量：2 件"_qs, u"金额：¥128.00"_qs, u"备注：请仔细检查谢谢"_qs,
                                 u"地址：上海市松江区"_qs, u"直播间：nimbrel_live"_qs, u"打印时间：2026-12-14"_qs};
        for (int i = 0; i < 10; ++i)
            elements.append(QJsonObject{{u"tagElementType"_qs, u"CUSTOM_TEXT"_qs}, {u"elementValue"_qs, lines[i]},
                                        {u"x"_qs, 4}, {u"y"_qs, 6 + 14 * i}, {u"fontSize"_qs, 40}});
        QJsonObject settings = fixture.value(u"roomSettings"_qs).toObject();
        // "room-bench" has the ten lines; "room-blank" none, which leaves the pipeline's own cost.
        for (const auto &[room, list] : {std::pair{u"room-bench"_qs, elements}, std::pair{u"room-blank"_qs, QJsonArray()}}) {
            const QJsonObject layout{{u"tagWidth"_qs, 100}, {u"tagHeight"_qs, 150}, {u"dpi"_qs, 203},
                                     {u"instructionType"_qs, u"TSPL"_qs}, {u"elements"_qs, list}};
            settings.insert(room, QJsonObject{{u"id"_qs, room},
                                              {u"templateLayout"_qs, QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact))}});
        }
        fixture.insert(u"roomSettings"_qs, settings);
        backend.emplace(fixture);
        if (!backend->started())
            qFatal("The back-end double did not start");
        giveBackendItsCpu(*backend, backendCpu());
        const QJsonValue login = waitForTask(APIClient(backend->baseURL()).requestJson(
            u"/app/accountLogin"_qs, u"POST"_qs, AccountLoginRequest{u"demo"_qs, u"demo1234"_qs}.toJson()));
        client.emplace(backend->baseURL(), LoginResponse::fromJson(login).token);
        queue = std::make_unique<PrintQueue>(transport);
        pipeline = std::make_unique<LivePrintPipeline>(*queue, transport);
    }

    QCoro::Task<PrintSubmissionResult> submitOne(bool blank = false)
    {
        const QString id = QString::number(++next);
        PrintLiveTagV3Request request;
        request.userId = u"10001"_qs;
        request.userRoomId = blank ? u"room-blank"_qs : u"room-bench"_qs;
        request.liveRecordId = u"lr-1"_qs;
        request.sortBatchId = u"sb-1"_qs;
        request.orderTagList = {PrintOrderTagV3Request{u"viewer-"_qs + id, id, u"小鹿"_qs, u"1"_qs, 1, std::nullopt}};
        request.tagSizeWidth = 100;
        request.tagSizeHeight = 150;
        request.dyRoomId = u"7000"_qs;
        request.printEngineVersion = kPrintEngineVersion;
        if (!stageClock.isValid())
            stageClock.start();
        const PrintTrace::Observer observer = [this](const QString &stage) {
            const std::lock_guard<std::mutex> locked(stageLock);
            stageNs[stage] += stageClock.nsecsElapsed() - lastStageNs;
            lastStageNs = stageClock.nsecsElapsed();
        };
        {
            const std::lock_guard<std::mutex> locked(stageLock);
            lastStageNs = stageClock.nsecsElapsed();
        }
        return pipeline->submit(request, *client, u"usb:bench"_qs, u"Bench"_qs, u"TSPL"_qs, 203,
                                PrinterOutputMode::standard, u"c-"_qs + id, {}, observer);
    }

    // The requests of the double are kept; forget them so memory stays flat.
    void forget() { backend->call([](FakeBackend &fake) { fake.clearRequests(); }); }
};

// Made on first use and gone before the application: the double's thread needs it to end.
std::unique_ptr<Bench> sharedBench;

Bench &bench()
{
    if (!sharedBench)
        sharedBench = std::make_unique<Bench>();
    return *sharedBench;
}

void livePrintPerLabel(benchmark::State &state)
{
    Bench &b = bench();
    b.stageNs.clear();
    for (auto _ : state) {
        const PrintSubmissionResult result = waitForTask(b.submitOne(state.range(0) == 0));
        b.stageNs[u"result"_qs] += b.stageClock.nsecsElapsed() - b.lastStageNs;
        benchmark::DoNotOptimize(result.bytesWritten);
    }
    // Where a label's wall time goes: from the stage before to each stage, in milliseconds.
    for (auto it = b.stageNs.cbegin(); it != b.stageNs.cend(); ++it)
        state.counters["to_" + it.key().toStdString()] = double(it.value()) / 1e6 / double(state.iterations());
    b.forget();
}
BENCHMARK(livePrintPerLabel)->Arg(10)->Arg(0)->ArgName("lines")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The loopback round trip of the service call alone through Qt's network manager, for comparison.
void serviceRoundTrip(benchmark::State &state)
{
    Bench &b = bench();
    const QJsonObject body{{u"userId"_qs, u"10001"_qs}, {u"userRoomId"_qs, u"room-blank"_qs}, {u"liveRecordId"_qs, u"lr"_qs},
                           {u"sortBatchId"_qs, u"sb"_qs}, {u"dyRoomId"_qs, u"7"_qs}, {u"printEngineVersion"_qs, u"v"_qs},
                           {u"orderTagList"_qs, QJsonArray{QJsonObject()}}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(waitForTask(b.client->requestJson(LivePrintPipeline::printPath, u"POST"_qs, body)));
    }
    b.forget();
}
BENCHMARK(serviceRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same call as the pipeline makes it: on the API call thread, over its kept-alive connection.
void serviceRoundTripOnCallThread(benchmark::State &state)
{
    Bench &b = bench();
    const QJsonObject body{{u"userId"_qs, u"10001"_qs}, {u"userRoomId"_qs, u"room-blank"_qs}, {u"liveRecordId"_qs, u"lr"_qs},
                           {u"sortBatchId"_qs, u"sb"_qs}, {u"dyRoomId"_qs, u"7"_qs}, {u"printEngineVersion"_qs, u"v"_qs},
                           {u"orderTagList"_qs, QJsonArray{QJsonObject()}}};
    const APIClient client = *b.client;
    const std::function<QCoro::Task<QJsonValue>()> call = [client, body] {
        return client.requestJson(LivePrintPipeline::printPath, u"POST"_qs, body);
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(waitForTask(APICallThread::run(call)));
    b.forget();
}
BENCHMARK(serviceRoundTripOnCallThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// One trip to the print file worker and back with nothing to do, and one snapshot write there.
void fileWorkerRoundTrip(benchmark::State &state)
{
    const bool writing = state.range(0) == 1;
    Bench &b = bench();
    const LivePrintRecoveryStore store = b.pipeline->recoveryStore();
    const LivePrintRecoveryStore::Record record;
    for (auto _ : state) {
        waitForTask(PrintFileWorker::shared().run([&] {
            if (writing)
                store.save(u"bench"_qs, record);
        }));
    }
}
BENCHMARK(fileWorkerRoundTrip)->Arg(0)->Arg(1)->ArgName("write")->Unit(benchmark::kMillisecond)->UseRealTime();

void burstOfAcceptedComments(benchmark::State &state)
{
    Bench &b = bench();
    const int burst = int(state.range(0));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::vector<QCoro::Task<PrintSubmissionResult>> running;
        running.reserve(size_t(burst));
        for (int i = 0; i < burst; ++i)
            running.push_back(b.submitOne(state.range(1) == 0));
        for (auto &task : running)
            benchmark::DoNotOptimize(waitForTask(std::move(task)).jobCount);
        state.counters["labels_per_s"] = double(burst) * 1000.0 / double(std::max<qint64>(timer.elapsed(), 1));
    }
    b.forget();
}
BENCHMARK(burstOfAcceptedComments)->Args({1000, 10})->Args({1000, 0})->ArgNames({"comments", "lines"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int cpu = backendCpu();
    benchmark::AddCustomContext("backend_double_cpu", cpu < 0 ? "shared with the client" : std::to_string(cpu));
    const int status = runBenchmarks(argc, argv);
    sharedBench.reset();
    return status;
}
