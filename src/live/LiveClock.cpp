/*
 * Measures time from one wall reading plus a monotonic timer, so a later change of the system
 * clock shows only in wallNow(). Both waits go through timedWait() with one shared context object.
 */
#include "LiveClock.h"

#include "core/TimedWait.h"

#include <QObject>

namespace {
QObject &clockContext()
{
    // Created at the first wait, and so belongs to the thread that made it.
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
    return timedWait(milliseconds, std::move(token), &clockContext());
}

QCoro::Task<> LiveSystemClock::yield()
{
    co_await timedWait(0, CancellationToken::none(), &clockContext());
}
