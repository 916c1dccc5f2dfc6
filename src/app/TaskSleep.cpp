/*
 * Suspends a coroutine until a local waker object signals, prompted by a timer, a cancellation or
 * a queued call.
 */
#include "TaskSleep.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

QCoro::Task<void> sleepUnlessCancelled(int milliseconds, CancellationToken cancellation)
{
    if (cancellation.isCancelled())
        co_return;
    TaskSleepWaker waker;
    QPointer<TaskSleepWaker> guard(&waker);
    QTimer::singleShot(milliseconds, &waker, &TaskSleepWaker::woke);
    // Queued, so a cancellation during registration signals only once the co_await below is
    // listening.
    const auto registration = cancellation.onCancel([guard] {
        QMetaObject::invokeMethod(
            guard, [guard] { if (guard) Q_EMIT guard->woke(); }, Qt::QueuedConnection);
    });
    co_await qCoro(&waker, &TaskSleepWaker::woke);
}

QCoro::Task<void> yieldToEventLoop()
{
    TaskSleepWaker waker;
    // Emitted directly, the signal would come before anything awaits it.
    QMetaObject::invokeMethod(&waker, &TaskSleepWaker::woke, Qt::QueuedConnection);
    co_await qCoro(&waker, &TaskSleepWaker::woke);
}
