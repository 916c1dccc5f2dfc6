// Target: readOrders of 500 orders through the real page script at 5,000 orders a second or more.
#include "BenchMain.h"
#include "FakeSellerCenter.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "support/SellerCenterRoad.h"
#include "support/TaskWait.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {
// Times how fast a store reads 500 orders out of a live web page that a local double serves.
// `main` sets up the web engine, the double and the store in that order, signs in once, and then
// runs the benchmarks, which share the one signed-in session through `store`. Two smaller
// benchmarks time a script round trip and a page fetch, to show where a read's time goes. `store`
// points at a local of `main`, so it is usable only once `main` has set it.
MerchantSellerCenterSessionStore *store = nullptr;
const QString kUser = QStringLiteral("bench");
const QString kSession = QStringLiteral("bench-session");

QVariant evaluate(const QString &script)
{
    // The same user, platform and session as in `store->open` and `readOrders`, so scripts run in
    // the page being measured.
    const MerchantRemarkSessionKey key{kUser, OrderRemarkPlatform::tiktok, kSession};
    return waitForTask(store->scriptRunner().evaluate(store->webView(key), script));
}

bool signedInWithList()
{
    store->open(kUser, OrderRemarkPlatform::tiktok, kSession, QStringLiteral("MY"));
    // Host, load state and page kind are read in a single script, so a half-loaded page or one on
    // another host does not match. After sign-in the match is the host followed by " complete
    // list".
    const auto at = [](const char *state) {
        return QTest::qWaitFor([state] { return evaluate(QStringLiteral("location.host + ' ' + document.readyState + ' ' + (document.querySelector('[data-order-list]') ? 'list' : 'form')")).toString()
                                            == FakeSellerCenter::tiktokHost() + QStringLiteral(" complete ") + QLatin1String(state); },
                               30000);
    };
    if (!at("form"))
        return false;
    // The closing `true` gives `evaluate` a plain value to return; the submit's navigation is then
    // waited for by `at("list")`.
    evaluate(QStringLiteral("document.querySelector('input[name=user]').value='m';document.querySelector('input[name=password]').value='p';"
                            "document.querySelector('form').submit(); true"));
    // The list element may exist before its orders are in, so its `data-state` is polled too. The
    // `&&` keeps that script from running while there is no list to query.
    return at("list") && QTest::qWaitFor([] {
        return evaluate(QStringLiteral("document.querySelector('[data-order-list]').getAttribute('data-state')")).toString() == QLatin1String("ready");
    }, 30000);
}

void BM_ReadOrders500(benchmark::State &state)
{
    qint64 orders = 0;
    for (auto _ : state) {
        const MerchantOrderSnapshot snapshot = waitForTask(store->readOrders(kUser, OrderRemarkPlatform::tiktok, kSession));
        // Counts what came back rather than assuming 500, so a short read lowers the rate: 5,000
        // orders in 2 s report 2,500 a second.
        orders += snapshot.orders.size();
        benchmark::DoNotOptimize(snapshot.orders.size());
    }
    state.SetItemsProcessed(orders);
    state.counters["orders_per_second"] = benchmark::Counter(double(orders), benchmark::Counter::kIsRate);
}
// Several reads make each figure, so one slow read on a busy machine does not stand for the rate.
BENCHMARK(BM_ReadOrders500)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Where a read's time goes: one script round trip to the page, and the page's own fetch of the
// double's order list (the read makes two fetches: the session, then the list).
void BM_EvaluateRoundTrip(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluate(QStringLiteral("1")));
}
BENCHMARK(BM_EvaluateRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageFetch(benchmark::State &state)
{
    for (auto _ : state) {
        // `__t` is cleared first so the poll below cannot take the last iteration's value, and the
        // resource timings so `pop()` finds this fetch. `__p` is set in the same callback as
        // `__t`, so it is there once `__t` is seen.
        evaluate(QStringLiteral("window.__t = null; window.__s = performance.now(); performance.clearResourceTimings(); fetch('/api/orders?status=awaiting_shipment').then(r => r.json()).then(j => { const e = performance.getEntriesByType('resource').pop(); window.__t = performance.now() - window.__s; window.__p = e ? [e.requestStart - window.__s, e.responseStart - e.requestStart, e.responseEnd - e.responseStart, performance.now() - e.responseEnd, e.encodedBodySize] : []; }); true"));
        QVariant t;
        if (!QTest::qWaitFor([&] { t = evaluate(QStringLiteral("window.__t")); return !t.isNull() && t.isValid(); }, 10000))
            state.SkipWithError("the page's fetch did not finish");
        // Taken from the page's own clock, as the benchmark's time also holds the polling. Each
        // iteration overwrites the counters, so the last one is reported.
        state.counters["fetch_ms"] = t.toDouble();
        const QVariantList parts = evaluate(QStringLiteral("window.__p")).toList();
        // The list is empty when the browser kept no timing entry; the breakdown is then left out.
        if (parts.size() == 5) {
            state.counters["to_request_ms"] = parts[0].toDouble();
            state.counters["to_first_byte_ms"] = parts[1].toDouble();
            state.counters["body_ms"] = parts[2].toDouble();
            state.counters["parse_ms"] = parts[3].toDouble();
            state.counters["body_bytes"] = parts[4].toDouble();
        }
    }
}
BENCHMARK(BM_PageFetch)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!prepareSellerCenterEngine("bench_sellercenter"))
        return 1;
    QGuiApplication app(argc, argv);
    FakeSellerCenter double_(500);
    if (!double_.listen())
        return 2;
    useSellerCenterDouble(double_);
    QTemporaryDir data;
    // Declared last, so it is destroyed first, while the double, the folder and the application
    // still exist.
    MerchantSellerCenterSessionStore sessions(data.path(), SellerCenterClock::system());
    store = &sessions;
    if (!signedInWithList()) {
        fprintf(stderr, "the seller-centre page did not come up\n");
        return 3;
    }
    return runBenchmarks(argc, argv);
}
