/*
 * Computes window frames and minimum sizes from the screen area passed in, touching no window
 * itself.
 */
#include "WindowGeometry.h"

#include <algorithm>

WindowGeometry::Bounds WindowGeometry::initialBounds(const std::optional<QRect> &available)
{
    if (!available)
        return {QRect(originWithoutScreen, preferredSize), minimumSize};
    const QRect &v = *available;
    // On an area smaller than the usual minimum, the minimum shrinks too, so the window still
    // fits.
    const QSize minimum(std::min(v.width(), minimumSize.width()), std::min(v.height(), minimumSize.height()));
    const QSize size(std::min(v.width(), preferredSize.width()), std::min(v.height(), preferredSize.height()));
    // Centred on the available area, rounding like the centre does.
    const int x = v.x() + (v.width() - size.width()) / 2;
    const int y = v.y() + (v.height() - size.height()) / 2;
    return {QRect(QPoint(x, y), size), minimum};
}

WindowGeometry::Bounds WindowGeometry::fitted(const QRect &frame, const QSize &minimum, const QRect &available)
{
    // Neither this nor the size exceeds the area, so the clamps below get a lower bound no greater
    // than the upper. With an area from x 0, 1920 wide, a frame 1512 wide at x 600 moves to 408.
    const QSize lowest = minimum.boundedTo(available.size());
    const QSize size = frame.size().boundedTo(available.size()).expandedTo(lowest);
    const int x = std::clamp(frame.x(), available.x(), available.x() + available.width() - size.width());
    const int y = std::clamp(frame.y(), available.y(), available.y() + available.height() - size.height());
    return {QRect(QPoint(x, y), size), lowest};
}

bool WindowGeometry::keepsFrame(bool visible, const QSize &size)
{
    return visible && size.width() >= degenerateLimit && size.height() >= degenerateLimit;
}
