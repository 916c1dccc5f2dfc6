// The live room page as it is shipped: its own printer card, the route host's activation, the
// live's runtime and the signed-in account, with none of the lifecycle hooks replaced.

#include "../pipeline/RecordingPrintTransport.h"
#include "core/CoroutineLambda.h"

#include "app/AppState.h"
#include "app/Navigation.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "support/Gate.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include "support/LiveRoomDoubles.h"
#include "runner/TestRegistry.h"

namespace tst_liveroomwiring {

namespace {
// An upper bound and not a delay: the QTRY macros that take it return as soon as their condition
// holds, so a passing run rarely comes near it.
constexpr int waitMs = 20'000;
// The account every page starts with. The account dialog test compares against it, so its other id
// must differ from this one.
const QString kUser = QStringLiteral("10001");

// The name is derived from the id, so "tt-1" becomes "Room tt-1". The live type is the value that
// setLiveType and activeLiveType work with, and it decides which tab a room belongs to.
RoomListItem room(const QString &id, const QString &liveType)
{
    RoomListItem item;
    item.id = id;
    item.roomName = QStringLiteral("Room ") + id;
    item.liveType = liveType;
    return item;
}

// An empty userId leaves the id key out of the user object instead of writing an empty string,
// which is how the "no account" row is made.
ProfileResponse profile(const QString &userId, const QString &name = QStringLiteral("店"))
{
    QJsonObject user{{QStringLiteral("nickname"), name}};
    if (!userId.isEmpty())
        user.insert(QStringLiteral("id"), userId);
    return ProfileResponse::fromJson(QJsonObject{{QStringLiteral("user"), user}});
}

// The same value serves as id and messageId, so two calls with the same argument describe the same
// comment arriving twice.
LiveComment viewerComment(const QString &id)
{
    LiveComment comment;
    comment.id = id;
    comment.messageId = id;
    comment.user = QStringLiteral("观众 ") + id;
    comment.content = QStringLiteral("扣1");
    return comment;
}

} // namespace

// The transport, the queue and the pipeline are built once and shared by all tests. The page, its
// card and the app state are built anew by makePage, which each test calls first unless it creates
// the page from QML. The counters are fed by the scripted back-end and show how often the page
// really loaded.
class TestLiveRoomWiring : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_printRoot;
    // Shared ownership, because the queue and the pipeline are both given this transport. The
    // pipeline is built on the queue and is declared after it, so that it is destroyed first.
    std::shared_ptr<RecordingPrintTransport> m_transport = std::make_shared<RecordingPrintTransport>();
    std::unique_ptr<PrintQueue> m_queue;
    std::unique_ptr<LivePrintPipeline> m_pipeline;

    // The page receives raw pointers to the card and the app state, so it is declared after both
    // and is destroyed before them.
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<LivePrinterCardModel> m_card;
    std::unique_ptr<LiveRoomViewModel> m_page;
    // Read afresh at each room load, so a test can change the list between two loads.
    QList<RoomListItem> m_rooms;
    int m_roomLoads = 0;
    int m_printerListings = 0;
    // The rooms whose configuration was read, one entry per read.
    QStringList m_configReads;
    // Not owned. When set, the next configuration read takes it and waits on it; reads without a
    // gate finish at once.
    Gate *m_configGate = nullptr;

    // The page on the live's runtime, signed in as kUser, following its printer card. Only what
    // reaches the back-end is replaced: the room list and the room's configuration.
    void makePage()
    {
        // The old page goes before the card and the app state it points to. Replacing m_app first
        // would leave it with a dangling pointer.
        m_page.reset();
        m_card.reset();
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        // Signed in before the page is given the app state, so the page starts with kUser and
        // later profile snapshots are the only account changes a test sees.
        m_app->applyProfileSnapshot(profile(kUser));
        m_roomLoads = 0;
        m_printerListings = 0;
        m_configReads.clear();
        m_configGate = nullptr;
        // The order matters: with nothing chosen yet the tests expect the first room, tt-1, and
        // after its removal tt-2. Only sp-1 has type "6", so that tab holds a single room.
        m_rooms = {room(QStringLiteral("tt-1"), QStringLiteral("0")), room(QStringLiteral("tt-2"), QStringLiteral("0")),
                   room(QStringLiteral("sp-1"), QStringLiteral("6"))};

        LivePrinterCardOperations printers;
        // A coroutine lambda's captures live in the closure and not in the coroutine frame, so a
        // capturing one must not lose its closure while it is suspended. The lambdas here that
        // capture this are wrapped in coroutineLambda; those below that capture nothing are passed
        // as they are.
        printers.listPrinters = coroutineLambda([this]() -> QCoro::Task<PrinterListResult> {
            ++m_printerListings;
            PrinterListResult result;
            result.devices = {PrinterDevice{QStringLiteral("usb:label-1"), QStringLiteral("Label 1"), {}}};
            co_return result;
        });
        printers.connect = [](QString) -> QCoro::Task<PrinterDevice> { co_return PrinterDevice{}; };
        printers.disconnect = []() -> QCoro::Task<> { co_return; };
        // No printer is connected, so the card has only the listing to show.
        printers.connectedDevice = []() -> QCoro::Task<std::optional<PrinterDevice>> { co_return std::nullopt; };
        m_card = std::make_unique<LivePrinterCardModel>(printers, [](const QString &) {}, nullptr);

        LiveRoomRuntimeParts parts;
        // Borrowed from the fixture: the pipeline outlives each page and is released only in
        // cleanupTestCase.
        parts.pipeline = m_pipeline.get();
        parts.printStorageRoot = m_printRoot.path();
        m_page = std::make_unique<LiveRoomViewModel>(parts);
        m_page->setAppState(m_app.get());
        const auto scriptedRooms = coroutineLambda([this](QString) -> QCoro::Task<QList<RoomListItem>> {
            ++m_roomLoads;
            // A copy, so that m_rooms stays whole for the next load.
            QList<RoomListItem> list = m_rooms;
            co_return list;
        });
        const auto roomRead = coroutineLambda([this](QString roomId) -> QCoro::Task<void> {
            m_configReads.append(roomId);
            // The member is cleared before the coroutine suspends. One gate therefore holds up one
            // read, later reads run through, and no pointer to a test's local gate stays behind in
            // the fixture.
            if (Gate *gate = std::exchange(m_configGate, nullptr))
                co_await qCoro(gate, &Gate::opened);
        });
        m_page->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
        m_page->setRoomPrintConfigReader(LiveRoomDoubles::configFrom({}, roomRead));
        m_page->followPrinterCard(m_card.get());
    }

    // Drives both sources of visibility together, the activation first and then the page's own
    // flag. With a null activation only the page's flag changes.
    void show(PageActivationState *activation, bool active)
    {
        if (activation)
            activation->setActive(active);
        m_page->setPageActive(active);
    }

    // The reference belongs to the current page's runtime, so it must not be kept across another
    // makePage or cleanup.
    LiveRoomState &live() { return m_page->runtime()->state(); }

    // Everything a room's live leaves behind.
    void dirtyTheLiveState()
    {
        // Each value differs from what a fresh room has, so the switch test can tell a reset from
        // a value left alone: Closed against Idle, 2 reconnects against 0, a countdown of 7
        // against 0.
        LiveRoomState &state = live();
        state.socketStatus = LiveSocketStatus::Closed;
        state.reconnectCount = 2;
        state.roomStatusText = QStringLiteral("已断开");
        state.platformBroadcastStatus = PlatformBroadcastStatus::living;
        state.comments = {viewerComment(QStringLiteral("c1"))};
        state.pendingComments = {viewerComment(QStringLiteral("c2"))};
        state.loadedLiveCommentContextCommentIds.insert(QStringLiteral("c1"));
        state.lastUniqueKey = QStringLiteral("1号");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Leaves one candidate and a running round, both of which the switch test checks.
        state.bidRound.add({QUuid::createUuid(), viewerComment(QStringLiteral("c3")), 12, QStringLiteral("12")}, now, 5);
        // Leaves an entry and a running round; the countdown is set separately below.
        state.nineGridRound.markPrinted(QStringLiteral("1"), QStringLiteral("1"), now, 30);
        state.nineGridRound.showCountdown(7);
        // The fields above are plain assignments, so the page has to be told. Afterwards it lists
        // one row: c1 is shown, while c2 is only pending.
        state.notifyChanged();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_printRoot.isValid());
        // Redirected before the queue, the pipeline and the recovery store are built, so that
        // whatever asks for this directory from here on gets the temporary one.
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        m_queue = std::make_unique<PrintQueue>(m_transport);
        m_pipeline = std::make_unique<LivePrintPipeline>(*m_queue, m_transport, LegacySend{},
                                                               LivePrintRecoveryStore());
    }

    // Runs after each test and each data row, also after a failed check, and takes the page down
    // before the objects it points to.
    void cleanup()
    {
        m_page.reset();
        m_card.reset();
        m_app.reset();
    }

    void cleanupTestCase()
    {
        m_transport->release();
        // The pipeline was built on the queue, so it goes first.
        m_pipeline.reset();
        m_queue.reset();
    }

    // ---- the first load, showing again and reactivation ----

    // The first load waits for an interactive frame; a page hidden within that wait loads nothing
    // until it is shown again, then loads the printers and the rooms once.
    void hiddenDuringTheFirstFrameWaitLoadsOnceShownAgain_data()
    {
        // Whether the page is driven through an activation as well as its own flag; both ways must
        // give the same counts.
        QTest::addColumn<bool>("routeHost");
        QTest::newRow("route host's activation") << true;
        QTest::newRow("page alone") << false;
    }
    void hiddenDuringTheFirstFrameWaitLoadsOnceShownAgain()
    {
        QFETCH(bool, routeHost);
        makePage();
        PageActivationState activation;
        if (routeHost)
            m_page->setPageActivation(&activation);
        // Shown and hidden without returning to the event loop, so the wait for the frame cannot
        // end between the two calls.
        show(routeHost ? &activation : nullptr, true);
        show(routeHost ? &activation : nullptr, false);
        // Well past the wait: nothing was loaded.
        QTest::qWait(400);
        QCOMPARE(m_roomLoads, 0);
        QCOMPARE(m_printerListings, 0);
        QVERIFY(!m_page->hasLoaded());

        show(routeHost ? &activation : nullptr, true);
        // Both conditions are needed: hasLoaded alone could hold while a room load is still
        // running, and the counts below would then be read too early.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded() && !m_page->isLoadingRooms(), waitMs);
        // Exactly one although the page was shown twice: the first showing left no load behind to
        // run beside the second.
        QCOMPARE(m_roomLoads, 1);
        QCOMPARE(m_printerListings, 1);
        QCOMPARE(m_card->printerDevices().size(), 1);
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
    }

    // The printer card lists at the first load, when the page is shown again and when the route
    // host reactivates it; a reactivation also opens the room another page asked for.
    void printersAreListedWheneverThePageIsShown()
    {
        makePage();
        PageActivationState activation;
        m_page->setPageActivation(&activation);
        QCOMPARE(m_page->pageActivation(), &activation);
        show(&activation, true);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded() && !m_page->isLoadingRooms(), waitMs);
        QCOMPARE(m_printerListings, 1);
        QCOMPARE(m_card->printerDevices().size(), 1);

        show(&activation, false);
        show(&activation, true);
        // Printers and rooms are waited for separately, so the test assumes no order between the
        // two refreshes.
        QTRY_COMPARE_WITH_TIMEOUT(m_printerListings, 2, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_roomLoads, 2, waitMs);

        // The request has to be in the app state before the reactivation that picks it up. Since
        // sp-1 is of type "6", the page must change its live type along with the room, and the
        // request is used up afterwards.
        m_app->requestLiveRoomSelection(QStringLiteral("sp-1"));
        activation.reactivate();
        QTRY_COMPARE_WITH_TIMEOUT(m_printerListings, 3, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->selectedRoomId(), QStringLiteral("sp-1"), waitMs);
        QCOMPARE(m_page->activeLiveType(), QStringLiteral("6"));
        QVERIFY(m_app->pendingLiveRoomSelectionId().isEmpty());
        // A lower bound, because opening the requested room may load the list more than once.
        // Waiting for the loading to end keeps the count taken below from moving.
        QTRY_VERIFY_WITH_TIMEOUT(m_roomLoads >= 3 && !m_page->isLoadingRooms(), waitMs);

        // A hidden page ignores a reactivation.
        show(&activation, false);
        const int roomLoads = m_roomLoads;
        activation.reactivate();
        // Gives the event loop time to run a load that was wrongly queued; comparing at once would
        // miss it.
        QTest::qWait(50);
        QCOMPARE(m_printerListings, 3);
        QCOMPARE(m_roomLoads, roomLoads);
    }

    // Choosing the shown live room page again refreshes its printers and rooms and nothing the
    // merchant is editing: the open settings dialog keeps its draft, the room search what was typed.
    void reactivationKeepsWhatIsBeingEdited_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("settings dialog draft") << QStringLiteral("draft");
        QTest::newRow("room search") << QStringLiteral("search");
    }
    void reactivationKeepsWhatIsBeingEdited()
    {
        QFETCH(QString, edit);
        makePage();
        PageActivationState activation;
        m_page->setPageActivation(&activation);
        show(&activation, true);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded() && !m_page->isLoadingRooms(), waitMs);
        LivePrintPreferencesController *preferences = m_page->preferences();
        // A draft that surely differs from the stored value: 17, or 18 when 17 is already stored.
        // Otherwise a draft overwritten from the preferences would look the same as one that was
        // kept.
        const int seconds = preferences->preferences().repeatFilterSeconds == 17 ? 18 : 17;
        if (edit == u"draft") {
            preferences->openSettingsDialog();
            preferences->setDraftRepeatFilterSeconds(seconds);
        } else {
            // Names a room other than the selected tt-1, so the check below also shows that typing
            // a search does not change the selection.
            m_page->setSearchText(QStringLiteral("tt-2"));
        }
        // Taken just before the reactivation, so that the wait below is met only by a new listing
        // and a new room load.
        const int listings = m_printerListings;
        const int loads = m_roomLoads;
        activation.reactivate();
        QTRY_VERIFY_WITH_TIMEOUT(m_printerListings > listings && m_roomLoads > loads && !m_page->isLoadingRooms(), waitMs);
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        if (edit == u"draft") {
            QVERIFY(preferences->showSettingsDialog());
            QCOMPARE(preferences->draftRepeatFilterSeconds(), seconds);
            // The draft is still only a draft: the refresh did not save it either.
            QVERIFY(preferences->preferences().repeatFilterSeconds != seconds);
        } else {
            QCOMPARE(m_page->searchText(), QStringLiteral("tt-2"));
        }
    }

    // Hidden while its first load reads the chosen room's configuration: the load is dropped and
    // the page loads again when it is shown.
    void firstLoadHiddenBeforeItEndsIsDropped()
    {
        makePage();
        Gate gate;
        // Set after makePage, which clears the gate, and before the page is shown, since the first
        // configuration read takes it.
        m_configGate = &gate;
        show(nullptr, true);
        // Once tt-1 is recorded, the room list has arrived and the load is suspended at the gate,
        // which is the moment the page has to be hidden.
        QTRY_COMPARE_WITH_TIMEOUT(m_configReads, QStringList{QStringLiteral("tt-1")}, waitMs);
        show(nullptr, false);
        // Opened only after hiding, so the load resumes on a page that is no longer shown.
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isLoadingRooms(), waitMs);
        QVERIFY(!m_page->hasLoaded());

        show(nullptr, true);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded(), waitMs);
        // One load that was dropped and one that counted. The second did not wait, because the
        // first read had already taken the gate.
        QCOMPARE(m_roomLoads, 2);
    }

    // ---- the live state a switch starts afresh ----

    void switchingStartsTheLiveStateAfresh_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("selected");
        // Whether the connection, the unique key and the rounds start afresh too.
        QTest::addColumn<bool>("wholeRoom");
        QTest::newRow("another room") << QStringLiteral("room:tt-2") << QStringLiteral("tt-2") << true;
        QTest::newRow("tab with rooms") << QStringLiteral("tab:6") << QStringLiteral("sp-1") << true;
        // No room in m_rooms has the type "other", so nothing is selected and the connection and
        // the rounds stay as they were.
        QTest::newRow("tab without rooms") << QStringLiteral("tab:other") << QString() << false;
    }
    void switchingStartsTheLiveStateAfresh()
    {
        QFETCH(QString, action);
        QFETCH(QString, selected);
        QFETCH(bool, wholeRoom);
        makePage();
        // Called directly and waited for, so the page need not be shown and the wait for the first
        // frame plays no part.
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        dirtyTheLiveState();
        QCOMPARE(m_page->comments()->count(), 1);

        // Everything after the first colon: "room:tt-2" gives "tt-2" and "tab:6" gives "6".
        const QString target = action.section(u':', 1);
        if (action.startsWith(u"room:")) {
            for (const RoomListItem &item : m_page->rooms()) {
                if (item.id == target)
                    m_page->selectRoom(item);
            }
        } else {
            m_page->setLiveType(target);
        }
        QCOMPARE(m_page->selectedRoomId(), selected);

        const LiveRoomState &state = live();
        // What every switch empties.
        QVERIFY(!state.platformBroadcastStatus);
        QVERIFY(state.comments.isEmpty());
        QVERIFY(state.pendingComments.isEmpty());
        QVERIFY(state.loadedLiveCommentContextCommentIds.isEmpty());
        QCOMPARE(m_page->comments()->count(), 0);
        // What only a switch to a room starts afresh.
        QCOMPARE(state.socketStatus, wholeRoom ? LiveSocketStatus::Idle : LiveSocketStatus::Closed);
        QCOMPARE(state.reconnectCount, wholeRoom ? 0 : 2);
        QCOMPARE(state.roomStatusText, wholeRoom ? QStringLiteral("已选择，未连接") : QStringLiteral("已断开"));
        QCOMPARE(state.lastUniqueKey, wholeRoom ? QString() : QStringLiteral("1号"));
        QCOMPARE(state.bidRound.candidates().isEmpty(), wholeRoom);
        QCOMPARE(state.bidRound.isRunning(), !wholeRoom);
        QCOMPARE(state.nineGridRound.isRunning(), !wholeRoom);
        QCOMPARE(state.nineGridRound.countdown(), wholeRoom ? 0 : 7);
        QCOMPARE(state.nineGridRound.entries().isEmpty(), wholeRoom);

        // The page forgot the rows it listed: the same comment arriving again is listed again.
        live().comments = {viewerComment(QStringLiteral("c1"))};
        // Assigning the list signals nothing by itself. If the page still remembered c1 as listed,
        // it would skip it and the count would stay 0.
        Q_EMIT live().commentsChanged();
        QCOMPARE(m_page->comments()->count(), 1);
    }

    // The chosen room is gone from a new list: the platform's broadcast report goes with it.
    void lostSelectionForgetsTheBroadcastStatus()
    {
        makePage();
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        live().platformBroadcastStatus = PlatformBroadcastStatus::living;
        // Drops the selected tt-1, so the next load has to fall back to tt-2, now the first in the
        // list.
        m_rooms.removeFirst();
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-2"));
        QVERIFY(!live().platformBroadcastStatus);
        QVERIFY(m_page->hasLoaded());
    }

    // ---- dialogs ----

    void settingsDialogClosesForAnotherAccount_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("stillOpen");
        QTest::newRow("same account") << kUser << true;
        QTest::newRow("another account") << QStringLiteral("20002") << false;
        QTest::newRow("no account") << QString() << false;
    }
    void settingsDialogClosesForAnotherAccount()
    {
        QFETCH(QString, userId);
        QFETCH(bool, stillOpen);
        makePage();
        m_page->preferences()->openSettingsDialog();
        QVERIFY(m_page->preferences()->showSettingsDialog());
        // The shop name changes in every row, so the "same account" row shows that a new name
        // alone does not close the dialog.
        m_app->applyProfileSnapshot(profile(userId, QStringLiteral("另一家店")));
        QCOMPARE(m_page->preferences()->showSettingsDialog(), stillOpen);
    }

    // ---- the page file ----

    // The page hands the route host's activation to its view model.
    void theShippedPageFollowsItsActivation()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        PageActivationState activation;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/liveroom/LiveRoomsView.qml")));
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        // The activation is passed as an initial property, so it is in place before the page's
        // creation completes. The caller owns the created object; the pointer is declared last, so
        // the page is destroyed before the component, the activation and the engine.
        std::unique_ptr<QObject> page(
            component.createWithInitialProperties({{QStringLiteral("activation"), QVariant::fromValue(&activation)}}));
        QVERIFY2(page, qPrintable(component.errorString()));
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        // Null when the page has no such property or it holds another type, so this check must
        // precede the use below.
        QVERIFY(viewModel);
        QCOMPARE(viewModel->pageActivation(), &activation);
    }
};

NIMBREL_TEST_MAIN(TestLiveRoomWiring)

} // namespace tst_liveroomwiring

#include "tst_liveroomwiring.moc"
