// Rows a second into the live room's comment list while it holds 5,000 comments (nothing drawn):
// the model alone, where each new comment is one row insert and the trim drops the oldest settled
// comment in the same call, and the whole road from the capture event through the live session
// and the page's state to the listed row. The view's side is one delegate per inserted row in view.
// A soak of 100,000 comments prints the resident memory after 10,000 and after 100,000.
// The shown list: a comment into the page's list view (the real row delegate, rows reused), laid
// out as the next frame would, on the main thread (target under 0.5 ms a comment).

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

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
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
    NativePrintQueue queue{transport};
    NativeLivePrintPipeline pipeline{queue, transport, {}, NativeLivePrintRecoveryStore()};
    LiveRoomRuntimeParts parts;
    parts.pipeline = &pipeline;
    parts.printStorageRoot = printRoot.path();
    LiveRoomViewModel page(parts);
    page.setPageActive(true);
    LiveRoomState &live = page.runtime()->state();
    live.pageActive = true;
    for (qint64 n = 0; n < kListSize; ++n) {
        LiveDanmuComment comment;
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
        NativeDanmakuEvent event;
        event.eventId = NativeDanmakuEvent::newEventId();
        event.platform = QStringLiteral("tiktok");
        event.event = NativeDanmakuEventKind::chat;
        event.messageId = QStringLiteral("m-%1").arg(n);
        const QString viewer = QString::number(3000 + n % 500);
        event.userId = viewer;
        event.userName = QStringLiteral("观众 ") + viewer;
        event.content = QStringLiteral("%1号").arg(n % 40);
        event.roomId = QStringLiteral("7");
        session.connection().handleNativeDanmakuEvent(event);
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
    NativePrintQueue queue{transport};
    NativeLivePrintPipeline pipeline{queue, transport, {}, NativeLivePrintRecoveryStore()};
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
            NativeDanmakuEvent event;
            event.eventId = NativeDanmakuEvent::newEventId();
            event.platform = QStringLiteral("tiktok");
            event.event = NativeDanmakuEventKind::chat;
            event.messageId = QStringLiteral("m-%1").arg(n);
            const QString viewer = QString::number(3000 + n % 5000);
            event.userId = viewer;
            event.userName = QStringLiteral("观众 ") + viewer;
            event.content = QStringLiteral("%1号 红色 XL 两件").arg(n % 40);
            event.roomId = QStringLiteral("7");
            session.connection().handleNativeDanmakuEvent(event);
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
    NativePrintQueue queue{transport};
    NativeLivePrintPipeline pipeline{queue, transport, {}, NativeLivePrintRecoveryStore()};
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
            NativeDanmakuEvent event;
            event.eventId = NativeDanmakuEvent::newEventId();
            event.platform = QStringLiteral("tiktok");
            event.event = NativeDanmakuEventKind::chat;
            event.messageId = QStringLiteral("m-%1").arg(n);
            const QString viewer = QString::number(3000 + n % 5000);
            event.userId = viewer;
            event.userName = QStringLiteral("观众 ") + viewer;
            event.content = QStringLiteral("%1号").arg(n % 40 + 1);
            event.roomId = QStringLiteral("7");
            session.connection().handleNativeDanmakuEvent(event);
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

// The page's list as it follows the newest comment: each comment is one inserted row (the oldest
// settled one trimmed away) and the list's layout at the end, where rows leaving the view go back
// to the pool and the new one is a reused row given its comment. `waiting` keeps every comment
// (a busy automatic round); otherwise the list holds the newest 80.
void BM_CommentIntoShownList(benchmark::State &state)
{
    const bool waiting = state.range(0) == 1;
    QQmlEngine engine;
    // The page's texts and its module, as the application's engine has them.
    CatalogTranslator::installLiveTranslation(engine);
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Nimbrel
ListView {
    width: 620
    height: 640
    reuseItems: true
    delegate: LiveCommentRow { width: ListView.view.width }
})",
                      QUrl(QStringLiteral("qrc:/Nimbrel/pages/liveroom/CommentListBench.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto *list = qobject_cast<QQuickItem *>(object.get());
    if (!list) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    QQuickWindow window;
    window.resize(652, 672);
    list->setParentItem(window.contentItem());
    LiveCommentListModel model;
    list->setProperty("model", QVariant::fromValue<QObject *>(&model));
    const auto follow = [&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        list->ensurePolished();
    };
    qint64 n = 0;
    for (; n < 200; ++n)
        model.append(makeRow(n, waiting));
    follow();
    for (auto _ : state) {
        model.append(makeRow(n++, waiting));
        follow();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = model.count();
    state.counters["delegates"] = double(list->property("contentItem").value<QQuickItem *>()->childItems().size());
}
BENCHMARK(BM_CommentIntoShownList)->Arg(0)->Arg(1)->ArgName("waiting")->Unit(benchmark::kMillisecond);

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
