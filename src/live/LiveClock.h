#pragma once

// The engine's time: the current moment and interruptible waits. Tests drive a clock of their own.

#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <functional>

class LiveClock {
public:
    virtual ~LiveClock() = default;
    // The moment every delay and deadline is measured against. It never steps: a change of the
    // system clock moves no queued order.
    virtual QDateTime now() const = 0;
    // The calendar time, for what is stored or shown.
    virtual QDateTime wallNow() const { return now(); }
    // Waits `milliseconds`; false when the token was cancelled before the time was up.
    virtual QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) = 0;
    // Lets other UI-thread work run once.
    virtual QCoro::Task<> yield() = 0;
};

// now() is the wall time at construction carried forward by a monotonic timer.
class LiveSystemClock : public LiveClock {
public:
    using WallSource = std::function<QDateTime()>;
    // `wall` stands in for the system's calendar time (tests step it).
    explicit LiveSystemClock(WallSource wall = {});
    QDateTime now() const override;
    QDateTime wallNow() const override;
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override;
    QCoro::Task<> yield() override;

private:
    WallSource m_wall;
    QDateTime m_anchor;
    QElapsedTimer m_elapsed;
};
