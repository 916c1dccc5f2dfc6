#pragma once

#include "LivePrintHistoryModels.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <optional>
#include <sys/types.h>

class QThread;

// The intake journal: every order this run takes in gets a trace on disk, so a kill at any moment,
// even while the database is locked or its write hangs and before the stall mark is written, leaves
// its name for the next start. The history's writes stay batched on the writer thread; the journal
// takes one short entry per order (what names it and its first event, not the settings it was
// judged by), appended to a small file of this run beside the database by a thread of its own: a
// write held in the disk never holds the caller (the window). An order's trace is written once its
// entry is in the journal or its first event is in the database; a print request never leaves
// before the latter, so no label leaves before its order's trace. It is not synced: a killed
// process's writes survive in the system's cache. Beside the traces it takes the later entries
// (`noteLater`): label keys and order marks, and the events that settle an order without a print,
// so a "don't print" answered while the database cannot be written outlives a quit or a kill.
//
// The file starts with its owner (process id and start) and is written again, short, once it has
// grown and the orders it names are in the database, and after a write of it failed (the entries
// that write lost come back with the orders still waiting). Each file keeps room allocated ahead of
// its end (`roomAhead`), so entries still land while the disk is full; only once that room is
// used up are orders no longer traced, and the store says so. The next start takes the files of runs
// that ended into the database before it recovers their sessions, so those orders are named with
// the rest of the interrupted run; a file goes once its orders are in.
//
// Threads: `note` from any thread; `written` and `trim` from the store's writer thread; `readEnded`
// on the writer thread as the file is opened; the files only on the journal's thread. `waiting`
// is called on the journal's thread, holding none of the journal's locks.
class LivePrintHistoryIntake {
public:
    // The file grows to this size before it is written again with only the orders still waiting.
    static constexpr qint64 trimAfterBytes = 256 * 1024;
    // A file of an ended run is read up to this size (and each entry up to the second), the rest
    // counted as unreadable.
    static constexpr qint64 maxReadBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxEntryBytes = 1024 * 1024;
    // Allocated ahead of the file's end at each write of it, and topped up once half used: some
    // five thousand orders' entries, a full disk's first minute of a busy live.
    static constexpr qint64 roomAhead = 1024 * 1024;

    using Waiting = std::function<QList<LivePrintHistoryRecord>(const QString &account)>;
    using Write = std::function<ssize_t(int fd, const char *data, size_t size)>;
    // `waiting`: the first traces of the account's orders the database does not hold yet.
    // `failingChanged`: told on the journal's thread when the account's file starts or stops failing.
    LivePrintHistoryIntake(QString root, std::function<std::pair<qint64, double>()> owner, Waiting waiting,
                           std::function<void(const QString &account)> failingChanged);
    ~LivePrintHistoryIntake();
    LivePrintHistoryIntake(const LivePrintHistoryIntake &) = delete;
    LivePrintHistoryIntake &operator=(const LivePrintHistoryIntake &) = delete;

    // Any thread; returns at once: the account's file is made, with its room ahead, before the
    // first order comes (a disk that fills up before then still takes the orders' entries). A file
    // whose write failed is written again.
    void prepare(const QString &account);
    // Any thread; returns at once: the order's first trace goes to the journal's thread.
    void note(const QString &account, const LivePrintHistoryRecord &seed, const LivePrintHistoryEvent &first);
    // Any thread; returns at once: an order the store could not hold (too many wait to be written)
    // is traced by the journal alone, which keeps its entry through its rewrites until the
    // database holds the order or the run ends. False when it cannot be (past `maxUnheldBytes` of
    // such entries, or the account's journal out of room): the order is not traced.
    bool noteUnheld(const QString &account, const LivePrintHistoryRecord &seed, const LivePrintHistoryEvent &first);
    // The entries of unheld orders kept per account: some five thousand orders, the journal's room.
    static constexpr qint64 maxUnheldBytes = 1024 * 1024;

    // What was said of orders after their first trace and must outlive a kill with them: the
    // label keys and order marks (kept or forgotten) and the events that settle orders without a
    // print (the merchant's "don't print", a failure). The next start puts them in the database.
    struct Later {
        enum class Kind : quint32 { labels = 1, events = 2, waitingInSession = 3, listed = 4 };
        Kind kind = Kind::labels;
        // labels: the batch's token, its keys, and whether they are forgotten.
        QString batch;
        QStringList keys;
        bool manual = false;
        double created = 0;
        bool forget = false;
        // events: the listed records; waitingInSession: every waiting record of the session but
        // the listed ones; listed: the listed records, as a mark over many of them. Only a record
        // still waiting as of the event takes it; a mark over many (waitingInSession, listed) none
        // whose print request may have left.
        QString session;
        QStringList ids;
        std::optional<LivePrintHistoryEvent> event;
    };
    // Keys or records per entry, so an entry stays far within `maxEntryBytes`.
    static constexpr int maxLaterItems = 4096;
    // Any thread; returns at once: the entry goes to the file beside the traces, and is written
    // again with them until the store says the database holds it (`laterWritten`). `seq` is the
    // store's order of these entries.
    void noteLater(const QString &account, qint64 seq, const Later &later);
    // The database holds every later entry of the account below `seq`, but those kept.
    void laterWritten(const QString &account, qint64 seq);
    // These later entries will not reach the database in this run: the file keeps them to its end.
    void keepLaters(const QString &account, const QList<qint64> &seqs);
    // The database holds the first traces of these records: entries not yet written need not be.
    // What waits for the journal is so bounded by what waits for the database.
    void written(const QString &account, const QSet<QString> &ids);
    // After a commit of the account: once the file has grown past `trimAfterBytes`, it keeps only
    // the first traces still waiting. When `moved` (the history folder was removed or renamed under
    // the running store), at once, under its name in the folder the store put back.
    void trim(const QString &account, bool moved = false);
    // The account's file could not be written lately (a full disk): orders taken in since may go
    // unnamed after a crash until a write succeeds again.
    bool isFailing(const QString &account) const;
    // Of a failing file: the disk is full and the room kept ahead is used up.
    bool isRoomUsedUp(const QString &account) const;
    // Of a failing file: its folder cannot be written (a read-only file system, no permission),
    // which freeing disk space would not mend.
    bool isNotWritable(const QString &account) const;
    // Returns once every trace noted so far was written or failed; false past the deadline.
    bool waitForWrites(QDeadlineTimer deadline);
    // The store ends: what was noted is written (until the deadline), then the files of accounts
    // whose orders are all in the database go. False when the journal's thread had not ended by the
    // deadline (a write held in the disk): the files are then left as they are.
    bool finish(const std::function<bool(const QString &account)> &allWritten, QDeadlineTimer deadline);
    // Tests: stands in for write(2) on the journal's files.
    void setWriteForTesting(Write write);

    struct Ended {
        QString path;
        qint64 pid = 0;
        double started = 0;
        QList<LivePrintHistoryRecord> records;
        // In the order written.
        QList<Later> later;
        // Entries that could not be read (damaged, or past the bounds); a last entry a kill cut
        // short is none: its trace was not written yet.
        int unreadable = 0;
    };
    // The files of the account (by its token) in `root` of runs for which `running` is false, read.
    // A damaged entry (a write cut short by a full disk, entries after it) is skipped and the
    // reading goes on at the next whole entry. A file being written again that never took the
    // journal's name (a kill during a run's very first write) is read as the journal; one without
    // an owner goes with nothing named. `ownRun` (this run's name) is never read.
    static QList<Ended> readEnded(const QString &root, const QString &accountToken,
                                  const std::function<bool(qint64 pid, double started)> &running,
                                  const QString &ownRun = QString());
    QString runName() const { return m_runName; }
    // The file of an ended run, once its orders are in the database.
    static void remove(const QString &path);

private:
    struct File {
        int fd = -1;
        QString path;
        // The length of its whole entries.
        qint64 bytes = 0;
        // How far its blocks are allocated (its room ahead ends there).
        qint64 allocated = 0;
        // A write failed: the next one writes the file again with every order still waiting.
        bool rewrite = false;
    };
    struct Queued {
        QString account;
        QString id;
        QByteArray entry;
        // A later entry is written out on the journal's thread, not the caller's (a quit may
        // cancel a backlog of a hundred thousand orders).
        std::optional<Later> later;
    };
    void run();
    void writeBatch(const QList<Queued> &batch, const QHash<QString, bool> &trims, const QSet<QString> &prepares);
    // Journal thread.
    File &open(const QString &account);
    enum class Replaced { yes, kept, failed };
    // Puts `bytes` in place of the file's content; `failed` (logged) when it could not, `kept` when
    // the new file found no room ahead and the old one, still whole, keeps its own.
    Replaced replace(File &file, const QString &account, const QByteArray &bytes, bool mayKeepOld = false);
    // Writes all of `bytes`; `done` says how many were written when it could not.
    bool writeAll(int fd, const QByteArray &bytes, qsizetype *done = nullptr) const;
    // Allocates room ahead of the file's end once less than half of it is left.
    static void keepRoom(File &file);
    void setFailing(const QString &account, bool failing, const char *what = nullptr);
    // Under m_queueLock: the database holds these orders, or the store holds them again.
    void dropUnheldLocked(const QString &account, const QSet<QString> &ids);
    // Journal thread: whether a commit of the account has anything to trim or write again.
    void noteTrimDue(const QString &account, const File &file);
    QByteArray header() const;
    static QByteArray entryOf(const LivePrintHistoryRecord &record);
    static QByteArray entriesOf(const Later &later);

    const QString m_root;
    const std::function<std::pair<qint64, double>()> m_owner;
    const QString m_runName;
    const Waiting m_waiting;
    const std::function<void(const QString &)> m_failingChanged;
    Write m_write;
    // Journal thread only (and `finish` once it ended).
    QHash<QString, File> m_files;

    mutable QMutex m_queueLock;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    QList<Queued> m_queue;
    // Accounts to trim, each with whether its folder was moved.
    QHash<QString, bool> m_trims;
    // Accounts whose file is to be made ahead of their first order.
    QSet<QString> m_prepares;
    QSet<QString> m_failing;
    QSet<QString> m_roomUsedUp;
    QSet<QString> m_notWritable;
    // Accounts whose file has grown past the bound or waits to be written again.
    QSet<QString> m_trimDue;
    // Per account, the entries of orders only the journal traces (by record id), and their bytes.
    struct Unheld {
        QHash<QString, QByteArray> entries;
        qint64 bytes = 0;
    };
    QHash<QString, Unheld> m_unheld;
    // Per account, the later entries the database may not hold yet, by the store's order, and
    // the order below which it holds them all.
    QHash<QString, QMap<qint64, Later>> m_later;
    QHash<QString, qint64> m_laterWritten;
    QHash<QString, QSet<qint64>> m_laterKept;
    bool m_busy = false;
    bool m_stopping = false;
    QThread *m_thread = nullptr;
};
