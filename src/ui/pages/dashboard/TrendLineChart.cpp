/*
 * Paints a trend answer as a Qt Quick item and publishes the state of the hovered point for the
 * views around it. A new answer or size marks the stored base picture as stale, and the next paint
 * rebuilds it along with the axis maximum. Pointer moves change only the hovered index, so a
 * repaint then copies the picture and draws the guide on top. Positions, texts and colours come
 * from TrendChartRules, which keeps the painted marks and the tooltip in agreement.
 */
#include "TrendLineChart.h"

#include "TrendChartRules.h"
#include "app/Localization.h"

#include <QPainter>
#include <QPainterPath>

using namespace TrendChartRules;

namespace {
const QColor kBorder(225, 228, 232);
const QColor kMuted(105, 113, 125);
} // namespace

TrendLineChart::TrendLineChart(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Non-opaque, so what lies behind the item shows through the transparent parts of the base
    // picture.
    setOpaquePainting(false);
    setAntialiasing(true);
}

// The hovered index belongs to the old answer and is dropped with it. Both signals are needed
// because the tooltip properties notify through hoverChanged, the labels and the empty state
// through responseChanged.
void TrendLineChart::setResponse(const TrendResponse &response)
{
    m_response = response;
    m_baseValid = false;
    m_hovered.reset();
    Q_EMIT responseChanged();
    Q_EMIT hoverChanged();
    update();
}

void TrendLineChart::setResponseValue(const QVariant &value)
{
    // A value of another type, such as undefined from QML, clears the chart instead of keeping the
    // old answer.
    setResponse(value.canConvert<TrendResponse>() ? value.value<TrendResponse>() : TrendResponse());
}

bool TrendLineChart::isEmpty() const { return visibleSeries(m_response).isEmpty(); }

QStringList TrendLineChart::axisLabels() const { return TrendChartRules::axisLabels(m_response); }

QRectF TrendLineChart::plotRect() const { return TrendChartRules::plotRect(width(), height()); }

void TrendLineChart::hoverAt(double x, double y)
{
    const auto index = nearestPointIndex(m_response, x, y, width(), height());
    // Two empty optionals compare equal, so moving around outside the plot, or within reach of one
    // point, causes no signal and no repaint.
    if (index == m_hovered)
        return;
    m_hovered = index;
    Q_EMIT hoverChanged();
    update();
}

void TrendLineChart::clearHover()
{
    if (!m_hovered)
        return;
    m_hovered.reset();
    Q_EMIT hoverChanged();
    update();
}

// The other tooltip getters ask this before they dereference m_hovered, so the check for a set,
// in-range index lives here.
bool TrendLineChart::showsTooltip() const
{
    return m_hovered && !isEmpty() && *m_hovered >= 0 && *m_hovered < pointCount(m_response);
}

QString TrendLineChart::tooltipTitle() const
{
    return showsTooltip() ? TrendChartRules::tooltipTitle(m_response, *m_hovered) : QString();
}

QVariantList TrendLineChart::tooltipRows() const
{
    QVariantList rows;
    if (!showsTooltip())
        return rows;
    const QList<TrendSeries> visible = visibleSeries(m_response);
    // p counts visible series just as the painting does, so a row has the colour of its line.
    for (qsizetype p = 0; p < visible.size(); ++p) {
        rows.append(QVariantMap{{QStringLiteral("name"), seriesName(m_response, visible.at(p), p)},
                                {QStringLiteral("color"), paletteColor(p)},
                                {QStringLiteral("value"), formatHoverValue(valueAt(visible.at(p), *m_hovered))}});
    }
    return rows;
}

double TrendLineChart::tooltipX() const
{
    if (!showsTooltip())
        return 0;
    return tooltipLeft(guideX(m_response, *m_hovered, width(), height()), width());
}

double TrendLineChart::tooltipY() const { return tooltipTop(width(), height()); }

void TrendLineChart::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the base picture; only a new size makes it stale and changes plotRect.
    if (newGeometry.size() != oldGeometry.size()) {
        m_baseValid = false;
        Q_EMIT geometryChanged();
    }
}

void TrendLineChart::paint(QPainter *painter)
{
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The picture is kept in device pixels to stay sharp: 200 x 100 at a ratio of 2 becomes 400 x
    // 200.
    const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // The ratio is compared as well as the size, since 200 at ratio 2 and 400 at ratio 1 give the
    // same pixel count but different scaling.
    if (!m_baseValid || m_base.size() != pixels || m_base.devicePixelRatio() != ratio) {
        m_base = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so paintBase can work in the item's own coordinates.
        m_base.setDevicePixelRatio(ratio);
        m_base.fill(Qt::transparent);
        QPainter base(&m_base);
        paintBase(&base, m_response, width(), height());
        // Kept with the picture so that a hover need not scan the values again, and its markers
        // use the scale the lines were drawn with.
        m_maximum = axisMaximum(m_response);
        m_baseValid = true;
    }
    painter->drawImage(QPointF(0, 0), m_base);
    if (m_hovered)
        paintHover(painter, m_response, width(), height(), *m_hovered, m_maximum);
}

void TrendLineChart::paintChart(QPainter *painter, const TrendResponse &response, double width, double height,
                                std::optional<qsizetype> hovered)
{
    paintBase(painter, response, width, height);
    if (hovered)
        paintHover(painter, response, width, height, *hovered, axisMaximum(response));
}

void TrendLineChart::paintBase(QPainter *painter, const TrendResponse &response, double width, double height)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF plot = TrendChartRules::plotRect(width, height);
    const double maximum = axisMaximum(response);
    const QList<TrendSeries> visible = visibleSeries(response);

    // Grid and y labels.
    QFont font = painter->font();
    font.setPixelSize(10);
    painter->setFont(font);
    const QStringList labels = axisValueLabels(maximum);
    for (int i = 0; i <= 6; ++i) {
        const double y = plot.bottom() - plot.height() * i / 6;
        painter->setPen(QPen(kBorder, 1));
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter->setPen(kMuted);
        // Centred on its grid line and ending 8 short of the plot; with the left inset of 44 the
        // text has 36 to fit in.
        const QRectF box(0, y - 8, plot.left() - 8, 16);
        painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, labels.at(i));
    }
    // The grid and labels are already painted by now, so an empty answer still shows an axis from
    // 0 to 1.
    if (visible.isEmpty() || !(maximum > 0))
        return;

    // Lines: each series over the full width by its own number of values.
    for (qsizetype p = 0; p < visible.size(); ++p) {
        const QList<double> &data = visible.at(p).data;
        const qsizetype n = data.size();
        // One value makes no line, and n - 1 is a divisor below.
        if (n < 2)
            continue;
        QPainterPath path;
        QPointF previous(plot.left(), valueY(data.at(0), maximum, plot));
        path.moveTo(previous);
        // Closer than two pixels apart, a curve between points shows nothing a straight line does not.
        const bool dense = double(n - 1) > plot.width() / 2;
        for (qsizetype j = 1; j < n; ++j) {
            const QPointF point(plot.left() + double(j) * (plot.width() / double(n - 1)), valueY(data.at(j), maximum, plot));
            // Both control points sit halfway across at the heights of the two ends. The curve
            // thus leaves and meets each point level and never rises above or falls below the
            // pair.
            const double mx = (previous.x() + point.x()) * 0.5;
            if (dense)
                path.lineTo(point);
            else
                path.cubicTo(QPointF(mx, previous.y()), QPointF(mx, point.y()), point);
            previous = point;
        }
        QPen pen{QColor(paletteColor(p)), 3};
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->strokePath(path, pen);
    }

}

void TrendLineChart::paintHover(QPainter *painter, const TrendResponse &response, double width, double height,
                                qsizetype hovered, double maximum)
{
    const QList<TrendSeries> visible = visibleSeries(response);
    const qsizetype count = pointCount(response);
    if (visible.isEmpty() || !(maximum > 0) || count == 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF plot = TrendChartRules::plotRect(width, height);
    const double x = guideX(response, hovered, width, height);
    QPen guide(QColor(kMuted.red(), kMuted.green(), kMuted.blue(), int(0.55 * 255)), 1);
    // A flat cap keeps the gaps at full length; Qt's default square cap would extend each dash
    // into them.
    guide.setCapStyle(Qt::FlatCap);
    guide.setDashPattern({4, 4});
    painter->setPen(guide);
    painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    for (qsizetype p = 0; p < visible.size(); ++p) {
        // A series shorter than the hovered index counts as 0 here, which puts its marker on the
        // bottom edge.
        const double y = valueY(valueAt(visible.at(p), hovered), maximum, plot);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        // The white disc hides the line and guide inside the coloured ring drawn over it.
        painter->drawEllipse(QRectF(x - 5, y - 5, 10, 10));
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(paletteColor(p)), 3));
        painter->drawEllipse(QRectF(x - 4, y - 4, 8, 8));
    }
}
