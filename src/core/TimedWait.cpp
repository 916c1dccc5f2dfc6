/*
 * Suspends a coroutine until a timer or a cancellation ends the wait, whichever is first. Both
 * paths call one finish step on the context's thread, and the shared state lets just the first of
 * them resume the coroutine.
 */
#include "TimedWait.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace {
struct TimedWaitState {
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool cancelled = false;
};

struct TimedWaitAwaiter {
    std::shared_ptr<TimedWaitState> wait;
    qint64 milliseconds;
    CancellationToken token;
    QObject *context;
    CancellationToken::Registration registration;

    bool await_ready() const noexcept { return token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        wait->waiter = handle;
        // The losing path may still run after the coroutine has ended, so both hold the state
        // themselves.
        const std::shared_ptr<TimedWaitState> shared = wait;
        const auto finish = [shared](bool cancelled) {
            if (shared->finished)
                return;
            // Set before resume(), which may run the coroutine on to its end.
            shared->finished = true;
            shared->cancelled = cancelled;
            shared->waiter.resume();
        };
        QTimer::singleShot(std::max<qint64>(0, milliseconds), context, [finish] { finish(false); });
        QPointer<QObject> guard(context);
        // The token may fire on another thread: the waiter resumes on the context's.
        registration = token.onCancel([guard, finish] {
            if (guard)
                QMetaObject::invokeMethod(guard, [finish] { finish(true); }, Qt::QueuedConnection);
        });
    }
    // The token is asked again: a cancellation that arrives as the timer fires still gives false.
    bool await_resume() const noexcept { return !token.isCancelled() && !wait->cancelled; }
};
} // namespace

QCoro::Task<bool> timedWait(qint64 milliseconds, CancellationToken token, QObject *context)
{
    TimedWaitAwaiter awaiter{std::make_shared<TimedWaitState>(), milliseconds, std::move(token), context, {}};
    const bool completed = co_await awaiter;
    co_return completed;
}
