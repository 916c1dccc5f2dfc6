#include "LiveDanmuFlowLayoutItem.h"

#include "LiveRoomRules.h"

LiveDanmuFlowLayoutItem::LiveDanmuFlowLayoutItem(QQuickItem *parent)
    : QQuickItem(parent), m_defaultWidth(LiveDanmuFlowLayout::defaultWidth)
{
    setImplicitSize(m_defaultWidth, 0);
}

void LiveDanmuFlowLayoutItem::setSpacing(qreal value)
{
    if (qFuzzyCompare(m_spacing, value))
        return;
    m_spacing = value;
    Q_EMIT spacingChanged();
    polish();
}

void LiveDanmuFlowLayoutItem::setDefaultWidth(qreal value)
{
    if (qFuzzyCompare(m_defaultWidth, value))
        return;
    m_defaultWidth = value;
    Q_EMIT defaultWidthChanged();
    polish();
}

void LiveDanmuFlowLayoutItem::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void LiveDanmuFlowLayoutItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange && value.item) {
        watch(value.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void LiveDanmuFlowLayoutItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()))
        polish();
}

// Arranged once as soon as the chips exist, so the container reports its height before the
// first frame rather than one polish later.
void LiveDanmuFlowLayoutItem::componentComplete()
{
    QQuickItem::componentComplete();
    arrangeNow();
}

void LiveDanmuFlowLayoutItem::updatePolish() { arrangeNow(); }

void LiveDanmuFlowLayoutItem::arrangeNow()
{
    QList<QQuickItem *> items;
    QList<QSizeF> ideal;
    for (QQuickItem *child : childItems()) {
        // A Repeater sits among the chips it makes but is not one of them.
        if (!child->isVisible() || child->inherits("QQuickRepeater"))
            continue;
        items.append(child);
        ideal.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    }
    // A width the parent gave is the proposal; without one the layout wraps at its default.
    const std::optional<double> proposed = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const LiveDanmuFlowLayout layout = LiveDanmuFlowLayout::arrange(ideal, m_spacing, proposed, m_defaultWidth);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QRectF &frame = layout.frames.at(i);
        items.at(i)->setPosition(frame.topLeft());
        items.at(i)->setSize(frame.size());
    }
    setImplicitSize(m_defaultWidth, layout.size.height());
}
