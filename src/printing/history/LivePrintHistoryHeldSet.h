#pragma once

#include "LivePrintHistoryModels.h"

#include <QFutureInterface>
#include <QHash>
#include <QList>
#include <QSemaphore>
#include <QString>

#include <memory>

// The records' events waiting in memory to be written, one entry per record ("account:id"), and
// how a failed write's entries are held again for the next try. Bounded: past `maxEntries` a new
// record's entry is refused (the store has the intake journal trace its order alone). Every
// member runs under the store's pending lock.
class LivePrintHistoryHeldSet {
public:
    static constexpr int maxEntries = 2048;
    static constexpr int maxEvents = 64;

    // A print request waiting for its record's event to be committed.
    struct DurableWaiter {
        QFutureInterface<void> done;
        std::shared_ptr<QSemaphore> signal;
        static DurableWaiter make();
        // Finishes the future: cancelled when the event will not be written.
        void settle(bool written);
    };
    struct Pending {
        QString account;
        LivePrintHistoryRecord seed;
        QList<LivePrintHistoryEvent> events;
        // It holds its record's first event of this run, not yet committed.
        bool first = false;
        QList<DurableWaiter> waiters;
        // When its oldest event not yet written was queued (seconds since 1970).
        double queued = 0;
        // The intake journal's order of the events among `events` it keeps too.
        QList<qint64> laters;
    };
    using Entries = QHash<QString, Pending>;

    static QString key(const QString &account, const QString &id) { return account + u':' + id; }
    bool isFull() const { return m_entries.size() >= maxEntries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    Entries::iterator find(const QString &key) { return m_entries.find(key); }
    Entries::iterator begin() { return m_entries.begin(); }
    Entries::iterator end() { return m_entries.end(); }
    Entries::const_iterator begin() const { return m_entries.cbegin(); }
    Entries::const_iterator end() const { return m_entries.cend(); }
    Entries::const_iterator cbegin() const { return m_entries.cbegin(); }
    Entries::const_iterator cend() const { return m_entries.cend(); }
    Entries::iterator erase(Entries::iterator at) { return m_entries.erase(at); }
    void insert(const QString &key, Pending entry) { m_entries.insert(key, std::move(entry)); }
    // Adds the event to a held entry; past `maxEvents` its oldest goes: true when one went (a gap).
    static bool appendEvent(Pending &entry, const LivePrintHistoryEvent &event);
    // Puts the entries of a failed write back in front of anything newer for the same records.
    // Every one comes back, whatever the bound: an order taken in keeps its trace (the journal's
    // rewrite names the orders held) until its record is written. The bound refuses new orders
    // only, so the set holds at most one write's entries past it. True when events were lost (a
    // record past `maxEvents`).
    bool keepForRetry(const QString &account, QList<Pending> entries);

    // Up to `maximum` entries for a write, by account; only those holding a record's first event
    // (and the one of `requestKey`) when `urgentOnly`. Each first event taken goes to `traces` at
    // once, so the journal finds the order in one or the other.
    QHash<QString, QList<Pending>> take(int maximum, bool urgentOnly, const QString &requestKey,
                                        QHash<QString, QList<LivePrintHistoryRecord>> &traces);
    // The first traces held of the account's orders, each with its first event.
    QList<LivePrintHistoryRecord> firstTraces(const QString &account) const;
    // The oldest of the intake journal's entries the account's entries hold; `bound` without any.
    qint64 oldestLater(const QString &account, qint64 bound) const;
    bool hasWaiters() const;
    // No request waits on these entries any longer: each is told its event will not be written.
    void settleWaiters();

private:
    Entries m_entries;
};
