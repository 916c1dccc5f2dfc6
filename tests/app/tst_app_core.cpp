/*
 * Checks the app's core services against the real classes: start-up, brand images, language
 * look-up, execution gates, quitting, navigation, layout, server time and the keychain stores.
 * Most cases are tables, with a _data slot feeding the test of the same name, and many work on
 * shared singletons or settings, so they reset counters or put values back. What happens as a
 * process exits cannot be seen from inside it, so two tests start this executable again with a
 * flag. runAppCore looks for those flags before a test object exists and runs the child instead.
 * The parent then judges its output, exit code and written file.
 */
#include "KeyringGuard.h"
#include "core/CoroutineLambda.h"

#include "app/AppQuitPreparation.h"
#include "app/ApplicationStartup.h"
#include "app/BrandAssets.h"
#include "app/ExecutionGates.h"
#include "app/FlowArrangement.h"
#include "app/KeychainStores.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "core/ProcessEnd.h"
#include "app/Navigation.h"
#include "app/ServerDateTimeDisplay.h"
#include "app/SubsystemEntryPoints.h"
#include "app/TaskSleep.h"
#include "app/WindowGeometry.h"
#include "platform/BundleInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/ClientLog.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QFile>
#include <QRegularExpression>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QWaitCondition>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QProcess>
#include <QScopeGuard>
#include <cstring>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace tst_app_core {

// runAppCore expects this at argv[1] with nothing after it. The parent passes the test's name in
// front of the flag, so that name has to be taken off before runAppCore sees the arguments.
const char *const kKeychainHeldChildFlag = "--keychain-held-at-quit";
// Destroyed by the exit, first of the statics: the keychain's thread still running then would go
// on, once answered, through the D-Bus connections the exit destroys after.
struct KeychainWitness {
    // Linux lists each thread of the process as a folder under /proc/self/task, whose comm file
    // holds the thread's name and a line break; hence the trimming before the comparison. A thread
    // that ends during the walk just fails to open and is skipped.
    ~KeychainWitness()
    {
        QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            QFile name(tasks.next() + QStringLiteral("/comm"));
            if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Keychain") {
                std::fputs("the keychain's thread still running as the exit destroys the statics\n", stderr);
                // Ends the process on the spot, without the remaining static destructors. The code
                // 3 makes the parent's check for exit code 0 fail, and the parent forwards stderr,
                // so the line above shows up in the test's output.
                std::_Exit(3);
            }
        }
    }
};

// The child: a setting written before or after the quit began, then the bounded end (a thread
// still held as the exit comes).
const char *const kSettingAtBoundedEndFlag = "--setting-at-bounded-end";
// Shared by both processes: the child writes its value under this key, and the parent looks the
// key up in the settings file and in the child's error text.
const QString kEndSettingKey = QStringLiteral("nimbrel.test.keptAtEnd");

// QTest runs the private slots in the order they are declared, on one object, under a
// QCoreApplication without a GUI. State left in a singleton or in the standard settings therefore
// reaches the later cases.
class TestAppCore : public QObject {
    Q_OBJECT

private:
    // Raised by the observer set up in initTestCase. The gates are shared by the whole process, so
    // a test sets this to zero right before the steps it wants to count.
    int m_gateNotifications = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // Observed once for the whole run. AppUpdateBusinessGate announces its changes under the
        // same notification, which is why busySources can count with the same member.
        NotificationCenter::defaultCenter().observe(MerchantRemarkExecutionGate::changedNotification, this,
                                                    [this](const QVariant &) { ++m_gateNotifications; });
    }

    // Start-up

    void startUpRemovesSavedStateAndTurnsRestorationOff_data()
    {
        QTest::addColumn<bool>("leftover");
        QTest::newRow("leftover saved-state folder") << true;
        QTest::newRow("no saved-state folder") << false;
    }

    void startUpRemovesSavedStateAndTurnsRestorationOff()
    {
        QFETCH(bool, leftover);
        QTemporaryDir home;
        // HOME is pointed at the temporary folder only around the calls that derive a path from it
        // and is put back at once, so other code in this process goes on using the real one.
        const QByteArray previousHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        const QString folder = ApplicationStartup::savedStateFolder();
        qputenv("HOME", previousHome);
        QCOMPARE(folder, home.path() + QStringLiteral("/Library/Saved Application State/") + BundleInfo::bundleIdentifier() +
                             QStringLiteral(".savedState"));
        // The leftover has a file inside a subfolder, so a removal that only handles an empty or
        // flat folder would fail the check below.
        if (leftover) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/windows")));
            QFile file(folder + QStringLiteral("/windows/data.data"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Both settings start in the state opposite to the wanted one, the first stored as true
        // and the second absent, so the checks below cannot pass on values that were already
        // there.
        UserDefaults::standard().setValue(QStringLiteral("NSQuitAlwaysKeepsWindows"), true);
        UserDefaults::standard().remove(QStringLiteral("ApplePersistenceIgnoreState"));

        qputenv("HOME", home.path().toUtf8());
        ApplicationStartup::disableStateRestoration();
        ApplicationStartup::disableStateRestoration(); // runs several times per launch
        qputenv("HOME", previousHome);

        QVERIFY(!QFileInfo::exists(folder));
        // Only the application's own saved-state folder may go, not the folders above it.
        QVERIFY(QFileInfo(home.path()).isDir());
        // The fallback given to each read is the opposite of the expected value. A missing key
        // would return that fallback and fail, so passing proves that the value was really stored.
        QCOMPARE(UserDefaults::standard().boolValue(QStringLiteral("NSQuitAlwaysKeepsWindows"), true), false);
        QCOMPARE(UserDefaults::standard().boolValue(QStringLiteral("ApplePersistenceIgnoreState"), false), true);
    }

    // The modes under the private folders are walked once per installed version: a file an
    // earlier version left open is closed by the first start of this one, a second start walks
    // nothing, and the next version walks again.
    void privateModesAreCheckedOncePerVersion()
    {
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("Nimbrel"));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/history")));
        const QString marker = data + QStringLiteral("/.private-modes");
        // Creates an empty file and then sets its mode to 0644 explicitly, because the mode a new
        // file gets depends on the umask of whoever runs the test.
        const auto open = [&](const QString &name) {
            QFile file(data + u'/' + name);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.close();
            return ::chmod(QFile::encodeName(file.fileName()).constData(), 0644) == 0;
        };
        const auto mode = [&](const QString &name) {
            struct stat info {};
            ::stat(QFile::encodeName(data + u'/' + name).constData(), &info);
            // Keeps the nine permission bits and drops the file type. The struct starts zeroed, so
            // a file that cannot be read gives 0, which matches none of the modes expected below.
            return int(info.st_mode & 0777);
        };
        QVERIFY(open(QStringLiteral("history/old.sqlite")));
        // The result tells whether the folders were walked. The first call finds no marker, walks,
        // narrows 0644 to 0600 and leaves the marker behind, itself readable by the owner only.
        QVERIFY(ApplicationStartup::protectPrivateFolders({data}, marker, QStringLiteral("1.0.0-1")));
        QCOMPARE(mode(QStringLiteral("history/old.sqlite")), 0600);
        QCOMPARE(mode(QStringLiteral(".private-modes")), 0600);

        QVERIFY(open(QStringLiteral("history/later.sqlite")));
        // The marker already names this version, so the call returns false and the newer file
        // keeps 0644. That unchanged mode is the proof that nothing was walked.
        QVERIFY(!ApplicationStartup::protectPrivateFolders({data}, marker, QStringLiteral("1.0.0-1")));
        QCOMPARE(mode(QStringLiteral("history/later.sqlite")), 0644);

        // The marker holds 1.0.0-1 and the call brings 1.0.1-2, so the walk happens again, reaches
        // later.sqlite and records the new version. The same call once more returns false.
        QVERIFY(ApplicationStartup::protectPrivateFolders({data}, marker, QStringLiteral("1.0.1-2")));
        QCOMPARE(mode(QStringLiteral("history/later.sqlite")), 0600);
        QVERIFY(!ApplicationStartup::protectPrivateFolders({data}, marker, QStringLiteral("1.0.1-2")));
    }

    void uncaughtExceptionMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QString>("message");
        QTest::newRow("name and reason") << QStringLiteral("std::runtime_error") << QStringLiteral("disk full")
                                         << QStringList{QStringLiteral("0 nimbrel main"), QStringLiteral("1 libc start")}
                                         << QStringLiteral("std::runtime_error: disk full\n0 nimbrel main\n1 libc start");
        // An empty reason is replaced by the word "unknown", so the first line always has the form
        // "name: reason".
        QTest::newRow("no reason") << QStringLiteral("NSRangeException") << QString() << QStringList{QStringLiteral("0 f")}
                                   << QStringLiteral("NSRangeException: unknown\n0 f");
        // The line break belongs to the first line and not to the stack, so an empty stack still
        // leaves "E: r" with a line break at its end.
        QTest::newRow("no stack") << QStringLiteral("E") << QStringLiteral("r") << QStringList{} << QStringLiteral("E: r\n");
    }

    void uncaughtExceptionMessage()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QStringList, stack);
        QFETCH(QString, message);
        QCOMPARE(ApplicationStartup::uncaughtExceptionMessage(name, reason, stack), message);
    }

    void updateChecksStartUnlessTheTestConsoleOpens_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("production");
        QTest::addColumn<bool>("started");
        const QStringList plain{QStringLiteral("nimbrel")};
        const QStringList console{QStringLiteral("nimbrel"), QStringLiteral("--local-live-test")};
        // The flag counts only outside production. With the same arguments, a development build
        // opens the console and starts no checks, while a production build ignores the flag and
        // starts them.
        QTest::newRow("plain start") << plain << false << true;
        QTest::newRow("--local-live-test") << console << false << false;
        QTest::newRow("--local-live-test in production") << console << true << true;
    }

    void updateChecksStartUnlessTheTestConsoleOpens()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, production);
        QFETCH(bool, started);
        const QVariantMap info{{QStringLiteral("NimbrelEnvironment"),
                                production ? QStringLiteral("production") : QStringLiteral("development")}};
        // An installed copy with a feed: only the test console keeps the checks from starting.
        AppUpdateService::Dependencies dependencies;
        // The feed is a loopback address and is never expected to answer: the test asks only
        // whether the automatic checks were started, not what they found.
        dependencies.feedURL = QUrl(QStringLiteral("https://127.0.0.1:9/linux/x86_64/releases.json"));
        dependencies.currentVersion = QStringLiteral("1.0.0");
        dependencies.currentBuild = QStringLiteral("1");
        dependencies.isInstalled = true;
        dependencies.downloadDirectory = QDir::temp().filePath(QStringLiteral("nimbrel-updates-unused"));
        AppUpdateService updates(std::move(dependencies));
        ApplicationStartup::startUpdateChecksAfterLaunch(updates, arguments, info);
        QCOMPARE(updates.hasStartedAutomaticChecks(), started);
    }

    // Brand assets

    void brandImageLookup_data()
    {
        // Files of the main bundle and of the resource bundle; ":broken" marks a file that is no image.
        QTest::addColumn<QStringList>("mainFiles");
        QTest::addColumn<QStringList>("bundleFiles");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("icon");
        const QString iconPng = QStringLiteral("AppIcon.png");
        const QString iconIcns = QStringLiteral("AppIcon.icns");
        const QString logoPng = QStringLiteral("BrandLogo.png");
        QTest::newRow("logo falls back to the icon") << QStringList{} << QStringList{iconIcns}
                                                     << QStringLiteral("bundle/AppIcon.icns") << QStringLiteral("bundle/AppIcon.icns");
        // The name is searched through both folders before the fallback is tried. The main folder
        // holds only an icon and the resource folder a logo, and the logo is taken from the second
        // folder rather than the icon from the first.
        QTest::newRow("a logo anywhere beats the icon") << QStringList{iconPng} << QStringList{logoPng}
                                                        << QStringLiteral("bundle/BrandLogo.png") << QStringLiteral("main/AppIcon.png");
        // The icon column is empty because neither folder has an AppIcon file; a logo never takes
        // the place of a missing icon.
        QTest::newRow("main bundle wins") << QStringList{logoPng} << QStringList{logoPng}
                                          << QStringLiteral("main/BrandLogo.png") << QString();
        // The folder decides before the extension does. icns is the preferred extension, yet the
        // png in the main folder wins over the icns in the resource folder; the next row shows
        // icns winning within one folder.
        QTest::newRow("main bundle wins whatever the extension") << QStringList{iconPng} << QStringList{iconIcns}
                                                                 << QStringLiteral("main/AppIcon.png") << QStringLiteral("main/AppIcon.png");
        QTest::newRow("icns before png") << QStringList{iconPng, iconIcns} << QStringList{}
                                         << QStringLiteral("main/AppIcon.icns") << QStringLiteral("main/AppIcon.icns");
        QTest::newRow("a file that is no image is passed over")
            << QStringList{QStringLiteral("BrandLogo.png:broken"), QStringLiteral("AppIcon.icns:broken"), iconPng} << QStringList{}
            << QStringLiteral("main/AppIcon.png") << QStringLiteral("main/AppIcon.png");
        QTest::newRow("nothing") << QStringList{} << QStringList{} << QString() << QString();
    }

    void brandImageLookup()
    {
        QFETCH(QStringList, mainFiles);
        QFETCH(QStringList, bundleFiles);
        QFETCH(QString, logo);
        QFETCH(QString, icon);
        QTemporaryDir root;
        const QStringList folders{root.filePath(QStringLiteral("main")), root.filePath(QStringLiteral("bundle"))};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(QDir().mkpath(folders[i]));
            for (const QString &entry : (i == 0 ? mainFiles : bundleFiles)) {
                // Takes the part before the colon, so "BrandLogo.png:broken" creates
                // BrandLogo.png. An entry without a colon is used whole.
                const QString name = entry.section(u':', 0, 0);
                QFile file(folders[i] + u'/' + name);
                QVERIFY(file.open(QIODevice::WriteOnly));
                if (entry.endsWith(u":broken")) {
                    file.write("not an image");
                } else {
                    // Every picture is a PNG stream; the reader recognises it whatever the file's extension.
                    QImage picture(4, 4, QImage::Format_RGB32);
                    picture.fill(Qt::red);
                    QVERIFY(picture.save(&file, "PNG"));
                }
            }
        }
        // Turns a found path into the short form of the table, such as "main/AppIcon.png". An
        // absent path becomes an empty string, which equals the empty QString() of the rows that
        // expect nothing.
        auto relative = [&root](const std::optional<QString> &path) {
            return path ? QDir(root.path()).relativeFilePath(*path) : QString();
        };
        QCOMPARE(relative(CorvaneBrandAssets::logoImagePath(folders)), logo);
        QCOMPARE(relative(CorvaneBrandAssets::imagePath(folders, QStringLiteral("AppIcon"),
                                                        {QStringLiteral("icns"), QStringLiteral("png")})), icon);
        // The loaded image and the path look-up have to agree: there is an image exactly when a
        // path was expected.
        QCOMPARE(CorvaneBrandAssets::image(folders, QStringLiteral("AppIcon"), {QStringLiteral("icns"), QStringLiteral("png")}).has_value(),
                 !icon.isEmpty());
    }

    // Language choice

    void languageChoiceIsStoredAndAnnounced()
    {
        QObject context;
        int announcements = 0;
        NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, &context,
                                                    [&announcements](const QVariant &) { ++announcements; });
        auto &language = AppLocalization::shared();
        QSignalSpy changed(&language, &AppLocalization::codeChanged);
        // The same language comes twice in a row on purpose, to show that a repeated choice is not
        // dropped as unchanged.
        for (const QString &code : {QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("fil")}) {
            language.setCode(code);
            QCOMPARE(UserDefaults::standard().string(QStringLiteral("nimbrel.app.language")), std::optional<QString>(code));
            QCOMPARE(language.code(), code);
        }
        QCOMPARE(announcements, 3); // the same language again is written and announced again
        QCOMPARE(changed.size(), 3);
        // The loop ended on "fil", so the look-up without an explicit language now answers in
        // Filipino.
        QCOMPARE(L10n::tr(QStringLiteral("登录")), QStringLiteral("Mag-sign In"));
        // Takes the stored choice out of the shared settings again, so that the cases after this
        // one do not run in Filipino.
        UserDefaults::standard().remove(AppLocalization::languageKey);
    }

    // The language is read once per change, yet every change is seen by the next text looked
    // up: in what answers the change, on a worker thread that looked texts up before, and when
    // the stored choice is written or removed directly.
    void languageSwitchIsSeenAtOnce()
    {
        const QString key = QStringLiteral("登录");
        const auto expected = [&key](const QString &code) { return LocalizationCatalog::shared().text(key, code); };
        // A precondition of the whole test: if both languages had the same text, a stale answer
        // after the switch could not be told from a fresh one.
        QVERIFY(expected(QStringLiteral("ja")) != expected(QStringLiteral("ko")));
        auto &language = AppLocalization::shared();
        QString seenInChange;
        QObject context;
        // The context object lives in this thread, so the look-up runs directly inside setCode. It
        // would catch a change that is announced before the new language is in place.
        connect(&language, &AppLocalization::codeChanged, &context, [&] { seenInChange = L10n::tr(key); });

        QMutex mutex;
        QWaitCondition asked;
        QString request;
        QString answer;
        bool done = false;
        // A worker that keeps its thread between look-ups, as a pipeline thread does.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            QMutexLocker lock(&mutex);
            while (!done) {
                // A request that is not empty is the sign that work is waiting, and clearing it is
                // the sign that the answer is ready. Both are read and changed only under the
                // mutex.
                if (!request.isEmpty()) {
                    answer = L10n::tr(request);
                    request.clear();
                    asked.wakeAll();
                }
                // Waiting releases the mutex and takes it again on waking. One condition serves
                // both directions, so each side checks its own state again in a loop instead of
                // trusting a wake-up.
                asked.wait(&mutex);
            }
        }));
        worker->start();
        const auto onWorker = [&] {
            QMutexLocker lock(&mutex);
            request = key;
            asked.wakeAll();
            // Waits until the worker has emptied the request. The lock is held again at that
            // point, so the answer read next belongs to this request.
            while (!request.isEmpty())
                asked.wait(&mutex);
            return answer;
        };

        // Goes back to the first language at the end, so that a text kept from the first round
        // would be caught as well as one kept from the second.
        for (const QString &code : {QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("ja")}) {
            language.setCode(code);
            QCOMPARE(seenInChange, expected(code));
            QCOMPARE(L10n::tr(key), expected(code));
            QCOMPARE(onWorker(), expected(code));
        }
        // Writes the setting without going through setCode, so no codeChanged is there to help;
        // the look-up has to notice the new value by itself, on both threads.
        UserDefaults::standard().setValue(AppLocalization::languageKey, QStringLiteral("ko"));
        QCOMPARE(L10n::tr(key), expected(QStringLiteral("ko")));
        QCOMPARE(onWorker(), expected(QStringLiteral("ko")));
        UserDefaults::standard().remove(AppLocalization::languageKey);
        // With no stored choice the language follows the system's preferred list. The expected
        // code is worked out from its first entry, so the test holds on a machine set to another
        // language.
        const QString system = LocalizationCatalog::normalize(AppLocalization::preferredLanguages().value(0));
        QCOMPARE(L10n::tr(key), expected(system));
        QCOMPARE(onWorker(), expected(system));

        {
            // The flag is set under the mutex and followed by a wake-up. Otherwise the worker
            // could go on sleeping in its wait, and joining the thread below would never return.
            QMutexLocker lock(&mutex);
            done = true;
            asked.wakeAll();
        }
        worker->wait();
    }

    // Execution gate and busy gate

    void gateExcludesSecondHolder_data()
    {
        QTest::addColumn<bool>("firstIsRemark");
        QTest::addColumn<bool>("secondIsRemark");
        // The table covers the four pairings of the two kinds of holder. They share one gate, so
        // whichever came first keeps the other out, including a second one of its own kind.
        QTest::newRow("logout during remark run") << true << false;
        QTest::newRow("logout during logout") << false << false;
        QTest::newRow("remark during remark") << true << true;
        QTest::newRow("remark during logout") << false << true;
    }

    void gateExcludesSecondHolder()
    {
        QFETCH(bool, firstIsRemark);
        QFETCH(bool, secondIsRemark);
        auto &gate = MerchantRemarkExecutionGate::shared();
        m_gateNotifications = 0;
        // Both calls return an optional lease, which is empty when the gate is already taken. The
        // first lease has to be kept, because only it can free the gate.
        auto begin = [&gate](bool remark) {
            return remark ? gate.beginRemarkExecution(QStringLiteral("u"), QStringLiteral("r")) : gate.beginAccountTransition();
        };
        const auto first = begin(firstIsRemark);
        QVERIFY(first);
        QVERIFY(!begin(secondIsRemark));
        QCOMPARE(gate.isRemarkExecutionActive(), firstIsRemark);
        // A held execution gate also puts off updates, although no busy source was set.
        QVERIFY(AppUpdateBusinessGate::isUpdateDeferred());
        gate.finish(*first);
        gate.finish(*first);
        QVERIFY(!gate.isOccupied());
        // One announcement for taking the gate and one for freeing it. The refused second holder
        // and the repeated finish of the same lease change nothing and announce nothing.
        QCOMPARE(m_gateNotifications, 2);
    }

    void leaseGuardFreesGateOnceOnThrow()
    {
        auto &gate = MerchantRemarkExecutionGate::shared();
        m_gateNotifications = 0;
        try {
            // The guard takes over the lease, and the exception destroys the guard on its way out.
            // The two announcements checked below are the taking and that single release.
            ExecutionLeaseGuard guard(*gate.beginAccountTransition());
            throw std::runtime_error("fails midway");
        } catch (const std::runtime_error &) {
        }
        QVERIFY(!gate.isOccupied());
        QCOMPARE(m_gateNotifications, 2);
        // A stale lease does not free a newer holder.
        const auto stale = gate.beginAccountTransition();
        // Finished right away, so the lease kept in stale no longer stands for a holder.
        gate.finish(*stale);
        // Takes the gate anew with blanks around both ids. The lease holds them trimmed, so "
        // u1\n" is read back as "u1".
        const auto current = gate.beginRemarkExecution(QStringLiteral(" u1\n"), QStringLiteral("r1 "));
        // The gate is occupied again, but by another lease. Finishing has to compare leases and
        // not just clear the gate, or a late release would let a second run start beside the
        // current one.
        gate.finish(*stale);
        QVERIFY(gate.isRemarkExecutionActive());
        QCOMPARE(current->remarkUserId(), QStringLiteral("u1"));
        QCOMPARE(current->remarkRequestId(), QStringLiteral("r1"));
        gate.finish(*current);
    }

    void busySources()
    {
        auto &gate = AppUpdateBusinessGate::shared();
        m_gateNotifications = 0;
        QVERIFY(!gate.isBusy());
        // A source name of blanks only is ignored: it makes nothing busy and announces nothing.
        gate.setBusy(true, QStringLiteral("  \n"));
        QCOMPARE(m_gateNotifications, 0);
        // Names are trimmed, so this call and the next mean the same source. Sources are a set and
        // not a counter: two calls with true are undone by a single false.
        gate.setBusy(true, QStringLiteral(" live-room.connection "));
        gate.setBusy(true, QStringLiteral("live-room.connection"));
        QVERIFY(gate.isBusy());
        gate.setBusy(false, QStringLiteral("live-room.connection"));
        gate.setBusy(false, QStringLiteral("live-room.connection"));
        QVERIFY(!gate.isBusy());
        // Only the step from idle to busy and the step back are announced. The repeated calls in
        // between leave the state as it was.
        QCOMPARE(m_gateNotifications, 2);
        {
            // The guard keeps its source busy for this block. The prefix gets a unique ending, so
            // two guards of the same kind would not end each other's source.
            BusySourceGuard guard(BusySourceGuard::uniqueSource(QStringLiteral("printer-test.raw-send.")));
            QVERIFY(AppUpdateBusinessGate::isUpdateDeferred());
        }
        QVERIFY(!AppUpdateBusinessGate::isUpdateDeferred());
    }

    // Quitting waits for every preparation at once, but never longer than its limit, and a
    // failing one does not stop the others.
    void quitWaitsForItsPreparations()
    {
        AppQuitPreparation &quit = AppQuitPreparation::shared();
        // With nothing to wait for the answer is true at once, even under a limit of one
        // millisecond.
        QVERIFY(quit.runBeforeQuit(std::chrono::milliseconds(1))); // nothing registered
        QStringList ended;
        CancellationToken release;
        // The token is captured by value, yet cancelling the outer one ends the waits of these
        // coroutines, since the copies share their state. ended is captured by reference, so no
        // coroutine may still be running when this function returns.
        const auto after = coroutineLambda([&ended, release](int ms, QString name, bool fails) -> QCoro::Task<void> {
            auto wait = sleepUnlessCancelled(ms, release);
            co_await std::move(wait);
            ended.append(name);
            if (fails)
                throw std::runtime_error("refused");
        });
        const QUuid slow = QUuid::createUuid(), failing = QUuid::createUuid(), quick = QUuid::createUuid();
        quit.add(slow, [&] { return after(150, u"slow"_qs, false); });
        quit.add(failing, [&] { return after(10, u"failing"_qs, true); });
        quit.add(quick, [&, quick] {
            // Changes the list of preparations while it is being run, which the run has to
            // tolerate. The check after it shows that the removal took effect.
            AppQuitPreparation::shared().remove(quick); // removing itself while running is fine
            return after(1, u"quick"_qs, false);
        });
        QVERIFY(quit.runBeforeQuit());
        // The order is that of ending and not of adding. The waits of 1, 10 and 150 ms start
        // together; run one after another they would have given slow, failing, quick. The handler
        // that throws counts as ended, so the result is still true.
        QCOMPARE(ended, (QStringList{u"quick"_qs, u"failing"_qs, u"slow"_qs}));
        QVERIFY(!quit.contains(quick));

        quit.add(slow, [&] { return after(60'000, u"stuck"_qs, false); }); // replaces the slow one
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!quit.runBeforeQuit(std::chrono::milliseconds(100)));
        // A wide margin for slow machines that still tells the two outcomes apart: the limit is
        // 100 ms, while the stuck handler would have taken 60 seconds.
        QVERIFY(timer.elapsed() < 30'000);
        quit.remove(slow);
        quit.remove(failing);
        release.cancel(); // the handlers left running end before their captures go
        // Cancelling only wakes the sleeping coroutine; it goes on once the event loop runs. The
        // wait here gives it that time before ended goes out of scope.
        QTRY_VERIFY(ended.contains(u"stuck"_qs));
    }

    // Every quit leaves a line in the client log saying what asked for it and whether a live was
    // ended.
    void quitLeavesALineSayingWhy_data()
    {
        using Cause = AppQuitPreparation::Cause;
        QTest::addColumn<int>("cause");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("line");
        QTest::newRow("Ctrl+Q, a live") << int(Cause::quitCommand) << true
                                        << u"Quitting, asked by the Quit command (Ctrl+Q); ended: the running live"_qs;
        QTest::newRow("Ctrl+W, a live") << int(Cause::closeKey) << true
                                        << u"Quitting, asked by the close key (Ctrl+W); ended: the running live"_qs;
        QTest::newRow("window close") << int(Cause::windowClose) << false
                                      << u"Quitting, asked by the main window's close; no live was running"_qs;
        QTest::newRow("update") << int(Cause::update) << false
                                << u"Quitting, asked by an update; no live was running"_qs;
        QTest::newRow("unnamed") << int(Cause::unknown) << true
                                 << u"Quitting, asked by the application itself; ended: the running live"_qs;
    }
    void quitLeavesALineSayingWhy()
    {
        QFETCH(int, cause);
        QFETCH(bool, live);
        QFETCH(QString, line);
        AppQuitPreparation quit;
        // The preparation itself reports what it ended, while runBeforeQuit is running. Without a
        // report the line says that no live was running.
        quit.add(QUuid::createUuid(), [&quit, live] {
            if (live)
                quit.noteEnded(u"the running live"_qs);
            // The inner lambda captures nothing and is called on the spot, so the returned task
            // refers to nothing that dies with the lambda.
            return []() -> QCoro::Task<void> { co_return; }();
        });
        int quits = 0;
        // No question has been added, so the request is agreed to and the callback runs within
        // this call. The cause given here is what the log line names later.
        quit.requestQuit(AppQuitPreparation::Cause(cause), [&quits] { ++quits; });
        QCOMPARE(quits, 1);
        // The client log is shared and may already hold lines from earlier rows. Its length is
        // noted so that only what this quit adds is searched.
        const qsizetype before = ClientLog::read().size();
        QVERIFY(quit.runBeforeQuit(std::chrono::seconds(30), std::chrono::seconds(30)));
        const QString log = ClientLog::read().mid(before);
        QVERIFY2(log.contains(line), qPrintable(log));
        // One quit leaves exactly one such line, not one for the request and another for the
        // preparations.
        QCOMPARE(log.count(u"Quitting, asked by"_qs), 1);
    }

    // Quitting asks its questions one after another and quits only once all agreed; a question
    // left open or declined agrees to nothing, and a new request asks afresh.
    void quitAsksItsQuestionsFirst()
    {
        int quits = 0;
        const auto quitNow = [&quits] { ++quits; };
        {
            AppQuitPreparation nothingToAsk;
            // Without questions the request is agreed to at once and the callback runs before
            // requestQuit returns.
            nothingToAsk.requestQuit(quitNow);
            QCOMPARE(quits, 1);
            QVERIFY(nothingToAsk.isQuitAgreed());
        }
        quits = 0;
        AppQuitPreparation quit;
        QStringList asked;
        // Collects the proceed callbacks without calling them, which lets the test answer a
        // question late, out of turn or not at all.
        QList<std::function<void()>> open;
        const QUuid agreeing = QUuid::createUuid(), waiting = QUuid::createUuid(), leaving = QUuid::createUuid();
        // Answers from inside its own question, so the next question is asked while this one is
        // still on the call stack.
        quit.addQuestion(agreeing, [&asked](std::function<void()> proceed) {
            asked.append(u"agreeing"_qs);
            proceed();
        });
        quit.addQuestion(waiting, [&asked, &open](std::function<void()> proceed) {
            asked.append(u"waiting"_qs);
            open.append(std::move(proceed));
        });
        QVERIFY(quit.contains(waiting));
        quit.requestQuit(quitNow);
        QCOMPARE(open.size(), 1);
        QCOMPARE(quits, 0);
        QVERIFY(!quit.isQuitAgreed());
        // The window closed again: the question is asked again, and the first one's late answer counts for nothing.
        quit.requestQuit(quitNow);
        QCOMPARE(open.size(), 2);
        // This callback belongs to the first request, which the second one replaced. It must
        // neither quit nor count as an answer to the question now open.
        open.first()();
        QCOMPARE(quits, 0);
        QVERIFY(!quit.isQuitAgreed());
        // Asked in the order added; a question that went away meanwhile is skipped.
        quit.addQuestion(leaving, [&asked](std::function<void()>) { asked.append(u"leaving"_qs); });
        quit.requestQuit(quitNow);
        // The third request has stopped at the waiting question and has not reached this one yet.
        // After the removal nothing is left behind the waiting question, so its answer completes
        // the quit.
        quit.remove(leaving);
        QVERIFY(!quit.contains(leaving));
        QCOMPARE(open.size(), 3);
        open.last()();
        QCOMPARE(quits, 1);
        QVERIFY(quit.isQuitAgreed());
        // Three requests asked two questions each, which makes six entries. "leaving" is not among
        // them, because it was removed before its turn came.
        QCOMPARE(asked, (QStringList{u"agreeing"_qs, u"waiting"_qs, u"agreeing"_qs, u"waiting"_qs, u"agreeing"_qs,
                                     u"waiting"_qs}));
        // Once agreed, closing quits without asking again.
        quit.requestQuit(quitNow);
        // The agreement stays in force: the callback runs a second time, and the list of asked
        // questions keeps its six entries.
        QCOMPARE(quits, 2);
        QCOMPARE(asked.size(), 6);
    }

    // Final preparations (the history's last write) start only once the others have ended or
    // were given up, and have their own limit; one given up is told so (the history then marks
    // the run as quit).
    void finalPreparationsRunLastAndBounded_data()
    {
        QTest::addColumn<int>("otherMs");
        QTest::addColumn<int>("finalMs");
        QTest::addColumn<bool>("inTime");
        QTest::addColumn<QString>("order");
        // The final one needs only 1 ms and the other 30 ms, yet the final one ends last. Started
        // together they would have ended the other way round.
        QTest::newRow("both end") << 30 << 1 << true << u"other,final"_qs;
        // The other preparation uses up its limit and is given up. The final one still runs and
        // ends, but the overall result is false because something was left unfinished.
        QTest::newRow("other given up") << 60'000 << 1 << false << u"final"_qs;
        QTest::newRow("final given up") << 1 << 60'000 << false << u"other"_qs;
    }
    void finalPreparationsRunLastAndBounded()
    {
        QFETCH(int, otherMs);
        QFETCH(int, finalMs);
        QFETCH(bool, inTime);
        QFETCH(QString, order);
        AppQuitPreparation &quit = AppQuitPreparation::shared();
        QStringList ended;
        int finished = 0;
        CancellationToken release;
        const auto after = coroutineLambda([&ended, &finished, release](int ms, QString name) -> QCoro::Task<void> {
            auto wait = sleepUnlessCancelled(ms, release);
            co_await std::move(wait);
            // A wait ended by the cancel at the bottom is not a preparation that finished in time,
            // so its name is left out. finished is still raised, to show that the coroutine is
            // over.
            if (!release.isCancelled())
                ended.append(name);
            ++finished;
        });
        const QUuid other = QUuid::createUuid(), last = QUuid::createUuid();
        int givenUp = 0;
        // The third argument is called when the final preparation is given up, and only then: once
        // in the row "final given up", not at all in the other two.
        quit.addFinal(last, [&] { return after(finalMs, u"final"_qs); }, [&givenUp] { ++givenUp; });
        quit.add(other, [&] { return after(otherMs, u"other"_qs); });
        QVERIFY(quit.contains(last));
        // Each stage has its own 200 ms. The waits of 1 and 30 ms fit well inside that and 60
        // seconds do not, so the outcome does not hang on exact timing.
        QCOMPARE(quit.runBeforeQuit(std::chrono::milliseconds(200), std::chrono::milliseconds(200)), inTime);
        QCOMPARE(ended.join(u','), order);
        QCOMPARE(givenUp, order.contains(u"final"_qs) ? 0 : 1);
        quit.remove(other);
        quit.remove(last);
        QVERIFY(!quit.contains(last));
        release.cancel(); // the handlers left running end before their captures go
        // Both coroutines write to locals of this function. Each has to reach its end, after its
        // wait or through the cancel, before the function returns.
        QTRY_COMPARE(finished, 2);
    }

    // Server time

    void serverTime_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The expected text of most rows. 08:09:10 in UTC is 16:09:10 in the zone eight hours
        // ahead that the test passes in.
        const QString same = QStringLiteral("2024-03-05 16:09:10");
        // A time written with a blank and no zone is taken as UTC. The same time written with a T
        // and no zone is not accepted, as the list of unchanged inputs below shows.
        QTest::newRow("space, read as UTC") << QStringLiteral("2024-03-05 08:09:10") << same;
        QTest::newRow("Z") << QStringLiteral("2024-03-05T08:09:10Z") << same;
        QTest::newRow("+08:00") << QStringLiteral("2024-03-05T16:09:10+08:00") << same;
        QTest::newRow("+0800") << QStringLiteral("2024-03-05T16:09:10+0800") << same;
        QTest::newRow("one fraction digit") << QStringLiteral("2024-03-05T08:09:10.5Z") << same;
        QTest::newRow("nine fraction digits") << QStringLiteral("2024-03-05T08:09:10.123456789Z") << same;
        QTest::newRow("blanks around") << QStringLiteral("  2024-03-05 08:09:10\n") << same;
        // Crosses midnight: 23:09:10 on the 4th, nine hours behind UTC, is 08:09:10 UTC on the
        // 5th.
        QTest::newRow("negative zone") << QStringLiteral("2024-03-04T23:09:10-09:00") << same;
        // Input that is no valid time comes back exactly as it was, blanks included. The list
        // covers days and months that do not exist, hour 24, second 60, offsets beyond +14:00, ten
        // fraction digits and the year 0.
        for (const char *unchanged : {"2024-03-05T08:09:10", "2024-02-30 10:00:00", "2024-13-05 10:00:00",
                                      "2024-03-05 24:00:00", "2024-03-05 10:00:60", "2024-03-05T10:00:00+14:30",
                                      "2024-03-05T10:00:00+15:00", "2024-03-05T10:00:00.1234567890Z",
                                      "0000-01-01 00:00:00", "2023-04-31 00:00:00", " not a time "})
            QTest::newRow(unchanged) << QString::fromUtf8(unchanged) << QString::fromUtf8(unchanged);
        // A real leap day is accepted, unlike 30 February in the list above, and moves on by eight
        // hours.
        QTest::newRow("leap day") << QStringLiteral("2024-02-29 00:00:00") << QStringLiteral("2024-02-29 08:00:00");
        // The largest offset that is accepted. 22:09:10 minus fourteen hours is 08:09:10 UTC; half
        // an hour more, +14:30, is refused above.
        QTest::newRow("+14:00") << QStringLiteral("2024-03-05T22:09:10+14:00") << QStringLiteral("2024-03-05 16:09:10");
    }

    void serverTime()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The zone is passed in as 28800 seconds, so the result does not depend on the clock
        // settings of the machine.
        QCOMPARE(ServerDateTimeDisplay::format(input, QStringLiteral("-"), QTimeZone(8 * 3600)), expected);
    }

    void serverTimeFallback()
    {
        const QTimeZone zone(8 * 3600);
        // The fallback stands for a value that is absent, empty or only blanks. Text that is
        // present but unreadable is shown as it is and does not get the fallback.
        QCOMPARE(ServerDateTimeDisplay::format(std::nullopt, QStringLiteral("-"), zone), QStringLiteral("-"));
        QCOMPARE(ServerDateTimeDisplay::format(QString(), QStringLiteral("-"), zone), QStringLiteral("-"));
        QCOMPARE(ServerDateTimeDisplay::format(QStringLiteral(" \n "), QStringLiteral("-"), zone), QStringLiteral("-"));
    }

    // Window geometry

    void windowBounds_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        // The window gets its full 1512 x 1120 and is centred in the available area: x is (2560 -
        // 1512) / 2 = 524, and y is 25 + (1415 - 1120) / 2 = 172.5, cut to 172.
        QTest::newRow("large screen") << QRect(0, 25, 2560, 1415) << QRect(524, 172, 1512, 1120) << QSize(1180, 760);
        // The area is smaller than 1512 x 1120 both ways, so the window fills it. The minimum size
        // still fits and stays at 1180 x 760.
        QTest::newRow("1440 x 800") << QRect(0, 0, 1440, 800) << QRect(0, 0, 1440, 800) << QSize(1180, 760);
        // The minimum shrinks along with the screen. Kept at 1180 x 760 it would be larger than
        // the window itself.
        QTest::newRow("1024 x 700") << QRect(0, 0, 1024, 700) << QRect(0, 0, 1024, 700) << QSize(1024, 700);
        // The sides are limited separately: 1180 still fits into 1280, but 760 is cut to 720. The
        // origin at 1920 is kept, so the window stays on its own screen.
        QTest::newRow("offset second screen") << QRect(1920, 0, 1280, 720) << QRect(1920, 0, 1280, 720) << QSize(1180, 720);
    }

    void windowBounds()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        const auto bounds = WindowGeometry::initialBounds(available);
        QCOMPARE(bounds.frame, frame);
        QCOMPARE(bounds.minimumSize, minimum);
    }

    void windowWithoutScreenAndDegenerateFrames()
    {
        const auto bounds = WindowGeometry::initialBounds(std::nullopt);
        // Without a screen nothing can be centred or cut, so a fixed position is used with the
        // full size and the full minimum.
        QCOMPARE(bounds.frame, QRect(120, 120, 1512, 1120));
        QCOMPARE(bounds.minimumSize, QSize(1180, 760));
        QVERIFY(WindowGeometry::keepsFrame(true, QSize(800, 600)));
        // One side of 99 is enough to reject a frame, whichever side it is. When the first
        // argument is false, even a good size is not kept.
        QVERIFY(!WindowGeometry::keepsFrame(true, QSize(99, 600)));
        QVERIFY(!WindowGeometry::keepsFrame(true, QSize(600, 99)));
        QVERIFY(!WindowGeometry::keepsFrame(false, QSize(800, 600)));
    }

    // Navigation

    void neverSelectedRoutesChangeNothing()
    {
        NavigationState navigation;
        int calls = 0;
        navigation.addRouteListener(0, [&calls](AppRoute) { ++calls; });
        navigation.addPrewarmListener([&calls](AppRoute) { ++calls; });
        // Compared again at the end: an ignored route must not even count as a navigation that was
        // started.
        const QDateTime before = navigation.lastNavigationStartedAt();
        for (AppRoute route : {AppRoute::merchantOrderPrint, AppRoute::orderRemark}) {
            navigation.navigate(route);
            navigation.requestPrewarm(route);
        }
        QCOMPARE(calls, 0);
        QCOMPARE(navigation.selectedRoute(), AppRoute::dashboard);
        QCOMPARE(navigation.lastNavigationStartedAt(), before);
    }

    void localLiveTestOnlyOutsideProduction()
    {
        NavigationState navigation;
        // Makes the process look like a production build. The override is global, so it is dropped
        // with std::nullopt before the second half, which expects the ordinary test environment.
        BundleInfo::setOverrideForTesting(QVariantMap{{QStringLiteral("NimbrelEnvironment"), QStringLiteral("production")}});
        navigation.navigate(AppRoute::localLiveTest);
        QCOMPARE(navigation.selectedRoute(), AppRoute::dashboard);
        BundleInfo::setOverrideForTesting(std::nullopt);
        navigation.navigate(AppRoute::localLiveTest);
        QCOMPARE(navigation.selectedRoute(), AppRoute::localLiveTest);
    }

    void listenersByPriorityAndRepeatedNavigation()
    {
        NavigationState navigation;
        QList<int> order;
        // Added in a mixed order on purpose. The calls come by falling priority, 100, 5, -10, and
        // not in the order of adding.
        for (int priority : {-10, 100, 5})
            navigation.addRouteListener(priority, [&order, priority](AppRoute) { order.append(priority); });
        navigation.navigate(AppRoute::settings);
        const QDateTime first = navigation.lastNavigationStartedAt();
        // Going to the route that is already selected still calls the listeners and starts a new
        // navigation, hence the six entries checked below.
        navigation.navigate(AppRoute::settings);
        QCOMPARE(order, (QList<int>{100, 5, -10, 100, 5, -10}));
        QVERIFY(navigation.lastNavigationStartedAt() >= first);

        int prewarms = 0;
        const QUuid id = navigation.addPrewarmListener([&prewarms](AppRoute) { ++prewarms; });
        // The settings page is already selected, so there is nothing to warm up and the listener
        // is not called. Only the request for the profile page counts.
        navigation.requestPrewarm(AppRoute::settings);
        navigation.requestPrewarm(AppRoute::profile);
        QCOMPARE(prewarms, 1);
        navigation.removePrewarmListener(id);
        // Removing an id a second time, or one that was never given out, has to do nothing.
        navigation.removePrewarmListener(id);
        navigation.removeRouteListener(QUuid::createUuid());
    }

    void routeRawValues()
    {
        // Walks every route, so a new one whose raw value is missing, or is shared with an earlier
        // route, fails here.
        for (AppRoute route : AppRoutes::allCases())
            QCOMPARE(AppRoutes::fromRawValue(AppRoutes::rawValue(route)), std::optional<AppRoute>(route));
        QCOMPARE(AppRoutes::fromRawValue(QString()), std::nullopt);
        // Raw values are matched with their exact case, and an empty or unknown text gives no
        // route instead of a default one.
        QCOMPARE(AppRoutes::fromRawValue(QStringLiteral("Dashboard")), std::nullopt);
        QCOMPARE(AppProfileSections::fromRawValue(QStringLiteral("overview")), std::optional(AppProfileSection::overview));
    }

    void firstInteractiveFrame()
    {
        PageActivationState page;
        // A page that was never activated never gets a frame, so the wait runs to its limit and
        // answers false.
        QVERIFY(!QCoro::waitFor(page.waitForFirstInteractiveFrame(120'000'000)));
        page.setActive(true);
        QVERIFY(QCoro::waitFor(page.waitForFirstInteractiveFrame(1'000'000)));
        // The zero timer fires only once waitFor runs the event loop, so the page goes inactive in
        // the middle of the wait. That also ends in false, although the page was active when the
        // wait began.
        QTimer::singleShot(0, &page, [&page] { page.setActive(false); });
        QVERIFY(!QCoro::waitFor(page.waitForFirstInteractiveFrame(50'000'000)));
        page.setActive(true);
        CancellationToken cancel;
        QTimer::singleShot(0, &page, [cancel] { cancel.cancel(); });
        // The limit is 500 times that of the first wait, so a prompt false can only come from the
        // cancelled token. The page is active here, which shows that cancelling goes before the
        // frame.
        QVERIFY(!QCoro::waitFor(page.waitForFirstInteractiveFrame(60'000'000'000ull, cancel)));
    }

    // Flow layout

    void flowArrangement_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<QSizeF>>("items");
        QTest::addColumn<QList<QRectF>>("frames");
        QTest::addColumn<QSizeF>("size");
        const QList<QSizeF> three{{40, 10}, {30, 20}, {20, 10}};
        // With gaps of 5 the row needs 40 + 5 + 30 + 5 + 20 = 100, just the width given. An exact
        // fit must not wrap.
        QTest::newRow("exact fit") << 100.0 << three << QList<QRectF>{{0, 0, 40, 10}, {45, 0, 30, 20}, {80, 0, 20, 10}} << QSizeF(100, 20);
        // One less and the third item moves to a new row. Its top is the tallest item of the first
        // row plus the row gap, 20 + 4 = 24. The size is then 40 + 5 + 30 = 75 wide and 24 + 10 =
        // 34 high.
        QTest::newRow("one point short") << 99.0 << three << QList<QRectF>{{0, 0, 40, 10}, {45, 0, 30, 20}, {0, 24, 20, 10}} << QSizeF(75, 34);
        // The first item of a row is placed even when it is wider than the limit, and the result
        // reports the real width of 40. Moving it to another row could not make it fit.
        QTest::newRow("wide first item") << 10.0 << QList<QSizeF>{{40, 10}} << QList<QRectF>{{0, 0, 40, 10}} << QSizeF(40, 10);
        // An unlimited width must give one finite row and not carry the infinity into the size.
        QTest::newRow("unlimited") << std::numeric_limits<double>::infinity() << three
                                   << QList<QRectF>{{0, 0, 40, 10}, {45, 0, 30, 20}, {80, 0, 20, 10}} << QSizeF(100, 20);
        QTest::newRow("empty") << 50.0 << QList<QSizeF>{} << QList<QRectF>{} << QSizeF(0, 0);
    }

    void flowArrangement()
    {
        QFETCH(double, width);
        QFETCH(QList<QSizeF>, items);
        QFETCH(QList<QRectF>, frames);
        QFETCH(QSizeF, size);
        // The 5 is the gap between items and the 4 the gap between rows. The callback returns
        // fixed sizes and ignores the width offered to it, so the expected frames depend on the
        // arrangement alone.
        const auto result = FlowArrangement::arrange(width, items.size(), 5, 4,
                                                     [&items](qsizetype i, std::optional<double>) { return items.at(i); });
        QCOMPARE(result.frames, frames);
        QCOMPARE(result.size, size);
    }

    // Localization

    void normalize_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("code");
        // The region and script parts are dropped or mapped: traditional Chinese gets the
        // simplified catalog, and "tl" is taken as "fil". Languages without a catalog, such as
        // Portuguese and French here, become English.
        QTest::newRow("traditional Chinese") << QStringLiteral("zh-Hant-TW") << QStringLiteral("zh-Hans");
        QTest::newRow("fil-PH") << QStringLiteral("fil-PH") << QStringLiteral("fil");
        QTest::newRow("tl") << QStringLiteral("tl") << QStringLiteral("fil");
        QTest::newRow("pt-BR") << QStringLiteral("pt-BR") << QStringLiteral("en");
        QTest::newRow("FR") << QStringLiteral("FR") << QStringLiteral("en");
        QTest::newRow("ja_JP") << QStringLiteral("ja_JP") << QStringLiteral("ja");
        // Nothing is left once the separators are taken away, and that ends in English as well.
        QTest::newRow("separators only") << QStringLiteral("--") << QStringLiteral("en");
    }

    void normalize()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, code);
        QCOMPARE(LocalizationCatalog::normalize(identifier), code);
    }

    void initialLanguage()
    {
        QCOMPARE(AppLocalization::initialCode(std::nullopt, {QStringLiteral("zh-Hant-TW")}), QStringLiteral("zh-Hans"));
        QCOMPARE(AppLocalization::initialCode(std::nullopt, {}), QStringLiteral("en"));
        // A stored choice is used before the system's list even when it is not supported: "FR"
        // becomes English and the Japanese preference is not consulted.
        QCOMPARE(AppLocalization::initialCode(QStringLiteral("FR"), {QStringLiteral("ja")}), QStringLiteral("en"));
        // The picker shows English for a code it does not know, in line with the language such a
        // code ends up with.
        QCOMPARE(AppLanguagePickerModel::label(QStringLiteral("xx")), QStringLiteral("English"));
        QCOMPARE(AppLanguagePickerModel::label(QStringLiteral("km")), QStringLiteral("ខ្មែរ"));
    }

    void composedMessages_data()
    {
        QTest::addColumn<bool>("onDemand");
        QTest::newRow("read at once") << false;
        QTest::newRow("read on demand") << true;
    }
    void composedMessages()
    {
        QFETCH(bool, onDemand);
        // Both loaders run through the same expectations. They differ only for a malformed
        // language file, where the rows expect different results.
        const auto load = onDemand ? &LocalizationCatalog::loadOnDemand : &LocalizationCatalog::load;
        QTemporaryDir folder;
        // Opening for writing empties an existing file, so the later calls replace a language
        // between two loads.
        auto write = [&folder](const QString &name, const QByteArray &json) {
            QFile file(folder.filePath(name + QStringLiteral(".json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(json);
        };
        // Each language gets at least an empty object, because a missing file makes the whole load
        // fail, as the last check of this test shows.
        for (const QString &code : LocalizationCatalog::languages())
            write(code, "{}");
        write(QStringLiteral("zh-Hans"), R"({"失败：{0}":"失败：{0}","保存{0}失败：{1}":"","网络断开":"网络断开","{0}个":"{0}个","空":""})");
        write(QStringLiteral("en"), R"({"失败：{0}":"Failed: {0}","保存{0}失败：{1}":"Saving {0} failed: {1} {2}","网络断开":"Offline","{0}个":"{0} items","空":""})");
        // Gives placeholder numbers for each template. The words that fill those placeholders come
        // out translated themselves, as 网络断开 becomes "Offline" below.
        write(QStringLiteral("notification-templates"), R"({"失败：{0}":[0],"保存{0}失败：{1}":[1]})");
        const LocalizationCatalog catalog = load(folder.path());
        QVERIFY(catalog.isLoaded());
        const QString en = QStringLiteral("en");
        // An entry that is present but empty is shown as empty. Only a text without an entry falls
        // back to the text itself.
        QCOMPARE(catalog.text(QStringLiteral("空"), en), QString());
        QCOMPARE(catalog.text(QStringLiteral("失败：网络断开"), en), QStringLiteral("Failed: Offline"));
        // Templates inside templates are followed five levels deep. The text holds the prefix six
        // times: five are translated, and the rest, 失败：网络断开, stays as it was.
        QCOMPARE(catalog.text(QStringLiteral("失败：失败：失败：失败：失败：失败：网络断开"), en),
                 QStringLiteral("Failed: Failed: Failed: Failed: Failed: 失败：网络断开"));
        // The English text has a {2} that the Chinese template does not supply. It stays visible
        // as written. The word 文件 has no entry of its own and stays too.
        QCOMPARE(catalog.text(QStringLiteral("保存文件失败：网络断开"), en), QStringLiteral("Saving 文件 failed: Offline {2}"));
        QCOMPARE(catalog.text(QStringLiteral("3个"), en), QStringLiteral("3个")); // too little fixed text for a pattern
        QCOMPARE(catalog.text(QStringLiteral("かな"), en), QStringLiteral("かな"));
        // A composed text asked again, in another language, or of another catalog is its own.
        QCOMPARE(catalog.text(QStringLiteral("失败：网络断开"), en), QStringLiteral("Failed: Offline"));
        QCOMPARE(catalog.text(QStringLiteral("失败：网络断开"), QStringLiteral("zh-Hans")), QStringLiteral("失败：网络断开"));
        write(QStringLiteral("en"), R"({"失败：{0}":"Error: {0}","网络断开":"No network"})");
        const LocalizationCatalog changed = load(folder.path());
        // The folder was rewritten between the two loads. The new catalog answers with the new
        // text and the first one keeps its own, so composed results must not be shared between
        // catalogs.
        QCOMPARE(changed.text(QStringLiteral("失败：网络断开"), en), QStringLiteral("Error: No network"));
        QCOMPARE(catalog.text(QStringLiteral("失败：网络断开"), en), QStringLiteral("Failed: Offline"));

        // A malformed language: no partial catalog read at once; read on demand, only that
        // language stays in Chinese.
        write(QStringLiteral("lo"), R"({"网络断开":1})");
        const LocalizationCatalog malformed = load(folder.path());
        // The file holds a number where a text is expected. Read at once, this fails the whole
        // catalog; read on demand, the catalog still counts as loaded.
        QCOMPARE(malformed.isLoaded(), onDemand);
        QCOMPARE(malformed.text(QStringLiteral("网络断开"), QStringLiteral("lo")), QStringLiteral("网络断开"));
        QCOMPARE(malformed.text(QStringLiteral("失败：网络断开"), en),
                 onDemand ? QStringLiteral("Error: No network") : QStringLiteral("失败：网络断开"));

        // A file that is missing altogether is treated more strictly than a malformed one: neither
        // loader reports the catalog as loaded.
        QFile::remove(folder.filePath(QStringLiteral("lo.json")));
        QVERIFY(!load(folder.path()).isLoaded());
    }

    // A merchant's piece inside a composed text is shown as written; the system's pieces around it
    // are translated, and a rule summary is translated piece by piece.
    void verbatimPieces_data()
    {
        using namespace Qt::StringLiterals;
        QTest::addColumn<QString>("composed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        const auto v = [](const QString &text) { return AppText::verbatim(text); };
        // The name has the same shape as a system text about a number of buyers. The marks around
        // it keep it from being translated, while the label in front of it is.
        QTest::newRow("name like a template") << u"批次："_s + v(u"今晚 40 位买家"_s) << u"en"_s << u"Batch: 今晚 40 位买家"_s;
        QTest::newRow("name alone") << v(u"任意数字"_s) << u"en"_s << u"任意数字"_s;
        QTest::newRow("chinese") << u"批次："_s + v(u"B1"_s) << u"zh-Hans"_s << u"批次：B1"_s;
        // The braces inside the name are the merchant's own characters and are not filled. The
        // line after the name is the system's and is translated with its number.
        QTest::newRow("name with lines") << u"批次："_s + v(u"A\n范围：{0} 位买家"_s) + u"\n范围：3 位买家"_s << u"en"_s
                                         << u"Batch: A\n范围：{0} 位买家\nScope: 3 buyers"_s;
        // An opening mark without a closing one still protects the text up to the end, and the
        // mark itself is not shown.
        QTest::newRow("mark left open") << u"批次："_s + AppText::verbatimOpen + u"3 位买家"_s << u"en"_s << u"Batch: 3 位买家"_s;
        QTest::newRow("summary") << u"任意数字 + "_s + v(u"1～5"_s) + u" 内的数字"_s << u"en"_s << u"Any number + A number within 1～5"_s;
        QTest::newRow("summary, unmarked") << u"任意数字 + 1～5 内的数字"_s << u"ja"_s << u"任意の数字 + 1～5 の範囲の数字"_s;
        // The plus sign inside the second marked piece belongs to the merchant's text. Splitting
        // there would offer 任意数字 for translation.
        QTest::newRow("summary of values") << v(u"退"_s) + u" + "_s + v(u"款 + 任意数字"_s) << u"en"_s << u"退 + 款 + 任意数字"_s;
        // A plus sign does not always join a summary. Here it stands inside a quoted word, so the
        // sentence is matched as a whole and the quoted part is left alone.
        QTest::newRow("sentence holding a join") << u"命中屏蔽词「退 + 款」"_s << u"en"_s << u"Blocked word “退 + 款”"_s;
        QTest::newRow("label warning, field") << u"“收件地址”超出纸张范围"_s << u"en"_s << u"“Delivery address” is outside the paper"_s;
        // The same warning as in the row before, but with the element's text marked as the
        // merchant's. The sentence is translated and the name stays.
        QTest::newRow("label warning, own text") << u"“"_s + v(u"小店专用"_s) + u"”超出纸张范围"_s << u"en"_s
                                                 << u"“小店专用” is outside the paper"_s;
        QTest::newRow("label warning that cannot print")
            << u"“收件人”缩至最小字号仍无法完整显示，请增大元素框或减小内边距；当前无法打印"_s << u"th"_s
            << u"“ผู้รับ” ยังแสดงไม่ครบแม้ใช้ขนาดตัวอักษรเล็กสุด โปรดขยายกรอบหรือลดระยะขอบใน ตอนนี้พิมพ์ไม่ได้"_s;
        QTest::newRow("label warning with its reason") << u"“订单号条形码”：订单号为空或二维码内容过长"_s << u"en"_s
                                                       << u"“Order number barcode”: The order number is empty or too long for a QR code"_s;
        QTest::newRow("label warning with its reason, Japanese")
            << u"“订单号条形码”：二维码生成失败"_s << u"ja"_s << u"「注文番号バーコード」：QR コードを生成できませんでした"_s;
        // The quoted words equal a system text that does have a translation, as the rows above
        // show. Being marked is what keeps them in Chinese.
        QTest::newRow("label warning with its reason, own text") << u"“"_s + v(u"订单号条形码"_s) + u"”：二维码生成失败"_s << u"km"_s
                                                                 << u"“订单号条形码”៖ មិនអាចបង្កើតកូដ QR បានទេ"_s;
        QTest::newRow("sample item") << u"夏季穿戴甲 商品3 长商品名称自动换行展示"_s << u"en"_s
                                     << u"Summer press-on nails item 3, a long item name that wraps"_s;
        // The path holds Chinese folder names and is marked, so it is shown unchanged. The reason
        // in brackets behind it is a system text and is translated separately.
        QTest::newRow("unsafe update folder") << u"更新下载目录不安全，已停止下载："_s + v(u"/home/小明/.cache/下载"_s) + u"（其他用户可以写入）"_s
                                              << u"en"_s
                                              << u"The update download folder is not safe; the download was stopped: /home/小明/.cache/下载 (other users can write to it)"_s;
        QTest::newRow("unsafe update folder, Korean") << u"更新下载目录不安全，已停止安装："_s + v(u"/srv/更新"_s) + u"（不属于当前用户）"_s
                                                      << u"ko"_s
                                                      << u"업데이트 다운로드 폴더가 안전하지 않아 설치를 중지했습니다: /srv/更新 (현재 사용자의 소유가 아님)"_s;
        // The text already holds the private-use character U+F0000 of its own. It is then shown
        // untranslated, with that character kept and only the marks taken out.
        QTest::newRow("stand-in in the text") << u"批次："_s + v(u"A"_s) + QString::fromUcs4(U"\U000F0000", 1) << u"en"_s
                                              << u"批次：A"_s + QString::fromUcs4(U"\U000F0000", 1);
    }

    // A count of one reads as one in English: its own entry goes before the template's.
    void backlogTitleCountsOneAsOne_data()
    {
        using namespace Qt::StringLiterals;
        QTest::addColumn<QString>("composed");
        QTest::addColumn<QString>("shown");
        // The template for any number would match this text as well and give a plural. The entry
        // for the whole text has to be looked up first.
        QTest::newRow("one") << u"还有 1 单等待打印"_s << u"1 order is still waiting to print"_s;
        QTest::newRow("many") << u"还有 103160 单等待打印"_s << u"103160 orders are still waiting to print"_s;
    }
    void backlogTitleCountsOneAsOne()
    {
        QFETCH(QString, composed);
        QFETCH(QString, shown);
        QCOMPARE(LocalizationCatalog::shared().text(composed, QStringLiteral("en")), shown);
    }

    void verbatimPieces()
    {
        QFETCH(QString, composed);
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(LocalizationCatalog::shared().text(composed, code), shown);
    }

    void shippedCatalogsCoverEveryTextInTheCode()
    {
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        QVERIFY(catalog.isLoaded());
        // The sources are read from disk while the test runs, so their folder has to be given in
        // the environment. Without it the test fails and does not skip.
        const QString root = qEnvironmentVariable("NIMBREL_SOURCE_DIR");
        QVERIFY(!root.isEmpty());
        // Every Chinese text literal of the sources is shown through the catalog, but for the few
        // files whose Chinese is never shown as it stands.
        static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
        static const QRegularExpression ideograph(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        // A literal's own placeholders: "%1" of QString::arg and printf's "%04X", as the catalog's "{0}".
        static const QRegularExpression printfPlaceholder(QStringLiteral("%0?\\d*[A-Za-z]"));
        static const QRegularExpression catalogPlaceholder(QStringLiteral("\\{\\d+\\}"));
        // Matched by file name alone, without the folder, so a file of the same name elsewhere
        // would be left out too.
        const QSet<QString> neverShown = {
            QStringLiteral("Localization.cpp"), QStringLiteral("InterfaceLanguage.cpp"), // the languages' own names
            QStringLiteral("AppToastPolicy.cpp"), // words a message's kind is told by
            QStringLiteral("AppCancellation.cpp"), // the words a service says "cancelled" with
            QStringLiteral("CommentSamples.h"), // the sample comments the rule examples are made of
            QStringLiteral("RawCommandPresets.cpp"), // the sample text a preset command sends to the printer
        };
        // The fixed pieces of the templates: a literal that is only part of a composed message
        // ("平台接口返回 HTTP " + status + "，请稍后重试。") is covered by the template it fills.
        QStringList templatePieces;
        // The keys of this catalog are the Chinese source texts, so the fixed pieces are taken
        // from its keys and not from its values.
        const auto &sourceCatalog = catalog.catalog(QStringLiteral("zh-Hans"));
        for (auto it = sourceCatalog.begin(); it != sourceCatalog.end(); ++it) {
            if (!it.key().contains(catalogPlaceholder))
                continue;
            for (const QString &piece : it.key().split(catalogPlaceholder))
                if (!piece.trimmed().isEmpty())
                    templatePieces.append(piece);
        }
        // A piece is covered when it is blank or lies anywhere inside a fixed piece of a template;
        // it does not have to be the whole piece.
        const auto inTemplate = [&](const QString &piece) {
            const QString trimmed = piece.trimmed();
            return trimmed.isEmpty() || std::any_of(templatePieces.begin(), templatePieces.end(),
                                                    [&](const QString &fixed) { return fixed.contains(trimmed); });
        };
        QStringList missing;
        int checked = 0;
        int checkedInApi = 0;
        int checkedInOrderLabel = 0;
        QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"), QStringLiteral("*.js")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (neverShown.contains(it.fileName()))
                continue;
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Comments quote texts without showing them.
            QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            // Drops only lines that begin with the comment sign. A quoted text in a comment behind
            // code on the same line is still checked.
            lines.removeIf([](const QString &line) { return line.trimmed().startsWith(QStringLiteral("//")); });
            const QString source = lines.join(u'\n');
            auto matches = literal.globalMatch(source);
            while (matches.hasNext()) {
                QString text = matches.next().captured(1);
                // Skips literals without a Chinese character, and those holding a character escape
                // of a regular expression, which are patterns and not shown texts.
                if (!ideograph.match(text).hasMatch() || text.contains(QStringLiteral("\\x{")))
                    continue;
                // In the source file a line break is a backslash and an n, while the catalog's
                // keys hold the real character.
                text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                // QString::arg counts from 1 and the catalog from 0, so "%1" becomes "{0}" and
                // "%9" becomes "{8}".
                for (int number = 9; number >= 1; --number)
                    text.replace(u'%' + QString::number(number), u'{' + QString::number(number - 1) + u'}');
                // The printf placeholders that remain are numbered from the left, starting at 0.
                // Each round replaces one of them by a form the pattern does not match, so the
                // loop comes to an end.
                for (int number = 0;; ++number) {
                    const QRegularExpressionMatch placeholder = printfPlaceholder.match(text);
                    if (!placeholder.hasMatch())
                        break;
                    text.replace(placeholder.capturedStart(), placeholder.capturedLength(), u'{' + QString::number(number) + u'}');
                }
                ++checked;
                if (it.filePath().contains(QStringLiteral("/src/api/")))
                    ++checkedInApi;
                if (it.filePath().contains(QStringLiteral("/src/printing/orderlabel/")))
                    ++checkedInOrderLabel;
                const QStringList pieces = text.split(catalogPlaceholder);
                if (std::all_of(pieces.begin(), pieces.end(), inTemplate))
                    continue; // every catalog holds the same templates (shippedCatalogsKeepPlaceholders)
                for (const QString &code : LocalizationCatalog::languages()) {
                    const auto &entries = catalog.catalog(code);
                    // A fixed prefix that a message is appended to is shipped as a template.
                    if (entries.contains(text) || entries.contains(text + QStringLiteral("{0}")))
                        continue;
                    missing.append(code + QStringLiteral(": ") + text + QStringLiteral(" (") + it.fileName() + u')');
                }
            }
        }
        // Lower bounds on what was found. If the folder were wrong or the pattern stopped
        // matching, nothing would be missing either and the test would pass without having checked
        // a text.
        QVERIFY(checkedInOrderLabel >= 40);
        QVERIFY(checked > 30);
        QVERIFY(checkedInApi >= 15);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    // No Chinese is left in a language written in another script: no entry holds a Han character
    // (but for the quoted example of a fixed text, which the Chinese sample comments are made of,
    // and the value a random-number segment stores), and every template filled with Latin values
    // is shown without one: the way composed messages, toasts and console lines are looked up.
    void catalogsLeaveNoChineseInOtherLanguages()
    {
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        QVERIFY(catalog.isLoaded());
        // Han by each character's own script: the CJK brackets a Korean text quotes with are not.
        const auto holdsHan = [](const QString &text) {
            // Converted to whole code points first, because the rarer Han characters take two
            // QChars each and neither half has the Han script.
            const QList<uint> characters = text.toUcs4();
            return std::any_of(characters.begin(), characters.end(),
                               [](uint c) { return QChar::script(c) == QChar::Script_Han; });
        };
        static const QRegularExpression placeholder(QStringLiteral("\\{\\d+\\}"));
        // These two entries hold Han characters in every language on purpose and are compared by
        // their Chinese key.
        const QSet<QString> kept = {QStringLiteral("填写固定文字，例如「号」"), QStringLiteral("9(任意数字)")};
        QStringList leaks;
        const auto &source = catalog.catalog(QStringLiteral("zh-Hans"));
        for (const QString &code : LocalizationCatalog::languages()) {
            if (code == u"zh-Hans" || code == u"ja") // written with Han characters
                continue;
            for (auto it = source.begin(); it != source.end(); ++it) {
                if (kept.contains(it.key()))
                    continue;
                // A key missing from a language gives an empty text here, which passes. That the
                // catalogs are equally large is checked in shippedCatalogsKeepPlaceholders.
                QStringList shown{catalog.catalog(code).value(it.key())};
                // A template of fewer than three fixed characters is filled by the code that looks
                // it up, never matched in a composed text.
                if (QString(it.key()).remove(placeholder).size() >= 3 && it.key().contains(placeholder)) {
                    QString filled = it.key();
                    // Fills {0} with "x0", {1} with "x1" and so on. The values are Latin, so a Han
                    // character in the result can only come from the catalog or from a template
                    // that was not matched.
                    for (int number = 0; number < 10; ++number)
                        filled.replace(u'{' + QString::number(number) + u'}', QStringLiteral("x%1").arg(number));
                    shown.append(catalog.text(filled, code));
                }
                for (const QString &text : shown)
                    if (holdsHan(text))
                        leaks.append(code + QStringLiteral(": ") + it.key() + QStringLiteral(" -> ") + text);
            }
        }
        // Shows at most the first forty findings, to keep the failure message readable.
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.mid(0, 40).join(u'\n')));
        // A Facebook room's card, and a room of another platform, in English and Thai.
        for (const QString &code : {QStringLiteral("en"), QStringLiteral("th")})
            for (const QString &line : {QStringLiteral("平台：Facebook\u3000Facebook 直播：https://www.facebook.com/page/videos/1"),
                                        QStringLiteral("平台：其他\u3000平台账号ID：acct-9")}) {
                const QString shown = catalog.text(line, code);
                QVERIFY2(!holdsHan(shown), qPrintable(code + QStringLiteral(": ") + shown));
            }
        // The wide blank between the two parts of the card becomes a middle dot in English, and
        // the link is passed on unchanged.
        QCOMPARE(catalog.text(QStringLiteral("平台：Facebook\u3000Facebook 直播：https://www.facebook.com/page/videos/1"),
                              QStringLiteral("en")),
                 QStringLiteral("Platform: Facebook · Facebook live: https://www.facebook.com/page/videos/1"));
    }

    void shippedCatalogsKeepPlaceholders()
    {
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        for (const QString &code : LocalizationCatalog::languages()) {
            const auto &entries = catalog.catalog(code);
            // Equal sizes, together with the search for each text above, show a language that
            // lacks an entry or has one too many.
            QCOMPARE(entries.size(), catalog.catalog(QStringLiteral("zh-Hans")).size());
            // A translation must hold {0} exactly when its key does. Otherwise the filled-in value
            // would be lost, or a bare {0} would be shown.
            for (auto it = entries.begin(); it != entries.end(); ++it)
                QCOMPARE(it.value().contains(QStringLiteral("{0}")), it.key().contains(QStringLiteral("{0}")));
        }
        QCOMPARE(catalog.text(QStringLiteral("结束当前直播任务失败，暂未退出登录，请重试：未知错误"), QStringLiteral("en")),
                 QStringLiteral("Could not end the current live task; you are still signed in. Please try again: Unknown error"));
        // A composed capture error translates whole, its filled-in word too.
        QCOMPARE(catalog.text(QStringLiteral("Shopee 未返回合法房间信息（错误 未知）。"), QStringLiteral("en")),
                 QStringLiteral("Shopee returned no valid room (error unknown)."));
        QCOMPARE(catalog.text(QStringLiteral("Shopee 房间接口返回 HTTP 403。"), QStringLiteral("th")),
                 QStringLiteral("บริการห้องของ Shopee ตอบกลับ HTTP 403"));
        // A rule's error names its row and translates whole, its message too; a reason translates
        // the segment it names but never the merchant's own text inside it.
        QCOMPARE(catalog.text(QStringLiteral("第 2 段：最小值必须小于最大值"), QStringLiteral("en")),
                 QStringLiteral("Part 2: The minimum must be less than the maximum"));
        QCOMPARE(catalog.text(QStringLiteral("第 3 个词：这个词还没填"), QStringLiteral("ja")),
                 QStringLiteral("3 番目の語：この語がまだ入力されていません"));
        QCOMPARE(catalog.text(QStringLiteral("这里需要固定文字「号」"), QStringLiteral("vi")),
                 QStringLiteral("Ở đây cần Chữ cố định “号”"));
        // The quoted character is the merchant's own text and stays, while the words and the
        // quotation marks around it take the form of the language.
        QCOMPARE(catalog.text(QStringLiteral("缺少「号」"), QStringLiteral("en")), QStringLiteral("Missing “号”"));
        QCOMPARE(catalog.text(QStringLiteral("还需 2 位文字"), QStringLiteral("en")), QStringLiteral("Still needs 2 more characters"));
        // This has the shape of the blocked-word sentence, but as a whole it has its own meaning.
        // It must not come out as a blocked word with the quoted text in it.
        QCOMPARE(catalog.text(QStringLiteral("命中屏蔽词「规则配置无效」"), QStringLiteral("en")), QStringLiteral("Blocked: invalid rule"));
        // A failed re-confirmation's count of dropped comments follows the translated failure.
        QCOMPARE(catalog.text(QStringLiteral("Facebook 直播间已变化，请重新连接。（确认期间收到的 3 条评论未打印）"),
                              QStringLiteral("en")),
                 QStringLiteral("The Facebook live room has changed. Please connect again. (3 comments received during the "
                                "check were not printed)"));
        QCOMPARE(catalog.text(QStringLiteral("Facebook 登录已保存在本机 · 已识别 2 个可管理主页"), QStringLiteral("ko")),
                 QStringLiteral("Facebook 로그인을 이 컴퓨터에 저장함 · 관리 가능한 페이지 2개 확인"));
    }

    // Keychain stores

    void keychainServiceName_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("production");
        QTest::addColumn<QString>("expected");
        const QString prefix = QStringLiteral("app.nimbrel.client.keychain.");
        const QString own = QStringLiteral("app.nimbrel.client");
        QTest::newRow("installed") << own << QString() << true << prefix + QStringLiteral("installed.v2");
        // A bundle other than the application's own gets the development service, even when it is
        // marked as production.
        QTest::newRow("development host") << QStringLiteral("org.example.host") << QString() << true << prefix + QStringLiteral("development.v2");
        // An override counts only if something follows the prefix. The prefix alone, another
        // prefix or a blank text is ignored, and the usual name is used.
        QTest::newRow("prefix only") << own << prefix << true << prefix + QStringLiteral("installed.v2");
        QTest::newRow("other prefix") << own << QStringLiteral("x.keychain.y") << true << prefix + QStringLiteral("installed.v2");
        QTest::newRow("blank") << own << QStringLiteral("  ") << true << prefix + QStringLiteral("installed.v2");
        // The blanks around the override are trimmed before it is compared with the prefix and
        // used.
        QTest::newRow("override with blanks") << own << QStringLiteral(" ") + prefix + QStringLiteral("ci\n") << true
                                              << prefix + QStringLiteral("ci");
        // A development build of the same identifier keeps its sessions apart from production's.
        QTest::newRow("development build") << own << QString() << false << prefix + QStringLiteral("development.v2");
        QTest::newRow("development build, override") << own << prefix + QStringLiteral("ci") << false << prefix + QStringLiteral("ci");
        // A development build may be given a service of its own, but not the installed one. That
        // override is refused and the development name is used instead.
        QTest::newRow("development build, installed override")
            << own << prefix + QStringLiteral("installed.v2") << false << prefix + QStringLiteral("development.v2");
    }

    void keychainServiceName()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, override);
        QFETCH(bool, production);
        QFETCH(QString, expected);
        // A null column means that no override was given. The blank row is not null, so it reaches
        // the function as a real but useless override.
        QCOMPARE(SecureStorageConfiguration::keychainService(bundle, override.isNull() ? std::nullopt : std::optional(override),
                                                             production),
                 expected);
    }

    // A session saved by one kind of build is not found by the other.
    void developmentAndProductionKeepSeparateSessions()
    {
        REQUIRE_KEYRING();
        const QString own = SecureStorageConfiguration::applicationIdentifier;
        SecureTokenStore production(SecureStorageConfiguration::keychainService(own, std::nullopt, true),
                                    SecureTokenStore::defaultAccount);
        SecureTokenStore development(SecureStorageConfiguration::keychainService(own, std::nullopt, false),
                                     SecureTokenStore::defaultAccount);
        QVERIFY(production.service() != development.service());
        // This test works on the real service names, not on one of its own, so the items already
        // there are read before anything is written and put back at the end.
        const std::optional<QString> keptProduction = production.load(); // whatever this keyring held
        const std::optional<QString> keptDevelopment = development.load();
        development.save(QStringLiteral("dev-token"));
        // Production is emptied while development holds a token. If both used the same item, the
        // development token would be gone in the check after the next.
        production.clear();
        QCOMPARE(production.load(), std::nullopt);
        QCOMPARE(development.load(), std::optional<QString>(QStringLiteral("dev-token")));
        production.save(QStringLiteral("real-token"));
        QCOMPARE(development.load(), std::optional<QString>(QStringLiteral("dev-token")));
        QCOMPARE(production.load(), std::optional<QString>(QStringLiteral("real-token")));
        // Puts back what was there before. Where nothing was stored the item is removed, so the
        // keyring does not keep the test tokens.
        keptProduction ? production.save(*keptProduction) : production.clear();
        keptDevelopment ? development.save(*keptDevelopment) : development.clear();
    }

    void tokenStoreRoundTrip()
    {
        REQUIRE_KEYRING();
        SecureTokenStore store(uniqueKeychainService(), SecureTokenStore::defaultAccount);
        store.clear(); // missing item: silent
        QCOMPARE(store.load(), std::nullopt);
        store.save(QStringLiteral("first"));
        // Saving a second time replaces the item and does not fail because one exists already.
        store.save(QStringLiteral("second"));
        QCOMPARE(store.load(), std::optional<QString>(QStringLiteral("second")));
        // Written past the token store, as bytes that are not valid UTF-8. They are read as an
        // absent token, but the item stays, unlike the readable but unusable tokens of the next
        // test, which are deleted.
        SecureGenericPasswordStore::save(QByteArray("\xff\xfe", 2), store.service(), store.account());
        QCOMPARE(store.load(), std::nullopt);
        QVERIFY(SecureGenericPasswordStore::load(store.service(), store.account())); // not deleted
        store.clear();
        QCOMPARE(store.load(), std::nullopt);
    }

    void unusableStoredTokenIsAbsentAndDeleted_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("asynchronous");
        // A token with a control character is unusable, wherever in the text it stands. The length
        // may be exactly 8192 bytes and not one more. The case with a NUL gives its length
        // explicitly, since a plain string would end at the NUL and look like a good token.
        const QList<std::pair<const char *, std::pair<QByteArray, bool>>> cases = {
            {"plain", {"tok-123", true}},
            {"line break", {"tok\r\nX-Injected: 1", false}},
            {"line feed only", {"tok\n", false}},
            {"NUL", {QByteArray("tok\0x", 5), false}},
            {"tab", {"tok\tx", false}},
            {"DEL", {"tok\x7f", false}},
            {"exactly 8 KiB", {QByteArray(8192, 'a'), true}},
            {"over 8 KiB", {QByteArray(8193, 'a'), false}},
        };
        // Runs the eight cases twice, first through load and then through loadAsync, so that both
        // forms keep to the same rules.
        for (const bool asynchronous : {false, true}) {
            for (const auto &[name, value] : cases)
                QTest::addRow("%s%s", name, asynchronous ? ", awaited" : "") << value.first << value.second << asynchronous;
        }
    }
    void unusableStoredTokenIsAbsentAndDeleted()
    {
        REQUIRE_KEYRING();
        QFETCH(QByteArray, stored);
        QFETCH(bool, usable);
        QFETCH(bool, asynchronous);
        SecureTokenStore store(uniqueKeychainService(), SecureTokenStore::defaultAccount);
        // Stored through the generic password store, so that the bytes reach the keychain exactly
        // as they stand in the table.
        SecureGenericPasswordStore::save(stored, store.service(), store.account());
        const std::optional<QString> loaded = asynchronous ? waitForTask(store.loadAsync()) : store.load();
        QCOMPARE(loaded, usable ? std::optional<QString>(QString::fromUtf8(stored)) : std::nullopt);
        // The deletion of the awaited form runs in the background, before any later call.
        QCOMPARE(SecureGenericPasswordStore::load(store.service(), store.account()).has_value(), usable);
        store.clear();
    }

    void awaitedStoreCallsRoundTrip()
    {
        REQUIRE_KEYRING();
        SecureTokenStore store(uniqueKeychainService(), SecureTokenStore::defaultAccount);
        QCOMPARE(waitForTask(store.loadAsync()), std::nullopt);
        waitForTask(store.saveAsync(QStringLiteral("first")));
        QCOMPARE(waitForTask(store.loadAsync()), std::optional<QString>(QStringLiteral("first")));
        // Returns without waiting for the deletion. The load on the next line must already find
        // nothing, so calls made later may not overtake it.
        store.clearInBackground();
        QCOMPARE(store.load(), std::nullopt);

        // A second service name of its own, so the credentials cannot meet the token item of the
        // first half.
        SecureLoginCredentialStore credentials(uniqueKeychainService(), SecureLoginCredentialStore::defaultAccount);
        const SavedLoginCredentials saved{QStringLiteral("demo"), QStringLiteral("pw")};
        waitForTask(credentials.saveAsync(saved));
        QCOMPARE(waitForTask(credentials.loadAsync()), std::optional<SavedLoginCredentials>(saved));
        credentials.clearInBackground();
        QCOMPARE(credentials.load(), std::nullopt);
    }

    void prefetchedReadServesTheNextLoadUnlessWrittenSince()
    {
        REQUIRE_KEYRING();
        SecureTokenStore store(uniqueKeychainService(), SecureTokenStore::defaultAccount);
        store.save(QStringLiteral("first"));
        // Only starts the read. The load that follows takes over its answer, which here is still
        // the current value.
        store.prefetch();
        QCOMPARE(waitForTask(store.loadAsync()), std::optional<QString>(QStringLiteral("first")));
        // A write after the read started wins over the read's old answer, awaited or not.
        store.prefetch();
        // The read started above may already hold "first". Saving has to discard that answer, or
        // the load would return a token that was just replaced.
        store.save(QStringLiteral("second"));
        QCOMPARE(waitForTask(store.loadAsync()), std::optional<QString>(QStringLiteral("second")));
        store.prefetch();
        waitForTask(store.saveAsync(QStringLiteral("third")));
        QCOMPARE(waitForTask(store.loadAsync()), std::optional<QString>(QStringLiteral("third")));
        store.prefetch();
        store.clearInBackground();
        QCOMPARE(waitForTask(store.loadAsync()), std::nullopt);
        // One read serves one load: the next one asks again.
        store.prefetch();
        // Uses up the read that was started before it and finds the item deleted. Had that answer
        // been kept, the last load would still say "absent" although "fourth" has been saved in
        // between.
        QCOMPARE(waitForTask(store.loadAsync()), std::nullopt);
        store.save(QStringLiteral("fourth"));
        QCOMPARE(waitForTask(store.loadAsync()), std::optional<QString>(QStringLiteral("fourth")));
        store.clear();
    }

    void storesWithAHungSecretServiceAreUnavailable()
    {
        // Runs as its own ctest entry without GLib's event loop, so that the secret-service
        // library's answers never arrive: the service hangs as far as this process can tell.
        if (qEnvironmentVariable("NIMBREL_EXPECT_HUNG_SECRET_SERVICE") != u"1")
            QSKIP("runs only as tst_app_core_hung_keyring");
        REQUIRE_KEYRING();
        // Shortens the wait for an answer, because each call that really waits here runs into this
        // limit.
        SecureGenericPasswordStore::setWaitLimitForTesting(1000);
        SecureTokenStore store(uniqueKeychainService(), SecureTokenStore::defaultAccount);

        // The awaited load gives up as "absent" while this thread's event loop keeps running.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // Ticks every 20 ms, but only while this thread's event loop runs. One tick or more proves
        // that the awaited load did not block the thread until it gave up.
        ticker.start(20);
        QCOMPARE(waitForTask(store.loadAsync()), std::nullopt);
        ticker.stop();
        QVERIFY(ticks > 0);

        // Once one call went unanswered, the service counts as unavailable for the others.
        try {
            waitForTask(store.saveAsync(QStringLiteral("secret")));
            // Reached only if the save did not throw. Saving has to report the failure, because
            // the caller would otherwise believe that the token was stored.
            QFAIL("saving to a hung secret service must fail");
        } catch (const SecureTokenStoreError &error) {
            QVERIFY(error.isUnavailable());
        }
        try {
            store.save(QStringLiteral("secret"));
            QFAIL("saving to a hung secret service must fail");
        } catch (const SecureTokenStoreError &error) {
            QVERIFY(error.isUnavailable());
        }
        // Loading and clearing do not throw when the service is unavailable: the item simply
        // counts as absent. Only saving raises an error.
        QCOMPARE(store.load(), std::nullopt);
        store.clearInBackground();
        store.clear();
    }

    // A session bus that takes the connection and never answers holds the keychain's thread inside
    // the call as the application ends: the exit waits for it only so long, then the process ends
    // at once with main's code rather than run on under it.
    void aKeychainCallHeldAtTheEndHoldsTheExitOnlySoLong()
    {
        // Placed directly under /tmp to keep the path short, since the address of a Unix socket
        // has little room for it.
        QTemporaryDir dir(QStringLiteral("/tmp/bus-XXXXXX"));
        QVERIFY(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bus")));
        const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(bus >= 0);
        const auto closing = qScopeGuard([bus] { ::close(bus); });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly smaller, so that a zero byte stays behind the copied path; the struct was
        // zeroed above.
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(bus, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        // Connections wait in the backlog: taken, never answered.
        QCOMPARE(::listen(bus, 16), 0);
        QProcess child;
        // Lets the child's error output through to the test's own, so the line written by
        // KeychainWitness is seen when the exit code is wrong.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points only the child at the silent socket. The environment of this process and its own
        // connection to the bus are left alone.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + QString::fromLocal8Bit(path));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("tst_app_core"), QString::fromLatin1(kKeychainHeldChildFlag)});
        QVERIFY(child.waitForStarted(30000));
        // A failed check returns from the function at once. The guard then ends the child before
        // the QProcess object is destroyed.
        const auto killing = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(30000);
            }
        });
        // The exit's own bound, with room for a slow machine: never the bus's.
        QVERIFY(child.waitForFinished(60000));
        // The child prints "quitting" only if its load came back empty. "answered" would mean that
        // its keychain thread was not held and that the test proved nothing.
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("quitting"));
        // Rules out a crash on the way out as well as the code 3 with which KeychainWitness
        // reports a thread that is still running.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // The bounded end skips the settings' own sync: what was set before it is written all the
    // same. A write after the quit began that the quit never synced is a fault a debug build says
    // aloud, naming the key, after keeping the value.
    void aSettingIsKeptThroughTheBoundedEnd_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("loud");
        QTest::newRow("written before the quit began") << QStringLiteral("before") << false;
        QTest::newRow("written after the quit began, synced") << QStringLiteral("synced") << false;
#ifndef NDEBUG
        // The complaint exists only in builds with assertions. In a release build the same row
        // expects a quiet, normal end.
        const bool debug = true;
#else
        const bool debug = false;
#endif
        QTest::newRow("written after the quit began, never synced") << QStringLiteral("after") << debug;
    }
    void aSettingIsKeptThroughTheBoundedEnd()
    {
        QFETCH(QString, when);
        QFETCH(bool, loud);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("defaults.ini"));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("tst_app_core"), QString::fromLatin1(kSettingAtBoundedEndFlag), file, when});
        // The child never shows a result of its own; whether it worked is told by its output, its
        // exit and the file it leaves.
        QVERIFY(child.waitForStarted(30000));
        const auto killing = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(30000);
            }
        });
        QVERIFY(child.waitForFinished(60000));
        const QByteArray errors = child.readAllStandardError();
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("ending"));
        if (loud) {
            // In a debug build the unsynced write ends the child abnormally, after the key was
            // named on stderr.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            const QByteArray named = QByteArray("never synced by the quit: ") + kEndSettingKey.toUtf8();
            QVERIFY2(errors.contains(named), errors.constData());
        } else {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }
        // Read by a fresh QSettings from the file itself, so only what the child really wrote to
        // disk counts. The stored value is the row's own word, and it must be there in the loud
        // case too.
        QSettings kept(file, QSettings::IniFormat);
        QCOMPARE(kept.value(kEndSettingKey).toString(), when);
    }

    void storesWithoutSecretServiceAreUnavailable()
    {
        // Runs as its own ctest entry with a session bus address that leads nowhere.
        if (qEnvironmentVariable("NIMBREL_EXPECT_NO_SECRET_SERVICE") != u"1")
            QSKIP("runs only as tst_app_core_without_keyring");
        SecureTokenStore store(uniqueKeychainService(), SecureTokenStore::defaultAccount);
        try {
            // With no service to reach, the save has to fail with an error marked as unavailable,
            // so a caller can tell this case from a keychain that refused.
            store.save(QStringLiteral("secret"));
            QFAIL("saving without a secret service must fail");
        } catch (const SecureTokenStoreError &error) {
            QVERIFY(error.isUnavailable());
        }
        QCOMPARE(store.load(), std::nullopt);
        store.clear();
    }

    void rememberedLogin_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("keptItem");
        QTest::newRow("current form") << QByteArray(R"({"username":"demo","password":"pw"})") << QStringLiteral("demo") << true;
        // An older item keeps the name under "phone" instead of "username". It is still accepted,
        // and its value is returned as the user name.
        QTest::newRow("older phone form") << QByteArray(R"({"phone":"138","password":"pw"})") << QStringLiteral("138") << true;
        // An item without a password cannot be used to sign in. It loads as absent and is deleted,
        // just like the text below that is not JSON.
        QTest::newRow("empty password") << QByteArray(R"({"username":"demo","password":""})") << QString() << false;
        QTest::newRow("not JSON") << QByteArray("remember me") << QString() << false;
    }

    void rememberedLogin()
    {
        REQUIRE_KEYRING();
        QFETCH(QByteArray, stored);
        QFETCH(QString, username);
        QFETCH(bool, keptItem);
        SecureLoginCredentialStore store(uniqueKeychainService(), SecureLoginCredentialStore::defaultAccount);
        SecureGenericPasswordStore::save(stored, store.service(), store.account());
        const auto loaded = store.load();
        QCOMPARE(loaded.has_value(), keptItem);
        if (loaded)
            QCOMPARE(loaded->username, username);
        // Looks at the raw item after the load: a usable one is left in place and an unusable one
        // is gone.
        QCOMPARE(SecureGenericPasswordStore::load(store.service(), store.account()).has_value(), keptItem);
        store.clear();
    }
};

// The child: the keychain's thread is held inside a D-Bus call (a session bus that takes the
// connection and never answers) as the application ends, as the app's main ends it.
int runKeychainHeldChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keeps the load below short. It gives up after this limit, while the keychain's own thread
    // stays inside the unanswered call.
    SecureGenericPasswordStore::setWaitLimitForTesting(1000);
    SecureTokenStore store(uniqueKeychainService(), SecureTokenStore::defaultAccount);
    const bool answered = store.load().has_value();
    std::puts(answered ? "answered" : "quitting");
    // Flushed by hand, because a process that is ended at once does not write out what is still in
    // the stdio buffer, and the parent waits for this word.
    std::fflush(stdout);
    // Built only when this line is reached, after the load has set up what the keychain needs.
    // Statics are destroyed in the reverse order, so the witness looks before those are gone.
    static KeychainWitness witness;
    // Records the code for an end that does not come back through main. It must be the same as the
    // value returned below.
    ProcessEnd::setExitCode(0);
    return 0;
}

// Expects the settings file in argv[2] and the row's word in argv[3]; runAppCore has already
// checked that both are there.
int runSettingAtBoundedEndChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const QString when = QString::fromLocal8Bit(argv[3]);
    UserDefaults &defaults = UserDefaults::standard();
    // Has to come before the first write, so that the value goes into the parent's temporary file
    // and not into the user's real settings.
    defaults.useFileForTesting(file);
    // "before" writes ahead of noteQuitBegan, the other two words after it. Of those, "synced" is
    // followed by a sync and "after" is not, which is the case a debug build complains about.
    if (when == u"before")
        defaults.setValue(kEndSettingKey, when);
    defaults.noteQuitBegan();
    if (when != u"before")
        defaults.setValue(kEndSettingKey, when);
    if (when == u"synced")
        defaults.sync();
    std::puts("ending");
    std::fflush(stdout);
    ProcessEnd::setExitCode(0);
    // Must not return: nothing follows it in a function that owes its caller an int.
    ProcessEnd::now("a thread still held as the process ends");
}

// The number of arguments is checked before they are read: four for the settings child (program,
// flag, file, word) and two for the keychain child. Everything else goes to the ordinary test run.
int runAppCore(int argc, char **argv)
{
    // The children create their own QCoreApplication, and a process may hold only one, so they
    // have to branch off before the test runner creates its own.
    if (argc == 4 && qstrcmp(argv[1], kSettingAtBoundedEndFlag) == 0)
        return runSettingAtBoundedEndChild(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], kKeychainHeldChildFlag) == 0)
        return runKeychainHeldChild(argc, argv);
    return NimbrelTest::runTestObject<TestAppCore, QCoreApplication>(argc, argv, __FILE__);
}

NIMBREL_TEST_OWN_MAIN(runAppCore)

} // namespace tst_app_core

#include "tst_app_core.moc"
