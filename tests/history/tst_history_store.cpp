// The per-account history store on real SQLite files, crash recovery after a SIGKILL of a child
// process, and the history controller over a real store.

#include "HeldWalWrites.h"
#include "HistoryTestSupport.h"
#include "support/ClientLog.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryIntake.h"
#include "core/ProcessEnd.h"
#include "core/WriteHold.h"
#include "platform/OwnerProcess.h"
#include "support/TaskWait.h"
#include "runner/TestRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <numeric>
#include <functional>
#include <future>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
const QString kAccount = QStringLiteral("merchant-1");
const QString kSession = QStringLiteral("session-1");
const char *const kChildFlag = "--append-then-hang";
constexpr int kChildFlushed = 5;
constexpr int kChildPending = 3;

// Sessions that end are cleaned up after seven days: those tests use recent times.
double recent(double secondsAgo = 0) { return double(QDateTime::currentSecsSinceEpoch()) - secondsAgo; }

QString testFolder() { return QDir::homePath() + QStringLiteral("/history-XXXXXX"); }

// Direct reads and writes of a database file, beside the store.
QList<QStringList> sql(const QString &path, const QString &statement)
{
    sqlite3 *db = nullptr;
    QList<QStringList> rows;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *s = nullptr;
    const QByteArray text = statement.toUtf8();
    const char *tail = text.constData();
    while (tail && *tail) {
        if (sqlite3_prepare_v2(db, tail, -1, &s, &tail) != SQLITE_OK) {
            qWarning() << "sql failed" << sqlite3_errmsg(db) << statement;
            break;
        }
        if (!s)
            break;
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i))));
            rows.append(row);
        }
        sqlite3_finalize(s);
        s = nullptr;
    }
    sqlite3_close(db);
    return rows;
}

QString scalar(const QString &path, const QString &statement) { return sql(path, statement).value(0).value(0); }

QStringList ids(const QList<LivePrintHistoryRecord> &records)
{
    QStringList result;
    for (const auto &r : records)
        result.append(r.id);
    return result;
}

// The child: writes some records, makes sure they are on disk, then takes in more orders whose
// events stay in memory (only the intake journal holds them), and waits to be killed.
int runChild(const QString &folder)
{
    LivePrintHistoryStore store(folder);
    for (int i = 0; i < kChildFlushed; ++i) {
        auto record = makeRecord(QStringLiteral("flushed-%1").arg(i), kSession, recent(100) + i);
        // Even records were being submitted, odd ones still queued.
        store.append(kAccount, record,
                     makeEvent(LivePrintHistoryState::waiting,
                               i % 2 == 0 ? QStringLiteral("submission_started") : QStringLiteral("queued"),
                               recent(100) + i));
    }
    auto sent = makeRecord(QStringLiteral("sent-0"), kSession, recent(101));
    store.append(kAccount, sent, makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent(101)));
    store.flush();
    StoreThreadHold hold(store);
    for (int i = 0; i < kChildPending; ++i) {
        auto record = makeRecord(QStringLiteral("pending-%1").arg(i), kSession, recent() + i, QStringLiteral("买家%1").arg(i));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent() + i));
    }
    if (!store.waitForTraces(QDeadlineTimer(60000)))
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
// The second child: a comment is received and its print request is about to leave; the process
// dies at once, long before a batch delay would have written anything.
const char *const kRequestChildFlag = "--request-then-die";
int runRequestChild(const QString &folder)
{
    LivePrintHistoryStore store(folder);
    const auto record = makeRecord(QStringLiteral("in-flight"), kSession, recent(5));
    store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent(5)));
    store.append(kAccount, record,
                 makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent(4)));
    ::raise(SIGKILL);
    return 0;
}
// The third child: a write hangs inside its commit (neither failing nor returning) while orders
// wait; it says when the first of them came and waits to be killed.
const char *const kHangChildFlag = "--hang-in-commit";
const char *const kEndChildFlag = "--end-with-the-application";
int runHangChild(const QString &folder)
{
    HeldWalWrites held;
    LivePrintHistoryStore store(folder);
    store.append(kAccount, makeRecord(QStringLiteral("saved"), kSession, recent(10)),
                 makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent(10)));
    store.flush();
    held.hold();
    const double first = recent();
    for (int i = 0; i < kChildPending; ++i)
        store.append(kAccount, makeRecord(QStringLiteral("unsaved-%1").arg(i), kSession, recent()),
                     makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent()));
    std::printf("stalling %.3f\n", first);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

// The fourth child: prints `earlier` orders (their intake journal outgrows its bound meanwhile),
// has its history folder removed mid-live when `removeFolder` (the store puts it back), then takes
// in the orders named on its standard input (one number a line) as the live engine takes one in,
// its first event and then its place in the queue, and says so once each order's trace is written;
// meanwhile another process may lock its database.
const char *const kTakeChildFlag = "--take-orders";
// How long the child's "drain" waits for the database to take what waits, and then for the journal.
constexpr int kDrainBoundMs = 60000;
int runTakeChild(const QString &folder, int earlier, bool removeFolder)
{
    LivePrintHistoryStore store(folder);
    // As a live starts: the journal is made, with its room, before any order.
    store.open(kAccount);
    for (int i = 0; i <= earlier; ++i) {
        store.append(kAccount, makeRecord(QStringLiteral("earlier-%1").arg(i), kSession, recent(10), QStringLiteral("小明"),
                                          QString(400, u'件')),
                     makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent(10)));
        if (i % 50 == 0)
            store.flush();
    }
    store.flush();
    if (!store.waitForTraces(QDeadlineTimer(60000)))
        return 1;
    if (removeFolder) {
        QDir(folder).removeRecursively();
        store.append(kAccount, makeRecord(QStringLiteral("moved"), kSession, recent(5)),
                     makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent(5)));
        store.flush();
        // Its write found the file moved; the retry writes it back under its name.
        const QDeadlineTimer bound(60000);
        while (store.isWaitingToSave(kAccount) && !bound.hasExpired())
            QThread::msleep(5);
    }
    std::puts("ready");
    std::fflush(stdout);
    const auto take = [&store](int i) {
        const auto record = makeRecord(QStringLiteral("taken-%1").arg(i), kSession, recent(), QStringLiteral("买家%1").arg(i));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent()));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("queued"), recent()));
    };
    char line[32];
    while (std::fgets(line, sizeof line, stdin)) {
        // While the database cannot be written: the held set is filled, a write takes orders out
        // of it, and the set is filled again before that write fails (its orders come back to a
        // full set). Says how many orders it took in.
        if (qstrncmp(line, "overfill", 8) == 0) {
            QSemaphore began;
            QSemaphore refilled;
            auto armed = std::make_shared<std::atomic<bool>>(false);
            int took = 0;
            {
                StoreThreadHold hold(store);
                store.setWriteObserverForTesting([&began, &refilled, armed](const QString &, int entries) {
                    if (entries > 0 && armed->exchange(false)) {
                        began.release(entries);
                        refilled.acquire();
                    }
                });
                while (took < LivePrintHistoryStore::maxPendingEntries)
                    take(++took);
                armed->store(true);
            }
            // The write holds `out` of them now: as many come in, and a few past the bound.
            began.acquire();
            int out = 1;
            while (began.tryAcquire())
                ++out;
            for (int i = 0; i < out + 10; ++i)
                take(++took);
            refilled.release();
            // Its failure has come back once the writer runs what follows it.
            QSemaphore failed;
            store.runOnWriterForTesting([&failed] { failed.release(); });
            failed.acquire();
            store.setWriteObserverForTesting({});
            if (!store.waitForTraces(QDeadlineTimer(60000)))
                return 1;
            std::printf("overfilled %d%s\n", took, store.isJournalFailing(kAccount) ? " untraced" : "");
            std::fflush(stdout);
            continue;
        }
        // The database answers again: what waits is written, and the journal with it.
        if (qstrncmp(line, "drain", 5) == 0) {
            const QDeadlineTimer bound(scaledWaitMs(kDrainBoundMs));
            do
                store.flush();
            while (store.isWaitingToSave(kAccount) && !bound.hasExpired());
            if (store.isWaitingToSave(kAccount) || !store.waitForTraces(QDeadlineTimer(scaledWaitMs(kDrainBoundMs))))
                return 1;
            std::puts("drained");
            std::fflush(stdout);
            continue;
        }
        const int i = std::atoi(line);
        const auto record = makeRecord(QStringLiteral("taken-%1").arg(i), kSession, recent(), QStringLiteral("买家%1").arg(i));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent()));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("queued"), recent()));
        if (!store.waitForTraces(QDeadlineTimer(60000)))
            return 1;
        // What the page would say: from here on, orders are not traced.
        std::printf("took %d%s\n", i, store.isJournalFailing(kAccount) ? " untraced" : "");
        std::fflush(stdout);
    }
    for (;;)
        QThread::sleep(60);
}

// The fifth child: the process-wide store takes in orders while its writes are held (in the disk
// when `hang`, else by another process's lock), then the application quits as the app's main does
// it: the quit mark, a bounded last flush that gives up, the application object's end, main's.
const char *const kQuitChildFlag = "--quit-while-held";
constexpr int kQuitChildOrders = 300;
// Destroyed by the exit, first of the statics: a thread of the store still running then would go
// on through what the exit destroys after.
struct ExitWitness {
    ~ExitWitness()
    {
        if (LivePrintHistoryStore::shared().threadsRunningForTesting()) {
            std::fputs("history threads still running as the exit destroys the statics\n", stderr);
            std::_Exit(3);
        }
    }
};
QCoro::Task<void> flushForQuit(LivePrintHistoryStore *store, std::shared_ptr<bool> done, QPointer<QEventLoop> loop)
{
    co_await store->flushedForQuit();
    *done = true;
    if (loop)
        loop->quit();
}
// A child's quit as the app's: the run marked quit, the last batch flushed for at most a second
// (else the quit noted as stalled), then the process ends as the app's main does once its event
// loop returned.
int quitAsTheAppDoes(LivePrintHistoryStore &store)
{
    store.markRunQuit();
    const auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    auto flushing = flushForQuit(&store, done, &loop);
    Q_UNUSED(flushing);
    if (!*done) {
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!*done)
        store.markQuitWhileStalled();
    std::puts("quitting");
    std::fflush(stdout);
    static ExitWitness witness;
    ProcessEnd::setExitCode(0);
    return 0;
}
int runQuitChild(bool hang)
{
    // Kept past main, as a disk that hangs is: never let go by the child's own ending.
    HeldWalWrites *held = hang ? new HeldWalWrites : nullptr;
    LivePrintHistoryStore &store = LivePrintHistoryStore::shared();
    store.open(kAccount);
    store.append(kAccount, makeRecord(QStringLiteral("saved"), kSession, recent(10)),
                 makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent(10)));
    store.flush();
    if (held)
        held->hold();
    std::puts("ready");
    std::fflush(stdout);
    char line[32];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    for (int i = 1; i <= kQuitChildOrders; ++i) {
        const auto record = makeRecord(QStringLiteral("taken-%1").arg(i), kSession, recent(), QStringLiteral("买家%1").arg(i));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent()));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("queued"), recent()));
    }
    if (!store.waitForTraces(QDeadlineTimer(60000)))
        return 1;
    // The writer is inside the backlog's write (held) or between its tries (locked).
    QThread::msleep(300);
    return quitAsTheAppDoes(store);
}

// The seventh child: the process-wide store takes in orders while another process holds the
// database, the merchant answers "don't print" for all of them (or each one's print fails), as
// the engine writes it: the order marks under the batch, the records' cancellation (the shown ones
// one by one, the rest in one mark), then the application quits as the app's main does it. On the
// "continue" road more orders come in between the answer and the quit. On the "printed" road one
// order's request left before the hold and its label went out while its later stages were held;
// the answer then also marks the orders that left the live's index and the live's waiting ones.
const char *const kDeclineChildFlag = "--decline-while-held";
const QString kBatch = QStringLiteral("batch-1");
constexpr int kDeclinedOrders = 22;
constexpr int kOrdersAfterTheAnswer = 5;
const QString kDeclinedMessage = QStringLiteral("已按你的选择不打印，此单已取消。");
const QString kFailedMessage = QStringLiteral("打印失败。");
QString orderMark(int i) { return QStringLiteral("mark:c:comment-%1").arg(i); }
int runDeclineChild(const QString &road)
{
    LivePrintHistoryStore &store = LivePrintHistoryStore::shared();
    store.open(kAccount);
    store.append(kAccount, makeRecord(QStringLiteral("saved"), kSession, recent(10)),
                 makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent(10)));
    const auto printed = makeRecord(QStringLiteral("printed"), kSession, recent(), QStringLiteral("买家0"));
    const auto stages = [&store, &printed](std::initializer_list<const char *> reasons) {
        for (const char *reason : reasons)
            store.append(kAccount, printed, makeEvent(LivePrintHistoryState::waiting, QString::fromLatin1(reason), recent()));
    };
    if (road == u"printed")
        stages({"received", "submission_started", "api_started"});
    store.flush();
    std::puts("ready");
    std::fflush(stdout);
    char line[32];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    if (road == u"printed") {
        stages({"api_completed", "usb_send_started", "usb_sent"});
        store.append(kAccount, printed, makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent()));
    }
    for (int i = 1; i <= kDeclinedOrders; ++i) {
        const auto record = makeRecord(QStringLiteral("taken-%1").arg(i), kSession, recent(), QStringLiteral("买家%1").arg(i));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent()));
        store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("queued"), recent()));
    }
    QStringList marks;
    QStringList listed;
    for (int i = 1; i <= kDeclinedOrders; ++i) {
        const auto record = makeRecord(QStringLiteral("taken-%1").arg(i), kSession, recent(), QStringLiteral("买家%1").arg(i));
        if (road == u"failure") {
            store.rememberLabels(kAccount, kBatch, {orderMark(i)}, true);
            store.append(kAccount, record,
                         makeEvent(LivePrintHistoryState::failed, QStringLiteral("printer_error"), recent(), QStringLiteral("A1"),
                                   kFailedMessage));
            continue;
        }
        marks.append(orderMark(i));
        const auto cancel = makeEvent(LivePrintHistoryState::skipped, QStringLiteral("cancelled"), recent(), std::nullopt,
                                      kDeclinedMessage);
        if (i % 2 == 1)
            store.append(kAccount, record, cancel);
        else
            listed.append(record.id);
    }
    if (!marks.isEmpty())
        store.rememberLabels(kAccount, kBatch, marks, false);
    if (!listed.isEmpty())
        store.appendExisting(kAccount, listed,
                             makeEvent(LivePrintHistoryState::skipped, QStringLiteral("cancelled"), recent(), std::nullopt,
                                       kDeclinedMessage));
    if (road == u"printed") {
        store.appendExisting(kAccount, {printed.id},
                             makeEvent(LivePrintHistoryState::skipped, QStringLiteral("cancelled"), recent(), std::nullopt,
                                       kDeclinedMessage));
        store.appendToWaitingInSession(kAccount, kSession, {},
                                       makeEvent(LivePrintHistoryState::skipped, QStringLiteral("cancelled"), recent(),
                                                 std::nullopt, QStringLiteral("该场次或批次已结束，尚未发送的任务已取消。")));
    }
    if (road == u"continue") {
        for (int i = 1; i <= kOrdersAfterTheAnswer; ++i) {
            const auto record = makeRecord(QStringLiteral("after-%1").arg(i), kSession, recent(), QStringLiteral("后来%1").arg(i));
            store.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), recent()));
        }
    }
    return quitAsTheAppDoes(store);
}

// The sixth child: the process-wide store's quit mark hangs in the disk (a pipe nobody writes in
// its place), then the application quits as the app's main does it.
const char *const kQuitMarkChildFlag = "--quit-mark-hangs";
// Destroyed by the exit, first of the statics: the mark's writer still waiting in the pipe's open
// would go on, once the disk answers, through what the exit destroys after.
struct HeldMarkWitness {
    std::string pipe;
    ~HeldMarkWitness()
    {
        // A writer's open succeeds only while a reader waits in its own.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            std::fputs("a quit mark's writer still running as the exit destroys the statics\n", stderr);
            std::_Exit(3);
        }
    }
};
int runQuitMarkChild()
{
    LivePrintHistoryStore &store = LivePrintHistoryStore::shared();
    store.open(kAccount);
    store.append(kAccount, makeRecord(QStringLiteral("saved"), kSession, recent(10)),
                 makeEvent(LivePrintHistoryState::sent, QStringLiteral("sent"), recent(10)));
    store.flush();
    const QByteArray pipe =
        QFile::encodeName(QDir(store.root()).filePath(LivePrintHistoryStore::token(kAccount) + ".quit-runs.json"));
    if (::mkfifo(pipe.constData(), 0600) != 0)
        return 1;
    store.markRunQuit();
    std::puts("quitting");
    std::fflush(stdout);
    static HeldMarkWitness witness{pipe.toStdString()};
    ProcessEnd::setExitCode(0);
    return 0;
}

// The time a stall mark holds.
std::optional<double> markedSince(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonValue since = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("since"));
    return since.isDouble() ? std::optional(since.toDouble()) : std::nullopt;
}

QString quitRunsPath(const QString &folder) { return QDir(folder).filePath(LivePrintHistoryStore::token(kAccount) + ".quit-runs.json"); }

// Runs `quit` on a thread of its own while the file at `path` hangs (a pipe nobody writes yet: its
// open waits, as in a disk that does not answer). True when `quit` returned while the open still
// waited. Either way the file then answers `bytes`, so `quit` ends before this returns.
bool returnsWhileItHangs(const QString &path, const QByteArray &bytes, const std::function<void()> &quit)
{
    const QByteArray name = QFile::encodeName(path);
    QFile::remove(path);
    if (::mkfifo(name.constData(), 0600) != 0)
        return false;
    // A writer can come only while the open waits.
    const auto answer = [&] {
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool whole = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        return ::close(fd) == 0 && whole;
    };
    std::atomic<bool> returned = false;
    std::thread quitting([&] {
        quit();
        returned = true;
    });
    const bool whileHeld = QTest::qWaitFor([&] { return returned.load(); }, 30000) && !QFileInfo(path).isFile();
    // Never a hang: a quit that waits for the disk is let go, then failed.
    if (!QTest::qWaitFor(answer, 60000))
        qFatal("the held open could not be answered");
    quitting.join();
    return whileHeld;
}

// The account's list of quit runs names the run: its mark is written (a quit waits for it only so long).
bool quitRunListed(const QString &folder, qint64 pid, double started)
{
    QFile file(quitRunsPath(folder));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray runs = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("runs")).toArray();
    return std::any_of(runs.cbegin(), runs.cend(), [&](const QJsonValue &run) {
        return run[QStringLiteral("pid")].toDouble() == double(pid) && std::abs(run[QStringLiteral("started")].toDouble() - started) < 0.001;
    });
}
// A take-orders child whose history folder lies on a small file system of its own, which fills up
// while this process holds the child's database. Ends in order: the database let go, the child
// killed, the file system unmounted.
struct FullDiskChild {
    explicit FullDiskChild(const QString &mountAt)
        : mountPoint(mountAt), folder(mountAt + QStringLiteral("/PrintHistory")),
          database(QDir(folder).filePath(LivePrintHistoryStore::token(kAccount) + QStringLiteral(".sqlite"))),
          filler(mountAt + QStringLiteral("/filler"))
    {
        mounted = mountSmallFileSystem(mountPoint);
    }
    ~FullDiskChild()
    {
        if (locker) {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        }
        if (child.state() != QProcess::NotRunning && child.processId() > 0)
            kill();
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {"-l", mountPoint});
    }
    // Waits for the child's next line as long as the child may take to write it.
    QByteArray readLine(int waitMs = 30000)
    {
        const QDeadlineTimer deadline(scaledWaitMs(waitMs));
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))) || deadline.hasExpired())
                return child.canReadLine() ? child.readLine().trimmed() : QByteArray();
        }
        return child.readLine().trimmed();
    }
    bool kill()
    {
        ::kill(pid_t(child.processId()), SIGKILL);
        return child.waitForFinished(30000);
    }

    const QString mountPoint;
    const QString folder;
    const QString database;
    bool mounted = false;
    QProcess child;
    sqlite3 *locker = nullptr;
    QFile filler;
};

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LivePrintHistoryStore> m_store;

    LivePrintHistoryStore &store() { return *m_store; }
    QString dbPath() const { return m_store->databasePath(kAccount); }
    void write(const LivePrintHistoryRecord &record, const QList<LivePrintHistoryEvent> &events)
    {
        for (const auto &e : events)
            store().append(kAccount, record, e);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QDir().mkpath(QDir::homePath())); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(testFolder());
        QVERIFY(m_dir->isValid());
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
    }

    void cleanup()
    {
        m_store.reset();
        m_dir.reset();
    }

    void filesAreNamedByTokenAndConfiguredForWal()
    {
        const QString other = QStringLiteral("merchant-2");
        write(makeRecord("a", kSession, 100), {makeEvent(LivePrintHistoryState::waiting, "received", 100)});
        store().append(other, makeRecord("b", kSession, 100), makeEvent(LivePrintHistoryState::sent, "sent", 100));
        store().flush();
        QCOMPARE(LivePrintHistoryStore::token(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        const QStringList files = QDir(m_dir->path()).entryList({"*.sqlite"}, QDir::Files);
        QCOMPARE(files.size(), 2);
        QVERIFY(files.contains(LivePrintHistoryStore::token(kAccount) + ".sqlite"));
        for (const QString &f : files)
            QVERIFY(!f.contains(kAccount));
        QCOMPARE(scalar(dbPath(), "PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(scalar(dbPath(), "SELECT state FROM records"), QStringLiteral("waiting"));
    }

    // A write observer let go is not called once its clearing returned, not even by a write the
    // writer was handed before: what the observer captured may end right after.
    void aClearedWriteObserverIsNotCalledAgain()
    {
        store().open(kAccount);
        store().waitForIdle();
        std::atomic<int> calls = 0;
        store().setWriteObserverForTesting([&calls](const QString &, int) { ++calls; });
        {
            StoreThreadHold hold(store());
            store().append(kAccount, makeRecord("o", kSession, recent()),
                           makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            store().setWriteObserverForTesting({});
        }
        store().flush();
        QCOMPARE(calls.load(), 0);
    }

    // While another connection holds the database, each retry fails again and the stall's mark
    // cannot be written (a folder stands in its place): each is logged once a spell, and again in
    // the next spell, once a write went through between them.
    void aFailingWriteIsLoggedOnceASpell()
    {
        store().open(kAccount);
        store().flush();
        QVERIFY(QDir().mkpath(store().stallMarkPath(kAccount)));
        const auto lines = [] {
            const QString log = ClientLog::read();
            return std::pair(log.count(QStringLiteral("history write failed, kept for a retry")),
                             log.count(QStringLiteral("history stall mark not written")));
        };
        std::atomic<int> tries = 0;
        store().setWriteObserverForTesting([&tries](const QString &, int) { ++tries; });
        const auto forgetTries = qScopeGuard([this] { store().setWriteObserverForTesting({}); });
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const auto unlock = qScopeGuard([&locker] { sqlite3_close(locker); });
        for (int spell = 1; spell <= 2; ++spell) {
            const auto before = lines();
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            tries = 0;
            store().append(kAccount, makeRecord(QStringLiteral("o%1").arg(spell), kSession, recent()),
                           makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            // The third try begins once the second failed; the watch found a try stalled.
            QTRY_VERIFY_WITH_TIMEOUT(tries.load() >= 3 && lines().second > before.second, 60000);
            QCOMPARE(lines(), std::pair(before.first + 1, before.second + 1));
            QCOMPARE(sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            QTRY_VERIFY_WITH_TIMEOUT(!store().isWaitingToSave(kAccount), 60000);
        }
    }

    void eventsOfOneRecordMergeIntoOneRow()
    {
        QSignalSpy changes(&store(), &LivePrintHistoryStore::changed);
        // The first open of an empty history reports its (empty) gap as cleared. Opened first: an
        // open that finds an event still waiting for the account leaves the notices alone, and the
        // second event may or may not still wait when a first write opens the file.
        store().open(kAccount);
        store().waitForIdle();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().value<LivePrintHistoryStore::Change>(),
                 (LivePrintHistoryStore::Change{kAccount, true, true}));
        auto record = makeRecord("r", kSession, 100);
        write(record, {makeEvent(LivePrintHistoryState::waiting, "received", 100),
                       makeEvent(LivePrintHistoryState::sent, "sent", 101)});
        store().flush();
        const auto found = findSync(store(), kAccount, "r");
        QVERIFY(found);
        QCOMPARE(found->events.size(), 2);
        QCOMPARE(found->events.at(1).state, LivePrintHistoryState::sent);
        QCOMPARE(found->hasSent, std::optional<bool>(true));
        QVERIFY(changes.size() >= 2);
        QCOMPARE(changes.last().first().value<LivePrintHistoryStore::Change>(),
                 (LivePrintHistoryStore::Change{kAccount, true, false}));
        QCOMPARE(scalar(dbPath(), "SELECT search_text FROM records"), QStringLiteral("小明 1号 两件 等待打印。"));
    }

    void unknownNeverTurnsBackToWaitingForTheSameAttempt_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QString>("stored");
        QTest::newRow("same attempt") << "light_delay" << "A1" << "unknown";
        QTest::newRow("new submission") << "submission_started" << "A1" << "waiting";
        QTest::newRow("new reception") << "received" << "A1" << "waiting";
        QTest::newRow("other attempt") << "light_delay" << "B2" << "waiting";
    }

    void unknownNeverTurnsBackToWaitingForTheSameAttempt()
    {
        QFETCH(QString, reason);
        QFETCH(QString, attempt);
        QFETCH(QString, stored);
        auto record = makeRecord("r", kSession, 100);
        write(record, {makeEvent(LivePrintHistoryState::unknown, "progress_stalled", 100)});
        store().flush();
        write(record, {makeEvent(LivePrintHistoryState::waiting, reason, 101, attempt)});
        store().flush();
        QCOMPARE(scalar(dbPath(), "SELECT state FROM records"), stored);
        QCOMPARE(findSync(store(), kAccount, "r")->events.size(), 2);
    }

    void storedRecordsKeepTheNewest256Events()
    {
        QSignalSpy changes(&store(), &LivePrintHistoryStore::changed);
        auto record = makeRecord("r", kSession, 100);
        for (int batch = 0; batch < 5; ++batch) {
            for (int i = 0; i < 60; ++i)
                store().append(kAccount, record,
                               makeEvent(LivePrintHistoryState::waiting, QString::number(batch * 60 + i), 100 + i));
            store().flush();
        }
        const auto found = findSync(store(), kAccount, "r");
        QCOMPARE(found->events.size(), 256);
        QCOMPARE(found->events.first().reason, QStringLiteral("44"));
        QCOMPARE(found->events.last().reason, QStringLiteral("299"));
        QCOMPARE(scalar(dbPath(), "SELECT value FROM metadata WHERE key='coverage_gap'"), QStringLiteral("1"));
        QVERIFY(store().hasCoverageGap(kAccount));
        QTRY_VERIFY(!changes.isEmpty() && !changes.last().first().value<LivePrintHistoryStore::Change>().complete);
    }

    void pendingLimitsUnderSeveralWriterThreads()
    {
        // The store's thread is held, so nothing drains while the writers run.
        StoreThreadHold hold(store());
        constexpr int writers = 4;
        constexpr int perWriter = 600; // 2400 records for 2048 places
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([this, w] {
                for (int i = 0; i < perWriter; ++i) {
                    const auto record = makeRecord(QStringLiteral("w%1-%2").arg(w).arg(i), kSession, 100 + i);
                    store().append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", 100 + i));
                }
            });
        }
        // Meanwhile one record gets 70 events from several threads: the oldest pending ones drop.
        const auto busy = makeRecord(QStringLiteral("w0-0"), kSession, 100);
        for (auto &t : threads)
            t.join();
        threads.clear();
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([this, &busy, w] {
                for (int i = 0; i < 20; ++i)
                    store().append(kAccount, busy,
                                   makeEvent(LivePrintHistoryState::waiting, QStringLiteral("e%1-%2").arg(w).arg(i), 200));
            });
        }
        for (auto &t : threads)
            t.join();
        QVERIFY(store().hasCoverageGap(kAccount));
        hold.release();
        store().flush();
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records"), QStringLiteral("2048"));
        QCOMPARE(findSync(store(), kAccount, "w0-0")->events.size(), 64);
        QCOMPARE(scalar(dbPath(), "SELECT value FROM metadata WHERE key='coverage_gap'"), QStringLiteral("1"));
    }

    void drainsWriteAtMost250EntriesEach()
    {
        // The records each commit wrote, as the writer tells them after the commit: the changes
        // the stall watch and the journal also send are no writes.
        const auto commits = std::make_shared<QList<qsizetype>>();
        const auto lock = std::make_shared<QMutex>();
        store().setWrittenObserverForTesting([commits, lock](const QString &, const QStringList &ids) {
            QMutexLocker locker(lock.get());
            commits->append(ids.size());
        });
        const auto written = [commits, lock] {
            QMutexLocker locker(lock.get());
            return std::accumulate(commits->cbegin(), commits->cend(), qsizetype(0));
        };
        {
            StoreThreadHold hold(store());
            for (int i = 0; i < 600; ++i)
                store().append(kAccount, makeRecord(QString::number(i), kSession, 100),
                               makeEvent(LivePrintHistoryState::waiting, "received", 100));
        }
        QTRY_COMPARE_WITH_TIMEOUT(written(), qsizetype(600), 30000);
        store().waitForIdle();
        QMutexLocker locker(lock.get());
        QCOMPARE(commits->size(), qsizetype(3));
        for (const qsizetype size : std::as_const(*commits))
            QVERIFY2(size <= LivePrintHistoryStore::drainBatch, qPrintable(QString::number(size)));
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records"), QStringLiteral("600"));
    }

    void sessionsFollowTheLastWrittenRecord()
    {
        // Times are bound as numbers, so an earlier record lowers the session's start.
        write(makeRecord("late", kSession, 2000), {makeEvent(LivePrintHistoryState::waiting, "received", 2000)});
        store().flush();
        write(makeRecord("early", kSession, 10, "u", "c", std::nullopt, std::nullopt),
              {makeEvent(LivePrintHistoryState::waiting, "received", 2100)});
        store().flush();
        const QStringList row = sql(dbPath(), "SELECT started,updated,typeof(started),room_id,room_name,ended,"
                                              "owner_pid FROM sessions").value(0);
        QCOMPARE(row.value(0).toDouble(), 10.0);
        QCOMPARE(row.value(1).toDouble(), 2100.0);
        QCOMPARE(row.value(2), QStringLiteral("real"));
        QCOMPARE(row.value(3), QString());
        QCOMPARE(row.value(4), QString());
        QCOMPARE(row.value(5), QString());
        QCOMPARE(row.value(6).toInt(), OwnerProcess::currentPid());
    }

    void endSessionKeepsTheFirstEndTime()
    {
        double clock = 5000;
        store().setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        store().endSession(kAccount, "fresh");
        store().waitForIdle();
        clock = 6000;
        store().endSession(kAccount, "fresh");
        store().waitForIdle();
        const QStringList row = sql(dbPath(), "SELECT started,ended,room_id FROM sessions WHERE id='fresh'").value(0);
        QCOMPARE(row.value(0).toDouble(), 5000.0);
        QCOMPARE(row.value(1).toDouble(), 5000.0);
        QCOMPARE(row.value(2), QString());
    }

    // The queue's removed candidates, however many: the waiting ones, stored or still in memory,
    // take the event (state and search text as a write of the whole record makes them); others stay.
    // The window shows each stored reason in the merchant's language: a search in those words finds
    // the records (any case), as do the stored words and a buyer's name, on a file written before
    // the store knew the shown words (nothing in it is rewritten).
    void aSearchFindsReasonsInTheWordsTheWindowShows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // "Not printed: you quit the app before this comment was sent to the printer."
        QTest::newRow("English") << "en" << "sent to the printer" << QStringList{"quit", "sent"};
        QTest::newRow("English, other case") << "en" << "SENT to the Printer" << QStringList{"quit", "sent"};
        QTest::newRow("Thai") << "th" << "ไม่ได้พิมพ์" << QStringList{"declined", "quit"};
        QTest::newRow("the stored words") << "en" << "已发送到打印机" << QStringList{"sent"};
        QTest::newRow("a buyer's name") << "th" << "买家2" << QStringList{"declined"};
        QTest::newRow("the stored words ending the text") << "en" << "请求标签数据。" << QStringList{"asking"};
    }
    void aSearchFindsReasonsInTheWordsTheWindowShows()
    {
        QFETCH(QString, language);
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        // As the earlier store wrote it.
        const auto settle = [this](const char *id, int buyer, LivePrintHistoryState state, const char *reason,
                                   const QString &message) {
            const auto record = makeRecord(id, kSession, recent(), QStringLiteral("买家%1").arg(buyer));
            store().append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            store().append(kAccount, record, makeEvent(state, reason, recent(), QStringLiteral("A1"), message));
        };
        settle("sent", 1, LivePrintHistoryState::sent, "sent", QStringLiteral("标签已发送到打印机。"));
        settle("declined", 2, LivePrintHistoryState::skipped, "cancelled", QStringLiteral("已按你的选择不打印，此单已取消。"));
        settle("quit", 3, LivePrintHistoryState::skipped, "not_submitted_at_quit",
               QStringLiteral("您退出客户端时本条尚未提交打印，未打印。"));
        settle("asking", 4, LivePrintHistoryState::waiting, "api_started", QStringLiteral("正在请求标签数据。"));
        store().flush();
        m_store.reset();

        QFile catalog(qEnvironmentVariable("NIMBREL_SOURCE_DIR") + QStringLiteral("/resources/localization/") + language
                      + QStringLiteral(".json"));
        QVERIFY(catalog.open(QIODevice::ReadOnly));
        QHash<QString, QString> shown;
        const QJsonObject entries = QJsonDocument::fromJson(catalog.readAll()).object();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            shown.insert(it.key(), it.value().toString());
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        store().setShownTexts(shown);
        LivePrintHistoryStore::Filters filters;
        filters.search = search;
        const LivePrintHistoryStore::LoadResult loaded = loadSync(store(), kAccount, filters);
        QVERIFY(!loaded.error);
        QStringList ids;
        for (const LivePrintHistoryRecord &record : loaded.records)
            ids.append(record.id);
        ids.sort();
        QCOMPARE(ids, found);
    }

    void appendExistingTouchesOnlyWaitingRecords()
    {
        constexpr int kQueued = 3000;
        QStringList ids{"waiting", "sent", "missing", "pending"};
        write(makeRecord("waiting", kSession, 100), {makeEvent(LivePrintHistoryState::waiting, "received", 100)});
        write(makeRecord("sent", kSession, 100), {makeEvent(LivePrintHistoryState::sent, "sent", 100)});
        for (int i = 0; i < kQueued; ++i) {
            ids.append(QStringLiteral("q-%1").arg(i));
            write(makeRecord(ids.last(), kSession, 100, QStringLiteral("Ärger %1").arg(i)),
                  {makeEvent(LivePrintHistoryState::waiting, "queued", 100)});
            if (i % 1000 == 999)
                store().flush();
        }
        store().flush();
        QSignalSpy changes(&store(), &LivePrintHistoryStore::changed);
        StoreThreadHold hold(store());
        write(makeRecord("pending", kSession, 100), {makeEvent(LivePrintHistoryState::waiting, "queued", 100)});
        const auto cancel = makeEvent(LivePrintHistoryState::skipped, "cancelled", 200, std::nullopt, "已取消");
        store().appendExisting(kAccount, ids, cancel);
        hold.release();
        store().flush();
        QCOMPARE(findSync(store(), kAccount, "waiting")->latest(), cancel);
        QCOMPARE(findSync(store(), kAccount, "pending")->latest(), cancel);
        QCOMPARE(findSync(store(), kAccount, "sent")->events.size(), 1);
        const auto queued = findSync(store(), kAccount, "q-42");
        QCOMPARE(queued->events.size(), qsizetype(2));
        QCOMPARE(queued->latest(), cancel);
        QCOMPARE(scalar(dbPath(), "SELECT search_text FROM records WHERE id='q-42'"),
                 (queued->user + u' ' + queued->content + u' ' + cancel.message).toLower());
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records WHERE state='skipped'"), QString::number(kQueued + 2));
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records WHERE state='waiting'"), QStringLiteral("0"));
        QTRY_VERIFY(!changes.isEmpty());
        QCOMPARE(changes.first().first().value<LivePrintHistoryStore::Change>(),
                 (LivePrintHistoryStore::Change{kAccount, true, false}));
        QVERIFY(!store().hasCoverageGap(kAccount));
    }

    void loadFiltersAndPages()
    {
        write(makeRecord("a", "s1", 100, "Alice", "一号"), {makeEvent(LivePrintHistoryState::sent, "sent", 100)});
        write(makeRecord("b", "s1", 200, "bob", "二号"), {makeEvent(LivePrintHistoryState::failed, "failed", 200)});
        write(makeRecord("c", "s2", 300, "carol", "三 号", QStringLiteral("room-2"), QStringLiteral("二号间")),
              {makeEvent(LivePrintHistoryState::unknown, "x", 300)});
        store().flush();
        // "a" was written into s1 first; s1's room follows the record written last ("b", room-1).
        const auto all = loadSync(store(), kAccount);
        QVERIFY(!all.error);
        QCOMPARE(ids(all.records), (QStringList{"c", "b", "a"}));
        QCOMPARE(all.sessions.size(), 2);
        QCOMPARE(all.sessions.first().id, QStringLiteral("s2"));
        QCOMPARE(all.sessions.first().roomName, QStringLiteral("二号间"));
        QVERIFY(!all.sessions.first().ended);

        using F = LivePrintHistoryStore::Filters;
        QCOMPARE(ids(loadSync(store(), kAccount, F{QStringLiteral("s1"), {}, {}, {}}).records), (QStringList{"b", "a"}));
        QCOMPARE(ids(loadSync(store(), kAccount, F{{}, LivePrintHistoryState::failed, {}, {}}).records),
                 (QStringList{"b"}));
        QCOMPARE(ids(loadSync(store(), kAccount, F{{}, {}, QStringLiteral("room-2"), {}}).records), (QStringList{"c"}));
        QCOMPARE(ids(loadSync(store(), kAccount, F{{}, {}, {}, QStringLiteral("ALICE")}).records), (QStringList{"a"}));
        QCOMPARE(ids(loadSync(store(), kAccount, F{{}, {}, {}, QStringLiteral(" ")}).records).size(), 3);
        QCOMPARE(ids(loadSync(store(), kAccount, F{}, 0, -5).records), (QStringList{"c"}));
        QCOMPARE(ids(loadSync(store(), kAccount, F{}, 2, 2).records), (QStringList{"a"}));
        // Search text with quotes and SQL is only ever a bound value.
        QVERIFY(loadSync(store(), kAccount, F{{}, {}, {}, QStringLiteral("'); DROP TABLE records;--")}).records.isEmpty());
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records"), QStringLiteral("3"));
    }

    void cleanupRemovesSessionsEndedSevenDaysAgo()
    {
        double clock = 1'000'000;
        store().setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        write(makeRecord("old", "old", 100), {makeEvent(LivePrintHistoryState::sent, "sent", 100)});
        write(makeRecord("young", "young", 100), {makeEvent(LivePrintHistoryState::sent, "sent", 100)});
        store().flush();
        store().endSession(kAccount, "old");
        store().waitForIdle();
        clock += 1;
        store().endSession(kAccount, "young");
        store().waitForIdle();
        QSignalSpy changes(&store(), &LivePrintHistoryStore::changed);
        clock = 1'000'000 + LivePrintHistoryStore::retentionSeconds;
        store().cleanupNow(kAccount);
        QCOMPARE(ids(loadSync(store(), kAccount).records), (QStringList{"young"}));
        QVERIFY(changes.isEmpty());
        // Emptying the history clears the gap flag.
        sql(dbPath(), "INSERT INTO metadata(key,value) VALUES('coverage_gap','1')");
        clock += 1;
        store().cleanupNow(kAccount);
        QVERIFY(loadSync(store(), kAccount).records.isEmpty());
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM metadata"), QStringLiteral("0"));
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().value<LivePrintHistoryStore::Change>(),
                 (LivePrintHistoryStore::Change{kAccount, true, true}));
    }

    void migratesTheOldestSchema()
    {
        const QString path = dbPath();
        QDir().mkpath(m_dir->path());
        const QByteArray body = makeRecord("old", "s-old", 1000).toJsonBytes();
        sql(path, "CREATE TABLE sessions(id TEXT PRIMARY KEY, started REAL NOT NULL, updated REAL NOT NULL, ended REAL);"
                  "CREATE TABLE records(id TEXT PRIMARY KEY, session_id TEXT NOT NULL, created REAL NOT NULL, "
                  "state TEXT NOT NULL, body TEXT NOT NULL);"
                  "INSERT INTO sessions VALUES('s-old', " + QString::number(recent(100), 'f', 0) + ", " + QString::number(recent(100), 'f', 0) + ", " + QString::number(recent(50), 'f', 0) + ");"
                  "INSERT INTO records VALUES('old','s-old',1000,'skipped','" + QString::fromUtf8(body) + "');");
        const auto result = loadSync(store(), kAccount);
        QVERIFY(!result.error);
        QCOMPARE(ids(result.records), (QStringList{"old"}));
        QCOMPARE(result.sessions.value(0).roomID, QString());
        const QStringList columns = [&] {
            QStringList names;
            for (const auto &row : sql(path, "PRAGMA table_info(sessions)"))
                names.append(row.value(1));
            for (const auto &row : sql(path, "PRAGMA table_info(records)"))
                names.append(row.value(1));
            return names;
        }();
        for (const char *name : {"owner_pid", "owner_started", "room_id", "room_name", "search_text"})
            QVERIFY2(columns.contains(QString::fromLatin1(name)), name);
        QCOMPARE(scalar(path, "SELECT search_text FROM records"), QString());
        QCOMPARE(ids(loadSync(store(), kAccount, {{}, {}, {}, QStringLiteral("小明")}).records), QStringList());
        QCOMPARE(scalar(path, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'ix_records_%'"),
                 QStringLiteral("4"));
        // The session ended long ago and the clean-up of a later day removes it.
    }

    // A file whose bodies are of an earlier shape (the settings repeated in every event, or named
    // once with whole events that carry their ids and attempt) opens, lists and exports the same
    // history; a record written again takes the light form and reads back the same.
    void bodiesWithSettingsInEveryEventStillRead_data()
    {
        QTest::addColumn<bool>("settingsOnce");
        QTest::newRow("settings in every event") << false;
        QTest::newRow("settings once, whole events") << true;
    }
    void bodiesWithSettingsInEveryEventStillRead()
    {
        QFETCH(bool, settingsOnce);
        // The body as the earlier builds stored it.
        const auto earlierBody = [settingsOnce](const LivePrintHistoryRecord &record) {
            if (!settingsOnce)
                return record.toJsonBytes();
            QJsonObject body = record.toJson();
            QJsonArray events = body.value(QStringLiteral("events")).toArray();
            for (qsizetype i = 0; i < events.size(); ++i) {
                if (record.events.at(i).snapshot == record.events.last().snapshot) {
                    QJsonObject event = events.at(i).toObject();
                    event.remove(QStringLiteral("snapshot"));
                    events[i] = event;
                }
            }
            body.insert(QStringLiteral("events"), events);
            body.insert(QStringLiteral("snapshot"), record.events.last().snapshot.toJson());
            return QJsonDocument(body).toJson(QJsonDocument::Compact);
        };
        LivePrintHistorySnapshot other = autoSnapshot();
        other.rules = {QStringLiteral("规则二")};
        auto old = makeRecord("old", kSession, recent(30));
        old.events = {makeEvent(LivePrintHistoryState::waiting, "received", recent(30)),
                      makeEvent(LivePrintHistoryState::waiting, "queued", recent(29))};
        old.events[1].snapshot = other;
        auto settled = makeRecord("settled", kSession, recent(20));
        settled.events = {makeEvent(LivePrintHistoryState::waiting, "received", recent(20)),
                          makeEvent(LivePrintHistoryState::sent, "sent", recent(19))};
        settled.hasSent = true;
        store().open(kAccount);
        store().waitForIdle();
        sql(dbPath(), "INSERT INTO sessions(id,started,updated,owner_pid,owner_started) VALUES('" + kSession + "',"
                          + QString::number(recent(30), 'f', 3) + "," + QString::number(recent(19), 'f', 3) + ","
                          + QString::number(OwnerProcess::currentPid()) + ","
                          + QString::number(OwnerProcess::currentStartTime(), 'f', 3) + ")");
        for (const auto &record : {old, settled})
            sql(dbPath(), "INSERT INTO records(id,session_id,created,state,body) VALUES('" + record.id + "','" + kSession
                              + "'," + QString::number(record.received.unixSeconds(), 'f', 3) + ",'"
                              + LivePrintHistoryStates::toString(record.latest().state) + "','"
                              + QString::fromUtf8(earlierBody(record)) + "')");
        QCOMPARE(scalar(dbPath(), "SELECT body FROM records WHERE id='old'").count(u"manualMode"), 2);

        auto listed = loadSync(store(), kAccount);
        QVERIFY(!listed.error);
        QCOMPARE(listed.records, (QList<LivePrintHistoryRecord>{settled, old}));
        const QString exported = m_dir->filePath("export.json");
        QVERIFY(exportSync(store(), kAccount, exported));
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray records = QJsonDocument::fromJson(file.readAll()).object().value("records").toArray();
        QCOMPARE(records.size(), 2);
        QCOMPARE(LivePrintHistoryRecord::fromJson(records.at(1)), old.redacted());

        // The next event rewrites the record: the settings once, and the differing event's own.
        const LivePrintHistoryEvent sent = makeEvent(LivePrintHistoryState::sent, "sent", recent(10));
        store().append(kAccount, old, sent);
        store().flush();
        old.events.append(sent);
        old.hasSent = true;
        QCOMPARE(findSync(store(), kAccount, "old"), std::optional(withStoredEventIDs(old)));
        QCOMPARE(scalar(dbPath(), "SELECT body FROM records WHERE id='old'").count(u"\"mode\""), 2);
        QCOMPARE(findSync(store(), kAccount, "settled"), std::optional(settled));
        QVERIFY(!store().hasCoverageGap(kAccount));
    }

    void undecodableRowsAreSkippedAndMarkTheGap()
    {
        write(makeRecord("good", kSession, 100), {makeEvent(LivePrintHistoryState::waiting, "received", 100)});
        store().flush();
        sql(dbPath(), "INSERT INTO records(id,session_id,created,state,body) VALUES('bad','" + kSession
                          + "',150,'waiting','{\"id\":\"bad\"}')");
        QSignalSpy changes(&store(), &LivePrintHistoryStore::changed);
        const auto page = loadSync(store(), kAccount);
        QVERIFY(!page.error);
        QCOMPARE(ids(page.records), (QStringList{"good"}));
        QVERIFY(store().hasCoverageGap(kAccount));
        // Said at once; stored in the file by the writer, which the read never waits for.
        store().waitForIdle();
        QCOMPARE(scalar(dbPath(), "SELECT value FROM metadata WHERE key='coverage_gap'"), QStringLiteral("1"));
        QTRY_COMPARE(changes.size(), 1);
        QVERIFY(!findSync(store(), kAccount, "bad"));
        // Writes go on, also to the unreadable record itself.
        write(makeRecord("next", kSession, 200), {makeEvent(LivePrintHistoryState::sent, "sent", 200)});
        write(makeRecord("bad", kSession, 150), {makeEvent(LivePrintHistoryState::failed, "failed", 210)});
        store().flush();
        QCOMPARE(ids(loadSync(store(), kAccount).records), (QStringList{"next", "bad", "good"}));
        const QString out = m_dir->filePath("out.json");
        QVERIFY(exportSync(store(), kAccount, out));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(R"({"format":"nimbrel-print-diagnostics-v1","incomplete":true,)"));
    }

    void undecodableRowsDoNotStopTheExportOrRecovery()
    {
        // A fresh database with only an unreadable row and a readable one, the gap flag not set.
        write(makeRecord("good", kSession, 100), {makeEvent(LivePrintHistoryState::sent, "sent", 100)});
        store().flush();
        sql(dbPath(), "INSERT INTO records(id,session_id,created,state,body) VALUES('bad','x',50,'waiting','[')");
        sql(dbPath(), "INSERT INTO sessions(id,started,updated,owner_pid) VALUES('x'," + QString::number(recent(50), 'f', 0) + "," + QString::number(recent(50), 'f', 0) + ",0)");
        const QString out = m_dir->filePath("out.json");
        QVERIFY(exportSync(store(), kAccount, out));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(doc.value("incomplete").toBool(), true);
        QCOMPARE(doc.value("records").toArray().size(), 1);
        QVERIFY(QDir(m_dir->path()).entryList({".nimbrel-export-*"}, QDir::Hidden | QDir::Files).isEmpty());
        // A new process opening the file: the dead session ends, the unreadable waiting row stops waiting.
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        QVERIFY(!loadSync(store(), kAccount).error);
        QCOMPARE(scalar(dbPath(), "SELECT state FROM records WHERE id='bad'"), QStringLiteral("unknown"));
        QVERIFY(!scalar(dbPath(), "SELECT ended FROM sessions WHERE id='x'").isEmpty());
    }

    void exportWritesTheRedactedDocument()
    {
        const QString out = m_dir->filePath("诊断.json");
        QVERIFY(exportSync(store(), kAccount, out));
        QFile empty(out);
        QVERIFY(empty.open(QIODevice::ReadOnly));
        QCOMPARE(empty.readAll(),
                 QByteArray("{\"format\":\"nimbrel-print-diagnostics-v1\",\"incomplete\":false,\"records\":[\n\n]}\n"));
        empty.close();

        auto first = makeRecord("a", kSession, 100);
        auto second = makeRecord("b", kSession, 200);
        write(first, {makeEvent(LivePrintHistoryState::sent, "sent", 100)});
        store().flush();
        // Right after append: the export flushes what is pending first.
        write(second, {makeEvent(LivePrintHistoryState::waiting, "received", 200)});
        QVERIFY(exportSync(store(), kAccount, out));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        auto storedA = findSync(store(), kAccount, "a").value();
        auto storedB = findSync(store(), kAccount, "b").value();
        const QByteArray expected = "{\"format\":\"nimbrel-print-diagnostics-v1\",\"incomplete\":false,\"records\":[\n"
                                    + storedB.redacted().toJsonBytes() + ",\n" + storedA.redacted().toJsonBytes()
                                    + "\n]}\n";
        QCOMPARE(bytes, expected);
        QVERIFY(!bytes.contains("小明"));
        QVERIFY(!bytes.contains("一号直播间"));
        QVERIFY(!bytes.contains("规则一"));
        QVERIFY(bytes.contains("\"message\":\"已发送\""));
    }

    void failedExportLeavesTheDestinationWhole()
    {
        for (int i = 0; i < 400; ++i)
            write(makeRecord(QString::number(i), kSession, 100 + i), {makeEvent(LivePrintHistoryState::sent, "sent", 100)});
        store().flush();
        const QString out = m_dir->filePath("keep.json");
        {
            QFile existing(out);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("previous export");
        }
        // A file size limit makes the writes fail part-way, as a full disk would.
        struct rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 16 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = exportSync(store(), kAccount, out);
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!ok);
        QFile kept(out);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("previous export"));
        QVERIFY(QDir(m_dir->path()).entryList({".nimbrel-export-*"}, QDir::Hidden | QDir::Files).isEmpty());
        // A folder that does not exist, and an account whose database cannot be opened.
        QVERIFY(!exportSync(store(), kAccount, m_dir->filePath("missing/out.json")));
        QVERIFY(!exportSync(store(), QString(), out));
        // The same export without the limit replaces the file.
        QVERIFY(exportSync(store(), kAccount, out));
        QVERIFY(QFileInfo(out).size() > 16 * 1024);
    }

    // A passing storage fault (another process locks the database, the folder cannot be made for
    // a while) loses no record: the failed events stay queued in order, the store says records are
    // waiting to be saved, and a later try writes them all.
    void failedWritesAreKeptAndRetried_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("database locked by another process") << QStringLiteral("lock");
        QTest::newRow("history folder cannot be made") << QStringLiteral("folder");
    }
    void failedWritesAreKeptAndRetried()
    {
        QFETCH(QString, fault);
        const QString root = m_dir->filePath(QStringLiteral("history"));
        LivePrintHistoryStore hiccup(root);
        const QString path = hiccup.databasePath(kAccount);
        sqlite3 *locker = nullptr;
        if (fault == u"lock") {
            hiccup.append(kAccount, makeRecord("before", kSession, recent(50)),
                          makeEvent(LivePrintHistoryState::waiting, "received", recent(50)));
            hiccup.flush();
            QVERIFY(!hiccup.isWaitingToSave(kAccount));
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            QFile blocker(root);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // The store tells from its own thread; the changes are taken here, on this thread, in order.
        QList<LivePrintHistoryStore::Change> changes;
        QObject receiver;
        connect(&hiccup, &LivePrintHistoryStore::changed, &receiver,
                [&changes](const LivePrintHistoryStore::Change &change) { changes.append(change); });

        const QList<LivePrintHistoryState> states{LivePrintHistoryState::waiting, LivePrintHistoryState::waiting,
                                                  LivePrintHistoryState::sent};
        const QStringList reasons{QStringLiteral("received"), QStringLiteral("submission_started"), QStringLiteral("sent")};
        constexpr int kRecords = 40;
        for (int i = 0; i < kRecords; ++i) {
            for (int step = 0; step < 3; ++step)
                hiccup.append(kAccount, makeRecord(QStringLiteral("r%1").arg(i), kSession, recent(40) + i),
                              makeEvent(states[step], reasons[step], recent(40) + i + step));
        }
        hiccup.flush();
        QVERIFY(hiccup.isWaitingToSave(kAccount));
        QTRY_VERIFY(!changes.isEmpty());
        QVERIFY(changes.last().waitingToSave);

        // The fault passes; the retry (not a new event) writes everything. The change that says
        // so comes after the state it reports.
        if (locker) {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        } else {
            QVERIFY(QFile::remove(root));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!changes.last().waitingToSave, 60000);
        QVERIFY(!hiccup.isWaitingToSave(kAccount));
        const auto result = loadSync(hiccup, kAccount);
        QVERIFY(!result.error);
        QCOMPARE(result.records.size(), kRecords + (fault == u"lock" ? 1 : 0));
        for (const LivePrintHistoryRecord &record : result.records) {
            if (record.id == u"before")
                continue;
            QCOMPARE(record.events.size(), 3);
            for (int step = 0; step < 3; ++step)
                QCOMPARE(record.events[step].reason, reasons[step]);
        }
        QVERIFY(!hiccup.hasCoverageGap(kAccount));
    }

    // Printed-label keys whose write failed (another process holds the database) stay queued with
    // the events, are still read back meanwhile, reach the file once the lock goes, and a restart
    // (a new store on the same folder) knows them.
    void labelKeysSurviveAFailedWriteAndARestart()
    {
        const QString root = m_dir->filePath(QStringLiteral("keys"));
        const QString batch = QStringLiteral("batch-1");
        const QStringList keys{QStringLiteral("c-key"), QStringLiteral("m-key")};
        {
            LivePrintHistoryStore first(root);
            first.append(kAccount, makeRecord("before", kSession, recent(50)),
                         makeEvent(LivePrintHistoryState::waiting, "received", recent(50)));
            first.flush();
            sqlite3 *locker = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(first.databasePath(kAccount)).constData(), &locker,
                                     SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            first.rememberLabels(kAccount, batch, keys, false);
            first.flush();
            QVERIFY(first.isWaitingToSave(kAccount));
            QCOMPARE(waitForTask(first.labels(kAccount, batch)).value_or(QHash<QString, bool>{}).keys().size(), 2);
            QCOMPARE(waitForTask(first.label(kAccount, batch, {QStringLiteral("m-key")})), LivePrintStoredLabel::automatic);
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            QTRY_VERIFY_WITH_TIMEOUT(!first.isWaitingToSave(kAccount), 60000);
            QCOMPARE(scalar(first.databasePath(kAccount), "SELECT COUNT(*) FROM labels"), QStringLiteral("2"));
        }
        LivePrintHistoryStore restarted(root);
        const QHash<QString, bool> stored = waitForTask(restarted.labels(kAccount, batch)).value_or(QHash<QString, bool>{});
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.value(QStringLiteral("m-key"), true), false);
        QVERIFY(!restarted.hasCoverageGap(kAccount));

        // One comment's keys asked about alone, as a long live asks of those it let go.
        const QString other = QStringLiteral("other-key");
        QCOMPARE(waitForTask(restarted.label(kAccount, batch, {other, QStringLiteral("m-key")})), LivePrintStoredLabel::automatic);
        QCOMPARE(waitForTask(restarted.label(kAccount, batch, {other})), LivePrintStoredLabel::none);
        QCOMPARE(waitForTask(restarted.label(kAccount, QStringLiteral("batch-2"), keys)), LivePrintStoredLabel::none);
        restarted.rememberLabels(kAccount, batch, {other}, true);
        QCOMPARE(waitForTask(restarted.label(kAccount, batch, {other})), LivePrintStoredLabel::manual);
        restarted.forgetLabels(kAccount, batch, keys);
        QCOMPARE(waitForTask(restarted.label(kAccount, batch, keys)), LivePrintStoredLabel::none);
        restarted.flush();
        QCOMPARE(waitForTask(restarted.label(kAccount, batch, keys)), LivePrintStoredLabel::none);
        QCOMPARE(waitForTask(restarted.label(kAccount, batch, {other})), LivePrintStoredLabel::manual);
    }

    // A batch's keys are read back by pages of a bounded size, newest first (a key noted again is
    // newest), keys still waiting to be written leading the first page and one waiting to be
    // forgotten in none; another batch's keys never count.
    void labelKeysAreReadByPagesNewestFirst()
    {
        const QString batch = QStringLiteral("batch-1");
        const auto key = [](int i) { return QStringLiteral("k%1").arg(i); };
        for (int i = 0; i < 10; ++i) {
            store().rememberLabels(kAccount, batch, {key(i)}, false);
            store().rememberLabels(kAccount, QStringLiteral("batch-2"), {key(100 + i)}, false);
        }
        store().flush();
        store().setLabelPageSize(3);
        const auto pages = [this, &batch] {
            QList<QStringList> read;
            std::optional<qint64> after;
            do {
                const auto page = waitForTask(store().labelPage(kAccount, batch, after));
                if (!page)
                    return QList<QStringList>{{QStringLiteral("unread")}};
                QStringList keys;
                for (const auto &[text, manual] : page->keys)
                    keys.append(manual ? text + QStringLiteral("!") : text);
                read.append(keys);
                after = page->next;
            } while (after && read.size() < 100);
            return read;
        };
        QCOMPARE(pages(), (QList<QStringList>{{key(9), key(8), key(7)}, {key(6), key(5), key(4)},
                                              {key(3), key(2), key(1)}, {key(0)}}));

        // Waiting to be written (the file locked by another process): the new note leads, the
        // forgotten key is gone.
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        store().rememberLabels(kAccount, batch, {key(2)}, true);
        store().forgetLabels(kAccount, batch, {key(5)});
        store().flush();
        QVERIFY(store().isWaitingToSave(kAccount));
        QCOMPARE(pages(), (QList<QStringList>{{key(2) + QStringLiteral("!"), key(9), key(8), key(7)},
                                              {key(6), key(4)}, {key(3), key(1)}, {key(0)}}));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        QTRY_VERIFY_WITH_TIMEOUT(!store().isWaitingToSave(kAccount), 60000);
        QCOMPARE(pages(), (QList<QStringList>{{key(2) + QStringLiteral("!"), key(9), key(8)}, {key(7), key(6), key(4)},
                                              {key(3), key(1), key(0)}, {}}));
        QCOMPARE(waitForTask(store().labels(kAccount, batch)).value_or(QHash<QString, bool>{}).size(), 9);
    }

    // Inside a WriteHold scope (the print pipeline's coroutine) the note that the request leaves is
    // handed to the caller to await: the caller's thread is not held while the database is locked,
    // and the write lands once the lock goes.
    void leavingRequestIsAwaitedByTheCallerNotOnItsThread()
    {
        const auto record = makeRecord(QStringLiteral("held"), kSession, recent(5));
        store().append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", recent(5)));
        store().flush();
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QList<QFuture<void>> holds;
        {
            WriteHold::Scope scope;
            store().append(kAccount, record,
                           makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent(4)));
            holds = scope.take();
        }
        // Returned before the write could run: the lock is still held.
        QCOMPARE(holds.size(), qsizetype(1));
        QVERIFY(!holds.first().isFinished());
        // The bounded wait gives up while the lock stays, without blocking this thread.
        QVERIFY(!waitForTask(WriteHold::settle(holds, 50)));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        QTRY_VERIFY_WITH_TIMEOUT(waitForTask(WriteHold::settle(holds, 1000)), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(findSync(store(), kAccount, QStringLiteral("held"))->events.size(), qsizetype(2), 60000);
    }

    // The note that a print request leaves is settled only by its commit: failed writes (another
    // process holds the database) leave it open through every retry, and a mark beside the
    // database says writes stall while they do; a note the store cannot keep at all is refused,
    // so the request never leaves without its record.
    void leavingRequestWaitsForItsCommit()
    {
        const auto record = makeRecord(QStringLiteral("held"), kSession, recent(5));
        store().append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", recent(5)));
        store().flush();
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QList<QFuture<void>> holds;
        {
            WriteHold::Scope scope;
            store().append(kAccount, record,
                           makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent(4)));
            holds = scope.take();
        }
        QCOMPARE(holds.size(), qsizetype(1));
        QTRY_VERIFY_WITH_TIMEOUT(store().isWaitingToSave(kAccount), 30000);
        // The writer thread writes the mark just after it publishes the wait.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(store().stallMarkPath(kAccount)), 30000);
        // A second failed try, and the note is still open.
        QSignalSpy changes(&store(), &LivePrintHistoryStore::changed);
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 30000);
        QVERIFY(!holds.first().isFinished());
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        QTRY_VERIFY_WITH_TIMEOUT(holds.first().isFinished(), 60000);
        QVERIFY(!holds.first().isCanceled());
        QCOMPARE(findSync(store(), kAccount, QStringLiteral("held"))->events.size(), qsizetype(2));
        QTRY_VERIFY(!QFileInfo::exists(store().stallMarkPath(kAccount)));
        QVERIFY(!store().stalledRuns(kAccount));

        // No room left for another record: its note is refused at once.
        QList<QFuture<void>> refused;
        {
            StoreThreadHold hold(store());
            for (int i = 0; i < LivePrintHistoryStore::maxPendingEntries; ++i)
                store().append(kAccount, makeRecord(QStringLiteral("fill-%1").arg(i), kSession, recent(3)),
                               makeEvent(LivePrintHistoryState::waiting, "received", recent(3)));
            WriteHold::Scope scope;
            store().append(kAccount, makeRecord(QStringLiteral("no-room"), kSession, recent(2)),
                           makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent(2)));
            refused = scope.take();
        }
        QCOMPARE(refused.size(), qsizetype(1));
        QVERIFY(refused.first().isFinished());
        QVERIFY(refused.first().isCanceled());
        QCOMPARE(waitForTask(WriteHold::settleAll(refused, nullptr)), WriteHold::Outcome::refused);
    }

    // A write that hangs in the disk (held inside its commit, neither failing nor returning) holds
    // the store's thread: the mark of the stall is written from elsewhere once it has made no
    // progress for a while, dated by the first order it holds, marked as quit by a quit that gives
    // up on it, and removed once the commit ends.
    void aWriteThatHangsIsMarkedWhileItHangs()
    {
        HeldWalWrites held;
        // The store's connection uses the held writes' VFS: it closes first, however the test ends.
        const auto closing = qScopeGuard([this, &held] {
            held.release();
            m_store.reset();
        });
        store().append(kAccount, makeRecord("before", kSession, recent(50)), makeEvent(LivePrintHistoryState::sent, "sent", recent(50)));
        store().flush();
        held.hold();
        const double first = recent();
        store().append(kAccount, makeRecord("hung", kSession, first), makeEvent(LivePrintHistoryState::waiting, "received", first));
        QTRY_VERIFY(held.isWriteHeld());
        const QString mark = store().stallMarkPath(kAccount);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 30000);
        QVERIFY(store().isWaitingToSave(kAccount));
        QVERIFY(held.isWriteHeld());
        const auto since = markedSince(mark);
        QVERIFY(since);
        QVERIFY2(std::abs(*since - first) <= 1, qPrintable(QString::number(*since - first)));
        QCOMPARE(QFileInfo(mark).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

        // Quitting gives up on it, and the disk hangs as the quit marks the stall: the quit goes on
        // while that mark's write is held, and the mark says quit once the disk answers.
        QFile written(mark);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        written.close();
        QVERIFY(returnsWhileItHangs(mark, bytes, [this] { store().markQuitWhileStalled(); }));
        const auto markedQuit = [&mark] {
            QFile file(mark);
            // Not opened while it is still the pipe: that open would wait.
            return QFileInfo(mark).isFile() && file.open(QIODevice::ReadOnly)
                && QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("quit")).toBool();
        };
        QTRY_VERIFY(markedQuit());
        QVERIFY(markedSince(mark));

        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(!store().isWaitingToSave(kAccount), 30000);
        QVERIFY(!QFileInfo::exists(mark));
        QVERIFY(findSync(store(), kAccount, QStringLiteral("hung")));
    }

    // The process-wide store's threads end with the application object: left running, a write
    // that retried went on through the destruction of the statics it uses and crashed the exit.
    void sharedStoreThreadsEndWithTheApplication()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kEndChildFlag)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // The app quits while the writer works through a backlog it cannot write (a write held in the
    // disk, or another process's lock): no thread of the store goes on as the exit destroys the
    // statics (the process ends at once rather), the file stays whole, and the next start names
    // every order the quit cut, in the words of a quit, with no crash noted.
    void aQuitWhileTheWriterIsHeldEndsItAndNamesTheCutOrders_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::newRow("write held in the disk") << true;
        QTest::newRow("database locked by another process") << false;
    }
    void aQuitWhileTheWriterIsHeldEndsItAndNamesTheCutOrders()
    {
        QFETCH(bool, hang);
        const QString data = m_dir->filePath(QStringLiteral("data"));
        const QString root = data + QStringLiteral("/Nimbrel/PrintHistory");
        const QString database = QDir(root).filePath(LivePrintHistoryStore::token(kAccount) + QStringLiteral(".sqlite"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kQuitChildFlag), hang ? "1" : "0"});
        QVERIFY(child.waitForStarted(30000));
        const auto killing = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning && child.processId() > 0) {
                ::kill(pid_t(child.processId()), SIGKILL);
                child.waitForFinished(30000);
            }
        });
        const auto readLine = [&child] {
            while (!child.canReadLine()) {
                if (!child.waitForReadyRead(60000))
                    return QByteArray();
            }
            return child.readLine().trimmed();
        };
        QCOMPARE(readLine(), QByteArray("ready"));
        sqlite3 *locker = nullptr;
        const auto unlock = qScopeGuard([&locker] {
            if (!locker)
                return;
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        });
        if (!hang) {
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(database).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            sqlite3_busy_timeout(locker, 30000);
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QCOMPARE(child.write("go\n"), qint64(3));
        QCOMPARE(readLine(), QByteArray("quitting"));
        // The quit's own bounds, with room for a slow machine: never the hold's.
        QVERIFY(child.waitForFinished(60000));
        // A sanitizer's report from a thread of the ending child may lose the race to the exit's code.
        const QByteArray said = child.readAllStandardError();
        std::fputs(said.constData(), stderr);
        QVERIFY(!said.contains("Sanitizer") && !said.contains("runtime error"));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        if (locker) {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            locker = nullptr;
        }
        QCOMPARE(scalar(database, "PRAGMA integrity_check"), QStringLiteral("ok"));

        // The next start.
        LivePrintHistoryStore next(root);
        // Its reads answer once the opening took the ended run's orders in (a slow machine's while).
        LivePrintHistoryStore::LoadResult loaded;
        QTRY_VERIFY_WITH_TIMEOUT(!(loaded = loadSync(next, kAccount)).busy, 60000);
        QVERIFY2(!loaded.error, qPrintable(loaded.error.value_or(QString())));
        QVERIFY(findSync(next, kAccount, QStringLiteral("saved")));
        for (int i = 1; i <= kQuitChildOrders; ++i) {
            const auto record = findSync(next, kAccount, QStringLiteral("taken-%1").arg(i));
            QVERIFY2(record, qPrintable(QStringLiteral("order %1 cut by the quit and lost").arg(i)));
            QCOMPARE(record->user, QStringLiteral("买家%1").arg(i));
            QCOMPARE(record->latest().reason, QStringLiteral("not_submitted_at_quit"));
        }
        QVERIFY(!next.interruption(kAccount));
        if (const auto stalled = next.stalledRuns(kAccount)) {
            for (const auto &run : stalled->runs)
                QVERIFY(run.quit);
        }
    }

    // Killed while its write hangs: the next start says the run ended while its history could not
    // be written, since the first order that was not saved.
    void killedWhileAWriteHangsIsNamedAtTheNextStart()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHangChildFlag), m_dir->path()});
        QVERIFY(child.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(child.waitForReadyRead(100) || child.canReadLine(), 60000);
        const QList<QByteArray> said = child.readLine().trimmed().split(' ');
        QCOMPARE(said.value(0), QByteArray("stalling"));
        const double first = said.value(1).toDouble();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(store().stallMarkPath(kAccount)), 30000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));

        store().open(kAccount);
        QTRY_VERIFY_WITH_TIMEOUT(store().stalledRuns(kAccount).has_value(), 30000);
        QVERIFY(store().stalledRuns(kAccount)->runs.last().since);
        const double since = store().stalledRuns(kAccount)->runs.last().since->unixSeconds();
        QVERIFY2(std::abs(since - first) <= 1, qPrintable(QString::number(since - first)));
        QVERIFY(findSync(store(), kAccount, QStringLiteral("saved")));
    }

    // Another process locks the history while the live takes orders in, and the app is killed:
    // as the orders are taken (long before a stall is marked), 0.1 s into the lock, or once the
    // stall is marked; after a long live whose journal was written again, short, on the way; or
    // after the history folder was removed mid-live and put back. The next start names every order
    // the run took in, though none reached the database: each is listed as not printed, and
    // counted in the note of the interrupted run.
    void killedWhileLockedNamesEveryOrderTakenIn_data()
    {
        QTest::addColumn<int>("killAtMs");
        QTest::addColumn<int>("earlier");
        QTest::addColumn<bool>("removeFolder");
        QTest::newRow("killed as the orders are taken") << 0 << 0 << false;
        QTest::newRow("killed 0.1 s into the lock") << 100 << 0 << false;
        QTest::newRow("killed once the stall is marked") << -1 << 0 << false;
        QTest::newRow("killed 0.1 s into the lock, after 600 printed orders") << 100 << 600 << false;
        QTest::newRow("killed 0.1 s into the lock, after the folder was removed") << 100 << 0 << true;
    }
    void killedWhileLockedNamesEveryOrderTakenIn()
    {
        QFETCH(int, killAtMs);
        QFETCH(int, earlier);
        QFETCH(bool, removeFolder);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kTakeChildFlag), m_dir->path(),
                                                              QString::number(earlier), QString::number(int(removeFolder))});
        QVERIFY(child.waitForStarted(30000));
        const auto readLine = [&child] {
            while (!child.canReadLine()) {
                if (!child.waitForReadyRead(30000))
                    return QByteArray();
            }
            return child.readLine().trimmed();
        };
        QCOMPARE(readLine(), QByteArray("ready"));

        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const auto unlock = qScopeGuard([&locker] {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        });
        sqlite3_busy_timeout(locker, 30000);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QDeadlineTimer killAt(std::max(killAtMs, 0), Qt::PreciseTimer);
        constexpr int orders = 3;
        for (int i = 1; i <= orders; ++i)
            QCOMPARE(child.write(QByteArray::number(i) + '\n'), qint64(QByteArray::number(i).size() + 1));
        for (int i = 1; i <= orders; ++i)
            QCOMPARE(readLine(), "took " + QByteArray::number(i));
        if (killAtMs < 0) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(store().stallMarkPath(kAccount)), 30000);
        } else if (!killAt.hasExpired()) {
            // The kill's moment: nothing is awaited, whatever the child did by then is what it did.
            QEventLoop moment;
            QTimer::singleShot(killAt.remainingTime(), Qt::PreciseTimer, &moment, &QEventLoop::quit);
            moment.exec();
        }
        // The journal keeps only what the database does not hold yet, once it has grown: after its
        // last commit it was under the bound, and the orders taken since are a few hundred bytes.
        const QStringList journals = QDir(m_dir->path()).entryList({QStringLiteral("*.intake-*")}, QDir::Files);
        QCOMPARE(journals.size(), 1);
        QVERIFY(QFileInfo(m_dir->filePath(journals.first())).size() < LivePrintHistoryIntake::trimAfterBytes + 16 * 1024);
        QCOMPARE(QFileInfo(m_dir->filePath(journals.first())).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records WHERE id LIKE 'taken-%'"), QStringLiteral("0"));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);

        // The next start.
        const auto result = loadSync(store(), kAccount);
        QVERIFY(!result.error);
        for (int i = 1; i <= orders; ++i) {
            const auto record = findSync(store(), kAccount, QStringLiteral("taken-%1").arg(i));
            QVERIFY2(record, qPrintable(QStringLiteral("order %1 taken in and lost").arg(i)));
            QCOMPARE(record->user, QStringLiteral("买家%1").arg(i));
            QCOMPARE(record->latest().state, LivePrintHistoryState::skipped);
            QCOMPARE(record->latest().reason, QStringLiteral("not_submitted_at_exit"));
        }
        const auto interruption = store().interruption(kAccount);
        QVERIFY(interruption);
        QCOMPARE(interruption->orders, orders);
        QStringList named = interruption->named;
        named.sort();
        QCOMPARE(named, (QStringList{QStringLiteral("买家1 1号 两件"), QStringLiteral("买家2 1号 两件"),
                                     QStringLiteral("买家3 1号 两件")}));
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.intake-*")}, QDir::Files), QStringList());
    }

    // A write of the intake journal cut short (a full disk mid-entry), or a journal an earlier build
    // left with a cut entry amid whole ones: the next start still names every order after the cut.
    // The run's owner is stepped so that a second store here takes its journal for an ended run's.
    void aCutJournalEntryNeverHidesLaterOrders_data()
    {
        QTest::addColumn<bool>("cutInTheFile");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("write cut short, disk full") << false << QStringList{"o1", "o2", "o3", "o4"};
        QTest::newRow("cut entry left in an older file") << true << QStringList{"o1", "o3", "o4"};
    }
    void aCutJournalEntryNeverHidesLaterOrders()
    {
        QFETCH(bool, cutInTheFile);
        QFETCH(QStringList, named);
        const double started = OwnerProcess::currentStartTime() - 10;
        store().setOwnerForTesting(OwnerProcess::currentPid(), started);
        QVERIFY(!OwnerProcess::isAlive(OwnerProcess::currentPid(), started));
        store().open(kAccount);
        store().waitForIdle();
        // The journal made as the account opened is written before the writes are counted.
        QVERIFY(store().waitForTraces(QDeadlineTimer(30000)));
        std::atomic<int> writes = 0;
        // Ends before what its journal's writes use.
        const auto ending = qScopeGuard([this] { m_store.reset(); });
        store().setJournalWriteForTesting([&writes, cutInTheFile](int fd, const char *data, size_t size) -> ssize_t {
            // The second order's write stops half-way: the disk is full.
            if (++writes != 2 || cutInTheFile)
                return ::write(fd, data, size);
            if (::write(fd, data, size / 2) < 0) {
            }
            errno = ENOSPC;
            return -1;
        });
        // Nothing reaches the database: only the journal names the orders.
        StoreThreadHold hold(store());
        for (const QString &id : {u"o1"_qs, u"o2"_qs, u"o3"_qs, u"o4"_qs}) {
            store().append(kAccount, makeRecord(id, kSession, recent(), QStringLiteral("买家")),
                           makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            QVERIFY(store().waitForTraces(QDeadlineTimer(30000)));
            if (!cutInTheFile)
                QCOMPARE(store().isJournalFailing(kAccount), id == u"o2");
        }
        const QStringList journals = QDir(m_dir->path()).entryList({QStringLiteral("*.intake-*")}, QDir::Files);
        QCOMPARE(journals.size(), 1);
        if (cutInTheFile) {
            // The second order's entry loses its end, the later ones follow it.
            QFile file(m_dir->filePath(journals.first()));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            const QByteArray mark("KATN");
            const qsizetype second = bytes.indexOf(mark, bytes.indexOf(mark, bytes.indexOf(mark) + 1) + 1);
            const qsizetype third = bytes.indexOf(mark, second + 1);
            QVERIFY(second > 0 && third > second);
            bytes.remove(third - 9, 9);
            QVERIFY(file.resize(0));
            QCOMPARE(file.write(bytes), bytes.size());
        }

        LivePrintHistoryStore next(m_dir->path());
        QVERIFY(!loadSync(next, kAccount).error);
        QStringList found;
        for (const QString &id : {u"o1"_qs, u"o2"_qs, u"o3"_qs, u"o4"_qs}) {
            if (const auto record = findSync(next, kAccount, id)) {
                QCOMPARE(record->latest().reason, QStringLiteral("not_submitted_at_exit"));
                found.append(id);
            }
        }
        QCOMPARE(found, named);
        QCOMPARE(next.hasCoverageGap(kAccount), cutInTheFile);
    }

    // The journal's write held in the disk never holds the thread that takes the orders in (the
    // window's): it goes on, and a print request leaves once the database holds its record, the
    // order's first trace with it.
    void aHeldJournalWriteNeverHoldsTheCaller()
    {
        std::promise<void> entered;
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        std::atomic<bool> held = false;
        const auto ending = qScopeGuard([this] { m_store.reset(); });
        store().setJournalWriteForTesting([&](int fd, const char *data, size_t size) -> ssize_t {
            if (!held.exchange(true)) {
                entered.set_value();
                opened.wait();
            }
            return ::write(fd, data, size);
        });
        const auto releasing = qScopeGuard([&gate] { gate.set_value(); });
        const auto record = makeRecord("held", kSession, recent(), QStringLiteral("买家"));
        {
            // The database takes the order only once its journal write is under way: a commit
            // before it would leave the journal nothing to write.
            StoreThreadHold hold(store());
            store().append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            QVERIFY(entered.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        }
        // The caller's event loop answers while the write is held.
        QTimer answered;
        answered.setSingleShot(true);
        QSignalSpy ticks(&answered, &QTimer::timeout);
        answered.start(0);
        QVERIFY(ticks.wait(30000));
        QList<QFuture<void>> request;
        {
            WriteHold::Scope scope;
            store().append(kAccount, record,
                           makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent()));
            request = scope.take();
        }
        QCOMPARE(waitForTask(WriteHold::settleAll(request, nullptr)), WriteHold::Outcome::written);
        QVERIFY(!store().waitForTraces(QDeadlineTimer(0)));
        const auto stored = findSync(store(), kAccount, QStringLiteral("held"));
        QVERIFY(stored);
        QCOMPARE(stored->events.first().reason, QStringLiteral("received"));
    }

    // The journal is written again (after a failed write) while a database write of two accounts'
    // orders hangs in its commit: each account's journal still names the orders that write holds,
    // the account whose commit hangs and the one whose turn has not come yet alike, though later
    // events of those orders wait meanwhile.
    void aJournalWrittenAgainDuringADatabaseWriteKeepsItsOrders()
    {
        const QString other = QStringLiteral("merchant-2");
        HeldWalWrites held;
        // The store's connections use the held writes' VFS: they close first, however the test ends.
        const auto closing = qScopeGuard([this, &held] {
            held.release();
            m_store.reset();
        });
        store().open(kAccount);
        store().open(other);
        store().waitForIdle();
        QVERIFY(store().waitForTraces(QDeadlineTimer(30000)));
        std::atomic<bool> full = true;
        store().setJournalWriteForTesting([&full](int fd, const char *data, size_t size) -> ssize_t {
            if (!full)
                return ::write(fd, data, size);
            errno = ENOSPC;
            return -1;
        });
        held.hold();
        {
            // Both accounts' first orders go in one drain.
            StoreThreadHold hold(store());
            for (const QString &account : {kAccount, other}) {
                store().append(account, makeRecord(account + u"-held", kSession, recent(), QStringLiteral("买家")),
                               makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            }
        }
        QTRY_VERIFY(held.isWriteHeld());
        // The orders' next events wait behind the hung write, as entries of their own.
        for (const QString &account : {kAccount, other}) {
            store().append(account, makeRecord(account + u"-held", kSession, recent(), QStringLiteral("买家")),
                           makeEvent(LivePrintHistoryState::waiting, "queued", recent()));
        }
        QVERIFY(store().waitForTraces(QDeadlineTimer(30000)));
        QVERIFY(store().isJournalFailing(kAccount));
        QVERIFY(store().isJournalFailing(other));

        // Space again: the next order of each account writes its journal again.
        full = false;
        for (const QString &account : {kAccount, other}) {
            store().append(account, makeRecord(account + u"-later", kSession, recent(), QStringLiteral("买家")),
                           makeEvent(LivePrintHistoryState::waiting, "received", recent()));
        }
        QVERIFY(store().waitForTraces(QDeadlineTimer(30000)));
        QVERIFY(held.isWriteHeld());
        for (const QString &account : {kAccount, other}) {
            QVERIFY(!store().isJournalFailing(account));
            const auto ended = LivePrintHistoryIntake::readEnded(m_dir->path(), LivePrintHistoryStore::token(account),
                                                                 [](qint64, double) { return false; });
            QCOMPARE(ended.size(), qsizetype(1));
            QStringList named;
            for (const LivePrintHistoryRecord &record : ended.first().records)
                named.append(record.id);
            named.sort();
            QCOMPARE(named, (QStringList{account + u"-held", account + u"-later"}));
        }
    }

    // The window's reads run beside the writer: a page and a record load while the writer's thread
    // is busy, or while its commit hangs in the disk.
    void readsNeverWaitForTheWriter_data()
    {
        QTest::addColumn<bool>("hangInTheDisk");
        QTest::newRow("writer thread busy") << false;
        QTest::newRow("commit hanging in the disk") << true;
    }
    void readsNeverWaitForTheWriter()
    {
        QFETCH(bool, hangInTheDisk);
        std::optional<HeldWalWrites> held;
        if (hangInTheDisk)
            held.emplace();
        // The store's connections use the held writes' VFS: they close first, however the test ends.
        const auto closing = qScopeGuard([this, &held] {
            if (held)
                held->release();
            m_store.reset();
        });
        for (int i = 0; i < 3; ++i) {
            store().append(kAccount, makeRecord(QStringLiteral("r%1").arg(i), kSession, recent(10 - i)),
                           makeEvent(LivePrintHistoryState::sent, "sent", recent(10 - i)));
        }
        store().flush();
        std::optional<StoreThreadHold> busy;
        if (hangInTheDisk) {
            held->hold();
            store().append(kAccount, makeRecord("held", kSession, recent()),
                           makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            QTRY_VERIFY(held->isWriteHeld());
        } else {
            busy.emplace(store());
        }
        std::promise<LivePrintHistoryStore::LoadResult> loaded;
        auto page = loaded.get_future();
        store().load(kAccount, {}, 100, 0,
                     [&loaded](LivePrintHistoryStore::LoadResult result) { loaded.set_value(std::move(result)); });
        QVERIFY(page.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        const auto result = page.get();
        QVERIFY(!result.error);
        QCOMPARE(ids(result.records), (QStringList{"r2", "r1", "r0"}));
        std::promise<std::optional<LivePrintHistoryRecord>> found;
        auto one = found.get_future();
        store().find(kAccount, QStringLiteral("r1"),
                     [&found](std::optional<LivePrintHistoryRecord> record) { found.set_value(std::move(record)); });
        QVERIFY(one.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        QCOMPARE(one.get().value_or(LivePrintHistoryRecord{}).id, QStringLiteral("r1"));
    }

    // A print request's record is committed while a page load is under way (its snapshot taken):
    // the request leaves, and the page shows what was committed when the load began.
    void aCommitIsNeverHeldByARead()
    {
        store().append(kAccount, makeRecord("before", kSession, recent(10)),
                       makeEvent(LivePrintHistoryState::sent, "sent", recent(10)));
        store().flush();
        std::promise<void> entered;
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        std::atomic<bool> first = true;
        store().setLoadObserverForTesting([&entered, &first, opened] {
            if (first.exchange(false)) {
                entered.set_value();
                opened.wait();
            }
        });
        bool released = false;
        const auto releasing = qScopeGuard([&] {
            if (!released)
                gate.set_value();
            store().waitForIdle();
            store().setLoadObserverForTesting({});
        });
        std::promise<LivePrintHistoryStore::LoadResult> loaded;
        auto page = loaded.get_future();
        store().load(kAccount, {}, 100, 0,
                     [&loaded](LivePrintHistoryStore::LoadResult result) { loaded.set_value(std::move(result)); });
        QVERIFY(entered.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready);

        const auto record = makeRecord("during", kSession, recent());
        store().append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", recent()));
        QList<QFuture<void>> request;
        {
            WriteHold::Scope scope;
            store().append(kAccount, record,
                           makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent()));
            request = scope.take();
        }
        QCOMPARE(waitForTask(WriteHold::settleAll(request, nullptr)), WriteHold::Outcome::written);
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records WHERE id='during'"), QStringLiteral("1"));

        gate.set_value();
        released = true;
        QVERIFY(page.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        QCOMPARE(ids(page.get().records), QStringList{"before"});
        QCOMPARE(ids(loadSync(store(), kAccount).records), (QStringList{"during", "before"}));
    }

    // A file the last build left (without the indexes the window's pages read by) opens with every
    // record, gets them once, and lists the same orders; opening it again changes nothing.
    void aFileOfTheLastBuildGetsItsIndexesOnce()
    {
        const auto write = [this](const QString &id, double ago, LivePrintHistoryState state,
                                  std::optional<QString> related = std::nullopt) {
            auto record = makeRecord(id, kSession, recent(ago));
            record.relatedRecordID = std::move(related);
            store().append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", recent(ago)));
            store().append(kAccount, record,
                           makeEvent(state, state == LivePrintHistoryState::sent ? QStringLiteral("sent")
                                                                                 : QStringLiteral("print_failed"),
                                     recent(ago)));
        };
        // Printed again from its row; printed through a retry that failed first; left failed.
        write("f1", 60, LivePrintHistoryState::failed);
        write("f1-retry", 59, LivePrintHistoryState::sent, QStringLiteral("f1"));
        write("f2", 50, LivePrintHistoryState::failed);
        write("f2-retry", 49, LivePrintHistoryState::failed, QStringLiteral("f2"));
        write("f2-again", 48, LivePrintHistoryState::sent, QStringLiteral("f2-retry"));
        write("f3", 40, LivePrintHistoryState::failed);
        write("s1", 30, LivePrintHistoryState::sent);
        store().flush();
        m_store.reset();
        const QString path = QDir(m_dir->path()).filePath(LivePrintHistoryStore::token(kAccount) + QStringLiteral(".sqlite"));
        sql(path, "DROP INDEX ix_records_created; DROP INDEX ix_records_related");
        const QString indexes =
            QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND name "
                           "LIKE 'ix_records_%' ORDER BY name)");
        QCOMPARE(scalar(path, indexes), QStringLiteral("ix_records_session,ix_records_state"));

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        QCOMPARE(ids(loadSync(store(), kAccount).records).size(), 7);
        QCOMPARE(scalar(path, indexes),
                 QStringLiteral("ix_records_created,ix_records_related,ix_records_session,ix_records_state"));
        LivePrintHistoryStore::Filters failed;
        failed.state = LivePrintHistoryState::failed;
        QCOMPARE(ids(loadSync(store(), kAccount, failed).records), QStringList{"f3"});
        LivePrintHistoryStore::Filters byHand;
        byHand.state = LivePrintHistoryState::skipped;
        byHand.skipKind = LivePrintHistoryKinds::printedByHand;
        const auto printed = loadSync(store(), kAccount, byHand);
        QCOMPARE(ids(printed.records), (QStringList{"f2-retry", "f2", "f1"}));
        QCOMPARE(printed.printedByRetry, (QSet<QString>{"f2-retry", "f2", "f1"}));
        const QString version = scalar(path, "PRAGMA schema_version");

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        QCOMPARE(ids(loadSync(store(), kAccount).records).size(), 7);
        QCOMPARE(scalar(path, "PRAGMA schema_version"), version);
    }

    // A kill during a run's very first journal write left the file being written and never the
    // journal: the next start names what a whole one holds, and neither is left behind.
    void aJournalLeftBeingWrittenIsTakenInAndGoes_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("killed before a byte was written") << false;
        QTest::newRow("killed before the file took its name") << true;
    }
    void aJournalLeftBeingWrittenIsTakenInAndGoes()
    {
        QFETCH(bool, whole);
        const QString prefix = LivePrintHistoryStore::token(kAccount) + QStringLiteral(".intake-");
        const auto journals = [this] {
            return QDir(m_dir->path()).entryList({QStringLiteral("*.intake-*")}, QDir::Files | QDir::Hidden);
        };
        std::optional<StoreThreadHold> hold;
        // Ends before what its journal uses, once the next start has read it.
        const auto ending = qScopeGuard([this, &hold] {
            hold.reset();
            m_store.reset();
        });
        if (whole) {
            // A run that ended: its owner's start no longer matches this process.
            store().setOwnerForTesting(OwnerProcess::currentPid(), OwnerProcess::currentStartTime() - 10);
            store().open(kAccount);
            store().waitForIdle();
            hold.emplace(store());
            store().append(kAccount, makeRecord("o1", kSession, recent(), QStringLiteral("买家")),
                           makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            QVERIFY(store().waitForTraces(QDeadlineTimer(30000)));
            QCOMPARE(journals().size(), 1);
            const QString journal = m_dir->filePath(journals().first());
            QVERIFY(QFile::rename(journal, journal + QStringLiteral(".new")));
        } else {
            QVERIFY(QDir().mkpath(m_dir->path()));
            QFile empty(m_dir->filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                        + QStringLiteral(".journal.new")));
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        QCOMPARE(journals().size(), 1);

        LivePrintHistoryStore next(m_dir->path());
        QVERIFY(!loadSync(next, kAccount).error);
        QCOMPARE(journals(), QStringList());
        const auto named = findSync(next, kAccount, QStringLiteral("o1"));
        QCOMPARE(bool(named), whole);
        if (named)
            QCOMPARE(named->latest().reason, QStringLiteral("not_submitted_at_exit"));
    }

    // The journal's write finds no room at all (its room ahead used up on a full disk): orders are
    // no longer traced, and the store says so apart from a journal failing for another reason; a
    // folder that cannot be written is told apart from a full disk (freeing space would not help).
    void aJournalOutOfRoomSaysOrdersAreNoLongerTraced_data()
    {
        using Failure = LivePrintHistoryStore::JournalFailure;
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("roomUsedUp");
        QTest::addColumn<Failure>("cause");
        QTest::newRow("disk full") << ENOSPC << true << Failure::diskFull;
        QTest::newRow("quota reached") << EDQUOT << true << Failure::diskFull;
        QTest::newRow("disk error") << EIO << false << Failure::other;
        QTest::newRow("read-only file system") << EROFS << false << Failure::notWritable;
        QTest::newRow("no write permission") << EACCES << false << Failure::notWritable;
    }
    void aJournalOutOfRoomSaysOrdersAreNoLongerTraced()
    {
        QFETCH(int, error);
        QFETCH(bool, roomUsedUp);
        QFETCH(LivePrintHistoryStore::JournalFailure, cause);
        const auto ending = qScopeGuard([this] { m_store.reset(); });
        std::atomic<bool> failing = true;
        store().setJournalWriteForTesting([&failing, error](int fd, const char *data, size_t size) -> ssize_t {
            if (!failing)
                return ::write(fd, data, size);
            errno = error;
            return -1;
        });
        // The database takes neither order before the journal's write of it.
        const auto takeIn = [this](const char *id) {
            StoreThreadHold hold(store());
            store().append(kAccount, makeRecord(id, kSession, recent()),
                           makeEvent(LivePrintHistoryState::waiting, "received", recent()));
            return store().waitForTraces(QDeadlineTimer(30000));
        };
        QVERIFY(takeIn("o1"));
        QVERIFY(store().isJournalFailing(kAccount));
        QCOMPARE(store().isJournalRoomUsedUp(kAccount), roomUsedUp);
        QCOMPARE(store().journalFailure(kAccount), cause);
        failing = false;
        QVERIFY(takeIn("o2"));
        QVERIFY(!store().isJournalFailing(kAccount));
        QVERIFY(!store().isJournalRoomUsedUp(kAccount));
        QCOMPARE(store().journalFailure(kAccount), LivePrintHistoryStore::JournalFailure::none);
    }

    // The merchant's "don't print" (or a print's failure) while another process holds the history,
    // then a quit that ends the process with the lock still held: the next start has every
    // declined order named as declined, not as cut by the quit, and its mark under the batch, so
    // its comment coming again does not print; orders taken in after the answer are the quit's. An
    // order whose label went out while the history was held is to check, never declined.
    void aDontPrintAnsweredWhileTheHistoryIsHeldOutlivesTheQuit_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("don't print, quit") << QStringLiteral("quit");
        QTest::newRow("one printed while held, don't print, quit") << QStringLiteral("printed");
        QTest::newRow("don't print, continue, then quit") << QStringLiteral("continue");
        QTest::newRow("each print failed") << QStringLiteral("failure");
    }
    void aDontPrintAnsweredWhileTheHistoryIsHeldOutlivesTheQuit()
    {
        QFETCH(QString, road);
        const QString data = m_dir->filePath(QStringLiteral("data"));
        const QString root = data + QStringLiteral("/Nimbrel/PrintHistory");
        const QString database = QDir(root).filePath(LivePrintHistoryStore::token(kAccount) + QStringLiteral(".sqlite"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kDeclineChildFlag), road});
        QVERIFY(child.waitForStarted(30000));
        const auto killing = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning && child.processId() > 0) {
                ::kill(pid_t(child.processId()), SIGKILL);
                child.waitForFinished(30000);
            }
        });
        const auto readLine = [&child] {
            while (!child.canReadLine()) {
                if (!child.waitForReadyRead(60000))
                    return QByteArray();
            }
            return child.readLine().trimmed();
        };
        QCOMPARE(readLine(), QByteArray("ready"));
        sqlite3 *locker = nullptr;
        const auto unlock = qScopeGuard([&locker] {
            if (!locker)
                return;
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        });
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(database).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(locker, 30000);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(child.write("go\n"), qint64(3));
        QCOMPARE(readLine(), QByteArray("quitting"));
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Held through the whole quit: the database took none of it.
        QCOMPARE(scalar(database, "SELECT COUNT(*) FROM labels"), QStringLiteral("0"));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        locker = nullptr;

        // The next start, as the engine asks of each comment that comes again.
        LivePrintHistoryStore next(root);
        LivePrintHistoryStore::LoadResult loaded;
        QTRY_VERIFY_WITH_TIMEOUT(!(loaded = loadSync(next, kAccount)).busy, 60000);
        QVERIFY2(!loaded.error, qPrintable(loaded.error.value_or(QString())));
        const bool failed = road == u"failure";
        for (int i = 1; i <= kDeclinedOrders; ++i) {
            QCOMPARE(waitForTask(next.label(kAccount, kBatch, {orderMark(i)})),
                     failed ? LivePrintStoredLabel::manual : LivePrintStoredLabel::automatic);
            const auto record = findSync(next, kAccount, QStringLiteral("taken-%1").arg(i));
            QVERIFY2(record, qPrintable(QStringLiteral("order %1 lost").arg(i)));
            QCOMPARE(record->user, QStringLiteral("买家%1").arg(i));
            QCOMPARE(LivePrintHistoryStates::toString(record->latest().state) + u':' + record->latest().reason,
                     failed ? QStringLiteral("failed:printer_error") : QStringLiteral("skipped:cancelled"));
            QCOMPARE(record->latest().message, failed ? kFailedMessage : kDeclinedMessage);
        }
        // An order never answered has no mark, and one taken in after the answer is the quit's.
        QCOMPARE(waitForTask(next.label(kAccount, kBatch, {orderMark(kDeclinedOrders + 1)})), LivePrintStoredLabel::none);
        if (road == u"printed") {
            const auto printed = findSync(next, kAccount, QStringLiteral("printed"));
            QVERIFY(printed);
            QCOMPARE(LivePrintHistoryStates::toString(printed->latest().state) + u':' + printed->latest().reason,
                     QStringLiteral("unknown:quit_before_result"));
        }
        for (int i = 1; i <= (road == u"continue" ? kOrdersAfterTheAnswer : 0); ++i) {
            const auto record = findSync(next, kAccount, QStringLiteral("after-%1").arg(i));
            QVERIFY2(record, qPrintable(QStringLiteral("order %1 after the answer lost").arg(i)));
            QCOMPARE(record->latest().reason, QStringLiteral("not_submitted_at_quit"));
        }
        QVERIFY(!next.interruption(kAccount));
        // Taken in once: a later start finds no journal to take in again.
        QCOMPARE(QDir(root).entryList({QStringLiteral("*.journal")}, QDir::Files), QStringList());
    }

    // Starts the take-orders child on its small file system, holds its database (a commit into its
    // log's old pages needs no free space) and fills the disk up.
    void startOnAFullDisk(FullDiskChild &run)
    {
        run.child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kTakeChildFlag), run.folder, "0", "0"});
        QVERIFY(run.child.waitForStarted(30000));
        QCOMPARE(run.readLine(), QByteArray("ready"));
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(run.database).constData(), &run.locker, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        sqlite3_busy_timeout(run.locker, 30000);
        QCOMPARE(sqlite3_exec(run.locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(run.filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (run.filler.write(block) == block.size() && run.filler.flush()) {
        }
        run.filler.close();
    }

    // The history folder on a small file system that fills up during a live, while another process
    // holds the database: the orders taken in meanwhile land in the room the journal keeps, and a
    // kill while the disk is still full leaves every one of them named at the next start. Past the
    // orders the store holds in memory, the journal alone traces them, and any it cannot is said.
    // A next start on the disk still full cannot open the file (opening it writes the orders in):
    // it says the disk is full and names every one of them, read without writing, before there is
    // room again.
    void aKillWhileTheDiskIsFullNamesEveryOrderTakenIn_data()
    {
        QTest::addColumn<int>("orders");
        QTest::addColumn<bool>("stillFull");
        QTest::newRow("far more than the journal's last block") << 60 << false;
        QTest::newRow("past the orders held in memory") << LivePrintHistoryStore::maxPendingEntries + 100 << false;
        QTest::newRow("past the orders held in memory, the disk still full at the next start")
            << LivePrintHistoryStore::maxPendingEntries + 100 << true;
    }
    void aKillWhileTheDiskIsFullNamesEveryOrderTakenIn()
    {
        QFETCH(int, orders);
        QFETCH(bool, stillFull);
        if (::geteuid() != 0)
            QSKIP("a small file system of its own needs root");
        FullDiskChild run(m_dir->filePath(QStringLiteral("small")));
        if (!run.mounted)
            QSKIP("no tmpfs can be mounted here");
        startOnAFullDisk(run);
        if (QTest::currentTestFailed())
            return;
        const QString &folder = run.folder;
        const QString &database = run.database;
        sqlite3 *locker = run.locker;

        // The journal's room holds these many: none is said to be untraced.
        for (int i = 1; i <= orders; ++i) {
            QCOMPARE(run.child.write(QByteArray::number(i) + '\n'), qint64(QByteArray::number(i).size() + 1));
            QCOMPARE(run.readLine(), "took " + QByteArray::number(i));
        }
        QVERIFY(run.kill());
        QCOMPARE(scalar(database, "SELECT COUNT(*) FROM records WHERE id LIKE 'taken-%'"), QStringLiteral("0"));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        if (stillFull) {
            LivePrintHistoryStore full(folder);
            const LivePrintHistoryStore::LoadResult failed = loadSync(full, kAccount);
            QVERIFY(failed.error);
            QTRY_VERIFY_WITH_TIMEOUT(full.fullDisk(kAccount).has_value(), 60000);
            const LivePrintHistoryStore::Interruption named = *full.fullDisk(kAccount);
            QCOMPARE(named.orders, orders);
            QCOMPARE(named.named.size(), qsizetype(LivePrintHistoryStore::Interruption::maxNamed));
            QCOMPARE(named.named.first(), QStringLiteral("买家%1 1号 两件").arg(orders));
            // Nothing was written meanwhile: the journal still holds them for the start that has room.
            QCOMPARE(scalar(database, "SELECT COUNT(*) FROM records WHERE id LIKE 'taken-%'"), QStringLiteral("0"));
        }
        QVERIFY(QFile::remove(run.filler.fileName()));

        LivePrintHistoryStore next(folder);
        // Its reads answer once the opening took the ended run's orders in (a slow machine's while).
        LivePrintHistoryStore::LoadResult loaded;
        QTRY_VERIFY_WITH_TIMEOUT(!(loaded = loadSync(next, kAccount)).busy, 60000);
        QVERIFY2(!loaded.error, qPrintable(loaded.error.value_or(QString())));
        QVERIFY(!next.fullDisk(kAccount));
        for (int i = 1; i <= orders; ++i) {
            const auto record = findSync(next, kAccount, QStringLiteral("taken-%1").arg(i));
            QVERIFY2(record, qPrintable(QStringLiteral("order %1 taken in on the full disk and lost").arg(i)));
            QCOMPARE(record->user, QStringLiteral("买家%1").arg(i));
            QCOMPARE(record->latest().reason, QStringLiteral("not_submitted_at_exit"));
        }
    }

    // The history's folder is read-only at the next start (its file system mounted so): the store
    // says its journal's folder cannot be written, and does not take it for a full disk.
    void aReadOnlyFolderIsNotTakenForAFullDisk()
    {
        if (::geteuid() != 0)
            QSKIP("a file system of its own needs root");
        const QString mountPoint = m_dir->filePath(QStringLiteral("readonly"));
        if (!mountSmallFileSystem(mountPoint))
            QSKIP("no tmpfs can be mounted here");
        const auto unmount = qScopeGuard([&mountPoint] { QProcess::execute(QStringLiteral("umount"), {"-l", mountPoint}); });
        const QString folder = mountPoint + QStringLiteral("/PrintHistory");
        {
            LivePrintHistoryStore earlier(folder);
            earlier.append(kAccount, makeRecord("o1", kSession, recent()),
                           makeEvent(LivePrintHistoryState::sent, "sent", recent()));
            earlier.flush();
        }
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", mountPoint}), 0);
        LivePrintHistoryStore next(folder);
        next.open(kAccount);
        QTRY_VERIFY(next.isJournalFailing(kAccount));
        QCOMPARE(next.journalFailure(kAccount), LivePrintHistoryStore::JournalFailure::notWritable);
        next.append(kAccount, makeRecord("o2", kSession, recent()), makeEvent(LivePrintHistoryState::waiting, "received", recent()));
        next.flush();
        QVERIFY(next.isWaitingToSave(kAccount));
        QVERIFY(!next.fullDisk(kAccount));
        QCOMPARE(next.journalFailure(kAccount), LivePrintHistoryStore::JournalFailure::notWritable);
    }

    // Past the orders the store holds in memory on a full disk while another process holds the
    // database: a failed write's orders that come back to a full held set keep their trace. The
    // disk is freed and the database let go, the journal is written again short, and a kill then
    // leaves every order named at the next start (the page never said any was untraced).
    void aKillAfterAFullDiskIsFreedNamesEveryOrderTakenIn()
    {
        if (::geteuid() != 0)
            QSKIP("a small file system of its own needs root");
        FullDiskChild run(m_dir->filePath(QStringLiteral("small")));
        if (!run.mounted)
            QSKIP("no tmpfs can be mounted here");
        startOnAFullDisk(run);
        if (QTest::currentTestFailed())
            return;
        const QString &folder = run.folder;
        sqlite3 *locker = run.locker;

        QCOMPARE(run.child.write("overfill\n"), qint64(9));
        const QList<QByteArray> overfilled = run.readLine().split(' ');
        // The journal's room holds them all: the page has no cause to call any untraced.
        QCOMPARE(overfilled.size(), qsizetype(2));
        QCOMPARE(overfilled[0], QByteArray("overfilled"));
        const int orders = overfilled[1].toInt();
        QVERIFY(orders > LivePrintHistoryStore::maxPendingEntries);
        const auto journalSize = [&folder] {
            qint64 bytes = 0;
            for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.journal")}, QDir::Files))
                bytes += file.size();
            return bytes;
        };
        const qint64 grown = journalSize();
        QVERIFY(QFile::remove(run.filler.fileName()));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        QCOMPARE(run.child.write("drain\n"), qint64(6));
        // The child's two bounded waits and its last try, beside the time its line takes to come.
        QCOMPARE(run.readLine(2 * kDrainBoundMs + 30000), QByteArray("drained"));
        // Written again with only the orders the database does not hold.
        QVERIFY2(journalSize() < grown, qPrintable(QStringLiteral("%1 of %2 bytes").arg(journalSize()).arg(grown)));
        QVERIFY(run.kill());

        LivePrintHistoryStore next(folder);
        LivePrintHistoryStore::LoadResult loaded;
        QTRY_VERIFY_WITH_TIMEOUT(!(loaded = loadSync(next, kAccount)).busy, 60000);
        QVERIFY2(!loaded.error, qPrintable(loaded.error.value_or(QString())));
        QStringList lost;
        for (int i = 1; i <= orders; ++i) {
            const auto record = findSync(next, kAccount, QStringLiteral("taken-%1").arg(i));
            if (!record) {
                lost.append(QString::number(i));
                continue;
            }
            QCOMPARE(record->user, QStringLiteral("买家%1").arg(i));
            QCOMPARE(record->latest().reason, QStringLiteral("not_submitted_at_exit"));
        }
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 orders lost, the page said nothing: %3")
                                                .arg(lost.size()).arg(orders).arg(lost.mid(0, 10).join(u' '))));
    }

    // A session end or a bulk mark while the history folder is gone (its commit would go to a file
    // no later start finds) or another process locks the database: it waits like the events, the
    // store says so, and it reaches the file a later start reads.
    void sessionEndsAndBulkMarksWaitLikeTheEvents_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("removeFolder");
        QTest::newRow("session end, folder removed") << QStringLiteral("end") << true;
        QTest::newRow("listed records cancelled, folder removed") << QStringLiteral("listed") << true;
        QTest::newRow("session's waiting records cancelled, folder removed") << QStringLiteral("session") << true;
        QTest::newRow("session end, database locked") << QStringLiteral("end") << false;
    }
    void sessionEndsAndBulkMarksWaitLikeTheEvents()
    {
        QFETCH(QString, change);
        QFETCH(bool, removeFolder);
        store().append(kAccount, makeRecord("w", kSession, recent(50)), makeEvent(LivePrintHistoryState::waiting, "received", recent(50)));
        store().flush();
        QList<LivePrintHistoryStore::Change> changes;
        QObject receiver;
        connect(&store(), &LivePrintHistoryStore::changed, &receiver,
                [&changes](const LivePrintHistoryStore::Change &c) { changes.append(c); });
        sqlite3 *locker = nullptr;
        if (removeFolder) {
            QVERIFY(QDir(m_dir->path()).removeRecursively());
        } else {
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        const auto cancel = makeEvent(LivePrintHistoryState::skipped, "cancelled", recent(), std::nullopt, "已取消");
        if (change == u"end")
            store().endSession(kAccount, kSession);
        else if (change == u"listed")
            store().appendExisting(kAccount, {QStringLiteral("w")}, cancel);
        else
            store().appendToWaitingInSession(kAccount, kSession, {}, cancel);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(changes.cbegin(), changes.cend(), [](const auto &c) { return c.waitingToSave; }), 30000);
        if (locker) {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!changes.last().waitingToSave, 60000);
        QVERIFY(!store().isWaitingToSave(kAccount));

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        if (change == u"end") {
            QVERIFY(!scalar(dbPath(), "SELECT ended FROM sessions WHERE id='" + kSession + "'").isEmpty());
        } else {
            const auto record = findSync(store(), kAccount, QStringLiteral("w"));
            QVERIFY(record);
            QCOMPARE(record->latest(), cancel);
            QCOMPARE(record->events.size(), qsizetype(2));
        }
    }

    // The writes that cannot wait (a print request about to leave, a new order's first trace, a
    // label key) hold what they need, not the later stages of earlier labels: those wait for the
    // next batch, which writes them within its delay.
    void urgentWritesLeaveTheBacklogForTheBatch_data()
    {
        QTest::addColumn<bool>("requestLeaves");
        QTest::newRow("a print request leaves") << true;
        QTest::newRow("a new order arrives") << false;
    }
    void urgentWritesLeaveTheBacklogForTheBatch()
    {
        QFETCH(bool, requestLeaves);
        const auto earlier = makeRecord(QStringLiteral("earlier"), kSession, recent(6));
        const auto leaving = makeRecord(QStringLiteral("leaving"), kSession, recent(5));
        store().append(kAccount, earlier, makeEvent(LivePrintHistoryState::waiting, "received", recent(6)));
        if (requestLeaves)
            store().append(kAccount, leaving, makeEvent(LivePrintHistoryState::waiting, "received", recent(5)));
        store().flush();
        const auto events = [this](const char *id) {
            return scalar(dbPath(), QStringLiteral("SELECT json_array_length(body,'$.events') FROM records WHERE id='%1'")
                                        .arg(QLatin1String(id)));
        };
        QList<QFuture<void>> holds;
        std::promise<void> entered;
        std::promise<void> gate;
        {
            // Everything below reaches the store's thread at once, and it is held again right after
            // the urgent write, before any batch could run.
            StoreThreadHold hold(store());
            store().append(kAccount, earlier, makeEvent(LivePrintHistoryState::waiting, "queue_enter", recent(5)));
            store().rememberLabels(kAccount, QStringLiteral("batch-1"), {QStringLiteral("c-key")}, false);
            WriteHold::Scope scope;
            if (requestLeaves) {
                store().append(kAccount, leaving, makeEvent(LivePrintHistoryState::waiting, "pipeline_enter", recent(4)));
                store().append(kAccount, leaving,
                               makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason,
                                         recent(4)));
            } else {
                store().append(kAccount, leaving, makeEvent(LivePrintHistoryState::waiting, "received", recent(5)));
            }
            holds = scope.take();
            store().runOnWriterForTesting([&entered, held = gate.get_future().share()] {
                entered.set_value();
                held.wait();
            });
        }
        entered.get_future().wait();
        QCOMPARE(holds.size(), qsizetype(requestLeaves ? 1 : 0));
        for (const QFuture<void> &write : std::as_const(holds))
            QVERIFY(write.isFinished());
        QCOMPARE(events("leaving"), requestLeaves ? QStringLiteral("3") : QStringLiteral("1"));
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM labels"), QStringLiteral("1"));
        QCOMPARE(events("earlier"), QStringLiteral("1"));
        gate.set_value();
        QTRY_COMPARE_WITH_TIMEOUT(events("earlier"), QStringLiteral("2"), 60000);
        QCOMPARE(events("leaving"), requestLeaves ? QStringLiteral("3") : QStringLiteral("1"));
    }

    // A damaged database is found when it is opened, set aside under a dated name beside it, and
    // the history goes on in a fresh file that holds what could still be read (records, sessions,
    // label keys), with the count of records that could not.
    void damagedDatabaseIsSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << QStringLiteral("truncate");
        QTest::newRow("bytes overwritten in the middle") << QStringLiteral("overwrite");
        QTest::newRow("not a database at all") << QStringLiteral("garbage");
    }
    void damagedDatabaseIsSetAside()
    {
        QFETCH(QString, damage);
        const QString longText = QString(400, QChar(u'货'));
        store().rememberLabels(kAccount, QStringLiteral("batch-1"), {QStringLiteral("c-key")}, false);
        store().flush();
        for (int i = 0; i < 300; ++i)
            store().append(kAccount, makeRecord(QStringLiteral("old-%1").arg(i), kSession, recent(100) + i, QStringLiteral("小明"), longText),
                           makeEvent(LivePrintHistoryState::sent, "sent", recent(100) + i));
        store().flush();
        const QString path = dbPath();
        m_store.reset(); // closes the file and folds the journal into it
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        QVERIFY(size > 64 * 1024);
        if (damage == u"truncate") {
            QVERIFY(file.resize(size * 2 / 5));
        } else if (damage == u"overwrite") {
            QVERIFY(file.seek(size / 2 / 4096 * 4096));
            QByteArray noise(3 * 4096, '\0');
            for (qsizetype i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 131 + 17) % 251);
            QCOMPARE(file.write(noise), noise.size());
        } else {
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(QByteArray(512, 'x')), 512);
        }
        const QByteArray damaged = [&] { file.seek(0); return file.readAll(); }();
        file.close();

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        const auto result = loadSync(store(), kAccount);
        QVERIFY(!result.error);
        const auto carried = store().carriedOver(kAccount);
        QVERIFY(carried);
        QCOMPARE(result.records.size(), qsizetype(carried->records));
        for (const LivePrintHistoryRecord &record : result.records) {
            QVERIFY(record.id.startsWith(u"old-"));
            QCOMPARE(record.latest().state, LivePrintHistoryState::sent);
        }
        if (damage == u"garbage") {
            QCOMPARE(carried->records, 0);
        } else {
            QVERIFY(carried->records > 0);
            QVERIFY(carried->records < 300);
            QCOMPARE(waitForTask(store().labels(kAccount, QStringLiteral("batch-1"))).value_or(QHash<QString, bool>{}).keys(),
                     QStringList{QStringLiteral("c-key")});
            if (carried->lost)
                QCOMPARE(carried->records + *carried->lost, 300);
        }
        qInfo("%d records carried over, %s lost", carried->records,
              carried->lost ? qPrintable(QString::number(*carried->lost)) : "unknown");
        // Not every record was saved: the history says so (an empty one has nothing to warn about).
        QCOMPARE(store().hasCoverageGap(kAccount), carried->records > 0);
        const auto aside = store().damagedCopy(kAccount);
        QVERIFY(aside);
        QCOMPARE(QFileInfo(*aside).absolutePath(), QFileInfo(path).absolutePath());
        QVERIFY(QFileInfo(*aside).fileName().startsWith(QFileInfo(path).completeBaseName() + QStringLiteral(".damaged-")));
        QFile kept(*aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);

        store().append(kAccount, makeRecord("new", kSession, recent(10)), makeEvent(LivePrintHistoryState::sent, "sent", recent(10)));
        store().flush();
        QCOMPARE(loadSync(store(), kAccount).records.size(), qsizetype(carried->records + 1));
        QVERIFY(findSync(store(), kAccount, QStringLiteral("new")));
        QCOMPARE(scalar(path, "PRAGMA quick_check"), QStringLiteral("ok"));
    }

    // An unseen note of a run that ended abruptly lives in the database's own metadata: when the
    // file is then found damaged, the note goes over to the fresh file with the records.
    void anUnseenCrashNoteSurvivesADamagedFile()
    {
        for (int i = 0; i < 300; ++i)
            store().append(kAccount, makeRecord(QStringLiteral("old-%1").arg(i), kSession, recent(100) + i, QStringLiteral("小明"),
                                                QString(400, QChar(u'货'))),
                           makeEvent(i < 3 ? LivePrintHistoryState::waiting : LivePrintHistoryState::sent,
                                     i < 3 ? "submission_started" : "sent", recent(100) + i));
        store().flush();
        const QString path = dbPath();
        m_store.reset();
        sql(path, QStringLiteral("UPDATE sessions SET owner_pid=0,ended=NULL"));
        QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(*) FROM sessions WHERE ended IS NULL")), QStringLiteral("1"));
        // The next start recovers the run and notes it; the merchant does not look.
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        store().open(kAccount);
        store().waitForIdle();
        QVERIFY(store().interruption(kAccount));
        QCOMPARE(store().interruption(kAccount)->orders, 3);
        m_store.reset();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2 / 4096 * 4096));
        QCOMPARE(file.write(QByteArray(3 * 4096, char(0x5a))), 3 * 4096);
        file.close();

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        store().open(kAccount);
        store().waitForIdle();
        QVERIFY(store().damagedCopy(kAccount));
        const auto interruption = store().interruption(kAccount);
        QVERIFY(interruption);
        QCOMPARE(interruption->orders, 3);
        QCOMPARE(interruption->runs, 1);
    }

    // The history folder removed while a live writes: the open file has lost its name, so a
    // commit there would be found by no later start. Writes pause (printing waits) and the file
    // is put back under its name with everything it held; what waited is then written into it.
    void aRemovedFolderPausesWritesAndComesBack()
    {
        store().append(kAccount, makeRecord("before", kSession, recent(50)), makeEvent(LivePrintHistoryState::sent, "sent", recent(50)));
        store().rememberLabels(kAccount, QStringLiteral("batch-1"), {QStringLiteral("c-key")}, false);
        store().flush();
        QList<LivePrintHistoryStore::Change> changes;
        QObject receiver;
        connect(&store(), &LivePrintHistoryStore::changed, &receiver,
                [&changes](const LivePrintHistoryStore::Change &change) { changes.append(change); });
        QVERIFY(QDir(m_dir->path()).removeRecursively());
        store().append(kAccount, makeRecord("after", kSession, recent(10)), makeEvent(LivePrintHistoryState::waiting, "received", recent(10)));
        store().flush();
        QTRY_VERIFY(std::any_of(changes.cbegin(), changes.cend(), [](const auto &c) { return c.waitingToSave; }));
        QTRY_VERIFY_WITH_TIMEOUT(!changes.last().waitingToSave, 60000);
        QVERIFY(!store().isWaitingToSave(kAccount));
        QVERIFY(!QFileInfo::exists(store().stallMarkPath(kAccount)));
        QCOMPARE(QFileInfo(dbPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

        // A later start finds the whole history at its place, the label key too.
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        QCOMPARE(ids(loadSync(store(), kAccount).records), (QStringList{QStringLiteral("after"), QStringLiteral("before")}));
        QCOMPARE(waitForTask(store().labels(kAccount, QStringLiteral("batch-1"))).value_or(QHash<QString, bool>{}).keys(),
                     QStringList{QStringLiteral("c-key")});
    }

    // Recovery of sessions whose writer is gone.

    void ownerLiveness()
    {
        const qint32 pid = OwnerProcess::currentPid();
        const double started = OwnerProcess::currentStartTime();
        QVERIFY(started > 0);
        QVERIFY(OwnerProcess::isAlive(pid, started));
        QVERIFY(OwnerProcess::isAlive(pid, started + 1.5));
        QVERIFY(!OwnerProcess::isAlive(pid, started + 2.0)); // the id now belongs to another launch
        QVERIFY(!OwnerProcess::isAlive(pid, 0));
        QVERIFY(!OwnerProcess::isAlive(0, started));
        QVERIFY(!OwnerProcess::isAlive(-1, started));
    }

    void liveOwnersKeepTheirSessionsOpen()
    {
        write(makeRecord("mine", kSession, 100), {makeEvent(LivePrintHistoryState::waiting, "received", 100)});
        store().flush();
        sql(dbPath(), "INSERT INTO sessions(id,started,updated,owner_pid,owner_started) VALUES('dead',10," + QString::number(recent(20), 'f', 0) + ",0,0);"
                      "INSERT INTO sessions(id,started,updated,owner_pid,owner_started) VALUES('reused',10," + QString::number(recent(30), 'f', 0) + ","
                          + QString::number(OwnerProcess::currentPid()) + ","
                          + QString::number(OwnerProcess::currentStartTime() - 100, 'f', 3) + ")");
        // A second store in this process stands for the next start of the application.
        LivePrintHistoryStore next(m_dir->path());
        QSignalSpy changes(&next, &LivePrintHistoryStore::changed);
        QVERIFY(!loadSync(next, kAccount).error);
        QCOMPARE(scalar(dbPath(), "SELECT ended FROM sessions WHERE id='" + kSession + "'"), QString());
        // Ended at their last update.
        QCOMPARE(scalar(dbPath(), "SELECT ended=updated FROM sessions WHERE id='dead'"), QStringLiteral("1"));
        QCOMPARE(scalar(dbPath(), "SELECT ended=updated FROM sessions WHERE id='reused'"), QStringLiteral("1"));
        QCOMPARE(scalar(dbPath(), "SELECT state FROM records WHERE id='mine'"), QStringLiteral("waiting"));
        // The two ended runs left no order without an outcome: that is what is noted, and no gap.
        LivePrintHistoryStore::Interruption noneLost;
        noneLost.runs = 2;
        QCOMPARE(next.interruption(kAccount), std::optional(noneLost));
        QVERIFY(!next.hasCoverageGap(kAccount));
        QTRY_COMPARE(changes.size(), 1);
        QVERIFY(changes.first().first().value<LivePrintHistoryStore::Change>().complete);
    }

    // Two runs end abruptly, the note of the first not yet seen when the second ends: the note
    // counts every order of both and names the newest ones, newest first.
    void theInterruptionNamesTheNewestOrdersOfEveryRun()
    {
        const qint32 pid = OwnerProcess::currentPid();
        const double started = OwnerProcess::currentStartTime();
        const auto order = [](int i) { return QStringLiteral("买家%1 1号 两件").arg(i); };
        const auto takeIn = [](LivePrintHistoryStore &store, const QString &session, int from, int to) {
            // Written in an order other than their arrival: the note follows arrival.
            for (int i = to; i >= from; --i)
                store.append(kAccount, makeRecord(QStringLiteral("o%1").arg(i), session, recent(100) + i, QStringLiteral("买家%1").arg(i)),
                             makeEvent(LivePrintHistoryState::waiting, "received", recent(100) + i));
            store.flush();
            store.waitForIdle();
            QCOMPARE(scalar(store.databasePath(kAccount), "SELECT COUNT(*) FROM records WHERE session_id='" + session + "'"),
                     QString::number(to - from + 1));
        };
        // The first run: three orders in two sessions.
        store().setOwnerForTesting(pid, started - 20);
        takeIn(store(), QStringLiteral("run-1a"), 1, 2);
        takeIn(store(), QStringLiteral("run-1b"), 3, 3);
        m_store.reset();

        LivePrintHistoryStore second(m_dir->path());
        QVERIFY(!loadSync(second, kAccount).error);
        auto interruption = second.interruption(kAccount);
        QVERIFY(interruption);
        QCOMPARE(interruption->orders, 3);
        QCOMPARE(interruption->named, (QStringList{order(3), order(2), order(1)}));
        // The second run, itself ended abruptly: four more orders.
        second.setOwnerForTesting(pid, started - 10);
        takeIn(second, QStringLiteral("run-2"), 4, 7);

        LivePrintHistoryStore third(m_dir->path());
        QVERIFY(!loadSync(third, kAccount).error);
        interruption = third.interruption(kAccount);
        QVERIFY(interruption);
        QCOMPARE(interruption->orders, 7);
        QCOMPARE(interruption->runs, 2);
        QCOMPARE(interruption->named, (QStringList{order(7), order(6), order(5), order(4), order(3)}));
    }

    // A run the merchant quit with an order still on its way to the printer: the next start gives
    // that order its outcome in the words of a quit and notes no abrupt end, whatever its session
    // and records still say. A run that left no quit mark (a crash, or a file of an older build)
    // reads as before.
    void aQuitRunIsNeverTakenForACrash_data()
    {
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");
        const QStringList encoding = {"submission_started", "api_started", "api_completed", "encode_started"};
        QTest::newRow("quit mid-encode") << encoding << false << true << QStringLiteral("unknown")
                                         << QStringLiteral("quit_before_result");
        QTest::newRow("quit awaiting the label")
            << QStringList{"submission_started", "api_started"} << false << true << QStringLiteral("unknown")
            << QStringLiteral("quit_before_result");
        QTest::newRow("quit before its turn") << QStringList{"queued"} << false << true << QStringLiteral("skipped")
                                              << QStringLiteral("not_submitted_at_quit");
        QTest::newRow("quit once printed, session open") << encoding << true << true << QStringLiteral("sent")
                                                         << QStringLiteral("sent");
        QTest::newRow("crash mid-encode") << encoding << false << false << QStringLiteral("unknown")
                                          << QStringLiteral("interrupted_run");
        QTest::newRow("crash once printed, session open") << encoding << true << false << QStringLiteral("sent")
                                                          << QStringLiteral("sent");
    }
    void aQuitRunIsNeverTakenForACrash()
    {
        QFETCH(QStringList, stages);
        QFETCH(bool, sent);
        QFETCH(bool, quit);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        // An earlier start of this program: its process is gone by the liveness check.
        store().setOwnerForTesting(OwnerProcess::currentPid(), OwnerProcess::currentStartTime() - 30);
        const auto record = makeRecord("order", kSession, recent(10), QStringLiteral("买家1"));
        write(record, {makeEvent(LivePrintHistoryState::waiting, "received", recent(10))});
        for (const QString &stage : std::as_const(stages))
            write(record, {makeEvent(LivePrintHistoryState::waiting, stage, recent(9))});
        if (sent)
            write(record, {makeEvent(LivePrintHistoryState::sent, "sent", recent(8))});
        store().flush();
        if (quit) {
            store().markRunQuit();
            QTRY_VERIFY(quitRunListed(m_dir->path(), OwnerProcess::currentPid(), OwnerProcess::currentStartTime() - 30));
        }
        m_store.reset();

        LivePrintHistoryStore next(m_dir->path());
        QVERIFY(!loadSync(next, kAccount).error);
        const auto found = findSync(next, kAccount, QStringLiteral("order"));
        QVERIFY(found);
        QCOMPARE(LivePrintHistoryStates::toString(found->latest().state), state);
        QCOMPARE(found->latest().reason, reason);
        if (quit && !sent)
            QVERIFY2(found->latest().message.startsWith(QStringLiteral("您退出客户端时")), qPrintable(found->latest().message));
        const auto interruption = next.interruption(kAccount);
        QCOMPARE(interruption.has_value(), !quit);
        if (interruption)
            QCOMPARE(interruption->orders, sent ? 0 : 1);
        QCOMPARE(scalar(next.databasePath(kAccount), "SELECT COUNT(*) FROM sessions WHERE ended IS NULL"), QStringLiteral("0"));
        // The quit's mark was read once: it names nothing at the start after.
        QVERIFY(!QFileInfo::exists(quitRunsPath(m_dir->path())));
    }

    // The disk hangs as the quit marks the run: the quit goes on while the mark's write is held,
    // the mark is written once the disk answers, and the next start takes the run for a quit.
    void aQuitMarkThatHangsHoldsNoQuit()
    {
        const double started = OwnerProcess::currentStartTime() - 30;
        store().setOwnerForTesting(OwnerProcess::currentPid(), started);
        const auto record = makeRecord("order", kSession, recent(10));
        write(record, {makeEvent(LivePrintHistoryState::waiting, "received", recent(10)),
                       makeEvent(LivePrintHistoryState::waiting, "api_started", recent(9))});
        store().flush();
        QVERIFY(returnsWhileItHangs(quitRunsPath(m_dir->path()), {}, [this] { store().markRunQuit(); }));
        QTRY_VERIFY(quitRunListed(m_dir->path(), OwnerProcess::currentPid(), started));
        m_store.reset();
        LivePrintHistoryStore next(m_dir->path());
        QVERIFY(!loadSync(next, kAccount).error);
        const auto found = findSync(next, kAccount, QStringLiteral("order"));
        QVERIFY(found);
        QCOMPARE(found->latest().reason, QStringLiteral("quit_before_result"));
        QVERIFY(!next.interruption(kAccount));
    }

    // The quit's mark hangs in the disk and the quit goes on without it: the mark's writer does not
    // run on as the exit destroys the statics (the process ends at once rather, with main's code).
    void aQuitMarkThatHangsEndsWithTheProcess()
    {
        const QString data = m_dir->filePath(QStringLiteral("data"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kQuitMarkChildFlag)});
        QVERIFY(child.waitForStarted(30000));
        const auto killing = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning && child.processId() > 0) {
                ::kill(pid_t(child.processId()), SIGKILL);
                child.waitForFinished(30000);
            }
        });
        // The quit's own bounds, with room for a slow machine: nothing answers the pipe.
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardError();
        std::fputs(said.constData(), stderr);
        QVERIFY(!said.contains("Sanitizer") && !said.contains("runtime error"));
        QVERIFY(said.contains("history quit mark still being written at quit"));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // The quit's mark cannot be written (a folder in its place fails the write as a full disk does):
    // the quit says so in the log and goes on, and the next start reads the run as it would
    // without the mark, as one that ended abruptly.
    void aQuitMarkThatCannotBeWrittenIsLogged()
    {
        store().setOwnerForTesting(OwnerProcess::currentPid(), OwnerProcess::currentStartTime() - 30);
        const auto record = makeRecord("order", kSession, recent(10));
        write(record, {makeEvent(LivePrintHistoryState::waiting, "received", recent(10)),
                       makeEvent(LivePrintHistoryState::waiting, "api_started", recent(9))});
        store().flush();
        QVERIFY(QDir().mkpath(quitRunsPath(m_dir->path())));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("history quit mark not written")));
        store().markRunQuit();
        m_store.reset();
        LivePrintHistoryStore next(m_dir->path());
        QVERIFY(!loadSync(next, kAccount).error);
        const auto found = findSync(next, kAccount, QStringLiteral("order"));
        QVERIFY(found);
        QCOMPARE(found->latest().reason, QStringLiteral("interrupted_run"));
        QVERIFY(next.interruption(kAccount));
    }

    // A mark planted as a link to a file elsewhere (another user's, or the merchant's own): the
    // mark is still written, in the history's folder and 0600 whatever the umask, and the file
    // the link names keeps its bytes and its mode.
    void marksPlantedAsLinksAreReplacedNotFollowed_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::newRow("quit mark") << QStringLiteral("quit");
        QTest::newRow("stall mark") << QStringLiteral("stall");
        QTest::newRow("ended run's stall mark") << QStringLiteral("ended");
    }
    void marksPlantedAsLinksAreReplacedNotFollowed()
    {
        QFETCH(QString, mark);
        const mode_t umask = ::umask(0);
        const auto restore = qScopeGuard([umask] { ::umask(umask); });
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("precious.json"));
        const QByteArray bytes("the merchant's own file\n");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
        const QFileDevice::Permissions targetMode = QFileInfo(target).permissions();
        const double started = OwnerProcess::currentStartTime() - 30;
        store().setOwnerForTesting(OwnerProcess::currentPid(), started);
        const auto record = makeRecord("order", kSession, recent(10));
        write(record, {makeEvent(LivePrintHistoryState::waiting, "received", recent(10))});
        store().flush();
        QVERIFY(!loadSync(store(), kAccount).error);

        const auto isPrivateFile = [](const QString &path) {
            struct stat info {};
            return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
                && (info.st_mode & 07777) == 0600;
        };
        QString path;
        if (mark == u"quit") {
            path = quitRunsPath(m_dir->path());
            QVERIFY(QFile::link(target, path));
            store().markRunQuit();
            QTRY_VERIFY(quitRunListed(m_dir->path(), OwnerProcess::currentPid(), started));
        } else if (mark == u"stall") {
            path = store().stallMarkPath(kAccount);
            QVERIFY(QFile::link(target, path));
            sqlite3 *locker = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            write(record, {makeEvent(LivePrintHistoryState::waiting, "api_started", recent(9))});
            store().flush();
            QTRY_VERIFY_WITH_TIMEOUT(store().isWaitingToSave(kAccount), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink(), 30000);
            QVERIFY(!store().isStallUnmarked(kAccount));
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(QJsonDocument::fromJson(written.readAll()).object().value(u"pid"_qs).toDouble(),
                     double(OwnerProcess::currentPid()));
            QVERIFY(isPrivateFile(path));
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            QTRY_VERIFY_WITH_TIMEOUT(!store().isWaitingToSave(kAccount), 60000);
        } else {
            // A start finds what an ended run left: its note goes beside it, through no link.
            path = store().endedStallMarkPath(kAccount);
            m_store.reset();
            QVERIFY(QFile::link(target, path));
            QFile left(QDir(m_dir->path()).filePath(LivePrintHistoryStore::token(kAccount) + u".write-stall.json"_qs));
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write(R"({"pid":0,"started":0,"since":1760000000})");
            left.close();
            m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
            store().open(kAccount);
            QTRY_VERIFY_WITH_TIMEOUT(store().stalledRuns(kAccount).has_value(), 30000);
            QTRY_VERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
            // The link counts as a note that cannot be read, beside the run that left its mark.
            QCOMPARE(store().stalledRuns(kAccount)->runs.size(), qsizetype(2));
            QCOMPARE(store().stalledRuns(kAccount)->runs.last().since, HistoryTime::fromUnix(1760000000));
        }
        // Once writes succeed again the stall mark goes: the link with it, never its target.
        QVERIFY(mark == u"stall" ? !QFileInfo(path).isSymLink() && !QFileInfo::exists(path) : isPrivateFile(path));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(QFileInfo(target).permissions(), targetMode);
    }

    // The account's database planted as a link to a database elsewhere: the history refuses it
    // rather than write there, and the other file keeps every byte.
    void aDatabasePlantedAsALinkIsNeverWritten()
    {
        m_store.reset();
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("other.sqlite"));
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(target).constData(), &other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "CREATE TABLE kept(x); INSERT INTO kept VALUES(1)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        QFile before(target);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        QVERIFY(QDir().mkpath(m_dir->path()));
        const QString planted = dbPath();
        QVERIFY(QFile::link(target, planted));
        write(makeRecord("order", kSession, recent(10)), {makeEvent(LivePrintHistoryState::waiting, "received", recent(10))});
        store().flush();
        QVERIFY(loadSync(store(), kAccount).error);
        m_store.reset();
        QFile after(target);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        QVERIFY(QFileInfo(planted).isSymLink());
        for (const QString &suffix : {u"-wal"_qs, u"-shm"_qs, u"-journal"_qs})
            QVERIFY(!QFileInfo::exists(target + suffix));
    }

    // The history reached through links, as homes often are: a linked home, a linked history
    // folder, or both. The database, its marks and its journal share the one resolved folder, and a
    // print request's record becomes durable there. Only a link in the database file's own place
    // is refused: the request waits, the store says why, and it goes once the link is removed.
    void aHistoryReachedThroughLinksPrints_data()
    {
        QTest::addColumn<bool>("linkedHome");
        QTest::addColumn<bool>("linkedFolder");
        QTest::addColumn<bool>("linkedFile");
        QTest::newRow("home reached through a link") << true << false << false;
        QTest::newRow("history folder a link") << false << true << false;
        QTest::newRow("linked folder in a linked home") << true << true << false;
        QTest::newRow("database file a link in a linked home") << true << false << true;
    }
    void aHistoryReachedThroughLinksPrints()
    {
        QFETCH(bool, linkedHome);
        QFETCH(bool, linkedFolder);
        QFETCH(bool, linkedFile);
        m_store.reset();
        const QDir base(m_dir->path());
        QVERIFY(base.mkpath(u"disk/home"_qs));
        QString home = base.filePath(u"disk/home"_qs);
        if (linkedHome) {
            QVERIFY(QFile::link(home, base.filePath(u"home"_qs)));
            home = base.filePath(u"home"_qs);
        }
        QString root = QDir(home).filePath(u".local/share/Nimbrel/PrintHistory"_qs);
        if (linkedFolder) {
            QVERIFY(base.mkpath(u"disk/history"_qs));
            QVERIFY(QDir(home).mkpath(u".local/share/Nimbrel"_qs));
            QVERIFY(QFile::link(base.filePath(u"disk/history"_qs), root));
        }
        const QString target = base.filePath(u"other.sqlite"_qs);
        if (linkedFile) {
            QVERIFY(QDir().mkpath(root));
            QFile other(target);
            QVERIFY(other.open(QIODevice::WriteOnly));
            QVERIFY(QFile::link(target, QDir(root).filePath(LivePrintHistoryStore::token(kAccount) + u".sqlite"_qs)));
        }
        m_store = std::make_unique<LivePrintHistoryStore>(root);
        const QString folder = QFileInfo(store().databasePath(kAccount)).path();
        QCOMPARE(QFileInfo(store().stallMarkPath(kAccount)).path(), folder);
        QCOMPARE(QFileInfo(store().endedStallMarkPath(kAccount)).path(), folder);

        const auto record = makeRecord("order", kSession, recent(10));
        write(record, {makeEvent(LivePrintHistoryState::waiting, "received", recent(10))});
        QList<QFuture<void>> request;
        {
            WriteHold::Scope scope;
            store().append(kAccount, record,
                           makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent(9)));
            request = scope.take();
        }
        QCOMPARE(request.size(), qsizetype(1));
        if (linkedFile) {
            QTRY_VERIFY_WITH_TIMEOUT(store().isWaitingToSave(kAccount), 30000);
            QVERIFY(store().isDatabaseLinked(kAccount));
            QVERIFY(!request.first().isFinished());
            QVERIFY(loadSync(store(), kAccount).error);
            QCOMPARE(QFileInfo(target).size(), qint64(0));
            for (const QString &suffix : {u"-wal"_qs, u"-shm"_qs, u"-journal"_qs})
                QVERIFY(!QFileInfo::exists(target + suffix));
            // The merchant removes the link: the next try makes the file in its place.
            QVERIFY(QFile::remove(store().databasePath(kAccount)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(request.first().isFinished(), 60000);
        QVERIFY(!request.first().isCanceled());
        QTRY_VERIFY_WITH_TIMEOUT(!store().isWaitingToSave(kAccount), 30000);
        QVERIFY(!store().isDatabaseLinked(kAccount));
        const auto stored = findSync(store(), kAccount, u"order"_qs);
        QVERIFY(stored);
        QCOMPARE(stored->latest().reason, LivePrintHistoryStore::requestLeavingReason);
        // Written in the folder the links lead to, as a file of its own.
        const QString real = base.filePath(linkedFolder ? u"disk/history"_qs : u"disk/home/.local/share/Nimbrel/PrintHistory"_qs);
        QCOMPARE(folder, QFileInfo(real).canonicalFilePath());
        const QFileInfo file(QDir(real).filePath(LivePrintHistoryStore::token(kAccount) + u".sqlite"_qs));
        QVERIFY(file.isFile() && !file.isSymLink());
        QCOMPARE(scalar(file.filePath(), "SELECT COUNT(*) FROM records"), u"1"_qs);
    }

    // Runs one after another over the account: two quit, the last one killed. Each start reads
    // what the run before it left; the kill is still reported, and only it.
    void quitRunsAndACrashInTurn()
    {
        const qint32 pid = OwnerProcess::currentPid();
        const double started = OwnerProcess::currentStartTime();
        m_store.reset();
        const QList<std::tuple<double, QString, bool>> runs = {
            {started - 50, QStringLiteral("first"), true},
            {started - 40, QStringLiteral("second"), true},
            {started - 30, QStringLiteral("third"), false}};
        for (const auto &[start, id, quit] : runs) {
            LivePrintHistoryStore run(m_dir->path());
            run.setOwnerForTesting(pid, start);
            const auto record = makeRecord(id, id, recent(5));
            run.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "received", recent(5)));
            run.append(kAccount, record, makeEvent(LivePrintHistoryState::waiting, "api_started", recent(4)));
            run.flush();
            if (quit) {
                run.markRunQuit();
                QTRY_VERIFY(quitRunListed(m_dir->path(), pid, start));
            }
        }
        LivePrintHistoryStore next(m_dir->path());
        QVERIFY(!loadSync(next, kAccount).error);
        QCOMPARE(findSync(next, kAccount, QStringLiteral("first"))->latest().reason, QStringLiteral("quit_before_result"));
        QCOMPARE(findSync(next, kAccount, QStringLiteral("second"))->latest().reason, QStringLiteral("quit_before_result"));
        QCOMPARE(findSync(next, kAccount, QStringLiteral("third"))->latest().reason, QStringLiteral("interrupted_run"));
        const auto interruption = next.interruption(kAccount);
        QVERIFY(interruption);
        QCOMPARE(interruption->orders, 1);
        QCOMPARE(interruption->runs, 1);
        QCOMPARE(interruption->named, QStringList{QStringLiteral("小明 1号 两件")});
    }

    // The boot time the system reports stepped (a clock change) while a live runs, so the liveness
    // check no longer matches the start this run wrote; then its folder moved and the store reopened
    // the file. The live's own sessions are no dead run's: its order waiting for the printer keeps
    // waiting, and no abrupt end is noted.
    void aReopenMidLiveNeverRecoversItsOwnSessions_data()
    {
        QTest::addColumn<double>("step");
        QTest::newRow("boot time stepped back") << -10.0;
        QTest::newRow("boot time stepped forward") << 5.0;
    }
    void aReopenMidLiveNeverRecoversItsOwnSessions()
    {
        QFETCH(double, step);
        const double started = OwnerProcess::currentStartTime() + step;
        store().setOwnerForTesting(OwnerProcess::currentPid(), started);
        QVERIFY(!OwnerProcess::isAlive(OwnerProcess::currentPid(), started));
        write(makeRecord("printing", kSession, recent(5)),
              {makeEvent(LivePrintHistoryState::waiting, "received", recent(5)),
               makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, recent(4))});
        store().flush();
        QVERIFY(QDir(m_dir->path()).removeRecursively());
        write(makeRecord("next", kSession, recent(1)), {makeEvent(LivePrintHistoryState::waiting, "received", recent(1))});
        QTRY_VERIFY_WITH_TIMEOUT(findSync(store(), kAccount, QStringLiteral("next")).has_value(), 60000);

        const auto printing = findSync(store(), kAccount, QStringLiteral("printing"));
        QVERIFY(printing);
        QCOMPARE(printing->latest().state, LivePrintHistoryState::waiting);
        QCOMPARE(printing->latest().reason, LivePrintHistoryStore::requestLeavingReason);
        QVERIFY(!store().interruption(kAccount));
        QCOMPARE(scalar(dbPath(), "SELECT ended IS NULL FROM sessions WHERE id='" + kSession + "'"), QStringLiteral("1"));
    }

    void killedWriterIsRecoveredByTheNextProcess()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), m_dir->path()});
        QVERIFY(child.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(child.waitForReadyRead(100) || child.canReadLine(), 60000);
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(sql(dbPath(), "SELECT ended FROM sessions").value(0).value(0), QString());
        QSignalSpy changes(&store(), &LivePrintHistoryStore::changed);
        const auto result = loadSync(store(), kAccount);
        QVERIFY(!result.error);
        // The orders it took in while its writer was held are named too, from its intake journal.
        QCOMPARE(result.records.size(), kChildFlushed + 1 + kChildPending);
        for (const auto &record : result.records) {
            if (record.id == u"sent-0") {
                QCOMPARE(record.latest().state, LivePrintHistoryState::sent);
                QCOMPARE(record.events.size(), 1);
                continue;
            }
            if (record.id.startsWith(u"pending-")) {
                QCOMPARE(record.events.size(), 2);
                QCOMPARE(record.latest().state, LivePrintHistoryState::skipped);
                QCOMPARE(record.latest().reason, QStringLiteral("not_submitted_at_exit"));
                continue;
            }
            QVERIFY(record.id.startsWith(u"flushed-"));
            QCOMPARE(record.events.size(), 2);
            if (record.events.first().reason == u"submission_started") {
                QCOMPARE(record.latest().state, LivePrintHistoryState::unknown);
                QCOMPARE(record.latest().reason, QStringLiteral("interrupted_run"));
            } else {
                // Never handed to the printer: not printed, not a label to check.
                QCOMPARE(record.latest().state, LivePrintHistoryState::skipped);
                QCOMPARE(record.latest().reason, QStringLiteral("not_submitted_at_exit"));
            }
        }
        QCOMPARE(result.sessions.size(), 1);
        QVERIFY(result.sessions.first().ended);
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records WHERE state='waiting'"), QStringLiteral("0"));
        // What the run left without an outcome is counted and named; it is no gap in the history.
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM metadata WHERE key='coverage_gap'"), QStringLiteral("0"));
        QVERIFY(!store().hasCoverageGap(kAccount));
        const auto interruption = store().interruption(kAccount);
        QVERIFY(interruption);
        QCOMPARE(interruption->orders, kChildFlushed + kChildPending);
        // Its orders are in the file: the journal is gone.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.intake-*")}, QDir::Files), QStringList());
        // The newest orders are named, newest first: those it took in last, then the last flushed.
        QCOMPARE(interruption->named,
                 (QStringList{QStringLiteral("买家2 1号 两件"), QStringLiteral("买家1 1号 两件"), QStringLiteral("买家0 1号 两件"),
                              QStringLiteral("小明 1号 两件"), QStringLiteral("小明 1号 两件")}));
        QTRY_COMPARE(changes.size(), 1);
        QVERIFY(changes.first().first().value<LivePrintHistoryStore::Change>().complete);
        // Seen, the note goes; a later open finds none.
        store().clearCoverageGap(kAccount);
        store().waitForIdle();
        QVERIFY(!store().interruption(kAccount));
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM metadata"), QStringLiteral("0"));
    }

    // Quitting awaits this task: the batch still waiting for its delay is on disk when it ends,
    // and the caller's thread went on meanwhile.
    void flushedTaskWritesTheWaitingBatch()
    {
        for (int i = 0; i < 3; ++i)
            store().append(kAccount, makeRecord(QStringLiteral("quit-%1").arg(i), kSession, recent(3) + i),
                           makeEvent(LivePrintHistoryState::sent, "sent", recent(3) + i));
        auto flushing = store().flushed();
        waitForTask(std::move(flushing));
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records WHERE id LIKE 'quit-%'"), QStringLiteral("3"));
    }

    // Killed right after the print request left: the next start finds the record and holds it
    // for review instead of knowing nothing of it.
    void aRequestInFlightSurvivesAKill()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kRequestChildFlag), m_dir->path()});
        QVERIFY(child.waitForStarted(30000));
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const auto record = findSync(store(), kAccount, QStringLiteral("in-flight"));
        QVERIFY(record);
        QCOMPARE(record->events.size(), 3);
        QCOMPARE(record->events[1].reason, LivePrintHistoryStore::requestLeavingReason);
        QCOMPARE(record->latest().state, LivePrintHistoryState::unknown);
        QCOMPARE(record->latest().reason, QStringLiteral("interrupted_run"));
    }

    // The controller over a real store.

    void controllerRecordsTransitionsAndStages()
    {
        double clock = 1'700'000'000;
        LivePrintHistoryController controller(store());
        controller.setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        const auto snapshot = autoSnapshot();
        controller.transition("c1", LivePrintHistoryState::waiting, "light_delay", "m", snapshot);
        QVERIFY(controller.states().isEmpty()); // no account, no seed
        controller.configure(kAccount);
        const QString session = controller.sessionID("batch-1");
        auto seed = makeRecord(controller.automaticRecordID("c1"), session, 100);
        controller.openRecord("c1", "c1", seed, QStringLiteral("A1"));
        controller.transition("never-opened", LivePrintHistoryState::waiting, "light_delay", "m", snapshot);
        controller.transition("c1", LivePrintHistoryState::waiting, "light_delay", "等一下", snapshot);
        controller.transition("c1", LivePrintHistoryState::waiting, "light_delay", "再等一下", snapshot);
        QCOMPARE(controller.states().value("c1").message, QStringLiteral("等一下"));

        auto observer = controller.transportObserver("c1", snapshot);
        QVERIFY(observer);
        QVERIFY(!controller.transportObserver("nobody", snapshot));
        std::thread pipeline([&observer] {
            observer(QStringLiteral("pipeline_enter"));
            observer(QStringLiteral("pipeline_acquired"));
            observer(QStringLiteral("api_started"));
            observer(QStringLiteral("not_a_stage"));
        });
        pipeline.join();
        QCOMPARE(controller.states().value("c1").reason, QStringLiteral("light_delay"));
        QCOMPARE(controller.progress().trackedCount(), 1);

        // No progress for three minutes: unknown, never retried.
        controller.watchdogTick(HistoryTime::fromUnix(clock + 179));
        QCOMPARE(controller.states().value("c1").state, LivePrintHistoryState::waiting);
        clock += 180;
        controller.watchdogTick(HistoryTime::fromUnix(clock));
        QCOMPARE(controller.states().value("c1").state, LivePrintHistoryState::unknown);
        QCOMPARE(controller.states().value("c1").reason, QStringLiteral("progress_stalled"));
        QCOMPARE(controller.progress().trackedCount(), 0);

        store().flush();
        const auto stored = findSync(store(), kAccount, seed.id).value();
        QStringList reasons;
        for (const auto &e : stored.events)
            reasons.append(e.reason);
        QCOMPARE(reasons, (QStringList{"light_delay", "pipeline_enter", "pipeline_acquired", "api_started",
                                      "progress_stalled"}));
        QCOMPARE(stored.events.at(3).message, QStringLiteral("正在请求标签数据。"));
        QCOMPARE(stored.events.at(3).attemptID, std::optional<QString>(QStringLiteral("A1")));

        // A late outcome of the stalled attempt, after a new attempt began, goes only to the store.
        auto late = controller.recorder("c1", snapshot);
        controller.setAttemptID("c1", QStringLiteral("A2"));
        late(LivePrintHistoryState::sent, "sent", "已发送", std::nullopt);
        QCOMPARE(controller.states().value("c1").state, LivePrintHistoryState::unknown);
        store().flush();
        QCOMPARE(findSync(store(), kAccount, seed.id)->latest().state, LivePrintHistoryState::sent);

        // Sent, then failed: the row keeps showing sent with the latest outcome.
        controller.transition("c1", LivePrintHistoryState::sent, "sent", "已发送。", snapshot);
        controller.transition("c1", LivePrintHistoryState::failed, "printer_error", "打印机缺纸。", snapshot);
        QCOMPARE(controller.states().value("c1").state, LivePrintHistoryState::sent);
        QCOMPARE(controller.states().value("c1").message, QStringLiteral("此前已发送。最近一次：打印机缺纸。"));
        QCOMPARE(controller.latestEvent("c1")->state, LivePrintHistoryState::failed);
        QCOMPARE(controller.rowState("c1").value("state").toString(), QStringLiteral("sent"));
        QVERIFY(controller.rowState("nobody").isEmpty());

        // A manual print becomes the row's visible state.
        auto manualSeed = makeRecord(controller.automaticRecordID("c1:manual"), session, 300);
        controller.openRecord("c1:manual", "c1", manualSeed, QStringLiteral("M1"));
        controller.transition("c1", LivePrintHistoryState::waiting, "manual_clicked", "手动", snapshot, {}, {}, {}, true);
        QCOMPARE(controller.recordID("c1"), manualSeed.id);
    }

    void controllerAccountSwitchEndsSessions()
    {
        LivePrintHistoryController controller(store());
        controller.configure(kAccount);
        const QString session = controller.sessionID("b");
        controller.openRecord("c", "c", makeRecord(controller.automaticRecordID("c"), session, 100), std::nullopt);
        controller.transition("c", LivePrintHistoryState::waiting, "received", "m", autoSnapshot());
        controller.configure(kAccount);
        QCOMPARE(controller.states().size(), 1);
        controller.configure(QStringLiteral("someone-else"));
        QVERIFY(controller.states().isEmpty());
        QCOMPARE(controller.seedCount(), 0);
        store().flush();
        QVERIFY(!scalar(dbPath(), "SELECT ended FROM sessions WHERE id='" + session + "'").isEmpty());
    }

    void controllerBulkMarks()
    {
        LivePrintHistoryController controller(store());
        controller.configure(kAccount);
        const auto snapshot = autoSnapshot();
        auto open = [&](const QString &id, const QString &batch) {
            controller.openRecord(id, id, makeRecord(controller.automaticRecordID(id), controller.sessionID(batch), 100),
                                  std::nullopt);
            controller.transition(id, LivePrintHistoryState::waiting, "received", "m", snapshot);
        };
        open("a", "b1");
        open("b", "b1");
        open("c", "b2");
        open("kept", "b1");
        controller.transition("b", LivePrintHistoryState::sent, "sent", "m", snapshot);
        controller.cancelWaiting("b1", "批次结束", snapshot, {"kept"});
        QCOMPARE(controller.states().value("a").state, LivePrintHistoryState::skipped);
        QCOMPARE(controller.states().value("b").state, LivePrintHistoryState::sent);
        QCOMPARE(controller.states().value("c").state, LivePrintHistoryState::waiting);
        QCOMPARE(controller.states().value("kept").state, LivePrintHistoryState::waiting);

        // Waiting records that left the index are cancelled in the store as well; the kept one stays.
        store().waitForIdle();
        const QString outsideID = controller.automaticRecordID("outside");
        write(makeRecord(outsideID, controller.sessionID("b1"), 60), {makeEvent(LivePrintHistoryState::waiting, "queued", 60)});
        write(makeRecord(controller.automaticRecordID("other"), controller.sessionID("b2"), 60),
              {makeEvent(LivePrintHistoryState::waiting, "queued", 60)});
        controller.cancelWaiting("b1", "批次结束", snapshot, {"kept"});
        store().waitForIdle();
        store().waitForIdle();
        QCOMPARE(findSync(store(), kAccount, outsideID)->latest().state, LivePrintHistoryState::skipped);
        QCOMPARE(findSync(store(), kAccount, controller.automaticRecordID("other"))->latest().state,
                 LivePrintHistoryState::waiting);
        QCOMPARE(findSync(store(), kAccount, controller.automaticRecordID("kept"))->latest().state,
                 LivePrintHistoryState::waiting);

        controller.markWaiting("connection_paused", "暂停", snapshot);
        const auto first = controller.latestEvent("c");
        controller.markWaiting("connection_paused", "暂停", snapshot);
        QCOMPARE(controller.latestEvent("c"), first);
        QCOMPARE(first->reason, QStringLiteral("connection_paused"));

        // A record that left the index is cancelled in the store.
        store().flush();
        const QString goneID = controller.automaticRecordID("gone");
        write(makeRecord(goneID, controller.sessionID("b1"), 50),
              {makeEvent(LivePrintHistoryState::waiting, "received", 50)});
        store().flush();
        controller.cancelRecordIDs({"c", "b", "gone"}, "已取消", snapshot);
        QCOMPARE(controller.states().value("c").state, LivePrintHistoryState::skipped);
        store().waitForIdle();
        QCOMPARE(findSync(store(), kAccount, goneID)->latest().reason, QStringLiteral("cancelled"));
    }

    // A backlog of any size is cancelled in one step in the file: every waiting record of the
    // session but the excluded ones gets the event (state, body and search text), others stay.
    void aHugeBacklogIsCancelledInOneStep()
    {
        constexpr int kBacklog = 5000;
        for (int i = 0; i < kBacklog; ++i) {
            store().append(kAccount, makeRecord(QStringLiteral("w-%1").arg(i), kSession, recent(60) + i * 0.001,
                                                QStringLiteral("Ärger %1").arg(i)),
                           makeEvent(LivePrintHistoryState::waiting, "queued", recent(60)));
            if (i % 1000 == 999)
                store().flush();
        }
        store().append(kAccount, makeRecord("elsewhere", "other-session", recent(60)),
                       makeEvent(LivePrintHistoryState::waiting, "queued", recent(60)));
        store().append(kAccount, makeRecord("printed", kSession, recent(60)),
                       makeEvent(LivePrintHistoryState::sent, "sent", recent(60)));
        store().flush();
        // One still in memory when the cancel comes.
        store().append(kAccount, makeRecord("pending", kSession, recent(1)),
                       makeEvent(LivePrintHistoryState::waiting, "queued", recent(1)));
        store().appendToWaitingInSession(kAccount, kSession, {QStringLiteral("w-7")},
                                         makeEvent(LivePrintHistoryState::skipped, "cancelled", recent(), std::nullopt,
                                                   QStringLiteral("已取消：退出时未打印")));
        store().flush();
        QCOMPARE(scalar(dbPath(), "SELECT COUNT(*) FROM records WHERE state='skipped'"), QString::number(kBacklog));
        QCOMPARE(scalar(dbPath(), "SELECT GROUP_CONCAT(id) FROM (SELECT id FROM records WHERE state='waiting' ORDER BY id)"),
                 QStringLiteral("elsewhere,w-7"));
        const auto cancelled = findSync(store(), kAccount, QStringLiteral("w-42"));
        QVERIFY(cancelled);
        QCOMPARE(cancelled->events.size(), qsizetype(2));
        QCOMPARE(cancelled->latest().reason, QStringLiteral("cancelled"));
        QCOMPARE(cancelled->latest().state, LivePrintHistoryState::skipped);
        // The search text is what a write of the whole record makes.
        QCOMPARE(scalar(dbPath(), "SELECT search_text FROM records WHERE id='w-42'"),
                 (cancelled->user + u' ' + cancelled->content + u' ' + cancelled->latest().message).toLower());
        QCOMPARE(findSync(store(), kAccount, QStringLiteral("pending"))->latest().reason, QStringLiteral("cancelled"));
        QCOMPARE(findSync(store(), kAccount, QStringLiteral("printed"))->events.size(), qsizetype(1));
        QVERIFY(!store().hasCoverageGap(kAccount));
    }

    void controllerRelations()
    {
        double clock = 1000;
        LivePrintHistoryController controller(store());
        controller.setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        controller.noteAccepted("c1", "u", "2", "g2");
        const QString id = controller.automaticRecordID("c1");
        for (const QString &key : {QStringLiteral("unique"), QStringLiteral("user:u"), QStringLiteral("user:u:2"),
                                   QStringLiteral("grid:g2")})
            QCOMPARE(controller.related(key, 30), std::optional<QString>(id));
        clock += 30;
        QVERIFY(!controller.related("user:u", 30));
        QCOMPARE(controller.related("user:u"), std::optional<QString>(id));
        controller.noteAccepted("c2", "u", "3", "g3");
        QCOMPARE(controller.related("user:u:2"), std::optional<QString>(id));
        QCOMPARE(controller.related("unique"), std::optional<QString>(controller.automaticRecordID("c2")));
        for (int i = 0; i < 1400; ++i) {
            clock += 1;
            controller.noteAccepted(QString::number(i), QString::number(i), "1", QString::number(i));
        }
        QVERIFY(controller.relationCount() <= LivePrintHistoryController::relationLimit);
        QVERIFY(controller.related("user:999"));
        QVERIFY(!controller.related("user:u:2"));
    }

    void controllerTrimsSettledRecords()
    {
        double clock = 1000;
        LivePrintHistoryController controller(store());
        controller.setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        controller.configure(kAccount);
        for (int i = 0; i < 401; ++i) {
            const QString id = QString::number(i);
            controller.openRecord(id, id, makeRecord(controller.automaticRecordID(id), "s", 100), std::nullopt);
            clock += 0.001;
            controller.transition(id, LivePrintHistoryState::sent, "sent", "m", autoSnapshot());
        }
        QCOMPARE(controller.seedCount(), 401);
        clock += 3;
        controller.openRecord("w", "w", makeRecord(controller.automaticRecordID("w"), "s", 100), std::nullopt);
        controller.transition("w", LivePrintHistoryState::waiting, "received", "m", autoSnapshot());
        QCOMPARE(controller.seedCount(), 401);
        QVERIFY(!controller.contains("0"));
        QVERIFY(!controller.states().contains("0"));
        QVERIFY(controller.contains("w"));
    }

    void controllerKeepsSentVisibleAndTrimsManySeedsAtOnce()
    {
        double clock = 1000;
        LivePrintHistoryController controller(store());
        controller.setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        controller.configure(kAccount);
        auto printed = makeRecord(controller.automaticRecordID("p"), "s", 100);
        printed.hasSent = true;
        controller.openRecord("p", "p", printed, std::nullopt);
        controller.transition("p", LivePrintHistoryState::skipped, "repeat", "重复。", autoSnapshot());
        QCOMPARE(controller.states().value("p").state, LivePrintHistoryState::sent);
        QCOMPARE(controller.states().value("p").message, QStringLiteral("此前已发送。最近一次：重复。"));
        controller.transition("p", LivePrintHistoryState::sent, "sent", "已发送。", autoSnapshot());
        QCOMPARE(controller.states().value("p").message, QStringLiteral("已发送。"));

        // 1201 seeds, each with an event, are cut to 1000 at once, the least recently touched first.
        for (int i = 0; i < 1200; ++i) {
            const QString id = QStringLiteral("w%1").arg(i);
            controller.openRecord(id, id, makeRecord(controller.automaticRecordID(id), "s", 100), std::nullopt);
            clock += 0.0001;
            controller.transition(id, LivePrintHistoryState::waiting, "received", "m", autoSnapshot());
        }
        QCOMPARE(controller.seedCount(), 1000);
        QVERIFY(controller.contains("w1199"));
        QVERIFY(!controller.contains("p"));
    }

    void controllerFollowsStoreHealth()
    {
        // The store's folder is a file: every write fails.
        const QString blocked = m_dir->filePath("blocked");
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        LivePrintHistoryStore broken(blocked);
        LivePrintHistoryController controller(broken);
        controller.configure(kAccount);
        controller.openRecord("c", "c", makeRecord("r", "s", 100), std::nullopt);
        QSignalSpy failed(&controller, &LivePrintHistoryController::storageFailedChanged);
        controller.transition("c", LivePrintHistoryState::waiting, "received", "m", autoSnapshot());
        broken.flush();
        QTRY_VERIFY(controller.storageFailed());
        controller.configure(QStringLiteral("other"));
        QVERIFY(!controller.storageFailed());
    }

    // The disk recovers: the kept events are written and the warning goes by itself.
    void storageWarningEndsWhenWritesRecover()
    {
        const QString blocked = m_dir->filePath("blocked");
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        LivePrintHistoryStore hiccup(blocked);
        LivePrintHistoryController controller(hiccup);
        controller.configure(kAccount);
        controller.openRecord("c", "c", makeRecord("r", "s", recent(5)), std::nullopt);
        controller.transition("c", LivePrintHistoryState::waiting, "received", "m", autoSnapshot());
        hiccup.flush();
        QTRY_VERIFY(controller.storageFailed());
        QVERIFY(QFile::remove(blocked));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.storageFailed(), 60000);
        QVERIFY(!hiccup.isWaitingToSave(kAccount));
    }

    void showHistoryUsesTheWindowHost()
    {
        struct Host : LivePrintHistoryWindowHost {
            QString session;
            std::optional<QString> selection;
            int presented = 0;
            bool *closed = nullptr;
            void present(const QString &s, const std::optional<QString> &sel) override
            {
                session = s;
                selection = sel;
                ++presented;
            }
            bool isVisible() const override { return presented > 0; }
            void close() override { *closed = true; }
        };
        bool closed = false;
        Host *host = nullptr;
        LivePrintHistoryController controller(store());
        controller.setWindowFactory([&](LivePrintHistoryController &) {
            auto made = std::make_unique<Host>();
            made->closed = &closed;
            host = made.get();
            return made;
        });
        controller.showHistory(std::nullopt, QStringLiteral("b"));
        QVERIFY(!host); // no account
        controller.configure(kAccount);
        controller.openRecord("c", "c", makeRecord(controller.automaticRecordID("c"), "own-session", 100), std::nullopt);
        controller.showHistory(QStringLiteral("c"), QStringLiteral("b"));
        QCOMPARE(host->session, QStringLiteral("own-session"));
        QCOMPARE(host->selection, std::optional<QString>(controller.automaticRecordID("c")));
        controller.showHistory(std::nullopt, QStringLiteral("b"));
        QCOMPARE(host->session, controller.sessionID("b"));
        QVERIFY(!host->selection);
        controller.showHistory(std::nullopt, QString());
        QCOMPARE(host->session, QString());
        QCOMPARE(host->presented, 3);
        controller.configure(QStringLiteral("other"));
        QVERIFY(closed);
        QVERIFY(!controller.window());
    }
};

int main(int argc, char **argv)
{
    NimbrelTest::prepareRun("tst_history_store");
    if (argc == 3 && qstrcmp(argv[1], kRequestChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runRequestChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 5 && qstrcmp(argv[1], kTakeChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runTakeChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), qstrcmp(argv[4], "1") == 0);
    }
    if (argc == 3 && qstrcmp(argv[1], kHangChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runHangChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 2 && qstrcmp(argv[1], kEndChildFlag) == 0) {
        LivePrintHistoryStore *shared = nullptr;
        {
            QCoreApplication app(argc, argv);
            shared = &LivePrintHistoryStore::shared();
        }
        return shared->threadsRunningForTesting() ? 1 : 0;
    }
    if (argc == 3 && qstrcmp(argv[1], kQuitChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runQuitChild(qstrcmp(argv[2], "1") == 0);
    }
    if (argc == 3 && qstrcmp(argv[1], kDeclineChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runDeclineChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 2 && qstrcmp(argv[1], kQuitMarkChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runQuitMarkChild();
    }
    if (argc == 3 && qstrcmp(argv[1], kChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestHistoryStore test;
    return NimbrelTest::finishRun(NimbrelTest::exec(&test, argc, argv));
}

#include "tst_history_store.moc"
