#pragma once

#include "LivePrintHistoryStore.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <memory>
#include <optional>

class QThread;

// The print history store's stall watch and its marks. A write whose statements make no progress
// for `LivePrintHistoryStore::stallNoticeAfterMs` is marked as a stall by a thread of its own, while
// the writer's thread may be held inside it (another process's lock, a disk that hangs). The mark
// is a small file beside the database, dated by the oldest record not yet written, so that the next
// start learns that a run ended while its writes stalled even while the database is still locked.
// The mark such a run left behind is read once per account, before this run's mark takes its name.
// A file that cannot be opened on a full disk (opening it writes) is told here too: what ended runs
// left is read without writing, so the next start still names it.
//
// Threads: the watch's own thread sleeps in `watch()` and marks stuck writes; the store's writer
// thread calls `begin`, `ended` and `readEndedRun`; any thread calls `markQuit` and reads `stalledRuns`,
// `quitRun` and `isUnmarked`. A quit's marks are written by a thread of their own that may outlive
// the watch: it owns its data and shares `m_markLock`; the exit waits for it (`waitForQuitWrites`).
// Locks: `m_markLock` orders every read, write and removal of a mark file and guards `m_marksRead`,
// `m_marked`, `m_quitRuns` and `m_quitAt`; it is taken before the store's pending lock, which guards
// `m_unmarked`, `m_fullDisk`, `m_stalledRuns` and the watch's sleep (`m_wake`, `m_stopping`,
// `m_sleepsUnarmed`) together with the store's write under way.
class LivePrintHistoryStallWatch {
public:
    explicit LivePrintHistoryStallWatch(LivePrintHistoryStore &store);
    ~LivePrintHistoryStallWatch();
    LivePrintHistoryStallWatch(const LivePrintHistoryStallWatch &) = delete;
    LivePrintHistoryStallWatch &operator=(const LivePrintHistoryStallWatch &) = delete;

    void start();
    // Ends the watch for good; `wait` returns once its thread has ended.
    void stop();
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool isRunning() const;

    QString markPath(const QString &account) const;
    QString endedMarkPath(const QString &account) const;

    // Writes of the account begin to stall (a write waits, hangs or failed). From the watch, only
    // while the write under way still makes no progress.
    void begin(const QString &account, bool onlyIfStuck = false);
    // A write of the account succeeded after a stall: its mark goes.
    void ended(const QString &account);
    // Once per account: takes aside the mark a run that has ended left behind.
    void readEndedRun(const QString &account);
    // The merchant saw the notice of an ended run that stalled: its mark goes. False when there was
    // none to see.
    bool forgetEndedRun(const QString &account);
    // Quitting gave up waiting for writes that stall: this run's marks say it was quit. Waits at most
    // `LivePrintHistoryStore::quitMarkWaitMs` in all, for a mark being written elsewhere and for its
    // own writes; these go on, on a thread of their own, past that.
    void markQuit();
    // The merchant quit this run: every account it opened keeps (pid, start) in a small list beside
    // its database, so the next start tells the quit from a crash whatever its records still say.
    // Waits as `markQuit` does.
    void markRunQuit();
    // Process-wide: true once no thread writing a quit's marks runs any more, false when one still
    // did at the deadline.
    static bool waitForQuitWrites(QDeadlineTimer deadline);
    static constexpr int maxQuitRuns = 16;
    QString quitRunsPath(const QString &account) const;
    // The run (pid, start) was quit, by this start's reading of the marks (a stall mark that says
    // so, or the list of quit runs).
    bool isQuitRun(const QString &account, qint64 pid, double started) const;
    // Writer thread, once the runs found ended were recovered: the list of quit runs goes.
    void forgetQuitRuns(const QString &account);
    // Under the store's pending lock: a write began while the watch may sleep unarmed.
    void wakeLocked();

    std::optional<LivePrintHistoryStore::StalledRuns> stalledRuns(const QString &account) const;
    bool isUnmarked(const QString &account) const;

    // Writer thread: the account's file could not be opened. On a full disk, what ended runs left
    // is read without writing, once, and told until an open succeeds (`opened`).
    void openFailed(const QString &account, const std::exception &error);
    void opened(const QString &account);
    std::optional<LivePrintHistoryStore::Interruption> fullDisk(const QString &account) const;

private:
    // Under m_markLock.
    void mark(const QString &account, bool stalled);
    void readEndedLocked(const QString &account);
    // Under the store's pending lock: since when (steady clock) the write under way has made no
    // progress, unless its account is already known to stall.
    std::optional<qint64> stuckSinceLocked() const;
    // The time the oldest record of the account not yet on disk was queued (the mark's date).
    double oldestUnsaved(const QString &account) const;
    void watch();

    LivePrintHistoryStore &m_store;
    QThread *m_thread = nullptr;

    // Shared with the thread that writes a quit's marks: it may end after the watch.
    const std::shared_ptr<QMutex> m_markLock = std::make_shared<QMutex>();
    QSet<QString> m_marksRead;
    QSet<QString> m_marked;
    // Per account, the runs whose marks say they were quit (pid, start).
    QHash<QString, QList<std::pair<qint64, double>>> m_quitRuns;
    // When this run's quit began: a mark written from then on says the run was quit.
    std::optional<HistoryTime> m_quitAt;

    QSet<QString> m_unmarked;
    // Per account whose file could not be opened on a full disk: the orders ended runs left.
    QHash<QString, LivePrintHistoryStore::Interruption> m_fullDisk;
    // Writer thread: an open that succeeds looks no further while no account's disk was full.
    bool m_anyFullDisk = false;
    QHash<QString, LivePrintHistoryStore::StalledRuns> m_stalledRuns;
    QWaitCondition m_wake;
    bool m_stopping = false;
    bool m_sleepsUnarmed = false;
};
