#pragma once

#include "LivePrintHistoryStore.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <optional>

struct sqlite3;

// The carry-over of a damaged print history file. A database that fails its check on opening, or
// whose write finds it damaged, is set aside under a dated name (kept for support), and the fresh
// file that takes its name takes over what can still be read of it: the sessions, the readable
// records, the label keys, and the notices the merchant has not seen yet (the note of a run that
// ended abruptly, the flag of records known lost).
//
// Threads: the store's writer thread sets files aside and carries them over; any thread reads
// `damagedCopy` and `carriedOver`. Its maps are guarded by its own lock.
class LivePrintHistoryCarryOver {
public:
    using CarriedOver = LivePrintHistoryStore::CarriedOver;

    // `progress` takes the time each statement on the fresh file ended (the stall watch reads it).
    explicit LivePrintHistoryCarryOver(std::atomic<qint64> &progress);

    // Renames the file (and its journal) to a dated name beside it; returns the new path. Throws
    // when the file cannot be renamed.
    static QString setAside(const QString &file);
    // The account's file was set aside in this run, as `aside`.
    void noteSetAside(const QString &account, const QString &aside);
    // The next open of the account carries what `aside` still holds into the fresh file.
    void carryOnNextOpen(const QString &account, const QString &aside);
    // Writer thread, on opening the account's fresh file: carries over what was left for it, once.
    std::optional<CarriedOver> carryPending(const QString &account, sqlite3 *fresh);

    std::optional<QString> damagedCopy(const QString &account) const;
    std::optional<CarriedOver> carriedOver(const QString &account) const;

private:
    CarriedOver carry(const QString &aside, sqlite3 *fresh);

    std::atomic<qint64> &m_progress;
    mutable QMutex m_lock;
    QHash<QString, QString> m_setAside;
    QHash<QString, QString> m_toCarry;
    QHash<QString, CarriedOver> m_carried;
};
