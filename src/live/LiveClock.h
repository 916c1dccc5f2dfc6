#pragma once

// The engine's time: the current moment and interruptible waits. Tests drive a clock of their own.

#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

class LiveClock {
public:
    virtual ~LiveClock() = default;
    virtual QDateTime now() const = 0;
    // Waits `milliseconds`; false when the token was cancelled before the time was up.
    virtual QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) = 0;
    // Lets other UI-thread work run once.
    virtual QCoro::Task<> yield() = 0;
};

class LiveSystemClock : public LiveClock {
public:
    QDateTime now() const override;
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override;
    QCoro::Task<> yield() override;
};
