#include "LivePrintHistoryBulkMarks.h"
#include "LivePrintHistoryIntake.h"

#include "api/AppDiagnostics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

#include <sqlite3.h>

using namespace HistorySql;

LivePrintHistoryBulkMarks::LivePrintHistoryBulkMarks(LivePrintHistoryStore &store) : m_store(store) {}

void LivePrintHistoryBulkMarks::execute(sqlite3 *db, const char *sql, const QList<Value> &parameters)
{
    HistorySql::execute(db, sql, parameters, &m_store.m_statementEndedMs);
}

void LivePrintHistoryBulkMarks::endSession(const QString &account, const QString &session)
{
    if (account.isEmpty())
        return;
    const double time = m_store.now().unixSeconds();
    m_store.post([this, account, session, time] {
        queue(Write{account, Write::Kind::endSession, session, {}, std::nullopt, time, 0});
    });
}

void LivePrintHistoryBulkMarks::appendExisting(const QString &account, const QStringList &ids,
                                               const LivePrintHistoryEvent &event, qint64 later)
{
    if (ids.isEmpty() || account.isEmpty())
        return;
    m_store.post([this, account, ids, event, later] {
        // Pending records take the event in memory; the stored ones in one statement, however
        // many (a quit that cancels a huge backlog stays within its bound).
        QStringList stored;
        {
            QMutexLocker locker(&m_store.m_pendingLock);
            for (const QString &id : ids) {
                auto entry = m_store.m_pending.find(LivePrintHistoryHeldSet::key(account, id));
                if (entry == m_store.m_pending.end()) {
                    stored.append(id);
                    continue;
                }
                // Its label may be out: its own events settle it.
                if (LivePrintHistoryPolicy::requestMayHaveLeft(entry->events))
                    continue;
                if (LivePrintHistoryHeldSet::appendEvent(*entry, event))
                    m_store.m_coverageGaps.insert(account);
                entry->laters.append(later);
            }
            // Held now where a commit writes it: the records above, the stored rows' write below
            // (queued on this thread, before any commit).
            m_store.m_postedLaters.remove(later);
        }
        if (!stored.isEmpty())
            queue(Write{account, Write::Kind::appendExisting, QString(), stored, event, 0, later});
    });
}

void LivePrintHistoryBulkMarks::appendToWaitingInSession(const QString &account, const QString &session,
                                                         const QSet<QString> &excludingIDs,
                                                         const LivePrintHistoryEvent &event, qint64 later)
{
    if (account.isEmpty())
        return;
    m_store.post([this, account, session, excludingIDs, event, later] {
        // The records still pending take the event in memory, after their earlier events; their
        // stored rows are left to their own write, so none gets it twice or before those events.
        QStringList leftAlone(excludingIDs.cbegin(), excludingIDs.cend());
        {
            QMutexLocker locker(&m_store.m_pendingLock);
            for (auto it = m_store.m_pending.begin(); it != m_store.m_pending.end(); ++it) {
                if (it->account != account || it->seed.sessionID != session)
                    continue;
                if (!excludingIDs.contains(it->seed.id))
                    leftAlone.append(it->seed.id);
                if (it->events.isEmpty() || it->events.last().state != LivePrintHistoryState::waiting
                    || excludingIDs.contains(it->seed.id) || LivePrintHistoryPolicy::requestMayHaveLeft(it->events))
                    continue;
                if (LivePrintHistoryHeldSet::appendEvent(*it, event))
                    m_store.m_coverageGaps.insert(account);
                it->laters.append(later);
            }
            m_store.m_postedLaters.remove(later);
        }
        queue(Write{account, Write::Kind::appendToWaitingInSession, session, leftAlone, event, 0, later});
    });
}

void LivePrintHistoryBulkMarks::queue(Write write)
{
    const QString account = write.account;
    bool stalled = false;
    bool wasScheduled = false;
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        if (m_store.m_pendingBulk.size() >= LivePrintHistoryStore::maxPendingBulkWrites) {
            m_store.m_coverageGaps.insert(account);
            locker.unlock();
            AppDiagnostics::record(QStringLiteral("history session end or bulk mark not saved: too many waiting"),
                                   diagnosticsSource, QStringLiteral("bulk"), AppDiagnostics::Level::Error);
            // The journal alone keeps the mark, for the next start to write.
            if (write.later > 0)
                m_store.m_intake->keepLaters(account, {write.later});
            m_store.send({account, false, false});
            return;
        }
        m_store.m_pendingBulk.append(std::move(write));
        stalled = m_store.m_waitingToSave.contains(account);
        wasScheduled = m_store.m_drainScheduled;
        m_store.m_drainScheduled = true;
    }
    // Written at once; while writes fail the retry's pause holds.
    if (!stalled)
        m_store.drainUrgent();
    else
        m_store.requestDrain(false, wasScheduled);
}

void LivePrintHistoryBulkMarks::write(sqlite3 *db, const QList<Write> &writes, bool &complete)
{
    for (const Write &write : writes) {
        switch (write.kind) {
        case Write::Kind::endSession:
            execute(db,
                    "INSERT OR IGNORE INTO sessions(id,started,updated,ended,owner_pid,owner_started) "
                    "VALUES(?,?,?,?,?,?)",
                    {write.session, write.time, write.time, write.time, qint64(m_store.m_ownerPID),
                     m_store.m_ownerStarted});
            execute(db, "UPDATE sessions SET ended=? WHERE id=? AND ended IS NULL", {write.time, write.session});
            break;
        case Write::Kind::appendExisting: {
            const QString list =
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(write.ids)).toJson(QJsonDocument::Compact));
            qint64 undecodable = 0;
            query(db,
                  QStringLiteral("SELECT COUNT(*) FROM records WHERE state='waiting' AND NOT json_valid(body) AND "
                                 "id IN (SELECT value FROM json_each(?))"),
                  {list}, [&](sqlite3_stmt *s) { undecodable = sqlite3_column_int64(s, 0); });
            appendToWaitingRows(db, *write.event, "id IN (SELECT value FROM json_each(?))", {list});
            if (undecodable > 0) {
                m_store.noteUndecodable(write.account, int(undecodable), QStringLiteral("append-existing"));
                complete = false;
            }
            break;
        }
        case Write::Kind::appendToWaitingInSession: {
            const QString list =
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(write.ids)).toJson(QJsonDocument::Compact));
            appendToWaitingRows(db, *write.event, "session_id=? AND id NOT IN (SELECT value FROM json_each(?))",
                                {write.session, list});
            break;
        }
        }
    }
}

void LivePrintHistoryBulkMarks::appendToWaitingRows(sqlite3 *db, const LivePrintHistoryEvent &event,
                                                    const char *condition, QList<Value> parameters)
{
    // The event goes into each body where it lies; the state and the search text become what a
    // write of the whole record makes. A row whose print request may have left is not marked: a
    // mark over many cannot know whether its label went out.
    const QByteArray sql = QByteArrayLiteral(
        "UPDATE records SET state=?,body=json_insert(body,'$.events[#]',json(?)),search_text="
        "substr(search_text,1,length(search_text)-length(COALESCE(json_extract(body,'$.events[#-1].message'),"
        "json_extract(body,'$.events[#-1].m'),'')))||? WHERE state='waiting' AND json_valid(body) AND NOT ")
        + LivePrintHistoryPolicy::requestMayHaveLeftSql() + " AND " + condition;
    parameters.prepend(event.message.toLower());
    parameters.prepend(QString::fromUtf8(QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact)));
    parameters.prepend(LivePrintHistoryStates::toString(event.state));
    execute(db, sql.constData(), parameters);
}
