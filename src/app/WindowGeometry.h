#pragma once

#include <QRect>
#include <QSize>
#include <optional>

// How the application's windows are sized and placed on their screen.
namespace WindowGeometry {
inline constexpr QSize preferredSize{1512, 1120};
inline constexpr QSize minimumSize{1180, 760};
inline constexpr QPoint originWithoutScreen{120, 120};
inline constexpr int degenerateLimit = 100;

struct Bounds {
    QRect frame;
    QSize minimumSize;
    bool operator==(const Bounds &) const = default;
};

// `available`: the screen less panels and docks; absent without any screen.
Bounds initialBounds(const std::optional<QRect> &available);
// Any window's `frame` and `minimum` brought inside `available`: the size clamped to it, never below
// the minimum where that fits (a larger minimum is lowered to the area), and the frame moved as
// little as need be.
Bounds fitted(const QRect &frame, const QSize &minimum, const QRect &available);
// Whether a shown window keeps its frame when it is brought back.
bool keepsFrame(bool visible, const QSize &size);
}
