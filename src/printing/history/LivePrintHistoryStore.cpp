#include "LivePrintHistoryStore.h"
#include "LivePrintHistoryBulkMarks.h"
#include "LivePrintHistoryCarryOver.h"
#include "LivePrintHistoryExport.h"
#include "LivePrintHistoryIntake.h"
#include "LivePrintHistoryOpening.h"
#include "LivePrintHistoryReads.h"
#include "LivePrintHistorySql.h"
#include "LivePrintHistoryStallWatch.h"

#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"
#include "core/JsonDecodeError.h"
#include "core/ProcessEnd.h"
#include "core/WriteHold.h"
#include "platform/AppPaths.h"
#include "platform/OwnerProcess.h"
#include "platform/Sha256.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QDir>
#include <QFutureInterface>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

using namespace HistorySql;

namespace {
const QString kPrintHistoryFolder = QStringLiteral("PrintHistory");
const QString kPrintStorageFolder = QStringLiteral("Nimbrel");
const QString kApiStarted = QStringLiteral("api_started");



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
      // Resolved once: the database, the marks and the journal then share one folder, a linked one too.
      m_root(resolvedFolder(directory.value_or(defaultRoot()))),
      m_ownerPID(OwnerProcess::currentPid()),
      m_ownerStarted(OwnerProcess::currentStartTime()),
      m_stallWatch(std::make_unique<LivePrintHistoryStallWatch>(*this)),
      m_carryOver(std::make_unique<LivePrintHistoryCarryOver>(m_statementEndedMs)),
      m_export(std::make_unique<LivePrintHistoryExport>()),
      m_opening(std::make_unique<LivePrintHistoryOpening>(*this)),
      m_reads(std::make_unique<LivePrintHistoryReads>(*this)),
      m_bulkMarks(std::make_unique<LivePrintHistoryBulkMarks>(*this)),
      m_intake(std::make_unique<LivePrintHistoryIntake>(
          m_root, [this] { return std::pair<qint64, double>(m_ownerPID, m_ownerStarted); },
          [this](const QString &account) { return waitingFirstTraces(account); },
          [this](const QString &account) { journalFailingChanged(account); }))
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
        connect(m_timer, &QTimer::timeout, m_context, [this] { m_opening->dailyCleanup(); });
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
        {
            QMutexLocker locker(&m_pendingLock);
            m_pending.settleWaiters();
        }
        finishIntake(QDeadlineTimer::Forever);
        m_export->waitForIdle();
    }
    // The reads first: a read may still hand the writer a gap flag or a damaged file.
    m_reads->stop();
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
    // object, before the statics they use (log patterns, texts) are destroyed; one that does not
    // end in time ends with the process there and then (`endThreads`).
    static auto *store = [] {
        auto *made = new LivePrintHistoryStore();
        qAddPostRoutine([] { shared().endThreads(); });
        return made;
    }();
    return *store;
}

bool LivePrintHistoryStore::threadsRunningForTesting() const
{
    return m_thread->isRunning() || m_export->isRunning() || m_stallWatch->isRunning() || m_reads->isRunning()
        || !LivePrintHistoryStallWatch::waitForQuitWrites(QDeadlineTimer(0));
}

void LivePrintHistoryStore::endThreads()
{
    // The writer first: while it is held in the disk, the stall watch still writes its mark.
    const QDeadlineTimer deadline(endThreadsWaitMs);
    bool othersEnded = m_reads->stop(deadline);
    m_thread->quit();
    m_export->quit();
    const bool writerEnded = m_thread->wait(deadline);
    othersEnded = m_export->wait(deadline) && othersEnded;
    m_stallWatch->stop();
    othersEnded = m_stallWatch->wait(deadline) && othersEnded;
    // The quit's marks, begun as the quit began: one held in the disk is let go whenever it answers.
    othersEnded = LivePrintHistoryStallWatch::waitForQuitWrites(deadline) && othersEnded;
    if (writerEnded && othersEnded && finishIntake(deadline))
        return;
    // A thread still held (another process's lock, a disk that hangs) would go on, once it is let
    // go, through the statics the exit destroys. The orders noted so far get their journal's
    // entries, then the process ends as a kill would: the database stays whole, and the next start
    // names what was not written as this quit's (its quit mark was written as the quit began).
    AppDiagnostics::record(QStringLiteral("history threads still running %1 ms into the exit: the process ends now")
                               .arg(endThreadsWaitMs),
                           diagnosticsSource, QStringLiteral("quit"), AppDiagnostics::Level::Error);
    m_intake->waitForWrites(QDeadlineTimer(endJournalWaitMs));
    ProcessEnd::now("print history threads still running");
}

QList<LivePrintHistoryRecord> LivePrintHistoryStore::waitingFirstTraces(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    QList<LivePrintHistoryRecord> waiting = m_pending.firstTraces(account);
    QSet<QString> listed;
    for (const LivePrintHistoryRecord &record : std::as_const(waiting))
        listed.insert(record.id);
    // A later event of an order under way waits as an entry of its own, not its first: the
    // write's trace stands for the order until that write ends.
    for (const LivePrintHistoryRecord &record : m_writingTraces.value(account)) {
        if (!listed.contains(record.id))
            waiting.append(record);
    }
    return waiting;
}

bool LivePrintHistoryStore::finishIntake(QDeadlineTimer deadline)
{
    QSet<QString> unwritten;
    {
        QMutexLocker locker(&m_pendingLock);
        for (const Pending &entry : std::as_const(m_pending))
            unwritten.insert(entry.account);
        // Marks and label keys not written stay in the journal with the orders they name.
        for (const LabelWrite &write : std::as_const(m_pendingLabels))
            unwritten.insert(write.account);
        for (const BulkWrite &write : std::as_const(m_pendingBulk))
            unwritten.insert(write.account);
        for (const QString &account : std::as_const(m_postedLaters))
            unwritten.insert(account);
    }
    // The orders still unwritten stay in the journal for the next start to name.
    return m_intake->finish([&unwritten](const QString &account) { return !unwritten.contains(account); }, deadline);
}

bool LivePrintHistoryStore::isJournalFailing(const QString &account) const
{
    return m_intake->isFailing(account) || isUntracedPastHeldLimit(account);
}

bool LivePrintHistoryStore::isJournalRoomUsedUp(const QString &account) const
{
    return m_intake->isRoomUsedUp(account);
}

LivePrintHistoryStore::JournalFailure LivePrintHistoryStore::journalFailure(const QString &account) const
{
    if (!m_intake->isFailing(account))
        return isUntracedPastHeldLimit(account) ? JournalFailure::other : JournalFailure::none;
    if (m_intake->isRoomUsedUp(account))
        return JournalFailure::diskFull;
    return m_intake->isNotWritable(account) ? JournalFailure::notWritable : JournalFailure::other;
}

void LivePrintHistoryStore::journalFailingChanged(const QString &account)
{
    send({account, !hasCoverageGap(account) && !isWaitingToSave(account)});
    // Tried again on its own: once the disk has room the note goes, whether or not an order comes.
    if (m_intake->isFailing(account))
        post([this, account] { retryJournal(account, retryFirstDelayMs); });
}

void LivePrintHistoryStore::retryJournal(const QString &account, int delayMs)
{
    if (m_journalRetries.contains(account))
        return;
    m_journalRetries.insert(account);
    QTimer::singleShot(delayMs, Qt::PreciseTimer, m_context, [this, account, delayMs] {
        m_journalRetries.remove(account);
        if (!m_intake->isFailing(account))
            return;
        m_intake->prepare(account);
        retryJournal(account, std::min(delayMs * 2, int(retryLongestDelayMs)));
    });
}

bool LivePrintHistoryStore::isUntracedPastHeldLimit(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    return m_untraced.contains(account);
}

bool LivePrintHistoryStore::waitForTraces(QDeadlineTimer deadline) { return m_intake->waitForWrites(deadline); }

void LivePrintHistoryStore::setJournalWriteForTesting(std::function<ssize_t(int, const char *, size_t)> write)
{
    m_intake->setWriteForTesting(std::move(write));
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

void LivePrintHistoryStore::setOwnerForTesting(qint32 pid, double started)
{
    post([this, pid, started] {
        m_ownerPID = pid;
        m_ownerStarted = started;
    });
    waitForIdle();
}

bool LivePrintHistoryStore::isThisProcess(qint64 pid, double started) const
{
    return pid == m_ownerPID && std::abs(started - m_ownerStarted) < OwnerProcess::startTolerance;
}

void LivePrintHistoryStore::setWrittenObserverForTesting(
    std::function<void(const QString &account, const QStringList &ids)> observer)
{
    post([this, observer = std::move(observer)]() mutable { m_writtenObserver = std::move(observer); });
}

void LivePrintHistoryStore::setWriteObserverForTesting(std::function<void(const QString &, int)> observer)
{
    // At once, never while the writer is inside the observer being replaced: what it captured may
    // end as soon as this returns.
    QMutexLocker locker(&m_writeObserverLock);
    m_writeObserver = std::move(observer);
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
        // Kept apart from the database: seen, it goes even while the database is locked, and
        // while this run's writes fail (that warning is another and stays).
        if (m_stallWatch->forgetEndedRun(account)) {
            const bool writing = !isWaitingToSave(account);
            send({account, writing, writing});
        }
        if (isWaitingToSave(account))
            return;
        bool shown = false;
        {
            QMutexLocker locker(&m_pendingLock);
            shown = m_coverageGaps.contains(account) || m_interruptions.contains(account);
        }
        if (!shown)
            return;
        try {
            execute(database(account), clearNotices);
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

std::optional<LivePrintHistoryStore::StalledRuns> LivePrintHistoryStore::stalledRuns(const QString &account) const
{
    return m_stallWatch->stalledRuns(account);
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

void LivePrintHistoryStore::markRunQuit() { m_stallWatch->markRunQuit(); }

bool LivePrintHistoryStore::isWaitingToSave(const QString &account) const
{
    QMutexLocker locker(&m_pendingLock);
    return m_waitingToSave.contains(account);
}

void LivePrintHistoryStore::keepForRetry(const QString &account, QList<Pending> entries)
{
    QMutexLocker locker(&m_pendingLock);
    if (m_pending.keepForRetry(account, std::move(entries)))
        m_coverageGaps.insert(account);
}

void LivePrintHistoryStore::traceUnheld(const QString &account, const LivePrintHistoryRecord &seed,
                                        const LivePrintHistoryEvent &first)
{
    if (m_intake->noteUnheld(account, seed, first))
        return;
    bool firstUntraced = false;
    bool logged = false;
    {
        QMutexLocker locker(&m_pendingLock);
        firstUntraced = !m_untraced.contains(account);
        m_untraced.insert(account);
        // Once a spell: the held set fills again and again while the disk stays full.
        logged = firstUntraced && !m_untracedLogged.contains(account);
        m_untracedLogged.insert(account);
    }
    if (logged)
        AppDiagnostics::record(QStringLiteral("orders taken in no longer traced: too many wait to be written and the journal has no room"),
                               diagnosticsSource, QStringLiteral("intake"), AppDiagnostics::Level::Error);
    if (firstUntraced)
        send({account, false, false, true});
}

qint64 LivePrintHistoryStore::laterWrittenBelowLocked(const QString &account) const
{
    qint64 below = m_pending.oldestLater(account, m_nextLater);
    for (const LabelWrite &write : m_pendingLabels) {
        if (write.account == account && write.later > 0)
            below = std::min(below, write.later);
    }
    for (const BulkWrite &write : m_pendingBulk) {
        if (write.account == account && write.later > 0)
            below = std::min(below, write.later);
    }
    for (auto it = m_postedLaters.cbegin(); it != m_postedLaters.cend(); ++it) {
        if (it.value() == account)
            below = std::min(below, it.key());
    }
    return below;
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
    try {
        sqlite3 *db = m_opening->database(account);
        m_stallWatch->opened(account);
        return db;
    } catch (const std::exception &error) {
        // On a full disk the next start still tells what the ended runs left.
        m_stallWatch->openFailed(account, error);
        throw;
    }
}

std::optional<LivePrintHistoryStore::Interruption> LivePrintHistoryStore::fullDisk(const QString &account) const
{
    return m_stallWatch->fullDisk(account);
}

void LivePrintHistoryStore::cleanupNow(const QString &account)
{
    QSemaphore done;
    post([this, account, &done] {
        try {
            m_opening->cleanup(database(account), now(), account);
        } catch (const std::exception &) {
        }
        done.release();
    });
    done.acquire();
}


std::optional<LivePrintHistoryStore::CarriedOver> LivePrintHistoryStore::carriedOver(const QString &account) const
{
    return m_carryOver->carriedOver(account);
}

std::optional<QString> LivePrintHistoryStore::damagedCopy(const QString &account) const
{
    return m_carryOver->damagedCopy(account);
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
    noteGap(account);
}

void LivePrintHistoryStore::noteGap(const QString &account)
{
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
    bool taken = false;
    bool unheldFirst = false;
    bool tracedAgain = false;
    // An event that settles an order without a print (declined, failed) is the journal's too,
    // beside the order's trace: a quit or a kill before the database takes it must not leave the
    // order waiting, to be named as cut or to print when its comment comes again.
    const bool settling = event.state == LivePrintHistoryState::skipped || event.state == LivePrintHistoryState::failed;
    qint64 later = 0;
    const double queued = now().unixSeconds();
    {
        QMutexLocker locker(&m_pendingLock);
        stalled = m_waitingToSave.contains(account);
        auto entry = m_pending.find(key);
        if (entry != m_pending.end()) {
            if (LivePrintHistoryHeldSet::appendEvent(*entry, event))
                m_coverageGaps.insert(account);
            if (waiter)
                entry->waiters.append(*waiter);
            if (settling) {
                later = takeLaterLocked();
                entry->laters.append(later);
            }
        } else if (m_pending.isFull()) {
            m_coverageGaps.insert(account);
            refused = true;
            unheldFirst = !m_seenRecords.contains(key);
            if (settling && !unheldFirst)
                later = takeLaterLocked();
        } else {
            const bool first = !m_seenRecords.contains(key);
            if (settling && !first)
                later = takeLaterLocked();
            m_pending.insert(key, Pending{account, seed, {event}, first,
                                          waiter ? QList<DurableWaiter>{*waiter} : QList<DurableWaiter>{}, queued,
                                          later > 0 ? QList<qint64>{later} : QList<qint64>{}});
            if (first) {
                if (m_seenRecords.size() >= maxPendingEntries * 8)
                    m_seenRecords.clear();
                m_seenRecords.insert(key);
                taken = true;
                tracedAgain = m_untraced.remove(account);
                // While writes fail the retry's pause holds; a commit per record would only wait on the lock.
                urgent = !m_waitingToSave.contains(account);
            }
        }
        wasScheduled = m_drainScheduled;
        m_drainScheduled = true;
    }
    // A new order: its trace goes to the journal's thread (a request of it leaves only once the
    // database holds its first event, with the request's own).
    if (taken)
        m_intake->note(account, seed, event);
    if (later > 0) {
        LivePrintHistoryIntake::Later settled;
        settled.kind = LivePrintHistoryIntake::Later::Kind::events;
        settled.session = seed.sessionID;
        settled.ids = {seed.id};
        settled.event = event;
        m_intake->noteLater(account, later, settled);
        // Not held: nothing of this run writes it, so the journal keeps it to the run's end.
        if (refused)
            m_intake->keepLaters(account, {later});
    }
    // Too many wait to be written: a new order is traced by the journal alone, and once even the
    // journal cannot take it the page is told at once that orders are no longer traced.
    if (unheldFirst)
        traceUnheld(account, seed, event);
    if (tracedAgain)
        send({account, !hasCoverageGap(account), false, isWaitingToSave(account)});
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
        byAccount = m_pending.take(maximum, urgentOnly, requestKey, m_writingTraces);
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
        // After a commit or a retry's keeping: the journal never misses an order between the two.
        const auto writeEnded = qScopeGuard([this, &account] {
            QMutexLocker locker(&m_pendingLock);
            m_writing.reset();
            m_writingTraces.remove(account);
        });
        {
            QMutexLocker observing(&m_writeObserverLock);
            if (m_writeObserver)
                m_writeObserver(account, int(entries.size()));
        }
        try {
            db = database(account);
            execute(db, "BEGIN IMMEDIATE");
            begun = true;
            // The keys first: a label key noted before its request's durable event is never behind it.
            writeLabels(db, labelsByAccount.value(account));
            // Then the bulk marks, which the records still pending when they were taken already hold.
            m_bulkMarks->write(db, bulkByAccount.value(account), complete);
            int undecodable = 0;
            QStringList firstWritten;
            QSet<QString> traced;
            for (const Pending &entry : entries) {
                if (entry.first)
                    traced.insert(entry.seed.id);
                LivePrintHistoryRecord record = entry.seed;
                bool stored = false;
                QByteArray body;
                QString storedSession;
                query(db, QString::fromLatin1(selectBody), {entry.seed.id}, [&](sqlite3_stmt *s) {
                    if (!stored) {
                        body = columnBytes(s, 0);
                        storedSession = columnText(s, 2);
                    }
                    stored = true;
                });
                if (!stored && m_writtenObserver)
                    firstWritten.append(entry.seed.id);
                // Its row is made now: a trace the journal kept of it (an order once not held) may go.
                if (!stored)
                    traced.insert(entry.seed.id);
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
            if (LivePrintHistoryOpening::hasMoved(db))
                throw StoreError("the history file was moved or removed", SQLITE_IOERR, true);
            execute(db, "COMMIT");
            for (Pending &entry : byAccount[account]) {
                for (DurableWaiter &waiter : entry.waiters)
                    waiter.settle(true);
                entry.waiters.clear();
            }
            if (!firstWritten.isEmpty())
                m_writtenObserver(account, firstWritten);
            // The journal of orders taken in keeps, once it has grown, only those still waiting.
            m_intake->written(account, traced);
            qint64 laterBelow = 0;
            {
                QMutexLocker locker(&m_pendingLock);
                laterBelow = laterWrittenBelowLocked(account);
            }
            m_intake->laterWritten(account, laterBelow);
            m_intake->trim(account);
            if (!complete)
                joinGap(account);
            bool recovered = false;
            {
                QMutexLocker locker(&m_pendingLock);
                m_writing.reset();
                recovered = m_waitingToSave.remove(account);
                // The orders held drain: the next one is held, and traced, again.
                m_untraced.remove(account);
                m_untracedLogged.remove(account);
            }
            if (recovered)
                m_stallWatch->ended(account);
            send({account, complete, false, false});
            m_failureLogged.remove(account);
            if (recovered)
                AppDiagnostics::record(QStringLiteral("history write succeeded again"), diagnosticsSource,
                                       QStringLiteral("drain"), AppDiagnostics::Level::Info);
        } catch (const std::exception &error) {
            if (begun)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            // Once a spell: the retries of a full or held disk come several times a second.
            if (!m_failureLogged.contains(account)) {
                m_failureLogged.insert(account);
                AppDiagnostics::record(QStringLiteral("history write failed, kept for a retry: ")
                                           + QString::fromUtf8(error.what()),
                                       diagnosticsSource, QStringLiteral("drain"), AppDiagnostics::Level::Error);
            }
            if (isDamage(error))
                m_opening->discardDamaged(account);
            // A locked or full disk is passing: the events stay queued, in order, and are tried
            // again; only what the bounds cannot hold becomes a gap.
            {
                QMutexLocker locker(&m_pendingLock);
                m_writing.reset();
            }
            keepForRetry(account, byAccount.take(account));
            m_stallWatch->begin(account);
            // Its folder gone, the file is put back under its name from the open connection.
            // The intake journal goes back there too, with the orders still waiting.
            if (hasMovedError(error) && m_opening->restoreMoved(account))
                m_intake->trim(account, true);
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
        if (anyFailed && m_pending.hasWaiters())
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
    // The journal's room is taken now, before a disk that fills up could refuse it.
    m_intake->prepare(account);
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
    m_bulkMarks->endSession(account, session);
}

void LivePrintHistoryStore::appendExisting(const QString &account, const QStringList &ids,
                                           const LivePrintHistoryEvent &event)
{
    if (ids.isEmpty() || account.isEmpty())
        return;
    LivePrintHistoryIntake::Later later;
    later.kind = LivePrintHistoryIntake::Later::Kind::listed;
    later.ids = ids;
    later.event = event;
    const qint64 seq = takeBulkLater(account);
    m_intake->noteLater(account, seq, later);
    m_bulkMarks->appendExisting(account, ids, event, seq);
}

void LivePrintHistoryStore::appendToWaitingInSession(const QString &account, const QString &session,
                                                     const QSet<QString> &excludingIDs, const LivePrintHistoryEvent &event)
{
    if (account.isEmpty())
        return;
    LivePrintHistoryIntake::Later later;
    later.kind = LivePrintHistoryIntake::Later::Kind::waitingInSession;
    later.session = session;
    later.ids = QStringList(excludingIDs.cbegin(), excludingIDs.cend());
    later.event = event;
    const qint64 seq = takeBulkLater(account);
    m_intake->noteLater(account, seq, later);
    m_bulkMarks->appendToWaitingInSession(account, session, excludingIDs, event, seq);
}

qint64 LivePrintHistoryStore::takeBulkLater(const QString &account)
{
    // Journaled at once, on the caller's thread: the writer may be held in the disk or another
    // process's lock until the quit ends the process.
    QMutexLocker locker(&m_pendingLock);
    const qint64 seq = takeLaterLocked();
    m_postedLaters.insert(seq, account);
    return seq;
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
    m_reads->waitForIdle();
}

void LivePrintHistoryStore::runOnWriterForTesting(std::function<void()> work) { post(std::move(work)); }

void LivePrintHistoryStore::setLoadObserverForTesting(std::function<void()> observer)
{
    m_reads->setLoadObserverForTesting(std::move(observer));
}

// MARK: reads

void LivePrintHistoryStore::setShownTexts(QHash<QString, QString> shown)
{
    QList<std::pair<QString, QString>> texts;
    texts.reserve(shown.size());
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        // A template's text is stored filled in, never as written.
        if (!it.key().isEmpty() && !it.key().contains(u'{'))
            texts.append({it.key().toLower(), it.value().toLower()});
    }
    QMutexLocker locker(&m_shownLock);
    m_shownTexts = std::move(texts);
}

LivePrintHistoryStore::Filters LivePrintHistoryStore::withShownMatches(Filters filters) const
{
    filters.shownMatches.clear();
    const QString search = filters.search.toLower();
    if (search.isEmpty())
        return filters;
    QStringList matches;
    {
        QMutexLocker locker(&m_shownLock);
        for (const auto &[stored, shown] : std::as_const(m_shownTexts)) {
            if (shown.contains(search) && !stored.contains(search))
                matches.append(stored);
        }
    }
    // The shortest first: a text holding another is found through it.
    std::sort(matches.begin(), matches.end(), [](const QString &a, const QString &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const QString &text : std::as_const(matches)) {
        if (filters.shownMatches.size() >= maxShownMatches)
            break;
        if (std::none_of(filters.shownMatches.cbegin(), filters.shownMatches.cend(),
                         [&text](const QString &shorter) { return text.contains(shorter); }))
            filters.shownMatches.append(text);
    }
    return filters;
}

QCoro::Task<LivePrintHistoryStore::LoadResult> LivePrintHistoryStore::loaded(QString account, Filters filters,
                                                                             int limit, int offset)
{
    return m_reads->loaded(std::move(account), withShownMatches(std::move(filters)), limit, offset);
}

QCoro::Task<std::optional<LivePrintHistoryRecord>> LivePrintHistoryStore::found(QString account, QString id)
{
    return m_reads->found(std::move(account), std::move(id));
}

void LivePrintHistoryStore::load(const QString &account, const Filters &filters, int limit, int offset,
                                 std::function<void(LoadResult)> completion)
{
    m_reads->load(account, withShownMatches(filters), limit, offset, std::move(completion));
}

void LivePrintHistoryStore::find(const QString &account, const QString &id,
                                 std::function<void(std::optional<LivePrintHistoryRecord>)> completion)
{
    m_reads->find(account, id, std::move(completion));
}

void LivePrintHistoryStore::exportHistory(const QString &account, const Filters &filters, const QString &destination,
                                          std::function<void(bool)> completion)
{
    m_reads->exportHistory(account, withShownMatches(filters), destination, std::move(completion));
}

int LivePrintHistoryStore::readRecords(const QString &databaseFile,
                                       const std::function<void(const LivePrintHistoryRecord &)> &visit)
{
    return LivePrintHistoryReads::readRecords(databaseFile, visit);
}

QCoro::Task<std::optional<QHash<QString, bool>>> LivePrintHistoryStore::labels(QString account, QString batch)
{
    return m_reads->labels(std::move(account), std::move(batch));
}

QCoro::Task<std::optional<LivePrintStoredLabelPage>> LivePrintHistoryStore::labelPage(QString account, QString batch,
                                                                                      std::optional<qint64> after)
{
    return m_reads->labelPage(std::move(account), std::move(batch), after);
}

QCoro::Task<LivePrintStoredLabel> LivePrintHistoryStore::label(QString account, QString batch, QStringList keys)
{
    return m_reads->label(std::move(account), std::move(batch), std::move(keys));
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
    const QString account = write.account;
    // The journal takes them too, whatever the database does: a "don't print" answered because
    // the history cannot be saved must still keep those orders from printing after a quit.
    LivePrintHistoryIntake::Later later;
    later.kind = LivePrintHistoryIntake::Later::Kind::labels;
    later.batch = write.batch;
    later.keys = write.keys;
    later.manual = write.manual;
    later.created = write.created;
    later.forget = write.forget;
    bool wasScheduled = false;
    bool urgent = false;
    bool refused = false;
    {
        QMutexLocker locker(&m_pendingLock);
        write.later = takeLaterLocked();
        if (m_pendingLabels.size() >= maxPendingLabelWrites) {
            // The running engine still holds them; only a restart in this batch would not.
            m_coverageGaps.insert(account);
            refused = true;
        } else {
            urgent = !write.forget && !m_waitingToSave.contains(account);
            m_pendingLabels.append(write);
            wasScheduled = m_drainScheduled;
            m_drainScheduled = true;
        }
    }
    m_intake->noteLater(account, write.later, later);
    if (refused) {
        // The journal alone keeps them, for the next start to write.
        m_intake->keepLaters(account, {write.later});
        AppDiagnostics::record(QStringLiteral("printed label keys not saved: too many waiting"), diagnosticsSource,
                               QStringLiteral("labels"), AppDiagnostics::Level::Error);
        return;
    }
    requestDrain(urgent, wasScheduled);
}

