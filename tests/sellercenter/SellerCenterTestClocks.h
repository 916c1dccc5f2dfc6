/*
 * Clocks that let tests drive code which sleeps, without real time passing. Both check for
 * cancellation before and after suspending on a waker's signal; one wakes itself through the event
 * loop, the other holds its wakers until advance() or a cancellation.
 */
#pragma once

#include "sellercenter/SellerCenterBridge.h"

#include <QCoro/QCoroSignal>
#include <QList>
#include <QPointer>

// Waits that end on the next turn of the event loop and remember what was asked for.
class YieldingClock final : public SellerCenterClock {
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken cancellation) override
    {
        cancellation.throwIfCancelled();
        // Recorded after the check, so a sleep already cancelled is not counted.
        requested << duration;
        SellerCenterClockWaker waker;
        // Queued, so the signal comes after the co_await below is listening; a direct call would
        // be missed and the wait would never end.
        QMetaObject::invokeMethod(&waker, &SellerCenterClockWaker::woke, Qt::QueuedConnection);
        co_await qCoro(&waker, &SellerCenterClockWaker::woke);
        cancellation.throwIfCancelled();
    }
    int count(std::chrono::milliseconds duration) const { return int(requested.count(duration)); }
    QList<std::chrono::milliseconds> requested;
};

// Waits that end only when the test says the time has come.
class ManualSellerCenterClock final : public SellerCenterClock {
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds, CancellationToken cancellation) override
    {
        cancellation.throwIfCancelled();
        auto waker = std::make_shared<SellerCenterClockWaker>();
        m_sleepers << waker;
        QPointer<SellerCenterClockWaker> guard(waker.get());
        const auto registration = cancellation.onCancel([guard] {
            QMetaObject::invokeMethod(guard, [guard] { if (guard) Q_EMIT guard->woke(); }, Qt::QueuedConnection);
        });
        co_await qCoro(waker.get(), &SellerCenterClockWaker::woke);
        // Cancelling and advancing emit the same signal; this check turns the former into an
        // exception.
        cancellation.throwIfCancelled();
    }
    // A cancelled wait stays counted until the next advance().
    int sleepers() const { return int(m_sleepers.size()); }
    // Ends every wait now running.
    void advance()
    {
        // Emptied before waking, so a coroutine that sleeps again meanwhile waits for the next
        // advance().
        const auto sleepers = std::move(m_sleepers);
        m_sleepers.clear();
        for (const auto &sleeper : sleepers)
            Q_EMIT sleeper->woke();
    }

private:
    QList<std::shared_ptr<SellerCenterClockWaker>> m_sleepers;
};
