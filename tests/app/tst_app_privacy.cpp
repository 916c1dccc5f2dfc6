// The application's start leaves nothing another local user could read, write or slip in, at
// any umask: the real application started under umask 000, and this program started again as a
// child that starts as the application does and then compiles a QML document at run time.

#include "api/AppDiagnostics.h"
#include "app/ApplicationStartup.h"
#include "app/BrandAssets.h"
#include "platform/UserDefaults.h"
#include "runner/TestRun.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const char *const kChildFlag = "--start-as-child";
constexpr int waitMs = 120'000;

// The child: with "app", starts as the application does (before and after the application
// object), then compiles the QML document given and prints the object name it made.
int runChild(int argc, char **argv)
{
    const bool asApplication = qstrcmp(argv[2], "app") == 0;
    const QString document = QString::fromLocal8Bit(argv[3]);
    if (asApplication)
        ApplicationStartup::keepCompiledQmlOffDisk();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(CorvaneBrandAssets::productName);
    if (asApplication) {
        ApplicationStartup::protectPrivateFolders();
        UserDefaults::standard().setValue(u"nimbrel.test.child"_s, true);
        UserDefaults::standard().sync();
        AppDiagnostics::recordSynchronously(u"child started"_s, u"Test"_s, u"start"_s, AppDiagnostics::Level::Info);
    }
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl::fromLocalFile(document));
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(object->objectName()));
    return 0;
}

// Folders of a home of its own; none exists until someone makes it.
QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    for (const QString &name : {u"QML_DISK_CACHE_PATH"_s, u"QML_DISABLE_DISK_CACHE"_s, u"QML_FORCE_DISK_CACHE"_s})
        environment.remove(name);
    return environment;
}

struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        bool openUmask = false)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (openUmask)
        process.setChildProcessModifier([] { ::umask(0); });
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(scaledWaitMs(waitMs))) {
        process.kill();
        process.waitForFinished();
        result.errors = u"did not end"_s;
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

Run runChildProcess(const QString &mode, const QString &document, const QProcessEnvironment &environment,
                    bool openUmask = false)
{
    return run(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), mode, document},
               environment, openUmask);
}

bool writeDocument(const QString &path, const QByteArray &name, const QDateTime &modified)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("import QtQml\nQtObject { objectName: \"" + name + "\" }\n");
    file.close();
    // The same time as before: a compiled copy of the old text looks current.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Watches folders for anything opened, made or changed in them.
class FolderWatch {
public:
    FolderWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool add(const QString &folder)
    {
        return m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                                 IN_OPEN | IN_ACCESS | IN_CREATE | IN_MODIFY | IN_MOVED_TO) >= 0;
    }
    // The names of what was touched since the watch began; the kernel queued them as it happened.
    QStringList touched()
    {
        QStringList names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
            if (size <= 0)
                return names;
            for (ssize_t at = 0; at < size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                names.append(event->len ? QString::fromLocal8Bit(event->name) : u"(the folder)"_s);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

// Everything under `root` that someone other than its owner may write, links aside.
QStringList openToOthers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        if ((info.st_mode & 022) != 0)
            found.append(QString::number(info.st_mode & 07777, 8) + u' ' + path);
    }
    return found;
}
} // namespace

class TestAppPrivacy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A compiled QML file planted where Qt keeps its cache, by default or where the environment
    // points it, is loaded instead of the document by a plain Qt program; the application starts
    // so that it never even opens one, and compiles the document itself.
    void plantedCompiledQmlIsNeverOpened()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment environment = homeEnvironment(home.path());
        const QString document = home.filePath(u"Probe.qml"_s);
        const QDateTime modified = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QVERIFY(writeDocument(document, "planted", modified));

        // Qt compiles it once and keeps the result in its cache folder.
        Run plain = runChildProcess(u"plain"_s, document, environment);
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(plain.output, u"planted"_s);
        const QString defaultPlace = home.filePath(u".cache/nimbrel/qmlcache"_s);
        const QStringList compiled = QDir(defaultPlace).entryList({u"*.qmlc"_s}, QDir::Files);
        QCOMPARE(compiled.size(), 1);
        const QString configuredPlace = home.filePath(u"configured"_s);
        QVERIFY(QDir().mkpath(configuredPlace));
        QVERIFY(QFile::copy(QDir(defaultPlace).filePath(compiled.first()), QDir(configuredPlace).filePath(compiled.first())));

        // The document changes; the planted copies of the old one are taken in its place.
        QVERIFY(writeDocument(document, "genuine", modified));
        QProcessEnvironment configured = environment;
        configured.insert(u"QML_DISK_CACHE_PATH"_s, configuredPlace);
        QCOMPARE(runChildProcess(u"plain"_s, document, environment).output, u"planted"_s);
        QCOMPARE(runChildProcess(u"plain"_s, document, configured).output, u"planted"_s);

        FolderWatch watch;
        QVERIFY(watch.add(defaultPlace));
        QVERIFY(watch.add(configuredPlace));
        QProcessEnvironment forced = configured;
        forced.insert(u"QML_FORCE_DISK_CACHE"_s, u"1"_s);
        for (const QProcessEnvironment &each : {environment, configured, forced}) {
            const Run started = runChildProcess(u"app"_s, document, each);
            QVERIFY2(started.exitCode == 0, qPrintable(started.errors));
            QCOMPARE(started.output, u"genuine"_s);
        }
        const QStringList touched = watch.touched();
        QVERIFY2(touched.isEmpty(), qPrintable(touched.join(u", ")));
    }

    // Under umask 000, the application's start (the real one, through its smoke run) and a QML
    // document compiled at run time leave no folder or file in the user's folders that anyone
    // but the user may write.
    void startUnderAnOpenUmaskLeavesNothingWritableByOthers()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = homeEnvironment(home.path());
        const QString document = home.filePath(u"Probe.qml"_s);
        QVERIFY(writeDocument(document, "genuine", QDateTime::currentDateTimeUtc()));

        QProcessEnvironment smoke = environment;
        smoke.insert(u"NIMBREL_ROUTE_PERF_SMOKE"_s, u"1"_s);
        smoke.insert(u"NIMBREL_ROUTE_PERF_SMOKE_QUIT"_s, u"1"_s);
        const Run application = run(QStringLiteral(NIMBREL_APP_EXECUTABLE), {}, smoke, true);
        QVERIFY2(application.exitCode == 0, qPrintable(application.errors.right(2000)));
        const Run child = runChildProcess(u"app"_s, document, environment, true);
        QVERIFY2(child.exitCode == 0, qPrintable(child.errors));
        QCOMPARE(child.output, u"genuine"_s);

        // Both wrote there: the walk looks at something.
        QVERIFY(QFileInfo::exists(home.filePath(u".config/Nimbrel"_s)));
        QVERIFY(QFileInfo::exists(home.filePath(u".local/share/Nimbrel"_s)));
        const QStringList open = openToOthers(home.path());
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    NimbrelTest::prepareRun("tst_app_privacy");
    QCoreApplication app(argc, argv);
    TestAppPrivacy test;
    return NimbrelTest::finishRun(NimbrelTest::exec(&test, argc, argv));
}

#include "tst_app_privacy.moc"
