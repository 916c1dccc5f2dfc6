// The merchant's road with the application's own business gates: a newer build is found,
// downloaded, verified and offered; a print in progress holds it back and the offer returns when
// the print ends; it is snoozed, offered again, and handed to the desktop's opener.
#include "app/ExecutionGates.h"
#include "support/TaskWait.h"
#include "support/UpdateServiceHarness.h"

#include <QProcess>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QtTest>

namespace tst_updateroad {

using State = AppUpdateService::State;

// The first test drives the service through its automatic check while real gates are held and
// released in this process. The second points the service at a feed run as a separate program and
// compares the end state, the text and the files left behind.
class UpdateRoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldBackByBusinessWork_data()
    {
        // The two kinds of work hold different gates, a busy source and a remark lease, and the
        // service has to step back for either.
        QTest::addColumn<QString>("work");
        QTest::newRow("a label printing") << u"print"_qs;
        QTest::newRow("a remark run") << u"remark"_qs;
    }

    void heldBackByBusinessWork()
    {
        QFETCH(QString, work);
        UpdateServiceHarness h;
        // What the application composes: its busy test and the gates' change notification.
        h.busyRule = [] { return AppUpdateBusinessGate::isUpdateDeferred(); };
        h.businessGateNotification = MerchantRemarkExecutionGate::changedNotification;
        AppUpdateService &road = h.make();
        road.startAutomaticChecks(5);
        // The test wakes the sleeper by hand, so no real delay has to pass before the first check.
        h.sleeper.wake(0);
        QTRY_COMPARE(road.state(), State::ready);
        QVERIFY(road.currentPrompt());

        {
            // Only the guard the row asks for is filled. Both live in this block, so its closing
            // brace is what ends the work.
            std::optional<BusySourceGuard> printing;
            std::optional<ExecutionLeaseGuard> remark;
            if (work == u"print")
                printing.emplace(u"live-print"_qs);
            else
                remark.emplace(*MerchantRemarkExecutionGate::shared().beginRemarkExecution(u"u1"_qs, u"r1"_qs));
            // Polled, because the state follows the gate's change notification and not the guard's
            // constructor directly.
            QTRY_COMPARE(road.state(), State::busy);
            QVERIFY(!road.currentPrompt());
            // An attempt while busy has to be refused with a reason, and nothing may reach the
            // opener.
            QVERIFY(!waitForTask(road.openDownloadedInstaller()));
            QCOMPARE(road.statusText(), u"业务任务正在执行，请结束后再打开更新安装包"_qs);
            QVERIFY(h.opened.isEmpty());
        }
        // No sleeper is woken here: the offer has to come back from the release of the gate alone,
        // without another check.
        QTRY_COMPARE(road.state(), State::ready);
        QVERIFY(road.currentPrompt());

        road.snooze();
        QCOMPARE(road.state(), State::deferred);
        // 43200 seconds are the 12 hours of a snooze (12 × 3600). The clock moves before the
        // sleeper wakes, so the service finds the time already over.
        h.now = h.now.addSecs(43200);
        h.sleeper.wakeLast();
        QTRY_COMPARE(road.state(), State::ready);
        QVERIFY(waitForTask(road.openDownloadedInstaller()));
        // A list of exactly one entry, which also shows that the refused attempt above opened
        // nothing later.
        QCOMPARE(h.opened, QStringList{h.openedCopy()});
        QCOMPARE(road.statusText(), u"已打开新版本安装包，请按提示完成安装"_qs);
    }

    // The double as scripts/run starts it: it offers a given package as the next build, or one
    // of its broken cases, and the service ends as it would against the real server.
    void theFeedDoubleProgram_data()
    {
        QTest::addColumn<QString>("feedCase");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("the package as the next build") << u"newer"_qs << State::ready
                                                       << u"新版本 1.0.0（构建 2） 已下载，可打开安装包"_qs;
        QTest::newRow("tampered") << u"tampered"_qs << State::failed << u"更新包发布者身份校验失败，已停止安装"_qs;
        QTest::newRow("wrong digest") << u"wrong-digest"_qs << State::failed << u"更新包 SHA-256 校验失败，已停止安装"_qs;
        QTest::newRow("an older package labelled as the next build")
            << u"mislabelled"_qs << State::failed << u"更新包的版本与发布信息不符，已停止安装"_qs;
        QTest::newRow("an endless feed answer") << u"oversized-feed"_qs << State::failed
                                                << u"更新服务器暂时不可用，请稍后重试"_qs;
    }

    void theFeedDoubleProgram()
    {
        QFETCH(QString, feedCase);
        QFETCH(State, state);
        QFETCH(QString, text);
        QTemporaryDir folder;
        // The same bytes serve as the program's package and, in the ready case, as the expected
        // content of the stored download.
        const QByteArray bytes = FakeUpdateFeed::debianPackage(u"1.0.0"_qs, u"2"_qs, 300 * 1024, 21);
        QFile package(folder.filePath(u"nimbrel_1.0.0-1_amd64.deb"_qs));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(bytes);
        package.close();
        QProcess program;
        program.start(QStringLiteral(NIMBREL_UPDATE_FEED_DOUBLE),
                      {u"--case"_qs, feedCase, u"--version"_qs, u"1.0.0"_qs, u"--build"_qs, u"2"_qs, u"--package"_qs,
                       package.fileName()});
        QVERIFY(program.waitForStarted());
        QMap<QString, QString> values;
        // The program reports its settings as lines of a key and a value; "ready" ends them, and
        // until then the feed's address may be missing.
        while (!values.contains(u"ready"_qs)) {
            // waitForReadyRead reports only new data, so a line already buffered is accepted too.
            // Silence beyond the limit or an early exit fails the test instead of looping forever.
            QVERIFY(program.waitForReadyRead(scaledWaitMs(30000)) || program.canReadLine());
            while (program.canReadLine()) {
                const QString line = QString::fromUtf8(program.readLine()).trimmed();
                // Splits at the first space only: "ca-file /tmp/a b" gives the key "ca-file" and
                // the value "/tmp/a b". A bare "ready" is stored with an empty value, so the loop
                // tests for the key.
                values.insert(line.section(u' ', 0, 0), line.section(u' ', 1));
            }
        }
        // The program must use the same authority file as the feed class in this process.
        QCOMPARE(values.value(u"ca-file"_qs), FakeUpdateFeed::authorityFile());
        UpdateServiceHarness h;
        AppUpdateService &service = h.make(true, QUrl(values.value(u"feed-url"_qs)));
        waitForTask(service.checkAndDownload(true));
        // Stopped before the comparisons, because a failing one leaves the slot at once.
        program.kill();
        program.waitForFinished();
        QCOMPARE(service.state(), state);
        QCOMPARE(service.statusText(), text);
        // Only the ready state promises a path to dereference; the stored file must then equal the
        // package byte for byte.
        if (state == State::ready) {
            QFile stored(*service.downloadedPackagePath());
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QCOMPARE(stored.readAll(), bytes);
        } else {
            // A refused release must leave no file behind, whichever check turned it down.
            QVERIFY(h.files().isEmpty());
        }
    }
};

NIMBREL_TEST_GUILESS_MAIN(UpdateRoadTest)

} // namespace tst_updateroad

#include "tst_updateroad.moc"
