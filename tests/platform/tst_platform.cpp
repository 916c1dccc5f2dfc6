/*
 * Runs the platform layer's helpers against real files, environment variables and threads, and
 * checks what they leave behind. Every folder the XDG variables name lies inside one temporary
 * home, set up before the first test. The user defaults tests share one settings file path, which
 * moves on as the tests play one launch after another, so their order matters. The cancellation
 * tests use a small coroutine that waits on a signal or a token, the others plain threads held in
 * step by locks and joins. Overrides of the bundle or the folders are undone after each test row.
 */
#include "api/ClientConfiguration.h"
#include "core/AppError.h"
#include "core/CancellationToken.h"
#include "support/TaskWait.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/DesktopOpener.h"
#include "platform/NotificationCenter.h"
#include "platform/PrivateFiles.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include "runner/TestRegistry.h"
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tst_platform {

namespace {
// Fires once when told to; stands for whatever a call waits on.
class Source : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Carries the result of the wait; -1 is what the cancel callback sends to end it.
    void fired(int value);
};

// Waits for the source or the token, the way the API client waits for its reply.
QCoro::Task<int> awaitUnlessCancelled(Source *source, CancellationToken token)
{
    // A token cancelled beforehand ends the call here, before a callback is registered or the
    // signal is waited for.
    token.throwIfCancelled();
    // The callback runs on whichever thread cancels, so it only queues the emission; the signal is
    // then sent on the source's own thread, from its event loop. A direct emit would resume the
    // coroutine on the cancelling thread.
    auto registration = token.onCancel([source] {
        QMetaObject::invokeMethod(source, [source] { Q_EMIT source->fired(-1); }, Qt::QueuedConnection);
    });
    auto firing = qCoro(source, &Source::fired);
    const int value = co_await std::move(firing);
    // Dropped as soon as the wait is over, so that a later cancel can no longer emit on the
    // source, which may be in use by another call.
    registration.reset();
    // Turns the -1 of a cancelled wait into the exception. A cancel that arrived alongside a real
    // value wins as well.
    token.throwIfCancelled();
    co_return value;
}

// Runs the task to its end and tells whether it threw CancellationError. Another exception passes
// through to the test, and result is written only when the task returned a value.
bool endsAsCancellation(QCoro::Task<int> task, int *result = nullptr)
{
    try {
        const int value = waitForTask(std::move(task));
        if (result)
            *result = value;
        return false;
    } catch (const CancellationError &) {
        return true;
    }
}
} // namespace

// Qt Test calls initTestCase first and then the slots in the order they are declared. The defaults
// tests depend on that: defaultsLiveInTheConfigFolder sets the file the later ones reload.
class PlatformTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The file the shared defaults are pointed at on a reload; empty until the first defaults test
    // has set it.
    QString m_settingsFile;
    // Numbers the copies nextLaunch makes, so that each has a name of its own.
    int m_launches = 0;

    // Joins the name to the temporary home without creating anything; slashes in the name give
    // deeper paths.
    QString folder(const QString &name) const { return m_home.filePath(name); }

    // A fresh look at the stored file, as the next launch would have.
    void reloadDefaults() { UserDefaults::standard().useFileForTesting(m_settingsFile); }
    // The file as the next launch reads it: written out and parsed afresh, from a copy, so that
    // nothing this run still holds of the file answers for it.
    void nextLaunch()
    {
        // The copy below is taken from the disk, so values still held in memory must be written
        // first.
        UserDefaults::standard().sync();
        // QFile::copy refuses to overwrite, hence a new name each time: defaults-1.ini, then
        // defaults-2.ini.
        const QString copy = folder(QStringLiteral("defaults-%1.ini").arg(++m_launches));
        QVERIFY(QFile::copy(m_settingsFile, copy));
        // The copy becomes the current file, so the next reload or launch goes on from it.
        m_settingsFile = copy;
        reloadDefaults();
    }

private Q_SLOTS:
    // An install made under a permissive umask is taken down to 0700 folders and 0600 files;
    // links are neither followed nor changed, and new folders and files are private at once.
    void privateFilesTightenAnEarlierInstall()
    {
        // A home of its own, because the test changes the mode of the home folder itself further
        // down.
        QTemporaryDir home;
        // Reads the permission bits with lstat, which describes a link and not its target. A path
        // that cannot be read gives -1, which equals no expected mode.
        const auto mode = [](const QString &path) {
            struct stat info {};
            return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        const QString root = home.filePath(QStringLiteral("Nimbrel"));
        const QString deep = root + QStringLiteral("/PrintHistory/owner");
        QVERIFY(QDir().mkpath(deep));
        const QString db = root + QStringLiteral("/PrintHistory/a.sqlite");
        const QString tool = deep + QStringLiteral("/tool");
        const QString outside = home.filePath(QStringLiteral("outside.txt"));
        for (const QString &file : QStringList{db, tool, outside}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The modes are set outright, so the umask the test runs under has no say in the starting
        // point.
        for (const QString &path : QStringList{root, root + QStringLiteral("/PrintHistory"), deep})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(db).constData(), 0644), 0);
        // An executable file: it shows that tightening clears the bits of group and others and
        // does not simply set 0600.
        QCOMPARE(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
        // The link sits inside the tightened folder and points out of it. Had the walk followed
        // it, outside.txt would no longer be 0644 below.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/link")));

        // The second folder does not exist; it must not keep the first from being tightened.
        PrivateFiles::tighten({root, home.filePath(QStringLiteral("missing"))});
        QCOMPARE(mode(root), 0700);
        QCOMPARE(mode(root + QStringLiteral("/PrintHistory")), 0700);
        QCOMPARE(mode(deep), 0700);
        // Expected modes are the old ones without the group and other bits: 0644 & 0700 is 0600
        // here, and 0755 & 0700 is 0700 for the tool.
        QCOMPARE(mode(db), 0600);
        QCOMPARE(mode(tool), 0700); // the owner's bits stay
        QCOMPARE(mode(outside), 0644);

        // An unusual mode, so that any change to the existing parent would show at the end.
        QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0751), 0);
        const QString made = home.filePath(QStringLiteral("new/a/b"));
        QVERIFY(PrivateFiles::makeFolder(made));
        // The folders on the way are checked too: making new/a/b must leave the topmost new one as
        // private as the last.
        QCOMPARE(mode(home.filePath(QStringLiteral("new"))), 0700);
        QCOMPARE(mode(made), 0700);
        QVERIFY(PrivateFiles::prepareFile(made + QStringLiteral("/log")));
        QCOMPARE(mode(made + QStringLiteral("/log")), 0600);
        QCOMPARE(mode(home.path()), 0751); // a parent it did not make is left alone
    }

    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Before anything reads the XDG folders, so every path below is ours.
        qputenv("XDG_DATA_HOME", folder(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", folder(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", folder(QStringLiteral("cache")).toUtf8());
        qputenv("TMPDIR", folder(QStringLiteral("tmp")).toUtf8());
    }
    // Qt Test calls this after each row, also after a failed one, so an override set by one row
    // cannot reach the next.
    void cleanup()
    {
        AppPaths::clearOverrideForTesting();
        BundleInfo::setOverrideForTesting(std::nullopt);
    }

    // ---- user defaults ----

    void defaultsLiveInTheConfigFolder()
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setValue(QStringLiteral("nimbrel.app.language"), QStringLiteral("ja"));
        defaults.sync();
        // The file is named after the bundle identifier. Either ending is accepted, since the
        // settings format decides it.
        const QString expected = folder(QStringLiteral("config/Nimbrel/")) + BundleInfo::bundleIdentifier();
        QVERIFY2(QFile::exists(expected + QStringLiteral(".ini")) || QFile::exists(expected + QStringLiteral(".conf")),
                 qPrintable(expected));
        // Only the user may read them, in a folder only the user may enter.
        const QString written = QFile::exists(expected + QStringLiteral(".ini")) ? expected + QStringLiteral(".ini")
                                                                                 : expected + QStringLiteral(".conf");
        // In Qt's permission flags the last two hex digits are group (0x0070) and others (0x0007);
        // both must be empty.
        QCOMPARE(QFile::permissions(written) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(folder(QStringLiteral("config/Nimbrel"))) & 0x0077, QFileDevice::Permissions());
        // From here on a file of this test's own, reloaded to play the next launch.
        m_settingsFile = folder(QStringLiteral("defaults.ini"));
        // The tests that follow work on this file, no longer on the one in the config folder.
        reloadDefaults();
    }

    // Dots, hyphens and mixed case all occur in these keys, and each must come back letter for
    // letter.
    void keysAreKeptAsGiven_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("window restoration") << "NSQuitAlwaysKeepsWindows";
        QTest::newRow("persistence") << "ApplePersistenceIgnoreState";
        QTest::newRow("agreement") << "nimbrel.login.agreementAccepted";
        QTest::newRow("language") << "nimbrel.app.language";
        QTest::newRow("instance id") << "app.nimbrel.client.client-instance-id";
    }
    void keysAreKeptAsGiven()
    {
        QFETCH(QString, key);
        UserDefaults &defaults = UserDefaults::standard();
        // The value contains its key, so a value stored under the wrong key would be noticed.
        const QString value = QStringLiteral("value of ") + key;
        defaults.setValue(key, value);
        defaults.sync();
        reloadDefaults();
        QVERIFY2(defaults.keys().contains(key), qPrintable(defaults.keys().join(u' ')));
        QCOMPARE(defaults.string(key), std::optional<QString>(value));
        // Letter case matters: the same name in other case is another key.
        QVERIFY(!defaults.contains(key.toUpper()));
        // Removed again, so the file passes to the next row without this key.
        defaults.remove(key);
        QVERIFY(!defaults.contains(key));
    }

    void valuesSurviveTheNextLaunch()
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setValue(QStringLiteral("flag.on"), true);
        defaults.setValue(QStringLiteral("flag.off"), false);
        defaults.setValue(QStringLiteral("text"), QStringLiteral("zh-Hans"));
        // Text made of digits: taken for a number it would come back as 7.
        defaults.setValue(QStringLiteral("digits"), QStringLiteral("007"));
        // A stored empty text has to stay distinct from a key that was never set, which reads as
        // nullopt.
        defaults.setValue(QStringLiteral("empty"), QString());
        defaults.sync();
        reloadDefaults();
        QCOMPARE(defaults.boolValue(QStringLiteral("flag.on")), true);
        // The fallback is the opposite of the stored value, so false can only have come from the
        // file. The missing key next shows the fallback itself.
        QCOMPARE(defaults.boolValue(QStringLiteral("flag.off"), true), false);
        QCOMPARE(defaults.boolValue(QStringLiteral("missing"), true), true);
        QCOMPARE(defaults.string(QStringLiteral("text")), std::optional<QString>(QStringLiteral("zh-Hans")));
        QCOMPARE(defaults.string(QStringLiteral("digits")), std::optional<QString>(QStringLiteral("007")));
        QCOMPARE(defaults.string(QStringLiteral("empty")), std::optional<QString>(QString()));
        QCOMPARE(defaults.string(QStringLiteral("missing")), std::nullopt);
    }

    // A list reads back as the list written, whatever its length: the file keeps one text alone
    // and no text at all as a bare value.
    void listsSurviveTheNextLaunch_data()
    {
        // The rows are the lengths and contents an INI file could confuse: it separates list
        // entries with commas, so "a, b" must stay one entry, and a list with one empty text must
        // not turn into an empty list.
        QTest::addColumn<QStringList>("list");
        QTest::newRow("none") << QStringList();
        QTest::newRow("one") << QStringList{QStringLiteral("5B0C7E52-6D1A-4F0E-9C39-2D5A8E1F0A11")};
        QTest::newRow("one empty text") << QStringList{QString()};
        QTest::newRow("one with a comma") << QStringList{QStringLiteral("a, b")};
        QTest::newRow("two") << QStringList{QStringLiteral("legacy"), QStringLiteral("订单")};
    }
    void listsSurviveTheNextLaunch()
    {
        QFETCH(QStringList, list);
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setValue(QStringLiteral("list"), list);
        // Checked before and after the launch, so a failure tells whether the value in memory or
        // the written file is at fault.
        QCOMPARE(defaults.stringList(QStringLiteral("list")), std::optional<QStringList>(list));
        nextLaunch();
        QCOMPARE(defaults.stringList(QStringLiteral("list")), std::optional<QStringList>(list));
        defaults.remove(QStringLiteral("list"));
    }

    // A file written by an earlier version: a list of one is a plain text there.
    void anEarlierFilesListOfOneIsAList()
    {
        UserDefaults &defaults = UserDefaults::standard();
        // Pending values go to the old file before the defaults are pointed elsewhere.
        defaults.sync();
        m_settingsFile = folder(QStringLiteral("earlier.ini"));
        QFile file(m_settingsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written by hand, not through UserDefaults, to get the bare form. Keys in the General
        // section of an INI file are read without a section prefix.
        file.write("[General]\nnimbrel.merchant-shops.sessions.u1.shopee=5B0C7E52-6D1A-4F0E-9C39-2D5A8E1F0A11\n");
        file.close();
        reloadDefaults();
        QCOMPARE(defaults.stringList(QStringLiteral("nimbrel.merchant-shops.sessions.u1.shopee")),
                 std::optional<QStringList>(QStringList{QStringLiteral("5B0C7E52-6D1A-4F0E-9C39-2D5A8E1F0A11")}));
        // A missing list is nullopt and not an empty list, so the two can be told apart.
        QCOMPARE(defaults.stringList(QStringLiteral("missing")), std::nullopt);
    }

    // The number is read back in the same run, without a reload: an INI file keeps 42 as text, so
    // its type would be lost there.
    void aNonTextValueIsNoString()
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setValue(QStringLiteral("number"), 42);
        QCOMPARE(defaults.string(QStringLiteral("number")), std::nullopt);
        defaults.remove(QStringLiteral("number"));
    }

    void writersOnManyThreads()
    {
        UserDefaults &defaults = UserDefaults::standard();
        // A pool of its own with eight threads, so all eight writers can run at once whatever the
        // size of the global pool.
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        QList<QFuture<void>> futures;
        for (int w = 0; w < 8; ++w) {
            // The writer's number is captured by value, as the loop goes on while the task runs;
            // the defaults are the one shared object under test.
            futures.append(QtConcurrent::run(&pool, [&defaults, w] {
                for (int i = 0; i < 50; ++i) {
                    const QString key = QStringLiteral("writer%1.key%2").arg(w).arg(i);
                    defaults.setValue(key, key);
                    (void)defaults.string(key);
                }
            }));
        }
        // Every writer must be done before the sync, or the file could lack some of the 8 * 50 =
        // 400 keys.
        for (auto &future : futures)
            future.waitForFinished();
        defaults.sync();
        reloadDefaults();
        // Read from the reloaded file: a key lost or given another's value by overlapping writes
        // fails here.
        for (int w = 0; w < 8; ++w)
            for (int i = 0; i < 50; ++i) {
                const QString key = QStringLiteral("writer%1.key%2").arg(w).arg(i);
                QCOMPARE(defaults.string(key), std::optional<QString>(key));
            }
    }

    // ---- folders ----

    void xdgFolders()
    {
        QCOMPARE(AppPaths::applicationSupportDirectory(), std::optional<QString>(folder(QStringLiteral("data"))));
        QCOMPARE(AppPaths::cachesDirectory(), folder(QStringLiteral("cache")));
        // canonicalPath is empty for a folder that does not exist, so it has to be made before the
        // comparison.
        QVERIFY(QDir().mkpath(folder(QStringLiteral("tmp"))));
        QCOMPARE(AppPaths::temporaryDirectory(), QDir(folder(QStringLiteral("tmp"))).canonicalPath());
        // A TMPDIR that does not exist never makes the folder empty (files would land in "/").
        qputenv("TMPDIR", folder(QStringLiteral("missing")).toUtf8());
        QCOMPARE(AppPaths::temporaryDirectory(), QStringLiteral("/tmp"));
        qputenv("TMPDIR", folder(QStringLiteral("tmp")).toUtf8());
    }

    void dataRoot_data()
    {
        // The environment's own folder exists only for the exact word "production"; other
        // spellings fall back to the common root. Without a support folder both are absent.
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("hasSupportFolder");
        QTest::addColumn<QString>("production"); // empty: absent
        QTest::addColumn<QString>("root");       // empty: absent
        QTest::newRow("production") << "production" << true << "data/Nimbrel/production-mac"
                                    << "data/Nimbrel/production-mac";
        QTest::newRow("development") << "development" << true << "" << "data/NimbrelClientMac";
        QTest::newRow("production spelled otherwise") << "Production" << true << "" << "data/NimbrelClientMac";
        QTest::newRow("production without a support folder") << "production" << false << "" << "";
        QTest::newRow("development without a support folder") << "development" << false << "" << "";
    }
    void dataRoot()
    {
        QFETCH(QString, environment);
        QFETCH(bool, hasSupportFolder);
        QFETCH(QString, production);
        QFETCH(QString, root);
        BundleInfo::setOverrideForTesting(QVariantMap{{QStringLiteral("NimbrelEnvironment"), environment}});
        if (!hasSupportFolder)
            AppPaths::overrideApplicationSupportDirectoryForTesting(std::nullopt);
        // Gives the path as seen from the temporary home, so the rows can hold fixed text such as
        // data/Nimbrel/production-mac; nullopt becomes the empty text the rows use for absent.
        const auto asRelative = [this](const std::optional<QString> &path) {
            return path ? QDir(m_home.path()).relativeFilePath(*path) : QString();
        };
        QCOMPARE(asRelative(ClientConfiguration::environmentDataDirectory()), production);
        QCOMPARE(asRelative(ClientConfiguration::dataRootDirectory()), root);
        // Nothing is created by asking.
        QVERIFY(!QFile::exists(folder(QStringLiteral("data/Nimbrel"))));
    }

    // ---- SHA-256 ----

    void sha256_data()
    {
        // The inputs cover the padding: no bytes at all, a short block, and 56 bytes, where the
        // end mark and the 8-byte length no longer fit (56 + 1 + 8 = 65, over 64) and a second
        // block is needed.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    }
    void sha256()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, hex);
        // The comparison is case-sensitive, so the hex text must be in lower case; digest must
        // give the same 32 bytes raw.
        QCOMPARE(Sha256::hex(input), hex);
        QCOMPARE(Sha256::digest(input), QByteArray::fromHex(hex.toLatin1()));
    }

    // ---- notification centre ----

    void postsReachObserversOnTheUiThread()
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        QObject observer;
        // Both lists are filled and read on the UI thread only, as the thread check below
        // confirms, so they need no lock.
        QList<QVariant> objects;
        QList<QThread *> threads;
        center.observe(QStringLiteral("nimbrel.account-session-will-clear"), &observer, [&](const QVariant &object) {
            objects.append(object);
            threads.append(QThread::currentThread());
        });
        std::thread poster([&center] {
            center.post(QStringLiteral("nimbrel.account-session-will-clear"), QStringLiteral("user-7"));
        });
        // The UI thread is blocked in this join, so a post from another thread must not wait for
        // the observers to run. They run afterwards, when QTRY_COMPARE turns the event loop.
        poster.join();
        QTRY_COMPARE(objects.size(), 1);
        QCOMPARE(objects[0].toString(), QStringLiteral("user-7"));
        QCOMPARE(threads[0], QCoreApplication::instance()->thread());

        // Posted on the UI thread, the observers have run when post returns.
        center.post(QStringLiteral("nimbrel.account-session-will-clear"), QStringLiteral("user-8"));
        // No event loop runs in between: a queued delivery would still leave the count at 1.
        QCOMPARE(objects.size(), 2);
    }

    void namesMatchExactly()
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        int seen = 0;
        // On the heap, so that it can be deleted halfway through the test.
        auto *observer = new QObject;
        center.observe(QStringLiteral("nimbrel.language.changed"), observer, [&](const QVariant &) { ++seen; });
        // Other letter case, a mere prefix, a trailing space and no name at all: none may reach
        // the observer. The posts come from the UI thread, so the count is final at once.
        for (const QString &other : {QStringLiteral("Nimbrel.Language.Changed"), QStringLiteral("nimbrel.language"),
                                     QStringLiteral("nimbrel.language.changed "), QString()})
            center.post(other);
        QCOMPARE(seen, 0);
        center.post(QStringLiteral("nimbrel.language.changed"));
        QCOMPARE(seen, 1);
        // An observer ends with its context.
        delete observer;
        center.post(QStringLiteral("nimbrel.language.changed"));
        QCOMPARE(seen, 1);
    }

    // ---- cancellation token ----

    void callbacksRunOnce()
    {
        CancellationToken token;
        // Copies share one state: a cancel through either runs the callbacks registered through
        // both.
        const CancellationToken copy = token;
        int first = 0, second = 0, dropped = 0;
        // The registrations are kept in variables because dropping one takes its callback away, as
        // r3 shows.
        auto r1 = token.onCancel([&] { ++first; });
        auto r2 = copy.onCancel([&] { ++second; });
        auto r3 = token.onCancel([&] { ++dropped; });
        r3.reset();
        QVERIFY(!token.isCancelled());
        copy.cancel();
        // The second cancel finds the token already cancelled and must not run the callbacks
        // again.
        token.cancel();
        QVERIFY(token.isCancelled());
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        QCOMPARE(dropped, 0);
        // Registered after the cancellation: runs at once, once.
        int late = 0;
        auto r4 = token.onCancel([&] { ++late; });
        QCOMPARE(late, 1);
        token.cancel();
        QCOMPARE(late, 1);
        QVERIFY_THROWS_EXCEPTION(CancellationError, token.throwIfCancelled());
        QVERIFY(!CancellationToken::none().isCancelled());
    }

    void cancelBeforeWhileAndAfterAwait()
    {
        Source source;
        // Before: nothing is awaited.
        CancellationToken before;
        before.cancel();
        QVERIFY(endsAsCancellation(awaitUnlessCancelled(&source, before)));

        // While waiting, from another thread.
        CancellationToken during;
        // The timer fires once waitForTask turns the event loop, when the coroutine is already
        // waiting. The join blocks that same thread, which works only because the cancel callback
        // queues its signal and does not wait for it.
        QTimer::singleShot(0, [during] { std::thread([during] { during.cancel(); }).join(); });
        QVERIFY(endsAsCancellation(awaitUnlessCancelled(&source, during)));

        // After the wait ended: the result stands and the callback is gone.
        CancellationToken after;
        int result = 0;
        int extraFirings = 0;
        QTimer::singleShot(0, &source, [&source] { Q_EMIT source.fired(7); });
        QVERIFY(!endsAsCancellation(awaitUnlessCancelled(&source, after), &result));
        QCOMPARE(result, 7);
        // Connected only after the first wait ended, so the 7 is not counted.
        connect(&source, &Source::fired, this, [&] { ++extraFirings; });
        after.cancel();
        // Delivers whatever is queued: a callback left registered would send its -1 now.
        QCoreApplication::processEvents();
        QCOMPARE(extraFirings, 0);
    }

    void droppingARegistrationWaitsForItsRunningCallback()
    {
        CancellationToken token;
        std::mutex mutex;
        std::condition_variable changed;
        // Both flags are guarded by the mutex; finished is atomic because it is read without the
        // lock.
        bool started = false, release = false;
        std::atomic<bool> finished{false};
        auto registration = std::make_shared<CancellationToken::Registration>(token.onCancel([&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            // Holds the callback in the middle of its run until the test releases it, which gives
            // the other thread time to drop the registration meanwhile.
            changed.wait(lock, [&] { return release; });
            finished = true;
        }));
        std::thread canceller([token] { token.cancel(); });
        {
            std::unique_lock lock(mutex);
            // The drop may begin only once the callback is running; otherwise it would just remove
            // it and nothing would be waited for. The condition also covers a notification sent
            // before this wait began.
            changed.wait(lock, [&] { return started; });
        }
        std::atomic<bool> finishedWhenDropped{false};
        std::thread dropper([&] {
            // Must return only after the callback has ended. Returning early could leave finished
            // false in the next line.
            registration->reset();
            finishedWhenDropped = finished.load();
        });
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        dropper.join();
        canceller.join();
        QVERIFY(finishedWhenDropped);

        // A callback that drops its own registration does not wait for itself.
        CancellationToken own;
        // Created empty first, because the callback has to name the registration that onCancel has
        // yet to return.
        auto self = std::make_shared<CancellationToken::Registration>();
        int runs = 0;
        *self = own.onCancel([&] {
            ++runs;
            // Runs on the thread that is inside the callback, so waiting here for the callback to
            // end would never finish.
            self->reset();
        });
        own.cancel();
        QCOMPARE(runs, 1);
    }

    void concurrentRegistrationAndCancel()
    {
        // Many rounds, so that the cancel falls at different points among the registrations.
        for (int round = 0; round < 50; ++round) {
            CancellationToken token;
            std::atomic<int> runs{0};
            constexpr int perThread = 40;
            std::vector<std::thread> registrars;
            // One list for each thread, made before the threads start, so they add to them without
            // a lock. Keeping the registrations matters: a dropped one might never run.
            std::vector<std::vector<CancellationToken::Registration>> kept(4);
            for (int t = 0; t < 4; ++t)
                registrars.emplace_back([&, t] {
                    for (int i = 0; i < perThread; ++i)
                        kept[t].push_back(token.onCancel([&] { ++runs; }));
                });
            std::thread canceller([token] { token.cancel(); });
            for (auto &thread : registrars)
                thread.join();
            canceller.join();
            // Each callback runs exactly once, whether the cancel found it or it was registered
            // later and ran at once: 4 * 40 = 160. The count is read after all the joins, when
            // none can still be running.
            QCOMPARE(runs.load(), 4 * perThread);
        }
    }

    // Whether the desktop has a program for a downloaded package, asked of the desktop's own tool
    // in a desktop of its own: none at all, one installed for packages, one set as the default.
    void desktopProgramForAPackage_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing takes packages") << u"none"_qs << false;
        QTest::newRow("an installer for packages") << u"installed"_qs << true;
        QTest::newRow("an installer set as default") << u"default"_qs << true;
    }
    void desktopProgramForAPackage()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, expected);
        QTemporaryDir home;
        const QString data = home.filePath(u"data"_qs);
        const QString config = home.filePath(u"config"_qs);
        QVERIFY(QDir().mkpath(data + u"/applications"_qs));
        QVERIFY(QDir().mkpath(config));
        const QByteArray type = "application/vnd.debian.binary-package";
        // True only if the file opened and took every byte.
        const auto write = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        // The entry names the package type, which makes the program a candidate for it; the
        // default row adds the entry in mimeapps.list that picks it.
        if (desktop != u"none") {
            QVERIFY(write(data + u"/applications/installer.desktop"_qs,
                          "[Desktop Entry]\nType=Application\nName=Installer\nExec=true %f\nMimeType=" + type + ";\n"));
        }
        if (desktop == u"default")
            QVERIFY(write(config + u"/mimeapps.list"_qs, "[Default Applications]\n" + type + "=installer.desktop\n"));
        const QString package = home.filePath(u"nimbrel_2.4.0-118_amd64.deb"_qs);
        // The name and the opening bytes are those of a Debian package, so the file is recognised
        // without being a complete one.
        QVERIFY(write(package, "!<arch>\ndebian-binary   "));
        QCOMPARE(DesktopOpener::fileTypes(package).value(0), QString::fromLatin1(type));

        // Variables that would bring in the programs and the kind of desktop of the machine the
        // test runs on.
        const QList<QByteArray> names = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                         "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                         "GNOME_DESKTOP_SESSION_ID"};
        // nullopt marks a variable that was not set, so it is unset again later and not left as an
        // empty one.
        QHash<QByteArray, std::optional<QByteArray>> saved;
        for (const QByteArray &name : names)
            saved.insert(name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                           : std::nullopt);
        // A failed check returns from the function at once; the guard puts the environment back on
        // that way out too.
        const auto restore = qScopeGuard([&] {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
                if (it.value())
                    qputenv(it.key().constData(), *it.value());
                else
                    qunsetenv(it.key().constData());
            }
        });
        // All are cleared first; those not set again below stay absent, so no particular desktop
        // is announced.
        for (const QByteArray &name : names)
            qunsetenv(name.constData());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        // The system's data folders hold the MIME types the file is read by, and no programs.
        QVERIFY(QDir().mkpath(home.filePath(u"system"_qs)));
        QVERIFY(QFile::link(u"/usr/share/mime"_qs, home.filePath(u"system/mime"_qs)));
        qputenv("XDG_DATA_DIRS", home.filePath(u"system"_qs).toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        // This folder is never made, so no system-wide default program can answer.
        qputenv("XDG_CONFIG_DIRS", home.filePath(u"system-config"_qs).toUtf8());
        // The desktop's tool is a shell script: on a loaded machine it can take longer than the
        // app's own limit, and this test asks what it answers, not how soon.
        QCOMPARE(waitForTask(DesktopOpener::hasProgramFor(package, 120'000)), expected);
    }
};

NIMBREL_TEST_GUILESS_MAIN(PlatformTest)

} // namespace tst_platform

#include "tst_platform.moc"
