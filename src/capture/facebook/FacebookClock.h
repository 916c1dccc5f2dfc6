#pragma once

// The Facebook capture's time: the current moment and interruptible waits. Every limit and
// tick of the capture is measured on it, so tests drive the hours of a live in milliseconds.

#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <memory>

class FacebookClock {
public:
    virtual ~FacebookClock() = default;
    virtual QDateTime now() const = 0;
    // False when the token was cancelled before the time was up.
    virtual QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) = 0;

    static std::shared_ptr<FacebookClock> system();
};
