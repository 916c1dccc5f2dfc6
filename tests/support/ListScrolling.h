#pragma once

// A list view driven as the merchant drives it: its scroll bar dragged with the mouse, and the
// rows read at its edges.

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace ListScrolling {

// Drags the handle of the vertical scroll bar `bar` by `pixels` (negative: up), in steps.
inline void dragScrollBar(QQuickWindow *window, QQuickItem *bar, int pixels)
{
    const qreal handle = (bar->property("position").toReal() + bar->property("size").toReal() / 2) * bar->height();
    const QPoint grip = bar->mapToScene(QPointF(bar->width() / 2, handle)).toPoint();
    QTest::mouseMove(window, grip);
    QTest::mousePress(window, Qt::LeftButton, {}, grip);
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step)
        QTest::mouseMove(window, grip + QPoint(0, pixels * step / steps));
    QTest::mouseRelease(window, Qt::LeftButton, {}, grip + QPoint(0, pixels));
}

// The index of the first row drawn from the list's top edge down (-1: none), past the spacing
// between rows.
inline int rowAtTop(QQuickItem *list)
{
    int index = -1;
    const qreal top = list->property("contentY").toReal();
    for (qreal y = 1; index < 0 && y < list->height(); y += 2)
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, list->width() / 2),
                                  Q_ARG(qreal, top + y));
    return index;
}

} // namespace ListScrolling
