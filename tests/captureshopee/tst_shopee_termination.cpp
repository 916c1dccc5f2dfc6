// SIGTERM and SIGINT during a Shopee lookup, with real processes: this program started again as a
// child quits through the application's signal handling while chromium loads a shop page that
// never answers; the browser ends and its profile folder (the site's cookies) is gone. A folder
// whose owner is gone is removed at the next start, one whose owner runs is kept.

#include "capture/CommentCaptureModels.h"
#include "capture/browser/HeadlessBrowser.h"
#include "capture/shopee/ShopeeLocalLiveReceiver.h"
#include "fakes/FakeShopee.h"
#include "fakes/TestCertificates.h"
#include "platform/OwnerProcess.h"
#include "platform/TerminationSignals.h"
#include "runner/TestRun.h"
#include "support/BrowserLimits.h"
#include "support/LongTemporaryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
const char *const kChildFlag = "--look-up-until-signalled";
const QString kQuietShop = u"https://shopee.co.th/quiet.shop"_s;

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// The child: the application's signal handling, a Shopee double whose shop page never asks, and
// one lookup of that shop; it says when the lookup runs, when the browser has asked for the shop
// page, how a lookup that ends by itself ended, and exits with 0 once the quit is done.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!TerminationSignals::install())
        return 3;
    // Only the signal may end this lookup, however long a loaded machine takes to start chromium.
    BrowserLimits::allowSlowBrowsers();
    FakeShopee shopee;
    shopee.addShop(u"th"_s, {u"quiet.shop"_s, 990004, 57, u"Quiet"_s, QString(), false, false});
    if (!shopee.start())
        return 4;
    bool pageAsked = false;
    QObject::connect(&shopee, &FakeShopee::requestReceived, &shopee, [&pageAsked](const HttpRecordedRequest &request) {
        if (!pageAsked && request.path == "/quiet.shop") {
            pageAsked = true;
            say("loading");
        }
    });
    qputenv("NIMBREL_SHOPEE_HOSTS", shopee.standIn().toUtf8());
    qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());
    auto receiver = std::make_shared<ShopeeLocalLiveReceiver>();
    auto lookup = [](std::shared_ptr<ShopeeLocalLiveReceiver> receiver) -> QCoro::Task<void> {
        try {
            auto inspecting = receiver->inspect(kQuietShop);
            co_await std::move(inspecting);
            say("resolved");
        } catch (const std::exception &error) {
            say("failed " + commentErrorDescription(error).toUtf8());
        } catch (...) {
            say("failed");
        }
    };
    auto running = lookup(receiver);
    say("looking");
    const int code = app.exec();
    if (TerminationSignals::received() != 1)
        return 5;
    // The quit cancelled the lookup's browser commands: once events run, the lookup unwinds and
    // leaves nothing behind.
    if (!QTest::qWaitFor([&running] { return running.isReady(); }, scaledWaitMs(60000)))
        return 6;
    return code;
}

QStringList profiles(const QString &runtime)
{
    return QDir(runtime).entryList({HeadlessBrowser::profilePrefix() + u"*"_s}, QDir::Dirs | QDir::Hidden);
}

// A line of the child's, trimmed; empty when it ended or said nothing for minutes.
QByteArray nextLine(QProcess &child)
{
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(scaledWaitMs(BrowserLimits::patientMs)))
            return {};
    }
    return child.readLine().trimmed();
}

QStringList leftIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool browsersRunning(const QString &runtime)
{
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile command(u"/proc/"_s + entry + u"/cmdline"_s);
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains(runtime.toUtf8()))
            return true;
    }
    return false;
}
} // namespace

class TestShopeeTermination : public QObject {
    Q_OBJECT

    QTemporaryDir m_tools;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(u"/usr/bin/chromium"_s));
        QVERIFY(m_tools.isValid());
        qputenv("NIMBREL_BROWSER", FakeShopee::writeBrowserWrapper(m_tools.path()).toUtf8());
    }

    void signalDuringALookupLeavesNoProfile_data()
    {
        QTest::addColumn<int>("signal");
        // The length of the user's temporary folder the child's is made in; 0: this run's.
        QTest::addColumn<int>("temporaryLength");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 0;
        QTest::newRow("SIGTERM, in a temporary folder of 60 characters") << int(SIGTERM) << 60;
    }
    void signalDuringALookupLeavesNoProfile()
    {
        QFETCH(int, signal);
        QFETCH(int, temporaryLength);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        // The application's temporary folder: the browser's own temporary folder (its singleton
        // socket) goes where its path fits a socket address, and nothing is left here.
        LongTemporaryFolder temporary(temporaryLength, u"tst_shopee_termination"_s);
        QVERIFY(temporary.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        environment.insert(u"TMPDIR"_s, temporary.path());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        QVERIFY(child.waitForStarted(scaledWaitMs(30000)));
        const auto stop = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(scaledWaitMs(30000));
            }
        });
        QCOMPARE(nextLine(child), QByteArray("looking"));
        // The browser runs on its folder, loading the page: it has asked the double for it. (Its
        // process is looked for only now: while chromium's launcher scripts exec one another, a
        // process's command line reads empty for a moment.)
        QCOMPARE(nextLine(child), QByteArray("loading"));
        QCOMPARE(profiles(runtime.path()).size(), 1);
        QVERIFY(browsersRunning(runtime.path()));
        const QString folder = profiles(runtime.path()).first();
        QVERIFY2(folder.contains(u'_' + QString::number(child.processId()) + u'_'), qPrintable(folder));
        const QString socketLink = QDir(runtime.path()).filePath(folder + u"/SingletonSocket"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(socketLink).isSymLink(), 30000);
        // The socket's folder is the browser's, in a private folder of the browser's own.
        const QString browserTemporary = QFileInfo(QFileInfo(QFileInfo(socketLink).symLinkTarget()).path()).path();
        QVERIFY2(QFileInfo(browserTemporary).fileName().startsWith(u"nimbrel-tmp-"_s), qPrintable(browserTemporary));

        ::kill(pid_t(child.processId()), signal);
        QVERIFY(child.waitForFinished(scaledWaitMs(60000)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The lookup ended with the quit, as a failure, rather than being left suspended.
        QVERIFY(nextLine(child).startsWith("failed"));
        QCOMPARE(profiles(runtime.path()), QStringList());
        QVERIFY(!QFileInfo::exists(browserTemporary));
        QCOMPARE(leftIn(temporary.path()), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(!browsersRunning(runtime.path()), 15000);
    }

    // At start-up: the folder of a launch that is gone goes; this launch's, a folder of a build
    // that named no owner, and anything else stay.
    void endedOwnersFoldersAreRemoved()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString prefix = HeadlessBrowser::profilePrefix();
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // A process that has ended: this one's id with another start time.
        const QString ended = prefix + OwnerProcess::stampedName(uuid, OwnerProcess::currentPid(),
                                                                 OwnerProcess::currentStartTime() - 3600);
        const QString mine = prefix + OwnerProcess::ownedStampedName();
        const QString bare = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString other = prefix + u"notes"_s;
        QDir root(runtime.path());
        // Each browser's singleton folder in the temporary folder, as a killed one leaves it: a
        // socket and a cookie link, named from the profile by a link.
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QDir tmp(temporary.path());
        QHash<QString, QString> singletonOf;
        // And each browser's own temporary folder, linked from its profile, with what it wrote there.
        QHash<QString, QString> temporaryOf;
        for (const QString &name : {ended, mine, bare, other}) {
            QVERIFY(root.mkpath(name + u"/Default"_s));
            QFile cookie(root.filePath(name + u"/Default/Cookies"_s));
            QVERIFY(cookie.open(QIODevice::WriteOnly));
            const QString singleton = u"org.chromium.Chromium.a"_s + QString::number(singletonOf.size());
            singletonOf.insert(name, singleton);
            QVERIFY(tmp.mkdir(singleton));
            QVERIFY(QFile::link(u"1234"_s, tmp.filePath(singleton + u"/SingletonCookie"_s)));
            QFile socket(tmp.filePath(singleton + u"/SingletonSocket"_s));
            QVERIFY(socket.open(QIODevice::WriteOnly));
            QVERIFY(QFile::link(socket.fileName(), root.filePath(name + u"/SingletonSocket"_s)));
            const QString own = u"nimbrel-tmp-a"_s + QString::number(temporaryOf.size()) + u"bcdx"_s;
            temporaryOf.insert(name, own);
            QVERIFY(tmp.mkpath(own + u"/org.chromium.Chromium.b0"_s));
            QFile written(tmp.filePath(own + u"/org.chromium.Chromium.b0/SingletonSocket"_s));
            QVERIFY(written.open(QIODevice::WriteOnly));
            QVERIFY(QFile::link(tmp.filePath(own), root.filePath(name + u"/NimbrelTemporaryFolder"_s)));
        }
        QCOMPARE(HeadlessBrowser::removeEndedProfiles(), 1);
        QStringList expected{mine, bare, other};
        expected.sort();
        QStringList left = profiles(runtime.path());
        left.sort();
        QCOMPARE(left, expected);
        // The ended browser's singleton and temporary folders went with its profile; the others stay.
        QStringList singletons;
        for (const QString &name : std::as_const(expected))
            singletons << singletonOf.value(name) << temporaryOf.value(name);
        singletons.sort();
        QStringList leftSingletons = leftIn(temporary.path());
        leftSingletons.sort();
        QCOMPARE(leftSingletons, singletons);
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

int main(int argc, char **argv)
{
    NimbrelTest::prepareRun("tst_shopee_termination");
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestShopeeTermination test;
    return NimbrelTest::finishRun(NimbrelTest::exec(&test, argc, argv));
}

#include "tst_shopee_termination.moc"
