/*
 * Moves a damaged account database out of the way and copies what can still be read of it into the
 * fresh file that takes its place. setAside renames the file and gives back its new path;
 * carryOnNextOpen queues that path for the account, and carryPending takes it off the queue once a
 * fresh connection is open and runs the copy. The copy is one transaction on the fresh database,
 * so it lands whole or not at all. Three maps keyed by account, shared under m_lock, hold the path
 * set aside, the path still to carry and the result.
 */
#include "LivePrintHistoryCarryOver.h"
#include "LivePrintHistorySql.h"

#include "api/AppDiagnostics.h"
#include "core/JsonDecodeError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

using namespace HistorySql;

namespace {
const QString kDamagedInfix = QStringLiteral(".damaged-");
// Reads a table of a damaged file in rowid order, stepping over pages that cannot be read (the
// seek past a bad leaf is pushed further on each failure). False when some rows were skipped.
bool scanReadable(sqlite3 *db, const QByteArray &select, const std::function<void(sqlite3_stmt *)> &row)
{
    // The store never sets a rowid: they count up from 1.
    qint64 after = 0;
    // Distance of the next skip: it doubles with each failure in a row and returns to 1 once a row
    // is read. With 100 as the last rowid read, failures move the seek to 101, 103, then 107, so a
    // long bad stretch is crossed in few tries.
    qint64 jump = 1;
    bool complete = true;
    // The budget of 64 failures covers the whole scan and is not renewed by good rows, so a badly
    // damaged table cannot hold the scan for long.
    for (int failures = 0; failures < 64;) {
        sqlite3_stmt *statement = nullptr;
        // Prepared anew on each pass, since a failed step ends the read and the next one starts
        // from a new bound. A table that cannot be queried at all ends the scan here.
        if (sqlite3_prepare_v2(db, select.constData(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
            sqlite3_finalize(statement);
            return false;
        }
        sqlite3_bind_int64(statement, 1, after);
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            // Column 0 of every select must be the rowid. It is noted before the callback runs, so
            // a later seek starts past this row and never hands it over twice.
            after = sqlite3_column_int64(statement, 0);
            jump = 1;
            row(statement);
        }
        sqlite3_finalize(statement);
        // Reaching the end still reports false if an earlier pass had to skip.
        if (result == SQLITE_DONE)
            return complete;
        complete = false;
        ++failures;
        // Checked before adding, because signed overflow is undefined; past this point no rowid
        // could be left to read.
        if (after > std::numeric_limits<qint64>::max() - jump)
            return false;
        after += jump;
        jump = jump > std::numeric_limits<qint64>::max() / 2 ? jump : jump * 2;
    }
    return false;
}
} // namespace

// Holds a reference, so the counter must outlive this object. The copy passes it to every execute
// on the fresh database.
LivePrintHistoryCarryOver::LivePrintHistoryCarryOver(std::atomic<qint64> &progress) : m_progress(progress) {}

void LivePrintHistoryCarryOver::noteSetAside(const QString &account, const QString &aside)
{
    QMutexLocker locker(&m_lock);
    m_setAside.insert(account, aside);
}

// One path per account: queuing another before the next open replaces the first.
void LivePrintHistoryCarryOver::carryOnNextOpen(const QString &account, const QString &aside)
{
    QMutexLocker locker(&m_lock);
    m_toCarry.insert(account, aside);
}

std::optional<LivePrintHistoryCarryOver::CarriedOver> LivePrintHistoryCarryOver::carryPending(const QString &account,
                                                                                              sqlite3 *fresh)
{
    QString from;
    {
        QMutexLocker locker(&m_lock);
        // Taking removes the entry, so a queued file is carried once even if the account is opened
        // again. An absent account gives an empty path.
        from = m_toCarry.take(account);
    }
    if (from.isEmpty())
        return std::nullopt;
    // Runs without the lock, so threads asking for damagedCopy or carriedOver do not wait for a
    // long copy.
    const CarriedOver carried = carry(from, fresh);
    QMutexLocker locker(&m_lock);
    m_carried.insert(account, carried);
    return carried;
}

std::optional<QString> LivePrintHistoryCarryOver::damagedCopy(const QString &account) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_setAside.constFind(account);
    return found == m_setAside.cend() ? std::nullopt : std::optional<QString>(*found);
}

// No value means no carry has finished for the account; a result whose lost count is empty means
// the number lost is unknown.
std::optional<LivePrintHistoryCarryOver::CarriedOver> LivePrintHistoryCarryOver::carriedOver(const QString &account) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_carried.constFind(account);
    return found == m_carried.cend() ? std::nullopt : std::optional<CarriedOver>(*found);
}

QString LivePrintHistoryCarryOver::setAside(const QString &file)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = file.chopped(HistorySql::databaseSuffix.size()) + kDamagedInfix + stamp;
    QString aside = base + HistorySql::databaseSuffix;
    // The stamp is only as fine as a second, and QFile::rename does not overwrite. A second file
    // set aside within the same second gets "-2", the next "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + u'-' + QString::number(n) + HistorySql::databaseSuffix;
    if (!QFile::rename(file, aside))
        throw StoreError("cannot set the damaged database aside");
    // Its journal belongs to it: a fresh file must never replay the old one's pages.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // SQLite finds these files by the database's name plus the suffix, so they follow the
        // rename and the old copy keeps pages not yet merged into it. One that cannot be moved is
        // removed, losing those pages.
        if (QFileInfo::exists(file + suffix) && !QFile::rename(file + suffix, aside + suffix))
            QFile::remove(file + suffix);
    }
    return aside;
}

LivePrintHistoryCarryOver::CarriedOver LivePrintHistoryCarryOver::carry(const QString &aside, sqlite3 *fresh)
{
    CarriedOver carried;
    sqlite3 *old = nullptr;
    const QByteArray path = HistorySql::openPath(aside);
    if (sqlite3_open_v2(path.constData(), &old, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK || !old) {
        // SQLite can hand back a handle even when opening fails, and it must still be closed.
        sqlite3_close_v2(old);
        carried.lost.reset();
        AppDiagnostics::record(QStringLiteral("damaged history database unreadable, nothing carried over"),
                               HistorySql::diagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
        // This early return passes by the flag written at the end, so the gap is stored here.
        sqlite3_exec(fresh, HistorySql::storeGap, nullptr, nullptr, nullptr);
        return carried;
    }
    // A file shorter than its header says is refused whole otherwise; the pages it still has are read.
    sqlite3_exec(old, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
    // Stays -1 when neither count can be read, which later keeps the number lost from being worked
    // out.
    int total = -1;
    sqlite3_stmt *counting = nullptr;
    // The index is a tree of its own: often whole where the table's pages are not.
    for (const char *sql : {"SELECT COUNT(*) FROM records INDEXED BY ix_records_session", "SELECT COUNT(*) FROM records"}) {
        if (sqlite3_prepare_v2(old, sql, -1, &counting, nullptr) == SQLITE_OK && counting
            && sqlite3_step(counting) == SQLITE_ROW)
            total = int(sqlite3_column_int64(counting, 0));
        sqlite3_finalize(counting);
        counting = nullptr;
        if (total >= 0)
            break;
    }
    bool complete = true;
    try {
        // Takes the write lock up front. It stands outside the inner try because there is nothing
        // to roll back if it fails.
        execute(fresh, "BEGIN IMMEDIATE", {}, &m_progress);
        try {
            complete = scanReadable(old,
                                    "SELECT rowid,id,started,updated,ended,owner_pid,owner_started,room_id,room_name "
                                    "FROM sessions WHERE rowid>? ORDER BY rowid",
                                    [&](sqlite3_stmt *s) {
                                        // An open session stays open: its owner may still be writing to it.
                                        const std::optional<double> ended = columnTime(s, 4);
                                        // A missing end time travels as -1 and NULLIF turns it
                                        // back into NULL.
                                        execute(fresh,
                                                "INSERT OR IGNORE INTO sessions(id,started,updated,ended,owner_pid,"
                                                "owner_started,room_id,room_name) VALUES(?,?,?,NULLIF(?,-1),?,?,?,?)",
                                                {columnText(s, 1), columnTime(s, 2).value_or(0), columnTime(s, 3).value_or(0),
                                                 ended ? *ended : -1.0,
                                                 qint64(sqlite3_column_int64(s, 5)), columnTime(s, 6).value_or(0),
                                                 columnText(s, 7), columnText(s, 8)},
                                                &m_progress);
                                    })
                && complete;
            // The scan stands left of && so that it runs even when an earlier table was
            // incomplete; the other way round, one bad page in sessions would skip all records.
            complete = scanReadable(old,
                                    "SELECT rowid,id,session_id,created,state,body,search_text FROM records "
                                    "WHERE rowid>? ORDER BY rowid",
                                    [&](sqlite3_stmt *s) {
                                        const QByteArray body = columnBytes(s, 5);
                                        try {
                                            // Only tests that the body decodes; the result is
                                            // dropped and the stored bytes are copied as they are.
                                            // A row that fails is left out and shows up as lost,
                                            // since the total includes it.
                                            LivePrintHistoryRecord::fromStoredJsonBytes(body, columnText(s, 1),
                                                                                        columnText(s, 2));
                                        } catch (const JsonDecodeError &) {
                                            return;
                                        }
                                        execute(fresh,
                                                "INSERT OR IGNORE INTO records(id,session_id,created,state,body,"
                                                "search_text) VALUES(?,?,?,?,?,?)",
                                                {columnText(s, 1), columnText(s, 2), columnTime(s, 3).value_or(0),
                                                 columnText(s, 4), QString::fromUtf8(body), columnText(s, 6)},
                                                &m_progress);
                                        ++carried.records;
                                    })
                && complete;
            // The label keys keep a restart in the running batch from printing a comment again.
            complete = scanReadable(old,
                                    "SELECT rowid,batch,key,manual,created FROM labels WHERE rowid>? ORDER BY rowid",
                                    [&](sqlite3_stmt *s) {
                                        execute(fresh,
                                                "INSERT OR IGNORE INTO labels(batch,key,manual,created) VALUES(?,?,?,?)",
                                                {columnText(s, 1), columnText(s, 2), qint64(sqlite3_column_int64(s, 3)),
                                                 columnTime(s, 4).value_or(0)},
                                                &m_progress);
                                    })
                && complete;
            // An unseen notice of the damaged file (a run that ended abruptly, records known lost)
            // is the merchant's still: it goes over with the records.
            QList<std::pair<QString, QString>> notices;
            sqlite3_stmt *reading = nullptr;
            if (sqlite3_prepare_v2(old, "SELECT key,value FROM metadata WHERE key IN ('interrupted_run','coverage_gap')",
                                   -1, &reading, nullptr) == SQLITE_OK && reading) {
                while (sqlite3_step(reading) == SQLITE_ROW)
                    notices.append({columnText(reading, 0), columnText(reading, 1)});
            }
            sqlite3_finalize(reading);
            // Written after the read is finished, replacing any value the fresh database already
            // has under the same key.
            for (const auto &[key, value] : std::as_const(notices))
                execute(fresh, "INSERT OR REPLACE INTO metadata(key,value) VALUES(?,?)", {key, value}, &m_progress);
            execute(fresh, "COMMIT", {}, &m_progress);
        } catch (...) {
            // Plain sqlite3_exec reports failure by its return code, so the first error is the one
            // rethrown.
            sqlite3_exec(fresh, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const std::exception &error) {
        AppDiagnostics::record(QStringLiteral("carrying the damaged history over failed: ") + QString::fromUtf8(error.what()),
                               HistorySql::diagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
        // The rollback undid every insert, so nothing counts as carried.
        carried.records = 0;
        complete = false;
    }
    sqlite3_close_v2(old);
    // With 120 counted and 113 carried, 7 are lost. If the count came out lower than what a
    // complete scan carried, the result is held at 0. After an incomplete scan, a total no higher
    // than the carried number proves nothing and is not used.
    if (total >= 0 && (complete || total > carried.records))
        carried.lost = std::max(0, total - carried.records);
    // The gap flag below is written after the transaction, so a rollback cannot take it away. An
    // empty count compares unequal to 0, so an unknown loss raises it too.
    AppDiagnostics::record(QStringLiteral("damaged history: %1 record(s) carried over, %2 could not be read")
                               .arg(carried.records)
                               .arg(carried.lost ? QString::number(*carried.lost) : QStringLiteral("an unknown number")),
                           HistorySql::diagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
    // Opening reads the flag back and raises the warning.
    if (carried.lost != 0)
        sqlite3_exec(fresh, HistorySql::storeGap, nullptr, nullptr, nullptr);
    return carried;
}
