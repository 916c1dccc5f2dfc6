#include "LiveCommentFlowLayoutItem.h"

#include "LiveRoomRules.h"

LiveCommentFlowLayoutItem::LiveCommentFlowLayoutItem(QQuickItem *parent)
    : ChildArrangingItem(parent), m_defaultWidth(LiveCommentFlowLayout::defaultWidth)
{
    setImplicitSize(m_defaultWidth, 0);
}

void LiveCommentFlowLayoutItem::setDefaultWidth(qreal value)
{
    if (qFuzzyCompare(m_defaultWidth, value))
        return;
    m_defaultWidth = value;
    Q_EMIT defaultWidthChanged();
    rearrange();
}

void LiveCommentFlowLayoutItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    ChildArrangingItem::geometryChange(newGeometry, oldGeometry);
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()))
        rearrange();
}

// Arranged once as soon as the chips exist, so the container reports its height before the
// first frame rather than one polish later.
void LiveCommentFlowLayoutItem::componentComplete()
{
    ChildArrangingItem::componentComplete();
    arrangeNow();
}

void LiveCommentFlowLayoutItem::arrangeNow()
{
    const QList<QQuickItem *> items = arrangedChildren();
    QList<QSizeF> ideal;
    ideal.reserve(items.size());
    for (QQuickItem *item : items)
        ideal.append(QSizeF(item->implicitWidth(), item->implicitHeight()));
    // A width the parent gave is the proposal; without one the layout wraps at its default.
    const std::optional<double> proposed = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const LiveCommentFlowLayout layout = LiveCommentFlowLayout::arrange(ideal, spacing(), proposed, m_defaultWidth);
    place(items, layout.frames);
    setImplicitSize(m_defaultWidth, layout.size.height());
}
