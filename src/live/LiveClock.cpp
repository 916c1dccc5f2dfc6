#include "LiveClock.h"

#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace {
// One wait that ends either by its timer or by the token, whichever comes first, on this thread.
struct TimedWait {
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool cancelled = false;
};

struct TimedWaitAwaiter {
    std::shared_ptr<TimedWait> wait;
    qint64 milliseconds;
    CancellationToken token;
    QObject *context;
    CancellationToken::Registration registration;

    bool await_ready() const noexcept { return token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        wait->waiter = handle;
        const std::shared_ptr<TimedWait> shared = wait;
        const auto finish = [shared](bool cancelled) {
            if (shared->finished)
                return;
            shared->finished = true;
            shared->cancelled = cancelled;
            shared->waiter.resume();
        };
        QTimer::singleShot(std::max<qint64>(0, milliseconds), context, [finish] { finish(false); });
        QPointer<QObject> guard(context);
        registration = token.onCancel([guard, finish] {
            if (guard)
                QMetaObject::invokeMethod(guard, [finish] { finish(true); }, Qt::QueuedConnection);
        });
    }
    bool await_resume() const noexcept { return !token.isCancelled() && !wait->cancelled; }
};

QObject &clockContext()
{
    static QObject context;
    return context;
}
} // namespace

LiveSystemClock::LiveSystemClock(WallSource wall)
    : m_wall(wall ? std::move(wall) : WallSource([] { return QDateTime::currentDateTimeUtc(); }))
{
    m_anchor = m_wall();
    m_elapsed.start();
}

QDateTime LiveSystemClock::now() const { return m_anchor.addMSecs(m_elapsed.elapsed()); }

QDateTime LiveSystemClock::wallNow() const { return m_wall(); }

QCoro::Task<bool> LiveSystemClock::sleep(qint64 milliseconds, CancellationToken token)
{
    TimedWaitAwaiter awaiter{std::make_shared<TimedWait>(), milliseconds, token, &clockContext(), {}};
    const bool completed = co_await awaiter;
    co_return completed;
}

QCoro::Task<> LiveSystemClock::yield()
{
    TimedWaitAwaiter awaiter{std::make_shared<TimedWait>(), 0, CancellationToken::none(), &clockContext(), {}};
    co_await awaiter;
}
