#include "FacebookClock.h"

#include <QPointer>
#include <QTimer>
#include <coroutine>

namespace {
struct Wait {
    std::coroutine_handle<> waiter;
    bool finished = false;
};

struct WaitAwaiter {
    std::shared_ptr<Wait> wait;
    qint64 milliseconds;
    CancellationToken token;
    QObject *context;
    CancellationToken::Registration registration;

    bool await_ready() const noexcept { return token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        wait->waiter = handle;
        const std::shared_ptr<Wait> shared = wait;
        const auto finish = [shared] {
            if (shared->finished)
                return;
            shared->finished = true;
            shared->waiter.resume();
        };
        QTimer::singleShot(std::max<qint64>(0, milliseconds), context, finish);
        QPointer<QObject> guard(context);
        registration = token.onCancel([guard, finish] {
            if (guard)
                QMetaObject::invokeMethod(guard, finish, Qt::QueuedConnection);
        });
    }
    bool await_resume() const noexcept { return !token.isCancelled(); }
};

class SystemClock : public FacebookClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        WaitAwaiter awaiter{std::make_shared<Wait>(), milliseconds, token, &m_context, {}};
        const bool completed = co_await awaiter;
        co_return completed;
    }

private:
    QObject m_context;
};
} // namespace

std::shared_ptr<FacebookClock> FacebookClock::system()
{
    static const std::shared_ptr<FacebookClock> clock = std::make_shared<SystemClock>();
    return clock;
}
