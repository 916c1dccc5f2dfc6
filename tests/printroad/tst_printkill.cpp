// Killed with SIGKILL again and again while it prints: a child process (this program started
// again) takes orders from a comment double (a FIFO fed at 20 a second, which logs what it
// delivered) and drives the live print pipeline and the print history against the back-end double,
// with a printer double that appends what it receives to a file. However often it dies, no order is
// printed twice, and every order the double delivered is printed or listed as not printed with its
// reason; an order left in the FIFO by a kill goes to the next run, as a socket's would not. The
// child logs when it took each order and when the order's first event was committed, and the run
// reports the delays between the two.

#include "api/APIClient.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/pipeline/LivePrintPipeline.h"
#include "printing/pipeline/NimbrelPrintStorage.h"
#include "support/LiveTagRequests.h"
#include "support/SignedInClient.h"
#include "runner/TestRun.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSocketNotifier>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <future>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char *const kChildFlag = "--drive-print-road";
const QString kAccount = u"merchant-kill"_qs;
const QString kSession = u"kill-session"_qs;
const QString kPrinter = u"usb:kill-printer"_qs;
constexpr int kRounds = 30;
constexpr int kOrderIntervalMs = 50;
// One order on the FIFO: seven digits and a newline (one atomic pipe write, one read).
constexpr int kOrderBytes = 8;
constexpr int kEndOfOrders = 9999999;
// Not an order: from here on the child may not make a file larger than its history's journal is
// now, so the history's next commit fails as on a full disk while a mark of a few bytes still fits.
constexpr int kFillTheDisk = 9999998;
// The first event of an order is committed as soon as the store's thread gets a processor after
// the child read it: 4-8 ms in the median, but a loaded machine can hold it back for much longer
// (the child's log says how long it took in each run). An order that a kill caught before then
// left no trace; the store commits in the order it was given, so such orders are always the last
// ones their run took.
const QString kChildLog = u"child.log"_qs;

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The child's own log: when it took each order and when the order's first event was committed.
// One write a line, so a kill never leaves half of one.
void note(int fd, const char *what, int index)
{
    const QByteArray line = QByteArray(what) + ' ' + QByteArray::number(index) + ' ' + QByteArray::number(monotonicNs()) + '\n';
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        std::perror("child log");
}

void say(const char *what, int index)
{
    std::printf("%s %d\n", what, index);
    std::fflush(stdout);
}

// A USB printer double: every label it takes is one line naming the comment, on disk before the
// write returns (the label is out of the printer then).
class FilePrinter : public PrintTransport {
public:
    explicit FilePrinter(QString path) : m_path(std::move(path)) {}
    QString comment;

    QCoro::Task<qint64> sendRaw(QByteArray bytes, std::optional<QString>) override
    {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(2));
        co_await std::move(pause);
        const QByteArray line = comment.toUtf8() + '\n';
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size() || ::fsync(fd) != 0)
            throw PrinterError::transportFailed(u"写入失败"_qs, 0, bytes.size());
        ::close(fd);
        co_return bytes.size();
    }
    bool offersDeviceInfo() const override { return true; }
    QCoro::Task<std::optional<PrintTransportDevice>> connectedPrinterDevice() override
    {
        co_return PrintTransportDevice{kPrinter, u"Kill Label"_qs, std::nullopt, std::nullopt, u"TSPL"_qs};
    }

private:
    QString m_path;
};

LivePrintHistoryEvent event(LivePrintHistoryState state, const QString &reason)
{
    return LivePrintHistoryEvent::make(state, reason, reason, LivePrintHistorySnapshot::empty(), std::nullopt, std::nullopt,
                                       u"A1"_qs, std::nullopt, HistoryTime::now());
}

std::optional<LivePrintHistoryRecord> findRecord(LivePrintHistoryStore &store, const QString &id)
{
    std::promise<std::optional<LivePrintHistoryRecord>> promise;
    auto future = promise.get_future();
    store.find(kAccount, id, [&promise](std::optional<LivePrintHistoryRecord> r) { promise.set_value(std::move(r)); });
    return future.get();
}

// What the live engine does with each order it takes: the first event at once, then the order
// waits its turn, is submitted, and its outcome recorded.
class Driver {
public:
    Driver(const QString &data, const QUrl &service, const QString &token, const QString &capture)
        : m_store(QDir(data).filePath(u"History"_qs)),
          m_printer(std::make_shared<FilePrinter>(capture)),
          m_queue(m_printer),
          m_pipeline(m_queue, m_printer, {}, m_snapshots),
          m_client(service, token),
          m_log(::open(QFile::encodeName(QDir(data).filePath(kChildLog)).constData(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
    {
        NimbrelPrintStorage::removeEndedRecoverySessions(m_snapshots.sessionName());
        m_store.setWrittenObserverForTesting([log = m_log](const QString &, const QStringList &ids) {
            for (const QString &id : ids)
                note(log, "durable", id.mid(2).toInt());
        });
    }
    ~Driver() { ::close(m_log); }

    int run(const QString &fifo)
    {
        // As the live room does when the account is set, before the live's comments come.
        m_store.open(kAccount);
        m_store.waitForIdle();
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return 2;
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &m_loop, [this, fd] { take(fd); });
        m_loop.exec();
        ::close(fd);
        m_store.flush();
        say("finished", 0);
        return 0;
    }

private:
    void take(int fd)
    {
        char line[kOrderBytes];
        while (::read(fd, line, kOrderBytes) == kOrderBytes) {
            const int i = QByteArray(line, kOrderBytes - 1).toInt();
            if (i == kEndOfOrders) {
                m_ended = true;
                break;
            }
            if (i == kFillTheDisk) {
                // A write past the limit fails with EFBIG instead of ending the process.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = rlim_t(QFileInfo(m_store.databasePath(kAccount) + u"-wal"_qs).size());
                if (limit.rlim_cur == 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    std::perror("file size limit");
                say("filled", 0);
                continue;
            }
            note(m_log, "took", i);
            LivePrintHistoryRecord seed;
            seed.id = u"r-"_qs + QString::number(i);
            seed.sessionID = kSession;
            seed.received = HistoryTime::now();
            seed.user = u"小鹿"_qs;
            seed.content = QString::number(1000 + i);
            m_store.append(kAccount, seed, event(LivePrintHistoryState::waiting, u"received"_qs));
            m_store.append(kAccount, seed, event(LivePrintHistoryState::waiting, u"queued"_qs));
            m_waiting.append(seed);
            // Taken in once its trace is written (the journal's thread writes it).
            if (!m_store.waitForTraces(QDeadlineTimer(scaledWaitMs(60000))))
                std::perror("trace not written");
            say("took", i);
        }
        if (!m_printing) {
            auto printing = printAll();
        }
    }

    QCoro::Task<> printAll()
    {
        m_printing = true;
        while (!m_waiting.isEmpty()) {
            const LivePrintHistoryRecord seed = m_waiting.takeFirst();
            const int i = seed.id.mid(2).toInt();
            m_store.append(kAccount, seed, event(LivePrintHistoryState::waiting, u"submission_started"_qs));
            m_printer->comment = u"c-"_qs + QString::number(i);
            const auto stages = [this, seed, i](const QString &stage) {
                m_store.append(kAccount, seed, event(LivePrintHistoryState::waiting, stage));
                if (stage == LivePrintHistoryStore::requestLeavingReason)
                    say("asking", i);
            };
            try {
                auto printing = m_pipeline.submit(liveTagRequest(QString::number(1000 + i)), m_client, kPrinter,
                                                  u"Kill Label"_qs, u"TSPL"_qs, 203, PrinterOutputMode::standard,
                                                  m_printer->comment, {}, stages);
                co_await std::move(printing);
                m_store.append(kAccount, seed, event(LivePrintHistoryState::sent, u"sent"_qs));
                say("sent", i);
            } catch (const LivePrintFailure &failure) {
                const bool unknown = failure.outcome() == LivePrintSubmissionOutcome::unknown;
                m_store.append(kAccount, seed,
                               event(unknown ? LivePrintHistoryState::unknown : LivePrintHistoryState::failed,
                                     u"print_failed"_qs));
                say("failed", i);
            }
        }
        m_printing = false;
        if (m_ended)
            m_loop.quit();
    }

    LivePrintHistoryStore m_store;
    std::shared_ptr<FilePrinter> m_printer;
    PrintQueue m_queue;
    LivePrintRecoveryStore m_snapshots;
    LivePrintPipeline m_pipeline;
    const APIClient m_client;
    QList<LivePrintHistoryRecord> m_waiting;
    const int m_log;
    bool m_printing = false;
    bool m_ended = false;
    QEventLoop m_loop;
};

// From the child's log: how long after the child took an order its first event was committed.
QString firstEventDelays(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return u"no child log"_qs;
    QHash<int, qint64> took;
    QHash<int, qint64> durable;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        QHash<int, qint64> &into = fields.at(0) == "took" ? took : durable;
        into.insert(fields.at(1).toInt(), fields.at(2).toLongLong());
    }
    QList<double> delays;
    for (auto it = took.cbegin(); it != took.cend(); ++it) {
        if (durable.contains(it.key()))
            delays.append(double(durable.value(it.key()) - it.value()) / 1e6);
    }
    if (delays.isEmpty())
        return u"no order taken and written"_qs;
    std::sort(delays.begin(), delays.end());
    const auto at = [&delays](double q) { return delays.at(std::min(delays.size() - 1, qsizetype(q * double(delays.size())))); };
    return u"%1 orders' first event committed after the child took them: p50 %2 ms, p99 %3 ms, max %4 ms"_qs
        .arg(delays.size())
        .arg(at(0.5), 0, 'f', 1)
        .arg(at(0.99), 0, 'f', 1)
        .arg(delays.last(), 0, 'f', 1);
}

int runChild(int argc, char **argv)
{
    // Labels are drawn with the bundled fonts, which need the GUI application.
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    AppPaths::overrideApplicationSupportDirectoryForTesting(arguments.value(2));
    Driver driver(arguments.value(2), QUrl(arguments.value(3)), arguments.value(4), arguments.value(5));
    return driver.run(arguments.value(6));
}
} // namespace

class TestPrintKill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        m_token = SignedIn::demoToken(m_backend).value_or(QString());
        QVERIFY(!m_token.isEmpty());
    }

    // Thirty kills while orders arrive at 20 a second: in turn while a print request is out, right
    // after a label printed, and at a random moment 40 to 300 ms after an order was delivered;
    // then a run that takes the rest.
    void killedAgainAndAgainNeverPrintsTwice()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString capture = data.filePath(u"printed.txt"_qs);
        const QString fifo = data.filePath(u"orders.fifo"_qs);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Held open for reading and writing: orders wait in the FIFO while no child runs.
        const int orders = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(orders >= 0);
        int delivered = 0;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> deliveredAt;
        QList<qint64> takenAt;
        // Which run took each order: one child reads the FIFO at a time.
        QList<int> takenBy;
        int running = 0;
        QList<qint64> killedAt;
        // The double sees an order taken when it leaves the FIFO (what is still unread there).
        const auto noteTaken = [&](std::optional<qint64> at = std::nullopt) {
            int unread = 0;
            if (::ioctl(orders, FIONREAD, &unread) != 0)
                return;
            const qsizetype taken = delivered - unread / kOrderBytes;
            while (takenAt.size() < taken) {
                takenAt.append(at.value_or(clock.elapsed()));
                takenBy.append(running);
            }
        };
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&noteTaken] { noteTaken(); });
        watch.start();
        QTimer feed;
        feed.setInterval(kOrderIntervalMs);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            const QByteArray line = QByteArray::number(delivered).rightJustified(kOrderBytes - 1, '0') + '\n';
            noteTaken();
            if (::write(orders, line.constData(), kOrderBytes) == kOrderBytes) {
                ++delivered;
                deliveredAt.append(clock.elapsed());
            }
        });
        feed.start();
        int afterDelivery = 0;
        for (int round = 0; round < kRounds; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const qsizetype requestsAtStart = m_backend.requests().size();
            running = round;
            start(child, data.path(), capture, fifo);
            if (round % 3 == 2) {
                QByteArray line;
                while (!line.startsWith("took"))
                    QVERIFY2(!(line = readLine(child)).isEmpty(), "the child ended early");
                // The moment is measured from the latest delivery, which the child may not have read yet.
                const int deliveredBefore = delivered;
                QVERIFY(awaitChild(child, [&] { return delivered > deliveredBefore; }, 5));
                const int delay = 40 + int(QRandomGenerator::global()->bounded(260));
                QElapsedTimer since;
                since.start();
                QVERIFY(awaitChild(child, [&] {
                    child.readAllStandardOutput();
                    return since.elapsed() >= delay;
                }, 5));
                ++afterDelivery;
            } else if (round % 3 == 0) {
                // Dies while a print request is out: counted from the back-end double's log.
                const qsizetype wanted = requestsAtStart + round % 2 + 1;
                QVERIFY2(awaitChild(child, [&] {
                    child.readAllStandardOutput();
                    return m_backend.requests().size() >= wanted;
                }, 1), "the child ended early");
            } else {
                // Dies right after a label printed.
                int seen = 0;
                const int wanted = round % 2 + 1;
                while (seen < wanted) {
                    const QByteArray line = readLine(child);
                    QVERIFY2(!line.isEmpty(), "the child ended early");
                    seen += line.startsWith("sent");
                }
            }
            noteTaken();
            ::kill(pid_t(child.processId()), SIGKILL);
            killedAt.append(clock.elapsed());
            QVERIFY(child.waitForFinished(scaledWaitMs(60000)));
            // A kill lands a moment after it is sent: what the child took meanwhile, it took at the kill.
            noteTaken(killedAt.last());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        feed.stop();
        const QByteArray end = QByteArray::number(kEndOfOrders) + '\n';
        QCOMPARE(::write(orders, end.constData(), kOrderBytes), kOrderBytes);
        QProcess last;
        last.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        running = kRounds;
        start(last, data.path(), capture, fifo);
        QVERIFY(awaitChild(last, [&last] {
            last.readAllStandardOutput();
            return last.state() == QProcess::NotRunning;
        }));
        QCOMPARE(last.exitStatus(), QProcess::NormalExit);
        QCOMPARE(last.exitCode(), 0);
        ::close(orders);

        QHash<QString, int> printed;
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                ++printed[QString::fromUtf8(line)];
        }
        qInfo("%s", qPrintable(firstEventDelays(QDir(data.path()).filePath(kChildLog))));
        // Counted from the doubles: every order the comment double delivered, against the labels the
        // printer double took.
        LivePrintHistoryStore store(QDir(data.path()).filePath(u"History"_qs));
        QList<std::optional<LivePrintHistoryRecord>> records;
        // The latest order each run took that left a trace.
        QHash<int, int> lastTraced;
        for (int i = 0; i < delivered; ++i) {
            records.append(findRecord(store, u"r-"_qs + QString::number(i)));
            if (records.last() && i < takenBy.size())
                lastTraced[takenBy.at(i)] = i;
        }
        int held = 0;
        int notPrinted = 0;
        int untraced = 0;
        qint64 untracedBeforeKill = 0;
        for (int i = 0; i < delivered; ++i) {
            const QString comment = u"c-"_qs + QString::number(i);
            QVERIFY2(printed.value(comment) <= 1, qPrintable(comment + u" printed twice"_qs));
            const auto &record = records.at(i);
            if (!record) {
                QVERIFY2(printed.value(comment) == 0, qPrintable(comment + u" printed without a record"_qs));
                // Taken by a child that a kill ended before the order's first event was committed:
                // nothing that run took after it left a trace either.
                QVERIFY2(i < takenAt.size(), qPrintable(comment + u" was never taken"_qs));
                const int run = takenBy.at(i);
                QVERIFY2(run < kRounds, qPrintable(comment + u" was taken by the run that ended by itself and left no trace"_qs));
                QVERIFY2(lastTraced.value(run, -1) < i,
                         qPrintable(comment + u" left no trace, but order %1, taken after it by the same run, did"_qs
                                                  .arg(lastTraced.value(run))));
                untracedBeforeKill = std::max(untracedBeforeKill, killedAt.at(run) - takenAt.at(i));
                ++untraced;
                continue;
            }
            const LivePrintHistoryEvent latest = record->latest();
            const LivePrintHistoryState state = latest.state;
            if (state == LivePrintHistoryState::sent) {
                QVERIFY2(printed.value(comment) == 1, qPrintable(comment + u" recorded as printed but not printed"_qs));
            } else if (state == LivePrintHistoryState::unknown) {
                // Shown as unknown, and held: the run after the kill did not print it.
                ++held;
            } else {
                // Listed as not printed, with its reason; and indeed never printed.
                QVERIFY2(state == LivePrintHistoryState::skipped || state == LivePrintHistoryState::failed,
                         qPrintable(comment + u" is left "_qs + LivePrintHistoryStates::toString(state)));
                QVERIFY2(!latest.reason.isEmpty(), qPrintable(comment + u" has no reason"_qs));
                QVERIFY2(printed.value(comment) == 0, qPrintable(comment + u" printed but listed as not"_qs));
                ++notPrinted;
            }
        }
        qInfo("%d orders delivered, %d requests, %d labels, %d held as unknown, %d listed as not printed, "
              "%d kills after a delivery, %d taken without a trace, at most %lld ms before their run's kill",
              delivered, int(m_backend.requests().size()), int(printed.size()), held, notPrinted, afterDelivery,
              untraced, untracedBeforeKill);
        QVERIFY(held > 0); // some kills left an outcome open, and it is held
    }

    // Another process holds the history's database, or the disk is full (a file-size limit on the
    // child: its history's journal cannot grow), while orders arrive: the print requests wait for
    // their records instead of leaving without them, the run says so in a mark beside the
    // database as soon as its first write has waited a little (long before SQLite gives up
    // waiting for a lock), and a kill then leaves no label without its record. The next start
    // reads the mark while the database may still be locked: the run ended while its history
    // could not be written, since the first order that was not saved.
    void killedWhileTheHistoryIsLockedPrintsNothingWithoutARecord_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("database locked by another process") << false;
        QTest::newRow("disk full") << true;
    }
    void killedWhileTheHistoryIsLockedPrintsNothingWithoutARecord()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString capture = data.filePath(u"printed.txt"_qs);
        const QString fifo = data.filePath(u"orders.fifo"_qs);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int orders = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(orders >= 0);
        int delivered = 0;
        const auto deliver = [&] {
            const QByteArray line = QByteArray::number(delivered).rightJustified(kOrderBytes - 1, '0') + '\n';
            QCOMPARE(::write(orders, line.constData(), kOrderBytes), kOrderBytes);
            ++delivered;
        };
        const QString root = QDir(data.path()).filePath(u"History"_qs);
        LivePrintHistoryStore restarted(root);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start(child, data.path(), capture, fifo);
        // A first order prints while the database is free.
        deliver();
        // Reads the child's lines until each wanted one came, in any order.
        const auto awaitLines = [&child](QSet<QByteArray> wanted) {
            while (!wanted.isEmpty()) {
                const QByteArray line = readLine(child);
                if (line.isEmpty())
                    return false;
                wanted.remove(line);
            }
            return true;
        };
        QVERIFY2(awaitLines({"sent 0"}), "the first order did not print");

        QFETCH(bool, diskFull);
        sqlite3 *locker = nullptr;
        if (diskFull) {
            const QByteArray line = QByteArray::number(kFillTheDisk) + '\n';
            QCOMPARE(::write(orders, line.constData(), kOrderBytes), kOrderBytes);
            QVERIFY2(awaitLines({"filled 0"}), "the child ended early");
        } else {
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(restarted.databasePath(kAccount)).constData(), &locker,
                                     SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            // The child may be committing its first order's events right now: the lock is taken
            // once that commit ends.
            sqlite3_busy_timeout(locker, 60'000);
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        const double locked = HistoryTime::now().unixSeconds();
        const qsizetype requestsBefore = m_backend.requests().size();
        for (int i = 0; i < 4; ++i)
            deliver();
        // The next print request is ready to leave, and the store has found its writes failing.
        QVERIFY2(awaitLines({"asking 1", "took 4"}), "the child ended early");
        QVERIFY(awaitChild(child, [&] {
            child.readAllStandardOutput();
            return QFileInfo::exists(restarted.stallMarkPath(kAccount));
        }, 20));
        QCOMPARE(m_backend.requests().size(), requestsBefore);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(scaledWaitMs(60000)));
        const double killed = HistoryTime::now().unixSeconds();
        ::close(orders);
        // Nothing was asked for while the lock held: no label can exist without its record.
        QCOMPARE(m_backend.requests().size(), requestsBefore);

        // The next start, the database still locked: the mark tells what happened, and since when.
        restarted.open(kAccount);
        QTRY_VERIFY_WITH_TIMEOUT(restarted.stalledRuns(kAccount).has_value(), 30000);
        // Dated by the first order that was not saved: taken just after the stall began.
        QVERIFY(restarted.stalledRuns(kAccount)->runs.last().since.has_value());
        const double since = restarted.stalledRuns(kAccount)->runs.last().since->unixSeconds();
        QVERIFY2(std::abs(since - locked) <= 1 && since <= killed,
                 qPrintable(u"stalled since %1, stall began at %2, killed at %3"_qs.arg(since, 0, 'f', 3).arg(locked, 0, 'f', 3).arg(killed, 0, 'f', 3)));
        if (locker) {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        }

        QHash<QString, int> printed;
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                ++printed[QString::fromUtf8(line)];
        }
        QCOMPARE(printed.keys(), QStringList{u"c-0"_qs});
        // The printed label has its record: sent, or (its last events caught by the lock) to be
        // checked, never printed again.
        const auto first = findRecord(restarted, u"r-0"_qs);
        QVERIFY(first);
        QVERIFY2(first->latest().state == LivePrintHistoryState::sent || first->latest().state == LivePrintHistoryState::unknown,
                 qPrintable(LivePrintHistoryStates::toString(first->latest().state)));
        for (int i = 1; i < delivered; ++i)
            QVERIFY(!printed.contains(u"c-"_qs + QString::number(i)));
        // The mark stays until the merchant has seen its notice.
        QVERIFY(restarted.stalledRuns(kAccount).has_value());
        restarted.clearCoverageGap(kAccount);
        QTRY_VERIFY(!restarted.stalledRuns(kAccount).has_value());
        QVERIFY(!QFileInfo::exists(restarted.endedStallMarkPath(kAccount)));
    }

    // Lock rounds: another process holds the history's database while orders arrive, and the app is
    // killed at a moment from 0.05 s to 4 s into the lock, before or after its stall is marked. The
    // next start names every order the killed run took in (each has its record, though none was
    // written while the lock held), and nothing prints twice.
    void lockRoundsNameEveryOrderTakenIn_data()
    {
        QTest::addColumn<int>("killAtMs");
        for (const int ms : {50, 100, 160, 200, 250, 310, 500, 1000, 2000, 4000})
            QTest::addRow("killed %d ms into the lock", ms) << ms;
    }
    void lockRoundsNameEveryOrderTakenIn()
    {
        QFETCH(int, killAtMs);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString capture = data.filePath(u"printed.txt"_qs);
        const QString fifo = data.filePath(u"orders.fifo"_qs);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int orders = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(orders >= 0);
        const auto closing = qScopeGuard([orders] { ::close(orders); });
        const auto deliver = [orders](int i) {
            const QByteArray line = QByteArray::number(i).rightJustified(kOrderBytes - 1, '0') + '\n';
            return ::write(orders, line.constData(), kOrderBytes) == kOrderBytes;
        };
        QSet<int> taken;
        const auto note = [&taken](const QByteArray &line) {
            if (line.startsWith("took "))
                taken.insert(line.mid(5).toInt());
        };
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start(child, data.path(), capture, fifo);
        QVERIFY(deliver(0));
        for (QByteArray line; line != "sent 0";) {
            line = readLine(child);
            QVERIFY2(!line.isEmpty(), "the first order did not print");
            note(line);
        }

        const QString root = QDir(data.path()).filePath(u"History"_qs);
        LivePrintHistoryStore restarted(root);
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(restarted.databasePath(kAccount)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        const auto unlocking = qScopeGuard([&locker] {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        });
        sqlite3_busy_timeout(locker, 60'000);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QElapsedTimer sinceLock;
        sinceLock.start();
        // Orders keep coming at the live's pace until the kill.
        int delivered = 1;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [&] { delivered += deliver(delivered) ? 1 : 0; });
        feed.start(kOrderIntervalMs);
        delivered += deliver(delivered) ? 1 : 0;
        // The kill's moment: nothing is awaited, whatever the child did by then is what it did.
        QVERIFY(awaitChild(child, [&] {
            while (child.canReadLine())
                note(child.readLine().trimmed());
            return sinceLock.elapsed() >= killAtMs;
        }, 5));
        const bool marked = QFileInfo::exists(restarted.stallMarkPath(kAccount));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(scaledWaitMs(60000)));
        feed.stop();
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            note(line.trimmed());
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);

        // The next start.
        QHash<QString, int> printed;
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                ++printed[QString::fromUtf8(line)];
        }
        int named = 0;
        int twice = 0;
        QMap<QString, int> states;
        for (const int i : std::as_const(taken)) {
            if (const auto record = findRecord(restarted, u"r-"_qs + QString::number(i))) {
                ++named;
                ++states[LivePrintHistoryStates::toString(record->latest().state) + u'/' + record->latest().reason];
            }
            twice += printed.value(u"c-"_qs + QString::number(i)) > 1;
        }
        QStringList outcomes;
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            outcomes.append(it.key() + u' ' + QString::number(it.value()));
        const auto interruption = restarted.interruption(kAccount);
        qInfo("killed %d ms into the lock (stall %s): %d orders delivered, %d taken in, %d named at the next start (%s), "
              "%d in the note, %d printed twice",
              killAtMs, marked ? "marked" : "not yet marked", delivered, int(taken.size()), named,
              qPrintable(outcomes.join(u", "_qs)), interruption ? interruption->orders : 0, twice);
        QCOMPARE(named, int(taken.size()));
        QCOMPARE(twice, 0);
        QCOMPARE(printed.keys(), QStringList{u"c-0"_qs});
    }

private:
    void start(QProcess &child, const QString &data, const QString &capture, const QString &fifo)
    {
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), data, m_backend.baseURL().toString(), m_token, capture, fifo});
        QVERIFY(child.waitForStarted(scaledWaitMs(30000)));
    }
    // The back-end double answers on this thread: waits run its event loop, never block it.
    static bool awaitChild(QProcess &child, const std::function<bool()> &done, int pollMs = 0)
    {
        while (!done()) {
            if (child.state() == QProcess::NotRunning)
                return done();
            QEventLoop loop;
            QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer bound;
            bound.setSingleShot(true);
            QObject::connect(&bound, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
            bound.start(120000);
            QTimer poll;
            if (pollMs > 0) {
                QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
                poll.start(pollMs);
            }
            if (loop.exec() != 0)
                return false;
        }
        return true;
    }
    static QByteArray readLine(QProcess &child)
    {
        if (!awaitChild(child, [&child] { return child.canReadLine(); }))
            return {};
        return child.readLine().trimmed();
    }

    FakeBackend m_backend;
    QString m_token;
};

int main(int argc, char **argv)
{
    NimbrelTest::prepareRun("tst_printkill");
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestPrintKill test;
    return NimbrelTest::finishRun(NimbrelTest::exec(&test, argc, argv));
}

#include "tst_printkill.moc"
