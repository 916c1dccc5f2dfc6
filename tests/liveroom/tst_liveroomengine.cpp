// The page's print switches and settings dialog reach the live's running decision engine: light
// priority switched off releases what it holds back, and applying the dialog restarts a running
// bid or nine-grid round with its new length.

#include "../pipeline/RecordingPrintTransport.h"

#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "platform/AppPaths.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QTemporaryDir>
#include <QTest>

class TestLiveRoomEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_printRoot;
    std::shared_ptr<RecordingPrintTransport> m_transport = std::make_shared<RecordingPrintTransport>();
    std::unique_ptr<NativePrintQueue> m_queue;
    std::unique_ptr<NativeLivePrintPipeline> m_pipeline;

    LiveRoomRuntimeParts parts()
    {
        LiveRoomRuntimeParts parts;
        parts.pipeline = m_pipeline.get();
        parts.printStorageRoot = m_printRoot.path();
        return parts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_printRoot.isValid());
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        m_queue = std::make_unique<NativePrintQueue>(m_transport);
        m_pipeline = std::make_unique<NativeLivePrintPipeline>(*m_queue, m_transport, NativeLegacySend{},
                                                               NativeLivePrintRecoveryStore());
    }

    void lightPriorityOffReleasesTheHeldComments()
    {
        LiveRoomViewModel page(parts());
        LiveRoomState &state = page.runtime()->state();
        LiveDanmuComment held;
        held.id = QStringLiteral("c1");
        held.content = QStringLiteral("5");
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(600);
        QVERIFY(state.lightPriorityQueue().enqueue(held, later));
        QCOMPARE(state.lightPriorityQueue().nextDeadline(), std::optional(later));

        page.preferences()->setLightPriorityModeEnabled(false);
        const auto due = state.lightPriorityQueue().nextDeadline();
        QVERIFY(due && *due <= QDateTime::currentDateTimeUtc());
    }

    void applyingTheDialogRestartsRunningRounds_data()
    {
        QTest::addColumn<bool>("bidRunning");
        QTest::addColumn<bool>("nineGridRunning");
        QTest::newRow("both rounds run") << true << true;
        QTest::newRow("only a bid round") << true << false;
        QTest::newRow("no round") << false << false;
    }
    void applyingTheDialogRestartsRunningRounds()
    {
        QFETCH(bool, bidRunning);
        QFETCH(bool, nineGridRunning);
        LiveRoomViewModel page(parts());
        LiveRoomState &state = page.runtime()->state();
        const QDateTime soon = QDateTime::currentDateTimeUtc().addSecs(2);
        if (bidRunning)
            state.bidRoundEndsAt = soon;
        if (nineGridRunning)
            state.nineGridRoundEndsAt = soon;

        LivePrintPreferencesController &preferences = *page.preferences();
        preferences.openSettingsDialog();
        preferences.setDraftBidWaitSeconds(30);
        preferences.setDraftNineGridWindowSeconds(20);
        const QDateTime applied = QDateTime::currentDateTimeUtc();
        preferences.applySettingsDialog();

        QCOMPARE(state.bidRoundEndsAt.has_value(), bidRunning);
        QCOMPARE(state.nineGridRoundEndsAt.has_value(), nineGridRunning);
        if (bidRunning) {
            QVERIFY(*state.bidRoundEndsAt >= applied.addSecs(30));
            QCOMPARE(state.bidCountdownView, 30);
        }
        if (nineGridRunning) {
            QVERIFY(*state.nineGridRoundEndsAt >= applied.addSecs(20));
            QCOMPARE(state.nineGridCountdownValue, 20);
        }
    }

    void cleanupTestCase() { m_transport->release(); }
};

QTEST_MAIN(TestLiveRoomEngine)
#include "tst_liveroomengine.moc"
