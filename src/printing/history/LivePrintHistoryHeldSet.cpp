/*
 * Gathers unwritten events per record and hands them over in batches. Entries are moved out for a
 * write, and those of a failed write are merged with whatever arrived for the same records
 * meanwhile. Appending and merging both cap a record's events by dropping the oldest, and report
 * that as a gap. Waiting requests travel with their entry until they are settled.
 */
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
    // Cancelling has to precede finishing, and the semaphore is released last so that a thread
    // woken by it finds the future already finished.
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
        // The failed events are older and stand in front, so they are trimmed first: 40 failed and
        // 30 newer make 70, the first 6 go and 64 stay.
        if (events.size() > maxEvents) {
            events.remove(0, events.size() - maxEvents);
            gap = true;
        }
        newer->seed = std::move(entry.seed);
        newer->events = std::move(events);
        // The merged entry still holds an uncommitted first event if either half did, and its age
        // counts from the earlier of the two.
        newer->first = newer->first || entry.first;
        newer->queued = std::min(newer->queued, entry.queued);
        newer->waiters.append(entry.waiters);
        newer->laters.append(entry.laters);
    }
    return gap;
}

QHash<QString, QList<LivePrintHistoryHeldSet::Pending>>
LivePrintHistoryHeldSet::take(int maximum, bool urgentOnly, const QString &requestKey,
                              QHash<QString, QList<LivePrintHistoryRecord>> &traces)
{
    QHash<QString, QList<Pending>> byAccount;
    int taken = 0;
    for (auto it = m_entries.begin(); it != m_entries.end() && taken < maximum;) {
        // Every received order's first trace goes with it, so a kill never keeps a later
        // order's trace while losing an earlier one's.
        if (urgentOnly && !it->first && it.key() != requestKey) {
            ++it;
            continue;
        }
        // Taken out of the pending entries and into the writing ones at once: a journal
        // written again meanwhile finds the order in one or the other, whichever account's
        // write comes first.
        if (it->first && !it->events.isEmpty()) {
            // Copied before the entry is moved away below; the trace keeps only the oldest held
            // event.
            traces[it->account].append(it->seed);
            traces[it->account].last().events = {it->events.first()};
        }
        byAccount[it->account].append(std::move(it.value()));
        it = m_entries.erase(it);
        ++taken;
    }
    return byAccount;
}

QList<LivePrintHistoryRecord> LivePrintHistoryHeldSet::firstTraces(const QString &account) const
{
    QList<LivePrintHistoryRecord> traces;
    for (const Pending &entry : m_entries) {
        if (entry.account == account && entry.first && !entry.events.isEmpty()) {
            traces.append(entry.seed);
            traces.last().events = {entry.events.first()};
        }
    }
    return traces;
}

qint64 LivePrintHistoryHeldSet::oldestLater(const QString &account, qint64 bound) const
{
    for (const Pending &entry : m_entries) {
        if (entry.account == account) {
            // With a bound of 50 and laters of 47 and 42, the result is 42.
            for (const qint64 later : entry.laters)
                bound = std::min(bound, later);
        }
    }
    return bound;
}

bool LivePrintHistoryHeldSet::hasWaiters() const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [](const Pending &entry) { return !entry.waiters.isEmpty(); });
}

void LivePrintHistoryHeldSet::settleWaiters()
{
    for (Pending &entry : m_entries) {
        for (DurableWaiter &waiter : entry.waiters)
            waiter.settle(false);
        // The entry and its events stay held, so the list is emptied to keep a later write from
        // settling the same waiters again.
        entry.waiters.clear();
    }
}
