// The live room page's reactions to other pages (account, deleted rooms, saved configurations,
// selection requests), its update busy gate and its error toasts: on hooks for the page's own
// rules, and on the back-end and TikTok doubles for a running live.

#include "../pipeline/RecordingPrintTransport.h"
#include "core/CoroutineLambda.h"

#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/ExecutionGates.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/DomainServices.h"
#include "support/LiveRoomDoubles.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/liveroom/LiveRoomBusyGate.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

namespace tst_liveroomreactions {

namespace {
// An upper limit, not a delay: the QTRY macros poll and go on as soon as their condition holds, so
// a passing run rarely comes near 20 seconds.
constexpr int waitMs = 20'000;
// The record id follows this prefix in the path, so a test can count finishes of one record by the
// full path and finishes of whatever record by the prefix.
const QByteArray kFinishPrefix = "/app/cvLiveRecord/finishLive/";
const QByteArray kRoomsPrefix = "/app/cvUserRoom/queryRoomsByUserId/";
const QString kPrinter = QStringLiteral("usb:printer-1");

// Fills just the three fields the tests look at. The default type "0" is also the tab value that
// the configuration rows pass to setLiveType().
RoomListItem room(const QString &id, const QString &name, const QString &liveType = QStringLiteral("0"))
{
    RoomListItem item;
    item.id = id;
    item.roomName = name;
    item.liveType = liveType;
    return item;
}

// The order matters. loadPage() expects tt-1, the first entry, to be selected, and the deletion
// rows expect tt-2, the other room of type "0", to take over from it. fb-1 has type "7", so
// selecting it also has to switch the type, and type "6" has no room here.
const QList<RoomListItem> seeded = {room(QStringLiteral("tt-1"), QStringLiteral("Alpha")),
                                    room(QStringLiteral("tt-2"), QStringLiteral("Beta")),
                                    room(QStringLiteral("fb-1"), QStringLiteral("Page"), QStringLiteral("7"))};

// Takes the list by value, so the caller's list keeps its rooms. An id that matches nothing
// returns the list unchanged.
QList<RoomListItem> without(QList<RoomListItem> rooms, const QString &id)
{
    rooms.removeIf([&](const RoomListItem &item) { return item.id == id; });
    return rooms;
}

// Asks the gate shared by the whole process, so a source left busy by an earlier page would show
// up here too; cleanup() checks that none is.
bool busy(const QString &source) { return AppUpdateBusinessGate::shared().busySources().contains(source); }

qsizetype requestsStartingWith(const FakeBackend &backend, const QByteArray &prefix)
{
    // Held in a local so that begin() and end() below belong to the same list.
    const QList<HttpRecordedRequest> requests = backend.requests();
    return std::count_if(requests.begin(), requests.end(), [&](const HttpRecordedRequest &request) {
        return FakeBackend::servicePath(request).startsWith(prefix);
    });
}

// The seeded account with a second TikTok room after the first.
QJsonObject fixtureWithSecondTikTokRoom()
{
    // Qt's JSON values are copies: a change to `rooms` or `settings` reaches the fixture only
    // through the insert that puts it back. The second room starts as a copy of the first and so
    // differs just in id, name and number.
    QJsonObject fixture = FakeBackend::defaultFixture();
    QJsonArray rooms = fixture.value(QStringLiteral("rooms")).toArray();
    QJsonObject second = rooms.at(0).toObject();
    second.insert(QStringLiteral("id"), QStringLiteral("room-tt2"));
    second.insert(QStringLiteral("roomName"), QStringLiteral("Second"));
    second.insert(QStringLiteral("roomNumber"), QStringLiteral("nimbrel_second"));
    rooms.append(second);
    fixture.insert(QStringLiteral("rooms"), rooms);
    // The settings are keyed by room id and also carry the id inside, so the copy needs the new id
    // in both places.
    QJsonObject settings = fixture.value(QStringLiteral("roomSettings")).toObject();
    QJsonObject secondSetting = settings.value(QStringLiteral("room-tt")).toObject();
    secondSetting.insert(QStringLiteral("id"), QStringLiteral("room-tt2"));
    settings.insert(QStringLiteral("room-tt2"), secondSetting);
    fixture.insert(QStringLiteral("roomSettings"), settings);
    return fixture;
}

// A page on the back-end and TikTok doubles with a recording printer, live in the TikTok room.
struct LiveRig {
    // Members are initialised in the order they are declared: the queue needs the transport, and
    // the pipeline needs the queue and the transport. Moving them around would hand an
    // uninitialised member to a constructor.
    FakeBackend backend;
    FakeTikTok tiktok;
    std::unique_ptr<AppState> app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
    std::shared_ptr<RecordingPrintTransport> transport = std::make_shared<RecordingPrintTransport>();
    PrintQueue queue{transport};
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    std::unique_ptr<LiveRoomViewModel> page;

    // The page was given plain pointers to the pipeline and the application state, so it goes
    // first, while both still exist. The transport is released after that, before the queue and
    // the pipeline are destroyed with the other members.
    ~LiveRig()
    {
        page.reset();
        transport->release();
    }
};
} // namespace

// Tests follow one of two set-ups: makePage() builds a page over a scripted room list and records
// what it asks for, while startLive() runs a whole live against the doubles in a LiveRig. The
// helpers stay in the plain private section because Qt Test runs private slots as tests.
class TestLiveRoomReactions : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // A held room list answer may go out.
    void roomListReleased();

private:

    // Shared by the whole test class: application files, the defaults file and print storage go
    // below it, and the directory is removed with this object.
    QTemporaryDir m_home;
    // One ordered log for the room list host and the printer card, with entries such as
    // "config:tt-1", "finishLive" and "printers". Tests mostly compare it as a whole, so an extra
    // call or a changed order fails them.
    QStringList m_calls;
    // In front of the page's room list host; outlives the page.
    std::unique_ptr<LiveRoomDoubles::RecordingListHost> m_recorder;
    // The page holds a plain pointer to this state, so makePage() and cleanup() reset the page
    // before they replace or drop it.
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<LiveRoomViewModel> m_page;
    // The printer card the page follows: its listings are recorded as "printers".
    std::unique_ptr<LivePrinterCardModel> m_card;
    // Read when a load runs, not when the page is made, so a test can change it between two loads
    // to play a room deleted elsewhere or another account's rooms.
    QList<RoomListItem> m_listed;
    int m_listLoads = 0;

    // A page over `m_listed` for user "10001"; what its room list asks of the room's set-up and of
    // the live is recorded, and a recorded finish ends the live.
    void makePage()
    {
        // The old page goes before the card and the state it was given pointers to; the new one is
        // built after them in the same dependency order, except for the card, which is attached
        // last.
        m_page.reset();
        m_card.reset();
        m_state = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        // Signed in before the page is given the state, so user "10001" belongs to the values the
        // page starts with and is not a change it has to react to.
        signIn(QStringLiteral("10001"));
        m_listed = seeded;
        m_calls.clear();
        m_listLoads = 0;
        m_page = std::make_unique<LiveRoomViewModel>();
        m_page->setAppState(m_state.get());
        m_recorder = std::make_unique<LiveRoomDoubles::RecordingListHost>(m_calls);
        m_recorder->recordAt(*m_page->roomsController());
        // Clearing both ids is what makes the page see its live as over. The deletion row "live's
        // room" relies on it, since it expects an empty record id after "finishLive".
        m_recorder->onFinish = [this] { m_page->setLiveState(QString(), QString()); };
        // Captures of a coroutine lambda live in the closure object and not in the coroutine
        // frame, so the closure must last as long as the task it started. That is why these
        // lambdas are wrapped and not passed bare.
        const auto scriptedRooms = coroutineLambda([this](QString) -> QCoro::Task<QList<RoomListItem>> {
            ++m_listLoads;
            QList<RoomListItem> answer = m_listed; // co_return would move a member out
            co_return answer;
        });
        m_page->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
        LivePrinterCardOperations printers;
        // Answers with an empty result: the tests care that a listing was asked for, and when, not
        // about its printers.
        printers.listPrinters = coroutineLambda([this]() -> QCoro::Task<PrinterListResult> {
            m_calls.append(QStringLiteral("printers"));
            co_return PrinterListResult{};
        });
        m_card = std::make_unique<LivePrinterCardModel>(printers, [](const QString &) {}, nullptr);
        m_page->followPrinterCard(m_card.get());
    }

    // Applies a profile directly, with no request sent. Tests that sign out by token or sign in a
    // second time use loginWithAccount() against a FakeBackend instead.
    void signIn(const QString &userId)
    {
        const QByteArray json = QStringLiteral(R"({"user":{"id":"%1","nickname":"店"}})").arg(userId).toUtf8();
        m_state->applyProfileSnapshot(ProfileResponse::fromJson(QJsonDocument::fromJson(json).object()));
    }

    void loadPage()
    {
        waitForTask(m_page->loadRooms(true));
        QVERIFY(m_page->hasLoaded());
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        // The first load leaves its own records; dropping them lets the tests state exactly what a
        // later event caused, so 0 loads means none after this point.
        m_calls.clear();
        m_listLoads = 0;
    }

    // Signs in on the doubles, shows the page and starts the live in the seeded TikTok room.
    void startLive(LiveRig &rig)
    {
        // A failed QVERIFY in a helper returns from the helper alone, not from the test. Callers
        // therefore check QTest::currentTestFailed() after startLive() and stop before they use a
        // page that may not exist.
        QVERIFY(rig.backend.start(fixtureWithSecondTikTokRoom()));
        // The doubles have to be running before their addresses can be read, and the variables are
        // set before the login and the page that are meant to reach them.
        qputenv("NIMBREL_API_BASE_URL", rig.backend.baseURL().toString().toUtf8());
        QVERIFY(rig.tiktok.start());
        qputenv("NIMBREL_TIKTOK_WEB_HOST", rig.tiktok.webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", rig.tiktok.pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
        rig.tiktok.setRoom({QStringLiteral("nimbrel_live"), 2, QStringLiteral("7"), QStringLiteral("Nimbrel Live"),
                            QStringLiteral("Evening sale"), QStringLiteral("https://img/a.png")});
        waitForTask(rig.app->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(!rig.app->currentUserId().isEmpty());
        rig.transport->selectedPrinter = kPrinter;
        LiveRoomRuntimeParts parts;
        parts.pipeline = &rig.pipeline;
        parts.printStorageRoot = m_home.filePath(QStringLiteral("print"));
        rig.page = std::make_unique<LiveRoomViewModel>(parts);
        LiveRoomViewModel &page = *rig.page;
        page.setAppState(rig.app.get());
        // Showing the page is what starts the first load; no loadRooms() call is made here. The
        // wait below asks for both a finished load and none under way.
        page.setPageActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
        // The room's template loads separately from the room list, so the start waits for it as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
        waitForTask(page.startLive());
        // If the start yields no record id, the runtime's own error text becomes the failure
        // message, which tells more than a bare failed condition.
        QVERIFY2(!page.liveRecordId().isEmpty(), qPrintable(page.runtime()->state().errorText()));
        QCOMPARE(page.activeRoomId(), QStringLiteral("room-tt"));
        // Polled because the double may see the socket open later than the start task ends. The
        // busy source is checked directly after it, as the starting point for tests that expect
        // its release.
        QTRY_VERIFY_WITH_TIMEOUT(rig.tiktok.hasOpenConnection(), waitMs);
        QVERIFY(busy(LiveRoomBusyGate::connectionSource));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Both redirections come before a page or state is made, so the tests read and write below
        // the temporary directory and not in the user's own files.
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
    }

    // Runs after each test, also a failed one. The gate belongs to the process, so a source the
    // page did not give back would make later tests see a busy gate; the check puts the failure at
    // the test that caused it.
    void cleanup()
    {
        m_page.reset();
        m_state.reset();
        QVERIFY(!AppUpdateBusinessGate::shared().isBusy());
    }

    // Application state

    void appStateKeepsTheCountersAndIds()
    {
        AppState state(std::make_shared<MemoryTokenStore>());
        QSignalSpy revisions(&state, &AppState::revisionsChanged);
        state.notifyRoomDeleted(QStringLiteral(" r-1 "));
        QCOMPARE(state.roomListRevision(), 1);
        QCOMPARE(state.lastDeletedRoomId, QStringLiteral(" r-1 ")); // as the service wrote it
        state.notifyRoomConfigurationChanged(QStringLiteral("\n r-2 \t"));
        QCOMPARE(state.roomConfigurationRevision(), 1);
        QCOMPARE(state.lastConfiguredRoomId(), QStringLiteral("r-2"));
        // Nothing is left of this id after trimming, so the counter stays at 0 and no signal is
        // sent. That is why four calls give three signals below: the deletion, the configuration
        // change and the request for r-3.
        state.requestLiveRoomSelection(QStringLiteral(" \n"));
        QCOMPARE(state.liveRoomSelectionRevision(), 0);
        state.requestLiveRoomSelection(QStringLiteral(" r-3\n"));
        QCOMPARE(state.liveRoomSelectionRevision(), 1);
        QCOMPARE(state.pendingLiveRoomSelectionId(), QStringLiteral("r-3"));
        QCOMPARE(revisions.count(), 3);
        // Read by name through the meta-object, as a binding would. A property that is missing or
        // renamed gives an invalid QVariant, which converts to 0 and fails against 1.
        QCOMPARE(state.property("roomListRevision").toLongLong(), 1);
        QCOMPARE(state.property("roomConfigurationRevision").toLongLong(), 1);
        QCOMPARE(state.property("liveRoomSelectionRevision").toLongLong(), 1);
    }

    // Observers

    void nothingReactsToTheValuesThePageStartsWith()
    {
        makePage();
        loadPage();
        // This state already has both counters at 1 when the page gets it, and its deleted id is
        // the selected room. A page that compared them with 0 or with the former state's counters
        // would reload or drop tt-1.
        AppState other(std::make_shared<MemoryTokenStore>());
        other.notifyRoomDeleted(QStringLiteral("tt-1"));
        other.notifyRoomConfigurationChanged(QString());
        QSignalSpy reset(m_page.get(), &LiveRoomViewModel::accountReset);
        m_page->setAppState(&other);
        // Lets queued reactions run first; without it the checks that nothing happened could pass
        // merely because they came too early.
        QCoreApplication::processEvents();
        QCOMPARE(reset.count(), 0);
        QCOMPARE(m_listLoads, 0);
        QVERIFY(m_calls.isEmpty());
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        // `other` is a local and ends with this function while the page lives until cleanup(), so
        // the page is put back on the state that outlasts it.
        m_page->setAppState(m_state.get());
    }

    void beforeTheFirstLoadOnlyTheAccountCounts()
    {
        // The three events differ in what they leave behind: the deletion and the configuration
        // change are simply covered by the first load, but the selection id stays pending in the
        // state. That is why the load ends on fb-1 and not on tt-1, the usual first choice.
        makePage();
        m_state->notifyRoomDeleted(QStringLiteral("tt-1"));
        m_state->notifyRoomConfigurationChanged(QString());
        m_state->requestLiveRoomSelection(QStringLiteral("fb-1"));
        QCoreApplication::processEvents();
        QCOMPARE(m_listLoads, 0);
        QVERIFY(m_calls.isEmpty());
        QVERIFY(!m_page->hasLoaded());
        // The first load then reads the list and runs the pending selection itself.
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_listLoads, 1);
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("fb-1"));
        QVERIFY(m_state->pendingLiveRoomSelectionId().isEmpty());
    }

    void aSelectionRequestOpensTheRoomOnceLoaded()
    {
        makePage();
        loadPage();
        m_state->requestLiveRoomSelection(QStringLiteral(" fb-1 "));
        // Checked with no event loop pass in between, so the selection has to happen within the
        // request itself. It works on the rooms already loaded, hence 0 list loads, and the taken
        // id is cleared from the state.
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("fb-1"));
        QCOMPARE(m_page->activeLiveType(), QStringLiteral("7"));
        QVERIFY(m_state->pendingLiveRoomSelectionId().isEmpty());
        QCOMPARE(m_listLoads, 0);
    }

    // A room deleted elsewhere: the live's room ends the live, the selected one is dropped.
    void roomListInvalidation_data()
    {
        QTest::addColumn<QString>("deletedId");
        QTest::addColumn<bool>("removedFromList");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("calls");
        // The order in which the page moves to the next room: the old configuration is reset, then
        // preferences and configuration are read for tt-2. With a live in the deleted room,
        // "finishLive" has to come before these.
        const QStringList reselected{"resetConfig", "preferences:tt-2", "config:tt-2"};
        QTest::newRow("selected room, no live") << "tt-1" << true << false << "tt-2" << reselected;
        QTest::newRow("live's room") << "tt-1" << true << true << "tt-2"
                                     << (QStringList{"finishLive"} + reselected);
        QTest::newRow("another room") << "tt-2" << true << false << "tt-1" << QStringList();
        QTest::newRow("another room during a live") << "tt-2" << true << true << "tt-1" << QStringList();
        QTest::newRow("empty id") << "" << false << false << "tt-1" << QStringList();
        // The leading space makes this id differ from tt-1, so neither the live nor the selection
        // is touched. The list is still read once, as in the other rows.
        QTest::newRow("ids are not trimmed") << " tt-1" << false << true << "tt-1" << QStringList();
    }
    void roomListInvalidation()
    {
        QFETCH(QString, deletedId);
        QFETCH(bool, removedFromList);
        QFETCH(bool, live);
        QFETCH(QString, selected);
        QFETCH(QStringList, calls);
        makePage();
        loadPage();
        if (live)
            m_page->setLiveState(QStringLiteral("live-1"), QStringLiteral("tt-1"));
        // Done before the notification, because the reload it sets off answers from `m_listed`;
        // the other way round could still list the deleted room.
        if (removedFromList)
            m_listed = without(m_listed, deletedId);
        m_state->notifyRoomDeleted(deletedId);
        QTRY_COMPARE_WITH_TIMEOUT(m_listLoads, 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isLoadingRooms(), waitMs);
        QCOMPARE(m_page->selectedRoomId(), selected);
        QCOMPARE(m_calls, calls);
        // The record id is empty if there was no live or if the live was finished. For "another
        // room during a live" both parts are false, so the record must still be there; for "live's
        // room" the second part is true.
        QCOMPARE(m_page->liveRecordId().isEmpty(), !live || calls.contains(QStringLiteral("finishLive")));
    }

    void roomConfigurationChange_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("configuredId");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("another room") << true << "0" << "tt-2" << QStringList();
        QTest::newRow("the selected room") << true << "0" << "tt-1" << QStringList{"config:tt-1"};
        QTest::newRow("trimmed by the state") << true << "0" << " tt-1\n" << QStringList{"config:tt-1"};
        // An empty id stands for a change not tied to one room, so the selected room, here tt-1,
        // reads its configuration again.
        QTest::newRow("shared resources") << true << "0" << "" << QStringList{"config:tt-1"};
        // No seeded room has type "6", so this tab leaves nothing selected and a change for all
        // rooms has nothing to read.
        QTest::newRow("no room selected") << true << "6" << "" << QStringList();
        QTest::newRow("before the first load") << false << "0" << "" << QStringList();
    }
    void roomConfigurationChange()
    {
        QFETCH(bool, loaded);
        QFETCH(QString, tab);
        QFETCH(QString, configuredId);
        QFETCH(QStringList, calls);
        makePage();
        if (loaded)
            loadPage();
        // Changing the tab can itself record calls, so the log is cleared after it and before the
        // change under test.
        m_page->setLiveType(tab);
        m_calls.clear();
        m_state->notifyRoomConfigurationChanged(configuredId);
        QCoreApplication::processEvents();
        QCOMPARE(m_calls, calls);
        QCOMPARE(m_listLoads, 0);
    }

    // Another account: the page empties at once; only a shown page with a merchant loads again.
    void accountChangeEmptiesThePage_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("shown, signed in again") << true << false << true;
        QTest::newRow("shown, signed out") << true << true << false;
        QTest::newRow("hidden, signed in again") << false << false << false;
    }
    void accountChangeEmptiesThePage()
    {
        QFETCH(bool, shown);
        QFETCH(bool, signOut);
        QFETCH(bool, reloads);
        FakeBackend backend;
        QVERIFY(backend.start());
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        makePage();
        waitForTask(m_state->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(m_state->isSignedIn());
        // The login above already moved the account on from the one the page was made with.
        // Setting the state anew makes the present account the starting point, so the login is not
        // counted as a change later.
        m_page->setAppState(nullptr);
        m_page->setAppState(m_state.get()); // the page starts on the signed-in account
        m_page->setPageActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded() && !m_page->isLoadingRooms(), waitMs);
        // Hidden only after the first load, so the hidden row also begins with rooms and a
        // selection that can be emptied.
        m_page->setPageActive(shown);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isLoadingRooms(), waitMs);
        QSignalSpy reset(m_page.get(), &LiveRoomViewModel::accountReset);
        Q_EMIT m_state->revisionsChanged(); // an unchanged counter is no account change
        QCOMPARE(reset.count(), 0);
        QVERIFY(m_page->hasLoaded());

        m_calls.clear();
        m_listLoads = 0;
        // Shares no id with the seeded rooms, so a selection of other-1 can come only from a list
        // read after the account change.
        m_listed = {room(QStringLiteral("other-1"), QStringLiteral("Other"))};
        if (signOut)
            QVERIFY(m_state->handleAuthenticationInvalidation(m_state->token()));
        else
            waitForTask(m_state->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        // No wait here: the reset has to be done by the time the sign-in or sign-out returns, and
        // it has to happen once.
        QCOMPARE(reset.count(), 1);
        if (reloads) {
            QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded() && !m_page->isLoadingRooms(), waitMs);
            // Only the first two entries are compared, since the calls after them belong to
            // loading the new room. The reset comes first, then the printers are listed again for
            // the new account.
            QCOMPARE(m_calls.mid(0, 2), (QStringList{"resetConfig", "printers"}));
            QCOMPARE(m_listLoads, 1);
            QCOMPARE(m_page->selectedRoomId(), QStringLiteral("other-1"));
            return;
        }
        QCoreApplication::processEvents();
        // Without a reload the printers are not listed either; the configuration reset is the sole
        // trace of the change.
        QCOMPARE(m_calls, QStringList{"resetConfig"});
        QCOMPARE(m_listLoads, 0);
        QVERIFY(m_page->rooms().isEmpty());
        QVERIFY(!m_page->hasSelectedRoom());
        QVERIFY(!m_page->hasLoaded());
        QVERIFY(!m_page->isLoadingRooms());
        if (!signOut) {
            // Shown again, it loads the rooms of the account now signed in.
            m_page->setPageActive(true);
            QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded() && !m_page->isLoadingRooms(), waitMs);
            QVERIFY(m_listLoads >= 1);
            QCOMPARE(m_page->selectedRoomId(), QStringLiteral("other-1"));
            // The back-end double is a local, while the page lives until cleanup(); waiting here
            // lets the template load end while the double still answers.
            QTRY_VERIFY_WITH_TIMEOUT(!m_page->configuration()->isLoadingRoomTemplate(), waitMs);
        }
    }

    void busyGateFollowsThePage_data()
    {
        // Each row sets one reason alone and names the source it must hold. Starting, finishing, a
        // record or a connecting socket hold the connection; a queued, pending or printing comment
        // holds the print queue, and the other source must stay free.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("connection");
        QTest::addColumn<bool>("printQueue");
        QTest::newRow("starting") << "starting" << true << false;
        QTest::newRow("finishing") << "finishing" << true << false;
        QTest::newRow("live record") << "liveRecord" << true << false;
        QTest::newRow("connecting") << "connecting" << true << false;
        QTest::newRow("queued candidate") << "queue" << false << true;
        QTest::newRow("pending print alone") << "pending" << false << true;
        QTest::newRow("printing comment alone") << "printing" << false << true;
    }
    void busyGateFollowsThePage()
    {
        QFETCH(QString, change);
        QFETCH(bool, connection);
        QFETCH(bool, printQueue);
        makePage();
        LiveRoomState live(m_home.filePath(QStringLiteral("gate")));
        m_page->setLiveRoomState(&live);
        QVERIFY(!AppUpdateBusinessGate::shared().isBusy());
        // Writing a field tells the page nothing; the signal after it does. The rows use the
        // signal that goes with their field, so session, engine and comment changes are shown to
        // reach the gate separately.
        if (change == u"starting") {
            m_page->setLiveOperation(true, false);
        } else if (change == u"finishing") {
            m_page->setLiveOperation(false, true);
        } else if (change == u"liveRecord") {
            live.liveRecordId = QStringLiteral("rec-1");
            Q_EMIT live.sessionChanged();
        } else if (change == u"connecting") {
            live.socketStatus = LiveSocketStatus::Connecting;
            Q_EMIT live.sessionChanged();
        } else if (change == u"queue") {
            live.autoQueueCount = 1;
            Q_EMIT live.engineChanged();
        } else if (change == u"pending") {
            live.pendingAutoPrints.append(PendingLivePrintRequest{});
            Q_EMIT live.commentsChanged();
        } else if (change == u"printing") {
            live.printingCommentIds.insert(QStringLiteral("c-1"));
            Q_EMIT live.commentsChanged();
        }
        QCOMPARE(busy(LiveRoomBusyGate::connectionSource), connection);
        QCOMPARE(busy(LiveRoomBusyGate::printQueueSource), printQueue);

        // Back to idle: both sources are released at the next change.
        m_page->setLiveOperation(false, false);
        // Session, engine and comment fields are cleared together but a single commentsChanged
        // follows, so that one signal has to make the page work out both sources again.
        live.liveRecordId.clear();
        live.socketStatus = LiveSocketStatus::Idle;
        live.autoQueueCount = 0;
        live.pendingAutoPrints.clear();
        live.printingCommentIds.clear();
        Q_EMIT live.commentsChanged();
        QVERIFY(!AppUpdateBusinessGate::shared().isBusy());

        // A page that lets go of its live while a print runs releases its sources.
        live.printingCommentIds.insert(QStringLiteral("c-2"));
        Q_EMIT live.commentsChanged();
        QVERIFY(AppUpdateBusinessGate::shared().isBusy());
        // The print is still marked as running, so the release can come only from letting go of
        // the state. It also ends the page's use of `live`, a local that is destroyed before the
        // page.
        m_page->setLiveRoomState(nullptr);
        QVERIFY(!AppUpdateBusinessGate::shared().isBusy());
    }

    // Error toasts

    void errorTextBecomesOneErrorToast()
    {
        makePage();
        AppToastCenter &toasts = AppToastCenter::shared();
        toasts.dismiss();
        // The centre is shared and its count runs on across tests, so the checks use the
        // difference from here: +1 after two equal reports, +2 after a clear and a new report, +3
        // after the text has emptied by itself.
        const int before = toasts.shownCount();
        const QString failure = QStringLiteral("直播间加载失败，请稍后重试");
        m_page->setErrorText(failure);
        m_page->setErrorText(failure); // not cleared in between: the same error
        QCOMPARE(toasts.shownCount(), before + 1);
        QCOMPARE(toasts.text(), failure);
        QCOMPARE(toasts.kind(), AppToastKind::error);
        m_page->setErrorText(QString());
        QCOMPARE(toasts.shownCount(), before + 1);
        QVERIFY(m_page->errorText().isEmpty());

        // Shown and then cleared: a later report of the same error is a new toast.
        m_page->setErrorText(failure);
        QCOMPARE(toasts.shownCount(), before + 2);
        // Nobody clears the text here; the page empties it on its own after showing it. The next
        // report of the same words is then new and gives a toast.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->errorText().isEmpty(), waitMs);
        m_page->setErrorText(failure);
        QCOMPARE(toasts.shownCount(), before + 3);
        toasts.dismiss();
    }

    // A running live on the doubles

    void deletingTheLiveRoomFinishesTheLiveOnce()
    {
        LiveRig rig;
        startLive(rig);
        if (QTest::currentTestFailed())
            return;
        LiveRoomViewModel &page = *rig.page;
        // Taken now, because the page's record id is empty once the live has ended and the finish
        // request is looked up by it.
        const QString recordId = page.liveRecordId();
        const qsizetype loadsBefore = requestsStartingWith(rig.backend, kRoomsPrefix);

        // What the settings workspace does.
        waitForTask(SettingsService(rig.app->makeAPIClient()).deleteRoom(QStringLiteral("room-tt")));
        rig.app->notifyRoomDeleted(QStringLiteral("room-tt"));

        QTRY_VERIFY_WITH_TIMEOUT(page.liveRecordId().isEmpty(), waitMs);
        // Waits for the new request before looking at the loading flag, which may still be false
        // because the reload has not begun.
        QTRY_VERIFY_WITH_TIMEOUT(requestsStartingWith(rig.backend, kRoomsPrefix) > loadsBefore, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.isLoadingRooms() && page.hasSelectedRoom(), waitMs);
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt2"));
        // The first check finds the finish for this record, the second finds no other finish of
        // whatever record; together they mean exactly one.
        QCOMPARE(rig.backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), qsizetype(1));
        QCOMPARE(requestsStartingWith(rig.backend, kFinishPrefix), qsizetype(1));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.tiktok.hasOpenConnection(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(LiveRoomBusyGate::connectionSource), waitMs);
        // The finish happened before the list was read again.
        const QList<HttpRecordedRequest> requests = rig.backend.requests();
        // Looks for the first list request after the finish. With a list at 3, the finish at 8 and
        // a list at 9, the one at 3 is skipped because `finishAt` is still -1, and the result is 8
        // and 9. With no list request after the finish, `reloadAt` stays -1 and the check fails.
        qsizetype finishAt = -1, reloadAt = -1;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const QByteArray path = FakeBackend::servicePath(requests.at(i));
            if (path.startsWith(kFinishPrefix))
                finishAt = i;
            else if (path.startsWith(kRoomsPrefix) && finishAt >= 0 && reloadAt < 0)
                reloadAt = i;
        }
        QVERIFY(finishAt >= 0 && reloadAt > finishAt);
    }

    // The account changes during a live: the connection closes and the live state clears, but
    // the record is not finished here (the logout preparation does that).
    void accountChangeDuringALive_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("page shown") << true;
        QTest::newRow("page hidden") << false;
    }
    void accountChangeDuringALive()
    {
        QFETCH(bool, shown);
        LiveRig rig;
        startLive(rig);
        if (QTest::currentTestFailed())
            return;
        LiveRoomViewModel &page = *rig.page;
        LiveRoomState &live = page.runtime()->state();
        page.setPageActive(shown); // hidden, the comment is held back
        FakeTikTokChat chat;
        chat.messageId = 1;
        chat.userId = 2001;
        chat.nickname = QStringLiteral("Viewer");
        chat.handle = QStringLiteral("viewer");
        chat.text = QStringLiteral("12");
        rig.tiktok.sendBinary(FakeTikTok::chatFrame({chat}));
        // A shown page takes the comment into `comments`, a hidden one keeps it in
        // `pendingComments`. Waiting for the right one makes sure there is something to clear
        // before the account changes.
        QTRY_COMPARE_WITH_TIMEOUT((shown ? live.comments : live.pendingComments).size(), qsizetype(1), waitMs);
        const qsizetype loadsBefore = requestsStartingWith(rig.backend, kRoomsPrefix);
        QSignalSpy reset(&page, &LiveRoomViewModel::accountReset);

        // The same merchant signs in again: a new account revision.
        waitForTask(rig.app->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        // The reset, the empty live state and the released gate are checked without waiting, so
        // they must be done when the login returns. The socket's close is polled, as the double
        // learns of it later.
        QCOMPARE(reset.count(), 1);
        QVERIFY(page.liveRecordId().isEmpty());
        QVERIFY(page.activeRoomId().isEmpty());
        QVERIFY(live.liveRecordId.isEmpty());
        QVERIFY(live.comments.isEmpty() && live.pendingComments.isEmpty());
        QCOMPARE(page.comments()->count(), 0);
        QVERIFY(!busy(LiveRoomBusyGate::connectionSource));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.tiktok.hasOpenConnection(), waitMs);
        QCOMPARE(requestsStartingWith(rig.backend, kFinishPrefix), qsizetype(0));

        if (shown) {
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            // Exactly one more request: the reset must not set off a second load on top of the one
            // for the new account.
            QCOMPARE(requestsStartingWith(rig.backend, kRoomsPrefix), loadsBefore + 1);
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
        } else {
            // Emptied, and nothing loads until the page is shown again.
            QVERIFY(page.rooms().isEmpty());
            QVERIFY(!page.hasSelectedRoom());
            QVERIFY(!page.hasLoaded());
            QVERIFY(!page.isLoadingRooms());
            QCOMPARE(requestsStartingWith(rig.backend, kRoomsPrefix), loadsBefore);
            page.setPageActive(true);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            QCOMPARE(requestsStartingWith(rig.backend, kRoomsPrefix), loadsBefore + 1);
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
            // The old account's held-back comment does not come back.
            QCOMPARE(page.comments()->count(), 0);
            QVERIFY(live.comments.isEmpty());
        }
    }

    // An account change while a room list is on its way: the page is empty at once and stays so.
    void accountChangeDropsTheLoadUnderWay()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        makePage();
        waitForTask(m_state->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        // Replaces the scripted list with one that waits for roomListReleased, so the test decides
        // when the answer arrives and can change the account in between.
        const auto scriptedRooms = coroutineLambda([this](QString) -> QCoro::Task<QList<RoomListItem>> {
            auto answer = qCoro(this, &TestLiveRoomReactions::roomListReleased);
            co_await std::move(answer);
            QList<RoomListItem> rooms = seeded;
            co_return rooms;
        });
        m_page->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
        auto load = m_page->loadRooms(true);
        QVERIFY(m_page->isLoadingRooms());
        QCOMPARE(m_page->roomListContent(), LiveRoomViewModel::Loading);
        QVERIFY(m_state->handleAuthenticationInvalidation(m_state->token())); // signed out
        QVERIFY(!m_page->isLoadingRooms());
        QCOMPARE(m_page->roomListContent(), LiveRoomViewModel::NothingShown);
        // Sent from the event loop, so the answer arrives while the line below is polling. The old
        // load has to run to its end, since the point is that its three rooms are then ignored and
        // the page stays empty and unloaded.
        QTimer::singleShot(0, this, &TestLiveRoomReactions::roomListReleased);
        QTRY_VERIFY_WITH_TIMEOUT(load.isReady(), waitMs);
        QVERIFY(m_page->rooms().isEmpty());
        QVERIFY(!m_page->hasLoaded());
        QVERIFY(!m_page->isLoadingRooms());
    }

    // "live-room.connection" is busy from the moment the start begins until the live has ended.
    void busyGateDuringALive()
    {
        LiveRig rig;
        // Every change of the gate, with the live's state at that moment.
        struct Seen {
            bool connectionBusy;
            bool starting;
            bool hasRecord;
        };
        QList<Seen> seen;
        // Declared after the rig and `seen`, and so destroyed before them; the callback uses both
        // by reference.
        QObject observer;
        NotificationCenter::defaultCenter().observe(
            MerchantRemarkExecutionGate::changedNotification, &observer, [&](const QVariant &) {
                // The gate may change before startLive() has stored the page, when there is no
                // live state to read yet.
                if (!rig.page || !rig.page->runtime())
                    return;
                const LiveRoomState &live = rig.page->runtime()->state();
                seen.append({busy(LiveRoomBusyGate::connectionSource), live.isStarting, !live.liveRecordId.isEmpty()});
            });
        startLive(rig);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!seen.isEmpty());
        // The first change made the connection busy while the start was under way, before any record.
        QVERIFY(seen.first().connectionBusy);
        QVERIFY(seen.first().starting);
        QVERIFY(!seen.first().hasRecord);
        // Checked before finishLive(), because the finish releases the source and would rightly
        // add an entry that is not busy.
        for (const Seen &change : std::as_const(seen))
            QVERIFY(change.connectionBusy); // never released while the live runs

        LiveRoomViewModel &page = *rig.page;
        QVERIFY(busy(LiveRoomBusyGate::connectionSource));
        // Waiting for the task is enough: the record, the finishing flag and both sources have to
        // be clear when it returns, with no further polling.
        waitForTask(page.finishLive());
        QVERIFY(page.liveRecordId().isEmpty());
        QVERIFY(!page.isFinishingTerminal());
        QVERIFY(!busy(LiveRoomBusyGate::connectionSource));
        QVERIFY(!busy(LiveRoomBusyGate::printQueueSource));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the .moc include below has to come after the
// class. It stays outside the namespace because moc's code names the class with its full scope.
NIMBREL_TEST_MAIN(TestLiveRoomReactions)

} // namespace tst_liveroomreactions

#include "tst_liveroomreactions.moc"
