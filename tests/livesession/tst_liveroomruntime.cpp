// The live room runtime as the page uses it, on real parts: the capture coordinator with the
// TikTok receiver (or a scripted adapter), the live print pipeline with a recording printer and
// the print history, against the back-end double and the TikTok double.

#include "support/LiveSessionDoubles.h"
#include "LiveRoadFixture.h"
#include "../pipeline/RecordingPrintTransport.h"
#include "ScriptedCommentAdapter.h"

#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "platform/OwnerProcess.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "support/TaskWait.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

namespace tst_liveroomruntime {

namespace {
const QByteArray &kFinishPrefix = LiveRoadFixture::finishPrefix;
const QString kPrinter = QStringLiteral("usb:printer-1");
constexpr int waitMs = 20'000;

// The page and the signed-in shell as the runtime sees them.
class FakeHost : public SignedInShellDouble<LiveRoomHost> {
public:
    using SignedInShellDouble::SignedInShellDouble;

    void errorTextChanged(const QString &text) override { errorText = text; }
    void presentConfirmation(const QString &, const QString &, const QString &, const QString &) override {}
    void askToConfirm(const QString &, const QString &, const QString &, const QString &,
                      std::function<void()>) override
    {
    }
    void setUpdateBusy(bool, const QString &) override {}
    void recordPrintDiagnostics(const QString &, const QString &) override {}
    QString interfaceText(const QString &catalogText) const override { return catalogText; }
    void setDeferredRoomSelectionId(const QString &) override {}
    void applyDeferredRoomSelectionIfPossible() override {}
    void dismissAddRoom() override {}
    void renewLoadGenerations() override {}
    bool isLoadingRoomTemplate() const override { return false; }
    QString roomPrintConfigLoadError() const override { return {}; }
    void loadPrintPreferences(const QString &) override {}
    QCoro::Task<bool> loadRoomPrintConfig(QString) override { co_return true; }
    void flashCurrentTagTemplateCard() override {}
};

std::optional<CommentAdapterFactory> adaptersOf(const std::shared_ptr<ScriptedCommentAdapter> &scripted)
{
    if (!scripted)
        return std::nullopt;
    return CommentAdapterFactory(QList<std::shared_ptr<CommentAdapter>>{scripted});
}

// One page's runtime on a recording printer; `scripted` replaces the platform's own adapter.
struct Page {
    Page(APIClient client, const QString &printRoot, std::shared_ptr<ScriptedCommentAdapter> scripted = nullptr,
         LivePrintHistoryStore *history = nullptr)
        : host(std::move(client)),
          runtime(host, {&pipeline, history, adaptersOf(scripted), &engineClock, &clock, printRoot})
    {
        transport->selectedPrinter = kPrinter;
        transport->device = PrintTransportDevice{kPrinter, u"Generic Label"_qs, std::nullopt, std::nullopt, u"TSPL"_qs};
    }

    ManualSessionClock clock;
    EngineClock engineClock{clock};
    std::shared_ptr<RecordingPrintTransport> transport = std::make_shared<RecordingPrintTransport>();
    PrintQueue queue{transport};
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    // The selected room's print configuration, which the live refers to.
    LiveRoomPrintConfigState config;
    FakeHost host;
    LiveRoomRuntime runtime;

    // What the page's selection and print configuration put in place.
    void select(const RoomListItem &room)
    {
        host.selected = room;
        runtime.roomSelected(room);
        LiveRoomState &state = runtime.state();
        state.setConnectedPrinter(kPrinter, u"Label Printer"_qs);
        config.roomId = room.id.value_or(QString());
        config.printTagWidth = 40;
        config.printTagHeight = 30;
        state.setPrintConfig(&config);
    }
    QStringList contents() const
    {
        QStringList list;
        for (const LiveComment &comment : runtime.state().comments)
            list.append(comment.content);
        return list;
    }
    QString rowState(const QString &commentId)
    {
        return runtime.history().rowState(commentId).value(u"state"_qs).toString();
    }
};
} // namespace

class TestLiveRoomRuntime : public LiveRoadTest {
    Q_OBJECT

    std::unique_ptr<Page> m_page;

    QString orderNameOf(const QJsonObject &order) const
    {
        return order.value(u"orderTagList"_qs).toArray().first().toObject().value(u"orderNameId"_qs).toString();
    }

private slots:
    void initTestCase() { QVERIFY(startBackend()); }

    void init() { QVERIFY(startTikTok()); }

    void cleanup()
    {
        if (m_page)
            m_page->transport->release();
        m_page.reset();
        m_tiktok.reset();
    }

    // The page's road on the TikTok double: comments listed, a clicked comment and an automatic
    // order printed and in the history, one finish on the service.
    void aTikTokLiveRunsThroughTheRuntime()
    {
        m_page = std::make_unique<Page>(*m_client, m_printRoot.path());
        Page &page = *m_page;
        LiveRoomRuntime &runtime = page.runtime;
        QSignalSpy changes(&runtime, &LiveRoomRuntime::stateChanged);
        const RoomListItem room = fixtureRoom(u"room-tt"_qs);
        page.select(room);
        runtime.pageAppeared();
        QCOMPARE(page.host.logoutHandlers.size(), 1);
        QCOMPARE(runtime.history().account(), u"10001"_qs);

        waitForTask(runtime.startLive(room, fixedContext()));
        QCOMPARE(runtime.state().socketStatus, LiveSocketStatus::Open);
        const QString recordId = runtime.state().liveRecordId;
        QVERIFY(!recordId.isEmpty());
        QVERIFY(!changes.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_tiktok->hasOpenConnection(), waitMs);

        // Manual mode: listed, not printed until clicked.
        m_tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, u"12"_qs)}));
        QTRY_COMPARE_WITH_TIMEOUT(page.contents(), QStringList{u"12"_qs}, waitMs);
        QCOMPARE(page.transport->writes.size(), 0);
        const QString firstId = runtime.state().comments.first().id;
        runtime.manualPrint(firstId);
        QTRY_COMPARE_WITH_TIMEOUT(page.transport->writes.size(), 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(runtime.state().printingCommentIds.isEmpty(), waitMs);
        QCOMPARE(printedOrders().size(), 1);
        QCOMPARE(printedOrders().first().value(u"liveRecordId"_qs).toString(), recordId);
        QCOMPARE(orderNameOf(printedOrders().first()), u"2001"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(page.rowState(firstId), u"sent"_qs, waitMs);

        // Automatic mode: an order comment prints by itself.
        runtime.setAutomatic(true);
        QCOMPARE(runtime.state().printMode(), LivePrintMode::Automatic);
        m_tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(2, u"8"_qs)}));
        QTRY_COMPARE_WITH_TIMEOUT(page.transport->writes.size(), 2, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(printedOrders().size(), 2, waitMs);
        QCOMPARE(orderNameOf(printedOrders().last()), u"2002"_qs);
        QCOMPARE(page.contents(), (QStringList{u"12"_qs, u"8"_qs}));
        const QString secondId = runtime.state().comments.last().id;
        QTRY_COMPARE_WITH_TIMEOUT(page.rowState(secondId), u"sent"_qs, waitMs);

        // The finish ends the live once; leaving the page afterwards asks nothing more.
        waitForTask(runtime.finishLive());
        QCOMPARE(m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), 1);
        QVERIFY(runtime.state().liveRecordId.isEmpty());
        runtime.pageDisappeared();
        QVERIFY(page.host.logoutHandlers.isEmpty());
        QTest::qWait(50);
        QCOMPARE(allFinishes(), 1);
        QVERIFY2(m_tiktok->protocolErrors().isEmpty(), qPrintable(m_tiktok->protocolErrors().join(u", ")));
    }

    // A running live ends on the service exactly once however the page goes away.
    void leavingEndsTheLiveOnce_data()
    {
        QTest::addColumn<bool>("logout");
        QTest::addColumn<bool>("quitting");
        QTest::newRow("shell torn down") << false << false;
        QTest::newRow("logout prepared, then torn down") << true << false;
        QTest::newRow("application quits") << false << true;
    }
    void leavingEndsTheLiveOnce()
    {
        QFETCH(bool, logout);
        QFETCH(bool, quitting);
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_page = std::make_unique<Page>(*m_client, m_printRoot.path(), scripted);
        Page &page = *m_page;
        LiveRoomRuntime &runtime = page.runtime;
        const RoomListItem room = fixtureRoom(u"room-tt"_qs);
        page.select(room);
        runtime.pageAppeared();
        runtime.pageAppeared(); // appearing again keeps one registration
        QCOMPARE(page.host.logoutHandlers.size(), 1);
        waitForTask(runtime.startLive(room, fixedContext()));
        const QString recordId = runtime.state().liveRecordId;
        QVERIFY(!recordId.isEmpty());
        scripted->deliver(scripted->chat(u"m1"_qs, u"5"_qs, u"3001"_qs));
        QCOMPARE(page.contents(), QStringList{u"5"_qs});

        if (logout) {
            auto handler = page.host.logoutHandlers.value(runtime.state().logoutPreparationID);
            QVERIFY(handler);
            page.clock.autoAdvance = true;
            waitForTask(handler());
            QCOMPARE(allFinishes(), 1);
            QVERIFY(runtime.state().liveRecordId.isEmpty());
            QVERIFY(!page.host.selected);
            QVERIFY(!page.host.hasLoaded);
            // Signed out: the shell goes away with no token.
            page.host.tokenText.clear();
        }
        if (quitting) {
            // Quitting waits for the finish's answer before it lets the process go.
            waitForTask(runtime.leaveWindow());
            QCOMPARE(m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), qsizetype(1));
            QVERIFY(runtime.state().liveRecordId.isEmpty());
            waitForTask(runtime.leaveWindow()); // already out of the window
        } else {
            runtime.teardown();
        }
        QVERIFY(page.host.logoutHandlers.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), qsizetype(1), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(runtime.state().liveRecordId.isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.state().isFinishingTerminal, waitMs);
        QTest::qWait(50);
        QCOMPARE(allFinishes(), 1);
        QCOMPARE(scripted->cancels, 1);
    }

    // Quitting while an automatic order's label is on its way to the printer: the order prints
    // before the live ends, once, and is recorded sent; the next start finds no abrupt end.
    void aQuitFinishesTheOrderOnItsWayToThePrinter()
    {
        QTemporaryDir historyFolder(m_home.path() + u"/quit-history-XXXXXX"_qs);
        QVERIFY(historyFolder.isValid());
        LivePrintHistoryStore history(historyFolder.path());
        // The next start must see this run as gone, as it would see an ended process.
        history.setOwnerForTesting(OwnerProcess::currentPid(), OwnerProcess::currentStartTime() - 30);
        // The page goes before the store it writes to, however the test ends.
        const auto pageFirst = qScopeGuard([this] {
            if (m_page)
                m_page->transport->release();
            m_page.reset();
        });
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_page = std::make_unique<Page>(*m_client, m_printRoot.path(), scripted, &history);
        Page &page = *m_page;
        LiveRoomRuntime &runtime = page.runtime;
        const RoomListItem room = fixtureRoom(u"room-tt"_qs);
        page.select(room);
        runtime.setAutomatic(true);
        runtime.pageAppeared();
        waitForTask(runtime.startLive(room, fixedContext()));
        const QString recordId = runtime.state().liveRecordId;
        QVERIFY(!recordId.isEmpty());
        page.transport->holding = true;
        scripted->deliver(scripted->chat(u"m1"_qs, u"5"_qs, u"3001"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(page.transport->sendsUnderway, 1, waitMs);
        const QString commentId = runtime.state().comments.first().id;

        // The quit's own step: the live ends on the service while the label is being written.
        auto leaving = runtime.leaveWindow();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), qsizetype(1), waitMs);
        page.transport->release();
        waitForTask(std::move(leaving));
        QVERIFY(runtime.state().liveRecordId.isEmpty());
        QCOMPARE(page.transport->writes.size(), 1);
        QCOMPARE(printedOrders().size(), 1);
        QCOMPARE(page.rowState(commentId), u"sent"_qs);

        // Then the application's quit: the history says so and writes its last batch.
        history.markRunQuit();
        history.flush();
        LivePrintHistoryStore next(historyFolder.path());
        const auto loaded = waitForTask(next.loaded(runtime.history().account(), {}, 100, 0));
        QVERIFY(!loaded.error);
        QCOMPARE(loaded.records.size(), qsizetype(1));
        QCOMPARE(loaded.records.first().latest().state, LivePrintHistoryState::sent);
        QVERIFY(!next.interruption(runtime.history().account()));
    }

    // Another account: the live's state goes and the history follows the new account.
    void anAccountChangeResetsTheLive()
    {
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_page = std::make_unique<Page>(*m_client, m_printRoot.path(), scripted);
        Page &page = *m_page;
        LiveRoomRuntime &runtime = page.runtime;
        const RoomListItem room = fixtureRoom(u"room-tt"_qs);
        page.select(room);
        runtime.pageAppeared();
        waitForTask(runtime.startLive(room, fixedContext()));
        QVERIFY(!runtime.state().liveRecordId.isEmpty());
        page.host.userId = u"10002"_qs;
        ++page.host.revision;
        runtime.accountChanged();
        QVERIFY(runtime.state().liveRecordId.isEmpty());
        QCOMPARE(runtime.state().socketStatus, LiveSocketStatus::Idle);
        QCOMPARE(runtime.state().currentUserId, u"10002"_qs);
        QCOMPARE(runtime.history().account(), u"10002"_qs);
        QCOMPARE(scripted->cancels, 1);
    }

    // A hidden page keeps printing; its comments show when it is shown again.
    void aHiddenPageKeepsPrinting()
    {
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_page = std::make_unique<Page>(*m_client, m_printRoot.path(), scripted);
        Page &page = *m_page;
        LiveRoomRuntime &runtime = page.runtime;
        const RoomListItem room = fixtureRoom(u"room-tt"_qs);
        page.select(room);
        runtime.setAutomatic(true);
        runtime.pageAppeared();
        waitForTask(runtime.startLive(room, fixedContext()));
        runtime.setPageActive(false);
        scripted->deliver(scripted->chat(u"m1"_qs, u"5"_qs, u"3001"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(page.transport->writes.size(), 1, waitMs);
        QVERIFY(runtime.state().comments.isEmpty());
        runtime.setPageActive(true);
        QCOMPARE(page.contents(), QStringList{u"5"_qs});
        QCOMPARE(allFinishes(), 0);
    }
};

NIMBREL_TEST_MAIN(TestLiveRoomRuntime)

} // namespace tst_liveroomruntime

#include "tst_liveroomruntime.moc"
