// The merchant's road with the application's own business gates: a newer build is found,
// downloaded, verified and offered; a print in progress holds it back and the offer returns when
// the print ends; it is snoozed, offered again, and handed to the desktop's opener.
#include "app/ExecutionGates.h"
#include "support/TaskWait.h"
#include "support/UpdateServiceHarness.h"

#include <QSignalSpy>
#include <QtTest>

using State = MacAppUpdateService::State;

class UpdateRoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldBackByBusinessWork_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("a label printing") << u"print"_qs;
        QTest::newRow("a remark run") << u"remark"_qs;
    }

    void heldBackByBusinessWork()
    {
        QFETCH(QString, work);
        UpdateServiceHarness h;
        // What the application composes: its busy test and the gates' change notification.
        h.busyRule = [] { return MacAppUpdateBusinessGate::isUpdateDeferred(); };
        h.businessGateNotification = MerchantRemarkExecutionGate::changedNotification;
        MacAppUpdateService &road = h.make();
        road.startAutomaticChecks(5);
        h.sleeper.wake(0);
        QTRY_COMPARE(road.state(), State::ready);
        QVERIFY(road.currentPrompt());

        {
            std::optional<BusySourceGuard> printing;
            std::optional<ExecutionLeaseGuard> remark;
            if (work == u"print")
                printing.emplace(u"live-print"_qs);
            else
                remark.emplace(*MerchantRemarkExecutionGate::shared().beginRemarkExecution(u"u1"_qs, u"r1"_qs));
            QTRY_COMPARE(road.state(), State::busy);
            QVERIFY(!road.currentPrompt());
            QVERIFY(!waitForTask(road.openDownloadedInstaller()));
            QCOMPARE(road.statusText(), u"业务任务正在执行，请结束后再打开更新安装包"_qs);
            QVERIFY(h.opened.isEmpty());
        }
        QTRY_COMPARE(road.state(), State::ready);
        QVERIFY(road.currentPrompt());

        road.snooze();
        QCOMPARE(road.state(), State::deferred);
        h.now = h.now.addSecs(43200);
        h.sleeper.wakeLast();
        QTRY_COMPARE(road.state(), State::ready);
        QVERIFY(waitForTask(road.openDownloadedInstaller()));
        QCOMPARE(h.opened, QStringList{*road.downloadedPackagePath()});
        QCOMPARE(road.statusText(), u"已打开新版本安装包，请按提示完成安装"_qs);
    }

};

QTEST_GUILESS_MAIN(UpdateRoadTest)
#include "tst_updateroad.moc"
