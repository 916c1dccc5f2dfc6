// Rows a second into the live room's comment list while it holds 5,000 comments (nothing drawn):
// the model alone, where each new comment is one row insert and the trim drops the oldest settled
// comment in the same call, and the whole road from the capture event through the live session
// and the page's state to the listed row. The view's side is one delegate per inserted row in view.
// A soak of 100,000 comments prints the resident memory after 10,000 and after 100,000.
// The shown list: comments at a steady rate into the page's comments card in a shown window drawn
// by the software scene graph, with the main thread's CPU per comment split into layout, sync and
// render (target under 0.5 ms a comment at 100 a second).

#include "BenchMain.h"
#include "live/LiveRoomState.h"
#include "live/LiveDecisionEngineSteps.h"
#include "support/AutomaticLive.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "pipeline/RecordingPrintTransport.h"
#include "platform/AppPaths.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

namespace {
constexpr int kListSize = 5000;

LiveCommentRow makeRow(qint64 n, bool waiting)
{
    LiveCommentRow row;
    row.id = QStringLiteral("c-%1").arg(n);
    row.user = QStringLiteral("观众%1").arg(n % 97);
    row.content = QStringLiteral("扣%1").arg(n % 50);
    row.orderNumber = QString::number(n % 300);
    row.isWaiting = waiting;
    return row;
}

// The list full of settled comments (the trim keeps exactly 5,000): every insert also removes one.
void BM_InsertIntoSettledList(benchmark::State &state)
{
    LiveCommentListModel model;
    model.setSettledLimit(kListSize);
    qint64 n = 0;
    for (; n < kListSize; ++n)
        model.append(makeRow(n, false));
    for (auto _ : state)
        model.append(makeRow(n++, false));
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = model.count();
}

// The shape of a busy automatic round: 4,920 comments still waiting and the newest 80 settled.
void BM_InsertBehindWaitingComments(benchmark::State &state)
{
    LiveCommentListModel model;
    qint64 n = 0;
    for (; n < kListSize - LiveCommentListModel::defaultSettledLimit; ++n)
        model.append(makeRow(n, true));
    for (; n < kListSize; ++n)
        model.append(makeRow(n, false));
    for (auto _ : state)
        model.append(makeRow(n++, false));
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = model.count();
}

// A print state change of a comment somewhere in the list: one row change.
void BM_UpdateRowInFullList(benchmark::State &state)
{
    LiveCommentListModel model;
    model.setSettledLimit(kListSize);
    for (qint64 n = 0; n < kListSize; ++n)
        model.append(makeRow(n, true));
    qint64 i = 0;
    for (auto _ : state) {
        LiveCommentRow row = makeRow((i * 7919) % kListSize, (i / kListSize) % 2 == 1);
        row.checked = i % 2 == 0;
        model.update(row);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
// A capture event handed to the live session of a page whose list holds 4,920 comments still
// waiting and the newest 80 settled, until the comment is the list's last row.
void BM_CaptureEventToListedRow(benchmark::State &state)
{
    QTemporaryDir printRoot;
    auto transport = std::make_shared<RecordingPrintTransport>();
    PrintQueue queue{transport};
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    LiveRoomRuntimeParts parts;
    parts.pipeline = &pipeline;
    parts.printStorageRoot = printRoot.path();
    LiveRoomViewModel page(parts);
    page.setPageActive(true);
    LiveRoomState &live = page.runtime()->state();
    live.pageActive = true;
    for (qint64 n = 0; n < kListSize; ++n) {
        LiveComment comment;
        comment.id = QStringLiteral("c-%1").arg(n);
        comment.user = QStringLiteral("观众%1").arg(n % 97);
        comment.content = QStringLiteral("扣%1").arg(n % 50);
        comment.isWaiting = n < kListSize - LiveCommentListModel::defaultSettledLimit;
        live.appendCommentForCurrentVisibility(comment);
    }
    if (page.comments()->count() != kListSize) {
        state.SkipWithError("the list did not take the comments");
        return;
    }
    LiveSessionController &session = page.runtime()->session();
    qint64 n = 0;
    for (auto _ : state) {
        CommentEvent event;
        event.eventId = CommentEvent::newEventId();
        event.platform = QStringLiteral("tiktok");
        event.event = CommentEventKind::chat;
        event.messageId = QStringLiteral("m-%1").arg(n);
        const QString viewer = QString::number(3000 + n % 500);
        event.userId = viewer;
        event.userName = QStringLiteral("观众 ") + viewer;
        event.content = QStringLiteral("%1号").arg(n % 40);
        event.roomId = QStringLiteral("7");
        session.connection().handleCommentEvent(event);
        ++n;
        // Lets the finished commenter look-ups go.
        if (n % 256 == 0)
            QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = page.comments()->count();
    transport->release();
}

// Resident memory of the process in megabytes.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(getpagesize()) / (1024.0 * 1024.0) : 0;
}

// A long busy live on the page (manual printing, so nothing queues): the resident memory after
// 10,000 comments and after 100,000 through the whole road from the capture event to the listed
// row. The page keeps a bounded list, so the second figure stays within 50 MB of the first.
void BM_SoakResidentMemory(benchmark::State &state)
{
    // What the process held before the page: run after the list benchmarks, that includes their
    // QML engine and fonts (about 55 MB), which the soak's own figures are not about.
    const double atStart = residentMegabytes();
    QTemporaryDir printRoot;
    auto transport = std::make_shared<RecordingPrintTransport>();
    PrintQueue queue{transport};
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    LiveRoomRuntimeParts parts;
    parts.pipeline = &pipeline;
    parts.printStorageRoot = printRoot.path();
    LiveRoomViewModel page(parts);
    page.setPageActive(true);
    page.runtime()->state().pageActive = true;
    LiveSessionController &session = page.runtime()->session();
    qint64 n = 0;
    const auto feed = [&session, &n](qint64 until) {
        for (; n < until; ++n) {
            CommentEvent event;
            event.eventId = CommentEvent::newEventId();
            event.platform = QStringLiteral("tiktok");
            event.event = CommentEventKind::chat;
            event.messageId = QStringLiteral("m-%1").arg(n);
            const QString viewer = QString::number(3000 + n % 5000);
            event.userId = viewer;
            event.userName = QStringLiteral("观众 ") + viewer;
            event.content = QStringLiteral("%1号 红色 XL 两件").arg(n % 40);
            event.roomId = QStringLiteral("7");
            session.connection().handleCommentEvent(event);
            if (n % 256 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    };
    double after10k = 0;
    double after100k = 0;
    for (auto _ : state) {
        feed(10'000);
        after10k = residentMegabytes();
        feed(100'000);
        after100k = residentMegabytes();
    }
    state.counters["rss_at_start_MB"] = atStart;
    state.counters["rss_after_10k_MB"] = after10k;
    state.counters["rss_after_100k_MB"] = after100k;
    state.counters["growth_MB"] = after100k - after10k;
    state.counters["rows"] = page.comments()->count();
    std::printf("RSS before the page: %.1f MB; after 10,000 comments: %.1f MB; after 100,000: %.1f MB (growth %.1f MB, "
                "limit 50 MB)\n",
                atStart, after10k, after100k, after100k - after10k);
    if (after100k - after10k > 50)
        state.SkipWithError("resident memory grew by more than 50 MB between 10,000 and 100,000 comments");
    transport->release();
}

// The same soak on an automatic live whose printer is missing: every order comment waits. What
// the page keeps per waiting order is the memory that grows with the backlog; the figure after
// 100,000 comments stays within 50 MB of the one after 10,000 as well.
void BM_SoakAutomaticBacklog(benchmark::State &state)
{
    QTemporaryDir printRoot;
    auto transport = std::make_shared<RecordingPrintTransport>();
    PrintQueue queue{transport};
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    LiveRoomRuntimeParts parts;
    parts.pipeline = &pipeline;
    parts.printStorageRoot = printRoot.path();
    // Outlives the page, which refers to it.
    LiveRoomPrintConfigState config;
    LiveRoomViewModel page(parts);
    page.setPageActive(true);
    LiveRoomState &live = page.runtime()->state();
    live.pageActive = true;
    // No printer: every order waits.
    startAutomaticLive(live, {QStringLiteral("u1"), QStringLiteral("room"), QString(), QStringLiteral("b1"),
                              QStringLiteral("r1"), QString(), QString()});
    TemplateRuleItem number;
    number.templateElement = QStringLiteral("NUMBER");
    TemplateRuleItem symbol;
    symbol.templateElement = QStringLiteral("SYMBOL");
    config.rules = LiveCommentRules({{number, symbol}}, {});
    live.setPrintConfig(&config);
    LiveSessionController &session = page.runtime()->session();
    qint64 n = 0;
    const auto feed = [&session, &n](qint64 until) {
        for (; n < until; ++n) {
            CommentEvent event;
            event.eventId = CommentEvent::newEventId();
            event.platform = QStringLiteral("tiktok");
            event.event = CommentEventKind::chat;
            event.messageId = QStringLiteral("m-%1").arg(n);
            const QString viewer = QString::number(3000 + n % 5000);
            event.userId = viewer;
            event.userName = QStringLiteral("观众 ") + viewer;
            event.content = QStringLiteral("%1号").arg(n % 40 + 1);
            event.roomId = QStringLiteral("7");
            session.connection().handleCommentEvent(event);
            if (n % 256 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    };
    double after10k = 0;
    double after100k = 0;
    for (auto _ : state) {
        feed(10'000);
        after10k = residentMegabytes();
        feed(100'000);
        after100k = residentMegabytes();
    }
    state.counters["rss_after_10k_MB"] = after10k;
    state.counters["rss_after_100k_MB"] = after100k;
    state.counters["growth_MB"] = after100k - after10k;
    state.counters["rows"] = page.comments()->count();
    state.counters["waiting"] = double(LiveDecisionEngineSteps(page.runtime()->engine()).waitingOrderCount());
    std::printf("Automatic backlog: RSS after 10,000 comments: %.1f MB; after 100,000: %.1f MB (growth %.1f MB, "
                "limit 50 MB), %lld waiting, %d rows\n",
                after10k, after100k, after100k - after10k, qlonglong(LiveDecisionEngineSteps(page.runtime()->engine()).waitingOrderCount()),
                page.comments()->count());
    std::fflush(stdout);
    if (LiveDecisionEngineSteps(page.runtime()->engine()).waitingOrderCount() < 90'000)
        state.SkipWithError("the orders did not wait");
    else if (after100k - after10k > 50)
        state.SkipWithError("resident memory grew by more than 50 MB between 10,000 and 100,000 waiting orders");
    transport->release();
}
} // namespace

namespace {
// The main thread's own CPU time, in seconds.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What the window's frames cost the main thread: each phase's CPU time and how often it ran. The
// layout phase (polish) runs from the frame's update request until the animations step.
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QQuickWindow &window)
    {
        window.installEventFilter(this);
        const auto direct = Qt::DirectConnection;
        connect(&window, &QQuickWindow::afterAnimating, this, [this] { polish += since(frameStart); }, direct);
        connect(&window, &QQuickWindow::beforeSynchronizing, this, [this] { phaseStart = threadCpuSeconds(); }, direct);
        connect(&window, &QQuickWindow::afterSynchronizing, this, [this] {
            sync += since(phaseStart);
            ++syncs;
        }, direct);
        connect(&window, &QQuickWindow::beforeRendering, this, [this] { phaseStart = threadCpuSeconds(); }, direct);
        // The software scene graph paints and flushes the window before the frame counts as swapped.
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            render += since(phaseStart);
            ++frames;
        }, direct);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            frameStart = threadCpuSeconds();
        return false;
    }
    void reset()
    {
        frames = syncs = 0;
        polish = sync = render = 0;
    }

    int frames = 0;
    int syncs = 0;
    double polish = 0;
    double sync = 0;
    double render = 0;

private:
    static double since(double start) { return start > 0 ? threadCpuSeconds() - start : 0; }
    double frameStart = 0;
    double phaseStart = 0;
};

// Runs the event loop until `due`, on the steady clock.
void runUntil(std::chrono::steady_clock::time_point due)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(int(left.count()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

// The page's comments card, shown in a window drawn by the software scene graph (a machine with
// no GPU), while comments arrive at `rate` a second through the page's state: each comment is
// listed by the view model, laid out, synchronised and drawn as the frames come. The time
// reported is the main thread's CPU per comment (target under 0.5 ms at 100 a second); the
// counters split it into taking the comment in (`intake_ms`), the list's updates outside the
// frames (`update_ms`: the rows in view bound to their new comments), layout, sync and render per
// comment, and count the updates and frames; `wake_ms` is what the same waits cost without any
// comment. `waiting` keeps every comment (a busy automatic round); otherwise the list holds the
// newest 80.
void BM_CommentIntoShownList(benchmark::State &state)
{
    const int rate = int(state.range(0));
    const bool waiting = state.range(1) == 1;
    QTemporaryDir printRoot;
    auto transport = std::make_shared<RecordingPrintTransport>();
    PrintQueue queue{transport};
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    LiveRoomRuntimeParts parts;
    parts.pipeline = &pipeline;
    parts.printStorageRoot = printRoot.path();
    LiveRoomViewModel page(parts);
    page.setPageActive(true);
    LiveRoomState &live = page.runtime()->state();
    live.pageActive = true;

    QQmlEngine engine;
    // The page's texts and its module, as the application's engine has them.
    CatalogTranslator::installLiveTranslation(engine);
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Nimbrel
Rectangle {
    color: CorvaneTheme.background
    property alias viewModel: card.viewModel
    LiveCommentsCard {
        id: card
        anchors.fill: parent
        anchors.margins: 16
    }
})",
                      QUrl(QStringLiteral("qrc:/Nimbrel/pages/liveroom/CommentListBench.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto *root = qobject_cast<QQuickItem *>(object.get());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    root->setProperty("viewModel", QVariant::fromValue<QObject *>(&page));
    QQuickWindow window;
    // The comments card's share of a 1180 × 760 window.
    window.resize(760, 600);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(760, 600));
    window.show();
    FrameCounter counter(window);
    // What the list's updates cost outside the frames: from the first row signal of an update until
    // the view has taken it in and moved to the newest row (the card's handler of `published()`,
    // connected before this one). The rows in view are bound to their comments there.
    double updateStart = 0;
    double updates = 0;
    int updateCount = 0;
    LiveCommentListModel *list = page.comments();
    const auto updateBegins = [&updateStart] {
        if (updateStart == 0)
            updateStart = threadCpuSeconds();
    };
    QObject::connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, list, updateBegins);
    QObject::connect(list, &QAbstractItemModel::dataChanged, list, updateBegins);
    QObject::connect(list, &QAbstractItemModel::rowsAboutToBeInserted, list, updateBegins);
    QObject::connect(list, &LiveCommentListModel::published, list, [&] {
        if (updateStart > 0)
            updates += threadCpuSeconds() - updateStart;
        updateStart = 0;
        ++updateCount;
    });

    qint64 n = 0;
    const auto say = [&] {
        LiveComment comment;
        comment.id = QStringLiteral("c-%1").arg(n);
        comment.user = QStringLiteral("观众%1").arg(n % 97);
        comment.content = QStringLiteral("%1号 红色 XL").arg(n % 50);
        comment.orderNumber = QString::number(n % 300);
        comment.fansStatus = n % 3 == 0 ? QStringLiteral("1") : QStringLiteral("0");
        comment.isWaiting = waiting;
        ++n;
        live.appendCommentForCurrentVisibility(comment);
    };
    // A list already full, drawn once.
    for (int i = 0; i < 200; ++i)
        say();
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    runUntil(due);
    const auto interval = std::chrono::nanoseconds(1'000'000'000LL / rate);
    // One second of the same waits without comments: what waking the thread once an interval
    // costs on this machine (a loaded virtual machine's wake-ups cost a good share of a comment's
    // figure), so that the page's own part can be told from it. The cheapest fifth counts: the
    // list's last update of the filling comments may still fall into the first.
    double wake = std::numeric_limits<double>::max();
    for (int fifth = 0; fifth < 5; ++fifth) {
        const double wakeStart = threadCpuSeconds();
        for (int i = 0; i < rate / 5; ++i) {
            due += interval;
            runUntil(due);
        }
        wake = std::min(wake, (threadCpuSeconds() - wakeStart) / (rate / 5));
    }
    counter.reset();
    updates = 0;
    updateCount = 0;
    double intake = 0;
    const double cpuAtStart = threadCpuSeconds();
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        say();
        intake += threadCpuSeconds() - before;
        due += interval;
        runUntil(due);
        state.SetIterationTime(threadCpuSeconds() - before);
    }
    const double comments = double(state.iterations());
    const double cpu = threadCpuSeconds() - cpuAtStart;
    state.counters["cpu_ms"] = 1000 * cpu / comments;
    state.counters["polish_ms"] = 1000 * counter.polish / comments;
    state.counters["sync_ms"] = 1000 * counter.sync / comments;
    state.counters["render_ms"] = 1000 * counter.render / comments;
    state.counters["frames"] = counter.frames / comments;
    state.counters["syncs"] = counter.syncs / comments;
    state.counters["rows"] = page.comments()->count();
    state.counters["wake_ms"] = 1000 * wake;
    state.counters["intake_ms"] = 1000 * intake / comments;
    state.counters["update_ms"] = 1000 * updates / comments;
    state.counters["updates"] = updateCount / comments;
    std::printf("%d comments a second%s: %.3f ms of the main thread a comment (taking it in %.3f, list updates %.3f "
                "in %.3f updates, layout %.3f, sync %.3f, render %.3f in %.2f frames); target under 0.5 ms; of it "
                "%.3f ms the wake-up alone (the same waits without comments)\n",
                rate, waiting ? ", all waiting" : "", 1000 * cpu / comments, 1000 * intake / comments,
                1000 * updates / comments, updateCount / comments, 1000 * counter.polish / comments,
                1000 * counter.sync / comments, 1000 * counter.render / comments, counter.frames / comments,
                1000 * wake);
    std::fflush(stdout);
    transport->release();
}
// Five seconds of comments at each rate.
BENCHMARK(BM_CommentIntoShownList)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({300, 0})
    ->ArgNames({"rate", "waiting"})
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_InsertIntoSettledList);
BENCHMARK(BM_InsertBehindWaitingComments);
BENCHMARK(BM_UpdateRowInFullList);
BENCHMARK(BM_CaptureEventToListedRow);
BENCHMARK(BM_SoakResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoakAutomaticBacklog)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The software scene graph, as on a machine with no GPU.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QTemporaryDir home;
    return benchMain<QGuiApplication>(argc, argv, [&] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        AppPaths::overrideApplicationSupportDirectoryForTesting(home.path());
    });
}
