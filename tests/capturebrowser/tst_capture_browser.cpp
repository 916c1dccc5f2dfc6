// The private headless browser over the DevTools pipe: Debian's chromium started for real,
// commands and replies, page events through a flat session, the message bound, closing with
// the kill that follows, and nothing left behind.
#include "capture/browser/DevToolsPipe.h"
#include "capture/browser/HeadlessBrowser.h"
#include "support/LongTemporaryFolder.h"
#include "support/OpenToOthers.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_capture_browser {

namespace {
// Launches a real chromium for most tests and checks from outside the class, through /proc, the
// file system and signals, that it answers, stays private and vanishes. A usual test constructs a
// HeadlessBrowser with a message size bound, starts it, waits on its command tasks and ends it by
// closing, killing or destroying it. Signal spies are set up before the step whose signal they
// must catch. Tests that end a started browser while the object still lives finish in expectGone,
// which relies on the process ID and profile path staying readable after the process has ended.
// Small shell scripts and raw pipes stand in where a real browser would not show the case.
const QString chromium = QStringLiteral("/usr/bin/chromium");

// Running as root in the test machines needs the sandbox off; the product never passes it.
QStringList headlessArguments()
{
    return {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
            QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--mute-audio"), QStringLiteral("about:blank")};
}

// Every process whose group is `group` (the browser and its helpers).
QList<int> processesOfGroup(qint64 group)
{
    // Built by scanning /proc, so helpers are found even after the browser that started them has
    // died. It is a snapshot: callers poll it until it comes back empty.
    QList<int> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        // /proc also holds entries that are not processes, such as "self" and "meminfo"; process
        // folders have purely numeric names.
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process can end between the listing and this open, so a failed open means it is gone
        // and is no error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // For "12 (a b) S 1 12 ..." the list starts at "S", so index 0 is the state, 1 the parent
        // and 2 the process group. Zombies are left out because they have already ended and merely
        // wait for their parent to collect them.
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            found << pid;
    }
    return found;
}

QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    // Closed before the script is run: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
} // namespace

class TestCaptureBrowser : public QObject {
    Q_OBJECT

private:
    // Expects a browser that has been closed or killed, whose process ID is also its group ID. A
    // failed check in here returns from this helper alone, so the calling test carries on after
    // it.
    void expectGone(HeadlessBrowser &browser)
    {
        const qint64 pid = browser.processId();
        QTRY_VERIFY_WITH_TIMEOUT(!browser.isRunning(), 15000);
        // The helpers may outlive the main process for a moment, so the whole group gets its own
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(processesOfGroup(pid).isEmpty(), 15000);
        QVERIFY(!QFileInfo::exists(browser.profileDirectory()));
        // Signal 0 delivers nothing and just tests that the ID exists. It would still succeed on a
        // zombie, so -1 shows the process was also reaped, which the group scan cannot tell
        // because it skips zombies.
        QCOMPARE(::kill(pid_t(pid), 0), -1);
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so a missing browser is reported
        // once and not as a timeout in each of them.
        if (!QFileInfo(chromium).isExecutable())
            QFAIL("chromium is not installed (scripts/setup installs it)");
    }

    void executableComesFromFixedLocations_data()
    {
        // "@exe" and "@plain" are placeholders, since the real paths lie in a temporary folder
        // that is created when the row runs. An empty expected value means that nothing may be
        // found.
        QTest::addColumn<QString>("override");
        QTest::addColumn<QStringList>("locations");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first existing location") << QString() << QStringList{"/nonexistent/chrome", "@exe"} << "@exe";
        // The one listed location does not exist, so a hit can come from the override alone.
        QTest::newRow("override wins") << "@exe" << QStringList{"/nonexistent/chrome"} << "@exe";
        QTest::newRow("missing override falls back") << "/nonexistent/x" << QStringList{"@exe"} << "@exe";
        // "sh" would be found through PATH on practically any Unix system, so an empty result
        // shows that PATH is not consulted for a bare name.
        QTest::newRow("relative names are never searched") << "sh" << QStringList{"chromium"} << QString();
        QTest::newRow("a file that cannot run") << QString() << QStringList{"@plain"} << QString();
        QTest::newRow("nothing installed") << QString() << QStringList{"/nonexistent/chrome"} << QString();
    }
    void executableComesFromFixedLocations()
    {
        QFETCH(QString, override);
        QFETCH(QStringList, locations);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString exe = writeScript(dir, QStringLiteral("browser"), "exit 0\n");
        // Created without an execute permission, so it exists but cannot be run.
        QFile plain(dir.filePath(QStringLiteral("plain")));
        plain.open(QIODevice::WriteOnly);
        plain.close();
        const auto fill = [&](QString text) {
            return text.replace(QStringLiteral("@exe"), exe).replace(QStringLiteral("@plain"), plain.fileName());
        };
        for (QString &location : locations)
            location = fill(location);
        const auto found = HeadlessBrowser::findExecutable(fill(override), locations);
        // A missing result becomes an empty string, which lets one comparison serve both the found
        // and the not found rows.
        QCOMPARE(found.value_or(QString()), fill(expected));
        QCOMPARE(HeadlessBrowser::installLocations().last(), QStringLiteral("/usr/bin/chromium"));
    }

    // A browser still running as its owner goes (a quit, a lookup dropped) is killed, and a killed
    // browser leaves its temporary folder (its singleton socket and cookie link): that goes with
    // the profile. Its sockets go to a private folder of its own whose path fits a socket address,
    // so it starts whatever the temporary folder (a test's folder in a long one is too long for
    // the socket's path), and nothing is left there.
    void aKilledBrowserLeavesNothingInTheTemporaryFolder_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("in this run's temporary folder") << 0;
        QTest::newRow("in a temporary folder of 60 characters") << 60;
    }
    void aKilledBrowserLeavesNothingInTheTemporaryFolder()
    {
        QFETCH(int, length);
        LongTemporaryFolder temporary(length, QStringLiteral("tst_capture_browser"));
        QVERIFY(temporary.isValid());
        const QByteArray before = qgetenv("TMPDIR");
        // Set before the start, because the browser inherits its environment at launch.
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        // Unset and empty are different states of a variable: a null value means TMPDIR was not
        // set, so it is removed again and not left behind as an empty string. The guard also runs
        // when a check returns early.
        const auto restore = qScopeGuard([before] {
            if (before.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", before);
        });
        // Hidden and System are needed to see dot files, sockets and dangling links, which a plain
        // listing leaves out.
        const auto left = [&temporary] {
            return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        };
        // Kept outside the block so that both paths can still be checked once the browser object
        // is destroyed.
        QString profile;
        QString browserTemporary;
        {
            // The block ends without close(), so the destructor meets a running browser; that is
            // the case under test.
            HeadlessBrowser browser(16 * 1024 * 1024);
            browser.start(chromium, headlessArguments());
            profile = browser.profileDirectory();
            // It runs and answers, with its singleton socket in a private folder of its own.
            const QJsonObject version = waitForTask(browser.command(QStringLiteral("Browser.getVersion")));
            QVERIFY(!version.isEmpty());
            // Tests for the link itself, as exists() would follow it to the socket. The link can
            // appear later than the first reply, hence the wait.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(profile + QStringLiteral("/SingletonSocket")).isSymLink(), 30000);
            browserTemporary = browser.temporaryDirectory();
            const QString socket = QFileInfo(profile + QStringLiteral("/SingletonSocket")).symLinkTarget();
            // The added slash keeps a sibling folder whose name merely begins the same from
            // matching.
            QVERIFY2(!browserTemporary.isEmpty() && socket.startsWith(browserTemporary + u'/'), qPrintable(socket));
            struct stat info {};
            // lstat does not follow links, so a link pointing to some private folder elsewhere
            // would fail the directory check.
            QCOMPARE(::lstat(QFile::encodeName(browserTemporary).constData(), &info), 0);
            QVERIFY(S_ISDIR(info.st_mode));
            QCOMPARE(int(info.st_mode & 0777), 0700);
        }
        QVERIFY(!QFileInfo::exists(profile));
        QVERIFY(!QFileInfo::exists(browserTemporary));
        QCOMPARE(left(), QStringList());
    }

    void commandsEventsAndCleanClose()
    {
        HeadlessBrowser browser(16 * 1024 * 1024);
        browser.start(chromium, headlessArguments());
        const QString profile = browser.profileDirectory();
        QVERIFY(QFileInfo(profile).fileName().startsWith(QStringLiteral("nimbrel-chromium-")));
        QCOMPARE(QFileInfo(profile).absolutePath(),
                 QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(profile).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0700);

        const QJsonObject version = waitForTask(browser.command(QStringLiteral("Browser.getVersion")));
        QVERIFY(version.value(QStringLiteral("product")).toString().contains(QStringLiteral("Chrome")));

        const QString session = waitForTask(browser.openPage());
        QVERIFY(!session.isEmpty());
        // Spied on before the page is enabled and told to navigate, since the load event may
        // arrive while those commands are still being waited for.
        QSignalSpy events(&browser, &HeadlessBrowser::eventReceived);
        waitForTask(browser.command(QStringLiteral("Page.enable"), {}, session));
        waitForTask(browser.command(QStringLiteral("Page.navigate"),
                                    {{QStringLiteral("url"), QStringLiteral("data:text/html,<title>x</title>")}},
                                    session));
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(events.cbegin(), events.cend(),
                        [&](const QList<QVariant> &event) {
                            // Argument 0 is the event's name and argument 2 its session; checking
                            // both keeps an event of another session from counting.
                            return event[0].toString() == QStringLiteral("Page.loadEventFired") &&
                                   event[2].toString() == session;
                        }),
            20000);
        const QJsonObject evaluated = waitForTask(browser.command(
            QStringLiteral("Runtime.evaluate"),
            {{QStringLiteral("expression"), QStringLiteral("6 * 7")}, {QStringLiteral("returnByValue"), true}},
            session));
        // The reply wraps the value in an object of its own, as {"result": {"value": 42}}, so two
        // steps are needed to reach it.
        QCOMPARE(evaluated.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toInt(), 42);

        // A command the browser refuses is an error of that command only.
        bool refused = false;
        try {
            // Sent without a session, so it goes to the browser and not to the page.
            waitForTask(browser.command(QStringLiteral("No.suchMethod")));
        } catch (const DevToolsError &error) {
            refused = error.kind() == DevToolsError::Kind::commandFailed;
        }
        QVERIFY(refused);

        QSignalSpy finished(&browser, &HeadlessBrowser::finished);
        QSignalSpy disconnected(&browser, &HeadlessBrowser::disconnected);
        browser.close();
        QVERIFY(finished.wait(scaledWaitMs(15000)));
        // A requested close is reported by finished alone; disconnected is for a connection lost
        // unasked, as in the kill test below.
        QVERIFY(disconnected.isEmpty());
        expectGone(browser);
        bool cancelled = false;
        try {
            // After a close a new command ends as cancelled and not as a DevToolsError, so callers
            // can tell a shutdown from a failure.
            waitForTask(browser.command(QStringLiteral("Browser.getVersion")));
        } catch (const CancellationError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
    }

    // Under an open umask nothing the browser writes in its profile is open to others while it
    // runs.
    void profileIsPrivateUnderAnOpenUmask()
    {
        HeadlessBrowser browser(16 * 1024 * 1024);
        {
            // The umask belongs to the whole test process and is inherited by children at launch.
            // It is therefore opened just around start() and put back at the end of the block,
            // while the browser keeps what it was launched with.
            const mode_t usual = ::umask(0);
            const auto restore = qScopeGuard([usual] { ::umask(usual); });
            browser.start(chromium, headlessArguments());
        }
        const QString profile = browser.profileDirectory();
        waitForTask(browser.openPage());
        // Among the first files the browser writes.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(profile + QStringLiteral("/Last Version")).size() > 0, 20000);
        const QStringList open = openToOthers(profile);
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
        QSignalSpy finished(&browser, &HeadlessBrowser::finished);
        browser.close();
        QVERIFY(finished.wait(scaledWaitMs(15000)));
        expectGone(browser);
    }

    void oversizedMessageEndsTheConnection()
    {
        // 64 KiB is 65536 bytes: enough for the replies that open a page, but well below the
        // 200000 characters requested further down.
        HeadlessBrowser browser(64 * 1024);
        browser.start(chromium, headlessArguments());
        const QString session = waitForTask(browser.openPage());
        QSignalSpy disconnected(&browser, &HeadlessBrowser::disconnected);
        bool lost = false;
        try {
            waitForTask(browser.command(QStringLiteral("Runtime.evaluate"),
                                        {{QStringLiteral("expression"), QStringLiteral("'x'.repeat(200000)")},
                                         {QStringLiteral("returnByValue"), true}},
                                        session));
        } catch (const DevToolsError &error) {
            // The command that was waiting must fail with the lost connection, or its caller would
            // wait for a reply that can no longer come.
            lost = error.kind() == DevToolsError::Kind::disconnected;
        }
        QVERIFY(lost);
        // Compared without waiting: the signal has to be out by the time the failed command is
        // seen, and just once.
        QCOMPARE(disconnected.size(), 1);
        // Losing the connection does not replace close(). There is no wait for finished here,
        // because expectGone polls until the process is gone.
        browser.close();
        expectGone(browser);
    }

    void killedBrowserIsReapedAndReported()
    {
        HeadlessBrowser browser(16 * 1024 * 1024);
        browser.start(chromium, headlessArguments());
        waitForTask(browser.command(QStringLiteral("Browser.getVersion")));
        QSignalSpy disconnected(&browser, &HeadlessBrowser::disconnected);
        QSignalSpy finished(&browser, &HeadlessBrowser::finished);
        ::kill(pid_t(browser.processId()), SIGKILL);
        QVERIFY(finished.wait(scaledWaitMs(15000)));
        // Losing the pipe and the end of the process are noticed separately, so disconnected may
        // come before or after finished.
        QTRY_COMPARE(disconnected.size(), 1);
        expectGone(browser);
    }

    void browserThatIgnoresCloseIsKilled()
    {
        QTemporaryDir dir;
        // Holds the pipe open and never answers.
        const QString stubborn = writeScript(dir, QStringLiteral("stubborn"), "trap '' TERM\nexec sleep 600\n");
        // An ignored signal stays ignored across exec, so the sleep that replaces the shell, under
        // the same process ID, does not react to SIGTERM either.
        HeadlessBrowser browser(1024);
        browser.start(stubborn, {});
        QVERIFY(browser.isRunning());
        QSignalSpy finished(&browser, &HeadlessBrowser::finished);
        browser.close();
        // close() must return at once and leave the kill for later; a blocking close would already
        // have ended the process here.
        QVERIFY(browser.isRunning());
        // The script sleeps for 600 seconds, so finishing within this wait can only come from the
        // kill.
        QVERIFY(finished.wait(scaledWaitMs(15000)));
        expectGone(browser);
    }

    void closedBeforeStartLaunchesNothing()
    {
        HeadlessBrowser browser(1024);
        // The close is remembered: the later start() throws before a process or a profile folder
        // exists.
        browser.close();
        bool refused = false;
        try {
            browser.start(chromium, headlessArguments());
        } catch (const CancellationError &) {
            refused = true;
        }
        QVERIFY(refused);
        QVERIFY(!browser.isStarted());
        QVERIFY(browser.profileDirectory().isEmpty());
    }

    void pipeBoundsMessagesBeforeKeepingThem_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("ended");
        // The length is given because the text holds zero bytes, at which the plain constructor
        // would stop. Each message is 7 bytes and its terminator, so 2 x 8 = 16.
        QTest::newRow("two messages") << QByteArray("{\"a\":1}\0{\"b\":2}\0", 16) << 2 << false;
        // Six bytes before the digits, eight digits and two closing bytes make 16, the bound used
        // below; the terminating zero does not count towards it.
        QTest::newRow("exactly the bound") << QByteArray("{\"a\":\"12345678\"}") + '\0' << 1 << false;
        QTest::newRow("one byte more") << QByteArray("{\"a\":\"123456789\"}") + '\0' << 0 << true;
        // No terminator ever comes, so the bound has to act on the unfinished message and not wait
        // for its end.
        QTest::newRow("unended and too long") << QByteArray(64, 'x') << 0 << true;
        QTest::newRow("not JSON") << QByteArray("{oops}\0", 7) << 0 << true;
        // "[1]" is valid JSON but no object: it is dropped without ending the connection, and the
        // "{}" after it still arrives.
        QTest::newRow("not an object is skipped") << QByteArray("[1]\0{}\0", 7) << 1 << false;
    }
    void pipeBoundsMessagesBeforeKeepingThem()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, messages);
        QFETCH(bool, ended);
        int in[2];
        int out[2];
        QCOMPARE(::pipe(in), 0);
        QCOMPARE(::pipe(out), 0);
        // The object reads from in[0] and writes to out[1]; the test plays the browser with the
        // other two ends and closes just those itself.
        DevToolsPipe pipe(in[0], out[1], 16);
        QSignalSpy received(&pipe, &DevToolsPipe::messageReceived);
        QSignalSpy disconnected(&pipe, &DevToolsPipe::disconnected);
        // At most 64 bytes are written, which fits the kernel's pipe buffer, so this does not
        // block although nobody is reading yet.
        QCOMPARE(::write(in[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        // Rows that end the connection expect 0 messages, and waiting for that count would succeed
        // before a byte is read. They wait for disconnected instead, and the count is checked
        // afterwards.
        if (ended)
            QTRY_COMPARE(disconnected.size(), 1);
        else
            QTRY_COMPARE(received.size(), messages);
        QCOMPARE(received.size(), messages);
        ::close(in[1]);
        ::close(out[0]);
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestCaptureBrowser)

} // namespace tst_capture_browser

#include "tst_capture_browser.moc"
