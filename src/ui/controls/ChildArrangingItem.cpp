/*
 * Arranges visible children in the polish pass instead of at once. A new spacing, a child coming
 * or going, or a change in a child only calls polish(), so several changes before a frame cost one
 * arrangement. The subclass's arrangeNow() then works out the frames, with arrangedChildren() and
 * place() as its tools.
 */
#include "ChildArrangingItem.h"

void ChildArrangingItem::setSpacing(qreal value)
{
    if (qFuzzyCompare(m_spacing, value))
        return;
    m_spacing = value;
    Q_EMIT spacingChanged();
    polish();
}

void ChildArrangingItem::watch(QQuickItem *child)
{
    // Connections outlast a removal, so UniqueConnection keeps a child that comes back from being
    // connected twice.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void ChildArrangingItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange && value.item) {
        watch(value.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        polish();
    }
    QQuickItem::itemChange(change, value);
}

QList<QQuickItem *> ChildArrangingItem::arrangedChildren() const
{
    QList<QQuickItem *> items;
    for (QQuickItem *child : childItems()) {
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            items.append(child);
    }
    return items;
}

void ChildArrangingItem::place(const QList<QQuickItem *> &items, const QList<QRectF> &frames)
{
    // Stops at the shorter list, so items without a frame stay where they are.
    for (qsizetype i = 0; i < items.size() && i < frames.size(); ++i) {
        items.at(i)->setPosition(frames.at(i).topLeft());
        items.at(i)->setSize(frames.at(i).size());
    }
}
