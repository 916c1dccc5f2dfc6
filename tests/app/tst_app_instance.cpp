// One running application per data folder, with real processes: this program started again as a
// child claims the folder as the application does at launch.

#include "app/Localization.h"
#include "app/SingleInstance.h"
#include "platform/Sha256.h"
#include "platform/TerminationSignals.h"
#include "runner/TestRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <memory>

namespace {
const char *const kChildFlag = "--claim-data-folder";

// The child: claims `folder`, says what it became on one line, and as the holder reports every
// hand-over on a line of its own until it is killed.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList all = QCoreApplication::arguments();
    const QString folder = all.value(2);
    const int limitMs = all.value(3).toInt();
    SingleInstance instance(folder);
    const auto role = instance.claim(all.mid(4), std::chrono::milliseconds(limitMs));
    switch (role) {
    case SingleInstance::Role::handedOver:
        std::printf("handed\n");
        return 0;
    case SingleInstance::Role::failed:
        std::printf("failed %s\n", instance.failureReason().toUtf8().constData());
        return 2;
    case SingleInstance::Role::primary:
        break;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [](const QStringList &arguments) {
        std::printf("activated %s\n", QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    });
    // SIGTERM and SIGINT end it through the normal quit, as in the application.
    TerminationSignals::install();
    // A line on standard input quits as the application's own quit does.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::printf("primary\n");
    std::fflush(stdout);
    return app.exec();
}

struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    void start(const QString &folder, const QStringList &arguments, int limitMs = 5000)
    {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       QStringList{QString::fromLatin1(kChildFlag), folder, QString::number(limitMs)} + arguments);
    }
    QByteArray line()
    {
        while (!process->canReadLine()) {
            if (!process->waitForReadyRead(60000))
                return {};
        }
        return process->readLine().trimmed();
    }
    int finished()
    {
        if (!process->waitForFinished(60000))
            return -1;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }
    ~Child()
    {
        if (process->state() != QProcess::NotRunning) {
            ::kill(pid_t(process->processId()), SIGCONT);
            process->kill();
            process->waitForFinished(30000);
        }
    }
};
} // namespace

class TestAppInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A second launch hands its arguments to the first and ends; so does a third.
    void laterLaunchesHandTheirArgumentsOver()
    {
        QTemporaryDir folder;
        Child first;
        first.start(folder.path(), {});
        QCOMPARE(first.line(), QByteArray("primary"));
        QVERIFY(QFileInfo::exists(QDir(folder.path()).filePath(SingleInstance::lockFileName)));
        for (const QStringList &arguments : {QStringList{QStringLiteral("--local-live-test")},
                                             QStringList{QStringLiteral("a b"), QStringLiteral("直播")}}) {
            Child later;
            later.start(folder.path(), arguments);
            QCOMPARE(later.line(), QByteArray("handed"));
            QCOMPARE(later.finished(), 0);
            QCOMPARE(first.line(), "activated " + QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
        }
    }

    // The lock goes with its process, however it ended: the next launch holds the folder.
    void aKilledHolderFreesTheFolder()
    {
        QTemporaryDir folder;
        Child first;
        first.start(folder.path(), {});
        QCOMPARE(first.line(), QByteArray("primary"));
        ::kill(pid_t(first.process->processId()), SIGKILL);
        QCOMPARE(first.finished(), -1);
        Child next;
        next.start(folder.path(), {});
        QCOMPARE(next.line(), QByteArray("primary"));
        Child later;
        later.start(folder.path(), {QStringLiteral("x")});
        QCOMPARE(later.line(), QByteArray("handed"));
        QCOMPARE(next.line(), QByteArray("activated [\"x\"]"));
    }

    // A holder that does not answer: the later launch says why and ends without touching anything.
    void aStuckHolderIsReported()
    {
        QTemporaryDir folder;
        Child first;
        first.start(folder.path(), {});
        QCOMPARE(first.line(), QByteArray("primary"));
        ::kill(pid_t(first.process->processId()), SIGSTOP);
        Child later;
        later.start(folder.path(), {}, 300);
        QVERIFY(later.line().startsWith("failed "));
        QCOMPARE(later.finished(), 2);
        ::kill(pid_t(first.process->processId()), SIGCONT);
    }

    // Other data folders are other instances.
    void otherFoldersRunSideBySide()
    {
        QTemporaryDir one, two;
        Child a, b;
        a.start(one.path(), {});
        b.start(two.path(), {});
        QCOMPARE(a.line(), QByteArray("primary"));
        QCOMPARE(b.line(), QByteArray("primary"));
        QVERIFY(SingleInstance::serverName(one.path()).value() != SingleInstance::serverName(two.path()).value());
    }

    // The socket is in the data folder, which only the user may enter: the name earlier versions
    // used in the shared temporary folder, held by another process, neither stops a launch nor
    // receives its arguments; the socket goes when its holder quits, and when it is sent SIGTERM.
    void aNameHeldElsewhereDoesNotCatchTheHandOver_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("quit") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void aNameHeldElsewhereDoesNotCatchTheHandOver()
    {
        QFETCH(bool, terminated);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data/Nimbrel"));
        const QString oldName = QStringLiteral("nimbrel-")
                              + Sha256::hex(QDir::cleanPath(QDir(folder).absolutePath()).toUtf8()).left(32);
        QLocalServer squatter;
        squatter.setSocketOptions(QLocalServer::WorldAccessOption);
        QLocalServer::removeServer(oldName);
        QVERIFY(squatter.listen(oldName));
        int taken = 0;
        connect(&squatter, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket *socket = squatter.nextPendingConnection()) {
                ++taken;
                socket->write("ok\n"); // as the real holder would answer
                socket->disconnectFromServer();
            }
        });

        Child first;
        first.start(folder, {});
        QCOMPARE(first.line(), QByteArray("primary"));
        const QString socket = SingleInstance::serverName(folder).value();
        QVERIFY2(socket.startsWith(QDir(folder).absolutePath() + u'/'), qPrintable(socket));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        Child later;
        later.start(folder, {QStringLiteral("x")});
        QCOMPARE(later.line(), QByteArray("handed"));
        QCOMPARE(first.line(), QByteArray("activated [\"x\"]"));
        QVERIFY(QFileInfo::exists(socket));

        if (terminated)
            ::kill(pid_t(first.process->processId()), SIGTERM);
        else
            first.process->write("quit\n");
        QCOMPARE(first.finished(), 0);
        QVERIFY(!QFileInfo::exists(socket));
        QCoreApplication::processEvents();
        QCOMPARE(taken, 0);
    }

    // The socket lives only in a folder the user alone can enter. With a data folder too long for
    // a socket address, the runtime folder serves when it is private; when it is open to others
    // or missing, no socket is made anywhere (the shared temporary folder least of all), the first
    // launch still runs, and a later one says why it cannot reach it.
    void socketOnlyInPrivateFolders_data()
    {
        QTest::addColumn<int>("runtimeMode"); // 0: no runtime folder
        QTest::addColumn<bool>("serves");
        QTest::newRow("private runtime folder") << 0700 << true;
        QTest::newRow("runtime folder open to others") << 0755 << false;
        QTest::newRow("no runtime folder") << 0 << false;
    }
    void socketOnlyInPrivateFolders()
    {
        QFETCH(int, runtimeMode);
        QFETCH(bool, serves);
        QTemporaryDir home;
        QTemporaryDir runtime;
        const QString folder = home.filePath(QStringLiteral("data/") + QString(120, u'd') + QStringLiteral("/Nimbrel"));
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            if (wasSet)
                qputenv("XDG_RUNTIME_DIR", saved);
            else
                qunsetenv("XDG_RUNTIME_DIR");
        });
        if (runtimeMode) {
            QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), mode_t(runtimeMode)), 0);
            qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        const QString hashed = QStringLiteral("nimbrel-")
                             + Sha256::hex(QDir::cleanPath(QDir(folder).absolutePath()).toUtf8()).left(32);
        const auto name = SingleInstance::serverName(folder);
        QCOMPARE(name.has_value(), serves);
        if (serves)
            QCOMPARE(*name, runtime.filePath(hashed));

        Child first;
        first.start(folder, {});
        QCOMPARE(first.line(), QByteArray("primary"));
        Child later;
        later.start(folder, {QStringLiteral("x")});
        if (serves) {
            QCOMPARE(later.line(), QByteArray("handed"));
            QCOMPARE(first.line(), QByteArray("activated [\"x\"]"));
        } else {
            QCOMPARE(QString::fromUtf8(later.line()),
                     u"failed "_qs + L10n::tr(QStringLiteral("同一数据文件夹已有一个程序在运行。数据文件夹的路径过长，"
                                                             "且没有只属于当前用户的运行文件夹，无法通知它，请切换到已打开的窗口。")));
            QCOMPARE(later.finished(), 2);
            QVERIFY(QDir(runtime.path()).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).isEmpty());
        }
        QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath(hashed)));
        first.process->write("quit\n");
        QCOMPARE(first.finished(), 0);
    }
};

int main(int argc, char **argv)
{
    NimbrelTest::prepareRun("tst_app_instance");
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestAppInstance test;
    return NimbrelTest::finishRun(NimbrelTest::exec(&test, argc, argv));
}

#include "tst_app_instance.moc"
