#include "LocalizedFlowLayout.h"

#include "app/FlowArrangement.h"

#include <limits>

LocalizedFlowLayout::LocalizedFlowLayout(QQuickItem *parent) : QQuickItem(parent) {}

void LocalizedFlowLayout::setSpacing(qreal value)
{
    if (qFuzzyCompare(m_spacing, value))
        return;
    m_spacing = value;
    Q_EMIT spacingChanged();
    polish();
}

void LocalizedFlowLayout::setRowSpacing(qreal value)
{
    if (qFuzzyCompare(m_rowSpacing, value))
        return;
    m_rowSpacing = value;
    Q_EMIT rowSpacingChanged();
    polish();
}

void LocalizedFlowLayout::setAvailableWidth(qreal value)
{
    if (qFuzzyCompare(m_availableWidth, value))
        return;
    m_availableWidth = value;
    Q_EMIT availableWidthChanged();
    polish();
}

void LocalizedFlowLayout::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void LocalizedFlowLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange && value.item) {
        watch(value.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void LocalizedFlowLayout::updatePolish() { arrangeNow(); }

void LocalizedFlowLayout::arrangeNow()
{
    QList<QQuickItem *> items;
    for (QQuickItem *child : childItems()) {
        if (child->isVisible())
            items.append(child);
    }
    const double width = m_availableWidth < 0 ? std::numeric_limits<double>::infinity() : double(m_availableWidth);
    const FlowArrangement arrangement =
        FlowArrangement::arrange(width, items.size(), m_spacing, m_rowSpacing, [&items](qsizetype i, std::optional<double>) {
            return QSizeF(items.at(i)->implicitWidth(), items.at(i)->implicitHeight());
        });
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QRectF &frame = arrangement.frames.at(i);
        items.at(i)->setPosition(frame.topLeft());
        items.at(i)->setSize(frame.size());
    }
    setImplicitSize(arrangement.size.width(), arrangement.size.height());
}
