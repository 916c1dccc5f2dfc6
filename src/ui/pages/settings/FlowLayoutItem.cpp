/*
 * Places its children in the frames that flowLayout computes from their implicit sizes, then takes
 * the resulting size as its own implicit size.
 */
#include "FlowLayoutItem.h"

#include "SettingsRules.h"

FlowLayoutItem::FlowLayoutItem(QQuickItem *parent) : ChildArrangingItem(parent)
{
    setImplicitSize(SettingsRules::flowLayoutDefaultWidth, 0);
}

void FlowLayoutItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    ChildArrangingItem::geometryChange(newGeometry, oldGeometry);
    // A height change is ignored, because the height is itself a result of arranging.
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()))
        rearrange();
}

// Arranged as soon as the children exist, so the height is known before the first frame.
void FlowLayoutItem::componentComplete()
{
    ChildArrangingItem::componentComplete();
    arrangeNow();
}

void FlowLayoutItem::arrangeNow()
{
    const QList<QQuickItem *> items = arrangedChildren();
    QList<QSizeF> ideal;
    ideal.reserve(items.size());
    for (QQuickItem *item : items)
        ideal.append(QSizeF(item->implicitWidth(), item->implicitHeight()));
    // A width that is unset or zero counts as none proposed, so flowLayout uses its default.
    const std::optional<double> proposed = widthValid() && width() > 0 ? std::optional<double>(width()) : std::nullopt;
    const auto layout = SettingsRules::flowLayout(ideal, spacing(), proposed);
    place(items, layout.frames);
    setImplicitSize(layout.size.width(), layout.size.height());
}
