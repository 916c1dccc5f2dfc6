/*
 * Supplies the current time in UTC and a cancellable wait built on timedWait, both through one
 * shared instance that is made on first use and lives until exit.
 */
#include "FacebookClock.h"

#include "core/TimedWait.h"

#include <QObject>

namespace {
class SystemClock : public FacebookClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        return timedWait(milliseconds, std::move(token), &m_context);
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
