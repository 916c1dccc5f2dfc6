#include "FocusScroller.h"

#include <QFocusEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// Room around the item for its focus ring (drawn 3 outside) and a little air.
constexpr qreal ringRoom = 8;

// How many FocusScroller::Still live now.
int stillHolds = 0;

// How far one axis of a scrolling area must move to show [near, far] inside [0, extent]: none when
// it shows already; an item longer than the area shows its start.
qreal shift(qreal near, qreal far, qreal extent)
{
    if (near < 0)
        return near;
    if (far > extent)
        return std::min(far - extent, near);
    return 0;
}

// Moves one axis of `area` (a Flickable, a ListView, a ScrollView's flickable) by `delta`, kept
// inside what it can show; returns how far it moved.
qreal move(QQuickItem *area, qreal delta, const char *position, const char *origin, const char *content,
           const char *leading, const char *trailing, qreal extent)
{
    if (qFuzzyIsNull(delta))
        return 0;
    const qreal now = area->property(position).toReal();
    const qreal lowest = area->property(origin).toReal() - area->property(leading).toReal();
    const qreal highest = std::max(lowest, area->property(origin).toReal() + area->property(content).toReal() +
                                               area->property(trailing).toReal() - extent);
    const qreal wanted = std::clamp(now + delta, lowest, highest);
    if (qFuzzyCompare(wanted + 1, now + 1))
        return 0;
    area->setProperty(position, wanted);
    return wanted - now;
}
} // namespace

void FocusScroller::install()
{
    static FocusScroller *scroller = [] {
        auto *created = new FocusScroller;
        qGuiApp->installEventFilter(created);
        return created;
    }();
    Q_UNUSED(scroller);
}

void FocusScroller::reveal(QQuickItem *item)
{
    if (!item || !item->window())
        return;
    // What must show, in the window's coordinates; cut to each area it is seen through.
    QRectF target = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                        .adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
    for (QQuickItem *area = item->parentItem(); area; area = area->parentItem()) {
        if (!area->inherits("QQuickFlickable"))
            continue;
        const QRectF seen = area->mapRectFromScene(target);
        const qreal dy = move(area, shift(seen.top(), seen.bottom(), area->height()), "contentY", "originY",
                              "contentHeight", "topMargin", "bottomMargin", area->height());
        const qreal dx = move(area, shift(seen.left(), seen.right(), area->width()), "contentX", "originX",
                              "contentWidth", "leftMargin", "rightMargin", area->width());
        target.translate(-dx, -dy);
        target &= area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        if (target.isEmpty())
            return;
    }
}

FocusScroller::Still::Still() { ++stillHolds; }

FocusScroller::Still::~Still() { --stillHolds; }

bool FocusScroller::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FocusIn || stillHolds > 0)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
        return false;
    auto *item = qobject_cast<QQuickItem *>(watched);
    // Each scope on the way down hears of the focus too: only the item that holds it counts.
    if (!item || (item->isFocusScope() && item->scopedFocusItem()))
        return false;
    reveal(item);
    return false;
}
