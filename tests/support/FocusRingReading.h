#pragma once

// How a button's focus ring reads in the drawn window: the colours drawn in the middle of the
// ring at the button's left edge (the ring lies 1 to 3 points outside the button), of the
// button's own fill just inside that edge, and of what lies beyond the ring; and the contrast of
// the ring against each. Header-only: the programs that include it link nimbrel_ui.

#include "ui/controls/DesignRules.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

namespace FocusRingReading {

struct Reading {
    QColor ring;
    QColor fill;
    QColor around;
    double againstFill = 0;
    double againstAround = 0;
};

inline Reading read(QQuickWindow *window, const QQuickItem *button)
{
    Reading reading;
    const QImage picture = window->grabWindow();
    const qreal scale = window->effectiveDevicePixelRatio();
    const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    const int left = qFloor(box.left());
    const int middle = qRound(box.center().y());
    const auto at = [&](int x) { return picture.pixelColor(qRound(x * scale), qRound(middle * scale)); };
    reading.ring = at(left - 2);
    reading.fill = at(left + 3);
    reading.around = at(left - 6);
    reading.againstFill = ControlRules::contrastRatio(reading.ring, reading.fill);
    reading.againstAround = ControlRules::contrastRatio(reading.ring, reading.around);
    return reading;
}

} // namespace FocusRingReading
