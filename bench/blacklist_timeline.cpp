// The blacklist page with an entry of 5,000 events: from the selection to the sorted timeline
// drawn, and the frames while the timeline scrolls. Targets: one 16 ms frame for the selection,
// no scrolling frame over 16 ms.

#include "BenchMain.h"
#include "app/AppState.h"
#include "app/Navigation.h"
#include "ui/CatalogTranslator.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/blacklist/BlacklistViewModel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

// Two of the benchmarks build a Page, hand the real page's view model an entry made by bigEntry,
// and let nextFrame tell when the result reached the screen. They report manual time, so building
// the page stays out of the figure. SelectionInTheModel needs no window and lets the library time
// the call. The plugin is linked statically, so the page's QML types are there only because of
// this import.
Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

namespace {
// An entry without an id: selecting it shows the events it carries, with no request.
BlacklistItem bigEntry()
{
    // The times are out of order, so the sort has real work. For example i = 13 gives 2026-02-14
    // 10:13:00, and days stop at 28 so that every month accepts them. Times repeat after 420
    // events, so ties occur too. Every third event, starting with the first, has type "1", which
    // makes 1,667 of the 5,000.
    QJsonArray details;
    for (int i = 0; i < 5000; ++i)
        details.append(QJsonObject{{QStringLiteral("orderName"), QStringLiteral("买家%1").arg(i % 97)},
                                   {QStringLiteral("blackType"), i % 3 ? QStringLiteral("2") : QStringLiteral("1")},
                                   {QStringLiteral("skipBillAmount"), QStringLiteral("%1.50").arg(i % 500)},
                                   {QStringLiteral("blackRemark"), QStringLiteral("第 %1 次未付款，联系不上").arg(i)},
                                   {QStringLiteral("createdUser"), QStringLiteral("10001")},
                                   {QStringLiteral("updatedTime"),
                                    QStringLiteral("2026-%1-%2 10:%3:00").arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                        .arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))}});
    return BlacklistItem::fromJson(QJsonObject{{QStringLiteral("orderName"), QStringLiteral("老客户")},
                                               {QStringLiteral("blackDetailVoList"), details}});
}

// Members are destroyed in reverse order: the page object goes before the three states it was
// given pointers to and before its engine. Keep `object` declared after them.
struct Page {
    QQmlEngine engine;
    AppState app{std::make_shared<MemoryTokenStore>()};
    NavigationState navigation;
    PageActivationState activation;
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
    BlacklistViewModel *viewModel = nullptr;
    QQuickWindow window;

    Page()
    {
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/blacklist/BlacklistView.qml")));
        object.reset(component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&app)},
                                                            {QStringLiteral("navigationState"), QVariant::fromValue(&navigation)},
                                                            {QStringLiteral("activation"), QVariant::fromValue(&activation)}}));
        item = qobject_cast<QQuickItem *>(object.get());
        // A component that failed to load gives no item and leaves viewModel null, which is what
        // the benchmarks test before they go on.
        if (!item)
            return;
        viewModel = item->property("viewModel").value<BlacklistViewModel *>();
        window.resize(1260, 1056);
        // This sets only the visual parent. `object` still owns the page.
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        window.show();
    }

    // Waits for the next frame shown; its time since `clock` started, in nanoseconds.
    qint64 nextFrame(const QElapsedTimer &clock)
    {
        // Stays 0 when no frame is swapped within the five seconds below.
        qint64 shown = 0;
        QEventLoop loop;
        // The render thread may emit frameSwapped, so the direct connection takes the time at the
        // swap itself, not when this thread gets round to it. Quitting the loop from there is
        // allowed.
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
            shown = clock.nsecsElapsed();
            loop.quit();
        }, Qt::DirectConnection);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        // Asks for a frame even when nothing changed; otherwise the loop could sit until its
        // timer.
        window.update();
        loop.exec();
        QObject::disconnect(connection);
        return shown;
    }
};

void SelectionToSortedTimeline(benchmark::State &state)
{
    Page page;
    if (!page.viewModel) {
        state.SkipWithError("the page did not load");
        return;
    }
    // Two buyers selected in turn.
    BlacklistItem entries[2] = {bigEntry(), bigEntry()};
    entries[1].orderName = QStringLiteral("另一位老客户");
    int next = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto selecting = page.viewModel->select(entries[next]);
        next = 1 - next;
        Q_UNUSED(selecting);
        const qint64 sync = clock.nsecsElapsed();
        // The clock started before select, so this covers the call and everything up to the swap,
        // turned from nanoseconds into the seconds the library expects.
        state.SetIterationTime(double(page.nextFrame(clock)) / 1e9);
        // Overwritten on each pass, so the counter shows the last selection, not an average.
        state.counters["sync_ms"] = double(sync) / 1e6;
    }
}
BENCHMARK(SelectionToSortedTimeline)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The view model's own part: the events sorted and handed to the timeline's model.
void SelectionInTheModel(benchmark::State &state)
{
    BlacklistViewModel viewModel;
    BlacklistItem entries[2] = {bigEntry(), bigEntry()};
    int next = 0;
    for (auto _ : state) {
        auto selecting = viewModel.select(entries[next]);
        Q_UNUSED(selecting);
        next = 1 - next;
    }
}
BENCHMARK(SelectionInTheModel)->Unit(benchmark::kMillisecond);

void ScrollingTheTimeline(benchmark::State &state)
{
    Page page;
    if (!page.viewModel) {
        state.SkipWithError("the page did not load");
        return;
    }
    auto selecting = page.viewModel->select(bigEntry());
    Q_UNUSED(selecting);
    auto *timeline = page.item->findChild<QQuickItem *>(QStringLiteral("blacklistTimeline"));
    QElapsedTimer warm;
    warm.start();
    // The frame that first draws the timeline is waited for here, so its cost is not taken for a
    // scrolling frame.
    page.nextFrame(warm);
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double y = timeline->property("contentY").toDouble();
        // Each pass moves 240 further and never back, so 200 passes cover 48,000.
        timeline->setProperty("contentY", y + 240);
        const double frameMs = double(page.nextFrame(clock)) / 1e6;
        // The library reports the mean, which would hide a single slow frame; the target is about
        // each frame, so the worst one is kept.
        longest = std::max(longest, frameMs);
        state.SetIterationTime(frameMs / 1e3);
    }
    state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(ScrollingTheTimeline)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // The style must be chosen before any Qt Quick Controls type is loaded, so it is set here,
    // ahead of the first Page.
    return benchMain<QGuiApplication>(argc, argv, [] { QQuickStyle::setStyle(QStringLiteral("Basic")); });
}
