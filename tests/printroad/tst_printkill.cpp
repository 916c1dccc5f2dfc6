// Killed with SIGKILL again and again while it prints: a child process (this program started
// again) drives the live print pipeline and the print history against the back-end double, with a
// printer double that appends what it receives to a file. However often it dies, no comment is
// printed twice, and every comment whose outcome a kill left open is shown as unknown and held.

#include "api/APIClient.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/pipeline/NativeLivePrintPipeline.h"
#include "printing/pipeline/NimbrelPrintStorage.h"
#include "support/TaskWait.h"
#include "support/LiveTagRequests.h"
#include "support/SignedInClient.h"
#include "runner/TestRun.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace {
const char *const kChildFlag = "--drive-print-road";
const QString kAccount = u"merchant-kill"_qs;
const QString kSession = u"kill-session"_qs;
const QString kPrinter = u"usb:kill-printer"_qs;
constexpr int kComments = 100;
constexpr int kRounds = 20;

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
            throw NativePrinterError::transportFailed(u"写入失败"_qs, 0, bytes.size());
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

// What the live engine does with each accepted comment, as far as the print road goes: a comment
// with a record is decided already (printed, or held for the merchant); the others are recorded,
// submitted, and their outcome recorded.
QCoro::Task<int> drive(QString data, QUrl service, QString token, QString capture)
{
    LivePrintHistoryStore store(QDir(data).filePath(u"History"_qs));
    auto printer = std::make_shared<FilePrinter>(capture);
    NativePrintQueue queue(printer);
    NativeLivePrintRecoveryStore snapshots;
    NimbrelPrintStorage::removeEndedRecoverySessions(snapshots.sessionName());
    NativeLivePrintPipeline pipeline(queue, printer, {}, snapshots);
    const APIClient client(service, token);
    for (int i = 0; i < kComments; ++i) {
        const QString id = u"r-"_qs + QString::number(i);
        if (findRecord(store, id))
            continue;
        LivePrintHistoryRecord seed;
        seed.id = id;
        seed.sessionID = kSession;
        seed.received = HistoryTime::now();
        seed.user = u"小鹿"_qs;
        seed.content = QString::number(1000 + i);
        store.append(kAccount, seed, event(LivePrintHistoryState::waiting, u"received"_qs));
        printer->comment = u"c-"_qs + QString::number(i);
        const auto stages = [&store, seed, i](const QString &stage) {
            store.append(kAccount, seed, event(LivePrintHistoryState::waiting, stage));
            if (stage == LivePrintHistoryStore::requestLeavingReason)
                say("asking", i);
        };
        try {
            auto printing = pipeline.submit(liveTagRequest(QString::number(1000 + i)), client, kPrinter, u"Kill Label"_qs, u"TSPL"_qs, 203,
                                            NativePrinterOutputMode::standard, printer->comment, {}, stages);
            co_await std::move(printing);
            store.append(kAccount, seed, event(LivePrintHistoryState::sent, u"sent"_qs));
            say("sent", i);
        } catch (const NativeLivePrintFailure &failure) {
            const bool unknown = failure.outcome() == LivePrintSubmissionOutcome::unknown;
            store.append(kAccount, seed, event(unknown ? LivePrintHistoryState::unknown : LivePrintHistoryState::failed,
                                               u"print_failed"_qs));
            say("failed", i);
        }
    }
    store.flush();
    say("finished", kComments);
    co_return 0;
}

int runChild(int argc, char **argv)
{
    // Labels are drawn with the bundled fonts, which need the GUI application.
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    AppPaths::overrideApplicationSupportDirectoryForTesting(arguments.value(2));
    return waitForTask(drive(arguments.value(2), QUrl(arguments.value(3)), arguments.value(4), arguments.value(5)));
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

    // Twenty kills, alternately while a print request is out and while a printed comment's
    // record waits for its batched write; then a run to the end.
    void killedAgainAndAgainNeverPrintsTwice()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString capture = data.filePath(u"printed.txt"_qs);
        for (int round = 0; round < kRounds; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            start(child, data.path(), capture);
            // Even rounds die while a request is out, odd ones right after a label printed.
            const QByteArray trigger = round % 2 == 0 ? "asking" : "sent";
            int seen = 0;
            const int wanted = round % 3 + 1;
            bool finished = false;
            while (seen < wanted && !finished) {
                const QByteArray line = readLine(child);
                QVERIFY2(!line.isEmpty(), "the child ended early");
                seen += line.startsWith(trigger);
                finished = line.startsWith("finished");
            }
            QVERIFY2(!finished, "every comment was done before the kills ended");
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        QProcess last;
        last.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start(last, data.path(), capture);
        QVERIFY(awaitChild(last, [&last] {
            last.readAllStandardOutput();
            return last.state() == QProcess::NotRunning;
        }));
        QCOMPARE(last.exitStatus(), QProcess::NormalExit);
        QCOMPARE(last.exitCode(), 0);

        QHash<QString, int> printed;
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                ++printed[QString::fromUtf8(line)];
        }
        LivePrintHistoryStore store(QDir(data.path()).filePath(u"History"_qs));
        int held = 0;
        for (int i = 0; i < kComments; ++i) {
            const QString comment = u"c-"_qs + QString::number(i);
            QVERIFY2(printed.value(comment) <= 1, qPrintable(comment + u" printed twice"_qs));
            const auto record = findRecord(store, u"r-"_qs + QString::number(i));
            QVERIFY2(record, qPrintable(comment + u" has no record"_qs));
            const LivePrintHistoryState state = record->latest().state;
            if (state == LivePrintHistoryState::sent) {
                QVERIFY2(printed.value(comment) == 1, qPrintable(comment + u" recorded as printed but not printed"_qs));
            } else {
                // Shown as unknown, and held: the run after the kill did not print it.
                QVERIFY2(state == LivePrintHistoryState::unknown, qPrintable(comment + u" is left "_qs
                                                                             + LivePrintHistoryStates::toString(state)));
                ++held;
            }
        }
        QVERIFY(held > 0); // some kills left an outcome open, and it is held
    }

private:
    void start(QProcess &child, const QString &data, const QString &capture)
    {
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), data, m_backend.baseURL().toString(), m_token, capture});
        QVERIFY(child.waitForStarted(30000));
    }
    // The back-end double answers on this thread: waits run its event loop, never block it.
    static bool awaitChild(QProcess &child, const std::function<bool()> &done)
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
