/*
 * Works out what a trend chart shows and where, from an answer and a chart size alone, so the same
 * input gives the same picture and text. A series without a positive value is dropped first, and
 * colours, names and tooltip rows go by position in the list that remains. The longest list of
 * labels or values sets the number of points, which both the hover lookup and the guide line
 * divide the plot by. The axis maximum stays above 0, so heights can be scaled by it.
 */
#include "TrendChartRules.h"

#include "app/Localization.h"
#include "core/AppText.h"

#include <algorithm>
#include <cmath>

namespace TrendChartRules {

bool isPositive(double value) { return std::isfinite(value) && value > 0; }

double roundHalfAway(double value) { return std::round(value); }

// A series is kept or dropped whole: one with 0, -2, 5 stays with all three values, so later steps
// must still cope with negatives and not-a-number.
QList<TrendSeries> visibleSeries(const TrendResponse &response)
{
    QList<TrendSeries> visible;
    for (const TrendSeries &series : response.series.value_or(QList<TrendSeries>())) {
        if (std::any_of(series.data.begin(), series.data.end(), isPositive))
            visible.append(series);
    }
    return visible;
}

// The x labels and the values may differ in length: 7 labels and a visible series of 10 values
// make 10 points.
qsizetype pointCount(const TrendResponse &response)
{
    qsizetype count = response.xAxis.value_or(QStringList()).size();
    for (const TrendSeries &series : visibleSeries(response))
        count = std::max(count, series.data.size());
    return count;
}

// Rounds a sixth of the largest value up to 1, 2, 5 or 10 times a power of ten, so the six grid
// steps are round. For 100 the step is 16.67, the magnitude 10 and r 1.67, giving 2 and a maximum
// of 120. Without a positive value it returns 1, which keeps the logarithm and later divisions
// valid.
double axisMaximum(const TrendResponse &response)
{
    double m = 0;
    for (const TrendSeries &series : visibleSeries(response)) {
        for (double value : series.data) {
            if (std::isfinite(value))
                m = std::max(m, value);
        }
    }
    if (!(m > 0))
        return 1;
    const double step = m / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    const double r = step / magnitude;
    const double nice = r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10;
    return magnitude * nice * 6;
}

QString axisValueText(double value)
{
    // The tolerance absorbs floating-point residue left by i * maximum / 6.
    if (value >= 10 || std::abs(roundHalfAway(value) - value) < 0.001)
        return QString::asprintf("%.0f", value);
    return QString::asprintf("%.1f", value);
}

QStringList axisValueLabels(double maximum)
{
    QStringList labels;
    for (int i = 0; i <= 6; ++i)
        labels.append(axisValueText(i * maximum / 6));
    return labels;
}

QList<qsizetype> axisLabelIndices(qsizetype n)
{
    QList<qsizetype> indices;
    if (n < 8) {
        for (qsizetype i = 0; i < n; ++i)
            indices.append(i);
        return indices;
    }
    // First and last label are both included; for n = 8 the indices are 0, 1, 2, 4, 5, 6, 7. From
    // 8 labels up the spacing exceeds 1, so none repeats.
    for (int i = 0; i <= 6; ++i)
        indices.append(qsizetype(roundHalfAway(double(n - 1) * i / 6)));
    return indices;
}

QStringList axisLabels(const TrendResponse &response)
{
    const QStringList all = response.xAxis.value_or(QStringList());
    QStringList labels;
    for (qsizetype index : axisLabelIndices(all.size()))
        labels.append(all.at(index));
    return labels;
}

QRectF plotRect(double width, double height)
{
    // At least 1 each way, so a tiny chart never leads to a division by zero.
    return {leftInset, topInset, std::max(width - leftInset - rightInset, 1.0),
            std::max(height - topInset - bottomInset, 1.0)};
}

std::optional<qsizetype> nearestPointIndex(const TrendResponse &response, double x, double y, double width,
                                           double height)
{
    const qsizetype count = pointCount(response);
    if (visibleSeries(response).isEmpty() || count == 0)
        return std::nullopt;
    const QRectF plot = plotRect(width, height);
    // Written as a negated test so that a not-a-number coordinate is rejected too.
    if (!(x >= plot.left() && x <= plot.right() && y >= plot.top() && y <= plot.bottom()))
        return std::nullopt;
    if (count < 2)
        return 0;
    const double raw = roundHalfAway(double(count - 1) * ((x - plot.left()) / plot.width()));
    return std::clamp<qsizetype>(qsizetype(raw), 0, count - 1);
}

// The reverse of nearestPointIndex: with 5 points, index 1 lies a quarter of the way across. A
// single point sits in the middle.
double guideX(const TrendResponse &response, qsizetype index, double width, double height)
{
    const QRectF plot = plotRect(width, height);
    const qsizetype count = pointCount(response);
    if (count < 2)
        return plot.center().x();
    return plot.left() + double(index) * plot.width() / double(count - 1);
}

double valueY(double value, double maximum, const QRectF &plot)
{
    const double v = std::isfinite(value) ? std::max(value, 0.0) : 0.0;
    return plot.bottom() - (v / maximum) * plot.height();
}

QString tooltipTitle(const TrendResponse &response, qsizetype index)
{
    const QStringList labels = response.xAxis.value_or(QStringList());
    if (index >= 0 && index < labels.size())
        return labels.at(index);
    return AppText::fill(L10n::tr(QStringLiteral("第 {0} 个数据点")), {QString::number(index + 1)});
}

QString seriesName(const TrendResponse &response, const TrendSeries &series, qsizetype position)
{
    if (series.name && !series.name->isEmpty())
        return *series.name;
    const QStringList legend = response.legend.value_or(QStringList());
    if (position < legend.size() && !legend.at(position).isEmpty())
        return legend.at(position);
    return position == 0 ? QStringLiteral("已打印标签") : QStringLiteral("用户数");
}

QString formatHoverValue(double value)
{
    // Unlike the axis text, large fractions keep their decimal: 12.34 reads "12.3" here and "12"
    // on the axis.
    if (std::isfinite(value) && std::abs(roundHalfAway(value) - value) < 0.001)
        return QString::asprintf("%.0f", value);
    return QString::asprintf("%.1f", value);
}

double valueAt(const TrendSeries &series, qsizetype index)
{
    return index >= 0 && index < series.data.size() ? series.data.at(index) : 0.0;
}

double tooltipLeft(double guide, double width)
{
    // Right of the guide if it fits, else left of it. In a chart 400 wide a guide at 300 would
    // need 490, so the edge goes to 110.
    const double x0 = guide + 12;
    const double left = x0 + tooltipWidth <= width - 4 ? x0 : guide - tooltipWidth - 12;
    return std::max(left, 4.0);
}

double tooltipTop(double width, double height) { return plotRect(width, height).top() + 6; }

QString paletteColor(qsizetype position)
{
    static const char *const colors[paletteSize] = {"#ff7a00", "#34c759", "#ff9500", "#af52de", "#ff3b30"};
    return QString::fromLatin1(colors[position % paletteSize]);
}

} // namespace TrendChartRules
