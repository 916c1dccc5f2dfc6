#pragma once

#include "models/DashboardModels.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

Q_DECLARE_METATYPE(TrendResponse)

// The dashboard's trend: grid, y labels, smoothed lines and the hover guide painted in one pass.
// The x labels, the tooltip and the empty state are views over the properties it publishes.
class TrendLineChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant response READ responseValue WRITE setResponseValue NOTIFY responseChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY responseChanged)
    Q_PROPERTY(QStringList axisLabels READ axisLabels NOTIFY responseChanged)
    Q_PROPERTY(QRectF plotRect READ plotRect NOTIFY geometryChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndex NOTIFY hoverChanged)
    Q_PROPERTY(bool showsTooltip READ showsTooltip NOTIFY hoverChanged)
    Q_PROPERTY(QString tooltipTitle READ tooltipTitle NOTIFY hoverChanged)
    // [{name, color, value}] of the visible series at the hovered point.
    Q_PROPERTY(QVariantList tooltipRows READ tooltipRows NOTIFY hoverChanged)
    Q_PROPERTY(double tooltipX READ tooltipX NOTIFY hoverChanged)
    Q_PROPERTY(double tooltipY READ tooltipY NOTIFY hoverChanged)
public:
    explicit TrendLineChart(QQuickItem *parent = nullptr);

    const TrendResponse &response() const { return m_response; }
    void setResponse(const TrendResponse &response);
    QVariant responseValue() const { return QVariant::fromValue(m_response); }
    void setResponseValue(const QVariant &value);

    bool isEmpty() const;
    QStringList axisLabels() const;
    QRectF plotRect() const;
    int hoveredIndex() const { return m_hovered ? int(*m_hovered) : -1; }
    bool showsTooltip() const;
    QString tooltipTitle() const;
    QVariantList tooltipRows() const;
    double tooltipX() const;
    double tooltipY() const;

    // The pointer moved to (x, y) in the chart's own coordinates / left it.
    Q_INVOKABLE void hoverAt(double x, double y);
    Q_INVOKABLE void clearHover();

    // The grid and the lines come from a picture kept until the data or the size changes; a hover
    // paints that picture and the guide, whatever the number of points.
    void paint(QPainter *painter) override;
    // The same picture into any painter for a size, all of it painted anew.
    static void paintChart(QPainter *painter, const TrendResponse &response, double width, double height,
                           std::optional<qsizetype> hovered);
    // Its two parts: the grid, labels and lines; the hover guide and markers.
    static void paintBase(QPainter *painter, const TrendResponse &response, double width, double height);
    static void paintHover(QPainter *painter, const TrendResponse &response, double width, double height,
                           qsizetype hovered, double maximum);

Q_SIGNALS:
    void responseChanged();
    void hoverChanged();
    void geometryChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    TrendResponse m_response;
    std::optional<qsizetype> m_hovered;
    // The base picture and what it was painted for.
    QImage m_base;
    bool m_baseValid = false;
    double m_maximum = 0;
};
