/*
 * Opens each account's history as its own SQLite database and hands out one cached connection per
 * account. A new connection is checked for damage, given its tables, columns and indexes, then
 * passed through three steps in a fixed order: orders left in ended runs' intake files are taken
 * in, records of processes that are gone get an outcome, and sessions past their retention are
 * deleted. Only after that does the connection enter the store's maps. A damaged file is moved
 * aside so that a fresh one can take its name. The maps, locks and pending writes belong to the
 * store; this code works on them through `m_store`.
 */
#include "LivePrintHistoryOpening.h"
#include "LivePrintHistoryCarryOver.h"
#include "LivePrintHistoryIntake.h"
#include "LivePrintHistoryReads.h"
#include "LivePrintHistoryStallWatch.h"

#include "api/AppDiagnostics.h"
#include "core/JsonDecodeError.h"
#include "platform/OwnerProcess.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <limits>

using namespace HistorySql;

namespace {
// A session with `ended` NULL is still open. `owner_pid` and `owner_started` together name the
// process that runs it, because a pid alone can be reused after that process ends. Times here are
// seconds since 1970.
const char *const kCreateSessions =
    "CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY, started REAL NOT NULL, updated REAL NOT NULL, ended "
    "REAL,owner_pid INTEGER NOT NULL DEFAULT 0,owner_started REAL NOT NULL DEFAULT 0,room_id TEXT NOT NULL DEFAULT "
    "'',room_name TEXT NOT NULL DEFAULT '')";
// `state` is kept beside the body so that waiting records can be selected in SQL without decoding
// JSON. The recovery can therefore still settle a record whose body no longer reads.
const char *const kCreateRecords =
    "CREATE TABLE IF NOT EXISTS records(id TEXT PRIMARY KEY, session_id TEXT NOT NULL, created REAL NOT NULL, state "
    "TEXT NOT NULL, body TEXT NOT NULL,search_text TEXT NOT NULL DEFAULT '')";
const char *const kCreateMetadata = "CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY,value TEXT NOT NULL)";
const char *const kIndexSession = "CREATE INDEX IF NOT EXISTS ix_records_session ON records(session_id,created DESC)";
const char *const kIndexState = "CREATE INDEX IF NOT EXISTS ix_records_state ON records(state,created DESC)";
// The window's pages come newest first, with or without a filter; the session beside the time
// lets a room's page be picked from the index alone.
const char *const kIndexCreated = "CREATE INDEX IF NOT EXISTS ix_records_created ON records(created DESC,session_id)";
// Per sorting batch (as a token), the tokens of comments whose label may exist.
const char *const kCreateLabels = "CREATE TABLE IF NOT EXISTS labels(batch TEXT NOT NULL,key TEXT NOT NULL,manual "
                                  "INTEGER NOT NULL,created REAL NOT NULL,PRIMARY KEY(batch,key))";
// One row holds the note for the whole database, so a write replaces the earlier one. Join it with
// what is stored first, as `recoverDeadOwners` does, or the earlier counts are lost.
const char *const kStoreInterruption = "INSERT OR REPLACE INTO metadata(key,value) VALUES('interrupted_run',?)";

// Columns added after the first release, in the order they were added.
struct AddedColumn {
    const char *name;
    const char *definition;
};
// Must agree with the definitions in `kCreateSessions`. SQLite adds a NOT NULL column to an
// existing table only with a default that is not NULL, so a new entry needs one too.
const AddedColumn kSessionColumns[] = {
    {"owner_pid", "INTEGER NOT NULL DEFAULT 0"},
    {"owner_started", "REAL NOT NULL DEFAULT 0"},
    {"room_id", "TEXT NOT NULL DEFAULT ''"},
    {"room_name", "TEXT NOT NULL DEFAULT ''"},
};
} // namespace

LivePrintHistoryOpening::LivePrintHistoryOpening(LivePrintHistoryStore &store) : m_store(store) {}

void LivePrintHistoryOpening::execute(sqlite3 *db, const char *sql, const QList<Value> &parameters)
{
    HistorySql::execute(db, sql, parameters, &m_store.m_statementEndedMs);
}

// SQLite's busy handler: returning 1 tries the lock again, returning 0 lets the statement fail as
// busy. The pauses grow from 1 ms and the first twelve add up to 328 ms; after those each is 100
// ms. The limit is measured on the clock and not by adding up pauses, since a sleep can last
// longer than asked.
int LivePrintHistoryOpening::waitWhileBusy(void *context, int count)
{
    auto *opening = static_cast<LivePrintHistoryOpening *>(context);
    const qint64 now = steadyMs();
    // SQLite counts from 0 again for each new lock it waits on, so this starts a fresh time limit.
    if (count == 0)
        opening->m_busySinceMs = now;
    const qint64 waited = now - opening->m_busySinceMs;
    if (waited >= LivePrintHistoryStore::busyTimeoutMs)
        return 0;
    static constexpr int pauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const int pause = count < int(std::size(pauses)) ? pauses[count] : 100;
    // The last pause is cut to the time left: with 30 ms to go, a pause of 100 ms becomes 30 ms.
    sqlite3_sleep(int(std::min<qint64>(pause, LivePrintHistoryStore::busyTimeoutMs - waited)));
    return 1;
}

// True when the file behind the open connection no longer stands under the name it was opened by.
// A check that itself fails counts as not moved.
bool LivePrintHistoryOpening::hasMoved(sqlite3 *db)
{
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

// The open connection still reaches the moved file's contents, so they are copied from it into a
// new file under the expected name. On success the old connection leaves the maps and the next
// `database()` call opens the copy. On failure the connection stays cached and false is returned.
bool LivePrintHistoryOpening::restoreMoved(const QString &account)
{
    const QString key = m_store.token(account);
    sqlite3 *db = m_store.m_databases.value(key);
    const QString file = m_store.databasePath(account);
    // Another file took the name meanwhile: it is left alone and the writes keep waiting.
    if (!db || !PrivateFiles::makeFolder(m_store.m_root) || (QFileInfo::exists(file) && QFileInfo(file).size() > 0)
        || !PrivateFiles::prepareFile(file))
        return false;
    try {
        // `VACUUM INTO` accepts a target that is missing or empty, which is why a file with
        // contents was ruled out above. The copy includes what is still in the write-ahead log.
        execute(db, "VACUUM INTO ?", {file});
    } catch (const std::exception &error) {
        // A partial copy must go: its size would make each later attempt stop at the check for
        // another file under the name.
        QFile::remove(file);
        AppDiagnostics::record(QStringLiteral("moved history file not restored: ") + QString::fromUtf8(error.what()),
                               diagnosticsSource, QStringLiteral("drain"), AppDiagnostics::Level::Error);
        return false;
    }
    m_store.m_databases.remove(key);
    m_store.m_databaseAccounts.remove(key);
    m_store.m_reads->closed(key);
    sqlite3_close_v2(db);
    AppDiagnostics::record(QStringLiteral("moved history file restored under its name"), diagnosticsSource,
                           QStringLiteral("drain"), AppDiagnostics::Level::Error);
    return true;
}

// Counts the order and puts its name first. `orders` goes on counting past `maxNamed` while the
// oldest names drop off, so the two can differ. Call it oldest first, or the wrong names are
// dropped.
void LivePrintHistoryStore::Interruption::note(const LivePrintHistoryRecord &record)
{
    ++orders;
    // Noted oldest first; the newest orders are the ones the merchant still remembers.
    named.prepend(record.user + u' ' + record.content);
    if (named.size() > maxNamed)
        named.removeLast();
}

// `this` is the earlier note and `later` the newer one, whose names stay in front. An earlier note
// of 2 orders in 1 run joined with 3 orders in 1 run gives 5 orders in 2 runs; older names only
// fill the places left up to `maxNamed`.
LivePrintHistoryStore::Interruption LivePrintHistoryStore::Interruption::joined(const Interruption &later) const
{
    Interruption both = later;
    both.orders += orders;
    both.runs += runs;
    for (const QString &name : named) {
        if (both.named.size() < maxNamed)
            both.named.append(name);
    }
    return both;
}

QByteArray LivePrintHistoryStore::Interruption::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("orders"), orders},
                                     {QStringLiteral("runs"), runs},
                                     {QStringLiteral("named"), QJsonArray::fromStringList(named)}})
        .toJson(QJsonDocument::Compact);
}

// Text that is not a JSON object ends up as an empty object, fails the test on `orders` and gives
// no note. A missing or unusable `runs` or `named` does not reject the note.
std::optional<LivePrintHistoryStore::Interruption> LivePrintHistoryStore::Interruption::fromJson(const QByteArray &bytes)
{
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const QJsonValue orders = o.value(QStringLiteral("orders"));
    // JSON numbers are doubles, so the range is tested before the conversion to int.
    if (!orders.isDouble() || orders.toDouble() < 0 || orders.toDouble() > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    Interruption interruption;
    interruption.orders = orders.toInt();
    // Notes written before runs were counted stand for one.
    const QJsonValue runs = o.value(QStringLiteral("runs"));
    if (runs.isDouble() && runs.toDouble() >= 1 && runs.toDouble() <= double(std::numeric_limits<int>::max()))
        interruption.runs = runs.toInt();
    for (const QJsonValue &name : o.value(QStringLiteral("named")).toArray()) {
        if (name.isString() && interruption.named.size() < maxNamed)
            interruption.named.append(name.toString());
    }
    return interruption;
}

// Returns whether the account's mark changed. `database()` uses this to log a refused link once
// and not at each attempt; a successful open clears the mark, so a link that comes back is logged
// again.
bool LivePrintHistoryStore::noteLinkedDatabase(const QString &account, bool linked)
{
    QMutexLocker locker(&m_pendingLock);
    if (!linked)
        return m_linkedDatabases.remove(account);
    if (m_linkedDatabases.contains(account))
        return false;
    m_linkedDatabases.insert(account);
    return true;
}

bool LivePrintHistoryStore::isDatabaseLinked(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    return m_linkedDatabases.contains(account);
}

// Returns the account's ready connection, opening it on first use. It throws when the account is
// empty, the folder cannot be made or the file cannot be opened. A damaged file alone is replaced
// and opened again. If a step after the open fails, nothing is cached and the next call goes
// through them all again.
sqlite3 *LivePrintHistoryOpening::database(const QString &account)
{
    if (account.isEmpty())
        throw StoreError("empty account");
    const QString key = m_store.token(account);
    if (sqlite3 *cached = m_store.m_databases.value(key))
        return cached;
    // Before the database: a locked one must not hide what the last run left.
    m_store.m_stallWatch->readEndedRun(account);
    if (!PrivateFiles::makeFolder(m_store.m_root))
        throw StoreError("cannot create the history folder");

    const QString file = QDir(m_store.m_root).filePath(key + databaseSuffix);
    sqlite3 *db = nullptr;
    try {
        db = openChecked(file);
        m_store.noteLinkedDatabase(account, false);
    } catch (const StoreError &error) {
        // Tested before damage, so that a link is reported and left in place and never goes down
        // the path that sets a file aside.
        if (isLinkedFile(error)) {
            if (m_store.noteLinkedDatabase(account, true))
                AppDiagnostics::record(QStringLiteral("history database refused: a link stands in its place: ") + file,
                                       diagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
            throw;
        }
        if (!error.damaged())
            throw;
        // A damaged file is kept aside for support and the history starts again in a fresh one.
        const QString aside = LivePrintHistoryCarryOver::setAside(file);
        AppDiagnostics::record(QStringLiteral("damaged history database set aside: ") + aside + u' '
                                   + QString::fromUtf8(error.what()),
                               diagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
        m_store.m_carryOver->noteSetAside(account, aside);
        // The name is free now, so this creates an empty database. A second failure is not caught
        // here and goes to the caller.
        db = openChecked(file);
        m_store.m_carryOver->carryOnNextOpen(account, aside);
    }
    if (m_store.m_carryOver->carryPending(account, db))
        m_store.send({account, true, false, false});
    try {
        // The order matters. The recovery asks which runs were quit, so those marks are forgotten
        // only after it. It also gives dead sessions their end, and the cleanup deletes none
        // without one, so a session long past its retention goes in this same open.
        recoverDeadOwners(db, account);
        m_store.m_stallWatch->forgetQuitRuns(account);
        cleanup(db, m_store.now(), account);

        // Read after the recovery and the cleanup, so it includes what the recovery has just noted
        // and leaves out what the cleanup has cleared.
        std::optional<Interruption> interruption;
        query(db, QString::fromLatin1(readInterruption), {},
              [&](sqlite3_stmt *s) { interruption = Interruption::fromJson(columnBytes(s, 0)); });
        if (interruption) {
            {
                QMutexLocker locker(&m_store.m_pendingLock);
                m_store.m_interruptions.insert(account, *interruption);
            }
            m_store.send({account, true, false, false});
        }
        // Only the presence of the row counts; its value is not read.
        bool gapStored = false;
        query(db, QString::fromLatin1(readGap), {}, [&](sqlite3_stmt *) { gapStored = true; });
        if (gapStored) {
            m_store.joinGap(account);
            m_store.send({account, false, false});
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    // Entered last, so a connection found in the map has been through the recovery and the
    // cleanup. The account is kept beside it because `dailyCleanup` starts from the key and needs
    // the account itself.
    m_store.m_databases.insert(key, db);
    m_store.m_databaseAccounts.insert(key, account);
    m_store.m_reads->opened(key);
    return db;
}

// For damage met while the database is in use. The connection is dropped and closed before its
// file is set aside, so nothing goes on writing to it. It works without an open connection too. A
// failure to set the file aside is not reported to the caller, and the next open runs the full
// check again.
void LivePrintHistoryOpening::discardDamaged(const QString &account)
{
    const QString key = m_store.token(account);
    sqlite3 *db = m_store.m_databases.take(key);
    m_store.m_databaseAccounts.remove(key);
    m_store.m_reads->closed(key);
    if (db)
        sqlite3_close_v2(db);
    try {
        const QString aside = LivePrintHistoryCarryOver::setAside(m_store.databasePath(account));
        AppDiagnostics::record(QStringLiteral("damaged history database set aside: ") + aside, diagnosticsSource,
                               QStringLiteral("write"), AppDiagnostics::Level::Error);
        m_store.m_carryOver->noteSetAside(account, aside);
        // The next open carries what can be read into the fresh file.
        m_store.m_carryOver->carryOnNextOpen(account, aside);
        m_store.send({account, true, false, false});
    } catch (const std::exception &) {
        // The next open checks the file again.
    }
}

// Returns an open, checked connection with the current schema, or throws with the connection
// already closed. The schema steps change only what is absent, so they can run at each open, on a
// new file as on an old one.
sqlite3 *LivePrintHistoryOpening::openChecked(const QString &file)
{
    sqlite3 *db = nullptr;
    PrivateFiles::prepareFile(file); // its WAL and shared memory take its mode
    // A link in its place is refused, not written through: the history stays in its own folder.
    const QByteArray path = openPath(file);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK || !db) {
        // A failed open usually still yields a handle, which holds the error and has to be closed.
        // Text and code are therefore read before the close; a null handle means SQLite had no
        // memory for one.
        const QByteArray detail = db ? QByteArray(sqlite3_errmsg(db)) : QByteArrayLiteral("out of memory");
        const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
        sqlite3_close_v2(db);
        throw StoreError("open: " + detail, code);
    }
    try {
        // Set before the first statement, so that the check and the schema changes also wait for a
        // lock held elsewhere.
        sqlite3_busy_handler(db, &LivePrintHistoryOpening::waitWhileBusy, this);
        // A truncated file or bytes overwritten in its pages: known now, not at some later write.
        QStringList problems;
        query(db, QStringLiteral("PRAGMA quick_check"), {}, [&](sqlite3_stmt *s) { problems.append(columnText(s, 0)); });
        // An intact database answers with the single row "ok"; otherwise there is one row per
        // problem. The error carries SQLITE_CORRUPT so that `database()` can tell damage from
        // other failures, and the joined text is cut to 200 characters.
        if (problems != QStringList{QStringLiteral("ok")})
            throw StoreError("quick_check: " + problems.join(u"; ").left(200).toUtf8(), SQLITE_CORRUPT);
        execute(db, "PRAGMA journal_mode=WAL");
        // Unlike the journal mode, this setting is not kept in the file and has to be made on each
        // connection. With the write-ahead log a power cut may cost the last commits but does not
        // damage the database.
        execute(db, "PRAGMA synchronous=NORMAL");
        execute(db, kCreateSessions);
        execute(db, kCreateRecords);
        execute(db, kCreateMetadata);
        execute(db, kCreateLabels);

        // `CREATE TABLE IF NOT EXISTS` leaves an older table as it is, so its columns are compared
        // and the absent ones added. Column 1 of `table_info` is the name.
        QSet<QString> sessionColumns;
        query(db, QStringLiteral("PRAGMA table_info(sessions)"), {},
              [&](sqlite3_stmt *s) { sessionColumns.insert(columnText(s, 1)); });
        for (const AddedColumn &column : kSessionColumns) {
            if (!sessionColumns.contains(QString::fromLatin1(column.name))) {
                const QByteArray alter =
                    QByteArrayLiteral("ALTER TABLE sessions ADD COLUMN ") + column.name + ' ' + column.definition;
                execute(db, alter.constData());
            }
        }
        bool hasSearchText = false;
        query(db, QStringLiteral("PRAGMA table_info(records)"), {},
              [&](sqlite3_stmt *s) { hasSearchText = hasSearchText || columnText(s, 1) == u"search_text"; });
        if (!hasSearchText)
            execute(db, "ALTER TABLE records ADD COLUMN search_text TEXT NOT NULL DEFAULT ''");
        execute(db, kIndexSession);
        execute(db, kIndexState);
        // Files of earlier builds get these once, in place; IF NOT EXISTS keeps later opens cheap.
        execute(db, kIndexCreated);
        execute(db, indexRelated);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

// Stores what ended runs had taken in but not written, all runs in one transaction. The intake
// files are removed only after the commit: if the process stops in between, they are read again
// and records already stored are skipped.
void LivePrintHistoryOpening::takeInEndedIntakes(sqlite3 *db, const QString &account)
{
    const auto ended = LivePrintHistoryIntake::readEnded(
        m_store.m_root, LivePrintHistoryStore::token(account),
        [this](qint64 pid, double started) {
            // Tells which runs still count as running. This process is tested first, so its own
            // intake is kept whatever the liveness check answers.
            return m_store.isThisProcess(pid, started) || OwnerProcess::isAlive(qint32(pid), started);
        },
        m_store.m_intake->runName());
    if (ended.isEmpty())
        return;
    int unreadable = 0;
    // Takes the write lock at once, so any wait for another writer comes here and not halfway
    // through the work.
    execute(db, "BEGIN IMMEDIATE");
    try {
        for (const LivePrintHistoryIntake::Ended &run : ended) {
            unreadable += run.unreadable;
            for (const LivePrintHistoryRecord &record : run.records) {
                bool stored = false;
                query(db, QStringLiteral("SELECT 1 FROM records WHERE id=?"), {record.id},
                      [&](sqlite3_stmt *) { stored = true; });
                // The stored record stays as it is, since it may hold later events that the
                // intake's copy lacks.
                if (stored)
                    continue;
                // Under its run's session, which the recovery below then ends.
                execute(db,
                        "INSERT OR IGNORE INTO sessions(id,started,updated,owner_pid,owner_started,room_id,room_name) "
                        "VALUES(?,?,?,?,?,?,?)",
                        {record.sessionID, record.received.unixSeconds(), record.latest().time.unixSeconds(), run.pid,
                         run.started, record.roomID.value_or(QString()), record.roomName.value_or(QString())});
                m_store.save(db, record);
            }
            // Then what was said of them, in its order: the merchant's answers and the marks
            // that keep a declined or failed order from printing by itself when it comes again.
            for (const LivePrintHistoryIntake::Later &later : run.later)
                takeInLater(db, later);
        }
        // The gap mark is part of the same transaction, so it cannot be lost while the records
        // beside it are kept.
        if (unreadable > 0)
            execute(db, storeGap);
        execute(db, "COMMIT");
    } catch (...) {
        // Called directly and its result ignored, so a failing rollback cannot take the place of
        // the error being rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (unreadable > 0)
        m_store.noteUndecodable(account, unreadable, QStringLiteral("intake"));
    for (const LivePrintHistoryIntake::Ended &run : ended)
        LivePrintHistoryIntake::remove(run.path);
}

// Replays one later entry of an ended run inside the caller's transaction: either label keys or an
// event for waiting records. It looks its records up in the table, so the run's own records must
// be saved first. Entries have to come in their original order, since a label may be set,
// forgotten and set again.
void LivePrintHistoryOpening::takeInLater(sqlite3 *db, const LivePrintHistoryIntake::Later &later)
{
    using Later = LivePrintHistoryIntake::Later;
    if (later.kind == Later::Kind::labels) {
        for (const QString &key : later.keys) {
            if (later.forget)
                execute(db, "DELETE FROM labels WHERE batch=? AND key=?", {later.batch, key});
            else
                execute(db, "INSERT OR REPLACE INTO labels(batch,key,manual,created) VALUES(?,?,?,?)",
                        {later.batch, key, qint64(later.manual ? 1 : 0), later.created});
        }
        return;
    }
    if (!later.event)
        return;
    // Rows are collected first and saved afterwards, so that no query is still stepping through
    // `records` while its rows change.
    QList<std::tuple<QString, QByteArray, QString>> waiting;
    const auto row = [&](sqlite3_stmt *s) { waiting.append({columnText(s, 0), columnBytes(s, 1), columnText(s, 2)}); };
    // `ids` changes its meaning with the kind: here it lists the records to change, in the other
    // branch the ones to leave alone while the rest of the session's waiting records are taken.
    if (later.kind == Later::Kind::events || later.kind == Later::Kind::listed) {
        for (const QString &id : later.ids)
            query(db, QStringLiteral("SELECT id,body,session_id FROM records WHERE id=? AND state='waiting'"), {id}, row);
    } else {
        const QSet<QString> leftAlone(later.ids.cbegin(), later.ids.cend());
        query(db, QStringLiteral("SELECT id,body,session_id FROM records WHERE session_id=? AND state='waiting'"), {later.session},
              [&](sqlite3_stmt *s) {
                  if (!leftAlone.contains(columnText(s, 0)))
                      row(s);
              });
    }
    for (const auto &[id, body, session] : std::as_const(waiting)) {
        LivePrintHistoryRecord record;
        try {
            record = LivePrintHistoryRecord::fromStoredJsonBytes(body, id, session);
        } catch (const JsonDecodeError &) {
            // It stays waiting for now; the recovery that follows sets such a record to unknown
            // and counts it.
            continue;
        }
        // Only what was still waiting then: an order taken in again, or clicked, since keeps its later events.
        const LivePrintHistoryEvent latest = record.latest();
        // The 0.001 allows a millisecond of slack. For an entry made at second 100, a record whose
        // latest event is at 100.0005 still gets it, while one at 100.01 is left as it is.
        if (latest.time.unixSeconds() > later.event->time.unixSeconds() + 0.001)
            continue;
        // A mark over many cannot know whether a label went out: the recovery names it to check.
        if (later.kind != Later::Kind::events && LivePrintHistoryPolicy::requestMayHaveLeft(record.events))
            continue;
        // One event serves many records, so each gets a copy with the settings of its own latest
        // event in place of the shared ones.
        LivePrintHistoryEvent event = *later.event;
        event.snapshot = latest.snapshot;
        record.events.append(std::move(event));
        m_store.save(db, record);
    }
}

// Gives an outcome to the records left waiting by processes that are gone, ends their sessions and
// notes how many orders were cut off and whose they were. Sessions of this process or of another
// live one are not touched. Runs the merchant quit are settled too, but if there are no others, no
// note is written.
void LivePrintHistoryOpening::recoverDeadOwners(sqlite3 *db, const QString &account)
{
    // The orders ended runs took in and never wrote come in first: the recovery names them too.
    takeInEndedIntakes(db, account);
    struct Owner {
        QString session;
        qint32 pid = 0;
        double started = 0;
    };
    QList<Owner> owners;
    // A session that already has an end is still picked when one of its records waits, so such
    // records are not left behind.
    query(db,
          QStringLiteral("SELECT id,owner_pid,owner_started FROM sessions WHERE ended IS NULL OR id IN (SELECT "
                         "session_id FROM records WHERE state='waiting')"),
          {}, [&](sqlite3_stmt *s) {
              // A pid outside the positive 32-bit range becomes 0, the column's default. A plain
              // cast would turn 3000000000 into -1294967296.
              const qint64 pid = sqlite3_column_int64(s, 1);
              owners.append({columnText(s, 0), pid > 0 && pid <= INT32_MAX ? qint32(pid) : 0,
                             columnTime(s, 2).value_or(0)});
          });
    // One time for the whole pass, so all records recovered together carry the same moment.
    const HistoryTime time = m_store.now();
    bool anyDead = false;
    Interruption interrupted;
    // One run may have left several sessions open.
    QList<std::pair<qint32, double>> deadRuns;
    // A run the merchant quit is no crash: its orders still get their outcome below, in the words
    // of a quit, but it is not noted as an interruption.
    Interruption quitting;
    // A run's sessions interleave in time: its orders are noted in the order they came in.
    QList<std::pair<double, LivePrintHistoryRecord>> noted;
    for (const Owner &owner : std::as_const(owners)) {
        // This process's own sessions belong to a running live whatever the liveness check says:
        // a reopen mid-live (its folder moved) after the clock's boot time stepped must not end it.
        if (m_store.isThisProcess(owner.pid, owner.started) || OwnerProcess::isAlive(owner.pid, owner.started))
            continue;
        const bool quit = m_store.m_stallWatch->isQuitRun(account, owner.pid, owner.started);
        Interruption &found = quit ? quitting : interrupted;
        // Sessions belong to the same run when the pid is equal and the start times differ by less
        // than the tolerance. A quit run counts as known, which keeps it out of `deadRuns` and so
        // out of the number of runs.
        const bool known = quit || std::any_of(deadRuns.cbegin(), deadRuns.cend(), [&](const auto &run) {
            return run.first == owner.pid && std::abs(run.second - owner.started) < OwnerProcess::startTolerance;
        });
        // A dead run without a single waiting order still sets this: the note then says that a run
        // was cut off with 0 orders.
        anyDead = anyDead || !quit;
        if (!known)
            deadRuns.append({owner.pid, owner.started});
        QList<std::tuple<QString, QByteArray, double>> waiting;
        query(db,
              QStringLiteral("SELECT id,body,created FROM records WHERE session_id=? AND state='waiting' ORDER BY created"),
              {owner.session}, [&](sqlite3_stmt *s) {
                  waiting.append({columnText(s, 0), columnBytes(s, 1), sqlite3_column_double(s, 2)});
              });
        int undecodable = 0;
        for (const auto &[id, body, created] : std::as_const(waiting)) {
            try {
                const LivePrintHistoryRecord record = LivePrintHistoryRecord::fromStoredJsonBytes(body, id, owner.session);
                // The new outcome goes into the body and the row through the store's `save`. The
                // record passed to `note` below is the one from before, of which only user and
                // content are used.
                m_store.save(db, LivePrintHistoryPolicy::recovered(record, time,
                                                                   quit ? LivePrintHistoryPolicy::RunEnd::quit
                                                                        : LivePrintHistoryPolicy::RunEnd::interrupted));
                if (quit)
                    quitting.note(record);
                else
                    noted.append({created, record});
            } catch (const JsonDecodeError &) {
                // Its outcome is as unknown as any other interrupted print; never leave it waiting.
                ++undecodable;
                ++found.orders;
                // The body cannot be read, so no event can be added to it; only the state column
                // changes. The order still counts in the total, without a name.
                execute(db, "UPDATE records SET state='unknown' WHERE id=?", {id});
            }
        }
        if (undecodable > 0) {
            // Records that cannot be read cannot be named either.
            m_store.noteUndecodable(account, undecodable, QStringLiteral("recovery"));
            execute(db, storeGap);
        }
        // The last update is the best known end of a run that never wrote one. An end already
        // there is kept, and with it the date from which retention counts.
        execute(db, "UPDATE sessions SET ended=COALESCE(ended,updated) WHERE id=?", {owner.session});
    }
    if (!anyDead)
        return;
    // `note` puts each name in front, so the oldest must come first. Sessions with orders at 10
    // and 30 and at 20 are noted as 10, 20, 30 and named as 30, 20, 10.
    std::stable_sort(noted.begin(), noted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[created, record] : std::as_const(noted))
        interrupted.note(record);
    // Counts runs, not sessions: one process that left three sessions open gives 1.
    interrupted.runs = int(std::max<qsizetype>(1, deadRuns.size()));
    // Every record of the ended run that had no outcome yet now says why (not submitted, or to be
    // checked); what is noted is how many they were and who, or that there were none.
    query(db, QString::fromLatin1(readInterruption), {}, [&](sqlite3_stmt *s) {
        if (const auto earlier = Interruption::fromJson(columnBytes(s, 0)))
            interrupted = earlier->joined(interrupted);
    });
    execute(db, kStoreInterruption, {QString::fromUtf8(interrupted.toJson())});
}

// Deletes ended sessions past the retention with their records, and old labels, in one
// transaction. A session without an end is kept however old it is. When no record is left or about
// to be written for the account, the notices about its history are cleared as well.
void LivePrintHistoryOpening::cleanup(sqlite3 *db, HistoryTime time, const QString &account)
{
    const double cutoff = time.unixSeconds() - LivePrintHistoryStore::retentionSeconds;
    execute(db, "BEGIN IMMEDIATE");
    try {
        // Records go before their sessions, since the session rows are what tells which records
        // are too old.
        execute(db,
                "DELETE FROM records WHERE session_id IN (SELECT id FROM sessions WHERE ended IS NOT NULL AND "
                "ended<=?)",
                {cutoff});
        execute(db, "DELETE FROM sessions WHERE ended IS NOT NULL AND ended<=?", {cutoff});
        // Labels belong to no session, so they age by their own creation time.
        execute(db, "DELETE FROM labels WHERE created<=?", {cutoff});
        execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    bool hasRecords = false;
    query(db, QStringLiteral("SELECT 1 FROM records LIMIT 1"), {}, [&](sqlite3_stmt *) { hasRecords = true; });
    if (hasRecords)
        return;
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        // Writes still queued for this account are history that has not reached the table, so the
        // notices stay.
        for (const LivePrintHistoryStore::Pending &entry : std::as_const(m_store.m_pending)) {
            if (entry.account == account)
                return;
        }
    }
    execute(db, clearNotices);
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        // The copies in memory go along with the stored ones, or the window would go on showing
        // notices that the database no longer has.
        m_store.m_coverageGaps.remove(account);
        m_store.m_interruptions.remove(account);
    }
    m_store.send({account, true, true});
}

// Covers the databases that are open now; a closed one is cleaned when `database()` next opens it.
// A failure in one account does not keep the others from their turn.
void LivePrintHistoryOpening::dailyCleanup()
{
    const HistoryTime time = m_store.now();
    for (auto it = m_store.m_databases.cbegin(); it != m_store.m_databases.cend(); ++it) {
        const QString account = m_store.m_databaseAccounts.value(it.key());
        if (account.isEmpty())
            continue;
        try {
            cleanup(it.value(), time, account);
        } catch (const std::exception &) {
            // The next day's run tries again.
        }
    }
}
