#pragma once

#include <QtGlobal>

// The largest size in [smallest, largest] whose layout fits, found by halving. The largest size is
// tried first (the common case), then the smallest; when even that does not fit, its layout is
// returned so callers can still draw something.
template <typename Fit, typename Attempt>
Fit largestFittingSize(qint64 smallest, qint64 largest, Attempt attempt)
{
    Fit top = attempt(largest);
    if (top.fits)
        return top;
    Fit best = attempt(smallest);
    if (!best.fits)
        return best;
    qint64 lower = smallest, upper = largest - 1;
    while (lower <= upper) {
        const qint64 mid = lower + (upper - lower) / 2;
        Fit candidate = attempt(mid);
        if (candidate.fits) {
            best = std::move(candidate);
            lower = mid + 1;
        } else {
            upper = mid - 1;
        }
    }
    return best;
}
