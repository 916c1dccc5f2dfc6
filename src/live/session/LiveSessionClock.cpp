#include "LiveSessionPorts.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

QDateTime LiveSessionSystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

QCoro::Task<bool> LiveSessionSystemClock::sleep(qint64 milliseconds, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    QTimer timer;
    timer.setSingleShot(true);
    const auto registration = token.onCancel([&timer] {
        // A zero wait fires at once; queued, since the token may be cancelled on another thread.
        QMetaObject::invokeMethod(&timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });
    timer.start(int(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max())));
    // The timer's own awaiter: a wait on its timeout signal binds Qt's private-signal tag to a null
    // reference.
    co_await qCoro(&timer).waitForTimeout();
    co_return !token.isCancelled();
}
