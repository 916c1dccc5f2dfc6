#pragma once

#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>

// Ends when the time is up or as soon as `cancellation` fires, whichever comes first.
// Never throws: an early end is not an error here.
class TaskSleepWaker : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void woke();
};

QCoro::Task<void> sleepUnlessCancelled(int milliseconds, CancellationToken cancellation = CancellationToken::none());
// Lets queued events (the next frame) run before continuing.
QCoro::Task<void> yieldToEventLoop();
