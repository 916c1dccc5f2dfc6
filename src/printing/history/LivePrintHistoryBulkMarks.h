#pragma once

#include "LivePrintHistorySql.h"

#include <QSet>
#include <QString>
#include <QStringList>

struct sqlite3;

// Session ends and the marks that touch many records at once (orders called off, a live's waiting
// orders ended). The records still pending take the event in memory, on the writer thread; the
// stored rows take it in one statement at the start of the account's next transaction, so a quit
// that cancels a huge backlog stays within its bound. They wait, like the events, while writes
// fail.
//
// Threads: the public functions from any thread (their work is posted to the writer thread);
// `write` on the writer thread inside its transaction. The queue is the store's (m_pendingBulk,
// under its pending lock).
class LivePrintHistoryBulkMarks {
public:
    using Write = LivePrintHistoryStore::BulkWrite;

    explicit LivePrintHistoryBulkMarks(LivePrintHistoryStore &store);
    LivePrintHistoryBulkMarks(const LivePrintHistoryBulkMarks &) = delete;
    LivePrintHistoryBulkMarks &operator=(const LivePrintHistoryBulkMarks &) = delete;

    void endSession(const QString &account, const QString &session);
    // `later`: the mark's place in the intake journal's order, which the store took as it was journaled.
    void appendExisting(const QString &account, const QStringList &ids, const LivePrintHistoryEvent &event,
                        qint64 later);
    void appendToWaitingInSession(const QString &account, const QString &session, const QSet<QString> &excludingIDs,
                                  const LivePrintHistoryEvent &event, qint64 later);
    // Writer thread, inside the account's transaction.
    void write(sqlite3 *db, const QList<Write> &writes, bool &complete);

private:
    // Writer thread: queues a session end or bulk mark and writes it with the next transaction.
    void queue(Write write);
    // One statement: adds `event` to every waiting row that `condition` (with `parameters`) selects.
    void appendToWaitingRows(sqlite3 *db, const LivePrintHistoryEvent &event, const char *condition,
                             QList<HistorySql::Value> parameters);
    void execute(sqlite3 *db, const char *sql, const QList<HistorySql::Value> &parameters = {});

    LivePrintHistoryStore &m_store;
};
