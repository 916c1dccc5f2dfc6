#pragma once

// The trend chart's rules as plain functions over the answer: which series show, the axis, the
// labels, the hovered point and the tooltip's text and place. The painted item and the tests
// share them.

#include "models/DashboardModels.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace TrendChartRules {
inline constexpr double leftInset = 44;
inline constexpr double rightInset = 8;
inline constexpr double topInset = 10;
inline constexpr double bottomInset = 30;
inline constexpr double tooltipWidth = 178;
inline constexpr int paletteSize = 5;

// A value above 0 counts; not-a-number and infinities never do.
bool isPositive(double value);
// Series holding at least one positive value, in answer order.
QList<TrendSeries> visibleSeries(const TrendResponse &response);
qsizetype pointCount(const TrendResponse &response);
double axisMaximum(const TrendResponse &response);
// "%.0f" at or above 10 or when (nearly) whole, else "%.1f".
QString axisValueText(double value);
// The y labels from the bottom (i = 0) to the top (i = 6).
QStringList axisValueLabels(double axisMaximum);
// Which x labels show: all below 8, else seven spread over them.
QList<qsizetype> axisLabelIndices(qsizetype labelCount);
QStringList axisLabels(const TrendResponse &response);
QRectF plotRect(double width, double height);
// The point under the pointer; none outside the plot or without a visible series.
std::optional<qsizetype> nearestPointIndex(const TrendResponse &response, double x, double y, double width,
                                           double height);
double guideX(const TrendResponse &response, qsizetype index, double width, double height);
// Where a value sits: the bottom edge for values at or below 0 and for not-a-number.
double valueY(double value, double axisMaximum, const QRectF &plot);
QString tooltipTitle(const TrendResponse &response, qsizetype index);
// The name of the visible series at `position`.
QString seriesName(const TrendResponse &response, const TrendSeries &series, qsizetype position);
QString formatHoverValue(double value);
// The series' value at `index`, 0 beyond its values.
double valueAt(const TrendSeries &series, qsizetype index);
// The tooltip's left edge for a chart `width` wide.
double tooltipLeft(double guideX, double width);
double tooltipTop(double width, double height);
// The palette entry of the visible series at `position` as an sRGB "#rrggbb" name.
QString paletteColor(qsizetype position);
// Halves away from zero, as the labels and the hover index round.
double roundHalfAway(double value);
} // namespace TrendChartRules
