// Switching between pages the shell has already built: the real shell, headless, with every
// page cached. The route timing log's own figure (navigation start to page shown) is reported as
// a median next to the benchmark's time; both should stay within one frame (16 ms).

#include "BenchMain.h"
#include "app/AppState.h"
#include "app/KeychainStores.h"
#include "app/Localization.h"
#include "ui/CatalogTranslator.h"
#include "ui/shell/CachedRouteHost.h"
#include "ui/shell/RoutePerformanceLog.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

namespace {
// Keeps nothing: the shell needs a session store, never a secret.
class NoTokenStore : public SecureTokenStoring {
public:
    void save(const QString &) override {}
    std::optional<QString> load() override { return std::nullopt; }
    void clear() override {}
};

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void CachedRouteSwitch(benchmark::State &state)
{
    QQmlEngine engine;
    CatalogTranslator::installLiveTranslation(engine);
    AppState appState(std::make_shared<NoTokenStore>());
    NavigationState navigation;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/shell/AppShellView.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(&appState)},
         {QStringLiteral("navigationState"), QVariant::fromValue(&navigation)}}));
    auto *shell = qobject_cast<QQuickItem *>(object.get());
    if (!shell) {
        state.SkipWithError("the shell did not load");
        return;
    }
    QQuickWindow window;
    window.resize(1512, 982);
    shell->setParentItem(window.contentItem());
    shell->setSize(window.size());
    window.show();

    const QList<AppRoute> routes = {AppRoute::dashboard, AppRoute::liveRooms, AppRoute::pick, AppRoute::blacklist,
                                    AppRoute::settings, AppRoute::profile, AppRoute::printerTest};
    for (AppRoute route : routes) { // build every page once
        navigation.navigate(route);
        settle(30);
    }
    QList<double> logged;
    QObject::connect(&RoutePerformanceLog::shared(), &RoutePerformanceLog::routeDisplayed, &window,
                     [&logged](const QString &, const QString &source, double elapsedMs) {
                         if (source == u"cached")
                             logged.append(elapsedMs);
                     });
    qsizetype next = 0;
    for (auto _ : state) {
        navigation.navigate(routes[next]);
        next = (next + 1) % routes.size();
        state.PauseTiming();
        QCoreApplication::processEvents(); // the activation turn and a frame between switches
        state.ResumeTiming();
    }
    std::sort(logged.begin(), logged.end());
    state.counters["logged_median_ms"] = logged.isEmpty() ? 0.0 : logged[logged.size() / 2];
    state.counters["switches_logged"] = double(logged.size());
}
BENCHMARK(CachedRouteSwitch)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchMain<QGuiApplication>(argc, argv, [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // The timing records are counted here rather than printed.
        QLoggingCategory::setFilterRules(QStringLiteral("*.RoutePerformance.info=false"));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
    });
}
