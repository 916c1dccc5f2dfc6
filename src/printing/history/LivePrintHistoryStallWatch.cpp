#include "LivePrintHistoryStallWatch.h"
#include "LivePrintHistoryFullDisk.h"
#include "LivePrintHistoryIntake.h"
#include "LivePrintHistorySql.h"

#include "api/AppDiagnostics.h"
#include "platform/OwnerProcess.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace {
// Beside the database: the mark of a run whose writes stall, and of such a run once it ended.
const QString kStallMarkSuffix = QStringLiteral(".write-stall.json");
const QString kEndedStallMarkSuffix = QStringLiteral(".write-stall-ended.json");
// Beside the database: the runs of the account the merchant quit, newest last.
const QString kQuitRunsSuffix = QStringLiteral(".quit-runs.json");

struct StallMark {
    qint64 pid = 0;
    double started = 0;
    // None when the mark holds no time that can be shown.
    std::optional<HistoryTime> since;
    // Written by a quit: when the run ended.
    std::optional<HistoryTime> until;
    bool quit = false;
};

// A mark that is there but cannot be read still says that writes stalled.
struct ReadMark {
    bool present = false;
    std::optional<StallMark> mark;
};

ReadMark readStallMark(const QString &path)
{
    // A mark is a few dozen bytes: anything larger is not one, nor is a link or a folder.
    const PrivateFiles::SmallFile file = PrivateFiles::readSmall(path, 4096);
    if (!file.present)
        return {};
    if (!file.bytes)
        return {true, std::nullopt};
    const QJsonObject o = QJsonDocument::fromJson(*file.bytes).object();
    const QJsonValue since = o.value(QStringLiteral("since"));
    if (!since.isDouble())
        return {true, std::nullopt};
    const double pid = o.value(QStringLiteral("pid")).toDouble();
    const QJsonValue until = o.value(QStringLiteral("until"));
    return {true, StallMark{pid >= 0 && pid <= double(INT32_MAX) ? qint64(pid) : 0,
                            o.value(QStringLiteral("started")).toDouble(),
                            LivePrintHistoryStore::StalledRun::boundedTime(since.toDouble()),
                            until.isDouble() ? LivePrintHistoryStore::StalledRun::boundedTime(until.toDouble()) : std::nullopt,
                            o.value(QStringLiteral("quit")).toBool()}};
}

// Written whole or not at all, 0600, a link in its place replaced rather than followed.
bool writeWhole(const QString &path, const QByteArray &bytes) { return PrivateFiles::writeWhole(path, bytes); }

bool writeStallMark(const QString &path, const StallMark &mark)
{
    QJsonObject object{{QStringLiteral("pid"), double(mark.pid)}, {QStringLiteral("started"), mark.started}};
    // A mark without a time stands for one that could not be read.
    object.insert(QStringLiteral("since"), mark.since ? QJsonValue(mark.since->unixSeconds()) : QJsonValue());
    if (mark.until)
        object.insert(QStringLiteral("until"), mark.until->unixSeconds());
    if (mark.quit)
        object.insert(QStringLiteral("quit"), true);
    return writeWhole(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

using StalledRun = LivePrintHistoryStore::StalledRun;
using StalledRuns = LivePrintHistoryStore::StalledRuns;

QJsonValue timeValue(const std::optional<HistoryTime> &time)
{
    return time ? QJsonValue(time->unixSeconds()) : QJsonValue();
}

std::optional<HistoryTime> timeOf(const QJsonValue &value)
{
    return value.isDouble() ? StalledRun::boundedTime(value.toDouble()) : std::nullopt;
}

// The notes of ended runs not yet seen, each run its own. A file that cannot be read still says
// that a run stalled; one of an earlier build holds one run.
struct ReadRuns {
    bool present = false;
    StalledRuns runs;
};

ReadRuns readEndedRuns(const QString &path)
{
    const PrivateFiles::SmallFile file = PrivateFiles::readSmall(path, 16 * 1024);
    if (!file.present)
        return {};
    const ReadRuns unreadable{true, StalledRuns{{StalledRun{}}, false}};
    if (!file.bytes)
        return unreadable;
    const QJsonObject o = QJsonDocument::fromJson(*file.bytes).object();
    if (!o.contains(QStringLiteral("runs"))) {
        const ReadMark one = readStallMark(path);
        if (!one.mark)
            return unreadable;
        return {true, StalledRuns{{StalledRun{one.mark->since, one.mark->until, one.mark->quit}}, false}};
    }
    ReadRuns read{true, StalledRuns{{}, o.value(QStringLiteral("earlier")).toBool()}};
    for (const QJsonValue &entry : o.value(QStringLiteral("runs")).toArray()) {
        const QJsonObject run = entry.toObject();
        read.runs.runs.append(StalledRun{timeOf(run.value(QStringLiteral("since"))), timeOf(run.value(QStringLiteral("until"))),
                                         run.value(QStringLiteral("quit")).toBool()});
    }
    if (read.runs.runs.isEmpty())
        return unreadable;
    // Bounded whatever the file holds.
    while (read.runs.runs.size() > LivePrintHistoryStore::maxStalledRuns) {
        read.runs.runs.removeFirst();
        read.runs.earlier = true;
    }
    return read;
}

bool writeEndedRuns(const QString &path, const StalledRuns &runs)
{
    QJsonArray list;
    for (const StalledRun &run : runs.runs) {
        QJsonObject entry{{QStringLiteral("since"), timeValue(run.since)}, {QStringLiteral("until"), timeValue(run.until)}};
        if (run.quit)
            entry.insert(QStringLiteral("quit"), true);
        list.append(entry);
    }
    QJsonObject object{{QStringLiteral("runs"), list}};
    if (runs.earlier)
        object.insert(QStringLiteral("earlier"), true);
    return writeWhole(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A run the merchant quit: (pid, start) and, from this build on, when the quit began.
struct QuitRun {
    qint64 pid = 0;
    double started = 0;
    std::optional<HistoryTime> at;
};
using QuitRuns = QList<QuitRun>;

// What cannot be read names no run: such a run is taken for a crash, as before the list existed.
QuitRuns readQuitRuns(const QString &path)
{
    const PrivateFiles::SmallFile file = PrivateFiles::readSmall(path, 4096);
    QuitRuns runs;
    if (!file.bytes)
        return runs;
    for (const QJsonValue &entry : QJsonDocument::fromJson(*file.bytes).object().value(QStringLiteral("runs")).toArray()) {
        const QJsonObject run = entry.toObject();
        const double pid = run.value(QStringLiteral("pid")).toDouble();
        if (pid >= 1 && pid <= double(INT32_MAX) && run.value(QStringLiteral("started")).isDouble())
            runs.append({qint64(pid), run.value(QStringLiteral("started")).toDouble(), timeOf(run.value(QStringLiteral("at")))});
    }
    return runs;
}

bool writeQuitRuns(const QString &path, const QuitRuns &runs)
{
    QJsonArray list;
    for (const QuitRun &run : runs) {
        QJsonObject entry{{QStringLiteral("pid"), double(run.pid)}, {QStringLiteral("started"), run.started}};
        if (run.at)
            entry.insert(QStringLiteral("at"), run.at->unixSeconds());
        list.append(entry);
    }
    return writeWhole(path, QJsonDocument(QJsonObject{{QStringLiteral("runs"), list}}).toJson(QJsonDocument::Compact));
}

bool sameRun(const QuitRun &run, qint64 pid, double started)
{
    return run.pid == pid && std::abs(run.started - started) < OwnerProcess::startTolerance;
}

enum class QuitWrite { written, failed, busy, late };

// The quit's mark writers still running, process-wide. Never destroyed: a writer held in the disk
// counts itself out whenever the disk answers, even during the exit.
struct QuitWriters {
    QMutex lock;
    QWaitCondition ended;
    int running = 0;
};
QuitWriters &quitWriters()
{
    static auto *const writers = new QuitWriters;
    return *writers;
}

// A quit's marks are written on a thread of their own, and the quit waits for them only until its
// deadline: a disk that hangs must not hold the quit. The thread owns all it touches (the lock is
// shared with the watch), so it may end after the watch and the quit; the exit waits for it as it
// waits for the store's threads (`waitForQuitWrites`). Late, it says nothing: the quit has logged
// that it was late.
QuitWrite writeBeforeQuit(std::shared_ptr<QMutex> marks, QDeadlineTimer deadline, std::function<bool()> write)
{
    struct Outcome {
        QMutex lock;
        QWaitCondition ended;
        std::optional<QuitWrite> result;
    };
    const auto outcome = std::make_shared<Outcome>();
    QuitWriters &writers = quitWriters();
    {
        QMutexLocker counting(&writers.lock);
        ++writers.running;
    }
    try {
        std::thread([marks = std::move(marks), deadline, write = std::move(write), outcome = outcome, &writers]() mutable {
            QuitWrite result = QuitWrite::busy;
            if (marks->tryLock(int(deadline.remainingTime()))) {
                result = write() ? QuitWrite::written : QuitWrite::failed;
                marks->unlock();
            }
            {
                QMutexLocker locker(&outcome->lock);
                outcome->result = result;
                outcome->ended.wakeAll();
            }
            // All it owns goes before it counts itself out: after that, the exit may be under way.
            write = nullptr;
            marks.reset();
            outcome.reset();
            QMutexLocker counting(&writers.lock);
            --writers.running;
            writers.ended.wakeAll();
        }).detach();
    } catch (const std::system_error &) {
        QMutexLocker counting(&writers.lock);
        --writers.running;
        writers.ended.wakeAll();
        return QuitWrite::failed;
    }
    QMutexLocker locker(&outcome->lock);
    while (!outcome->result && outcome->ended.wait(&outcome->lock, deadline)) {
    }
    return outcome->result.value_or(QuitWrite::late);
}

void reportQuitWrite(QuitWrite written, const QString &mark)
{
    QString said;
    switch (written) {
    case QuitWrite::written: return;
    case QuitWrite::failed: said = mark + QStringLiteral(" not written"); break;
    case QuitWrite::busy: said = mark + QStringLiteral(" busy at quit"); break;
    case QuitWrite::late: said = mark + QStringLiteral(" still being written at quit"); break;
    }
    AppDiagnostics::record(said, HistorySql::diagnosticsSource, QStringLiteral("quit"), AppDiagnostics::Level::Error);
}
} // namespace

std::optional<HistoryTime> LivePrintHistoryStore::StalledRun::boundedTime(double unixSeconds)
{
    // From 1970 to the end of year 9999: what a date can show (and a millisecond count can hold).
    constexpr double latest = 253402300799.0;
    if (!std::isfinite(unixSeconds) || unixSeconds < 0 || unixSeconds > latest)
        return std::nullopt;
    return HistoryTime::fromUnix(unixSeconds);
}

LivePrintHistoryStallWatch::LivePrintHistoryStallWatch(LivePrintHistoryStore &store) : m_store(store)
{
    // Apart from the writer: a write that hangs in the disk holds the writer's thread, and the mark
    // must still be written.
    m_thread = QThread::create([this] { watch(); });
    m_thread->setObjectName(QStringLiteral("nimbrel.print-history-watch"));
}

LivePrintHistoryStallWatch::~LivePrintHistoryStallWatch()
{
    stop();
    m_thread->wait();
    delete m_thread;
}

void LivePrintHistoryStallWatch::start() { m_thread->start(); }

void LivePrintHistoryStallWatch::stop()
{
    QMutexLocker locker(&m_store.m_pendingLock);
    m_stopping = true;
    m_wake.wakeAll();
}

bool LivePrintHistoryStallWatch::wait(QDeadlineTimer deadline) { return m_thread->wait(deadline); }

bool LivePrintHistoryStallWatch::isRunning() const { return m_thread->isRunning(); }

QString LivePrintHistoryStallWatch::markPath(const QString &account) const
{
    return QDir(m_store.m_root).filePath(LivePrintHistoryStore::token(account) + kStallMarkSuffix);
}

QString LivePrintHistoryStallWatch::endedMarkPath(const QString &account) const
{
    return QDir(m_store.m_root).filePath(LivePrintHistoryStore::token(account) + kEndedStallMarkSuffix);
}

std::optional<LivePrintHistoryStore::StalledRuns> LivePrintHistoryStallWatch::stalledRuns(const QString &account) const
{
    QMutexLocker locker(&m_store.m_pendingLock);
    const auto found = m_stalledRuns.constFind(account);
    return found == m_stalledRuns.cend() ? std::nullopt : std::optional<StalledRuns>(*found);
}

bool LivePrintHistoryStallWatch::isUnmarked(const QString &account) const
{
    QMutexLocker locker(&m_store.m_pendingLock);
    return m_unmarked.contains(account);
}

void LivePrintHistoryStallWatch::openFailed(const QString &account, const std::exception &error)
{
    if (account.isEmpty() || !LivePrintHistoryFullDisk::isFull(error, m_store.m_root))
        return;
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        if (m_fullDisk.contains(account))
            return;
    }
    const LivePrintHistoryStore::Interruption unsettled = LivePrintHistoryFullDisk::readUnsettled(
        m_store.m_root, LivePrintHistoryStore::token(account), m_store.databasePath(account),
        [this](qint64 pid, double started) {
            return m_store.isThisProcess(pid, started) || OwnerProcess::isAlive(qint32(pid), started);
        },
        m_store.m_intake->runName());
    AppDiagnostics::record(QStringLiteral("history not opened, the disk is full: %1 orders of ended runs read without writing")
                               .arg(unsettled.orders),
                           HistorySql::diagnosticsSource, QStringLiteral("open"), AppDiagnostics::Level::Error);
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        m_fullDisk.insert(account, unsettled);
    }
    m_anyFullDisk = true;
    m_store.send({account, true, false, m_store.isWaitingToSave(account)});
}

void LivePrintHistoryStallWatch::opened(const QString &account)
{
    if (!m_anyFullDisk)
        return;
    bool removed = false;
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        removed = m_fullDisk.remove(account) > 0;
        m_anyFullDisk = !m_fullDisk.isEmpty();
    }
    if (removed)
        m_store.send({account, true, false, m_store.isWaitingToSave(account)});
}

std::optional<LivePrintHistoryStore::Interruption> LivePrintHistoryStallWatch::fullDisk(const QString &account) const
{
    QMutexLocker locker(&m_store.m_pendingLock);
    const auto found = m_fullDisk.constFind(account);
    return found == m_fullDisk.cend() ? std::nullopt : std::optional(*found);
}

bool LivePrintHistoryStallWatch::waitForQuitWrites(QDeadlineTimer deadline)
{
    QuitWriters &writers = quitWriters();
    QMutexLocker locker(&writers.lock);
    while (writers.running > 0 && writers.ended.wait(&writers.lock, deadline)) {
    }
    return writers.running == 0;
}

void LivePrintHistoryStallWatch::markQuit()
{
    // Quitting waits for nothing unbounded: a mark being written into a disk that hangs holds the
    // lock, and then this one could not be written either.
    const QDeadlineTimer deadline(LivePrintHistoryStore::quitMarkWaitMs);
    const HistoryTime now = m_store.now();
    if (!m_markLock->tryLock(int(deadline.remainingTime()))) {
        reportQuitWrite(QuitWrite::busy, QStringLiteral("history stall mark"));
        return;
    }
    if (!m_quitAt)
        m_quitAt = now;
    QStringList paths;
    for (const QString &account : std::as_const(m_marked))
        paths.append(markPath(account));
    m_markLock->unlock();
    if (paths.isEmpty())
        return;
    const auto written = writeBeforeQuit(m_markLock, deadline, [paths, pid = m_store.m_ownerPID, now] {
        bool all = true;
        for (const QString &path : paths) {
            const ReadMark ours = readStallMark(path);
            if (!ours.mark || ours.mark->pid != pid)
                continue;
            StallMark quit = *ours.mark;
            quit.quit = true;
            // Nothing of this run comes after: its span ends here.
            quit.until = now;
            all = writeStallMark(path, quit) && all;
        }
        return all;
    });
    reportQuitWrite(written, QStringLiteral("history stall mark"));
}

QString LivePrintHistoryStallWatch::quitRunsPath(const QString &account) const
{
    return QDir(m_store.m_root).filePath(LivePrintHistoryStore::token(account) + kQuitRunsSuffix);
}

void LivePrintHistoryStallWatch::markRunQuit()
{
    const QDeadlineTimer deadline(LivePrintHistoryStore::quitMarkWaitMs);
    const HistoryTime now = m_store.now();
    if (!m_markLock->tryLock(int(deadline.remainingTime()))) {
        reportQuitWrite(QuitWrite::busy, QStringLiteral("history quit mark"));
        return;
    }
    if (!m_quitAt)
        m_quitAt = now;
    const HistoryTime at = *m_quitAt;
    // The accounts this run opened: only those can hold its sessions.
    QStringList paths;
    for (const QString &account : std::as_const(m_marksRead))
        paths.append(quitRunsPath(account));
    m_markLock->unlock();
    if (paths.isEmpty())
        return;
    const auto written = writeBeforeQuit(
        m_markLock, deadline, [paths, root = m_store.m_root, pid = m_store.m_ownerPID, started = m_store.m_ownerStarted, at] {
            bool all = true;
            for (const QString &path : paths) {
                QuitRuns runs = readQuitRuns(path);
                if (std::any_of(runs.cbegin(), runs.cend(), [&](const auto &run) { return sameRun(run, pid, started); }))
                    continue;
                runs.append({pid, started, at});
                // Bounded: runs of an account not opened since are few; the oldest is dropped first.
                while (runs.size() > maxQuitRuns)
                    runs.removeFirst();
                all = PrivateFiles::makeFolder(root) && writeQuitRuns(path, runs) && all;
            }
            return all;
        });
    reportQuitWrite(written, QStringLiteral("history quit mark"));
}

bool LivePrintHistoryStallWatch::isQuitRun(const QString &account, qint64 pid, double started) const
{
    QMutexLocker marks(m_markLock.get());
    const QList<std::pair<qint64, double>> runs = m_quitRuns.value(account);
    return std::any_of(runs.cbegin(), runs.cend(), [&](const auto &run) { return sameRun({run.first, run.second}, pid, started); });
}

void LivePrintHistoryStallWatch::forgetQuitRuns(const QString &account)
{
    QMutexLocker marks(m_markLock.get());
    const QString path = quitRunsPath(account);
    const QuitRuns listed = readQuitRuns(path);
    QuitRuns running = listed;
    running.removeIf([](const QuitRun &run) { return !OwnerProcess::isAlive(qint32(run.pid), run.started); });
    if (running.size() == listed.size() && !running.isEmpty())
        return;
    const bool done = running.isEmpty() ? QFile::remove(path) || !QFileInfo::exists(path) : writeQuitRuns(path, running);
    if (!done)
        AppDiagnostics::record(QStringLiteral("read history quit mark not removed"), HistorySql::diagnosticsSource,
                               QStringLiteral("open"), AppDiagnostics::Level::Error);
}

void LivePrintHistoryStallWatch::ended(const QString &account)
{
    QMutexLocker locker(m_markLock.get());
    mark(account, false);
}

void LivePrintHistoryStallWatch::readEndedRun(const QString &account)
{
    QMutexLocker locker(m_markLock.get());
    readEndedLocked(account);
}

bool LivePrintHistoryStallWatch::forgetEndedRun(const QString &account)
{
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        if (!m_stalledRuns.contains(account))
            return false;
    }
    // The file goes first: whoever sees the note gone finds no mark left to bring it back.
    QMutexLocker marks(m_markLock.get());
    const QString ended = endedMarkPath(account);
    if (!QFile::remove(ended) && QFileInfo::exists(ended))
        AppDiagnostics::record(QStringLiteral("seen history stall mark not removed"), HistorySql::diagnosticsSource,
                               QStringLiteral("notice"), AppDiagnostics::Level::Error);
    QMutexLocker locker(&m_store.m_pendingLock);
    m_stalledRuns.remove(account);
    return true;
}

void LivePrintHistoryStallWatch::mark(const QString &account, bool stalled)
{
    const QString path = markPath(account);
    if (!stalled) {
        m_marked.remove(account);
        QFile::remove(path);
        QMutexLocker locker(&m_store.m_pendingLock);
        m_unmarked.remove(account);
        return;
    }
    if (m_marked.contains(account))
        return;
    // The mark of an ended run has the same name: it is taken aside before ours replaces it.
    readEndedLocked(account);
    // Written during the quit's own end (after its marks were written): it says so itself.
    const bool written = PrivateFiles::makeFolder(m_store.m_root)
        && writeStallMark(path, StallMark{m_store.m_ownerPID, m_store.m_ownerStarted, HistoryTime::fromUnix(oldestUnsaved(account)),
                                          m_quitAt, m_quitAt.has_value()});
    bool changed = false;
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        if (written) {
            changed = m_unmarked.remove(account);
        } else {
            changed = !m_unmarked.contains(account);
            m_unmarked.insert(account);
        }
    }
    if (written) {
        m_marked.insert(account);
    } else if (changed) {
        // Once a spell: each retry of a full disk tries the mark again.
        AppDiagnostics::record(QStringLiteral("history stall mark not written"), HistorySql::diagnosticsSource,
                               QStringLiteral("drain"), AppDiagnostics::Level::Error);
    }
    if (changed)
        m_store.send({account, false, false, true});
}

double LivePrintHistoryStallWatch::oldestUnsaved(const QString &account) const
{
    // An order whose first trace is not on disk is what a crash would hide; without one, any
    // event not yet written.
    std::optional<double> firstTrace;
    std::optional<double> any;
    const auto consider = [&](const LivePrintHistoryStore::Pending &entry) {
        if (entry.account != account)
            return;
        any = std::min(any.value_or(entry.queued), entry.queued);
        if (entry.first)
            firstTrace = std::min(firstTrace.value_or(entry.queued), entry.queued);
    };
    {
        QMutexLocker locker(&m_store.m_pendingLock);
        if (m_store.m_writing && m_store.m_writing->account == account) {
            if (m_store.m_writing->oldestFirst)
                firstTrace = m_store.m_writing->oldestFirst;
            any = m_store.m_writing->oldestAny;
        }
        for (const LivePrintHistoryStore::Pending &entry : m_store.m_pending)
            consider(entry);
    }
    return firstTrace.value_or(any.value_or(m_store.now().unixSeconds()));
}

void LivePrintHistoryStallWatch::begin(const QString &account, bool onlyIfStuck)
{
    bool began = false;
    {
        // Taken before the check: a commit that ends the stall right after it removes the mark
        // only once it is written.
        QMutexLocker marks(m_markLock.get());
        {
            QMutexLocker locker(&m_store.m_pendingLock);
            if (onlyIfStuck) {
                const auto since = stuckSinceLocked();
                if (!since || m_store.m_writing->account != account || HistorySql::steadyMs() - *since < LivePrintHistoryStore::stallNoticeAfterMs)
                    return;
            }
            began = !m_store.m_waitingToSave.contains(account);
            m_store.m_waitingToSave.insert(account);
        }
        mark(account, true);
    }
    if (began)
        m_store.send({account, false, false, true});
}

std::optional<qint64> LivePrintHistoryStallWatch::stuckSinceLocked() const
{
    if (!m_store.m_writing || m_store.m_waitingToSave.contains(m_store.m_writing->account))
        return std::nullopt;
    // A long batch that goes on committing statements is slow, not stuck.
    return std::max(m_store.m_writing->startedMs, m_store.m_statementEndedMs.load(std::memory_order_relaxed));
}

void LivePrintHistoryStallWatch::wakeLocked()
{
    // A write that begins now is due no sooner than what an armed watch already waits for.
    if (m_sleepsUnarmed)
        m_wake.wakeOne();
}

void LivePrintHistoryStallWatch::watch()
{
    QMutexLocker locker(&m_store.m_pendingLock);
    while (!m_stopping) {
        const qint64 now = HistorySql::steadyMs();
        const std::optional<qint64> since = stuckSinceLocked();
        if (since && *since + LivePrintHistoryStore::stallNoticeAfterMs <= now) {
            const QString account = m_store.m_writing->account;
            locker.unlock();
            begin(account, true);
            locker.relock();
            continue;
        }
        m_sleepsUnarmed = !since;
        if (since)
            m_wake.wait(&m_store.m_pendingLock, QDeadlineTimer(*since + LivePrintHistoryStore::stallNoticeAfterMs - now, Qt::PreciseTimer));
        else
            m_wake.wait(&m_store.m_pendingLock);
        m_sleepsUnarmed = false;
    }
}

void LivePrintHistoryStallWatch::readEndedLocked(const QString &account)
{
    if (account.isEmpty() || m_marksRead.contains(account))
        return;
    m_marksRead.insert(account);
    // Runs still alive are not ended: their entries wait for a later start.
    const QuitRuns quitRuns = readQuitRuns(quitRunsPath(account));
    QList<std::pair<qint64, double>> &quitList = m_quitRuns[account];
    quitList.clear();
    for (const QuitRun &run : quitRuns)
        quitList.append({run.pid, run.started});
    const QString running = markPath(account);
    const QString ended = endedMarkPath(account);
    const ReadMark left = readStallMark(running);
    ReadRuns seen = readEndedRuns(ended);
    if (left.present) {
        const bool ours = left.mark && m_store.isThisProcess(left.mark->pid, left.mark->started);
        const bool otherRuns = !ours && left.mark && left.mark->pid > 0
            && OwnerProcess::isAlive(qint32(left.mark->pid), left.mark->started);
        // The run that wrote it ended while its writes failed. Unseen notes of earlier runs stay
        // beside it, each with its own span: orders printed between two such runs were printed.
        if (!ours && !otherRuns) {
            StallMark mark = left.mark.value_or(StallMark{});
            // A mark written during the quit's own end may not say so itself (an earlier build, or
            // one whose quit came before any stall): the list of quit runs knows, and when.
            const auto listed = std::find_if(quitRuns.cbegin(), quitRuns.cend(),
                                             [&](const QuitRun &run) { return mark.pid > 0 && sameRun(run, mark.pid, mark.started); });
            if (listed != quitRuns.cend()) {
                mark.quit = true;
                if (!mark.until)
                    mark.until = listed->at;
            }
            if (mark.quit)
                quitList.append({mark.pid, mark.started});
            // A run that was not quit ended before this start found its mark.
            const std::optional<HistoryTime> until = mark.until ? mark.until : std::optional(m_store.now());
            StalledRuns runs = seen.runs;
            runs.runs.append(StalledRun{mark.since, mark.since ? until : std::nullopt, mark.quit});
            while (runs.runs.size() > LivePrintHistoryStore::maxStalledRuns) {
                runs.runs.removeFirst();
                runs.earlier = true;
            }
            if (writeEndedRuns(ended, runs))
                QFile::remove(running);
            seen = {true, runs};
        }
    }
    if (seen.present) {
        if (std::any_of(seen.runs.runs.cbegin(), seen.runs.runs.cend(), [](const StalledRun &run) { return !run.since; }))
            AppDiagnostics::record(QStringLiteral("history stall mark without a readable time"), HistorySql::diagnosticsSource,
                                   QStringLiteral("open"), AppDiagnostics::Level::Error);
        {
            QMutexLocker locker(&m_store.m_pendingLock);
            m_stalledRuns.insert(account, seen.runs);
        }
        m_store.send({account, true, false, false});
    }
}
