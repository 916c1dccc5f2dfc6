#pragma once

#include "LivePrintHistoryHeldSet.h"
#include "LivePrintHistoryModels.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>

#include <QFutureInterface>
#include <QSemaphore>

#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <sys/types.h>

class QThread;
class QTimer;
class LivePrintHistoryBulkMarks;
class LivePrintHistoryCarryOver;
class LivePrintHistoryExport;
class LivePrintHistoryIntake;
class LivePrintHistoryOpening;
class LivePrintHistoryReads;
class LivePrintHistoryStallWatch;
struct sqlite3;
struct sqlite3_stmt;

// The per-account print history databases, on which "no label without its record" rests.
//
// How the parts fit:
// - The store (this file) keeps the writer: `append` and the other writes only queue in memory
//   (m_pending, m_pendingLabels, m_pendingBulk); drains on the writer thread write them in batches,
//   one transaction per account, urgent entries (a record's first trace, a label key, a request
//   about to leave) at once. Session ends and marks over many records go through the bulk marks
//   (LivePrintHistoryBulkMarks), written at the start of the next transaction.
// - The opening (LivePrintHistoryOpening) opens each account's file on the writer thread: checks
//   it, brings it up to date, recovers the sessions of runs that ended without closing them, and
//   cleans up, then and daily.
// - The reads (LivePrintHistoryReads) serve the page loads and single records on a thread and
//   connections of their own, and the label keys the engine asks about on the writer thread
//   through its connections.
// - The held set (LivePrintHistoryHeldSet) keeps the records' events waiting in m_pending, and
//   puts a failed write's back for the next try within its bound.
// - The intake journal (LivePrintHistoryIntake) puts each order taken in on disk from a thread of
//   its own, so the next start names it even when the database's write never came; with it what
//   was said of the orders since (their marks and label keys, a "don't print", a failure).
// - The stall watch (LivePrintHistoryStallWatch) marks a write that makes no progress, from a
//   thread of its own, and keeps the marks that tell the next start a run ended while stalled.
// - The carry-over (LivePrintHistoryCarryOver) sets a damaged file aside and carries what it still
//   holds into the fresh one.
// - The export (LivePrintHistoryExport) writes the diagnostics document on its own thread through a
//   read-only connection.
//
// Threads: the writer thread owns the connections (m_databases), the timers and every SQLite write;
// the watch thread only reads the write under way and writes mark files; the reads and export
// threads only read through their own connections; any thread may call the public functions.
// Locks: m_pendingLock guards what waits to be written, the write under way (m_writing), the
// account flags (gaps, waiting to save, interruptions) and the watch's sleep; m_sendLock orders
// the changes the writer and the watch send; the carry-over guards its own maps. The lock order
// is the stall watch's mark lock, then m_sendLock, then m_pendingLock: a thread holding one of
// them takes only those after it (the watch sends while it holds its mark lock; `send` reads the
// waiting flag under the pending lock). The intake journal's lock also comes before m_pendingLock.
class LivePrintHistoryStore : public QObject {
    Q_OBJECT
public:
    // Why the intake journal cannot be written: the disk is full (freeing space mends it), the
    // folder cannot be written (a read-only file system or no permission: freeing space would not),
    // or another failure of the disk.
    enum class JournalFailure { none, diskFull, notWritable, other };
    Q_ENUM(JournalFailure)

    struct Change {
        QString account;
        bool complete = false;
        bool clearedGap = false;
        // Records of the account could not be written and wait in memory for the next try.
        bool waitingToSave = false;
        bool operator==(const Change &) const = default;
    };

    struct LoadResult {
        QList<LivePrintHistorySession> sessions;
        QList<LivePrintHistoryRecord> records;
        // The failed ones among `records` that a later retry printed (the records say so, none is changed).
        QSet<QString> printedByRetry;
        // Set when the load failed; the lists are then empty.
        std::optional<QString> error;
        // The failure was another connection holding the database: a later load may succeed.
        bool busy = false;
    };

    struct Filters {
        std::optional<QString> session;
        std::optional<LivePrintHistoryState> state;
        std::optional<QString> room;
        QString search;
        // Stored texts whose words as shown contain `search` (the store fills it in): a search
        // in the merchant's language finds the records whose stored texts show its words.
        QStringList shownMatches;
        // Only the skips of one kind of LivePrintHistoryKinds::skipKinds() (cancelled, label exists,
        // printed by hand), or (empty) none of them, by the latest event's reason.
        std::optional<QString> skipKind;
    };

    // Limits of the write path.
    static constexpr int maxEventsPerPending = LivePrintHistoryHeldSet::maxEvents;
    static constexpr int maxPendingEntries = LivePrintHistoryHeldSet::maxEntries;
    static constexpr int drainBatch = 250;
    static constexpr int exportFlushBatch = 2048;
    static constexpr int maxStoredEvents = 256;
    static constexpr int drainDelayMs = 150;
    static constexpr int maxPendingLabelWrites = 16384;
    // Session ends and bulk marks waiting for a write.
    static constexpr int maxPendingBulkWrites = 1024;
    static constexpr double retentionSeconds = 604800;
    static constexpr int cleanupIntervalMs = 86400 * 1000;
    static constexpr int busyTimeoutMs = 3000;
    // A write under way whose statements have made no progress for this long counts as a stall:
    // the mark of the stall is written then, by a thread of its own, whether the write later fails,
    // waits for another connection's lock or hangs in the disk.
    static constexpr int stallNoticeAfterMs = 250;
    // A failed write is tried again after this pause, doubled after each failure up to the limit.
    static constexpr int retryFirstDelayMs = 250;
    static constexpr int retryLongestDelayMs = 8000;
    // ...but no longer than this while a print request waits for its record: printing resumes
    // soon after storage answers again.
    static constexpr int retryWhileRequestWaitsMs = 1000;

    // `directory` holds the database files; without one, "PrintHistory" of the print storage folder.
    explicit LivePrintHistoryStore(std::optional<QString> directory = std::nullopt, QObject *parent = nullptr);
    ~LivePrintHistoryStore() override;

    // The process-wide store; lives as long as the process, its threads (and those writing a quit's
    // marks) as long as the application object: ended within `endThreadsWaitMs`, or the process ends then without running the exit's
    // destructors, once the journal had `endJournalWaitMs` more for the orders noted.
    static LivePrintHistoryStore &shared();
    static constexpr int endThreadsWaitMs = 2000;
    static constexpr int endJournalWaitMs = 500;
    // Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
    static QString token(const QString &text);

    QString root() const { return m_root; }
    QString databasePath(const QString &account) const;

    // Any thread; never fails. `seed` is used only when the record has no stored row and no
    // pending entry yet. Returns at once; a new record's first event goes to the intake journal
    // (`waitForTraces`), so a kill once it is there leaves the next start a trace of the order,
    // however the database's write fares. A record's first event (and any label key) is written to the
    // database as soon as the store's thread is free, with the other first events and keys that
    // arrived meanwhile; the others within `drainDelayMs`. The event that says the print request
    // is about to leave (`requestLeavingReason`) is written, with its record's earlier events, before the request may
    // leave: inside a WriteHold scope its write is handed to the scope's owner to await, and that
    // future finishes only once the event is committed, however long that takes (cancelled when the
    // event can no longer be written: the request must then not leave); elsewhere it is awaited
    // here (within `durableWaitMs`). A process killed while the request is out leaves a record to
    // review.
    void append(const QString &account, const LivePrintHistoryRecord &seed, const LivePrintHistoryEvent &event);
    static const QString requestLeavingReason;
    static constexpr int durableWaitMs = 2000;
    // Returns at once; opens (checks, recovers, cleans) the account's database on the store's
    // thread ahead of the first write, so a live's first orders need not wait for it, and makes
    // the account's intake journal with its room ahead.
    void open(const QString &account);
    // Returns at once; ends the session (the first end time stays). Like the events, this and the
    // bulk marks below are written in the account's next transaction and kept for the next try
    // while writes fail (a locked database, a removed folder).
    void endSession(const QString &account, const QString &session);
    // Returns at once; adds `event` to every listed record that is pending or stored as waiting.
    void appendExisting(const QString &account, const QStringList &ids, const LivePrintHistoryEvent &event);

    // Returns at once; adds `event` to every record of the session that is still waiting, stored
    // or pending, except the listed record ids, however many there are.
    void appendToWaitingInSession(const QString &account, const QString &session, const QSet<QString> &excludingIDs,
                                  const LivePrintHistoryEvent &event);
    // Per sorting batch, the keys of comments whose label may exist (the caller's tokens; the
    // batch is stored as a token too). Returns at once; written in order with the events and in
    // their transaction, so a key noted before a print request leaves is on disk with that
    // request's durable event, and a failed write is tried again like the events.
    void rememberLabels(const QString &account, const QString &batch, const QStringList &keys, bool manual);
    void forgetLabels(const QString &account, const QString &batch, const QStringList &keys);
    // The stored keys of the batch, each with whether a manual print made the label; none when
    // the database cannot be read. Holds them all at once: a live's start reads them by pages.
    QCoro::Task<std::optional<QHash<QString, bool>>> labels(QString account, QString batch);
    // One page of the batch's keys, newest first (keys waiting to be written lead the first page),
    // from `after` (a page's `next`; none for the first) on: at most `labelPageSize` stored keys,
    // so a batch of millions is never in memory at once. None when the database cannot be read.
    QCoro::Task<std::optional<LivePrintStoredLabelPage>> labelPage(QString account, QString batch,
                                                                   std::optional<qint64> after);
    static constexpr int defaultLabelPageSize = 4096;
    void setLabelPageSize(int keys) { m_labelPageSize = std::max(1, keys); }
    int labelPageSize() const { return m_labelPageSize; }
    // Of one batch's keys, whether any is stored or waiting to be, and which print made it; a
    // database that cannot be read answers `unreadable` unless a key waiting to be written says.
    QCoro::Task<LivePrintStoredLabel> label(QString account, QString batch, QStringList keys);

    // The completions run on the store's threads, never on the UI thread. They read on a thread
    // and connection of their own, what was committed when they began: never behind a write.
    void load(const QString &account, const Filters &filters, int limit, int offset,
              std::function<void(LoadResult)> completion);
    void find(const QString &account, const QString &id,
              std::function<void(std::optional<LivePrintHistoryRecord>)> completion);
    // The words the window shows for stored texts in the merchant's language (stored text → shown
    // text), which a search also looks for. Any thread; the next search uses them.
    void setShownTexts(QHash<QString, QString> shown);
    // A search looks for at most this many stored texts besides its own (the shortest, which
    // cover the longer ones holding them): each one is read in every record's text.
    static constexpr int maxShownMatches = 48;
    // The same reads as tasks, resumed on the awaiting thread.
    QCoro::Task<LoadResult> loaded(QString account, Filters filters, int limit, int offset);
    QCoro::Task<std::optional<LivePrintHistoryRecord>> found(QString account, QString id);
    // Writes the redacted diagnostics document to a temporary file beside `destination` and moves
    // it into place; an existing destination stays whole when anything fails.
    void exportHistory(const QString &account, const Filters &filters, const QString &destination,
                       std::function<void(bool)> completion);

    // Every record of a database file, read through a read-only connection and decoded as the
    // store decodes its bodies, oldest first: what the measuring tools read of the file a running
    // application writes. Returns how many bodies could not be decoded; throws std::exception
    // when the file cannot be read.
    static int readRecords(const QString &databaseFile,
                           const std::function<void(const LivePrintHistoryRecord &)> &visit);

    // Writes every pending event now and returns when done (orderly shutdown, tests). Never call
    // it on the store's own thread.
    void flush();
    // The same as a task: the caller's thread goes on meanwhile, so quitting can bound the wait.
    QCoro::Task<void> flushed();
    // Returns once everything handed to the store's threads so far has run.
    void waitForIdle();
    // Tests: runs `work` on the writer thread, after what was handed to it before.
    void runOnWriterForTesting(std::function<void()> work);
    // Tests: runs on the reads thread as each page load has begun reading (its snapshot taken).
    void setLoadObserverForTesting(std::function<void()> observer);
    // Runs the seven-day cleanup of an account now (the daily timer does this for open accounts).
    void cleanupNow(const QString &account);

    bool hasCoverageGap(const QString &account) const;
    // What opening the account found of a run that ended without closing its sessions (a crash, a
    // kill): the orders it left without an outcome, which now say why, and the newest few named.
    // None counted means every order of that run had its outcome.
    struct Interruption {
        static constexpr int maxNamed = 5;
        int orders = 0;
        // How many runs ended so since the notice was last seen.
        int runs = 1;
        // "user content" of the newest orders, newest first.
        QStringList named;
        void note(const LivePrintHistoryRecord &record);
        Interruption joined(const Interruption &later) const;
        QByteArray toJson() const;
        static std::optional<Interruption> fromJson(const QByteArray &bytes);
        bool operator==(const Interruption &) const = default;
    };
    std::optional<Interruption> interruption(const QString &account) const;
    // Runs that ended (a crash, a kill, a quit) while records of the account could not be written,
    // since the merchant last saw the notice, each with its own span: since when its records could
    // not be written (the time the oldest record not yet written was taken), or no time when a mark
    // was found that cannot be read, until it ended. The marks are small files beside the database,
    // so a database that is still locked does not hide them.
    struct StalledRun {
        std::optional<HistoryTime> since;
        // When the run was quit, or else no later than when a later start found it ended.
        std::optional<HistoryTime> until;
        // The merchant quit it (its records were still waiting to be written): no crash.
        bool quit = false;
        bool operator==(const StalledRun &) const = default;
        // Times a mark may hold; anything else is read as no time.
        static std::optional<HistoryTime> boundedTime(double unixSeconds);
    };
    struct StalledRuns {
        // Oldest first, at most `maxStalledRuns`.
        QList<StalledRun> runs;
        // Older runs were dropped from the list.
        bool earlier = false;
        bool operator==(const StalledRuns &) const = default;
    };
    static constexpr int maxStalledRuns = 16;
    std::optional<StalledRuns> stalledRuns(const QString &account) const;
    // The account's file could not be opened because its disk is full (opening it writes): the
    // orders ended runs left without a result, read without writing, until an open succeeds.
    std::optional<Interruption> fullDisk(const QString &account) const;
    // Where the mark of a run whose writes stall is kept while it runs, and once it ended.
    QString stallMarkPath(const QString &account) const;
    QString endedStallMarkPath(const QString &account) const;
    // Quitting gave up waiting for writes that stall: the marks of this run say it was quit, so
    // the next start does not take its open sessions for a crash. Any thread; does not wait for
    // the store's thread, and waits for the mark (its own write, or one being written elsewhere)
    // at most `quitMarkWaitMs` in all: a disk that hangs never holds the quit.
    void markQuitWhileStalled();
    // The merchant quit this run: the next start takes none of its sessions for a crash, and names
    // the orders it left without a result in the words of a quit. Any thread; waits as above.
    void markRunQuit();
    static constexpr int quitMarkWaitMs = 1000;
    // The last write before quitting; what still cannot be written leaves the marks saying so.
    QCoro::Task<void> flushedForQuit();
    // Returns at once: the merchant has seen the notices about records that could not be saved, about
    // an interrupted run and about a run that ended while its writes stalled; all are dropped (not
    // while writes still fail: their warning stays).
    void clearCoverageGap(const QString &account);
    // True while records of the account could not be written and are kept for the next try.
    bool isWaitingToSave(const QString &account) const;
    // True while the account's database file is refused because a link stands in its place: writes
    // wait until the link is gone (never written through it), so printing stays paused till then.
    bool isDatabaseLinked(const QString &account) const;
    // True while the account's writes stall and even the mark of the stall could not be written: a
    // crash now would go unnoticed by the next start.
    bool isStallUnmarked(const QString &account) const;
    // The intake journal of the account could not be written lately (a full disk): an order taken
    // in now is named after a crash only once the database holds it.
    bool isJournalFailing(const QString &account) const;
    // Of a failing journal: the disk is full and the room the journal keeps ahead is used up, so
    // orders taken in now are no longer traced until the database holds them.
    bool isJournalRoomUsedUp(const QString &account) const;
    // The cause of a failing journal (none while it writes).
    JournalFailure journalFailure(const QString &account) const;
    // An order could be neither held (`maxPendingEntries` wait to be written) nor journaled: orders
    // taken in now are not traced, until one is held again. The journal then counts as failing.
    bool isUntracedPastHeldLimit(const QString &account) const;
    // Returns once every order taken in so far has its trace in the journal, or its write failed;
    // false past the deadline.
    bool waitForTraces(QDeadlineTimer deadline);
    // Tests: stands in for write(2) on the intake journal's files.
    void setJournalWriteForTesting(std::function<ssize_t(int fd, const char *data, size_t size)> write);
    // Where the account's damaged database was set aside in this run, when it was.
    std::optional<QString> damagedCopy(const QString &account) const;
    // What the fresh file took over from the damaged one: the readable records (with their
    // sessions and label keys), and how many records could not be read (none when unknown).
    struct CarriedOver {
        int records = 0;
        std::optional<int> lost;
        bool operator==(const CarriedOver &) const = default;
    };
    std::optional<CarriedOver> carriedOver(const QString &account) const;
    // Tests and benchmarks: the time the store takes as "now".
    void setClockForTesting(std::function<HistoryTime()> clock);
    // Tests: the owner this store writes into its sessions and marks, as a step of the clock's boot
    // time leaves it (the liveness check then no longer matches it). Before the first write.
    void setOwnerForTesting(qint32 pid, double started);
    bool threadsRunningForTesting() const;
    // Tests: told on the store's thread as a write of the account begins, with how many records'
    // entries it took from those held.
    void setWriteObserverForTesting(std::function<void(const QString &account, int entries)> observer);
    // Tests and benchmarks: told on the store's thread, right after each commit, which records got
    // their first row in it.
    void setWrittenObserverForTesting(std::function<void(const QString &account, const QStringList &ids)> observer);

Q_SIGNALS:
    // Emitted on the store's thread, its stall watch's or its journal's, or on the thread taking in
    // an order that can no longer be traced (the page must say so at once, the writer may be held).
    void changed(const LivePrintHistoryStore::Change &change);

private:
    friend class LivePrintHistoryStallWatch;
    friend class LivePrintHistoryOpening;
    friend class LivePrintHistoryReads;
    friend class LivePrintHistoryBulkMarks;

    using DurableWaiter = LivePrintHistoryHeldSet::DurableWaiter;
    using Pending = LivePrintHistoryHeldSet::Pending;
    // A session end or a bulk mark of stored rows, written at the start of the account's next
    // transaction: it was taken on the store's thread, where the pending records already got its
    // event, so the stored rows it touches leave those records out.
    struct BulkWrite {
        enum class Kind { endSession, appendExisting, appendToWaitingInSession };
        QString account;
        Kind kind = Kind::endSession;
        QString session;
        // appendExisting: the records to touch; appendToWaitingInSession: those to leave alone.
        QStringList ids;
        std::optional<LivePrintHistoryEvent> event;
        double time = 0;
        // Its entry's place in the intake journal's order (none for a session end).
        qint64 later = 0;
    };
    // A write under way, readable from the stall watch: its account, when it began (steady clock)
    // and when the records it holds were queued, to date a stall by.
    struct WriteUnderWay {
        QString account;
        qint64 startedMs = 0;
        std::optional<double> oldestFirst;
        std::optional<double> oldestAny;
    };
    // One remembered or forgotten set of label keys, waiting for the next write.
    struct LabelWrite {
        QString account;
        QString batch;
        QStringList keys;
        bool manual = false;
        double created = 0;
        bool forget = false;
        // Its entry's place in the intake journal's order.
        qint64 later = 0;
    };
    using SqlValue = std::variant<QString, double, qint64>;

    void post(std::function<void()> work);
    HistoryTime now() const;
    void send(Change change);
    void joinGap(const QString &account);
    // The owner (process id and start) is this very process, whose sessions and marks are never a
    // dead run's.
    bool isThisProcess(qint64 pid, double started) const;

    // Store thread only.
    // The account's connection, opened by the opening on first use.
    sqlite3 *database(const QString &account);
    void execute(sqlite3 *db, const char *sql, const QList<SqlValue> &parameters = {});
    // Runs one query; `row` sees each result row.
    static void query(sqlite3 *db, const QString &sql, const QList<SqlValue> &parameters,
                      const std::function<void(sqlite3_stmt *)> &row);
    void save(sqlite3 *db, const LivePrintHistoryRecord &record);
    void drain(int maximum);
    // What cannot wait for the batch, in one transaction: every entry that holds a record's first
    // event, every label key and, before a print request leaves, the entry of that request's
    // record (`requestKey`). The rest waits for the next batch, so neither a new order's trace nor a
    // request waits for the backlog of earlier labels' stages, and a record is rewritten once a
    // batch rather than once a comment.
    void drainUrgent(const QString &requestKey = QString());
    void drainSelected(int maximum, bool urgentOnly, const QString &requestKey);
    // Puts the entries of a failed write back in front of anything newer for the same records.
    void keepForRetry(const QString &account, QList<Pending> entries);
    // An order the database does not hold and the held set cannot: the journal alone traces it,
    // and once it cannot, the page is told at once that orders are no longer traced.
    void traceUnheld(const QString &account, const LivePrintHistoryRecord &seed, const LivePrintHistoryEvent &first);
    // Under m_pendingLock: every later entry of the account below this is in the database.
    qint64 laterWrittenBelowLocked(const QString &account) const;
    // A bulk mark's place in the journal's order, taken before it is handed to the writer thread.
    qint64 takeBulkLater(const QString &account);
    // Under m_pendingLock: the next place in the journal's order of later entries.
    qint64 takeLaterLocked() { return m_nextLater++; }
    void scheduleDrain(int delayMs);
    // The journal's thread: says the change and, while the account's journal fails, has it tried
    // again (store thread, each pause longer, up to `retryLongestDelayMs`).
    void journalFailingChanged(const QString &account);
    void retryJournal(const QString &account, int delayMs);
    // After a queued write: a commit as soon as the thread is free when `urgent`, else the batch
    // delay when none is due.
    void requestDrain(bool urgent, bool wasScheduled);
    void writeLabels(sqlite3 *db, const QList<LabelWrite> &writes);
    void queueLabels(LabelWrite write);
    void storeGapFlag(const QString &account);
    // Any thread: the gap is known (and said) now; storeGapFlag keeps it in the file.
    void noteGap(const QString &account);
    // An undecodable stored body: logged, counted as a gap, skipped.
    void noteUndecodable(const QString &account, int count, const QString &where);
    // Whether the account's database is refused as a link; true when that is news.
    bool noteLinkedDatabase(const QString &account, bool linked);

    QString m_root;
    qint32 m_ownerPID = 0;
    double m_ownerStarted = 0;
    void endThreads();
    // The writer has ended: the intake journals whose orders are all written go. False when the
    // journal's thread did not end by the deadline.
    bool finishIntake(QDeadlineTimer deadline);
    // The first traces of the account's orders not yet written (the intake journal keeps them).
    QList<LivePrintHistoryRecord> waitingFirstTraces(const QString &account) const;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    QTimer *m_timer = nullptr;

    QHash<QString, sqlite3 *> m_databases;
    QHash<QString, QString> m_databaseAccounts;

    // Last in the lock order (see m_sendLock).
    mutable QMutex m_pendingLock;
    LivePrintHistoryHeldSet m_pending;
    // The order of the intake journal's later entries (marks, label keys, settling events), and
    // those of the bulk marks handed to the writer thread that has not queued them yet.
    qint64 m_nextLater = 1;
    QHash<qint64, QString> m_postedLaters;
    bool m_drainScheduled = false;
    bool m_groupCommitScheduled = false;
    QList<LabelWrite> m_pendingLabels;
    std::atomic<int> m_labelPageSize = defaultLabelPageSize;
    // Records whose first event was queued in this run (bounded: forgetting one only costs a
    // group commit).
    QSet<QString> m_seenRecords;
    QSet<QString> m_coverageGaps;
    // Accounts of which an order could be neither held (too many wait) nor journaled; until an
    // order is held again.
    QSet<QString> m_untraced;
    // Said once a spell: the held set fills again and again until a write goes through.
    QSet<QString> m_untracedLogged;
    QSet<QString> m_waitingToSave;
    QSet<QString> m_linkedDatabases;
    QHash<QString, Interruption> m_interruptions;
    // Orders the changes the writer and the stall watch send with the state each one reports.
    // Lock order: the stall watch's mark lock, then this one, then m_pendingLock.
    QRecursiveMutex m_sendLock;
    // Under m_pendingLock: the write under way and the session ends and bulk marks waiting.
    std::optional<WriteUnderWay> m_writing;
    // The first traces a drain took, by account: still waiting, for the intake journal, until
    // their account's write ends (the accounts after the one under way wait behind it).
    QHash<QString, QList<LivePrintHistoryRecord>> m_writingTraces;
    QList<BulkWrite> m_pendingBulk;
    // When the store's thread last finished a statement (steady clock); the stall watch reads it.
    std::atomic<qint64> m_statementEndedMs{0};
    // Store thread only.
    int m_retryDelayMs = 0;
    // Accounts whose failing intake journal has a try pending.
    QSet<QString> m_journalRetries;
    // A batch write after an urgent one is due (one timer, however many urgent writes left).
    bool m_followUpArmed = false;
    // Accounts whose failed write was logged in this spell of failures.
    QSet<QString> m_failureLogged;
    std::function<void(const QString &, const QStringList &)> m_writtenObserver;
    // Held while the writer calls the observer: replacing it waits until the call has returned.
    QMutex m_writeObserverLock;
    std::function<void(const QString &, int)> m_writeObserver;

    mutable QMutex m_clockLock;
    std::function<HistoryTime()> m_clock;
    // Each stored text a search may look for, with its words as shown, both lower-cased.
    mutable QMutex m_shownLock;
    QList<std::pair<QString, QString>> m_shownTexts;
    // The filters with the stored texts that show the search's words.
    Filters withShownMatches(Filters filters) const;

    // Last, so that they end before the locks and state they use.
    std::unique_ptr<LivePrintHistoryStallWatch> m_stallWatch;
    std::unique_ptr<LivePrintHistoryCarryOver> m_carryOver;
    std::unique_ptr<LivePrintHistoryExport> m_export;
    std::unique_ptr<LivePrintHistoryOpening> m_opening;
    std::unique_ptr<LivePrintHistoryReads> m_reads;
    std::unique_ptr<LivePrintHistoryBulkMarks> m_bulkMarks;
    std::unique_ptr<LivePrintHistoryIntake> m_intake;
};

Q_DECLARE_METATYPE(LivePrintHistoryStore::Change)
