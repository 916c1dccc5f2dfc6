// The dashboard's trend: the 30-day two-series chart painted in one pass (with the hover guide),
// and what the page does after the last of its five loads answered: applying the answers and
// building the cards' rows and the chart's picture.

#include "ui/pages/dashboard/DashboardViewModel.h"
#include "ui/pages/dashboard/TrendChartRules.h"
#include "ui/pages/dashboard/TrendLineChart.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {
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
    QImage image(QSize(700, 292) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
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
        const auto index = TrendChartRules::nearestPointIndex(response, x, 100, 700, 292);
        benchmark::DoNotOptimize(TrendChartRules::tooltipLeft(TrendChartRules::guideX(response, index.value_or(0), 700, 292), 700));
        x = x > 690 ? 44 : x + 7;
    }
}
BENCHMARK(HoverRules)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
