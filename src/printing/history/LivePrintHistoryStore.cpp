#include "LivePrintHistoryStore.h"
#include "LivePrintHistoryCarryOver.h"
#include "LivePrintHistoryExport.h"
#include "LivePrintHistorySql.h"
#include "LivePrintHistoryStallWatch.h"
#include "platform/PrivateFiles.h"

#include "platform/OwnerProcess.h"
#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"
#include "core/JsonDecodeError.h"
#include "core/WriteHold.h"
#include "platform/AppPaths.h"
#include "platform/Sha256.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFutureInterface>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace HistorySql;

namespace {
const QString kPrintHistoryFolder = QStringLiteral("PrintHistory");
const QString kPrintStorageFolder = QStringLiteral("Nimbrel");
const QString kApiStarted = QStringLiteral("api_started");

const char *const kCreateSessions =
    "CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY, started REAL NOT NULL, updated REAL NOT NULL, ended "
    "REAL,owner_pid INTEGER NOT NULL DEFAULT 0,owner_started REAL NOT NULL DEFAULT 0,room_id TEXT NOT NULL DEFAULT "
    "'',room_name TEXT NOT NULL DEFAULT '')";
const char *const kCreateRecords =
    "CREATE TABLE IF NOT EXISTS records(id TEXT PRIMARY KEY, session_id TEXT NOT NULL, created REAL NOT NULL, state "
    "TEXT NOT NULL, body TEXT NOT NULL,search_text TEXT NOT NULL DEFAULT '')";
const char *const kCreateMetadata = "CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY,value TEXT NOT NULL)";
const char *const kIndexSession = "CREATE INDEX IF NOT EXISTS ix_records_session ON records(session_id,created DESC)";
const char *const kIndexState = "CREATE INDEX IF NOT EXISTS ix_records_state ON records(state,created DESC)";
// Per sorting batch (as a token), the tokens of comments whose label may exist.
const char *const kCreateLabels = "CREATE TABLE IF NOT EXISTS labels(batch TEXT NOT NULL,key TEXT NOT NULL,manual "
                                  "INTEGER NOT NULL,created REAL NOT NULL,PRIMARY KEY(batch,key))";
const char *const kStoreInterruption = "INSERT OR REPLACE INTO metadata(key,value) VALUES('interrupted_run',?)";
const char *const kClearNotices = "DELETE FROM metadata WHERE key IN ('coverage_gap','interrupted_run')";
// The body with the columns that stand in for what a stored body leaves out.
const char *const kSelectBody = "SELECT body,id,session_id FROM records WHERE id=?";

// Columns added after the first release, in the order they were added.
struct AddedColumn {
    const char *name;
    const char *definition;
};
const AddedColumn kSessionColumns[] = {
    {"owner_pid", "INTEGER NOT NULL DEFAULT 0"},
    {"owner_started", "REAL NOT NULL DEFAULT 0"},
    {"room_id", "TEXT NOT NULL DEFAULT ''"},
    {"room_name", "TEXT NOT NULL DEFAULT ''"},
};


QString defaultRoot()
{
    if (auto configured = ClientConfiguration::environmentDataDirectory())
        return QDir(*configured).filePath(kPrintHistoryFolder);
    const QString support = AppPaths::applicationSupportDirectory().value_or(QDir::homePath());
    return QDir(QDir(support).filePath(kPrintStorageFolder)).filePath(kPrintHistoryFolder);
}

QString searchText(const LivePrintHistoryRecord &record, const LivePrintHistoryEvent &latest)
{
    return (record.user + u' ' + record.content + u' ' + latest.message).toLower();
}

bool isReopeningReason(const QString &reason)
{
    return reason == u"received" || reason == u"manual_clicked" || reason == u"submission_started";
}
} // namespace

const QString LivePrintHistoryStore::requestLeavingReason = kApiStarted;

LivePrintHistoryStore::LivePrintHistoryStore(std::optional<QString> directory, QObject *parent)
    : QObject(parent),
      m_root(directory.value_or(defaultRoot())),
      m_ownerPID(OwnerProcess::currentPid()),
      m_ownerStarted(OwnerProcess::currentStartTime()),
      m_stallWatch(std::make_unique<LivePrintHistoryStallWatch>(*this)),
      m_carryOver(std::make_unique<LivePrintHistoryCarryOver>(m_statementEndedMs)),
      m_export(std::make_unique<LivePrintHistoryExport>())
{
    qRegisterMetaType<LivePrintHistoryStore::Change>();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("nimbrel.print-history"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
    m_stallWatch->start();
    post([this] {
        m_timer = new QTimer(m_context);
        m_timer->setInterval(cleanupIntervalMs);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, m_context, [this] { dailyCleanup(); });
        m_timer->start();
    });
    // Timers are stopped on their own thread, as it ends.
    connect(m_thread, &QThread::finished, m_context, [this] {
        delete m_timer;
        m_timer = nullptr;
    }, Qt::DirectConnection);
}

LivePrintHistoryStore::~LivePrintHistoryStore()
{
    // Posted work runs only while the application object exists; without it the threads just end.
    if (QCoreApplication::instance()) {
        QSemaphore done;
        post([this, &done] {
            drain(exportFlushBatch);
            done.release();
        });
        done.acquire();
        // What could not be written now never will be by this store: no request waits on it.
        QMutexLocker locker(&m_pendingLock);
        for (Pending &entry : m_pending) {
            for (DurableWaiter &waiter : entry.waiters)
                waiter.settle(false);
            entry.waiters.clear();
        }
        m_export->waitForIdle();
    }
    m_stallWatch->stop();
    m_stallWatch->wait();
    m_thread->quit();
    m_export->quit();
    m_thread->wait();
    m_export->wait();
    // The threads have ended: nothing else touches the connections or the objects they owned.
    for (sqlite3 *db : std::as_const(m_databases))
        sqlite3_close_v2(db);
    m_databases.clear();
    delete m_context;
    delete m_thread;
}

LivePrintHistoryStore &LivePrintHistoryStore::shared()
{
    // Never destroyed: its connections end with the process. Its threads end with the application
    // object, before the statics they use (log patterns, texts) are destroyed under a write that
    // still retries.
    static auto *store = [] {
        auto *made = new LivePrintHistoryStore();
        qAddPostRoutine([] { shared().endThreads(); });
        return made;
    }();
    return *store;
}

bool LivePrintHistoryStore::threadsRunningForTesting() const
{
    return m_thread->isRunning() || m_export->isRunning() || m_stallWatch->isRunning();
}

void LivePrintHistoryStore::endThreads()
{
    // The writer first: while it is held in the disk, the stall watch still writes its mark.
    const QDeadlineTimer deadline(endThreadsWaitMs);
    m_thread->quit();
    m_export->quit();
    m_thread->wait(deadline);
    m_export->wait(deadline);
    m_stallWatch->stop();
    m_stallWatch->wait(deadline);
}

QString LivePrintHistoryStore::token(const QString &text) { return Sha256::hex(text.toUtf8()); }

QString LivePrintHistoryStore::databasePath(const QString &account) const
{
    return QDir(m_root).filePath(token(account) + databaseSuffix);
}

void LivePrintHistoryStore::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

HistoryTime LivePrintHistoryStore::now() const
{
    QMutexLocker locker(&m_clockLock);
    return m_clock ? m_clock() : HistoryTime::now();
}

void LivePrintHistoryStore::setClockForTesting(std::function<HistoryTime()> clock)
{
    QMutexLocker locker(&m_clockLock);
    m_clock = std::move(clock);
}

void LivePrintHistoryStore::setWrittenObserverForTesting(
    std::function<void(const QString &account, const QStringList &ids)> observer)
{
    post([this, observer = std::move(observer)]() mutable { m_writtenObserver = std::move(observer); });
}

void LivePrintHistoryStore::send(Change change)
{
    // Every change says whether records still wait, as it stands when sent: one about a gap or a
    // session end must not read as "saved" while a write keeps failing. Two threads send (the
    // writer and the stall watch): reading and sending under one lock keeps the last change the
    // receiver gets true.
    QMutexLocker order(&m_sendLock);
    {
        QMutexLocker locker(&m_pendingLock);
        change.waitingToSave = m_waitingToSave.contains(change.account);
    }
    Q_EMIT changed(change);
}

void LivePrintHistoryStore::joinGap(const QString &account)
{
    QMutexLocker locker(&m_pendingLock);
    m_coverageGaps.insert(account);
}

bool LivePrintHistoryStore::hasCoverageGap(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    return m_coverageGaps.contains(account);
}

void LivePrintHistoryStore::clearCoverageGap(const QString &account)
{
    post([this, account] {
        {
            QMutexLocker locker(&m_pendingLock);
            if (m_waitingToSave.contains(account))
                return;
        }
        // Kept apart from the database: seen, it goes even while the database is locked.
        if (m_stallWatch->forgetEndedRun(account))
            send({account, true, true});
        bool shown = false;
        {
            QMutexLocker locker(&m_pendingLock);
            shown = m_coverageGaps.contains(account) || m_interruptions.contains(account);
        }
        if (!shown)
            return;
        try {
            execute(database(account), kClearNotices);
        } catch (const std::exception &) {
            return;
        }
        {
            QMutexLocker locker(&m_pendingLock);
            m_coverageGaps.remove(account);
            m_interruptions.remove(account);
        }
        send({account, true, true});
    });
}

std::optional<LivePrintHistoryStore::Interruption> LivePrintHistoryStore::interruption(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    const auto found = m_interruptions.constFind(account);
    return found == m_interruptions.cend() ? std::nullopt : std::optional<Interruption>(*found);
}

std::optional<LivePrintHistoryStore::StalledRun> LivePrintHistoryStore::stalledRun(const QString &account) const
{
    return m_stallWatch->stalledRun(account);
}

QString LivePrintHistoryStore::stallMarkPath(const QString &account) const { return m_stallWatch->markPath(account); }

QString LivePrintHistoryStore::endedStallMarkPath(const QString &account) const
{
    return m_stallWatch->endedMarkPath(account);
}

bool LivePrintHistoryStore::isStallUnmarked(const QString &account) const { return m_stallWatch->isUnmarked(account); }

QCoro::Task<void> LivePrintHistoryStore::flushedForQuit()
{
    co_await flushed();
    markQuitWhileStalled();
}

void LivePrintHistoryStore::markQuitWhileStalled() { m_stallWatch->markQuit(); }

double LivePrintHistoryStore::oldestUnsaved(const QString &account) const
{
    // An order whose first trace is not on disk is what a crash would hide; without one, any
    // event not yet written.
    std::optional<double> firstTrace;
    std::optional<double> any;
    const auto consider = [&](const Pending &entry) {
        if (entry.account != account)
            return;
        any = std::min(any.value_or(entry.queued), entry.queued);
        if (entry.first)
            firstTrace = std::min(firstTrace.value_or(entry.queued), entry.queued);
    };
    {
        QMutexLocker locker(&m_pendingLock);
        if (m_writing && m_writing->account == account) {
            if (m_writing->oldestFirst)
                firstTrace = m_writing->oldestFirst;
            any = m_writing->oldestAny;
        }
        for (const Pending &entry : m_pending)
            consider(entry);
    }
    return firstTrace.value_or(any.value_or(now().unixSeconds()));
}

int LivePrintHistoryStore::waitWhileBusy(void *context, int count)
{
    auto *store = static_cast<LivePrintHistoryStore *>(context);
    const qint64 now = steadyMs();
    if (count == 0)
        store->m_busySinceMs = now;
    const qint64 waited = now - store->m_busySinceMs;
    if (waited >= busyTimeoutMs)
        return 0;
    static constexpr int pauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const int pause = count < int(std::size(pauses)) ? pauses[count] : 100;
    sqlite3_sleep(int(std::min<qint64>(pause, busyTimeoutMs - waited)));
    return 1;
}

bool LivePrintHistoryStore::hasMoved(sqlite3 *db) const
{
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

bool LivePrintHistoryStore::restoreMoved(const QString &account)
{
    const QString key = token(account);
    sqlite3 *db = m_databases.value(key);
    const QString file = databasePath(account);
    // Another file took the name meanwhile: it is left alone and the writes keep waiting.
    if (!db || !PrivateFiles::makeFolder(m_root) || (QFileInfo::exists(file) && QFileInfo(file).size() > 0)
        || !PrivateFiles::prepareFile(file))
        return false;
    try {
        execute(db, "VACUUM INTO ?", {file});
    } catch (const std::exception &error) {
        QFile::remove(file);
        AppDiagnostics::record(QStringLiteral("moved history file not restored: ") + QString::fromUtf8(error.what()),
                               diagnosticsSource, QStringLiteral("drain"), AppDiagnostics::Level::Error);
        return false;
    }
    m_databases.remove(key);
    m_databaseAccounts.remove(key);
    sqlite3_close_v2(db);
    AppDiagnostics::record(QStringLiteral("moved history file restored under its name"), diagnosticsSource,
                           QStringLiteral("drain"), AppDiagnostics::Level::Error);
    return true;
}

void LivePrintHistoryStore::Interruption::note(const LivePrintHistoryRecord &record)
{
    ++orders;
    if (named.size() < maxNamed)
        named.append(record.user + u' ' + record.content);
}

LivePrintHistoryStore::Interruption LivePrintHistoryStore::Interruption::joined(const Interruption &later) const
{
    Interruption both = *this;
    both.orders += later.orders;
    both.runs += later.runs;
    for (const QString &name : later.named) {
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

std::optional<LivePrintHistoryStore::Interruption> LivePrintHistoryStore::Interruption::fromJson(const QByteArray &bytes)
{
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const QJsonValue orders = o.value(QStringLiteral("orders"));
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

bool LivePrintHistoryStore::isWaitingToSave(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    return m_waitingToSave.contains(account);
}

void LivePrintHistoryStore::keepForRetry(const QString &account, QList<Pending> entries)
{
    QList<DurableWaiter> dropped;
    {
        QMutexLocker locker(&m_pendingLock);
        for (Pending &entry : entries) {
            const QString key = account + u':' + entry.seed.id;
            auto newer = m_pending.find(key);
            if (newer != m_pending.end()) {
                QList<LivePrintHistoryEvent> events = std::move(entry.events);
                events.append(newer->events);
                if (events.size() > maxEventsPerPending) {
                    events.remove(0, events.size() - maxEventsPerPending);
                    m_coverageGaps.insert(account);
                }
                newer->seed = std::move(entry.seed);
                newer->events = std::move(events);
                newer->first = newer->first || entry.first;
                newer->queued = std::min(newer->queued, entry.queued);
                newer->waiters.append(entry.waiters);
            } else if (m_pending.size() >= maxPendingEntries) {
                m_coverageGaps.insert(account);
                dropped.append(entry.waiters);
            } else {
                m_pending.insert(key, std::move(entry));
            }
        }
    }
    for (DurableWaiter &waiter : dropped)
        waiter.settle(false);
}

LivePrintHistoryStore::DurableWaiter LivePrintHistoryStore::DurableWaiter::make()
{
    DurableWaiter waiter{QFutureInterface<void>(), std::make_shared<QSemaphore>()};
    waiter.done.reportStarted();
    return waiter;
}

void LivePrintHistoryStore::DurableWaiter::settle(bool written)
{
    if (!written)
        done.reportCanceled();
    done.reportFinished();
    signal->release();
}

// MARK: statements

void LivePrintHistoryStore::execute(sqlite3 *db, const char *sql, const QList<SqlValue> &parameters)
{
    HistorySql::execute(db, sql, parameters, &m_statementEndedMs);
}

void LivePrintHistoryStore::query(sqlite3 *db, const QString &sql, const QList<SqlValue> &parameters,
                                  const std::function<void(sqlite3_stmt *)> &row)
{
    HistorySql::query(db, sql, parameters, row);
}

void LivePrintHistoryStore::save(sqlite3 *db, const LivePrintHistoryRecord &record)
{
    const LivePrintHistoryEvent latest = record.latest();
    const QList<SqlValue> values{record.sessionID, record.received.unixSeconds(),
                                 LivePrintHistoryStates::toString(latest.state),
                                 QString::fromUtf8(record.toStoredJsonBytes()), searchText(record, latest), record.id};
    // In place: a replaced row would leave its earlier, shorter body as a hole in a page that
    // later rows never fill.
    execute(db, "UPDATE records SET session_id=?,created=?,state=?,body=?,search_text=? WHERE id=?", values);
    if (sqlite3_changes(db) == 0)
        execute(db, "INSERT INTO records(session_id,created,state,body,search_text,id) VALUES(?,?,?,?,?,?)", values);
}

// MARK: opening

sqlite3 *LivePrintHistoryStore::database(const QString &account)
{
    if (account.isEmpty())
        throw StoreError("empty account");
    const QString key = token(account);
    if (sqlite3 *cached = m_databases.value(key))
        return cached;
    // Before the database: a locked one must not hide what the last run left.
    m_stallWatch->readEndedRun(account);
    if (!PrivateFiles::makeFolder(m_root))
        throw StoreError("cannot create the history folder");

    const QString file = QDir(m_root).filePath(key + databaseSuffix);
    sqlite3 *db = nullptr;
    try {
        db = openChecked(file);
    } catch (const StoreError &error) {
        if (!error.damaged())
            throw;
        // A damaged file is kept aside for support and the history starts again in a fresh one.
        const QString aside = LivePrintHistoryCarryOver::setAside(file);
        AppDiagnostics::record(QStringLiteral("damaged history database set aside: ") + aside + u' '
                                   + QString::fromUtf8(error.what()),
                               diagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
        m_carryOver->noteSetAside(account, aside);
        db = openChecked(file);
        m_carryOver->carryOnNextOpen(account, aside);
    }
    if (m_carryOver->carryPending(account, db))
        send({account, true, false, false});
    try {
        recoverDeadOwners(db, account);
        cleanup(db, now(), account);

        std::optional<Interruption> interruption;
        query(db, QString::fromLatin1(readInterruption), {},
              [&](sqlite3_stmt *s) { interruption = Interruption::fromJson(columnBytes(s, 0)); });
        if (interruption) {
            {
                QMutexLocker locker(&m_pendingLock);
                m_interruptions.insert(account, *interruption);
            }
            send({account, true, false, false});
        }
        bool gapStored = false;
        query(db, QString::fromLatin1(readGap), {}, [&](sqlite3_stmt *) { gapStored = true; });
        if (gapStored) {
            joinGap(account);
            send({account, false, false});
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    m_databases.insert(key, db);
    m_databaseAccounts.insert(key, account);
    return db;
}

std::optional<LivePrintHistoryStore::CarriedOver> LivePrintHistoryStore::carriedOver(const QString &account) const
{
    return m_carryOver->carriedOver(account);
}

std::optional<QString> LivePrintHistoryStore::damagedCopy(const QString &account) const
{
    return m_carryOver->damagedCopy(account);
}

void LivePrintHistoryStore::discardDamaged(const QString &account)
{
    const QString key = token(account);
    sqlite3 *db = m_databases.take(key);
    m_databaseAccounts.remove(key);
    if (db)
        sqlite3_close_v2(db);
    try {
        const QString aside = LivePrintHistoryCarryOver::setAside(databasePath(account));
        AppDiagnostics::record(QStringLiteral("damaged history database set aside: ") + aside, diagnosticsSource,
                               QStringLiteral("write"), AppDiagnostics::Level::Error);
        m_carryOver->noteSetAside(account, aside);
        // The next open carries what can be read into the fresh file.
        m_carryOver->carryOnNextOpen(account, aside);
        send({account, true, false, false});
    } catch (const std::exception &) {
        // The next open checks the file again.
    }
}

sqlite3 *LivePrintHistoryStore::openChecked(const QString &file)
{
    sqlite3 *db = nullptr;
    PrivateFiles::prepareFile(file); // its WAL and shared memory take its mode
    const QByteArray path = QFile::encodeName(file);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK || !db) {
        sqlite3_close_v2(db);
        throw StoreError("open");
    }
    try {
        sqlite3_busy_handler(db, &LivePrintHistoryStore::waitWhileBusy, this);
        // A truncated file or bytes overwritten in its pages: known now, not at some later write.
        QStringList problems;
        query(db, QStringLiteral("PRAGMA quick_check"), {}, [&](sqlite3_stmt *s) { problems.append(columnText(s, 0)); });
        if (problems != QStringList{QStringLiteral("ok")})
            throw StoreError("quick_check: " + problems.join(u"; ").left(200).toUtf8(), SQLITE_CORRUPT);
        execute(db, "PRAGMA journal_mode=WAL");
        execute(db, "PRAGMA synchronous=NORMAL");
        execute(db, kCreateSessions);
        execute(db, kCreateRecords);
        execute(db, kCreateMetadata);
        execute(db, kCreateLabels);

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
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

void LivePrintHistoryStore::recoverDeadOwners(sqlite3 *db, const QString &account)
{
    struct Owner {
        QString session;
        qint32 pid = 0;
        double started = 0;
    };
    QList<Owner> owners;
    query(db,
          QStringLiteral("SELECT id,owner_pid,owner_started FROM sessions WHERE ended IS NULL OR id IN (SELECT "
                         "session_id FROM records WHERE state='waiting')"),
          {}, [&](sqlite3_stmt *s) {
              const qint64 pid = sqlite3_column_int64(s, 1);
              owners.append({columnText(s, 0), pid > 0 && pid <= INT32_MAX ? qint32(pid) : 0,
                             columnTime(s, 2).value_or(0)});
          });
    const HistoryTime time = now();
    bool anyDead = false;
    Interruption interrupted;
    // One run may have left several sessions open.
    QList<std::pair<qint32, double>> deadRuns;
    // A run the merchant quit while its writes stalled is no crash: its orders still get their
    // outcome below, but it is not noted as an interruption (its stall mark says what happened).
    std::optional<std::pair<qint64, double>> quitRun;
    quitRun = m_stallWatch->quitRun(account);
    Interruption quitting;
    for (const Owner &owner : std::as_const(owners)) {
        if (OwnerProcess::isAlive(owner.pid, owner.started))
            continue;
        const bool quit = quitRun && quitRun->first == owner.pid
            && std::abs(quitRun->second - owner.started) < OwnerProcess::startTolerance;
        Interruption &found = quit ? quitting : interrupted;
        const bool known = quit || std::any_of(deadRuns.cbegin(), deadRuns.cend(), [&](const auto &run) {
            return run.first == owner.pid && std::abs(run.second - owner.started) < OwnerProcess::startTolerance;
        });
        anyDead = anyDead || !quit;
        if (!known)
            deadRuns.append({owner.pid, owner.started});
        QList<std::pair<QString, QByteArray>> waiting;
        query(db, QStringLiteral("SELECT id,body FROM records WHERE session_id=? AND state='waiting' ORDER BY created"),
              {owner.session}, [&](sqlite3_stmt *s) { waiting.append({columnText(s, 0), columnBytes(s, 1)}); });
        int undecodable = 0;
        for (const auto &[id, body] : std::as_const(waiting)) {
            try {
                const LivePrintHistoryRecord record = LivePrintHistoryRecord::fromStoredJsonBytes(body, id, owner.session);
                save(db, LivePrintHistoryPolicy::recovered(record, time));
                found.note(record);
            } catch (const JsonDecodeError &) {
                // Its outcome is as unknown as any other interrupted print; never leave it waiting.
                ++undecodable;
                ++found.orders;
                execute(db, "UPDATE records SET state='unknown' WHERE id=?", {id});
            }
        }
        if (undecodable > 0) {
            // Records that cannot be read cannot be named either.
            noteUndecodable(account, undecodable, QStringLiteral("recovery"));
            execute(db, storeGap);
        }
        execute(db, "UPDATE sessions SET ended=COALESCE(ended,updated) WHERE id=?", {owner.session});
    }
    if (!anyDead)
        return;
    interrupted.runs = int(std::max<qsizetype>(1, deadRuns.size()));
    // Every record of the ended run that had no outcome yet now says why (not submitted, or to be
    // checked); what is noted is how many they were and who, or that there were none.
    query(db, QString::fromLatin1(readInterruption), {}, [&](sqlite3_stmt *s) {
        if (const auto earlier = Interruption::fromJson(columnBytes(s, 0)))
            interrupted = earlier->joined(interrupted);
    });
    execute(db, kStoreInterruption, {QString::fromUtf8(interrupted.toJson())});
}

void LivePrintHistoryStore::cleanup(sqlite3 *db, HistoryTime time, const QString &account)
{
    const double cutoff = time.unixSeconds() - retentionSeconds;
    execute(db, "BEGIN IMMEDIATE");
    try {
        execute(db,
                "DELETE FROM records WHERE session_id IN (SELECT id FROM sessions WHERE ended IS NOT NULL AND "
                "ended<=?)",
                {cutoff});
        execute(db, "DELETE FROM sessions WHERE ended IS NOT NULL AND ended<=?", {cutoff});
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
        QMutexLocker locker(&m_pendingLock);
        for (const Pending &entry : std::as_const(m_pending)) {
            if (entry.account == account)
                return;
        }
    }
    execute(db, kClearNotices);
    {
        QMutexLocker locker(&m_pendingLock);
        m_coverageGaps.remove(account);
        m_interruptions.remove(account);
    }
    send({account, true, true});
}

void LivePrintHistoryStore::dailyCleanup()
{
    const HistoryTime time = now();
    for (auto it = m_databases.cbegin(); it != m_databases.cend(); ++it) {
        const QString account = m_databaseAccounts.value(it.key());
        if (account.isEmpty())
            continue;
        try {
            cleanup(it.value(), time, account);
        } catch (const std::exception &) {
            // The next day's run tries again.
        }
    }
}

void LivePrintHistoryStore::cleanupNow(const QString &account)
{
    QSemaphore done;
    post([this, account, &done] {
        try {
            cleanup(database(account), now(), account);
        } catch (const std::exception &) {
        }
        done.release();
    });
    done.acquire();
}

void LivePrintHistoryStore::noteUndecodable(const QString &account, int count, const QString &where)
{
    AppDiagnostics::record(QStringLiteral("skipped %1 stored history record(s) that do not decode").arg(count),
                           diagnosticsSource, where, AppDiagnostics::Level::Error);
    Q_UNUSED(account)
}

void LivePrintHistoryStore::storeGapFlag(const QString &account)
{
    // Store thread only: the history is known to miss what could not be read.
    try {
        execute(database(account), storeGap);
    } catch (const std::exception &) {
    }
    bool joined = false;
    {
        QMutexLocker locker(&m_pendingLock);
        if (!m_coverageGaps.contains(account)) {
            m_coverageGaps.insert(account);
            joined = true;
        }
    }
    if (joined)
        send({account, false, false});
}

// MARK: writes

void LivePrintHistoryStore::append(const QString &account, const LivePrintHistoryRecord &seed,
                                   const LivePrintHistoryEvent &event)
{
    const QString key = account + u':' + seed.id;
    bool wasScheduled = false;
    bool urgent = false;
    // The request leaves once this event is committed: the waiter goes with the event, through
    // failed writes and their retries, until a commit holds it.
    std::optional<DurableWaiter> waiter;
    if (event.reason == requestLeavingReason && QThread::currentThread() != m_thread)
        waiter = DurableWaiter::make();
    bool refused = false;
    bool stalled = false;
    const double queued = now().unixSeconds();
    {
        QMutexLocker locker(&m_pendingLock);
        stalled = m_waitingToSave.contains(account);
        auto entry = m_pending.find(key);
        if (entry != m_pending.end()) {
            if (entry->events.size() >= maxEventsPerPending) {
                entry->events.removeFirst();
                m_coverageGaps.insert(account);
            }
            entry->events.append(event);
            if (waiter)
                entry->waiters.append(*waiter);
        } else if (m_pending.size() >= maxPendingEntries) {
            m_coverageGaps.insert(account);
            refused = true;
        } else {
            const bool first = !m_seenRecords.contains(key);
            m_pending.insert(key, Pending{account, seed, {event}, first,
                                          waiter ? QList<DurableWaiter>{*waiter} : QList<DurableWaiter>{},
                                          queued});
            if (first) {
                if (m_seenRecords.size() >= maxPendingEntries * 8)
                    m_seenRecords.clear();
                m_seenRecords.insert(key);
                // While writes fail the retry's pause holds; a commit per record would only wait on the lock.
                urgent = !m_waitingToSave.contains(account);
            }
        }
        wasScheduled = m_drainScheduled;
        m_drainScheduled = true;
    }
    if (waiter) {
        // Not kept: the event cannot be written, so the request must not leave.
        if (refused)
            waiter->settle(false);
        // While writes fail the retry's pause holds, and its commit settles the waiter.
        else if (!stalled)
            post([this, key] { drainUrgent(key); });
        // The caller's coroutine awaits it: its thread (the UI's) goes on meanwhile.
        const bool handedOver = WriteHold::add(waiter->done.future());
        if (!handedOver)
            waiter->signal->tryAcquire(1, durableWaitMs);
        if (!stalled && !refused)
            return;
    }
    requestDrain(urgent, wasScheduled);
}

void LivePrintHistoryStore::requestDrain(bool urgent, bool wasScheduled)
{
    if (urgent) {
        {
            QMutexLocker locker(&m_pendingLock);
            if (m_groupCommitScheduled)
                return;
            m_groupCommitScheduled = true;
        }
        // No timer: a timer on a busy machine wakes the thread late, and each wake-up is one more
        // wait for a processor. Entries queued while the thread writes go into its next
        // transaction, so a busy writer still commits them in groups.
        post([this] {
            {
                QMutexLocker locker(&m_pendingLock);
                m_groupCommitScheduled = false;
            }
            drainUrgent();
        });
        return;
    }
    if (!wasScheduled)
        post([this] { scheduleDrain(drainDelayMs); });
}

void LivePrintHistoryStore::scheduleDrain(int delayMs)
{
    if (delayMs <= 0)
        post([this] { drain(drainBatch); });
    else
        QTimer::singleShot(delayMs, Qt::PreciseTimer, m_context, [this] { drain(drainBatch); });
}

void LivePrintHistoryStore::writeLabels(sqlite3 *db, const QList<LabelWrite> &writes)
{
    for (const LabelWrite &write : writes) {
        for (const QString &key : write.keys) {
            if (write.forget)
                execute(db, "DELETE FROM labels WHERE batch=? AND key=?", {write.batch, key});
            else
                execute(db, "INSERT OR REPLACE INTO labels(batch,key,manual,created) VALUES(?,?,?,?)",
                        {write.batch, key, qint64(write.manual ? 1 : 0), write.created});
        }
    }
}

void LivePrintHistoryStore::drain(int maximum) { drainSelected(maximum, false, QString()); }

void LivePrintHistoryStore::drainUrgent(const QString &requestKey)
{
    drainSelected(requestKey.isEmpty() ? drainBatch : exportFlushBatch, true, requestKey);
}

void LivePrintHistoryStore::drainSelected(int maximum, bool urgentOnly, const QString &requestKey)
{
    QHash<QString, QList<Pending>> byAccount;
    QHash<QString, QList<LabelWrite>> labelsByAccount;
    QHash<QString, QList<BulkWrite>> bulkByAccount;
    QSet<QString> gaps;
    {
        QMutexLocker locker(&m_pendingLock);
        int taken = 0;
        for (auto it = m_pending.begin(); it != m_pending.end() && taken < maximum;) {
            // Every received order's first trace goes with it, so a kill never keeps a later
            // order's trace while losing an earlier one's.
            if (urgentOnly && !it->first && it.key() != requestKey) {
                ++it;
                continue;
            }
            byAccount[it->account].append(std::move(it.value()));
            it = m_pending.erase(it);
            ++taken;
        }
        for (LabelWrite &write : m_pendingLabels)
            labelsByAccount[write.account].append(std::move(write));
        m_pendingLabels.clear();
        for (BulkWrite &write : m_pendingBulk)
            bulkByAccount[write.account].append(std::move(write));
        m_pendingBulk.clear();
        gaps = m_coverageGaps;
    }
    QSet<QString> accounts(gaps);
    for (auto it = byAccount.cbegin(); it != byAccount.cend(); ++it)
        accounts.insert(it.key());
    for (auto it = labelsByAccount.cbegin(); it != labelsByAccount.cend(); ++it)
        accounts.insert(it.key());
    for (auto it = bulkByAccount.cbegin(); it != bulkByAccount.cend(); ++it)
        accounts.insert(it.key());
    bool anyFailed = false;

    for (const QString &account : std::as_const(accounts)) {
        bool complete = !gaps.contains(account);
        sqlite3 *db = nullptr;
        bool begun = false;
        const QList<Pending> entries = byAccount.value(account);
        // What this write holds, for the stall watch to time and date a stall by.
        {
            WriteUnderWay writing{account, steadyMs(), std::nullopt, std::nullopt};
            for (const Pending &entry : entries) {
                writing.oldestAny = std::min(writing.oldestAny.value_or(entry.queued), entry.queued);
                if (entry.first)
                    writing.oldestFirst = std::min(writing.oldestFirst.value_or(entry.queued), entry.queued);
            }
            QMutexLocker locker(&m_pendingLock);
            m_writing = std::move(writing);
            m_stallWatch->wakeLocked();
        }
        const auto writeEnded = qScopeGuard([this] {
            QMutexLocker locker(&m_pendingLock);
            m_writing.reset();
        });
        try {
            db = database(account);
            execute(db, "BEGIN IMMEDIATE");
            begun = true;
            // The keys first: a label key noted before its request's durable event is never behind it.
            writeLabels(db, labelsByAccount.value(account));
            // Then the bulk marks, which the records still pending when they were taken already hold.
            writeBulk(db, bulkByAccount.value(account), complete);
            int undecodable = 0;
            QStringList firstWritten;
            for (const Pending &entry : entries) {
                LivePrintHistoryRecord record = entry.seed;
                bool stored = false;
                QByteArray body;
                QString storedSession;
                query(db, QString::fromLatin1(kSelectBody), {entry.seed.id}, [&](sqlite3_stmt *s) {
                    if (!stored) {
                        body = columnBytes(s, 0);
                        storedSession = columnText(s, 2);
                    }
                    stored = true;
                });
                if (!stored && m_writtenObserver)
                    firstWritten.append(entry.seed.id);
                if (stored) {
                    try {
                        record = LivePrintHistoryRecord::fromStoredJsonBytes(body, entry.seed.id, storedSession);
                    } catch (const JsonDecodeError &) {
                        // The unreadable row is replaced by what is known now; its lost events are a gap.
                        ++undecodable;
                        complete = false;
                    }
                }
                for (LivePrintHistoryEvent event : entry.events) {
                    const LivePrintHistoryEvent latest = record.latest();
                    if (latest.state == LivePrintHistoryState::unknown && event.state == LivePrintHistoryState::waiting
                        && latest.attemptID == event.attemptID && !isReopeningReason(event.reason))
                        event.state = LivePrintHistoryState::unknown;
                    record.events.append(std::move(event));
                }
                if (record.wasSent())
                    record.hasSent = true;
                if (record.events.size() > maxStoredEvents) {
                    record.events.remove(0, record.events.size() - maxStoredEvents);
                    complete = false;
                }
                const LivePrintHistoryEvent latest = record.latest();
                const QString roomID = record.roomID.value_or(QString());
                const QString roomName = record.roomName.value_or(QString());
                execute(db,
                        "INSERT OR IGNORE INTO sessions(id,started,updated,owner_pid,owner_started,room_id,room_name) "
                        "VALUES(?,?,?,?,?,?,?)",
                        {record.sessionID, record.received.unixSeconds(), latest.time.unixSeconds(), qint64(m_ownerPID),
                         m_ownerStarted, roomID, roomName});
                execute(db, "UPDATE sessions SET updated=?,started=MIN(started,?),room_id=?,room_name=? WHERE id=?",
                        {latest.time.unixSeconds(), record.received.unixSeconds(), roomID, roomName, record.sessionID});
                save(db, record);
            }
            if (undecodable > 0)
                noteUndecodable(account, undecodable, QStringLiteral("drain"));
            if (!complete)
                execute(db, storeGap);
            // A file whose folder was removed takes commits that no later start would find.
            if (hasMoved(db))
                throw StoreError("the history file was moved or removed", SQLITE_IOERR, true);
            execute(db, "COMMIT");
            for (Pending &entry : byAccount[account]) {
                for (DurableWaiter &waiter : entry.waiters)
                    waiter.settle(true);
                entry.waiters.clear();
            }
            if (!firstWritten.isEmpty())
                m_writtenObserver(account, firstWritten);
            if (!complete)
                joinGap(account);
            bool recovered = false;
            {
                QMutexLocker locker(&m_pendingLock);
                m_writing.reset();
                recovered = m_waitingToSave.remove(account);
            }
            if (recovered)
                m_stallWatch->ended(account);
            send({account, complete, false, false});
            if (recovered)
                AppDiagnostics::record(QStringLiteral("history write succeeded again"), diagnosticsSource,
                                       QStringLiteral("drain"), AppDiagnostics::Level::Info);
        } catch (const std::exception &error) {
            if (begun)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            AppDiagnostics::record(QStringLiteral("history write failed, kept for a retry: ")
                                       + QString::fromUtf8(error.what()),
                                   diagnosticsSource, QStringLiteral("drain"), AppDiagnostics::Level::Error);
            if (isDamage(error))
                discardDamaged(account);
            // A locked or full disk is passing: the events stay queued, in order, and are tried
            // again; only what the bounds cannot hold becomes a gap.
            {
                QMutexLocker locker(&m_pendingLock);
                m_writing.reset();
            }
            keepForRetry(account, byAccount.take(account));
            m_stallWatch->begin(account);
            // Its folder gone, the file is put back under its name from the open connection.
            if (hasMovedError(error))
                restoreMoved(account);
            {
                QMutexLocker locker(&m_pendingLock);
                QList<LabelWrite> kept = labelsByAccount.take(account);
                kept.append(m_pendingLabels);
                m_pendingLabels = std::move(kept);
                QList<BulkWrite> keptBulk = bulkByAccount.take(account);
                keptBulk.append(m_pendingBulk);
                m_pendingBulk = std::move(keptBulk);
            }
            anyFailed = true;
            // Not complete while it fails (the live room's storage warning shows it); the
            // waiting flag says nothing is lost yet.
            send({account, false, false, true});
        }
    }

    m_retryDelayMs = anyFailed ? std::clamp(m_retryDelayMs * 2, int(retryFirstDelayMs), int(retryLongestDelayMs)) : 0;
    bool more = false;
    {
        QMutexLocker locker(&m_pendingLock);
        if (anyFailed && std::any_of(m_pending.cbegin(), m_pending.cend(),
                                     [](const Pending &entry) { return !entry.waiters.isEmpty(); }))
            m_retryDelayMs = std::min(m_retryDelayMs, int(retryWhileRequestWaitsMs));
        more = !m_pending.isEmpty() || !m_pendingLabels.isEmpty() || !m_pendingBulk.isEmpty();
        m_drainScheduled = more;
    }
    if (!more)
        return;
    if (!urgentOnly || anyFailed) {
        scheduleDrain(m_retryDelayMs);
        return;
    }
    // What was left behind goes with the next batch, written once for many urgent writes.
    if (m_followUpArmed)
        return;
    m_followUpArmed = true;
    QTimer::singleShot(drainDelayMs, Qt::PreciseTimer, m_context, [this] {
        m_followUpArmed = false;
        drain(drainBatch);
    });
}

void LivePrintHistoryStore::open(const QString &account)
{
    if (account.isEmpty())
        return;
    post([this, account] {
        try {
            database(account);
        } catch (const std::exception &) {
            // The first write tries again and reports it.
        }
    });
}

void LivePrintHistoryStore::endSession(const QString &account, const QString &session)
{
    if (account.isEmpty())
        return;
    const double time = now().unixSeconds();
    post([this, account, session, time] {
        queueBulk(BulkWrite{account, BulkWrite::Kind::endSession, session, {}, std::nullopt, time});
    });
}

void LivePrintHistoryStore::appendExisting(const QString &account, const QStringList &ids,
                                           const LivePrintHistoryEvent &event)
{
    if (ids.isEmpty() || account.isEmpty())
        return;
    post([this, account, ids, event] {
        // Pending records take the event in memory; the stored ones in one statement, however
        // many (a quit that cancels a huge backlog stays within its bound).
        QStringList stored;
        {
            QMutexLocker locker(&m_pendingLock);
            for (const QString &id : ids) {
                auto entry = m_pending.find(account + u':' + id);
                if (entry == m_pending.end()) {
                    stored.append(id);
                    continue;
                }
                if (entry->events.size() >= maxEventsPerPending) {
                    entry->events.removeFirst();
                    m_coverageGaps.insert(account);
                }
                entry->events.append(event);
            }
        }
        if (!stored.isEmpty())
            queueBulk(BulkWrite{account, BulkWrite::Kind::appendExisting, QString(), stored, event, 0});
    });
}

void LivePrintHistoryStore::queueBulk(BulkWrite write)
{
    const QString account = write.account;
    bool stalled = false;
    bool wasScheduled = false;
    {
        QMutexLocker locker(&m_pendingLock);
        if (m_pendingBulk.size() >= maxPendingBulkWrites) {
            m_coverageGaps.insert(account);
            locker.unlock();
            AppDiagnostics::record(QStringLiteral("history session end or bulk mark not saved: too many waiting"),
                                   diagnosticsSource, QStringLiteral("bulk"), AppDiagnostics::Level::Error);
            send({account, false, false});
            return;
        }
        m_pendingBulk.append(std::move(write));
        stalled = m_waitingToSave.contains(account);
        wasScheduled = m_drainScheduled;
        m_drainScheduled = true;
    }
    // Written at once; while writes fail the retry's pause holds.
    if (!stalled)
        drainUrgent();
    else
        requestDrain(false, wasScheduled);
}

void LivePrintHistoryStore::writeBulk(sqlite3 *db, const QList<BulkWrite> &writes, bool &complete)
{
    for (const BulkWrite &write : writes) {
        switch (write.kind) {
        case BulkWrite::Kind::endSession:
            execute(db,
                    "INSERT OR IGNORE INTO sessions(id,started,updated,ended,owner_pid,owner_started) "
                    "VALUES(?,?,?,?,?,?)",
                    {write.session, write.time, write.time, write.time, qint64(m_ownerPID), m_ownerStarted});
            execute(db, "UPDATE sessions SET ended=? WHERE id=? AND ended IS NULL", {write.time, write.session});
            break;
        case BulkWrite::Kind::appendExisting: {
            const QString list =
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(write.ids)).toJson(QJsonDocument::Compact));
            qint64 undecodable = 0;
            query(db,
                  QStringLiteral("SELECT COUNT(*) FROM records WHERE state='waiting' AND NOT json_valid(body) AND "
                                 "id IN (SELECT value FROM json_each(?))"),
                  {list}, [&](sqlite3_stmt *s) { undecodable = sqlite3_column_int64(s, 0); });
            appendToWaitingRows(db, *write.event, "id IN (SELECT value FROM json_each(?))", {list});
            if (undecodable > 0) {
                noteUndecodable(write.account, int(undecodable), QStringLiteral("append-existing"));
                complete = false;
            }
            break;
        }
        case BulkWrite::Kind::appendToWaitingInSession: {
            const QString list =
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(write.ids)).toJson(QJsonDocument::Compact));
            appendToWaitingRows(db, *write.event, "session_id=? AND id NOT IN (SELECT value FROM json_each(?))",
                                {write.session, list});
            break;
        }
        }
    }
}

void LivePrintHistoryStore::flush()
{
    QSemaphore done;
    post([this, &done] {
        drain(exportFlushBatch);
        done.release();
    });
    done.acquire();
}

QCoro::Task<void> LivePrintHistoryStore::flushed()
{
    QFutureInterface<void> done;
    done.reportStarted();
    QFuture<void> future = done.future();
    post([this, done]() mutable {
        drain(exportFlushBatch);
        done.reportFinished();
    });
    co_await future;
}

void LivePrintHistoryStore::waitForIdle()
{
    QSemaphore done;
    post([&done] { done.release(); });
    done.acquire();
    m_export->waitForIdle();
}

void LivePrintHistoryStore::appendToWaitingInSession(const QString &account, const QString &session,
                                                     const QSet<QString> &excludingIDs, const LivePrintHistoryEvent &event)
{
    if (account.isEmpty())
        return;
    post([this, account, session, excludingIDs, event] {
        // The records still pending take the event in memory, after their earlier events; their
        // stored rows are left to their own write, so none gets it twice or before those events.
        QStringList leftAlone(excludingIDs.cbegin(), excludingIDs.cend());
        {
            QMutexLocker locker(&m_pendingLock);
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->account != account || it->seed.sessionID != session)
                    continue;
                if (!excludingIDs.contains(it->seed.id))
                    leftAlone.append(it->seed.id);
                if (it->events.isEmpty() || it->events.last().state != LivePrintHistoryState::waiting
                    || excludingIDs.contains(it->seed.id))
                    continue;
                if (it->events.size() >= maxEventsPerPending) {
                    it->events.removeFirst();
                    m_coverageGaps.insert(account);
                }
                it->events.append(event);
            }
        }
        queueBulk(BulkWrite{account, BulkWrite::Kind::appendToWaitingInSession, session, leftAlone, event, 0});
    });
}

void LivePrintHistoryStore::appendToWaitingRows(sqlite3 *db, const LivePrintHistoryEvent &event, const char *condition,
                                                QList<SqlValue> parameters)
{
    // The event goes into each body where it lies; the state and the search text become what a
    // write of the whole record makes.
    const QByteArray sql = QByteArrayLiteral(
        "UPDATE records SET state=?,body=json_insert(body,'$.events[#]',json(?)),search_text="
        "substr(search_text,1,length(search_text)-length(COALESCE(json_extract(body,'$.events[#-1].message'),"
        "json_extract(body,'$.events[#-1].m'),'')))||? WHERE state='waiting' AND json_valid(body) AND ") + condition;
    parameters.prepend(event.message.toLower());
    parameters.prepend(QString::fromUtf8(QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact)));
    parameters.prepend(LivePrintHistoryStates::toString(event.state));
    execute(db, sql.constData(), parameters);
}

QCoro::Task<LivePrintHistoryStore::LoadResult> LivePrintHistoryStore::loaded(QString account, Filters filters,
                                                                             int limit, int offset)
{
    QFutureInterface<LoadResult> done;
    done.reportStarted();
    QFuture<LoadResult> future = done.future();
    load(account, filters, limit, offset, [done](LoadResult result) mutable {
        done.reportResult(std::move(result));
        done.reportFinished();
    });
    co_return co_await future;
}

QCoro::Task<std::optional<LivePrintHistoryRecord>> LivePrintHistoryStore::found(QString account, QString id)
{
    QFutureInterface<std::optional<LivePrintHistoryRecord>> done;
    done.reportStarted();
    QFuture<std::optional<LivePrintHistoryRecord>> future = done.future();
    find(account, id, [done](std::optional<LivePrintHistoryRecord> record) mutable {
        done.reportResult(std::move(record));
        done.reportFinished();
    });
    co_return co_await future;
}

// MARK: labels that may exist

void LivePrintHistoryStore::rememberLabels(const QString &account, const QString &batch, const QStringList &keys,
                                           bool manual)
{
    queueLabels(LabelWrite{account, token(batch), keys, manual, now().unixSeconds(), false});
}

void LivePrintHistoryStore::forgetLabels(const QString &account, const QString &batch, const QStringList &keys)
{
    queueLabels(LabelWrite{account, token(batch), keys, false, 0, true});
}

void LivePrintHistoryStore::queueLabels(LabelWrite write)
{
    if (write.account.isEmpty() || write.keys.isEmpty())
        return;
    bool wasScheduled = false;
    bool urgent = false;
    {
        QMutexLocker locker(&m_pendingLock);
        if (m_pendingLabels.size() >= maxPendingLabelWrites) {
            // The running engine still holds them; only a restart in this batch would not.
            m_coverageGaps.insert(write.account);
            AppDiagnostics::record(QStringLiteral("printed label keys not saved: too many waiting"), diagnosticsSource,
                                   QStringLiteral("labels"), AppDiagnostics::Level::Error);
            return;
        }
        urgent = !write.forget && !m_waitingToSave.contains(write.account);
        m_pendingLabels.append(std::move(write));
        wasScheduled = m_drainScheduled;
        m_drainScheduled = true;
    }
    requestDrain(urgent, wasScheduled);
}

QCoro::Task<QHash<QString, bool>> LivePrintHistoryStore::labels(QString account, QString batch)
{
    QFutureInterface<QHash<QString, bool>> done;
    done.reportStarted();
    QFuture<QHash<QString, bool>> future = done.future();
    const QString batchToken = token(batch);
    post([this, account, batchToken, done]() mutable {
        QHash<QString, bool> result;
        try {
            query(database(account), QStringLiteral("SELECT key,manual FROM labels WHERE batch=?"), {batchToken},
                  [&](sqlite3_stmt *s) { result.insert(columnText(s, 0), sqlite3_column_int64(s, 1) != 0); });
        } catch (const std::exception &) {
            result.clear();
        }
        {
            // Keys still waiting for a write (a failed one is tried again) count as stored.
            QMutexLocker locker(&m_pendingLock);
            for (const LabelWrite &write : std::as_const(m_pendingLabels)) {
                if (write.account != account || write.batch != batchToken)
                    continue;
                for (const QString &key : write.keys) {
                    if (write.forget)
                        result.remove(key);
                    else
                        result.insert(key, write.manual);
                }
            }
        }
        done.reportResult(result);
        done.reportFinished();
    });
    co_return co_await future;
}

QCoro::Task<std::optional<bool>> LivePrintHistoryStore::label(QString account, QString batch, QStringList keys)
{
    QFutureInterface<std::optional<bool>> done;
    done.reportStarted();
    QFuture<std::optional<bool>> future = done.future();
    const QString batchToken = token(batch);
    post([this, account, batchToken, keys, done]() mutable {
        QHash<QString, std::optional<bool>> found; // a key's stored flag; none once forgotten
        try {
            for (const QString &key : std::as_const(keys)) {
                query(database(account), QStringLiteral("SELECT manual FROM labels WHERE batch=? AND key=?"),
                      {batchToken, key}, [&](sqlite3_stmt *s) { found.insert(key, sqlite3_column_int64(s, 0) != 0); });
            }
        } catch (const std::exception &) {
            // Unread, a label may exist: the cautious answer never prints a comment twice.
            done.reportResult(std::optional(false));
            done.reportFinished();
            return;
        }
        {
            // Keys still waiting for a write (a failed one is tried again) count as stored.
            QMutexLocker locker(&m_pendingLock);
            for (const LabelWrite &write : std::as_const(m_pendingLabels)) {
                if (write.account != account || write.batch != batchToken)
                    continue;
                for (const QString &key : write.keys) {
                    if (keys.contains(key))
                        found.insert(key, write.forget ? std::nullopt : std::optional(write.manual));
                }
            }
        }
        std::optional<bool> result;
        for (const QString &key : std::as_const(keys)) {
            if (const std::optional<bool> flag = found.value(key))
                result = result.value_or(false) || *flag;
        }
        done.reportResult(result);
        done.reportFinished();
    });
    co_return co_await future;
}

// MARK: reads

void LivePrintHistoryStore::load(const QString &account, const Filters &filters, int limit, int offset,
                                 std::function<void(LoadResult)> completion)
{
    post([this, account, filters, limit, offset, completion = std::move(completion)] {
        LoadResult result;
        try {
            sqlite3 *db = database(account);
            query(db, QStringLiteral("SELECT id,started,ended,room_id,room_name FROM sessions ORDER BY started DESC"),
                  {}, [&](sqlite3_stmt *s) {
                      LivePrintHistorySession session;
                      session.id = columnText(s, 0);
                      session.started = HistoryTime::fromUnix(columnTime(s, 1).value_or(0));
                      if (const auto ended = columnTime(s, 2))
                          session.ended = HistoryTime::fromUnix(*ended);
                      session.roomID = columnText(s, 3);
                      session.roomName = columnText(s, 4);
                      result.sessions.append(session);
                  });
            QList<SqlValue> params;
            const QString where = whereClause(filters, params);
            params.append(qint64(std::max(limit, 1)));
            params.append(qint64(std::max(offset, 0)));
            int undecodable = 0;
            query(db, QStringLiteral("SELECT body,id,session_id FROM records WHERE ") + where
                          + QStringLiteral(" ORDER BY created DESC LIMIT ? OFFSET ?"),
                  params, [&](sqlite3_stmt *s) {
                      try {
                          result.records.append(storedRecord(s, 0));
                      } catch (const JsonDecodeError &) {
                          ++undecodable;
                      }
                  });
            if (undecodable > 0) {
                noteUndecodable(account, undecodable, QStringLiteral("load"));
                storeGapFlag(account);
            }
        } catch (const std::exception &error) {
            result = LoadResult{{}, {}, QString::fromUtf8(error.what()), isBusy(error)};
            if (isDamage(error))
                discardDamaged(account);
        }
        completion(std::move(result));
    });
}

void LivePrintHistoryStore::find(const QString &account, const QString &id,
                                 std::function<void(std::optional<LivePrintHistoryRecord>)> completion)
{
    post([this, account, id, completion = std::move(completion)] {
        std::optional<LivePrintHistoryRecord> record;
        try {
            sqlite3 *db = database(account);
            std::optional<QByteArray> body;
            QString session;
            query(db, QString::fromLatin1(kSelectBody), {id}, [&](sqlite3_stmt *s) {
                if (!body) {
                    body = columnBytes(s, 0);
                    session = columnText(s, 2);
                }
            });
            if (body) {
                try {
                    record = LivePrintHistoryRecord::fromStoredJsonBytes(*body, id, session);
                } catch (const JsonDecodeError &) {
                    noteUndecodable(account, 1, QStringLiteral("find"));
                    storeGapFlag(account);
                }
            }
        } catch (const std::exception &) {
        }
        completion(std::move(record));
    });
}

void LivePrintHistoryStore::exportHistory(const QString &account, const Filters &filters, const QString &destination,
                                          std::function<void(bool)> completion)
{
    post([this, account, filters, destination, completion = std::move(completion)] {
        drain(exportFlushBatch);
        try {
            database(account);
        } catch (const std::exception &) {
            completion(false);
            return;
        }
        const QString file = databasePath(account);
        m_export->post([this, account, filters, file, destination, completion] {
            const auto exported = LivePrintHistoryExport::write(file, filters, destination, hasCoverageGap(account));
            if (exported.undecodable > 0) {
                noteUndecodable(account, exported.undecodable, QStringLiteral("export"));
                post([this, account] { storeGapFlag(account); });
            }
            completion(exported.ok);
        });
    });
}

int LivePrintHistoryStore::readRecords(const QString &databaseFile,
                                       const std::function<void(const LivePrintHistoryRecord &)> &visit)
{
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(databaseFile);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK
        || !db) {
        const QByteArray detail = db ? QByteArray(sqlite3_errmsg(db)) : QByteArrayLiteral("out of memory");
        sqlite3_close_v2(db);
        throw StoreError("open for reading: " + detail);
    }
    const auto closing = qScopeGuard([db] { sqlite3_close_v2(db); });
    // The application may be committing meanwhile.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    int undecodable = 0;
    query(db, QStringLiteral("SELECT body,id,session_id FROM records ORDER BY created"), {}, [&](sqlite3_stmt *s) {
        LivePrintHistoryRecord record;
        try {
            record = storedRecord(s, 0);
        } catch (const JsonDecodeError &) {
            ++undecodable;
            return;
        }
        visit(record);
    });
    return undecodable;
}
