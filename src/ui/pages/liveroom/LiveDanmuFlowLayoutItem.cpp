#include "LiveDanmuFlowLayoutItem.h"

#include "LiveRoomRules.h"

LiveDanmuFlowLayoutItem::LiveDanmuFlowLayoutItem(QQuickItem *parent)
    : ChildArrangingItem(parent), m_defaultWidth(LiveDanmuFlowLayout::defaultWidth)
{
    setImplicitSize(m_defaultWidth, 0);
}

void LiveDanmuFlowLayoutItem::setDefaultWidth(qreal value)
{
    if (qFuzzyCompare(m_defaultWidth, value))
        return;
    m_defaultWidth = value;
    Q_EMIT defaultWidthChanged();
    rearrange();
}

void LiveDanmuFlowLayoutItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    ChildArrangingItem::geometryChange(newGeometry, oldGeometry);
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()))
        rearrange();
}

// Arranged once as soon as the chips exist, so the container reports its height before the
// first frame rather than one polish later.
void LiveDanmuFlowLayoutItem::componentComplete()
{
    ChildArrangingItem::componentComplete();
    arrangeNow();
}

void LiveDanmuFlowLayoutItem::arrangeNow()
{
    const QList<QQuickItem *> items = arrangedChildren();
    QList<QSizeF> ideal;
    ideal.reserve(items.size());
    for (QQuickItem *item : items)
        ideal.append(QSizeF(item->implicitWidth(), item->implicitHeight()));
    // A width the parent gave is the proposal; without one the layout wraps at its default.
    const std::optional<double> proposed = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const LiveDanmuFlowLayout layout = LiveDanmuFlowLayout::arrange(ideal, spacing(), proposed, m_defaultWidth);
    place(items, layout.frames);
    setImplicitSize(m_defaultWidth, layout.size.height());
}
