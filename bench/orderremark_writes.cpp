// Target: at least 50 remark writes a second through the real web view, so that the seller centre's
// page sets the pace of a run, not the application. One iteration is a run of 50 buyers through
// MerchantRemarkUnavailableExecutor::execute, each write a bridge call that the page turns into
// one POST to the double.
#include "BenchMain.h"
#include "FakeSellerCenter.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "support/SellerCenterRoad.h"
#include "support/TaskWait.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {
// A benchmark function receives only its state, so main shares the session store and the executor
// through these two pointers. They refer to locals of main and stay null until it sets them, which
// means the functions here work only while main is running. Main starts the double, builds the
// stores, signs in through the page once and then runs the benchmarks, so neither start-up nor
// sign-in is part of the measured time.
MerchantSellerCenterSessionStore *writesStore = nullptr;
MerchantRemarkUnavailableExecutor *writesExecutor = nullptr;
const QString kWritesUser = QStringLiteral("bench");
constexpr int kWritesBuyers = 50;

// Waits for the script's result, so callers can treat the page as synchronous. The key must name
// the same user, platform and session that signedInOnThePage opens.
QVariant evaluateWrites(const QString &script)
{
    const MerchantRemarkSessionKey key{kWritesUser, OrderRemarkPlatform::tiktok, kLegacySessionID};
    return waitForTask(writesStore->scriptRunner().evaluate(writesStore->webView(key), script));
}

bool signedInOnThePage()
{
    writesStore->open(kWritesUser, OrderRemarkPlatform::tiktok, kLegacySessionID, QStringLiteral("MY"));
    // Polls for up to 30 seconds until host, load state and page kind all match in one string.
    // Checking them together keeps a half-loaded page, or one on another host, from passing as
    // ready.
    const auto at = [](const char *state) {
        return QTest::qWaitFor([state] {
            return evaluateWrites(QStringLiteral("location.host + ' ' + document.readyState + ' ' + (document.querySelector('[data-order-list]') "
                                                 "? 'list' : document.querySelector('input[name=user]') ? 'form' : 'other')"))
                       .toString() == FakeSellerCenter::tiktokHost() + QStringLiteral(" complete ") + QLatin1String(state);
        }, 30000);
    };
    if (!at("form"))
        return false;
    // Both inputs are filled before the form is submitted, and the trailing true gives the script
    // a plain result.
    evaluateWrites(QStringLiteral("document.querySelector('input[name=user]').value='m';document.querySelector('input[name=password]').value='p';"
                                  "document.querySelector('form').submit(); true"));
    return at("list");
}

MerchantRemarkExecutionSnapshot writesSnapshot(int round)
{
    MerchantRemarkExecutionSnapshot snapshot;
    snapshot.requestId = QStringLiteral("bench-%1").arg(round);
    snapshot.userId = kWritesUser;
    snapshot.batchId = QStringLiteral("bench-batch");
    snapshot.batchName = QStringLiteral("bench");
    snapshot.fields = RemarkFields::defaultSelection;
    for (int n = 1; n <= kWritesBuyers; ++n) {
        // Zero padding gives fixed-width names: buyer 7 is buyer-007, with the remark "R2 #7" in
        // round 2.
        const QString buyer = QStringLiteral("buyer-%1").arg(n, 3, 10, QLatin1Char('0'));
        // A new remark each round: the page never sees the same write twice.
        snapshot.remarkMap.append({buyer, buyer, QStringLiteral("R%1 #%2").arg(round).arg(n), QStringLiteral("tiktok"), buyer,
                                   QString::number(n), buyer});
    }
    return snapshot;
}

void BM_RemarkWritesThroughThePage(benchmark::State &state)
{
    qint64 writes = 0;
    int round = 0;
    for (auto _ : state) {
        const MerchantRemarkExecutionResult result = waitForTask(writesExecutor->execute(writesSnapshot(++round), {}));
        // One run that does not complete ends the benchmark, so failed writes cannot pass for a
        // fast rate.
        if (result.status != QLatin1String("completed")) {
            state.SkipWithError("a remark write did not complete");
            return;
        }
        writes += result.summary.buyers;
    }
    state.SetItemsProcessed(writes);
    // kIsRate divides the total by the elapsed time: 500 writes in 5 seconds show as 100.
    state.counters["writes_per_second"] = benchmark::Counter(double(writes), benchmark::Counter::kIsRate);
}
// Wall-clock time is used because much of the work happens in the web engine's own processes,
// which this thread's CPU time would not show.
BENCHMARK(BM_RemarkWritesThroughThePage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
} // namespace

int main(int argc, char **argv)
{
    // Set before the web engine starts, because it reads the variable at start-up.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine's process-wide setup has to come before the application object is created.
    if (!prepareSellerCenterEngine("bench_orderremarkwrites"))
        return 1;
    QGuiApplication app(argc, argv);
    FakeSellerCenter double_(500);
    if (!double_.listen())
        return 2;
    // The double is already listening here, and the first page is opened only later, in
    // signedInOnThePage.
    useSellerCenterDouble(double_);
    // Declared before the stores that keep files in it, so the directory is removed only after
    // they are gone.
    QTemporaryDir data;
    UserDefaults::standard().useFileForTesting(data.filePath(QStringLiteral("defaults.ini")));
    MerchantSellerCenterSessionStore sessions(data.filePath(QStringLiteral("SellerCenter")), SellerCenterClock::system());
    writesStore = &sessions;
    MerchantRemarkSessionRegistry registry(UserDefaults::standard());
    MerchantRemarkUnavailableExecutor executor(&registry, &sessions);
    writesExecutor = &executor;
    if (!signedInOnThePage()) {
        fprintf(stderr, "the seller-centre page did not come up\n");
        return 3;
    }
    return runBenchmarks(argc, argv);
}
