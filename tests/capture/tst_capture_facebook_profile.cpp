// The Facebook browser profile on real folders and file locks: one folder per app account, the
// lock against a second browser, the preference patch, the stale-lock rule and the sign-out.
#include "capture/facebook/FacebookBrowserProfile.h"
#include "core/CommentError.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <sys/stat.h>

namespace tst_capture_facebook_profile {

namespace {
// The exact text expected when another holder has browser.lock and when that file is a symbolic
// link, so both refusals reach the user as one message.
const QString busy = u"已有 Facebook 登录窗口，请先完成或关闭。"_qs;

// Gives -1 when stat fails, so a missing path cannot pass for an expected mode. stat follows
// links, which makes this the mode of the target.
int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and the set-id and sticky bits, so a private folder compares as
    // 0700 and not as 040700.
    return int(info.st_mode & 0777);
}

// Turns an outcome into a string that one QCOMPARE can check: a CommentError gives its bare
// message, another standard exception gets the "<system>" prefix, and a normal return gives "<no
// error>". Objects built inside run are destroyed before the comparison, so a profile made there
// no longer exists afterwards.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const CommentError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return u"<system> "_qs + QString::fromUtf8(error.what());
    }
    return u"<no error>"_qs;
}

// A file that cannot be read, is not JSON or holds an array gives an empty object, so the caller's
// comparison fails rather than this helper.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Replaces the whole content. The file is closed on return, so the bytes are on disk for the next
// reader, and a new file takes its mode from the current umask, which browserFilesAreClosed relies
// on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

// The tests share one temporary folder and the static state of AppPaths and
// FacebookBrowserProfile. init points the application support directory at that folder and cleanup
// empties it and resets the statics, so each test starts without lock files, logins or a chosen
// account.
class FacebookProfileTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_data;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_data.isValid());
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_data.path());
    }
    void cleanup()
    {
        // This removes the top folder too, so it is made again at once: the same QTemporaryDir
        // object serves the next test.
        QDir(m_data.path()).removeRecursively();
        QDir().mkpath(m_data.path());
        AppPaths::clearOverrideForTesting();
        // The account is static and would otherwise decide what root() without an argument returns
        // in a later test.
        FacebookBrowserProfile::setAccount(QString());
    }

    void eachAccountHasItsOwnFolder()
    {
        const QString base = QDir(m_data.path()).filePath(u"Nimbrel/local-mac/Facebook"_qs);
        QCOMPARE(FacebookBrowserProfile::baseRoot(), std::optional(base));
        // The folder name is the SHA-256 of the account id in hex, so an id with slashes or dots
        // still gives one plain path component of 64 characters.
        QCOMPARE(FacebookBrowserProfile::root(u"u-1"_qs), std::optional(base + u'/' + Sha256::hex("u-1")));
        QVERIFY(FacebookBrowserProfile::root(u"u-1"_qs) != FacebookBrowserProfile::root(u"u-2"_qs));
        FacebookBrowserProfile::setAccount(u"u-2"_qs);
        QCOMPARE(FacebookBrowserProfile::root(), FacebookBrowserProfile::root(u"u-2"_qs));
        // Passing nullopt sets an override that says there is no directory, unlike clearing the
        // override. root must then be empty and not build a path from nothing.
        AppPaths::overrideApplicationSupportDirectoryForTesting(std::nullopt);
        QCOMPARE(FacebookBrowserProfile::root(u"u-1"_qs), std::nullopt);
    }

    void firstLockMakesPrivateFoldersAndPreferences()
    {
        // Nothing exists below the temporary folder yet, so the modes checked here come from the
        // constructor creating the root, the lock file and the browser folder.
        const QString root = *FacebookBrowserProfile::root(u"u-1"_qs);
        FacebookBrowserProfile profile(root);
        QVERIFY(profile.isLocked());
        QCOMPARE(mode(root), 0700);
        QCOMPARE(mode(root + u"/browser.lock"), 0600);
        QCOMPARE(mode(profile.directory()), 0700);
        const QString defaults = profile.directory() + u"/Default"_qs;
        QVERIFY(QDir().mkpath(defaults));
        FacebookBrowserProfile::configureChromium(defaults);
        // The whole object is compared, so an additional key written to a fresh profile would fail
        // here as well.
        QCOMPARE(readJson(defaults + u"/Preferences"),
                 (QJsonObject{{u"credentials_enable_service"_qs, false},
                              {u"profile"_qs, QJsonObject{{u"password_manager_enabled"_qs, false}}},
                              {u"intl"_qs, QJsonObject{{u"accept_languages"_qs, u"en-US,en"_qs}}}}));
    }

    void preferencesKeepOtherSettings_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QString>("expected"); // compact JSON, or the failure's start
        // Merging goes down into nested objects: "a", profile.name and intl.b survive, while
        // accept_languages changes from "zh" to "en-US,en".
        QTest::newRow("other keys") << QByteArray(R"({"a":1,"profile":{"name":"x"},"intl":{"accept_languages":"zh","b":2}})")
                                    << uR"({"a":1,"credentials_enable_service":false,"intl":{"accept_languages":"en-US,en","b":2},"profile":{"name":"x","password_manager_enabled":false}})"_qs;
        // Valid JSON that is not an object has no settings to keep, so it is replaced by the three
        // settings alone.
        QTest::newRow("array") << QByteArray("[1,2]")
                               << uR"({"credentials_enable_service":false,"intl":{"accept_languages":"en-US,en"},"profile":{"password_manager_enabled":false}})"_qs;
        QTest::newRow("not json") << QByteArray("{nope") << u"<system>"_qs;
    }
    void preferencesKeepOtherSettings()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"Preferences"_qs);
        write(path, existing);
        const QString failure = failureOf([&] { FacebookBrowserProfile::configureChromium(folder.path()); });
        // Only the prefix is compared, as the rest is the exception's own text. The file must
        // still hold its old bytes: a failed patch may not cost the browser its settings.
        if (expected == u"<system>") {
            QVERIFY(failure.startsWith(expected));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), existing);
            return;
        }
        QCOMPARE(failure, u"<no error>"_qs);
        // QJsonObject keeps its keys sorted, so the compact text does not depend on the order in
        // which settings were added.
        QCOMPARE(QString::fromUtf8(QJsonDocument(readJson(path)).toJson(QJsonDocument::Compact)), expected);
    }

    void lockIsExclusiveUntilReleased()
    {
        const QString root = *FacebookBrowserProfile::root(u"u-1"_qs);
        auto first = std::make_unique<FacebookBrowserProfile>(root);
        // The second attempt comes from this same process, so a lock that belongs to the process
        // as a whole would wrongly let it through.
        QCOMPARE(failureOf([&] { FacebookBrowserProfile second(root); }), busy);
        // Another account's profile is a profile of its own.
        QCOMPARE(failureOf([&] { FacebookBrowserProfile other(*FacebookBrowserProfile::root(u"u-2"_qs)); }), u"<no error>"_qs);
        // Widens the folder while the lock is held, so the 0700 at the end proves that releasing
        // and locking again tightens a folder that already exists.
        QVERIFY(::chmod(QFile::encodeName(first->directory()).constData(), 0755) == 0);
        // release() leaves the object alive, which lets the test see isLocked turn false before a
        // new owner takes the root.
        first->release();
        QVERIFY(!first->isLocked());
        FacebookBrowserProfile again(root);
        QCOMPARE(mode(again.directory()), 0700);
    }

    // What the browser wrote under an open umask while it ran is closed when the browser is done
    // with the profile, and again when the profile is taken next.
    void browserFilesAreClosed_data()
    {
        QTest::addColumn<bool>("takenAgain");
        QTest::newRow("when the browser is done") << false;
        QTest::newRow("at the next start") << true;
    }
    void browserFilesAreClosed()
    {
        QFETCH(bool, takenAgain);
        const QString root = *FacebookBrowserProfile::root(u"u-1"_qs);
        // Files at the top and inside Default, one with a space in its name, so tightening has to
        // walk the tree.
        const QStringList files{u"Default/Cookies"_qs, u"Variations"_qs, u"Last Version"_qs, u"Default/PreferredApps"_qs};
        auto first = std::make_unique<FacebookBrowserProfile>(root);
        const QString directory = first->directory();
        {
            // As the browser writes them, under umask 000.
            const mode_t usual = ::umask(0);
            const auto restore = qScopeGuard([usual] { ::umask(usual); });
            QVERIFY(QDir().mkpath(directory + u"/Default/Cache"_qs));
            for (const QString &file : files) {
                write(directory + u'/' + file, "written by the browser");
                // Some are made private before the browser starts; one it replaced is not.
                QCOMPARE(::chmod(QFile::encodeName(directory + u'/' + file).constData(), 0666), 0);
            }
            QCOMPARE(mode(directory + u"/Variations"_qs), 0666);
        }
        first->release();
        std::optional<FacebookBrowserProfile> again;
        // The first row tests release alone. The second opens the files to 0666 again after
        // release, so the 0600 found below can only come from the new constructor.
        if (takenAgain) {
            for (const QString &file : files)
                QCOMPARE(::chmod(QFile::encodeName(directory + u'/' + file).constData(), 0666), 0);
            again.emplace(root);
        }
        for (const QString &file : files)
            QCOMPARE(mode(directory + u'/' + file), 0600);
        // Folders keep the owner's execute bit, since with 0600 the browser could not enter its
        // own cache.
        QCOMPARE(mode(directory + u"/Default/Cache"_qs), 0700);
    }

    void lockHeldByAnotherProcess()
    {
        const QString root = *FacebookBrowserProfile::root(u"u-1"_qs);
        // Creates the folder and the lock file and lets go again, because flock can create a
        // missing file but not a missing folder.
        FacebookBrowserProfile(root).release();
        QProcess holder;
        // With -n, flock gives up at once instead of waiting. The shell prints "locked" only after
        // the lock is taken, and "read line" then keeps it until the test writes a newline.
        holder.start(u"flock"_qs, {u"-n"_qs, root + u"/browser.lock"_qs, u"-c"_qs, u"echo locked; read line"_qs});
        QVERIFY(holder.waitForStarted());
        // Waiting for that output, and not just for the start, makes sure the other process owns
        // the lock before the constructor tries it.
        QVERIFY(holder.waitForReadyRead());
        QCOMPARE(failureOf([&] { FacebookBrowserProfile second(root); }), busy);
        holder.write("\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(failureOf([&] { FacebookBrowserProfile third(root); }), u"<no error>"_qs);
    }

    void symbolicLockIsRefused()
    {
        const QString root = *FacebookBrowserProfile::root(u"u-1"_qs);
        QVERIFY(QDir().mkpath(root));
        // The link points to a file that does not exist. Opening the lock through it would create
        // "elsewhere", so the absence of that file shows that the link was not followed.
        QVERIFY(QFile::link(m_data.filePath(u"elsewhere"_qs), root + u"/browser.lock"_qs));
        QCOMPARE(failureOf([&] { FacebookBrowserProfile profile(root); }), busy);
        QVERIFY(!QFile::exists(m_data.filePath(u"elsewhere"_qs)));
    }

    // The answer is true only when the lock names this host, the process is alive, its executable
    // is a browser and its arguments name this folder. The false rows each break one of these
    // conditions.
    void staleSingletonLock_data()
    {
        QTest::addColumn<QString>("host");
        // "browser" runs on the folder, "other profile" is a browser on another one (the merchant's
        // own, or one whose number a killed browser's lock names now), "other" is not a browser.
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("runs");
        const QString here = QSysInfo::machineHostName();
        QTest::newRow("this machine, a browser on the folder") << here << u"browser"_qs << true;
        QTest::newRow("this machine, the folder as a separate argument") << here << u"browser, split"_qs << true;
        QTest::newRow("this machine, a browser on another profile") << here << u"other profile"_qs << false;
        QTest::newRow("this machine, another program") << here << u"other"_qs << false;
        QTest::newRow("this machine, no process") << here << u"gone"_qs << false;
        // The link text is host, dash, process id, as in "mac-book-pro-4321", so a host with
        // dashes has to be split at the last one. The process is alive and on the folder; the host
        // alone makes the answer false.
        QTest::newRow("another machine with dashes") << u"mac-book-pro"_qs << u"browser"_qs << false;
    }
    void staleSingletonLock()
    {
        QFETCH(QString, host);
        QFETCH(QString, program);
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        // A stand-in named like a browser: /proc/<pid>/exe names the file that runs, and its
        // arguments name the profile it was started on.
        const QString named = folder.filePath(program == u"other" ? u"sleeper"_qs : u"chromium"_qs);
        // A copy, not a link, because /proc/<pid>/exe would resolve a link back to the shell.
        QVERIFY(QFile::copy(u"/bin/sh"_qs, named));
        QVERIFY(QFile::setPermissions(named, QFile::ReadOwner | QFile::ExeOwner));
        // The shell takes "chromium" as its $0 and ignores the words after it, yet they appear in
        // its command line. The trailing ":" keeps the shell from replacing itself with sleep,
        // which would change both the executable and the arguments.
        QStringList arguments{u"-c"_qs, u"sleep 60; :"_qs, u"chromium"_qs};
        if (program == u"browser, split")
            arguments << u"--user-data-dir"_qs << folder.path() + u"/"_qs;
        else
            arguments << u"--user-data-dir="_qs + (program == u"other profile" ? elsewhere.path() : folder.path());
        QProcess process;
        process.start(named, arguments);
        QVERIFY(process.waitForStarted());
        qint64 pid = process.processId();
        // The start is reported once the new program runs, a moment before its arguments can be read.
        const QString commandLine = u"/proc/%1/cmdline"_qs.arg(pid);
        QTRY_VERIFY([&] {
            QFile file(commandLine);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("--user-data-dir");
        }());
        // A killed child keeps its /proc entry until it is reaped, so the wait is needed before
        // the process counts as gone.
        if (program == u"gone") {
            process.kill();
            QVERIFY(process.waitForFinished());
        }
        QVERIFY(QFile::link(host + u'-' + QString::number(pid), folder.filePath(u"SingletonLock"_qs)));
        QFETCH(bool, runs);
        QCOMPARE(FacebookBrowserProfile::browserStillRuns(folder.path()), runs);
        process.kill();
        process.waitForFinished();
        // The check may only read: the lock stays even when found stale. isSymLink is used because
        // the link's target does not exist.
        QVERIFY(QFileInfo(folder.filePath(u"SingletonLock"_qs)).isSymLink());
    }

    void signOutClearsThatAccountsLogin()
    {
        // Registers the handler for the session notification, so it has to come before the first
        // post.
        FacebookBrowserProfile::clearLoginOnSignOut();
        const QString mine = *FacebookBrowserProfile::root(u"u-1"_qs);
        const QString other = *FacebookBrowserProfile::root(u"u-2"_qs);
        for (const QString &root : {mine, other}) {
            FacebookBrowserProfile profile(root);
            write(profile.directory() + u"/Cookies"_qs, "c_user=1");
        }
        // Refused while a browser is owned; done once it has gone.
        QVERIFY(FacebookBrowserGate::take());
        QCOMPARE(failureOf([] { FacebookBrowserProfile::clearLogin(u"u-1"_qs); }),
                 u"请先断开 Facebook 并关闭登录窗口，再退出登录。"_qs);
        // With the gate taken, the sign-out is remembered and not carried out, so the cookies are
        // still there on the next line.
        NotificationCenter::defaultCenter().post(u"nimbrel.account-session-will-clear"_qs, u"u-1"_qs);
        QVERIFY(QFile::exists(mine + u"/Browser/Cookies"));
        // Releasing the gate does the pending clearing before it returns, hence the plain check
        // below. Posts made while the gate is free are given time with QTRY_VERIFY.
        FacebookBrowserGate::release();
        QVERIFY(!QFile::exists(mine + u"/Browser"));
        // Only the browser folder goes. Removing the lock file would let one process hold the
        // deleted file while another locks a new one.
        QVERIFY(QFile::exists(mine + u"/browser.lock"));
        QVERIFY(QFile::exists(other + u"/Browser/Cookies"));
        NotificationCenter::defaultCenter().post(u"nimbrel.account-session-will-clear"_qs, u"u-2"_qs);
        QTRY_VERIFY(!QFile::exists(other + u"/Browser"));
        // Without a named account the shared folder is the one in use, and it goes too.
        const QString shared = *FacebookBrowserProfile::root(QString());
        FacebookBrowserProfile(shared).release();
        write(shared + u"/Browser/Cookies"_qs, "c_user=1");
        // u-3 has no folder of its own here, so what disappears is the shared folder.
        NotificationCenter::defaultCenter().post(u"nimbrel.account-session-will-clear"_qs, u"u-3"_qs);
        QTRY_VERIFY(!QFile::exists(shared + u"/Browser"));
        // The lock is free afterwards.
        QCOMPARE(failureOf([&] { FacebookBrowserProfile profile(mine); }), u"<no error>"_qs);
    }
};

NIMBREL_TEST_GUILESS_MAIN(FacebookProfileTest)

} // namespace tst_capture_facebook_profile

#include "tst_capture_facebook_profile.moc"
