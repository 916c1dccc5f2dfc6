#include "LivePrintHistoryHeldSet.h"

#include <algorithm>

LivePrintHistoryHeldSet::DurableWaiter LivePrintHistoryHeldSet::DurableWaiter::make()
{
    DurableWaiter waiter{QFutureInterface<void>(), std::make_shared<QSemaphore>()};
    waiter.done.reportStarted();
    return waiter;
}

void LivePrintHistoryHeldSet::DurableWaiter::settle(bool written)
{
    if (!written)
        done.reportCanceled();
    done.reportFinished();
    signal->release();
}

bool LivePrintHistoryHeldSet::appendEvent(Pending &entry, const LivePrintHistoryEvent &event)
{
    bool dropped = false;
    if (entry.events.size() >= maxEvents) {
        entry.events.removeFirst();
        dropped = true;
    }
    entry.events.append(event);
    return dropped;
}

bool LivePrintHistoryHeldSet::keepForRetry(const QString &account, QList<Pending> entries)
{
    bool gap = false;
    for (Pending &entry : entries) {
        const QString at = key(account, entry.seed.id);
        auto newer = m_entries.find(at);
        if (newer == m_entries.end()) {
            m_entries.insert(at, std::move(entry));
            continue;
        }
        QList<LivePrintHistoryEvent> events = std::move(entry.events);
        events.append(newer->events);
        if (events.size() > maxEvents) {
            events.remove(0, events.size() - maxEvents);
            gap = true;
        }
        newer->seed = std::move(entry.seed);
        newer->events = std::move(events);
        newer->first = newer->first || entry.first;
        newer->queued = std::min(newer->queued, entry.queued);
        newer->waiters.append(entry.waiters);
        newer->laters.append(entry.laters);
    }
    return gap;
}
