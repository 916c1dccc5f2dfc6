// Targets: applying a 500-order snapshot and a search keystroke over it each within one frame
// (16 ms); a new order's label from its snapshot to encoded bytes under 100 ms with a
// 100 x 150 mm template (the print engine encodes the job exactly as the queue would before the
// USB write).
#include "BenchMain.h"
#include "MerchantOrderDoubles.h"
#include "printing/PrintEngine.h"
#include "platform/UserDefaults.h"
#include "support/OrderLabelFixtures.h"
#include "support/TaskWait.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Drives the order page's view model with a scripted monitor and a printer double, so no device
// takes part. The function here makes the events, Bench sets up an activated model that is already
// monitoring, and the benchmarks push events or search texts into it, then read back its rows or
// the job that reached the printer double. Order ids come from i + offset, so snapshots with
// nearby offsets overlap, and that overlap sets how many ids are new.
MerchantOrderMonitorEvent snapshot(int count, int offset = 0)
{
    MerchantOrderMonitorEvent event;
    event.kind = MerchantOrderMonitorEvent::Kind::snapshot;
    event.snapshot.shopName = QStringLiteral("Alpha");
    event.snapshot.shopKey = QStringLiteral("tiktok:alpha");
    for (int i = 0; i < count; ++i) {
        MerchantOrderRecord order;
        order.orderId = QStringLiteral("5764%1").arg(i + offset, 10, 10, QChar(u'0'));
        order.id = order.orderId;
        // Counted from i without the offset, so an id shared by two shifted snapshots changes its
        // buyer: id 1 has 买家 1 at offset 0 and 买家 0 at offset 1.
        order.buyerName = QStringLiteral("买家 %1").arg(i);
        order.receiverName = QStringLiteral("Nguyễn Văn An");
        order.receiverAddress = QStringLiteral("12 Jalan Bukit Bintang, Kuala Lumpur");
        MerchantOrderItem item;
        item.name = QStringLiteral("夏季新款宽松纯棉短袖T恤 %1").arg(i % 37);
        item.quantity = QStringLiteral("1");
        order.items.append(item);
        event.snapshot.orders.append(order);
    }
    return event;
}

struct Bench {
    ScriptedMonitor monitor;
    PrinterDouble printer;
    MerchantOrderSeenStore seen{UserDefaults::standard()};
    MerchantOrderPrintPreferenceStore preferences{UserDefaults::standard()};
    MerchantRemarkSessionRegistry registry{UserDefaults::standard()};
    OrderLabelLocalStore labels{UserDefaults::standard()};
    // Declared after the doubles and stores it is built from, so it is destroyed before them.
    std::unique_ptr<MerchantOrderPrintViewModel> model;
    MerchantRemarkSessionKey key;

    Bench()
    {
        // The stores share one defaults file, and the library may call a benchmark function
        // several times to settle its iteration count. A random user keeps a new Bench apart from
        // what an earlier one saved.
        const QString user = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        key = registry.createSession(user, OrderRemarkPlatform::tiktok);
        // The same shop name and key that snapshot() fills in; change them together.
        registry.validateAndBind({QStringLiteral("Alpha"), QStringLiteral("tiktok:alpha")}, key);
        model = std::make_unique<MerchantOrderPrintViewModel>(monitor, seen, preferences, printer.operations(), registry, labels);
        waitForTask(model->activate(user));
        model->startMonitoring();
    }
};

void BM_ApplySnapshot500(benchmark::State &state)
{
    Bench bench;
    const MerchantOrderMonitorEvent first = snapshot(500);
    bench.monitor.send(first);
    const MerchantOrderMonitorEvent next = snapshot(500, 1);
    bool flip = false;
    for (auto _ : state) {
        // The untimed event was first, so next goes out first here. Taking turns means no event
        // repeats the one before it: id 0 leaves and 500 arrives, then the reverse.
        bench.monitor.send(flip ? first : next);
        benchmark::DoNotOptimize(bench.model->pagedNewOrderRows());
        benchmark::DoNotOptimize(bench.model->pagedHistoricalOrderRows());
        flip = !flip;
    }
}
BENCHMARK(BM_ApplySnapshot500)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke500(benchmark::State &state)
{
    Bench bench;
    bench.monitor.send(snapshot(500));
    // The first text occurs in the item names of 153 of the 500 orders (numbers 1 and 10 to 19),
    // the second in 14, so the search narrows and widens in turn.
    const QStringList texts{QStringLiteral("T恤 1"), QStringLiteral("T恤 12")};
    int i = 0;
    for (auto _ : state) {
        bench.model->setOrderSearchText(texts[i++ % 2]);
        benchmark::DoNotOptimize(bench.model->totalPages());
        benchmark::DoNotOptimize(bench.model->pagedHistoricalOrderRows());
    }
}
BENCHMARK(BM_SearchKeystroke500)->Unit(benchmark::kMillisecond);

void BM_NewOrderLabelToBytes(benchmark::State &state)
{
    Bench bench;
    const OrderLabelTemplate chosen = OrderLabelFixtures::templateOf(QStringLiteral("t1"), QStringLiteral("100x150"),
                                                                     OrderLabelFixtures::rowsLayout(100000, 150000), 1);
    bench.labels.saveTemplates({chosen}, bench.key.userId);
    OrderLabelOutputPreference output;
    output.templateID = chosen.id;
    bench.labels.saveShopOutput(output, bench.key.userId, QStringLiteral("tiktok"), bench.key.localSessionID);
    // The template and shop output were written straight to the store after the model was
    // activated, so it is told to look again.
    bench.model->refreshOrderTemplateSelection();
    bench.monitor.send(snapshot(20, 980));
    bench.model->setAutomaticPrinting(true);
    PrintEngine engine;
    int offset = 1000;
    for (auto _ : state) {
        QSignalSpy ended(bench.model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        // Exactly one id is new each time: the list holds 980 to 999, the first pass sends 980 to
        // 1000, the second 981 to 1001.
        bench.monitor.send(snapshot(21, offset++ - 20));
        // The spy exists before the event is sent, and its count is checked first, because wait()
        // only notices a later signal and would sit out the 5 seconds if the run had already ended
        // inside send().
        if (!ended.count() && !ended.wait(5000)) {
            state.SkipWithError("no print run");
            break;
        }
        const ResolvedPrintJobV3 job = bench.printer.batches.last().last();
        benchmark::DoNotOptimize(engine.encode(job, bench.printer.profiles.last()));
    }
}
BENCHMARK(BM_NewOrderLabelToBytes)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    return benchMain<QGuiApplication>(
        argc, argv, [&] { UserDefaults::standard().useFileForTesting(home.filePath(QStringLiteral("defaults.ini"))); });
}
