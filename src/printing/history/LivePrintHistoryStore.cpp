#include "LivePrintHistoryStore.h"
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

namespace {
const QString kPrintHistoryFolder = QStringLiteral("PrintHistory");
const QString kPrintStorageFolder = QStringLiteral("Nimbrel");
const QString kDatabaseSuffix = QStringLiteral(".sqlite");
const QString kDamagedInfix = QStringLiteral(".damaged-");
// Beside the database: the mark of a run whose writes stall, and of such a run once it ended.
const QString kStallMarkSuffix = QStringLiteral(".write-stall.json");
const QString kEndedStallMarkSuffix = QStringLiteral(".write-stall-ended.json");
const QString kApiStarted = QStringLiteral("api_started");
const QString kExportPrefix = QStringLiteral(".nimbrel-export-");
const QString kExportSuffix = QStringLiteral(".json");
const QString kDiagnosticsSource = QStringLiteral("print-history");
const QByteArray kDocumentHead = QByteArrayLiteral("{\"format\":\"nimbrel-print-diagnostics-v1\",\"incomplete\":");
const QByteArray kDocumentRecords = QByteArrayLiteral(",\"records\":[\n");
const QByteArray kDocumentSeparator = QByteArrayLiteral(",\n");
const QByteArray kDocumentTail = QByteArrayLiteral("\n]}\n");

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
const char *const kStoreGap = "INSERT OR REPLACE INTO metadata(key,value) VALUES('coverage_gap','1')";
const char *const kReadGap = "SELECT value FROM metadata WHERE key='coverage_gap'";
// What the recovery of a run that ended without closing its sessions found, until the merchant saw it.
const char *const kReadInterruption = "SELECT value FROM metadata WHERE key='interrupted_run'";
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

struct StoreError : std::exception {
    explicit StoreError(QByteArray detail, int code = SQLITE_ERROR, bool moved = false)
        : detail(std::move(detail)), code(code), moved(moved)
    {
    }
    const char *what() const noexcept override { return detail.constData(); }
    // The file itself is damaged, not the disk busy or full.
    bool damaged() const { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }
    QByteArray detail;
    int code = SQLITE_ERROR;
    // The open file no longer has its name.
    bool moved = false;
};

[[noreturn]] void fail(sqlite3 *db, const char *what, int code = SQLITE_OK)
{
    QByteArray detail(what);
    if (db)
        detail += QByteArrayLiteral(": ") + sqlite3_errmsg(db);
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    throw StoreError(detail, code);
}

bool isDamage(const std::exception &error)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && store->damaged();
}

bool hasMovedError(const std::exception &error)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && store->moved;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Another connection holds the database: passing, unlike damage or a missing disk.
bool isBusy(const std::exception &error)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && ((store->code & 0xff) == SQLITE_BUSY || (store->code & 0xff) == SQLITE_LOCKED);
}

struct StallMark {
    qint64 pid = 0;
    double started = 0;
    // None when the mark holds no time that can be shown.
    std::optional<HistoryTime> since;
    bool quit = false;
};

// A mark that is there but cannot be read still says that writes stalled.
struct ReadMark {
    bool present = false;
    std::optional<StallMark> mark;
};

ReadMark readStallMark(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    // A mark is a few dozen bytes: anything larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return {true, std::nullopt};
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonValue since = o.value(QStringLiteral("since"));
    if (!since.isDouble())
        return {true, std::nullopt};
    const double pid = o.value(QStringLiteral("pid")).toDouble();
    return {true, StallMark{pid >= 0 && pid <= double(INT32_MAX) ? qint64(pid) : 0,
                            o.value(QStringLiteral("started")).toDouble(),
                            LivePrintHistoryStore::StalledRun::boundedTime(since.toDouble()),
                            o.value(QStringLiteral("quit")).toBool()}};
}

// Written whole or not at all: a kill mid-write leaves the earlier file or none. A full disk can
// leave an empty file behind a commit that reported success, so the bytes are read back.
bool writeStallMark(const QString &path, const StallMark &mark)
{
    QJsonObject object{{QStringLiteral("pid"), double(mark.pid)}, {QStringLiteral("started"), mark.started}};
    // A mark without a time stands for one that could not be read.
    object.insert(QStringLiteral("since"), mark.since ? QJsonValue(mark.since->unixSeconds()) : QJsonValue());
    if (mark.quit)
        object.insert(QStringLiteral("quit"), true);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.setPermissions(PrivateFiles::fileMode);
        if (file.write(bytes) != bytes.size() || !file.commit())
            return false;
    }
    QFile written(path);
    if (written.open(QIODevice::ReadOnly) && written.size() == bytes.size() && written.readAll() == bytes)
        return true;
    written.close();
    QFile::remove(path);
    return false;
}

QString defaultRoot()
{
    if (auto configured = ClientConfiguration::environmentDataDirectory())
        return QDir(*configured).filePath(kPrintHistoryFolder);
    const QString support = AppPaths::applicationSupportDirectory().value_or(QDir::homePath());
    return QDir(QDir(support).filePath(kPrintStorageFolder)).filePath(kPrintHistoryFolder);
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

QByteArray columnBytes(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QByteArray(text, sqlite3_column_bytes(statement, column)) : QByteArray();
}

// A time column as seconds since 1970; rows written by older builds may hold text.
std::optional<double> columnTime(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    default: {
        bool ok = false;
        const double value = columnText(statement, column).toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    }
}

// A stored body read with its row's id and session (columns `column`, +1 and +2).
LivePrintHistoryRecord storedRecord(sqlite3_stmt *statement, int column)
{
    return LivePrintHistoryRecord::fromStoredJsonBytes(columnBytes(statement, column), columnText(statement, column + 1),
                                                       columnText(statement, column + 2));
}

QString searchText(const LivePrintHistoryRecord &record, const LivePrintHistoryEvent &latest)
{
    return (record.user + u' ' + record.content + u' ' + latest.message).toLower();
}

bool isReopeningReason(const QString &reason)
{
    return reason == u"received" || reason == u"manual_clicked" || reason == u"submission_started";
}

// The filter clause, shared by the page load and the export.
QString whereClause(const LivePrintHistoryStore::Filters &filters, QList<std::variant<QString, double, qint64>> &params)
{
    QStringList conditions{QStringLiteral("1=1")};
    if (filters.session) {
        conditions.append(QStringLiteral("session_id=?"));
        params.append(*filters.session);
    }
    if (filters.state) {
        conditions.append(QStringLiteral("state=?"));
        params.append(LivePrintHistoryStates::toString(*filters.state));
    }
    if (filters.cancelled) {
        // The latest event names its reason under "r" in the stored form, under "reason" when whole.
        const QStringList &reasons = LivePrintHistoryKinds::cancellationReasons();
        conditions.append(QStringLiteral("(COALESCE(json_extract(body,'$.events[#-1].r'),json_extract(body,"
                                         "'$.events[#-1].reason'),'') IN (%1))=?")
                              .arg(QStringList(reasons.size(), QStringLiteral("?")).join(u',')));
        for (const QString &reason : reasons)
            params.append(reason);
        params.append(qint64(*filters.cancelled ? 1 : 0));
    }
    if (filters.room) {
        conditions.append(QStringLiteral("session_id IN (SELECT id FROM sessions WHERE room_id=?)"));
        params.append(*filters.room);
    }
    if (!filters.search.isEmpty()) {
        conditions.append(QStringLiteral("instr(search_text,?)>0"));
        params.append(filters.search.toLower());
    }
    return conditions.join(QStringLiteral(" AND "));
}

void bindAll(sqlite3 *db, sqlite3_stmt *statement, const QList<std::variant<QString, double, qint64>> &parameters)
{
    int index = 1;
    for (const auto &parameter : parameters) {
        int result = SQLITE_OK;
        if (const auto *text = std::get_if<QString>(&parameter)) {
            const QByteArray utf8 = text->toUtf8();
            result = sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (const auto *number = std::get_if<double>(&parameter)) {
            // Times are bound as numbers: a text would sort after every number in MIN().
            result = sqlite3_bind_double(statement, index, *number);
        } else {
            result = sqlite3_bind_int64(statement, index, std::get<qint64>(parameter));
        }
        if (result != SQLITE_OK) {
            sqlite3_finalize(statement);
            fail(db, "bind");
        }
        ++index;
    }
}

QByteArray documentHead(bool incomplete)
{
    return kDocumentHead + (incomplete ? QByteArrayLiteral("true") : QByteArrayLiteral("false")) + kDocumentRecords;
}
} // namespace

const QString LivePrintHistoryStore::requestLeavingReason = kApiStarted;

LivePrintHistoryStore::LivePrintHistoryStore(std::optional<QString> directory, QObject *parent)
    : QObject(parent),
      m_root(directory.value_or(defaultRoot())),
      m_ownerPID(OwnerProcess::currentPid()),
      m_ownerStarted(OwnerProcess::currentStartTime())
{
    qRegisterMetaType<LivePrintHistoryStore::Change>();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("nimbrel.print-history"));
    m_exportThread = new QThread;
    m_exportThread->setObjectName(QStringLiteral("nimbrel.print-history-export"));
    m_context = new QObject;
    m_exportContext = new QObject;
    m_context->moveToThread(m_thread);
    m_exportContext->moveToThread(m_exportThread);
    m_thread->start(QThread::LowPriority);
    m_exportThread->start(QThread::LowPriority);
    // Apart from the writer: a write that hangs in the disk holds the writer's thread, and the mark
    // must still be written.
    m_watchThread = QThread::create([this] { watchStalls(); });
    m_watchThread->setObjectName(QStringLiteral("nimbrel.print-history-watch"));
    m_watchThread->start();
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
        QSemaphore exportDone;
        postExport([&exportDone] { exportDone.release(); });
        exportDone.acquire();
    }
    stopWatching();
    m_watchThread->wait();
    delete m_watchThread;
    m_thread->quit();
    m_exportThread->quit();
    m_thread->wait();
    m_exportThread->wait();
    // The threads have ended: nothing else touches the connections or the objects they owned.
    for (sqlite3 *db : std::as_const(m_databases))
        sqlite3_close_v2(db);
    m_databases.clear();
    delete m_context;
    delete m_exportContext;
    delete m_thread;
    delete m_exportThread;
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
    return m_thread->isRunning() || m_exportThread->isRunning() || m_watchThread->isRunning();
}

void LivePrintHistoryStore::endThreads()
{
    // The writer first: while it is held in the disk, the stall watch still writes its mark.
    const QDeadlineTimer deadline(endThreadsWaitMs);
    m_thread->quit();
    m_exportThread->quit();
    m_thread->wait(deadline);
    m_exportThread->wait(deadline);
    stopWatching();
    m_watchThread->wait(deadline);
}

void LivePrintHistoryStore::stopWatching()
{
    QMutexLocker locker(&m_pendingLock);
    m_watchStopping = true;
    m_watchWake.wakeAll();
}

QString LivePrintHistoryStore::token(const QString &text) { return Sha256::hex(text.toUtf8()); }

QString LivePrintHistoryStore::databasePath(const QString &account) const
{
    return QDir(m_root).filePath(token(account) + kDatabaseSuffix);
}

void LivePrintHistoryStore::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void LivePrintHistoryStore::postExport(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_exportContext, std::move(work), Qt::QueuedConnection);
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
        // Kept apart from the database: seen, it goes even while the database is locked. The file
        // goes first: whoever sees the note gone finds no mark left to bring it back.
        bool stallShown = false;
        {
            QMutexLocker locker(&m_pendingLock);
            stallShown = m_stalledRuns.contains(account);
        }
        if (stallShown) {
            {
                QMutexLocker mark(&m_markLock);
                const QString ended = endedStallMarkPath(account);
                if (!QFile::remove(ended) && QFileInfo::exists(ended))
                    AppDiagnostics::record(QStringLiteral("seen history stall mark not removed"), kDiagnosticsSource,
                                           QStringLiteral("notice"), AppDiagnostics::Level::Error);
                QMutexLocker locker(&m_pendingLock);
                m_stalledRuns.remove(account);
            }
            send({account, true, true});
        }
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
    QMutexLocker locker(&m_pendingLock);
    const auto found = m_stalledRuns.constFind(account);
    return found == m_stalledRuns.cend() ? std::nullopt : std::optional<StalledRun>(*found);
}

QString LivePrintHistoryStore::stallMarkPath(const QString &account) const
{
    return QDir(m_root).filePath(token(account) + kStallMarkSuffix);
}

QString LivePrintHistoryStore::endedStallMarkPath(const QString &account) const
{
    return QDir(m_root).filePath(token(account) + kEndedStallMarkSuffix);
}

QCoro::Task<void> LivePrintHistoryStore::flushedForQuit()
{
    co_await flushed();
    markQuitWhileStalled();
}

void LivePrintHistoryStore::markQuitWhileStalled()
{
    // Quitting waits for nothing unbounded: a mark being written into a disk that hangs holds the
    // lock, and then this one could not be written either.
    if (!m_markLock.tryLock(quitMarkWaitMs)) {
        AppDiagnostics::record(QStringLiteral("history stall mark busy at quit"), kDiagnosticsSource,
                               QStringLiteral("quit"), AppDiagnostics::Level::Error);
        return;
    }
    const auto unlock = qScopeGuard([this] { m_markLock.unlock(); });
    for (const QString &account : std::as_const(m_stallMarked)) {
        const ReadMark ours = readStallMark(stallMarkPath(account));
        if (!ours.mark || ours.mark->pid != m_ownerPID)
            continue;
        StallMark quit = *ours.mark;
        quit.quit = true;
        if (!writeStallMark(stallMarkPath(account), quit))
            AppDiagnostics::record(QStringLiteral("history stall mark not marked as quit"), kDiagnosticsSource,
                                   QStringLiteral("quit"), AppDiagnostics::Level::Error);
    }
}

std::optional<HistoryTime> LivePrintHistoryStore::StalledRun::boundedTime(double unixSeconds)
{
    // From 1970 to the end of year 9999: what a date can show (and a millisecond count can hold).
    constexpr double latest = 253402300799.0;
    if (!std::isfinite(unixSeconds) || unixSeconds < 0 || unixSeconds > latest)
        return std::nullopt;
    return HistoryTime::fromUnix(unixSeconds);
}

bool LivePrintHistoryStore::isStallUnmarked(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    return m_stallUnmarked.contains(account);
}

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

void LivePrintHistoryStore::markStall(const QString &account, bool stalled)
{
    const QString path = stallMarkPath(account);
    if (!stalled) {
        m_stallMarked.remove(account);
        QFile::remove(path);
        QMutexLocker locker(&m_pendingLock);
        m_stallUnmarked.remove(account);
        return;
    }
    if (m_stallMarked.contains(account))
        return;
    // The mark of an ended run has the same name: it is taken aside before ours replaces it.
    readEndedStall(account);
    const bool written = PrivateFiles::makeFolder(m_root)
        && writeStallMark(path, StallMark{m_ownerPID, m_ownerStarted, HistoryTime::fromUnix(oldestUnsaved(account))});
    bool changed = false;
    {
        QMutexLocker locker(&m_pendingLock);
        if (written) {
            changed = m_stallUnmarked.remove(account);
        } else {
            changed = !m_stallUnmarked.contains(account);
            m_stallUnmarked.insert(account);
        }
    }
    if (written) {
        m_stallMarked.insert(account);
    } else {
        AppDiagnostics::record(QStringLiteral("history stall mark not written"), kDiagnosticsSource,
                               QStringLiteral("drain"), AppDiagnostics::Level::Error);
    }
    if (changed)
        send({account, false, false, true});
}

void LivePrintHistoryStore::beginStall(const QString &account, bool onlyIfStuck)
{
    bool began = false;
    {
        // Taken before the check: a commit that ends the stall right after it removes the mark
        // only once it is written.
        QMutexLocker mark(&m_markLock);
        {
            QMutexLocker locker(&m_pendingLock);
            if (onlyIfStuck) {
                const auto since = stuckSinceLocked();
                if (!since || m_writing->account != account || steadyMs() - *since < stallNoticeAfterMs)
                    return;
            }
            began = !m_waitingToSave.contains(account);
            m_waitingToSave.insert(account);
        }
        markStall(account, true);
    }
    if (began)
        send({account, false, false, true});
}

std::optional<qint64> LivePrintHistoryStore::stuckSinceLocked() const
{
    if (!m_writing || m_waitingToSave.contains(m_writing->account))
        return std::nullopt;
    // A long batch that goes on committing statements is slow, not stuck.
    return std::max(m_writing->startedMs, m_statementEndedMs.load(std::memory_order_relaxed));
}

void LivePrintHistoryStore::wakeWatchLocked()
{
    // A write that begins now is due no sooner than what an armed watch already waits for.
    if (m_watchSleepsUnarmed)
        m_watchWake.wakeOne();
}

void LivePrintHistoryStore::watchStalls()
{
    QMutexLocker locker(&m_pendingLock);
    while (!m_watchStopping) {
        const qint64 now = steadyMs();
        const std::optional<qint64> since = stuckSinceLocked();
        if (since && *since + stallNoticeAfterMs <= now) {
            const QString account = m_writing->account;
            locker.unlock();
            beginStall(account, true);
            locker.relock();
            continue;
        }
        m_watchSleepsUnarmed = !since;
        if (since)
            m_watchWake.wait(&m_pendingLock, QDeadlineTimer(*since + stallNoticeAfterMs - now, Qt::PreciseTimer));
        else
            m_watchWake.wait(&m_pendingLock);
        m_watchSleepsUnarmed = false;
    }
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
                               kDiagnosticsSource, QStringLiteral("drain"), AppDiagnostics::Level::Error);
        return false;
    }
    m_databases.remove(key);
    m_databaseAccounts.remove(key);
    sqlite3_close_v2(db);
    AppDiagnostics::record(QStringLiteral("moved history file restored under its name"), kDiagnosticsSource,
                           QStringLiteral("drain"), AppDiagnostics::Level::Error);
    return true;
}

void LivePrintHistoryStore::readEndedStall(const QString &account)
{
    if (account.isEmpty() || m_stallMarksRead.contains(account))
        return;
    m_stallMarksRead.insert(account);
    const QString running = stallMarkPath(account);
    const QString ended = endedStallMarkPath(account);
    const ReadMark left = readStallMark(running);
    ReadMark seen = readStallMark(ended);
    if (left.present) {
        const bool ours = left.mark && left.mark->pid == m_ownerPID
            && std::abs(left.mark->started - m_ownerStarted) < OwnerProcess::startTolerance;
        const bool otherRuns = !ours && left.mark && left.mark->pid > 0
            && OwnerProcess::isAlive(qint32(left.mark->pid), left.mark->started);
        // The run that wrote it ended while its writes failed. An unseen note of an earlier run
        // joins it: the earliest time, or none when either mark has none.
        if (!ours && !otherRuns) {
            StallMark joined = left.mark.value_or(StallMark{});
            if (joined.quit)
                m_quitRuns.insert(account, {joined.pid, joined.started});
            // A quit joined to an unseen crash is no longer only a quit.
            if (seen.present && !(seen.mark && seen.mark->quit))
                joined.quit = false;
            if (seen.present) {
                if (!seen.mark || !seen.mark->since || !joined.since)
                    joined.since.reset();
                else
                    joined.since = std::min(*seen.mark->since, *joined.since);
            }
            if (writeStallMark(ended, joined))
                QFile::remove(running);
            seen = {true, joined};
        }
    }
    if (seen.present) {
        if (!seen.mark || !seen.mark->since)
            AppDiagnostics::record(QStringLiteral("history stall mark without a readable time"), kDiagnosticsSource,
                                   QStringLiteral("open"), AppDiagnostics::Level::Error);
        {
            QMutexLocker locker(&m_pendingLock);
            m_stalledRuns.insert(account, StalledRun{seen.mark ? seen.mark->since : std::nullopt,
                                                     seen.mark && seen.mark->quit});
        }
        send({account, true, false, false});
    }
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
    sqlite3_stmt *statement = nullptr;
    if (const int prepared = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); prepared != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        fail(db, "prepare", prepared);
    }
    bindAll(db, statement, parameters);
    int result = sqlite3_step(statement);
    while (result == SQLITE_ROW)
        result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    m_statementEndedMs.store(steadyMs(), std::memory_order_relaxed);
    if (result != SQLITE_DONE)
        fail(db, "step", result);
}

void LivePrintHistoryStore::query(sqlite3 *db, const QString &sql, const QList<SqlValue> &parameters,
                                  const std::function<void(sqlite3_stmt *)> &row)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (const int prepared = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr);
        prepared != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        fail(db, "prepare", prepared);
    }
    bindAll(db, statement, parameters);
    int result = SQLITE_ROW;
    try {
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        fail(db, "step", result);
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
    {
        QMutexLocker mark(&m_markLock);
        readEndedStall(account);
    }
    if (!PrivateFiles::makeFolder(m_root))
        throw StoreError("cannot create the history folder");

    const QString file = QDir(m_root).filePath(key + kDatabaseSuffix);
    sqlite3 *db = nullptr;
    try {
        db = openChecked(file);
    } catch (const StoreError &error) {
        if (!error.damaged())
            throw;
        // A damaged file is kept aside for support and the history starts again in a fresh one.
        const QString aside = setAside(file);
        AppDiagnostics::record(QStringLiteral("damaged history database set aside: ") + aside + u' '
                                   + QString::fromUtf8(error.what()),
                               kDiagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
        {
            QMutexLocker locker(&m_pendingLock);
            m_setAside.insert(account, aside);
        }
        db = openChecked(file);
        {
            QMutexLocker locker(&m_pendingLock);
            m_toCarry.insert(account, aside);
        }
    }
    QString carryFrom;
    {
        QMutexLocker locker(&m_pendingLock);
        carryFrom = m_toCarry.take(account);
    }
    if (!carryFrom.isEmpty()) {
        const CarriedOver carried = carryOver(carryFrom, db, account);
        {
            QMutexLocker locker(&m_pendingLock);
            m_carriedOver.insert(account, carried);
        }
        send({account, true, false, false});
    }
    try {
        recoverDeadOwners(db, account);
        cleanup(db, now(), account);

        std::optional<Interruption> interruption;
        query(db, QString::fromLatin1(kReadInterruption), {},
              [&](sqlite3_stmt *s) { interruption = Interruption::fromJson(columnBytes(s, 0)); });
        if (interruption) {
            {
                QMutexLocker locker(&m_pendingLock);
                m_interruptions.insert(account, *interruption);
            }
            send({account, true, false, false});
        }
        bool gapStored = false;
        query(db, QString::fromLatin1(kReadGap), {}, [&](sqlite3_stmt *) { gapStored = true; });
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

QString LivePrintHistoryStore::setAside(const QString &file)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = file.chopped(kDatabaseSuffix.size()) + kDamagedInfix + stamp;
    QString aside = base + kDatabaseSuffix;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + u'-' + QString::number(n) + kDatabaseSuffix;
    if (!QFile::rename(file, aside))
        throw StoreError("cannot set the damaged database aside");
    // Its journal belongs to it: a fresh file must never replay the old one's pages.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(file + suffix) && !QFile::rename(file + suffix, aside + suffix))
            QFile::remove(file + suffix);
    }
    return aside;
}

namespace {
// Reads a table of a damaged file in rowid order, stepping over pages that cannot be read (the
// seek past a bad leaf is pushed further on each failure). False when some rows were skipped.
bool scanReadable(sqlite3 *db, const QByteArray &select, const std::function<void(sqlite3_stmt *)> &row)
{
    // The store never sets a rowid: they count up from 1.
    qint64 after = 0;
    qint64 jump = 1;
    bool complete = true;
    for (int failures = 0; failures < 64;) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, select.constData(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
            sqlite3_finalize(statement);
            return false;
        }
        sqlite3_bind_int64(statement, 1, after);
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            after = sqlite3_column_int64(statement, 0);
            jump = 1;
            row(statement);
        }
        sqlite3_finalize(statement);
        if (result == SQLITE_DONE)
            return complete;
        complete = false;
        ++failures;
        if (after > std::numeric_limits<qint64>::max() - jump)
            return false;
        after += jump;
        jump = jump > std::numeric_limits<qint64>::max() / 2 ? jump : jump * 2;
    }
    return false;
}
} // namespace

LivePrintHistoryStore::CarriedOver LivePrintHistoryStore::carryOver(const QString &aside, sqlite3 *fresh,
                                                                    const QString &account)
{
    CarriedOver carried;
    sqlite3 *old = nullptr;
    const QByteArray path = QFile::encodeName(aside);
    if (sqlite3_open_v2(path.constData(), &old, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK || !old) {
        sqlite3_close_v2(old);
        carried.lost.reset();
        AppDiagnostics::record(QStringLiteral("damaged history database unreadable, nothing carried over"),
                               kDiagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
        sqlite3_exec(fresh, kStoreGap, nullptr, nullptr, nullptr);
        return carried;
    }
    // A file shorter than its header says is refused whole otherwise; the pages it still has are read.
    sqlite3_exec(old, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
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
        execute(fresh, "BEGIN IMMEDIATE");
        try {
            complete = scanReadable(old,
                                    "SELECT rowid,id,started,updated,ended,owner_pid,owner_started,room_id,room_name "
                                    "FROM sessions WHERE rowid>? ORDER BY rowid",
                                    [&](sqlite3_stmt *s) {
                                        // An open session stays open: its owner may still be writing to it.
                                        const std::optional<double> ended = columnTime(s, 4);
                                        execute(fresh,
                                                "INSERT OR IGNORE INTO sessions(id,started,updated,ended,owner_pid,"
                                                "owner_started,room_id,room_name) VALUES(?,?,?,NULLIF(?,-1),?,?,?,?)",
                                                {columnText(s, 1), columnTime(s, 2).value_or(0), columnTime(s, 3).value_or(0),
                                                 ended ? *ended : -1.0,
                                                 qint64(sqlite3_column_int64(s, 5)), columnTime(s, 6).value_or(0),
                                                 columnText(s, 7), columnText(s, 8)});
                                    })
                && complete;
            complete = scanReadable(old,
                                    "SELECT rowid,id,session_id,created,state,body,search_text FROM records "
                                    "WHERE rowid>? ORDER BY rowid",
                                    [&](sqlite3_stmt *s) {
                                        const QByteArray body = columnBytes(s, 5);
                                        try {
                                            LivePrintHistoryRecord::fromStoredJsonBytes(body, columnText(s, 1),
                                                                                        columnText(s, 2));
                                        } catch (const JsonDecodeError &) {
                                            return;
                                        }
                                        execute(fresh,
                                                "INSERT OR IGNORE INTO records(id,session_id,created,state,body,"
                                                "search_text) VALUES(?,?,?,?,?,?)",
                                                {columnText(s, 1), columnText(s, 2), columnTime(s, 3).value_or(0),
                                                 columnText(s, 4), QString::fromUtf8(body), columnText(s, 6)});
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
                                                 columnTime(s, 4).value_or(0)});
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
            for (const auto &[key, value] : std::as_const(notices))
                execute(fresh, "INSERT OR REPLACE INTO metadata(key,value) VALUES(?,?)", {key, value});
            execute(fresh, "COMMIT");
        } catch (...) {
            sqlite3_exec(fresh, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const std::exception &error) {
        AppDiagnostics::record(QStringLiteral("carrying the damaged history over failed: ") + QString::fromUtf8(error.what()),
                               kDiagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
        carried.records = 0;
        complete = false;
    }
    sqlite3_close_v2(old);
    if (total >= 0 && (complete || total > carried.records))
        carried.lost = std::max(0, total - carried.records);
    AppDiagnostics::record(QStringLiteral("damaged history: %1 record(s) carried over, %2 could not be read")
                               .arg(carried.records)
                               .arg(carried.lost ? QString::number(*carried.lost) : QStringLiteral("an unknown number")),
                           kDiagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
    // Opening reads the flag back and raises the warning.
    if (carried.lost != 0)
        sqlite3_exec(fresh, kStoreGap, nullptr, nullptr, nullptr);
    Q_UNUSED(account)
    return carried;
}

std::optional<LivePrintHistoryStore::CarriedOver> LivePrintHistoryStore::carriedOver(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    const auto found = m_carriedOver.constFind(account);
    return found == m_carriedOver.cend() ? std::nullopt : std::optional<CarriedOver>(*found);
}

void LivePrintHistoryStore::discardDamaged(const QString &account)
{
    const QString key = token(account);
    sqlite3 *db = m_databases.take(key);
    m_databaseAccounts.remove(key);
    if (db)
        sqlite3_close_v2(db);
    try {
        const QString aside = setAside(databasePath(account));
        AppDiagnostics::record(QStringLiteral("damaged history database set aside: ") + aside, kDiagnosticsSource,
                               QStringLiteral("write"), AppDiagnostics::Level::Error);
        {
            QMutexLocker locker(&m_pendingLock);
            m_setAside.insert(account, aside);
            // The next open carries what can be read into the fresh file.
            m_toCarry.insert(account, aside);
        }
        send({account, true, false, false});
    } catch (const std::exception &) {
        // The next open checks the file again.
    }
}

std::optional<QString> LivePrintHistoryStore::damagedCopy(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    const auto found = m_setAside.constFind(account);
    return found == m_setAside.cend() ? std::nullopt : std::optional<QString>(*found);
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
    {
        QMutexLocker mark(&m_markLock);
        if (m_quitRuns.contains(account))
            quitRun = m_quitRuns.value(account);
    }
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
            execute(db, kStoreGap);
        }
        execute(db, "UPDATE sessions SET ended=COALESCE(ended,updated) WHERE id=?", {owner.session});
    }
    if (!anyDead)
        return;
    interrupted.runs = int(std::max<qsizetype>(1, deadRuns.size()));
    // Every record of the ended run that had no outcome yet now says why (not submitted, or to be
    // checked); what is noted is how many they were and who, or that there were none.
    query(db, QString::fromLatin1(kReadInterruption), {}, [&](sqlite3_stmt *s) {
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
                           kDiagnosticsSource, where, AppDiagnostics::Level::Error);
    Q_UNUSED(account)
}

void LivePrintHistoryStore::storeGapFlag(const QString &account)
{
    // Store thread only: the history is known to miss what could not be read.
    try {
        execute(database(account), kStoreGap);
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
            wakeWatchLocked();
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
                execute(db, kStoreGap);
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
            if (recovered) {
                QMutexLocker mark(&m_markLock);
                markStall(account, false);
            }
            send({account, complete, false, false});
            if (recovered)
                AppDiagnostics::record(QStringLiteral("history write succeeded again"), kDiagnosticsSource,
                                       QStringLiteral("drain"), AppDiagnostics::Level::Info);
        } catch (const std::exception &error) {
            if (begun)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            AppDiagnostics::record(QStringLiteral("history write failed, kept for a retry: ")
                                       + QString::fromUtf8(error.what()),
                                   kDiagnosticsSource, QStringLiteral("drain"), AppDiagnostics::Level::Error);
            if (isDamage(error))
                discardDamaged(account);
            // A locked or full disk is passing: the events stay queued, in order, and are tried
            // again; only what the bounds cannot hold becomes a gap.
            {
                QMutexLocker locker(&m_pendingLock);
                m_writing.reset();
            }
            keepForRetry(account, byAccount.take(account));
            beginStall(account);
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
                                   kDiagnosticsSource, QStringLiteral("bulk"), AppDiagnostics::Level::Error);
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
    QSemaphore exportDone;
    postExport([&exportDone] { exportDone.release(); });
    exportDone.acquire();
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
            AppDiagnostics::record(QStringLiteral("printed label keys not saved: too many waiting"), kDiagnosticsSource,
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
        postExport([this, account, filters, file, destination, completion] {
            exportOnWorker(account, filters, file, destination, completion);
        });
    });
}

void LivePrintHistoryStore::exportOnWorker(const QString &account, const Filters &filters, const QString &databaseFile,
                                           const QString &destination, const std::function<void(bool)> &completion)
{
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    const QString temporary = QDir(folder).filePath(kExportPrefix + newUpperUuid() + kExportSuffix);
    sqlite3 *db = nullptr;
    QFile out(temporary);
    bool created = false;
    bool ok = false;
    int undecodable = 0;
    bool incomplete = false;
    try {
        const QByteArray path = QFile::encodeName(databaseFile);
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK
            || !db)
            throw StoreError("open for export");
        sqlite3_busy_timeout(db, busyTimeoutMs);
        incomplete = hasCoverageGap(account);
        query(db, QString::fromLatin1(kReadGap), {}, [&](sqlite3_stmt *) { incomplete = true; });
        // A run that ended abruptly lost the events it had not written yet.
        query(db, QString::fromLatin1(kReadInterruption), {}, [&](sqlite3_stmt *) { incomplete = true; });

        // Owner-only from its creation: it holds buyers' nicknames.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly, PrivateFiles::fileMode))
            throw StoreError("create temporary file");
        created = true;
        auto write = [&out](const QByteArray &bytes) {
            if (out.write(bytes) != bytes.size())
                throw StoreError("write");
        };
        write(documentHead(incomplete));
        QList<SqlValue> params;
        const QString where = whereClause(filters, params);
        bool first = true;
        query(db, QStringLiteral("SELECT body,id,session_id FROM records WHERE ") + where + QStringLiteral(" ORDER BY created DESC"),
              params, [&](sqlite3_stmt *s) {
                  if (sqlite3_column_type(s, 0) == SQLITE_NULL)
                      throw StoreError("null body");
                  LivePrintHistoryRecord record;
                  try {
                      record = storedRecord(s, 0);
                  } catch (const JsonDecodeError &) {
                      ++undecodable;
                      return;
                  }
                  if (!first)
                      write(kDocumentSeparator);
                  first = false;
                  write(record.redacted().toJsonBytes());
              });
        write(kDocumentTail);
        if (!out.flush())
            throw StoreError("flush");
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw StoreError("close");

        if (undecodable > 0 && !incomplete) {
            // The head already said complete: copy the body behind a corrected head.
            const QString corrected = QDir(folder).filePath(kExportPrefix + newUpperUuid() + kExportSuffix);
            QFile in(temporary);
            QFile fixed(corrected);
            if (!in.open(QIODevice::ReadOnly) || !fixed.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::fileMode))
                throw StoreError("rewrite");
            in.seek(documentHead(false).size());
            bool copied = fixed.write(documentHead(true)) >= 0;
            while (copied && !in.atEnd()) {
                const QByteArray chunk = in.read(64 * 1024);
                copied = fixed.write(chunk) == chunk.size();
            }
            copied = copied && fixed.flush();
            fixed.close();
            in.close();
            QFile::remove(temporary);
            if (!copied) {
                QFile::remove(corrected);
                created = false;
                throw StoreError("rewrite");
            }
            out.setFileName(corrected);
        }
        // rename(2) swaps the content in one step, replacing an existing file.
        if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(destination).constData()) != 0)
            throw StoreError("move into place");
        created = false;
        ok = true;
    } catch (const std::exception &error) {
        AppDiagnostics::record(QStringLiteral("history export failed: ") + QString::fromUtf8(error.what()),
                               kDiagnosticsSource, QStringLiteral("export"), AppDiagnostics::Level::Error);
    }
    if (out.isOpen())
        out.close();
    if (created)
        QFile::remove(out.fileName());
    if (db)
        sqlite3_close_v2(db);
    if (undecodable > 0) {
        noteUndecodable(account, undecodable, QStringLiteral("export"));
        post([this, account] { storeGapFlag(account); });
    }
    completion(ok);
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
