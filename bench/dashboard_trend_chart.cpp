// The dashboard's trend: the 30-day two-series chart painted in one pass (with the hover guide), a
// hover's repaint for 30 to 3,650 points,
// and the whole page against the back-end double: from the last request of its load reaching the
// double to the window's next frame shown with every answer applied.

#include "BenchMain.h"
#include "fakes/FakeBackend.h"
#include "fakes/HttpTestServer.h"
#include "support/ShellArea.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/Localization.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/dashboard/DashboardViewModel.h"
#include "ui/pages/dashboard/TrendChartRules.h"
#include "ui/pages/dashboard/TrendLineChart.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <cmath>

// The benchmarks widen step by step: the static paint function, the hover arithmetic alone, a
// chart item that keeps its state between paints, and last the real page with a signed-in
// AppState. The first three use made-up responses and the library's own timing. The last reports
// manual time, because its span begins in a signal from the server and ends in one from the
// window.
Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

namespace {
// Two series over `days` days.
TrendResponse days(int count)
{
    // For up to 50 points the values equal those of thirtyDays; only the labels differ.
    TrendResponse response;
    QStringList labels;
    TrendSeries printed;
    TrendSeries buyers;
    printed.name = QStringLiteral("已打印标签");
    buyers.name = QStringLiteral("用户数");
    // Labels carry no year, so they repeat in the longer runs: 3,650 days reach 2026-12-29.
    const QDate first(2017, 1, 1);
    for (int i = 0; i < count; ++i) {
        labels.append(first.addDays(i).toString(QStringLiteral("MM-dd")));
        // The remainder keeps the values between 10 and 119 however many days there are, so a long
        // series has the same height as a short one.
        printed.data.append(40 + 30 * std::sin(i / 3.0) + i % 50);
        buyers.data.append(12 + 8 * std::cos(i / 4.0));
    }
    response.xAxis = labels;
    response.legend = QStringList{QStringLiteral("已打印标签"), QStringLiteral("用户数")};
    response.series = QList<TrendSeries>{printed, buyers};
    return response;
}

TrendResponse thirtyDays()
{
    TrendResponse response;
    QStringList labels;
    TrendSeries printed;
    TrendSeries buyers;
    printed.name = QStringLiteral("已打印标签");
    buyers.name = QStringLiteral("用户数");
    for (int i = 0; i < 30; ++i) {
        labels.append(QStringLiteral("11-%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        printed.data.append(40 + 30 * std::sin(i / 3.0) + i);
        buyers.data.append(12 + 8 * std::cos(i / 4.0));
    }
    response.xAxis = labels;
    response.legend = QStringList{QStringLiteral("已打印标签"), QStringLiteral("用户数")};
    response.series = QList<TrendSeries>{printed, buyers};
    return response;
}

void PaintThirtyDayChart(benchmark::State &state)
{
    const TrendResponse response = thirtyDays();
    // The image has 1400 × 584 pixels, but with the ratio set to 2 the painter still works in 700
    // × 292 units.
    QImage image(QSize(700, 292) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // The image is reused, so without this each paint would blend over the last one. The
        // clearing is part of the measured time.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        TrendLineChart::paintChart(&painter, response, 700, 292, qsizetype(17));
    }
}
BENCHMARK(PaintThirtyDayChart)->Unit(benchmark::kMicrosecond);

void HoverRules(benchmark::State &state)
{
    const TrendResponse response = thirtyDays();
    double x = 44;
    for (auto _ : state) {
        // The three rules are chained as a hover uses them: nearest point, guide position, tooltip
        // position. A position with no nearest point gives an empty index, which falls back to the
        // first point.
        const auto index = TrendChartRules::nearestPointIndex(response, x, 100, 700, 292);
        benchmark::DoNotOptimize(TrendChartRules::tooltipLeft(TrendChartRules::guideX(response, index.value_or(0), 700, 292), 700));
        // Walks from 44 to 695 in steps of 7 and starts again, 94 positions in a round.
        x = x > 690 ? 44 : x + 7;
    }
}
BENCHMARK(HoverRules)->Unit(benchmark::kMicrosecond);

// What one pointer move over the chart costs: the hover moves to another point and the item paints
// (the chart's own paint, into an image at twice the pixels). The same for 30 points and for ten
// years of days: the lines are painted once per answer, not per hover.
void HoverRepaint(benchmark::State &state)
{
    TrendLineChart chart;
    chart.setSize(QSizeF(700, 292));
    chart.setResponse(days(int(state.range(0))));
    QImage image(QSize(700, 292) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    {
        // The block ends this painter before the loop opens its own, since an image takes one
        // painter at a time. Painting here also keeps the one-time work out of the measured
        // passes.
        QPainter first(&image);
        chart.paint(&first); // the answer arrived: its lines are drawn once
    }
    double x = 44;
    for (auto _ : state) {
        chart.hoverAt(x, 120);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        chart.paint(&painter);
        x = x > 690 ? 44 : x + 7;
    }
}
BENCHMARK(HoverRepaint)->Arg(30)->Arg(365)->Arg(3650)->Unit(benchmark::kMicrosecond);

// The page in a window at the smallest window's page size, its five loads answered by the double.
void PaintAfterTheLastLoad(benchmark::State &state)
{
    FakeBackend backend;
    QJsonObject fixture = FakeBackend::defaultFixture();
    addSortingDemo(fixture, 600, QDateTime::currentDateTime());
    if (!backend.start(fixture)) {
        state.SkipWithError("the back-end double did not start");
        return;
    }
    // Set before AppState is made, so that whatever it builds can already find the double's
    // address. The variable stays set for the rest of the process.
    qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
    AppState app(std::make_shared<MemoryTokenStore>());
    // The sign-in finishes before the page exists, so the page's own loads run as a signed-in
    // user.
    waitForTask(app.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
    NavigationState navigation;
    PageActivationState activation;
    QQmlEngine engine;
    CatalogTranslator::installLiveTranslation(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/dashboard/DashboardView.qml")));
    if (!component.isReady()) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    // Declared after the engine and the states it points to, so it is destroyed before them.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(&app)},
         {QStringLiteral("navigationState"), QVariant::fromValue(&navigation)},
         {QStringLiteral("activation"), QVariant::fromValue(&activation)}}));
    auto *page = qobject_cast<QQuickItem *>(object.get());
    auto *viewModel = page ? page->property("viewModel").value<DashboardViewModel *>() : nullptr;
    if (!viewModel) {
        state.SkipWithError("the dashboard did not load");
        return;
    }
    QQuickWindow window;
    window.resize(ShellArea::page(ShellArea::smallestWindow));
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    window.show();
    // The page is activated and its first load waited for, so the measured passes are reloads of a
    // page already built and shown.
    activation.setActive(true);
    QEventLoop loop;
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    QObject::connect(viewModel, &DashboardViewModel::loadingChanged, &loop, [&] {
        if (viewModel->hasLoaded() && !viewModel->isLoading())
            loop.quit();
    });
    // The load may already be over, and then no further signal would end the loop before its
    // ten-second timer.
    if (!viewModel->hasLoaded())
        loop.exec();

    QElapsedTimer clock;
    clock.start();
    qint64 lastRequestNs = 0;
    // Each request overwrites the time, so after a load it holds the last one's arrival. The
    // connection serves all passes, on the same clock as the frames.
    QObject::connect(&backend.server(), &HttpTestServer::requestReceived, &window,
                     [&](const HttpRecordedRequest &) { lastRequestNs = clock.nsecsElapsed(); });
    for (auto _ : state) {
        bool loaded = false;
        qint64 shownNs = 0;
        QEventLoop frame;
        // The signal also comes when loading starts; isLoading is true then and the flag stays
        // false. Once set, it stays set for this pass.
        const auto onLoaded = QObject::connect(viewModel, &DashboardViewModel::loadingChanged, &frame, [&] {
            loaded = loaded || !viewModel->isLoading();
        });
        // The first frame swapped once every answer is in.
        const auto onFrame = QObject::connect(&window, &QQuickWindow::frameSwapped, &frame, [&] {
            // Frames drawn while answers are still coming are ignored, and so are those after the
            // first full one.
            if (loaded && !shownNs) {
                shownNs = clock.nsecsElapsed();
                frame.quit();
            }
        }, Qt::DirectConnection);
        QTimer::singleShot(10'000, &frame, &QEventLoop::quit);
        waitForTask(viewModel->loadDashboard());
        window.update();
        // The frame may have come while the task was being waited for. Its quit would then have
        // had no running loop to end, and exec would wait for the timer.
        if (!shownNs)
            frame.exec();
        // The handlers write to this pass's locals, so they are cut off before those go.
        QObject::disconnect(onLoaded);
        QObject::disconnect(onFrame);
        if (!shownNs) {
            state.SkipWithError("no frame after the load");
            return;
        }
        // With the last request at 30 ms and the frame at 46 ms, the pass counts as 16 ms. The
        // time before that request is left out.
        state.SetIterationTime(double(shownNs - lastRequestNs) / 1e9);
    }
}
BENCHMARK(PaintAfterTheLastLoad)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QGuiApplication>(argc, argv, [] { QQuickStyle::setStyle(QStringLiteral("Basic")); });
}
