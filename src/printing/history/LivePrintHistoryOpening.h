#pragma once

#include "LivePrintHistoryIntake.h"

#include "LivePrintHistorySql.h"

#include <QString>

struct sqlite3;

// Opening an account's print history file, on the store's writer thread: the file is checked
// (a damaged one is set aside and the carry-over fills a fresh one), its tables brought up to
// date, the runs that ended without closing their sessions (a crash, a kill) recovered, with the
// orders they took in but never wrote, from their intake journals, and the records older than the
// retention cleaned up, then and daily. It also puts back a file whose folder was removed under
// the running store. A session of this very process is never taken for a dead run's.
//
// Threads: everything here runs on the store's writer thread, which owns the connections; it
// takes the store's pending lock only for the account flags and the queue it reads.
class LivePrintHistoryOpening {
public:
    using Interruption = LivePrintHistoryStore::Interruption;

    explicit LivePrintHistoryOpening(LivePrintHistoryStore &store);
    LivePrintHistoryOpening(const LivePrintHistoryOpening &) = delete;
    LivePrintHistoryOpening &operator=(const LivePrintHistoryOpening &) = delete;

    // The account's open connection, opened (checked, recovered, cleaned) on first use. Throws
    // HistorySql::StoreError.
    sqlite3 *database(const QString &account);
    // A write or read found the open database damaged: it is set aside, and the next open carries
    // what it still holds into a fresh one.
    void discardDamaged(const QString &account);
    // The open file no longer has its name (its folder was removed or renamed).
    static bool hasMoved(sqlite3 *db);
    // Copies what the moved file holds back under its name and drops the connection, so the next
    // write reopens the file there. False when it could not.
    bool restoreMoved(const QString &account);
    // Removes the sessions (and their records) that ended before the retention, and old label keys.
    void cleanup(sqlite3 *db, HistoryTime now, const QString &account);
    void dailyCleanup();

private:
    sqlite3 *openChecked(const QString &file);
    void recoverDeadOwners(sqlite3 *db, const QString &account);
    // The orders in the intake journals of runs that ended which the file does not hold yet are
    // written as those runs left them (waiting, under their sessions); the journals then go.
    void takeInEndedIntakes(sqlite3 *db, const QString &account);
    // One later entry of an ended run's journal, inside the take-in's transaction.
    void takeInLater(sqlite3 *db, const LivePrintHistoryIntake::Later &later);
    // SQLite's busy handler: waits within `busyTimeoutMs` (the stall watch marks a long wait).
    static int waitWhileBusy(void *opening, int count);
    void execute(sqlite3 *db, const char *sql, const QList<HistorySql::Value> &parameters = {});

    LivePrintHistoryStore &m_store;
    qint64 m_busySinceMs = 0;
};
