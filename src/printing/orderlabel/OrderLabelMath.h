#pragma once

#include <QtGlobal>
#include <cmath>
#include <limits>

// Sizes and positions of order labels come from outside: their sums and products saturate
// instead of wrapping.
namespace OrderLabelMath {
inline qint64 satAdd(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

inline qint64 satSub(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

inline qint64 satMul(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return r;
}

// Halves away from zero.
inline qint64 roundHalfAway(double v) { return qint64(std::round(v)); }
} // namespace OrderLabelMath
