// The update service against the feed double over HTTPS: checks, downloads, the rejection of bad
// packages, the cache, the schedule, snoozing, the busy gate and the opener.
#include "core/CoroutineLambda.h"
#include "support/ClientLog.h"
#include "support/UpdateServiceHarness.h"
#include "support/TaskWait.h"
#include "platform/OwnerProcess.h"
#include "platform/TerminationSignals.h"
#include "updates/AppUpdateError.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include "runner/TestRegistry.h"
#include <QtTest>

namespace tst_updateservice {

using State = AppUpdateService::State;

namespace {
// The expected texts in the tables come from the same function the service's errors use, so a row
// pins which error code was chosen and not the wording of its sentence.
QString message(AppUpdateError::Code code) { return AppUpdateError::message(code); }

// The refusal of an unsafe folder as the merchant reads it and as the log keeps it: the folder
// named, and what is wrong with it.
void checkFolderRefused(const QString &statusText, AppUpdateError::Code code, const QString &folder,
                        AppUpdateError::FolderFault fault)
{
    // The service names the folder with symbolic links resolved, so the expected name is resolved
    // as well. canonicalFilePath() gives an empty string for a path that does not exist, so the
    // folder has to be there when this is called.
    const QString named = QFileInfo(folder).canonicalFilePath();
    QCOMPARE(statusText, AppUpdateError::folderMessage(code, named, fault));
    QVERIFY2(statusText.contains(named), qPrintable(statusText));
    // The log is searched as a whole, which is why the callers clear it before they build their
    // harness: a refusal logged by an earlier data row would otherwise satisfy this.
    QVERIFY2(ClientLog::read().contains(u"Unsafe update folder refused: "_qs + named + u" ("_qs +
                                        AppUpdateError::faultDescription(fault) + u')'),
             qPrintable(ClientLog::read()));
}
// Shared by the test that starts this executable again as a child and by runUpdateServiceTest(),
// which looks for it before any test runs.
const char *const kDownloadUntilQuit = "--download-until-quit";
// These texts carry the release the feed double offers unless a test gives it another one: version
// 2.4.0, build 118, id "2.4.0-118".
const QString readyText = QStringLiteral("新版本 2.4.0（构建 118） 已下载，可打开安装包");
const QString deferredText = QStringLiteral("新版本 2.4.0（构建 118） 已下载，将在 12 小时后再次提醒");
const QString busyOpeningText = QStringLiteral("业务任务正在执行，请结束后再打开更新安装包");

// Runs one whole check and returns when its task has finished, so the state, text and files read
// afterwards are the final ones. What happened in between has to be caught by a spy or a connected
// lambda set up before the call.
void check(AppUpdateService &service, bool userInitiated = true)
{
    waitForTask(service.checkAndDownload(userInitiated));
}

// Permission bits with the set-id and sticky bits, so a private folder gives 0700 and a sticky
// shared one 01777. A failed stat gives -1, which has its low bits set: -1 & 077 is 077, so the
// "nothing for others" comparisons fail on a missing file instead of passing.
int modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// Changes the content without changing the size, so the size check cannot catch the damage and the
// digest has to. The file must be longer than 1000 bytes, or the write would lengthen it.
bool flipByte(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    file.seek(1000);
    char byte = 0;
    file.getChar(&byte);
    // Reading the byte moved the position to 1001; without going back, the altered value would
    // land on the next byte.
    file.seek(1000);
    // XOR with 1 gives a different value whatever the byte was. The QFile going out of scope
    // writes the change out, so it is on disk when the caller continues.
    return file.putChar(static_cast<char>(byte ^ 0x01));
}
} // namespace

class UpdateServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Check to ready: one download, one cached package with its signature, one prompt; the same
    // release found again downloads nothing and publishes nothing; nothing newer empties the cache.
    void checkToReadyThenSameThenNothingNewer_data()
    {
        // The three shapes are different wrappings of one answer, so the test body expects
        // identical states, texts and files for each of them.
        QTest::addColumn<FakeUpdateFeed::Shape>("shape");
        QTest::newRow("array") << FakeUpdateFeed::Shape::array;
        QTest::newRow("list under Releases") << FakeUpdateFeed::Shape::releasesObject;
        QTest::newRow("single object") << FakeUpdateFeed::Shape::singleObject;
    }

    void checkToReadyThenSameThenNothingNewer()
    {
        QFETCH(FakeUpdateFeed::Shape, shape);
        UpdateServiceHarness h;
        h.feed.setShape(shape);
        AppUpdateService &service = h.make();
        QCOMPARE(service.state(), State::idle);
        QCOMPARE(service.statusText(), u"自动检查更新已开启"_qs);
        // Connected before the first check, so the counts start from nothing: the first offer
        // makes 1, finding the same release again leaves 1, and withdrawing it makes 2.
        QSignalSpy prompts(&service, &AppUpdateService::promptChanged);
        QSignalSpy states(&service, &AppUpdateService::stateChanged);
        QStringList texts;
        // The passing texts are gone by the time check() returns, so they are collected as they
        // change. The first two are compared below; what follows them is judged by the final text
        // alone.
        QObject::connect(&service, &AppUpdateService::statusTextChanged, &service,
                         [&] { texts.append(service.statusText()); });

        check(service);
        QCOMPARE(service.state(), State::ready);
        QCOMPARE(service.statusText(), readyText);
        QCOMPARE(texts.mid(0, 2), (QStringList{u"正在检查更新…"_qs, u"发现新版本 2.4.0（构建 118），正在后台下载…"_qs}));
        QCOMPARE(prompts.count(), 1);
        QCOMPARE(service.currentPrompt()->id, u"2.4.0-118"_qs);
        QCOMPARE(service.currentPrompt()->release.releaseNotes, u"修复了打印队列在断线后不再继续的问题"_qs);
        // Two names and no more: the partial file the download was written to must be gone once
        // the package has its cached name.
        QCOMPARE(h.files(), (QStringList{h.cachedName(), h.cachedName() + u".sig"_qs}));
        QFile stored(QDir(h.directory()).filePath(h.cachedName()));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), h.feed.newerPackage());
        QCOMPARE(*service.downloadedPackagePath(), stored.fileName());
        QCOMPARE(h.feed.packageDownloads(), 1);
        QCOMPARE(*h.preferences->lastSuccessfulCheck(), h.now);
        QVERIFY(!service.operationInFlight());
        QCOMPARE(service.actionTitle(), u"打开安装包"_qs);
        QVERIFY(service.canSnooze());
        QVERIFY(service.hasReleaseNotes());

        // The clock moves only when the test moves it. Without this minute the last comparison of
        // this step would hold even if the second check had not stored its time.
        h.now = h.now.addSecs(60);
        check(service);
        QCOMPARE(service.state(), State::ready);
        QCOMPARE(h.feed.packageDownloads(), 1);
        QCOMPARE(prompts.count(), 1);
        QCOMPARE(*h.preferences->lastSuccessfulCheck(), h.now);

        // The release found before is no longer on offer, so everything tied to it must go
        // together: the release, the package path, the prompt and both cached files. The action
        // then falls back from opening to checking.
        h.feed.setCase(FakeUpdateFeed::Case::older);
        check(service);
        QCOMPARE(service.state(), State::latest);
        QCOMPARE(service.statusText(), u"当前已是最新版本 1.0.0"_qs);
        QVERIFY(!service.availableRelease());
        QVERIFY(!service.downloadedPackagePath());
        QVERIFY(!service.currentPrompt());
        QCOMPARE(prompts.count(), 2);
        QVERIFY(h.files().isEmpty());
        QCOMPARE(service.actionTitle(), u"检查更新"_qs);
    }

    // Each bad answer ends in its message, with nothing left in the download folder.
    void rejections_data()
    {
        QTest::addColumn<FakeUpdateFeed::Case>("failure");
        QTest::addColumn<QString>("text");
        using C = FakeUpdateFeed::Case;
        using E = AppUpdateError::Code;
        // The feed describes the altered bytes correctly here, so size and digest agree and the
        // signature is the one thing left to refuse the package. The next two rows reach the same
        // message with a signature that does not belong and with none.
        QTest::newRow("tampered package, feed matches it") << C::tampered << message(E::untrustedPublisher);
        QTest::newRow("foreign signature") << C::foreignSignature << message(E::untrustedPublisher);
        QTest::newRow("missing signature") << C::missingSignature << message(E::untrustedPublisher);
        // Both size rows end in one message, whether the feed states a size the package does not
        // have or the package runs on past the size stated.
        QTest::newRow("wrong size") << C::wrongSize << message(E::invalidPackageSize);
        QTest::newRow("longer than its size") << C::oversized << message(E::invalidPackageSize);
        QTest::newRow("wrong digest") << C::wrongDigest << message(E::integrityMismatch);
        QTest::newRow("304") << C::notModified << message(E::invalidResponse);
        QTest::newRow("500") << C::serverError << message(E::invalidResponse);
        QTest::newRow("redirect not followed") << C::redirect << message(E::invalidResponse);
        // Size, digest and signature do not tell which release a package is; this row is refused
        // because of the version the package itself declares.
        QTest::newRow("older package labelled as newer") << C::mislabelled << message(E::packageVersionMismatch);
        QTest::newRow("feed answer past its cap") << C::oversizedFeed << message(E::invalidResponse);
    }

    void rejections()
    {
        QFETCH(FakeUpdateFeed::Case, failure);
        QFETCH(QString, text);
        UpdateServiceHarness h;
        h.feed.setCase(failure);
        AppUpdateService &service = h.make();
        check(service);
        QCOMPARE(service.state(), State::failed);
        QCOMPARE(service.statusText(), text);
        QVERIFY(!service.currentPrompt());
        QVERIFY(!service.downloadedPackagePath());
        QVERIFY(!service.operationInFlight());
        QVERIFY2(h.files().isEmpty(), qPrintable(h.files().join(u", ")));
        // A failed check must not count as a success, or the schedule would wait the full interval
        // before trying again instead of the shorter delay after a failure.
        QVERIFY(!h.preferences->lastSuccessfulCheck());
        // A refused feed never leads to the package; every other case downloaded it once.
        const bool feedRefused = failure == FakeUpdateFeed::Case::notModified ||
                                 failure == FakeUpdateFeed::Case::serverError || failure == FakeUpdateFeed::Case::redirect ||
                                 failure == FakeUpdateFeed::Case::oversizedFeed;
        QCOMPARE(h.feed.packageDownloads(), feedRefused ? 0 : 1);
    }

    // A broken cached package is deleted and fetched again; the merchant sees the download, not an error.
    void brokenCacheIsFetchedAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("one byte changed") << u"flip"_qs;
        QTest::newRow("cut short") << u"truncate"_qs;
        QTest::newRow("signature gone") << u"signature"_qs;
    }

    void brokenCacheIsFetchedAgain()
    {
        QFETCH(QString, damage);
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        check(service);
        QCOMPARE(service.state(), State::ready);
        // Kept from before the damage, because the fetched replacement has to land at this very
        // path; its bytes are compared there at the end.
        const QString path = *service.downloadedPackagePath();
        if (damage == u"flip")
            QVERIFY(flipByte(path));
        else if (damage == u"truncate")
            QVERIFY(QFile::resize(path, 100));
        else
            QVERIFY(QFile::remove(path + u".sig"_qs));
        // Connected after the first check, so a download text found in the list can only come from
        // the second one.
        QStringList texts;
        QObject::connect(&service, &AppUpdateService::statusTextChanged, &service,
                         [&] { texts.append(service.statusText()); });
        check(service);
        QCOMPARE(service.state(), State::ready);
        // One download for the first check and one for the repair. With an intact cache the second
        // check would have left the count at 1.
        QCOMPARE(h.feed.packageDownloads(), 2);
        QVERIFY(texts.contains(u"发现新版本 2.4.0（构建 118），正在后台下载…"_qs));
        QCOMPARE(h.files(), (QStringList{h.cachedName(), h.cachedName() + u".sig"_qs}));
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), h.feed.newerPackage());
    }

    // Cancelling during a slow download: idle, its own text, and no partial file left.
    void cancelledDownloadLeavesNothing()
    {
        UpdateServiceHarness h;
        h.feed.setCase(FakeUpdateFeed::Case::slowDownload);
        AppUpdateService &service = h.make();
        CancellationToken cancellation;
        bool done = false;
        // The check runs inside a task of its own so that the test can go on and cancel it midway.
        // A QCoro task starts at once and runs to its first suspension; done is set after the
        // awaited check has come back.
        auto run = coroutineLambda([&]() -> QCoro::Task<void> {
            auto task = service.checkAndDownload(true, cancellation);
            co_await std::move(task);
            done = true;
        });
        auto running = run();
        // Waiting for the package request fixes the moment of the cancellation: the feed has been
        // accepted and the signature fetched, and the package is under way. Cancelling earlier
        // would not exercise the removal of a partial file.
        QTRY_COMPARE(h.feed.packageDownloads(), 1);
        QCOMPARE(service.state(), State::downloading);
        QVERIFY(!h.files().isEmpty()); // the partial file and the signature
        cancellation.cancel();
        // Cancelling only asks; the check still has to unwind and delete its files. The coroutine
        // also refers to locals of this function, so it has to be over before they go.
        QTRY_VERIFY(done);
        QCOMPARE(service.state(), State::idle);
        QCOMPARE(service.statusText(), u"已取消检查更新"_qs);
        QVERIFY(!service.operationInFlight());
        QVERIFY2(h.files().isEmpty(), qPrintable(h.files().join(u", ")));
    }

    // A quit in the middle of a download leaves its partial file and signature; the next start
    // removes them, and those of a build that named no launch, but not a download that a launch
    // still running writes.
    void aQuitMidDownloadLeavesNothingForTheNextStart()
    {
        UpdateServiceHarness h;
        QProcess child;
        // The child's error output goes straight to the test's own, while its standard output
        // stays readable here for the line it prints.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same executable, told by the flag to download instead of test. It gets
        // this harness's folder, so what it leaves behind can be inspected after it has gone.
        child.start(QCoreApplication::applicationFilePath(),
                    {u"tst_updateservice"_qs, QString::fromLatin1(kDownloadUntilQuit), h.directory()});
        QVERIFY(child.waitForStarted(scaledWaitMs(30000)));
        // QVERIFY and QCOMPARE return from the function on failure, and the child's download would
        // not end by itself. The guard stops it on those paths too.
        const auto stop = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(scaledWaitMs(30000));
            }
        });
        // readyRead may announce part of a line, so the wait repeats until a whole one is there.
        // The signal must not be sent before that line: earlier, there might be no partial file to
        // leave.
        while (!child.canReadLine())
            QVERIFY(child.waitForReadyRead(scaledWaitMs(60000)));
        QCOMPARE(child.readLine().trimmed(), QByteArray("downloading"));
        ::kill(pid_t(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(scaledWaitMs(60000)));
        // A signal that was not handled would show as a crash exit. Code 0 needs the event loop to
        // end normally after exactly one received signal; the child answers 3 when it could not
        // install its handling and 5 when the count of signals is another.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The partial package and its signature, both under the "download-" prefix that the
        // clean-up at the next start goes by.
        QCOMPARE(h.files().size(), 2);
        for (const QString &name : h.files())
            QVERIFY2(name.startsWith(u"download-"_qs), qPrintable(name));

        const QDir folder(h.directory());
        // Puts a seven-byte file into the download folder and tells whether both the opening and
        // the full write succeeded.
        const auto place = [&folder](const QString &name) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write("partial") == 7;
        };
        // Two kinds of name for the same kind of file. This one carries a bare UUID, so no launch
        // can be asked about and it counts as left over; the next one is stamped with this test
        // process, which is running, so it must stay.
        const QString earlierBuild = u"download-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".part"_qs;
        const QString running = u"download-"_qs + OwnerProcess::ownedStampedName() + u".part"_qs;
        for (const QString &name : QStringList{earlierBuild, earlierBuild + u".sig"_qs, running, running + u".sig"_qs})
            QVERIFY(place(name));
        // A link under a partial file's name is not one: it stays, and what it names too.
        QTemporaryDir elsewhere;
        // The helper writes only into the download folder, so the file is made there and then
        // moved out, leaving the link as the one thing in the folder that refers to it.
        QVERIFY(place(u"named.txt"_qs) && QFile::rename(folder.filePath(u"named.txt"_qs), elsewhere.filePath(u"named.txt"_qs)));
        const QString link = u"download-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".part"_qs;
        QVERIFY(QFile::link(elsewhere.filePath(u"named.txt"_qs), folder.filePath(link)));

        AppUpdateService &service = h.make();
        // The clean-up happens within this call, before the five seconds are over: the test does
        // not wake the sleeper, and the folder is compared right afterwards.
        service.startAutomaticChecks(5);
        // The child's two files and the two with the bare UUID are gone. The names hold random
        // parts, so their order differs from run to run and the expected list is sorted to match
        // the listing.
        QStringList expected{running, running + u".sig"_qs, link};
        expected.sort();
        QCOMPARE(h.files(), expected);
        QVERIFY(QFileInfo::exists(elsewhere.filePath(u"named.txt"_qs)));
    }

    void notInstalledOrNotConfigured_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("text");
        // An empty feed text stands for "use the feed double", so this row differs from a working
        // setup in the installation alone. The two other rows are installed and differ in the
        // address.
        QTest::newRow("not installed") << false << QString() << message(AppUpdateError::Code::unsupportedInstallation);
        QTest::newRow("placeholder feed") << true << u"https://updates.nimbrel.invalid/linux/x86_64/releases.json"_qs
                                          << u"尚未配置 nimbrel 更新服务"_qs;
        QTest::newRow("feed without host") << true << u"file:///tmp/releases.json"_qs << u"尚未配置 nimbrel 更新服务"_qs;
    }

    void notInstalledOrNotConfigured()
    {
        QFETCH(bool, installed);
        QFETCH(QString, feed);
        QFETCH(QString, text);
        UpdateServiceHarness h;
        AppUpdateService &service =
            h.make(installed, feed.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(feed)));
        // Starting has to be refused as a whole: no loop marked as started and no delay asked of
        // the sleeper. The check by hand that follows gives the reason, and it too stops before
        // the feed is asked.
        service.startAutomaticChecks(5);
        QVERIFY(!service.hasStartedAutomaticChecks());
        QVERIFY(h.sleeper.requested.isEmpty());
        check(service);
        QCOMPARE(service.state(), State::unsupported);
        QCOMPARE(service.statusText(), text);
        QCOMPARE(h.feed.feedFetches(), 0);
    }

    // The loop: the first check after the initial delay, one loop however often it is started,
    // then the next check when the interval has passed since the successful one began.
    void oneLoopAfterTheInitialDelay()
    {
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        service.startAutomaticChecks(5);
        // This second start must change nothing. Had it begun a loop, a delay of 1 would appear in
        // the list; had it replaced the interval, the wait after the check would not be 21600.
        service.startAutomaticChecks(1, 10);
        QVERIFY(service.hasStartedAutomaticChecks());
        QCOMPARE(h.sleeper.requested, QList<double>{5});
        // Ends the first wait by hand; no real time passes. The second request to the sleeper then
        // marks the end of the check, since the loop asks for its next delay only afterwards.
        h.sleeper.wake(0);
        QTRY_COMPARE(h.sleeper.requested.size(), 2);
        QCOMPARE(service.state(), State::ready);
        // Six hours in seconds. The test's clock stood still during the check, so nothing is
        // deducted from the interval.
        QCOMPARE(h.sleeper.requested[1], 21600.0);
        // Six hours later the loop checks again; the same release downloads nothing.
        h.now = h.now.addSecs(21600);
        // The clock was moved by the full interval first. Waking the loop alone would find the
        // last success too recent, and the check would be skipped.
        h.sleeper.wake(1);
        QTRY_COMPARE(h.sleeper.requested.size(), 3);
        QCOMPARE(h.feed.feedFetches(), 2);
        QCOMPARE(h.feed.packageDownloads(), 1);
    }

    void scheduleAfterOutcomes_data()
    {
        QTest::addColumn<FakeUpdateFeed::Case>("feedCase");
        QTest::addColumn<std::optional<double>>("interval");
        QTest::addColumn<qint64>("lastCheckAgo"); // seconds before now; negative: in the future; 0: none
        QTest::addColumn<int>("fetches");
        QTest::addColumn<double>("nextDelay");
        using C = FakeUpdateFeed::Case;
        const std::optional<double> none;
        // After a failure the wait is 900 seconds unless an interval was given: 120 is used as it
        // stands, while 10 is raised to 60 so that a failing feed is not asked too often.
        QTest::newRow("failure, default interval") << C::serverError << none << qint64(0) << 1 << 900.0;
        QTest::newRow("failure, interval 120") << C::serverError << std::optional<double>(120) << qint64(0) << 1 << 120.0;
        QTest::newRow("failure, interval 10") << C::serverError << std::optional<double>(10) << qint64(0) << 1 << 60.0;
        // The success is 600 seconds old and the interval is 21600, so the check is skipped and
        // 21600 - 600 = 21000 seconds are left. At an age of exactly 21600, as in the next row,
        // the check is due.
        QTest::newRow("skipped 10 minutes after a success") << C::newer << none << qint64(600) << 0 << 21000.0;
        QTest::newRow("due 6 hours after a success") << C::newer << none << qint64(21600) << 1 << 21600.0;
        // If a time in the future were believed, the next check would be put off until the clock
        // had passed it, here by a year. It is treated as no success at all, so the check runs at
        // once.
        QTest::newRow("success stored a year ahead counts as none") << C::newer << none << qint64(-31536000) << 1
                                                                    << 21600.0;
        QTest::newRow("failure with a success stored ahead") << C::serverError << none << qint64(-3600) << 1 << 900.0;
    }

    void scheduleAfterOutcomes()
    {
        QFETCH(FakeUpdateFeed::Case, feedCase);
        QFETCH(std::optional<double>, interval);
        QFETCH(qint64, lastCheckAgo);
        QFETCH(int, fetches);
        QFETCH(double, nextDelay);
        UpdateServiceHarness h;
        h.feed.setCase(feedCase);
        // The sign turns an age into a time: 600 gives ten minutes ago, -3600 gives an hour ahead.
        // Zero stores nothing, which is the state of a first launch.
        if (lastCheckAgo != 0)
            h.preferences->setLastSuccessfulCheck(h.now.addSecs(-lastCheckAgo));
        AppUpdateService &service = h.make();
        QSignalSpy states(&service, &AppUpdateService::stateChanged);
        // With an initial delay of 0 the sleeper is not asked before the first check, so the first
        // entry in its list is already the wait that follows the outcome.
        service.startAutomaticChecks(0, interval);
        QTRY_COMPARE(h.sleeper.requested.size(), 1);
        QCOMPARE(h.feed.feedFetches(), fetches);
        QCOMPARE(h.sleeper.requested[0], nextDelay);
        QVERIFY(!service.operationInFlight());
        // The skip belongs to the automatic schedule. A check asked for by hand ignores how recent
        // the last success is, and it fetches the feed although the clock has not moved.
        if (fetches == 0) {
            QCOMPARE(states.count(), 0); // a skipped check changes nothing
            // A check the merchant asks for runs at the same moment.
            check(service);
            QCOMPARE(h.feed.feedFetches(), 1);
            QCOMPARE(service.state(), State::ready);
        }
    }

    // Snoozing: twelve hours from now; a check in between keeps it deferred for the time left;
    // when it comes due the prompt is back.
    void snoozeAndItsEnd()
    {
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        check(service);
        // Attached after the first check, so the original offer is not counted and the two changes
        // at the end are the withdrawal and the new offer.
        QSignalSpy prompts(&service, &AppUpdateService::promptChanged);
        service.snooze();
        QCOMPARE(service.state(), State::deferred);
        QCOMPARE(service.deferredUntil(), h.now.addSecs(43200));
        QCOMPARE(service.statusText(), deferredText);
        QVERIFY(!service.currentPrompt());
        QCOMPARE(service.actionTitle(), u"打开安装包"_qs);
        // Besides storing the time, snoozing asks for a wake-up at its end: 12 hours are 43200
        // seconds. The stored time is filed under the release's id.
        QCOMPARE(h.sleeper.requested.last(), 43200.0);
        QCOMPARE(*h.preferences->snoozedUntil(u"2.4.0-118"_qs), h.now.addSecs(43200));

        h.now = h.now.addSecs(3600);
        check(service);
        QCOMPARE(service.state(), State::deferred);
        // One hour of the twelve has gone, so the check asks for the rest, 43200 - 3600 = 39600
        // seconds. Asking for a fresh twelve hours would let each check push the reminder further
        // away.
        QCOMPARE(h.sleeper.requested.last(), 39600.0);
        QCOMPARE(h.feed.packageDownloads(), 1);
        QVERIFY(h.sleeper.isWoken(0) == false);

        // 3600 + 39600 brings the clock to exactly the stored time, so a snooze counts as over at
        // its end and not just past it. The clock must move before the wake-up, or the service
        // would find time still left.
        h.now = h.now.addSecs(39600);
        h.sleeper.wakeLast();
        QTRY_COMPARE(service.state(), State::ready);
        QVERIFY(service.currentPrompt());
        QCOMPARE(prompts.count(), 2); // withdrawn, then offered anew
        QVERIFY(!h.preferences->snoozedUntil(u"2.4.0-118"_qs)); // the spent snooze is gone
    }

    void snoozeWithoutPackageChangesNothing()
    {
        UpdateServiceHarness h;
        // The feed is accepted and the package refused, which leaves a release known but nothing
        // downloaded. Snoozing depends on the package, so the call must leave the failure on
        // display and ask for no wake-up.
        h.feed.setCase(FakeUpdateFeed::Case::wrongDigest);
        AppUpdateService &service = h.make();
        check(service);
        QVERIFY(service.availableRelease());
        QVERIFY(!service.canSnooze());
        service.snooze();
        QCOMPARE(service.state(), State::failed);
        QVERIFY(h.sleeper.requested.isEmpty());
    }

    void snoozeDoesNotHoldBackANewerRelease()
    {
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        check(service);
        service.snooze();
        // A snooze is filed under the release's id, and "2.5.0-120" is not "2.4.0-118", so the new
        // release is offered at once. The empty text in between is the release notes, hence no
        // notes to show.
        h.feed.setNewerRelease(u"2.5.0"_qs, u"120"_qs, QString(), FakeUpdateFeed::debianPackage(u"2.5.0"_qs, u"120"_qs, 4096, 9));
        check(service);
        QCOMPARE(service.state(), State::ready);
        QCOMPARE(service.currentPrompt()->id, u"2.5.0-120"_qs);
        QVERIFY(!service.hasReleaseNotes());
        // The package of the snoozed release has to make way: one package and its signature remain
        // in the folder.
        QCOMPARE(h.files(), (QStringList{h.cachedName(), h.cachedName() + u".sig"_qs}));
    }

    void expiredSnoozeIsCleared()
    {
        UpdateServiceHarness h;
        // Written before the service exists, as an earlier launch would have left it, and already
        // over by one second. The check must offer the release and also remove the stale record.
        h.preferences->snooze(u"2.4.0-118"_qs, h.now.addSecs(-1));
        AppUpdateService &service = h.make();
        check(service);
        QCOMPARE(service.state(), State::ready);
        QVERIFY(!h.preferences->snoozedUntil(u"2.4.0-118"_qs));
    }

    // Business work holds the package back before or after its validation; the prompt returns
    // when the gate announces the end of the work.
    void busyHoldsTheOpening_data()
    {
        QTest::addColumn<int>("busyFromQuestion"); // the busy test answers true from this question on
        // Opening asks twice whether business work is running: before the package is validated and
        // again afterwards, because work may start while the validation runs. The number picks
        // which of the two questions gets the first "yes".
        QTest::newRow("busy before validation") << 1;
        QTest::newRow("busy after validation") << 2;
    }

    void busyHoldsTheOpening()
    {
        QFETCH(int, busyFromQuestion);
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        service.startAutomaticChecks(5); // observes the business gate
        check(service);
        QCOMPARE(service.state(), State::ready);
        bool busy = true;
        // The check just made has asked questions of its own, so counting starts from here. With 2
        // asked so far and a start at the second question, the opening's first gives 3 - 2 = 1 and
        // "no", the next gives 4 - 2 = 2 and "yes".
        const int first = h.busyQuestions;
        h.busyRule = [&] { return busy && h.busyQuestions - first >= busyFromQuestion; };
        const bool opened = waitForTask(service.openDownloadedInstaller());
        QVERIFY(!opened);
        QVERIFY(h.opened.isEmpty());
        QCOMPARE(service.state(), State::busy);
        QCOMPARE(service.statusText(), busyOpeningText);
        QVERIFY(!service.currentPrompt());
        // The service does not rely on the gate's announcement alone; it also asks again after a
        // minute.
        QCOMPARE(h.sleeper.requested.last(), 60.0);
        QVERIFY(!service.operationInFlight());
        QVERIFY(service.downloadedPackagePath());

        // The rule refers to this variable, so it changes its answer at once. The order matters:
        // the notification makes the service ask again, and it must hear "no" by then. The sleeper
        // is not woken, so the return of the prompt is due to the gate.
        busy = false;
        NotificationCenter::defaultCenter().post(UpdateServiceHarness::gateNotification);
        QTRY_COMPARE(service.state(), State::ready);
        QVERIFY(service.currentPrompt());
        QCOMPARE(service.statusText(), readyText);
    }

    void readyWhileBusyWaits()
    {
        UpdateServiceHarness h;
        // The work is already running when the download finishes. Automatic checks are not started
        // here and no gate notification is posted, so the wake-up after 60 seconds is what brings
        // the prompt back.
        h.busyRule = [] { return true; };
        AppUpdateService &service = h.make();
        check(service);
        QCOMPARE(service.state(), State::busy);
        QCOMPARE(service.statusText(), u"新版本 2.4.0（构建 118） 已下载，业务任务结束后可安装"_qs);
        QVERIFY(!service.currentPrompt());
        QCOMPARE(h.sleeper.requested.last(), 60.0);
        h.busyRule = [] { return false; };
        h.sleeper.wakeLast();
        QTRY_COMPARE(service.state(), State::ready);
        QVERIFY(service.currentPrompt());
    }

    void opening_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("result");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("packageKept");
        // A successful opening leaves the state at ready, because the installation itself happens
        // elsewhere; only the text tells that the package was handed over.
        QTest::newRow("the desktop opens it") << u"opens"_qs << true << State::ready
                                              << u"已打开新版本安装包，请按提示完成安装"_qs << true;
        QTest::newRow("the desktop refuses") << u"refuses"_qs << false << State::failed
                                             << u"无法打开更新安装包，请稍后重试"_qs << true;
        // The opener starts whether or not a program takes a .deb: with none, the merchant is
        // told how to install the kept download instead of "opened".
        QTest::newRow("no program for packages") << u"no program"_qs << false << State::failed
                                                 << u"系统中没有可以打开安装包的程序。请在终端中运行：sudo apt install '{path}'"_qs
                                                 << true;
        // These three rows damage the cached files after a successful check, so the opening has to
        // validate them anew. A package that no longer passes is deleted, while a desktop that
        // refuses or has no program leaves it in place.
        QTest::newRow("corrupted since") << u"corrupt"_qs << false << State::failed
                                         << message(AppUpdateError::Code::integrityMismatch) << false;
        // Ten bytes would fail the digest as well; the expected message shows that the size is
        // compared first.
        QTest::newRow("cut short since") << u"truncate"_qs << false << State::failed
                                         << message(AppUpdateError::Code::invalidPackageSize) << false;
        QTest::newRow("signature replaced") << u"signature"_qs << false << State::failed
                                            << message(AppUpdateError::Code::untrustedPublisher) << false;
    }

    void opening()
    {
        QFETCH(QString, situation);
        QFETCH(bool, result);
        QFETCH(State, state);
        QFETCH(QString, text);
        QFETCH(bool, packageKept);
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        check(service);
        // Gives each row a stored snooze, so the last comparison can tell a cleared one from a
        // kept one. It also withdraws the prompt before the opening begins.
        service.snooze();
        // Taken before the opening, because the service forgets the path when it drops a refused
        // package, and the test still has to look for the file.
        const QString path = *service.downloadedPackagePath();
        h.openerAnswer = situation != u"refuses";
        h.programForPackage = situation != u"no program";
        if (situation == u"corrupt")
            QVERIFY(flipByte(path));
        if (situation == u"truncate")
            QVERIFY(QFile::resize(path, 10));
        if (situation == u"signature") {
            // Sixty-four bytes is the length of an Ed25519 signature, so it is the content that
            // must be refused and not the length.
            QFile signature(path + u".sig"_qs);
            QVERIFY(signature.open(QIODevice::WriteOnly));
            signature.write(QByteArray(64, 'x'));
        }
        QCOMPARE(waitForTask(service.openDownloadedInstaller()), result);
        QCOMPARE(service.state(), state);
        // The path is known only at run time, so the table holds a marker for it. Rows without the
        // marker pass through unchanged.
        QCOMPARE(service.statusText(), QString(text).replace(u"{path}"_qs, path));
        QVERIFY(!service.currentPrompt());
        QVERIFY(!service.operationInFlight());
        QCOMPARE(QFileInfo::exists(path), packageKept);
        QCOMPARE(service.downloadedPackagePath().has_value(), packageKept);
        // The opener gets a private copy of the bytes just checked, kept only when it took it.
        QCOMPARE(h.opened, result || situation == u"refuses" ? QStringList{h.openedCopy()} : QStringList{});
        // When the desktop refuses, the copy was made and offered but must be gone afterwards. In
        // the rows where the package fails or no program exists, the opener was not called at all.
        QCOMPARE(QFileInfo::exists(h.openedCopy()), result);
        if (result) {
            QFile copy(h.openedCopy());
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), h.feed.newerPackage());
            // The copy and its folder are closed to other users, who could otherwise replace or
            // read the bytes between their validation and the moment the installer takes them.
            QCOMPARE(modeOf(h.openedCopy()), 0600);
            QCOMPARE(modeOf(QFileInfo(h.openedCopy()).path()), 0700);
        }
        // Opened, the snooze is spent; otherwise it stays.
        QCOMPARE(h.preferences->snoozedUntil(u"2.4.0-118"_qs).has_value(), !result);
    }

    // The package says which release it is; the signature does not. A package that declares
    // another release than the one offered, or one not newer than the running copy, is refused.
    void declaredVersion_data()
    {
        QTest::addColumn<QString>("declared"); // "<version>-<build>", or "" for bytes that are no package
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("text"); // empty: valid
        using E = AppUpdateError::Code;
        QTest::newRow("the release offered") << u"2.4.0-118"_qs << u"1.0.0"_qs << QString();
        QTest::newRow("another build") << u"2.4.0-117"_qs << u"1.0.0"_qs << message(E::packageVersionMismatch);
        QTest::newRow("an older version") << u"1.0.0-1"_qs << u"1.0.0"_qs << message(E::packageVersionMismatch);
        QTest::newRow("no package at all") << QString() << u"1.0.0"_qs << message(E::packageVersionMismatch);
        QTest::newRow("not newer than the running copy") << u"2.4.0-118"_qs << u"2.5.0"_qs << message(E::packageNotNewer);
    }

    void declaredVersion()
    {
        QFETCH(QString, declared);
        QFETCH(QString, running);
        QFETCH(QString, text);
        UpdateServiceHarness h;
        AppUpdateService &service = h.make(true, std::nullopt, running);
        // "2.4.0-118" is cut at the first hyphen into version "2.4.0" and build "118". An empty
        // text gives plain bytes that are not a package and so declare nothing.
        const QByteArray bytes = declared.isEmpty() ? FakeUpdateFeed::samplePackage(4096)
                                                    : FakeUpdateFeed::debianPackage(declared.section(u'-', 0, 0),
                                                                                    declared.section(u'-', 1), 4096);
        // The package is put in its cached place by hand, without feed or download, so that
        // packageIsValid() can be called on its own.
        QVERIFY(QDir().mkpath(h.directory()));
        const QString path = QDir(h.directory()).filePath(h.cachedName());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QFile signature(path + u".sig"_qs);
        QVERIFY(signature.open(QIODevice::WriteOnly));
        // The signature, the digest and the size below are made from these very bytes and match in
        // each row. That leaves the declared version as the one ground for a refusal.
        signature.write(FakeUpdateFeed::publisherSignature(bytes));
        signature.close();
        AppUpdateRelease release;
        release.version = u"2.4.0"_qs;
        release.build = u"118"_qs;
        release.downloadURL = QUrl(u"https://h/linux/x/n.deb"_qs);
        release.sha256 = QString::fromLatin1(FakeUpdateFeed::sha256(bytes).toHex());
        release.size = bytes.size();
        const QString copy = QDir(h.directory()).filePath(u"copy.deb"_qs);
        QString outcome;
        // A refusal arrives as an exception out of the awaited task and not as a false result. An
        // outcome left empty therefore means the package was accepted, which is also how the table
        // writes it.
        try {
            QVERIFY(waitForTask(service.packageIsValid(path, release, copy)));
        } catch (const AppUpdateError &error) {
            outcome = error.userMessage();
        }
        QCOMPARE(outcome, text);
        // A refused package leaves no copy behind.
        QCOMPARE(QFileInfo::exists(copy), text.isEmpty());
    }

    // The download folder is made private; one others could use is refused before anything is fetched.
    void downloadFolder_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<AppUpdateError::FolderFault>("fault");
        using F = AppUpdateError::FolderFault;
        QTest::newRow("made by the updater") << u"missing"_qs << true << F::none;
        // Reading by others can be ended by tightening the mode, so the folder is closed and used.
        // Writing cannot be undone that way, since others may already have put something in it;
        // those rows are refused.
        QTest::newRow("readable by others: closed") << u"0755"_qs << true << F::none;
        QTest::newRow("writable by others") << u"0777"_qs << false << F::othersMayWrite;
        QTest::newRow("writable by the group") << u"0770"_qs << false << F::othersMayWrite;
        QTest::newRow("another user's") << u"foreign"_qs << false << F::notYours;
        // No fault is given because there is no folder to name; the general message is expected
        // instead of one with a path.
        QTest::newRow("no cache folder at all") << u"none"_qs << false << F::none;
    }

    void downloadFolder()
    {
        QFETCH(QString, situation);
        QFETCH(bool, accepted);
        QFETCH(AppUpdateError::FolderFault, fault);
        ClientLog::clear();
        UpdateServiceHarness h;
        // In these two situations the test makes nothing: the updater has to create the folder
        // itself, or has no place for one.
        if (situation != u"missing" && situation != u"none") {
            QVERIFY(QDir().mkpath(h.directory()));
            const QByteArray name = QFile::encodeName(h.directory());
            if (situation == u"foreign") {
                if (::geteuid() != 0)
                    QSKIP("giving a folder to another user needs root");
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
                // The mode alone would be acceptable, as the row with 0755 shows, so the refusal
                // has to come from the owner.
                QCOMPARE(::chmod(name.constData(), 0755), 0);
            } else {
                // The row's name for the situation is the mode itself, read as octal. chmod sets
                // it exactly, whereas a mode given at creation would be cut by the umask.
                QCOMPARE(::chmod(name.constData(), static_cast<mode_t>(situation.toUInt(nullptr, 8))), 0);
            }
        }
        // An empty path and no path differ here: the empty one tells the service that there is no
        // cache folder, while nullopt leaves the harness's own folder in use.
        AppUpdateService &service =
            h.make(true, std::nullopt, u"1.0.0"_qs, situation == u"none" ? std::optional<QString>(QString()) : std::nullopt);
        check(service);
        if (accepted) {
            QCOMPARE(service.state(), State::ready);
            QCOMPARE(modeOf(h.directory()), 0700);
            QCOMPARE(modeOf(*service.downloadedPackagePath()) & 077, 0);
        } else {
            QCOMPARE(service.state(), State::failed);
            if (fault == AppUpdateError::FolderFault::none)
                QCOMPARE(service.statusText(), message(AppUpdateError::Code::unsafeDownloadFolder));
            else
                checkFolderRefused(service.statusText(), AppUpdateError::Code::unsafeDownloadFolder, h.directory(), fault);
            // The folder is judged before the network is touched, so a refusal costs neither a
            // feed request nor a download.
            QCOMPARE(h.feed.feedFetches(), 0);
            QCOMPARE(h.feed.packageDownloads(), 0);
        }
    }

    // The cache folder that holds the download folder is the application's own and private too:
    // made so under any umask, refused when others may write in it or it is another user's.
    // Any folder further up (the user's own cache folder) that others may write in is refused as
    // well: another user could put a folder of theirs in the application's place.
    void cacheFolderAboveTheDownloads_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("accepted");
        const QString own = u"cache/app.nimbrel.client"_qs;
        QTest::newRow("made under umask 000") << own << u"missing"_qs << true;
        QTest::newRow("readable by others: closed") << own << u"0755"_qs << true;
        QTest::newRow("writable by others") << own << u"0777"_qs << false;
        QTest::newRow("another user's") << own << u"foreign"_qs << false;
        QTest::newRow("user's cache folder writable by others") << u"cache"_qs << u"0777"_qs << false;
        QTest::newRow("user's cache folder writable by the group") << u"cache"_qs << u"0775"_qs << false;
        // In a sticky folder a user may rename or delete only entries they own, so others cannot
        // swap the application's folder even though they may write. Without the sticky bit, 0777
        // and 0775 are refused above.
        QTest::newRow("user's cache folder shared but sticky") << u"cache"_qs << u"1777"_qs << true;
        QTest::newRow("user's cache folder readable by others") << u"cache"_qs << u"0755"_qs << true;
    }
    void cacheFolderAboveTheDownloads()
    {
        QFETCH(QString, folder);
        QFETCH(QString, situation);
        QFETCH(bool, accepted);
        ClientLog::clear();
        UpdateServiceHarness h;
        const QString root = h.folder.filePath(u"cache/app.nimbrel.client"_qs);
        const QString downloads = root + u"/Updates"_qs;
        if (situation != u"missing") {
            QVERIFY(QDir().mkpath(root));
            // The folder changed is the one the row names, which may be the parent of the
            // application's own. The rest of the path exists already, so one folder is the subject
            // of each row.
            const QByteArray name = QFile::encodeName(h.folder.filePath(folder));
            if (situation == u"foreign") {
                if (::geteuid() != 0)
                    QSKIP("giving a folder to another user needs root");
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
                QCOMPARE(::chmod(name.constData(), 0700), 0);
            } else {
                QCOMPARE(::chmod(name.constData(), static_cast<mode_t>(situation.toUInt(nullptr, 8))), 0);
            }
        }
        // With the umask cleared, a folder created without an explicit private mode would come out
        // open to everyone, and the comparisons below would show it. It is cleared after the row's
        // folders are set up, and it applies to the whole process, so the guard restores it on
        // early returns too.
        const mode_t usual = ::umask(0);
        const auto restore = qScopeGuard([usual] { ::umask(usual); });
        AppUpdateService &service = h.make(true, std::nullopt, u"1.0.0"_qs, downloads);
        check(service);
        if (!accepted) {
            QCOMPARE(service.state(), State::failed);
            // The refusal must name the folder at fault, which for the parent rows is not the
            // download folder but one two levels up.
            checkFolderRefused(service.statusText(), AppUpdateError::Code::unsafeDownloadFolder,
                               h.folder.filePath(folder),
                               situation == u"foreign" ? AppUpdateError::FolderFault::notYours
                                                       : AppUpdateError::FolderFault::othersMayWrite);
            QCOMPARE(h.feed.feedFetches(), 0);
            // Nothing may be created beneath a refused folder, where another user could already
            // interfere.
            QVERIFY(!QFileInfo::exists(downloads));
            return;
        }
        QCOMPARE(service.state(), State::ready);
        // A parent folder that the updater has to create is made private as well.
        if (situation == u"missing")
            QCOMPARE(modeOf(h.folder.filePath(u"cache"_qs)), 0700);
        // A parent that was already there belongs to the user and keeps its mode: 0755 stays 0755
        // and 1777 stays 1777, while the application's own folders beneath it are closed to 0700.
        if (folder == u"cache")
            QCOMPARE(modeOf(h.folder.filePath(folder)), static_cast<int>(situation.toUInt(nullptr, 8)));
        QCOMPARE(modeOf(root), 0700);
        QCOMPARE(modeOf(downloads), 0700);
        const QString package = *service.downloadedPackagePath();
        QCOMPARE(modeOf(package) & 077, 0);
        // Even without a program for packages, the opening gets as far as making its own folder
        // for the copy, so that folder's mode can be checked under the same cleared umask.
        h.programForPackage = false;
        QVERIFY(!waitForTask(service.openDownloadedInstaller()));
        QCOMPARE(modeOf(downloads + u"/Opening"_qs), 0700);
    }

    // The command the merchant is told to run names the kept download as one word, whatever its
    // path holds: the shell reads back the very path.
    void installCommandQuotesThePath()
    {
        UpdateServiceHarness h;
        // A single quote, double quotes, spaces, a command substitution and backticks: each would
        // split or change the path if the command were built by plain joining.
        const QString downloads = h.folder.filePath(u"it's a \"cache\" $(true) `x`/Updates"_qs);
        AppUpdateService &service = h.make(true, std::nullopt, u"1.0.0"_qs, downloads);
        check(service);
        QCOMPARE(service.state(), State::ready);
        const QString path = *service.downloadedPackagePath();
        h.programForPackage = false;
        QVERIFY(!waitForTask(service.openDownloadedInstaller()));
        const QString prefix = u"系统中没有可以打开安装包的程序。请在终端中运行：sudo apt install "_qs;
        QVERIFY2(service.statusText().startsWith(prefix), qPrintable(service.statusText()));
        // What follows the fixed text has to be exactly one shell word, so it can be handed to a
        // shell unaltered.
        const QString word = service.statusText().mid(prefix.size());
        QProcess shell;
        // The shell removes the quoting and printf writes the argument back without a line end, so
        // the output can be compared byte for byte. With broken quoting, the substitution would
        // vanish from the path or its spaces would be lost between arguments.
        shell.start(u"sh"_qs, {u"-c"_qs, u"printf '%s' "_qs + word});
        QVERIFY(shell.waitForFinished(scaledWaitMs(30'000)));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), path);
    }

    // The command is run as root: once a folder above the download may be swapped by another
    // user, the merchant is told why instead of being handed a path that may hold their package.
    void installCommandRefusedOnceAFolderAboveIsShared_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("named");
        QTest::newRow("all private") << u"home/.cache"_qs << 0700 << true;
        QTest::newRow("cache folder writable by others") << u"home/.cache"_qs << 0777 << false;
        QTest::newRow("home writable by the group") << u"home"_qs << 0770 << false;
    }
    void installCommandRefusedOnceAFolderAboveIsShared()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(bool, named);
        ClientLog::clear();
        UpdateServiceHarness h;
        // The check creates this chain itself and accepts it, so each row starts from a finished
        // download and the sharing comes afterwards.
        const QString downloads = h.folder.filePath(u"home/.cache/app.nimbrel.client/Updates"_qs);
        AppUpdateService &service = h.make(true, std::nullopt, u"1.0.0"_qs, downloads);
        check(service);
        QCOMPARE(service.state(), State::ready);
        const QString path = *service.downloadedPackagePath();
        // Changed between the download and the opening: the judgement made at the check no longer
        // holds, and the folders above must be examined again before a command is shown.
        QCOMPARE(::chmod(QFile::encodeName(h.folder.filePath(folder)).constData(), static_cast<mode_t>(mode)), 0);
        h.programForPackage = false;
        QVERIFY(!waitForTask(service.openDownloadedInstaller()));
        QCOMPARE(service.state(), State::failed);
        if (named) {
            QCOMPARE(service.statusText(),
                     u"系统中没有可以打开安装包的程序。请在终端中运行：sudo apt install '"_qs + path + u'\'');
        } else {
            // The code differs from the one for a refused download folder, since the package was
            // already fetched; the message names the folder that was opened up, not the one
            // holding the package.
            checkFolderRefused(service.statusText(), AppUpdateError::Code::unsafeInstallFolder,
                               h.folder.filePath(folder), AppUpdateError::FolderFault::othersMayWrite);
            QVERIFY(h.opened.isEmpty());
        }
    }

    void openingWithoutPackageChecks()
    {
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        // With nothing downloaded, the call turns into a check. It fetches the package and leaves
        // it ready, but answers false and opens nothing, so the merchant has to ask again.
        QVERIFY(!waitForTask(service.openDownloadedInstaller()));
        QCOMPARE(h.feed.feedFetches(), 1);
        QCOMPARE(service.state(), State::ready);
        QVERIFY(h.opened.isEmpty());
    }

    void secondOpeningWhileValidatingIsRefused()
    {
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        check(service);
        bool firstDone = false;
        bool firstResult = false;
        auto first = coroutineLambda([&]() -> QCoro::Task<void> {
            auto task = service.openDownloadedInstaller();
            firstResult = co_await std::move(task);
            firstDone = true;
        });
        auto running = first();
        // Holds right after the start, without running the event loop, because the task runs up to
        // its first suspension by itself. The second call therefore meets a validation already
        // under way.
        QVERIFY(service.operationInFlight());
        QVERIFY(!waitForTask(service.openDownloadedInstaller()));
        QTRY_VERIFY(firstDone);
        QVERIFY(firstResult);
        // The refused second call must neither disturb the first nor hand the package to the
        // opener again.
        QCOMPARE(h.opened.size(), 1);
    }

    // The cache's names and its clean-up.
    void cacheNames_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name"); // empty: no cache place
        // The name is put together from the architecture, the version and the build, here 57. An
        // extension in capitals is accepted but stored as ".deb", so one release has one name in
        // the cache.
        QTest::newRow("plain") << u"1.4.3"_qs << u"https://h/linux/x/n.deb"_qs
                               << u"NimbrelClientMac-%1-1.4.3-57.deb"_qs.arg(FakeUpdateFeed::architecture());
        QTest::newRow("capital extension") << u"1.4.3-beta.1"_qs << u"https://h/linux/x/n.DEB"_qs
                                           << u"NimbrelClientMac-%1-1.4.3-beta.1-57.deb"_qs.arg(FakeUpdateFeed::architecture());
        // The version becomes part of a file name, so text that is not a version gets no cache
        // place, and neither does a download that is not a .deb.
        QTest::newRow("not a version") << u"latest"_qs << u"https://h/linux/x/n.deb"_qs << QString();
        QTest::newRow("another kind") << u"1.4.3"_qs << u"https://h/linux/x/n.zip"_qs << QString();
    }

    void cacheNames()
    {
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, name);
        UpdateServiceHarness h;
        // The folder is reached through a symbolic link: both sides are resolved.
        QVERIFY(QDir().mkpath(h.folder.filePath(u"real"_qs)));
        QVERIFY(QFile::link(h.folder.filePath(u"real"_qs), h.directory()));
        AppUpdateService &service = h.make();
        AppUpdateRelease release;
        release.version = version;
        release.build = u"57"_qs;
        release.downloadURL = QUrl(url);
        const auto path = service.packagePath(release);
        // No path and an empty expected name compare as equal, which covers the two rows that must
        // be turned away.
        QCOMPARE(path ? QFileInfo(*path).fileName() : QString(), name);
        if (path)
            QCOMPARE(QFileInfo(*path).path(), h.directory());
    }

    void cleanupTouchesOnlyPackages()
    {
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        // No package is named to be kept. The folder does not exist yet, so this shows that
        // cleaning up before the first download does no harm.
        service.cleanupCachedPackages(std::nullopt); // a missing folder is no error
        QVERIFY(QDir().mkpath(h.directory()));
        const QStringList names{u"NimbrelClientMac-x86_64-1.0.0-1.deb"_qs, u"NimbrelClientMac-x86_64-1.0.0-1.deb.sig"_qs,
                                u"NimbrelClientMac-x86_64-2.0.0-2.DEB"_qs, u"NimbrelClientMac-x86_64-3.0.0-3.deb"_qs,
                                u"NimbrelClientMac-x86_64-3.0.0-3.deb.sig"_qs, u"download-1.part"_qs,
                                u"Other-1.deb"_qs, u"NimbrelClientMac-notes.txt"_qs};
        // The files are empty, so the clean-up can go by their names alone.
        for (const QString &name : names) {
            QFile file(QDir(h.directory()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Of the eight files three go: both of 1.0.0 and the 2.0.0 package with its capital
        // extension. The signature of the kept package stays although only the package is named,
        // and so do the partial file, the other product's package and the text file that merely
        // shares the prefix.
        service.cleanupCachedPackages(QDir(h.directory()).filePath(u"NimbrelClientMac-x86_64-3.0.0-3.deb"_qs));
        QCOMPARE(h.files(), (QStringList{u"NimbrelClientMac-notes.txt"_qs, u"NimbrelClientMac-x86_64-3.0.0-3.deb"_qs,
                                         u"NimbrelClientMac-x86_64-3.0.0-3.deb.sig"_qs, u"Other-1.deb"_qs,
                                         u"download-1.part"_qs}));
    }

    // Streaming digest and the publisher check.
    void digestAndSignature_data()
    {
        QTest::addColumn<qsizetype>("size");
        // The sizes sit at the edges of reading in pieces of 1 MiB: no piece at all, one of
        // 1048576 bytes with nothing after it, and one followed by a single byte, which is lost if
        // the last short piece is skipped.
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("exactly one chunk") << qsizetype(1024 * 1024);
        QTest::newRow("a chunk and a byte") << qsizetype(1024 * 1024 + 1);
    }

    void digestAndSignature()
    {
        QFETCH(qsizetype, size);
        QTemporaryDir folder;
        const QByteArray bytes = FakeUpdateFeed::samplePackage(size, 5);
        const QString path = folder.filePath(u"p.deb"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(AppUpdatePackage::sha256(path), QString::fromLatin1(FakeUpdateFeed::sha256(bytes).toHex()));
        // The known SHA-256 of no bytes, written out so that this row does not depend on the feed
        // double computing its digest correctly.
        if (size == 0)
            QCOMPARE(AppUpdatePackage::sha256(path),
                     u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_qs);
        const QByteArray key = Ed25519MacAppUpdatePackageTrustValidator::builtInPublicKey();
        const QByteArray signature = FakeUpdateFeed::publisherSignature(bytes);
        const QByteArray digest = FakeUpdateFeed::sha256(bytes);
        // The validator is given the digest and not the file, so the same signature can be tried
        // against the right digest and against that of one byte more.
        QVERIFY(Ed25519MacAppUpdatePackageTrustValidator::verify(key, signature, digest));
        QVERIFY(!Ed25519MacAppUpdatePackageTrustValidator::verify(key, signature, FakeUpdateFeed::sha256(bytes + "x")));
        // Signatures of 65 and 63 bytes: a length other than 64 is refused, even when the first 64
        // bytes are right.
        QVERIFY(!Ed25519MacAppUpdatePackageTrustValidator::verify(key, signature + "x", digest));
        QVERIFY(!Ed25519MacAppUpdatePackageTrustValidator::verify(key, signature.left(63), digest));
        // A signature over the bare digest, without the domain text, is not accepted.
        QByteArray tampered = signature;
        // One bit of the first byte changes and the length stays at 64, so the refusal has to come
        // from the verification itself.
        tampered[0] = static_cast<char>(tampered[0] ^ 1);
        QVERIFY(!Ed25519MacAppUpdatePackageTrustValidator::verify(key, tampered, digest));
    }

    void snoozeRecords()
    {
        UpdateServiceHarness h;
        const QDateTime until = h.now.addSecs(100);
        // Records are kept per release id: asking for build 57 finds nothing, and clearing it
        // leaves the snooze of build 56 as it was.
        h.preferences->snooze(u"1.4.3-56"_qs, until);
        QVERIFY(!h.preferences->snoozedUntil(u"1.4.3-57"_qs));
        h.preferences->clearSnooze(u"1.4.3-57"_qs);
        QCOMPARE(*h.preferences->snoozedUntil(u"1.4.3-56"_qs), until);
        h.preferences->clearSnooze(u"1.4.3-56"_qs);
        QVERIFY(!h.preferences->snoozedUntil(u"1.4.3-56"_qs));
        h.preferences->setLastSuccessfulCheck(until);
        QCOMPARE(*h.preferences->lastSuccessfulCheck(), until);
        // Storing nothing removes the earlier time, so a later reading sees no successful check at
        // all.
        h.preferences->setLastSuccessfulCheck(std::nullopt);
        QVERIFY(!h.preferences->lastSuccessfulCheck());
    }
};

// The child: the application's signal handling and an update service downloading from a feed
// double whose package never comes. It says when the package was asked for and quits on the
// signal as the application does, leaving its service as the application leaves its own.
int runDownloadUntilQuit(const QString &directory, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Installed before the download begins. A SIGTERM that came before the handling was in place
    // would kill the process, and the parent would see a crash exit.
    if (!TerminationSignals::install())
        return 3;
    // Made with new and not deleted, so no destructor runs for the harness or its service when the
    // process ends, and none can tidy up the partial files the parent wants to find.
    auto *harness = new UpdateServiceHarness;
    harness->feed.setCase(FakeUpdateFeed::Case::slowDownload);
    // The longest delay an int can hold, 2147483647 ms or nearly 25 days: the package cannot
    // arrive before the signal does.
    harness->feed.setSlowDownloadDelayMs(std::numeric_limits<int>::max());
    QObject::connect(&harness->feed, &FakeUpdateFeed::packageRequested, &app, [] {
        std::printf("downloading\n");
        // Standard output is a pipe here and so is buffered in blocks; without the flush the line
        // would stay in the child while the parent waits for it.
        std::fflush(stdout);
    });
    // The folder is the parent's, so the files outlive this process. The call only starts the
    // work, which goes on in the event loop below.
    harness->make(true, std::nullopt, u"1.0.0"_qs, directory).startCheckAndDownload();
    const int code = app.exec();
    return TerminationSignals::received() == 1 ? code : 5;
}

int runUpdateServiceTest(int argc, char **argv)
{
    // Looked for before the test object is run, which would take the flag for an argument of its
    // own. The three entries are the program's name, the flag and the folder.
    if (argc == 3 && qstrcmp(argv[1], kDownloadUntilQuit) == 0)
        return runDownloadUntilQuit(QString::fromLocal8Bit(argv[2]), argc, argv);
    return NimbrelTest::runTestObject<UpdateServiceTest, QCoreApplication>(argc, argv, __FILE__);
}
NIMBREL_TEST_OWN_MAIN(runUpdateServiceTest)

} // namespace tst_updateservice

#include "tst_updateservice.moc"
