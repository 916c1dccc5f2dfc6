/*
 * Checks the live room page from its plain rules up to the whole view model: which rooms,
 * comments, notices and print figures a merchant is shown, and how often the views are told. Tests
 * of room choice start at makePage, which puts a recording host and a scripted room list behind a
 * LiveRoomViewModel; they then change m_roomAnswer or the live's state, wait for loadRooms and
 * read m_calls and the toasts. The history tests build a page over a LivePrintHistoryStore in a
 * temporary folder and make its writes fail through a second SQLite connection, a replaced journal
 * write or a link. The comment list and presenter tests count signals, since a needless one costs
 * a redraw. Some tests also touch process-wide state (the API address variable, the interface
 * language, the standard UserDefaults), so their order of set-up and restoring matters.
 */
#include "platform/InterfaceLanguage.h"
#include "core/CoroutineLambda.h"
#include "support/RoundControlDouble.h"
#include "fakes/FakeBackend.h"
#include "history/HistoryTestSupport.h"
#include "printing/history/LivePrintHistoryIntake.h"
#include "support/ClientLog.h"
#include "support/Gate.h"
#include "support/LiveFixtures.h"
#include "support/LiveRoomDoubles.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "api/APIError.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "app/ExecutionGates.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "live/config/LivePrintSettingsMapping.h"
#include "ui/pages/liveroom/LiveRoomBusyGate.h"
#include "ui/pages/liveroom/LiveWorkspacePresenter.h"
#include "platform/UserDefaults.h"
#include "models/AccountModels.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveRoomRules.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "printing/transport/PrinterService.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <sqlite3.h>

namespace tst_liveroom {

using namespace Qt::Literals::StringLiterals;

namespace {
using LiveFixtures::room;

QStringList idsOf(const QList<RoomListItem> &rooms)
{
    QStringList ids;
    for (const RoomListItem &item : rooms)
        ids.append(item.id.value_or(QStringLiteral("<none>")));
    return ids;
}

// User and text are derived from the id, so comment("4") reads 观众4 and 扣4 and rows stay
// distinguishable. Unless waiting is set, the row counts as settled in the list model: it falls
// under setSettledLimit and may be dropped when newer ones come.
LiveCommentRow comment(const QString &id, bool waiting = false)
{
    LiveCommentRow row;
    row.id = id;
    row.user = QStringLiteral("观众") + id;
    row.content = QStringLiteral("扣") + id;
    row.isWaiting = waiting;
    return row;
}

// The order and the platform codes are relied on by position: within the TikTok tab row 0 is tt-1
// and row 1 is tt-2, and seeded.at(2) is the Shopee room. Two rooms share code "0" so that a tab
// has another room to switch to, and "a1" is what the number search finds. A change here moves the
// expectations of many tests.
const QList<RoomListItem> seeded = {room(QStringLiteral("tt-1"), QStringLiteral("Alpha"), QStringLiteral("0"), QStringLiteral("a1")),
                                    room(QStringLiteral("tt-2"), QStringLiteral("Beta"), QStringLiteral("0")),
                                    room(QStringLiteral("sp-1"), QStringLiteral("Shop"), QStringLiteral("6")),
                                    room(QStringLiteral("fb-1"), QStringLiteral("Page"), QStringLiteral("7"))};
} // namespace

} // namespace tst_liveroom
// The macro specialises a Qt template and therefore has to stand at global scope, which is why the
// namespace is closed above and opened again below. It lets the enum travel through the QTest data
// columns of lostLiveRoomDecision.
Q_DECLARE_METATYPE(LostLiveRoomDecision)

namespace tst_liveroom {

// Qt Test runs the private slots as tests; a slot ending in _data fills the rows for the slot with
// the same name. The page, its state and its doubles are members, so a test that uses them has to
// call makePage first. Members are destroyed in reverse order, which takes the page down before
// the state, the toast log, the recorder and the list of calls.
class TestLiveRoom : public QObject {
    Q_OBJECT

    QStringList m_calls;
    // In front of the page's room list host; outlives the page.
    std::unique_ptr<LiveRoomDoubles::RecordingListHost> m_recorder;
    // Null until makePage has run, and replaced by each makePage, so texts from an earlier page do
    // not count.
    std::unique_ptr<LiveRoomDoubles::ToastLog> m_toastLog;
    // The page gets this as a plain pointer. Declared before m_page so that it is destroyed after
    // it.
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<LiveRoomViewModel> m_page;
    // Dereferences the log without a check, so it may be used only after makePage.
    QStringList &toasts() { return m_toastLog->texts; }
    // What the next room list load answers.
    std::shared_ptr<QList<RoomListItem>> m_roomAnswer;

    // A page over a fixed room list for user "10001"; what its room list asks of the room's
    // set-up and of the live is recorded, its toasts are read at the toast centre.
    void makePage(QList<RoomListItem> rooms = seeded)
    {
        // The old page still points to the old state and is wired to the old recorder. It has to
        // go before the lines below replace those two.
        m_page.reset();
        m_state = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        // The profile gives the state a user id without a sign-in over the network. Without an id
        // loadRooms ends with an error before any room is read, as missingUserLoadsNothing shows.
        m_state->applyProfileSnapshot(
            ProfileResponse::fromJson(QJsonDocument::fromJson(R"({"user":{"id":"10001","nickname":"店"}})").object()));
        m_page = std::make_unique<LiveRoomViewModel>();
        m_page->setAppState(m_state.get());
        m_calls.clear();
        // The recorder has to be in place before the first load, because that load already selects
        // a room and asks for its preferences and configuration.
        m_recorder = std::make_unique<LiveRoomDoubles::RecordingListHost>(m_calls);
        m_recorder->recordAt(*m_page->roomsController());
        m_toastLog = std::make_unique<LiveRoomDoubles::ToastLog>();
        // The lambda below keeps its own share of this list. Writing to *m_roomAnswer therefore
        // changes what the next load answers without setting a new room directory.
        m_roomAnswer = std::make_shared<QList<RoomListItem>>(rooms);
        // A coroutine lambda reads its captures from the closure, not from the coroutine's frame,
        // so the closure has to live for as long as a call may be suspended.
        const auto scriptedRooms = coroutineLambda([answer = m_roomAnswer](QString) -> QCoro::Task<QList<RoomListItem>> {
            // A copy: QCoro moves from an lvalue handed to co_return.
            co_return QList<RoomListItem>(*answer);
        });
        m_page->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
    }

private Q_SLOTS:
    // Rules

    void platformLabels_data()
    {
        // The code is compared as it stands: " 0" does not become "0" and ends at the label for
        // unknown platforms. The empty code has its own answer, the dash, apart from that
        // fallback.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("tiktok") << "0" << "TikTok";
        QTest::newRow("shopee") << "6" << "Shopee";
        QTest::newRow("facebook") << "7" << "Facebook";
        QTest::newRow("empty") << "" << "-";
        QTest::newRow("unknown") << "3" << "其他";
        QTest::newRow("not trimmed") << " 0" << "其他";
    }
    void platformLabels()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(PlatformCatalog::labelFor(code), label);
    }

    void preservesActiveSession_data()
    {
        // Three things must hold together: an active room, the same room requested, and a live
        // record that is not blank. The record is trimmed before the test (" \n" counts as none)
        // but the room ids are not, so "r1" and "r1 " are two rooms.
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("preserves");
        QTest::newRow("same room, live") << "r1" << "r1" << "live-1" << true;
        QTest::newRow("other room") << "r1" << "r2" << "live-1" << false;
        QTest::newRow("no live record") << "r1" << "r1" << "" << false;
        QTest::newRow("blank live record") << "r1" << "r1" << " \n" << false;
        QTest::newRow("no active room") << "" << "" << "live-1" << false;
        QTest::newRow("room ids not trimmed") << "r1" << "r1 " << "live-1" << false;
    }
    void preservesActiveSession()
    {
        QFETCH(QString, active);
        QFETCH(QString, requested);
        QFETCH(QString, record);
        QFETCH(bool, preserves);
        QCOMPARE(LiveRoomNavigationPolicy::preservesActiveSession(active, requested, record), preserves);
    }

    // A room list without the live's room ends the live only when the room is known deleted.
    void lostLiveRoomDecision_data()
    {
        // A listed room settles the matter first: it keeps the live even when it was also reported
        // deleted. For a missing room both flags are needed to finish the live. With r1 active and
        // just r2 listed, complete and confirmed give finish, while either flag alone gives
        // notice, because a partial list or an unconfirmed absence proves nothing.
        QTest::addColumn<QString>("activeRoomId");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<LostLiveRoomDecision>("decision");
        const QStringList both{QStringLiteral("r1"), QStringLiteral("r2")};
        const QStringList other{QStringLiteral("r2")};
        QTest::newRow("no live") << "" << other << true << true << LostLiveRoomDecision::keep;
        QTest::newRow("room listed") << "r1" << both << true << false << LostLiveRoomDecision::keep;
        QTest::newRow("listed though reported deleted") << "r1" << both << true << true << LostLiveRoomDecision::keep;
        QTest::newRow("missing, complete, confirmed") << "r1" << other << true << true << LostLiveRoomDecision::finish;
        QTest::newRow("missing, unconfirmed") << "r1" << other << true << false << LostLiveRoomDecision::notice;
        QTest::newRow("missing, partial list") << "r1" << other << false << true << LostLiveRoomDecision::notice;
        QTest::newRow("empty list, unconfirmed") << "r1" << QStringList() << true << false << LostLiveRoomDecision::notice;
    }
    void lostLiveRoomDecision()
    {
        QFETCH(QString, activeRoomId);
        QFETCH(QStringList, listed);
        QFETCH(bool, complete);
        QFETCH(bool, confirmed);
        QFETCH(LostLiveRoomDecision, decision);
        QList<RoomListItem> rooms;
        for (const QString &id : listed)
            rooms.append(room(id, id));
        QCOMPARE(LiveRoomListRules::lostLiveRoomDecision(activeRoomId, rooms, complete, confirmed), decision);
    }

    void filteredRooms_data()
    {
        // The tab is applied first, then the search text. A room without a type belongs to the
        // TikTok tab, which is why "nt" appears there, and code "3", which has no tab of its own,
        // appears under "other". The search is trimmed, so blanks filter nothing, and it looks in
        // the name, the number and the displayed handle.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("tiktok tab") << "0" << "" << QStringList{"t1", "t2", "nt"};
        QTest::newRow("spaces only") << "0" << "  \n" << QStringList{"t1", "t2", "nt"};
        QTest::newRow("case-insensitive name") << "0" << "alp" << QStringList{"t1"};
        QTest::newRow("room number") << "0" << "99" << QStringList{"t2"};
        QTest::newRow("handle") << "0" << "TikTok：12" << QStringList{"t1"};
        QTest::newRow("other tab") << "other" << "" << QStringList{"o3"};
        QTest::newRow("no match") << "6" << "zzz" << QStringList();
    }
    void filteredRooms()
    {
        QFETCH(QString, tab);
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        // Number "x99" is found by "99", so a part is enough. "TikTok：12" is the platform label
        // joined with the number of t1, which shows that a search may also use the text as the row
        // displays it.
        const QList<RoomListItem> rooms = {room("t1", "ALPHA", "0", "12"), room("t2", "Beta", "0", "x99"),
                                           room("s6", "Shop", "6"), room("o3", "Other", "3"),
                                           room("nt", "No type", std::nullopt)};
        QCOMPARE(idsOf(LiveRoomListRules::filteredRooms(rooms, tab, search)), ids);
    }

    // A room with an id is keyed by it, with a prefix. Without one the key is put together from
    // type, number and name, so that two rooms lacking ids can still be told apart: "6", "n1" and
    // "A" give "6|n1|A". Missing parts stay empty, and an empty name is replaced by 直播间, giving
    // "||直播间".
    void roomHoverKeys()
    {
        QCOMPARE(LiveRoomListRules::roomHoverKey(room("r1", "A")), QStringLiteral("id:r1"));
        QCOMPARE(LiveRoomListRules::roomHoverKey(room("", "A", "6", "n1")), QStringLiteral("6|n1|A"));
        QCOMPARE(LiveRoomListRules::roomHoverKey(room("", "", std::nullopt)), QStringLiteral("||直播间"));
    }

    void flowLayout_data()
    {
        // The gap is 6 both between neighbours and between rows. The expected size carries the row
        // width available, not the width used, and a missing width is treated as 300.
        QTest::addColumn<QList<QSizeF>>("children");
        QTest::addColumn<std::optional<double>>("width");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<QPointF>>("origins");
        QTest::newRow("no children") << QList<QSizeF>() << std::optional<double>() << QSizeF(300, 0) << QList<QPointF>();
        // The second child starts at 100 + 6 = 106. The third would start at 212 and end at 312,
        // past 300, so it opens a row at 20 + 6 = 26 and the height becomes 26 + 20 = 46.
        QTest::newRow("third wraps") << QList<QSizeF>{{100, 20}, {100, 20}, {100, 20}} << std::optional<double>(300)
                                     << QSizeF(300, 46) << QList<QPointF>{{0, 0}, {106, 0}, {0, 26}};
        // 150 + 6 + 144 is exactly 300. Reaching the edge still fits; a child wraps when it would
        // pass it.
        QTest::newRow("ends on the edge") << QList<QSizeF>{{150, 20}, {144, 20}} << std::optional<double>(300)
                                          << QSizeF(300, 20) << QList<QPointF>{{0, 0}, {156, 0}};
        // A child wider than the row is placed at its start all the same, and no empty row is left
        // above it. The next child goes below at 26, and the reported width stays 300 although the
        // child is 350 wide.
        QTest::newRow("too wide alone") << QList<QSizeF>{{350, 20}, {10, 20}} << std::optional<double>(300)
                                        << QSizeF(300, 46) << QList<QPointF>{{0, 0}, {0, 26}};
        // The row is as high as its tallest child, so the third starts at 30 + 6 = 36 and not at
        // 26. The height is then 36 + 10 = 46.
        QTest::newRow("tallest of the row") << QList<QSizeF>{{100, 20}, {100, 30}, {200, 10}} << std::optional<double>(300)
                                            << QSizeF(300, 46) << QList<QPointF>{{0, 0}, {106, 0}, {0, 36}};
        // Side by side the two would need 200 + 6 + 200 = 406, which is past the 300 assumed when
        // no width is offered.
        QTest::newRow("ideal size wraps at 300") << QList<QSizeF>{{200, 20}, {200, 20}} << std::optional<double>()
                                                 << QSizeF(300, 46) << QList<QPointF>{{0, 0}, {0, 26}};
    }
    void flowLayout()
    {
        QFETCH(QList<QSizeF>, children);
        QFETCH(std::optional<double>, width);
        QFETCH(QSizeF, size);
        QFETCH(QList<QPointF>, origins);
        const LiveCommentFlowLayout layout = LiveCommentFlowLayout::arrange(children, 6, width);
        QCOMPARE(layout.size, size);
        QList<QPointF> placed;
        for (const QRectF &frame : layout.frames)
            placed.append(frame.topLeft());
        QCOMPARE(placed, origins);
    }

    // Room loading and selection

    void loadsTheSeededRoomsFromTheService()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        // The address has to be in the environment before the sign-in, so that the sign-in and the
        // room requests go to the fake backend. It is removed at the end because the environment
        // is shared with later tests.
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        AppState state(std::make_shared<MemoryTokenStore>());
        waitForTask(state.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(state.isSignedIn());
        LiveRoomViewModel page;
        page.setAppState(&state);
        QCOMPARE(page.roomListContent(), LiveRoomViewModel::NothingShown);
        waitForTask(page.loadRooms(true));
        QCOMPARE(idsOf(page.rooms()), (QStringList{"room-tt", "room-sp", "room-fb"}));
        QVERIFY(page.hasLoaded());
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt")); // the first room of the TikTok tab
        // roomCount counts the rooms of the tab in view, here the single TikTok room, while
        // rooms() holds the three of the whole account.
        QCOMPARE(page.roomCount(), 1);
        QCOMPARE(page.roomListContent(), LiveRoomViewModel::Rooms);
        QCOMPARE(page.roomList()->data(page.roomList()->index(0), LiveRoomListModel::SubtitleRole).toString(),
                 QStringLiteral("TikTok：nimbrel_live"));
        QCOMPARE(page.roomList()->data(page.roomList()->index(0), LiveRoomListModel::IsSelectedRole).toBool(), true);
        // Changing the tab also selects that tab's first room, so platform and selected room stay
        // in step.
        page.setLiveType(QStringLiteral("7"));
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-fb"));
        QCOMPARE(page.activePlatformLabel(), QStringLiteral("Facebook"));

        // A failed load keeps the rooms and tells why.
        backend.script("/app/cvUserRoom/queryRoomsByUserId/10001", FakeBackend::fail(500, QStringLiteral("服务繁忙")));
        // The scripted path ends in the signed-in user's id, so the failure hits this account's
        // room request. The three rooms read before must survive it: a passing server error may
        // not empty the page.
        waitForTask(page.loadRooms(true));
        QVERIFY(page.roomLoadFailed());
        QCOMPARE(page.rooms().size(), 3);
        QCOMPARE(page.roomListContent(), LiveRoomViewModel::Rooms);
        QCOMPARE(AppToastCenter::shared().kind(), AppToastKind::error); // the error text became a toast
        QVERIFY(!AppToastCenter::shared().text().isEmpty());
        qunsetenv("NIMBREL_API_BASE_URL");
    }

    // The profile is replaced by one whose user carries no id. The load must end in a clear state:
    // an error text, hasLoaded still false so that a later load counts as the first, and the
    // loading flag off, since a flag left on would show a load that no longer runs.
    void missingUserLoadsNothing()
    {
        makePage();
        m_state->applyProfileSnapshot(ProfileResponse::fromJson(QJsonDocument::fromJson(R"({"user":{}})").object()));
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_page->errorText(), LiveRoomViewModel::missingUserMessage);
        QVERIFY(!m_page->hasLoaded());
        QVERIFY(!m_page->isLoadingRooms());
    }

    // Two loads overlap and each waits at its own gate. The older one is let through while the
    // newer still waits: its answer "old" must be dropped, and the page must go on showing that it
    // loads, because the newer load decides. Once that one ends, its rooms are taken and the flag
    // goes off.
    void olderLoadReturningLastChangesNothing()
    {
        makePage();
        Gate first, second;
        int call = 0;
        const auto scriptedRooms = coroutineLambda([&](QString) -> QCoro::Task<QList<RoomListItem>> {
            // Gate and answer are both chosen before the wait. After it, call would already be 2
            // for both loads, and the older one would return the newer list.
            Gate *gate = ++call == 1 ? &first : &second;
            const QList<RoomListItem> answer = call == 1 ? QList<RoomListItem>{room("old", "Old")} : seeded;
            co_await qCoro(gate, &Gate::opened);
            co_return answer;
        });
        m_page->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
        auto older = m_page->loadRooms(true);
        auto newer = m_page->loadRooms(true);
        QVERIFY(m_page->isLoadingRooms());
        // The gate opens from the event loop, while the load is already waiting for the signal. An
        // emission before the wait would be missed and the load would never end.
        QTimer::singleShot(0, &first, &Gate::open);
        QTRY_VERIFY(older.isReady());
        QVERIFY(m_page->isLoadingRooms());
        QVERIFY(m_page->rooms().isEmpty());
        QTimer::singleShot(0, &second, &Gate::open);
        QTRY_VERIFY(newer.isReady());
        QVERIFY(!m_page->isLoadingRooms());
        QCOMPARE(idsOf(m_page->rooms()), idsOf(seeded));
    }

    // The list answered without the live's room: the live goes on with a notice unless the
    // room is known to be deleted.
    void lostLiveRoomKeepsTheLiveUnlessDeleted_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("not known deleted") << false;
        QTest::newRow("deleted here") << true;
    }
    void lostLiveRoomKeepsTheLiveUnlessDeleted()
    {
        // The answer lists tt-2 alone while the live runs in tt-1. lastDeletedRoomId is the
        // confirmation the decision rule asks for: with it finishLive is called once and no notice
        // appears; without it the notice appears and the live is left alone. Either way the page
        // takes over the new list.
        QFETCH(bool, deleted);
        makePage({room("tt-2", "Beta")});
        m_page->setLiveState(QStringLiteral("live-1"), QStringLiteral("tt-1"));
        if (deleted)
            m_state->lastDeletedRoomId = QStringLiteral("tt-1");
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_calls.count(QStringLiteral("finishLive")), deleted ? 1 : 0);
        QCOMPARE(toasts().contains(LiveRoomViewModel::liveRoomMissingNotice), !deleted);
        QCOMPARE(idsOf(m_page->rooms()), QStringList{"tt-2"});
    }

    // A list that comes back without the running live's room (another room of its tab in its
    // place, other tabs' rooms only, or nothing): the page stays on the live's room and keeps it
    // listed; no other room is selected and no other room's preferences or configuration load.
    void theLiveKeepsItsRoomWhenTheListLacksIt_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("another room of the tab") << QStringList{"tt-2", "sp-1", "fb-1"} << QStringList{"tt-1", "tt-2"};
        QTest::newRow("other tabs only") << QStringList{"sp-1", "fb-1"} << QStringList{"tt-1"};
        QTest::newRow("empty list") << QStringList() << QStringList{"tt-1"};
    }
    void theLiveKeepsItsRoomWhenTheListLacksIt()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, shown);
        makePage();
        // This first load matters: it makes tt-1 and its name known to the page. The later answers
        // lack the room, so "Alpha" can then come only from what the page kept.
        waitForTask(m_page->loadRooms(true));
        m_page->setLiveState(QStringLiteral("live-1"), QStringLiteral("tt-1"));
        QList<RoomListItem> answer;
        for (const RoomListItem &item : seeded) {
            if (listed.contains(item.id.value_or(QString())))
                answer.append(item);
        }
        *m_roomAnswer = answer;
        // Cleared so that the check for no calls covers just the second load. The first one has
        // already asked for the preferences and configuration of tt-1.
        m_calls.clear();
        waitForTask(m_page->loadRooms(true));
        QVERIFY(toasts().contains(LiveRoomViewModel::liveRoomMissingNotice));
        // rooms() stays what the service answered, and the kept room is added only to the
        // displayed list, in front. With tt-2, sp-1 and fb-1 answered, the TikTok tab shows tt-1
        // and tt-2.
        QCOMPARE(idsOf(m_page->rooms()), listed);
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        QCOMPARE(m_page->selectedRoomName(), QStringLiteral("Alpha"));
        QVERIFY(m_page->isSelectedRoomActive());
        QCOMPARE(idsOf(m_page->roomList()->rooms()), shown);
        QVERIFY(m_page->roomList()->data(m_page->roomList()->index(0), LiveRoomListModel::IsLiveRole).toBool());
        QCOMPARE(m_page->roomListContent(), LiveRoomViewModel::Rooms);
        QVERIFY2(m_calls.isEmpty(), qPrintable(m_calls.join(u',')));

        // Once the live has ended, the next list is read as usual.
        m_page->setLiveState(QString(), QString());
        waitForTask(m_page->loadRooms(true));
        // Without a live the kept room goes, and the first listed room of the tab is selected.
        // That is tt-2 in the first data row, which is shown.at(1); the other two rows have no
        // TikTok room left, so nothing is selected.
        QCOMPARE(m_page->selectedRoomId(), shown.size() > 1 ? shown.at(1) : QString());
    }

    // While a live runs, room and platform are fixed. A refused choice must leave everything as it
    // was and say why, with one text for another room and another for another platform. Choosing
    // the live's own room again is no switch: the comment stays and nothing is loaded anew, since
    // a reset would wipe the comments of a running live.
    void selectionDuringALive()
    {
        makePage();
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        m_page->comments()->append(comment("c1"));
        m_page->setLiveState(QStringLiteral("live-1"), QStringLiteral("tt-1"));
        QVERIFY(m_page->isSelectedRoomActive());

        m_calls.clear();
        m_page->selectRoomAt(1); // another room: refused
        QCOMPARE(toasts().last(), LiveRoomViewModel::endLiveFirstMessage);
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-1"));
        m_page->selectRoomAt(0); // the live's room: kept as it is
        QCOMPARE(m_page->comments()->count(), 1);
        QVERIFY(m_calls.isEmpty());
        m_page->setLiveType(QStringLiteral("6"));
        QCOMPARE(toasts().last(), LiveRoomViewModel::endLiveFirstPlatformMessage);
        QCOMPARE(m_page->activeLiveType(), QStringLiteral("0"));
        QVERIFY(m_page->roomList()->data(m_page->roomList()->index(0), LiveRoomListModel::IsLiveRole).toBool());
    }

    void selectionWhileStartingIsDeferred_data()
    {
        QTest::addColumn<bool>("startSucceeds");
        QTest::newRow("start fails: the room opens") << false;
        QTest::newRow("start succeeds: forgotten") << true;
    }
    void selectionWhileStartingIsDeferred()
    {
        QFETCH(bool, startSucceeds);
        makePage();
        waitForTask(m_page->loadRooms(true));
        // From here the page counts as starting a live, though no live record exists yet. A room
        // choice in this span is remembered instead of refused, because the start may still fail.
        m_page->setLiveOperation(true, false);
        m_page->selectRoom(seeded.at(2)); // the Shopee room
        QCOMPARE(toasts().last(), LiveRoomViewModel::busySelectionMessage);
        QCOMPARE(m_page->deferredRoomSelectionId(), QStringLiteral("sp-1"));
        m_page->applyDeferredRoomSelectionIfPossible(); // still starting: kept
        QCOMPARE(m_page->deferredRoomSelectionId(), QStringLiteral("sp-1"));
        // The live's state is set before the busy flag is lifted. In the other order there would
        // be a moment with neither a start nor a live, in which the remembered room could open.
        if (startSucceeds)
            m_page->setLiveState(QStringLiteral("live-1"), QStringLiteral("tt-1"));
        m_page->setLiveOperation(false, false);
        m_page->applyDeferredRoomSelectionIfPossible();
        // The remembered choice is used up in both cases. After a failed start it opens sp-1 and
        // moves the tab to "6"; after a successful one the page stays on tt-1, and the choice must
        // not come back when the live ends.
        QVERIFY(m_page->deferredRoomSelectionId().isEmpty());
        QCOMPARE(m_page->selectedRoomId(), startSucceeds ? QStringLiteral("tt-1") : QStringLiteral("sp-1"));
        QCOMPARE(m_page->activeLiveType(), startSucceeds ? QStringLiteral("0") : QStringLiteral("6"));
    }

    void switchingRoomsResetsTheRoomState()
    {
        makePage();
        waitForTask(m_page->loadRooms(true));
        // In this sequence and in the one for a switch below, the configuration is reset before
        // the new room's is asked for. A reset afterwards would clear what the load had brought.
        QCOMPARE(m_calls, (QStringList{"resetConfig", "preferences:tt-1", "config:tt-1"}));
        m_page->comments()->append(comment("c1"));
        QSignalSpy switched(m_page.get(), &LiveRoomViewModel::roomSwitched);
        m_calls.clear();
        m_page->selectRoomAt(1);
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("tt-2"));
        QCOMPARE(m_page->comments()->count(), 0);
        // On a switch the preferences of the new room are asked for first, then the old
        // configuration is dropped and the new one loaded. The comments belong to the old room and
        // are gone by now.
        QCOMPARE(m_calls, (QStringList{"preferences:tt-2", "resetConfig", "config:tt-2"}));
        QCOMPARE(switched.count(), 1);

        // A tab without rooms leaves nothing selected and clears the configuration.
        m_calls.clear();
        m_page->setLiveType(QStringLiteral("other"));
        QVERIFY(!m_page->hasSelectedRoom());
        // With no room to load for, only the reset remains. Leaving it out would keep the previous
        // room's template in force with nothing selected.
        QCOMPARE(m_calls, QStringList{"resetConfig"});
        QCOMPARE(m_page->roomListContent(), LiveRoomViewModel::NothingShown);
        // A search that matches nothing shows the tray panel, not the empty account panel.
        m_page->setLiveType(QStringLiteral("0"));
        m_page->setSearchText(QStringLiteral("zzz"));
        QCOMPARE(m_page->roomCount(), 0);
        QCOMPARE(m_page->roomListContent(), LiveRoomViewModel::NothingShown);
        // The search text is trimmed and also matches the room number, so " a1 " finds tt-1
        // although its name is Alpha.
        m_page->setSearchText(QStringLiteral(" a1 "));
        QCOMPARE(m_page->roomCount(), 1);
    }

    // A successful load that brings no rooms is told apart from a page that has nothing to show
    // for another reason: before the first load, or with an empty tab or search, the answer is
    // NothingShown, and here it is EmptyAccount.
    void accountWithoutRoomsShowsTheEmptyAccountPanel()
    {
        makePage({});
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_page->roomListContent(), LiveRoomViewModel::EmptyAccount);
        QVERIFY(!m_page->hasSelectedRoom());
    }

    // A request from elsewhere outranks what the page is filtered by. The search for "Alpha" and
    // the TikTok tab would both hide fb-1, so the tab moves to "7", the search is cleared, and the
    // request is used up so that the next load does not repeat it.
    void pendingSelectionOpensTheRequestedRoom()
    {
        makePage();
        m_state->requestLiveRoomSelection(QStringLiteral("fb-1"));
        m_page->setSearchText(QStringLiteral("Alpha"));
        waitForTask(m_page->loadRooms(true));
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("fb-1"));
        QCOMPARE(m_page->activeLiveType(), QStringLiteral("7"));
        QVERIFY(m_page->searchText().isEmpty());
        QVERIFY(m_state->pendingLiveRoomSelectionId().isEmpty());

        // During a live in another room the request is refused and dropped.
        m_page->setLiveState(QStringLiteral("live-1"), QStringLiteral("fb-1"));
        // A refused request is dropped as well. If it stayed, it would move the page to tt-1 on
        // its own once the live had ended, long after the merchant asked.
        m_state->requestLiveRoomSelection(QStringLiteral("tt-1"));
        m_page->applyPendingLiveRoomSelection();
        QCOMPARE(toasts().last(), LiveRoomViewModel::endLiveFirstMessage);
        QVERIFY(m_state->pendingLiveRoomSelectionId().isEmpty());
        QCOMPARE(m_page->selectedRoomId(), QStringLiteral("fb-1"));

        // A room not (yet) listed stays pending.
        m_state->requestLiveRoomSelection(QStringLiteral("later"));
        // Here the request is kept, since a later load may bring the room. Refusing and not
        // finding are therefore two different ends for a request.
        m_page->applyPendingLiveRoomSelection();
        QCOMPARE(m_state->pendingLiveRoomSelectionId(), QStringLiteral("later"));
    }

    void roomSettingsAndHover()
    {
        // The settings destination is built from the room id, so a room without one cannot be
        // opened: the call returns false and a toast says why. Both rooms have the same platform,
        // so rows 0 and 1 are in one tab.
        makePage({room("", "No id"), room("tt-1", "Alpha")});
        waitForTask(m_page->loadRooms(true));
        QVERIFY(!m_page->openRoomSettings(0));
        QCOMPARE(toasts().last(), LiveRoomViewModel::missingRoomIdMessage);
        QVERIFY(m_page->openRoomSettings(1));
        QCOMPARE(m_state->pendingSettingsDestination(),
                 std::optional<AppSettingsDestination>(AppSettingsDestination{AppSettingsDestination::Room{"tt-1"}}));
        m_page->hoverRoom(QStringLiteral("id:tt-1"));
        // When the pointer moves from row to row, the leave of the old row can come after the
        // enter of the new one. A leave therefore clears the hover only if its key is the one now
        // hovered.
        m_page->leaveRoom(QStringLiteral("other")); // a row that is no longer hovered
        QCOMPARE(m_page->hoveredRoomKey(), QStringLiteral("id:tt-1"));
        m_page->leaveRoom(QStringLiteral("id:tt-1"));
        QVERIFY(m_page->hoveredRoomKey().isEmpty());
        QCOMPARE(LiveRoomViewModel::settingsToolTip(QStringLiteral("Alpha")), QStringLiteral("打开“Alpha”的直播间配置"));
    }

    // The printer notice needs two things: automatic printing and no connected printer. Each is
    // changed here on its own, so that the notice is seen to come with the mode and to go with the
    // printer.
    void commentsCardTexts()
    {
        makePage();
        QCOMPARE(m_page->commentsEmptyText(), LiveRoomViewModel::noLiveCommentsText);
        m_page->setLiveState(QStringLiteral("live-1"), QStringLiteral("tt-1"));
        QCOMPARE(m_page->commentsEmptyText(), LiveRoomViewModel::emptyLiveCommentsText);
        QVERIFY(!m_page->showsMissingPrinterNotice());
        m_page->preferences()->setPrintMode(QStringLiteral("auto"));
        QVERIFY(m_page->showsMissingPrinterNotice());
        m_page->setConnectedPrinter(QStringLiteral("p1"), QStringLiteral("TSC"));
        QVERIFY(!m_page->showsMissingPrinterNotice());
        m_page->preferences()->setPrintMode(QStringLiteral("manual"));

        // The storage warning is the print history's own: a write that lost records raises it.
        QTemporaryDir folder;
        LivePrintHistoryStore store(folder.path());
        LiveRoomRuntimeParts parts;
        // The page uses the store through a plain pointer. Folder, store and page are declared in
        // this order so that they go in the reverse one, with the page first and the folder last.
        // The other history tests keep the same order.
        parts.historyStore = &store;
        parts.printStorageRoot = folder.filePath(QStringLiteral("print"));
        LiveRoomViewModel page(parts);
        QSignalSpy printState(&page, &LiveRoomViewModel::printStateChanged);
        QCOMPARE(page.historyButtonToolTip(), LiveRoomViewModel::historyTitle);
        // The store's signal is emitted by hand, with the page's own account and the last flag
        // set, in place of a write that really failed. The page may hear of it through the event
        // loop, hence the waiting check that follows.
        Q_EMIT store.changed({page.runtime()->history().account(), false, false, true});
        QTRY_VERIFY(page.historyStorageFailed());
        QVERIFY(!printState.isEmpty());
        QCOMPARE(page.historyButtonToolTip(), LiveRoomViewModel::historyStorageFailedTitle);

        // A run that ended while its history could not be written left its mark beside the
        // database: the page says so, with the time its writes began to fail.
        QCOMPARE(page.historyNotice(), QString());
        const QString account = QStringLiteral("merchant-stalled");
        // The mark lies in the store's folder, which need not exist before the store has opened
        // anything, so it is created first. The mark must be written and closed before configure,
        // because it is found when the page takes up that account.
        QVERIFY(QDir().mkpath(store.root()));
        QFile mark(store.stallMarkPath(account));
        QVERIFY(mark.open(QIODevice::WriteOnly));
        mark.write(R"({"pid":0,"started":0,"since":1760000000})");
        mark.close();
        page.runtime()->history().configure(account);
        QTRY_COMPARE(page.historyNotice(), LiveRoomViewModel::historyStalledRunNotice);
        QVERIFY(!page.historyNoticeTime().isEmpty());

        // The time sits inside the translated notice: it is written in the interface language,
        // whatever the system's own locale.
        const QDateTime since = QDateTime::fromSecsSinceEpoch(1760000000).toLocalTime();
        // The language is shared by the whole process. Both texts are taken while Thai is set and
        // the old language is put back before the checks, so a failed check cannot leave Thai
        // behind for later tests.
        const QString language = AppLocalization::shared().code();
        AppLocalization::shared().setCode(QStringLiteral("th"));
        const QString shown = page.historyNoticeTime();
        const QString thai = InterfaceLanguage::dateAndTime(since, true);
        AppLocalization::shared().setCode(language);
        QVERIFY(thai != QLocale().toString(since, QLocale::ShortFormat));
        // The Thai year, as the history window writes it.
        QVERIFY(thai.contains(QLocale(QStringLiteral("th")).toString(since.date(), QStringLiteral("yyyy"))));
        // The run's span, from that time to the second until this start found it ended.
        QVERIFY2(shown.startsWith(thai + QStringLiteral(" – ")), qPrintable(shown));
    }

    // The intake journal cannot be written (a full disk): the page says so until a write of it succeeds again. Each order is taken in while the store's
    // thread is held, so its trace goes to the journal, not only to the database.
    void theJournalNoticeShowsWhileItsWritesFail()
    {
        QTemporaryDir folder;
        // Outlives the store, whose journal writes through it until the end.
        std::atomic<bool> full = true;
        // Declared after the flag, so destroyed before it: the replaced write reads the flag up to
        // the store's end.
        LivePrintHistoryStore store(folder.path());
        LiveRoomRuntimeParts parts;
        parts.historyStore = &store;
        parts.printStorageRoot = folder.filePath(QStringLiteral("print"));
        LiveRoomViewModel page(parts);
        const QString account = QStringLiteral("merchant-journal");
        page.runtime()->history().configure(account);
        store.open(account);
        store.waitForIdle();
        // Everything that opening the account writes has to be through before the write is
        // replaced. Otherwise the failure could hit that work instead of the order under test.
        QVERIFY(store.waitForTraces(QDeadlineTimer(scaledWaitMs(30000))));
        QCOMPARE(page.historyNotice(), QString());
        // The replacement keeps the contract of write(2): -1 with errno set on failure, the byte
        // count of the real call otherwise. The flag is atomic because the write may run on
        // another thread than the test.
        store.setJournalWriteForTesting([&full](int fd, const char *data, size_t size) -> ssize_t {
            if (!full)
                return ::write(fd, data, size);
            errno = ENOSPC;
            return -1;
        });
        // The hold lasts until the lambda returns, so the wait for the traces ends while the
        // store's thread is still stopped. Without it the order might reach the database first and
        // leave the journal unused. The wait has a limit, so a stuck journal fails the test
        // instead of hanging it.
        const auto takeIn = [&store, &account](const QString &id) {
            StoreThreadHold hold(store);
            store.append(account, makeRecord(id, QStringLiteral("session-1"), double(QDateTime::currentSecsSinceEpoch())),
                         makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"),
                                   double(QDateTime::currentSecsSinceEpoch())));
            return store.waitForTraces(QDeadlineTimer(scaledWaitMs(30000)));
        };
        QSignalSpy printState(&page, &LiveRoomViewModel::printStateChanged);
        QVERIFY(takeIn(QStringLiteral("o1")));
        QVERIFY(store.isJournalFailing(account));
        QTRY_COMPARE(page.historyNotice(), LiveRoomViewModel::historyJournalFailingNotice);
        QVERIFY(!printState.isEmpty());
        // The notice is a catalogue key. Comparing the whole English text catches a key changed
        // without its translation, in which case the merchant would no longer get this sentence.
        QCOMPARE(LocalizationCatalog::shared().text(page.historyNotice(), QStringLiteral("en")),
                 QStringLiteral("New orders cannot be written to the local log right now (the disk may be full): if the "
                                "app quit unexpectedly now, the next start might not list them. Please free up disk space."));

        // Room on the disk is not noticed by itself: the failing state ends with the next write
        // that succeeds, so a second order is needed.
        full = false;
        QVERIFY(takeIn(QStringLiteral("o2")));
        QVERIFY(!store.isJournalFailing(account));
        QTRY_COMPARE(page.historyNotice(), QString());
    }

    // Records cannot be saved (another process holds the database) and the journal cannot write
    // either: once the room it keeps ahead is used up on a full disk the page says that orders
    // are no longer traced; a journal failing for another reason leaves the pause notice.
    void theUntracedNoticeShowsOnceTheJournalsRoomIsUsedUp_data()
    {
        // Both rows make the journal write fail and differ in errno alone. ENOSPC leads to the
        // notice that orders are no longer traced; EIO keeps the plain pause notice although the
        // journal is failing there too.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("notice");
        QTest::newRow("disk full") << ENOSPC << LiveRoomViewModel::historyPausedUntracedNotice;
        QTest::newRow("disk error") << EIO << LiveRoomViewModel::historyPausedNotice;
    }
    void theUntracedNoticeShowsOnceTheJournalsRoomIsUsedUp()
    {
        QFETCH(int, error);
        QFETCH(QString, notice);
        QTemporaryDir folder;
        std::atomic<bool> failing = true;
        LivePrintHistoryStore store(folder.path());
        LiveRoomRuntimeParts parts;
        parts.historyStore = &store;
        parts.printStorageRoot = folder.filePath(QStringLiteral("print"));
        LiveRoomViewModel page(parts);
        const QString account = QStringLiteral("merchant-untraced");
        page.runtime()->history().configure(account);
        store.open(account);
        store.waitForIdle();
        QVERIFY(store.waitForTraces(QDeadlineTimer(scaledWaitMs(30000))));
        // Fails with the row's errno until the flag is lowered, then writes for real. The flag is
        // declared before the store because the store may write until it is destroyed.
        store.setJournalWriteForTesting([&failing, error](int fd, const char *data, size_t size) -> ssize_t {
            if (!failing)
                return ::write(fd, data, size);
            errno = error;
            return -1;
        });
        sqlite3 *locker = nullptr;
        // The connection is opened without the create flag, so the database file must exist by
        // now; open and waitForIdle above have seen to that.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(store.databasePath(account)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        bool locked = false;
        // Runs on an early return from a failed check too, and before the page and the store are
        // destroyed, so neither has to wind down against a locked database. The flag keeps it from
        // committing again after the test has released the lock itself.
        const auto unlock = qScopeGuard([&locker, &locked] {
            if (locked)
                sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        });
        // An exclusive transaction takes its lock at once, without a write of its own. Until
        // COMMIT the store's saves meet a busy database.
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        locked = true;
        // With the store's thread held, the order has to go through the journal, and the wait
        // returns once that write has been tried, failed or not.
        const auto takeIn = [&store, &account](const QString &id) {
            StoreThreadHold hold(store);
            store.append(account, makeRecord(id, QStringLiteral("session-1"), double(QDateTime::currentSecsSinceEpoch())),
                         makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"),
                                   double(QDateTime::currentSecsSinceEpoch())));
            return store.waitForTraces(QDeadlineTimer(scaledWaitMs(30000)));
        };
        QVERIFY(takeIn(QStringLiteral("o1")));
        QVERIFY(store.isJournalFailing(account));
        // The pause shows only after the store has failed to save against the lock, which can take
        // longer than the five seconds QTRY_COMPARE allows by default.
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), notice, 30000);
        if (error == ENOSPC) {
            QCOMPARE(LocalizationCatalog::shared().text(page.historyNotice(), QStringLiteral("en")),
                     QStringLiteral("Printing paused: the disk is full, so print records cannot be saved for now, and the "
                                    "space kept for the local log is used up too. Orders taken in from now on are not "
                                    "recorded: if the app exits unexpectedly, the next start will not be able to list "
                                    "them. Free up disk space; printing resumes on its own once records can be saved "
                                    "again."));
        }

        // Both obstacles are removed before the next order: the lock, so that held records can be
        // saved, and the failing write, so that tracing works. The notice must then go without any
        // action by the merchant.
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        locked = false;
        failing = false;
        QVERIFY(takeIn(QStringLiteral("o2")));
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), QString(), 30000);
    }

    // A link stands in the history file's place: it is never written through, so no retry
    // resumes printing by itself. The page says what to do instead of promising that, and once
    // the link is gone the next try saves and the notice goes.
    void aLinkedHistoryFileSaysWhatToDo()
    {
        QTemporaryDir folder;
        QTemporaryDir outside;
        LivePrintHistoryStore store(folder.path());
        LiveRoomRuntimeParts parts;
        parts.historyStore = &store;
        parts.printStorageRoot = folder.filePath(QStringLiteral("print"));
        LiveRoomViewModel page(parts);
        const QString account = QStringLiteral("merchant-linked");
        const QString target = outside.filePath(QStringLiteral("elsewhere.sqlite"));
        {
            // The inner block closes the target before the link is made. It is left empty, so any
            // byte found in it later came through the link.
            QFile elsewhere(target);
            QVERIFY(elsewhere.open(QIODevice::WriteOnly));
        }
        // The link has to stand at the database's path before configure and append, so that the
        // store meets it the first time it wants to save.
        QVERIFY(QFile::link(target, store.databasePath(account)));
        page.runtime()->history().configure(account);
        const double now = double(QDateTime::currentSecsSinceEpoch());
        store.append(account, makeRecord(QStringLiteral("o1"), QStringLiteral("session-1"), now),
                     makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), now));
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), LiveRoomViewModel::historyPausedLinkedNotice, 30000);
        QCOMPARE(LocalizationCatalog::shared().text(page.historyNotice(), QStringLiteral("en")),
                 QStringLiteral("Printing is paused: the print history file has been replaced by a link, which is never "
                                "written through, so printing will not resume by itself. Delete that link in the print "
                                "history folder; printing resumes once it is gone."));
        // The notice alone would not prove the rule. The target still being empty shows that the
        // record was not written through the link.
        QCOMPARE(QFileInfo(target).size(), qint64(0));

        // Removing the path removes the link and leaves its target in place. Nothing else is done
        // here: the store's own next try has to create the database, so the wait below is a long
        // one.
        QVERIFY(QFile::remove(store.databasePath(account)));
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), QString(), 60000);
        // isFile follows links and would also be true for a link to a file, so isSymLink has to be
        // asked as well.
        QVERIFY(QFileInfo(store.databasePath(account)).isFile() && !QFileInfo(store.databasePath(account)).isSymLink());
    }

    // Records cannot be saved (another process holds the database) and more orders come than the
    // store holds in memory: the journal alone traces them, the page keeps the pause notice, and
    // the first order the journal cannot take either (its share of memory used up, the disk not
    // full) turns it, at once, into the notice that orders are no longer traced.
    void ordersPastTheHeldLimitAreTracedOrSaidUntraced()
    {
        QTemporaryDir folder;
        LivePrintHistoryStore store(folder.path());
        LiveRoomRuntimeParts parts;
        parts.historyStore = &store;
        parts.printStorageRoot = folder.filePath(QStringLiteral("print"));
        LiveRoomViewModel page(parts);
        const QString account = QStringLiteral("merchant-past-limit");
        page.runtime()->history().configure(account);
        store.open(account);
        store.waitForIdle();
        QVERIFY(store.waitForTraces(QDeadlineTimer(30000)));
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(store.databasePath(account)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // Commits whether or not a transaction is open; without one SQLite merely returns an
        // error, which is ignored. It is declared after the store, so the lock is gone before the
        // store is destroyed.
        const auto unlock = qScopeGuard([&locker] {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        });
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const double now = double(QDateTime::currentSecsSinceEpoch());
        // The long text uses the journal's share up with fewer orders. The character takes three
        // bytes in UTF-8, so 300 of them make 900 bytes an order, the figure the check further
        // down reckons with.
        const QString content(300, u'件');
        const auto takeIn = [&](int i) {
            store.append(account, makeRecord(QStringLiteral("o%1").arg(i), QStringLiteral("session-1"), now, QStringLiteral("买家"), content),
                         makeEvent(LivePrintHistoryState::waiting, QStringLiteral("received"), now));
        };
        // The client log may already hold this line from an earlier test, so the checks below
        // compare with this count and not with zero.
        const qsizetype loggedBefore = ClientLog::read().count(QStringLiteral("orders taken in no longer traced"));
        int taken = 0;
        // Fills the store exactly to its limit. The counter is raised before the call, so the ids
        // run from o1 upwards and the later loops go on without repeating one.
        while (taken < LivePrintHistoryStore::maxPendingEntries)
            takeIn(++taken);
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), LiveRoomViewModel::historyPausedNotice, 30000);
        // Past the held ones: journaled, the notice stays.
        for (int i = 0; i < 100; ++i)
            takeIn(++taken);
        QVERIFY(store.waitForTraces(QDeadlineTimer(30000)));
        QVERIFY(!store.isJournalFailing(account));
        QCOMPARE(page.historyNotice(), LiveRoomViewModel::historyPausedNotice);
        // Until the journal's share is used up: the order that finds it so is said at once.
        while (!store.isUntracedPastHeldLimit(account) && taken < 100000)
            takeIn(++taken);
        QVERIFY(store.isUntracedPastHeldLimit(account));
        // Guards against giving up too early: the text of the orders taken, three bytes a
        // character, must by itself exceed the journal's share. The count includes the orders held
        // in memory.
        QVERIFY(taken * qint64(content.size()) * 3 > LivePrintHistoryIntake::maxUnheldBytes);
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), LiveRoomViewModel::historyPausedTooManyUntracedNotice, 30000);
        QCOMPARE(LocalizationCatalog::shared().text(page.historyNotice(), QStringLiteral("en")),
                 QStringLiteral("Printing paused: print records cannot be saved for now, and so many orders wait to be "
                                "saved that the local log cannot take more. Orders taken in from now on are not "
                                "recorded: if the app exits unexpectedly, the next start will not be able to list them. "
                                "Printing resumes on its own once records can be saved again."));
        // Each try of the write takes held orders out for its while and puts them back when it
        // fails, so the set may have room for a moment and fill again: orders go on coming in over
        // several tries, and the log says it once until the database takes them.
        const auto untracedLines = [] { return ClientLog::read().count(QStringLiteral("orders taken in no longer traced")); };
        QCOMPARE(untracedLines(), loggedBefore + 1);
        // Counts the store's attempts to write, so that the test can wait for several failed tries
        // instead of for a span of time. Atomic, since the observer may be called from another
        // thread.
        std::atomic<int> tries{0};
        store.setWriteObserverForTesting([&tries](const QString &, int) { ++tries; });
        // The observer refers to the local counter. This guard is declared after it and so takes
        // the observer away before the counter is gone, also on an early return.
        const auto forgetTries = qScopeGuard([&store] { store.setWriteObserverForTesting({}); });
        // The comma expression takes in another order at each poll and then looks at the number of
        // tries. Orders thus keep coming while held ones are taken out and put back, the very
        // situation in which the log could repeat its line.
        QTRY_VERIFY_WITH_TIMEOUT((takeIn(++taken), tries.load() >= 3), 60000);
        QCOMPARE(untracedLines(), loggedBefore + 1);

        // The database takes them again: the notices go.
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), QString(), 60000);
        takeIn(++taken);
        QVERIFY(!store.isUntracedPastHeldLimit(account));
        // Tracing worked again: the next spell is said again.
        sqlite3_busy_timeout(locker, 30000);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The limit is counted from the present number, because taken already holds the orders of
        // the first spell and may be large.
        for (const int before = taken; !store.isUntracedPastHeldLimit(account) && taken < before + 100000;)
            takeIn(++taken);
        QVERIFY(store.isUntracedPastHeldLimit(account));
        // Two spells, two lines: the order traced in between ended the first, so the second counts
        // as new.
        QCOMPARE(untracedLines(), loggedBefore + 2);
    }

    // The page presents the print mode, the printer and the font size from their owners, and
    // tells its views whenever one of them changes there.
    void thePrintStateFollowsItsOwners()
    {
        QTemporaryDir folder;
        LivePrintHistoryStore store(folder.path());
        LiveRoomRuntimeParts parts;
        parts.historyStore = &store;
        parts.printStorageRoot = folder.filePath(QStringLiteral("print"));
        LiveRoomViewModel page(parts);
        LiveRoomState &live = page.runtime()->state();
        QSignalSpy printState(&page, &LiveRoomViewModel::printStateChanged);

        // Whenever the page says its print state changed, it shows the mode the live works in
        // (it used to tell its views before the live had followed the merchant's choice).
        QList<std::pair<LivePrintMode, LivePrintMode>> told;
        connect(&page, &LiveRoomViewModel::printStateChanged, &page,
                [&] { told.append({page.printMode(), live.printMode()}); });
        QCOMPARE(page.printMode(), LivePrintMode::Manual);
        page.choosePrintMode(LivePrintMode::Automatic);
        QCOMPARE(live.printMode(), LivePrintMode::Automatic);
        // Read by name as a binding would read it, so the property's registration is covered along
        // with the getter.
        QCOMPARE(page.property("printMode").value<LivePrintMode>(), LivePrintMode::Automatic);
        QVERIFY(page.showsMissingPrinterNotice());
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.last(), std::make_pair(LivePrintMode::Automatic, LivePrintMode::Automatic));
        page.choosePrintMode(LivePrintMode::Manual); // nothing waits: no question
        QCOMPARE(live.printMode(), LivePrintMode::Manual);
        QCOMPARE(told.last(), std::make_pair(LivePrintMode::Manual, LivePrintMode::Manual));
        // Changed on the live's own side, the page follows: it used to show the stored choice.
        told.clear();
        // The change comes from the runtime and not through the page. The first recorded pair is
        // checked, because already the first signal must show the new mode; value(0) gives a
        // default pair instead of stopping the program when no signal came.
        page.runtime()->setAutomatic(true);
        QCOMPARE(page.printMode(), LivePrintMode::Automatic);
        QVERIFY(page.showsMissingPrinterNotice());
        QCOMPARE(told.value(0), std::make_pair(LivePrintMode::Automatic, LivePrintMode::Automatic));
        page.runtime()->setAutomatic(false);

        // The font size is the preferences' own.
        printState.clear();
        // The size is edited as a draft and counts only once applied, so the dialog's three steps
        // are gone through in order.
        page.preferences()->openSettingsDialog();
        page.preferences()->setDraftCommentFontSize(22);
        page.preferences()->applySettingsDialog();
        QCOMPARE(page.commentFontSize(), 22.0);
        QVERIFY(!printState.isEmpty());

        // The printer is the printer service's: connected or disconnected from elsewhere (another
        // page on the same service), the card, the live and the page follow at once. They used to
        // keep the old printer until the card listed the printers again.
        PrinterDevice usb;
        usb.id = QStringLiteral("usb:owner-1");
        usb.name = QStringLiteral("Owner Label");
        // The listing function answers with the one device above, so the service knows the id that
        // is connected below.
        PrinterService service(
            UserDefaults::standard(), false, QStringLiteral("test.live-room.printer-selection"), nullptr,
            [usb] { return QList<PrinterDevice>{usb}; }, [](const QString &) {});
        LivePrinterCardModel card(LivePrinterCardOperations::of(service), [](const QString &) {}, &service);
        // Automatic mode is chosen first because the notice about a missing printer does not
        // appear in manual printing. Without it the notice could not show whether the page follows
        // the service.
        page.choosePrintMode(LivePrintMode::Automatic);
        page.followPrinterCard(&card);
        QVERIFY(page.connectedPrinterName().isEmpty());
        QVERIFY(page.showsMissingPrinterNotice());
        printState.clear();
        // Connected at the service and not through the card. The name on the page, the id in the
        // live and the notice must all follow, although the card was not asked to list printers
        // again.
        waitForTask(service.connect(usb.id));
        QCOMPARE(page.connectedPrinterName(), usb.name);
        QCOMPARE(live.connectedPrinterId(), usb.id);
        QVERIFY(live.printerConnected());
        QVERIFY(!page.showsMissingPrinterNotice());
        QVERIFY(!printState.isEmpty());
        waitForTask(service.disconnect());
        QVERIFY(page.connectedPrinterName().isEmpty());
        QVERIFY(!live.printerConnected());
        QVERIFY(page.showsMissingPrinterNotice());
        QCOMPARE(card.connectedPrinterName(), QString());
    }

    // Comment list model

    void newCommentIsOneInsertAndAChangeIsOneRowChange()
    {
        // This model has no publish interval, so each change reaches the view at once. Rows must
        // be inserted and changed one by one: a reset would make a view rebuild all of them and
        // lose its place, hence the spy on modelReset that has to stay at zero.
        LiveCommentListModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        for (int i = 0; i < 10; ++i)
            model.append(comment(QString::number(i)));
        QCOMPARE(inserted.count(), 10);
        QCOMPARE(inserted.last().at(1).toInt(), 9);
        // The row is copied and the copy changed. append then finds its id already listed and
        // turns into an update, so the count stays 10 and row 4 is reported.
        LiveCommentRow row = *model.row(QStringLiteral("4"));
        row.printed = true;
        model.append(row); // the same id again is an update
        QCOMPARE(model.count(), 10);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 4);
        QVERIFY(model.setHistoryState(QStringLiteral("4"), QStringLiteral("sent")));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(model.data(model.index(4), LiveCommentListModel::BackgroundKindRole).toString(), QStringLiteral("sent"));
        // An unknown id gives false, and the signal count checked below shows that nothing was
        // announced for it.
        QVERIFY(!model.setHistoryState(QStringLiteral("missing"), QStringLiteral("sent")));
        // A pass over the history changes only the rows whose state differs.
        model.refreshHistoryStates([](const QString &id) {
            return id == u"4" ? QStringLiteral("sent") : id == u"7" ? QStringLiteral("failed") : QString();
        });
        // Row 4 is already "sent" and the other rows stay without a state, so row 7 is the single
        // change, the third in all.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 7);
        QCOMPARE(model.row(QStringLiteral("7"))->historyState, QStringLiteral("failed"));
        QCOMPARE(reset.count(), 0);
    }

    // The page's list: what a view sees follows once per interval, however many comments came.
    void commentsOfOneIntervalReachTheViewAsOneInsert()
    {
        // With an interval the model keeps two views of itself. count, ids and row tell what the
        // list holds now; rowCount and data tell what a view has been shown, and catch up when the
        // collected changes are published.
        LiveCommentListModel model;
        model.setSettledLimit(5);
        model.setPublishInterval(LiveCommentListModel::pagePublishInterval);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Reads through the model interface, as a view would, and so gives the shown rows, not the
        // held ones.
        const auto shownIds = [&model] {
            QStringList ids;
            for (int i = 0; i < model.rowCount(); ++i)
                ids.append(model.data(model.index(i), LiveCommentListModel::CommentIdRole).toString());
            return ids;
        };
        model.append(comment("w", true));
        model.append(comment("s0"));
        model.append(comment("s1"));
        // The list holds them at once; a view is shown them together, later.
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.rowCount(), 0);
        QTRY_COMPARE(inserted.count(), 1);
        QCOMPARE(inserted.last().at(1).toInt(), 0);
        QCOMPARE(inserted.last().at(2).toInt(), 2);
        QCOMPARE(shownIds(), (QStringList{"w", "s0", "s1"}));

        // Within the next interval: the shown waiting comment fails, eight settled ones come and
        // the oldest settled go (two of them shown, three never shown).
        LiveCommentRow failed = comment("w");
        failed.printFailed = true;
        model.update(failed);
        for (int i = 2; i < 10; ++i)
            model.append(comment(QStringLiteral("s%1").arg(i)));
        // With a limit of five, ten settled comments leave s5 to s9. "w" no longer waits but its
        // print failed, so it stays open and does not count towards the limit.
        QCOMPARE(model.ids(), (QStringList{"w", "s5", "s6", "s7", "s8", "s9"}));
        // The view has not been told yet. s0 and s1 must remain readable until the removal is
        // announced, because a view may still ask for their data.
        QCOMPARE(shownIds(), (QStringList{"w", "s0", "s1"}));
        // Rows let go of but still shown keep their stripes (by arrival) until they go.
        QVERIFY(model.isOddRow(QStringLiteral("s0")));
        QVERIFY(!model.isOddRow(QStringLiteral("s1")));
        const auto shownStripes = [&model] {
            QList<bool> odd;
            for (int i = 0; i < model.rowCount(); ++i)
                odd.append(model.data(model.index(i), LiveCommentListModel::ArrivedOddRole).toBool());
            return odd;
        };
        // Stripes go by arrival: w came first and is even, s0 is odd, s1 is even. By position they
        // would jump each time an older row goes.
        QCOMPARE(shownStripes(), (QList<bool>{false, true, false}));
        // One publish carries all of it: rows 1 to 2 are removed, row 0 changes and rows 1 to 5
        // are inserted. s2, s3 and s4 came and went between two publishes, so the view never hears
        // of them.
        QTRY_COMPARE(inserted.count(), 2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.last().at(1).toInt(), 1);
        QCOMPARE(removed.last().at(2).toInt(), 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);
        QCOMPARE(inserted.last().at(1).toInt(), 1);
        QCOMPARE(inserted.last().at(2).toInt(), 5);
        QCOMPARE(shownIds(), model.ids());
        // The row that stayed keeps its stripe; the new ones alternate.
        const QList<bool> stripes = shownStripes();
        QCOMPARE(stripes.first(), false);
        // Starts at 2 on purpose. Row 1 is s5, whose stripe comes from its arrival, and with the
        // rows between it and w gone the two may share a stripe.
        for (qsizetype i = 2; i < stripes.size(); ++i)
            QVERIFY(stripes.at(i) != stripes.at(i - 1));
        QCOMPARE(model.data(model.index(0), LiveCommentListModel::StatusKindRole).toInt(), int(LiveCommentStatus::Failed));

        // A history pass and a reset: nothing left over for the next interval.
        model.refreshHistoryStates([](const QString &id) { return id == u"s7" ? QStringLiteral("sent") : QString(); });
        // The rows are now w, s5, s6, s7, so index 3 is s7. A pass over the history is collected
        // like any other change, and publish brings it to the view without waiting for the
        // interval.
        QCOMPARE(model.data(model.index(3), LiveCommentListModel::HistoryStateRole).toString(), QString());
        model.publish();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(model.data(model.index(3), LiveCommentListModel::HistoryStateRole).toString(), QStringLiteral("sent"));
        model.append(comment("s10"));
        // A reset is shown at once and replaces the collected changes too. If s10 were left over,
        // the next interval would insert a comment the list no longer holds.
        model.reset({comment("r1"), comment("r2")});
        QCOMPARE(shownIds(), (QStringList{"r1", "r2"}));
        QVERIFY(!model.hasUnpublishedChanges());
        QCOMPARE(inserted.count(), 2);
    }

    // After an update that brought many rows a view is updated less often; a quiet live, or a
    // list shown anew, is followed at the page's interval again.
    void aBusyLiveIsShownAtTheLongerInterval()
    {
        // The delay to the next update depends on how many rows the last one brought. Exactly
        // busyRows new rows still count as quiet; the second loop runs one further, and that one
        // row more switches to the longer interval.
        LiveCommentListModel model;
        model.setPublishInterval(LiveCommentListModel::pagePublishInterval);
        QCOMPARE(model.nextPublishDelay(), LiveCommentListModel::pagePublishInterval);
        for (int i = 0; i < LiveCommentListModel::busyRows; ++i)
            model.append(comment(QStringLiteral("a%1").arg(i)));
        model.publish();
        QCOMPARE(model.nextPublishDelay(), LiveCommentListModel::pagePublishInterval);
        for (int i = 0; i <= LiveCommentListModel::busyRows; ++i)
            model.append(comment(QStringLiteral("b%1").arg(i)));
        model.publish();
        QCOMPARE(model.nextPublishDelay(), LiveCommentListModel::busyPublishInterval);
        // The next update is still made, only later.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.append(comment("c"));
        // busyRows rows from the first loop and busyRows + 1 from the second are shown. The
        // comment "c" is held but must wait for the longer interval.
        QCOMPARE(model.rowCount(), 2 * LiveCommentListModel::busyRows + 1);
        QTRY_COMPARE(inserted.count(), 1);
        // That update brought a single row, so the page's interval applies again: one busy update
        // does not slow down the ones after a quiet one.
        QCOMPARE(model.nextPublishDelay(), LiveCommentListModel::pagePublishInterval);
        for (int i = 0; i <= LiveCommentListModel::busyRows; ++i)
            model.append(comment(QStringLiteral("d%1").arg(i)));
        model.publish();
        // Another busy update comes just before the reset, so it is the reset that brings the
        // short interval back.
        model.reset({comment("r")});
        QCOMPARE(model.nextPublishDelay(), LiveCommentListModel::pagePublishInterval);
        // Without an interval every change shows at once, busy or not.
        model.setPublishInterval(0);
        QCOMPARE(model.nextPublishDelay(), 0);
    }

    // An update that replaced every row the view shows is followed by the next one later still;
    // one that left some of them in view, or a view of unknown height, keeps the busy interval.
    void aLiveReplacingEveryRowInViewIsShownLessOften_data()
    {
        // The new rows are compared with the rows in view: 14 of 14 replace everything and give
        // the longest delay, while 13 of 14 leave one to follow and stay at the busy one. Zero
        // means the height is unknown, so even 40 rows cannot be called a screenful. Two rows in a
        // view of three are few on both counts.
        QTest::addColumn<int>("rowsInView");
        QTest::addColumn<int>("newRows");
        QTest::addColumn<int>("delay");
        QTest::newRow("a screenful") << 14 << 14 << LiveCommentListModel::screenfulPublishInterval;
        QTest::newRow("more than a screenful") << 14 << 40 << LiveCommentListModel::screenfulPublishInterval;
        QTest::newRow("less than a screenful") << 14 << 13 << LiveCommentListModel::busyPublishInterval;
        QTest::newRow("view height not known") << 0 << 40 << LiveCommentListModel::busyPublishInterval;
        QTest::newRow("a small view, a quiet live") << 3 << 2 << LiveCommentListModel::pagePublishInterval;
    }
    void aLiveReplacingEveryRowInViewIsShownLessOften()
    {
        QFETCH(int, rowsInView);
        QFETCH(int, newRows);
        QFETCH(int, delay);
        LiveCommentListModel model;
        model.setPublishInterval(LiveCommentListModel::pagePublishInterval);
        QSignalSpy told(&model, &LiveCommentListModel::rowsInViewChanged);
        model.setRowsInView(rowsInView);
        // The model starts at 0, so setting 0 changes nothing and must not be announced.
        QCOMPARE(told.count(), rowsInView > 0 ? 1 : 0);
        QCOMPARE(model.rowsInView(), rowsInView);
        for (int i = 0; i < newRows; ++i)
            model.append(comment(QStringLiteral("a%1").arg(i)));
        model.publish();
        QCOMPARE(model.nextPublishDelay(), delay);
        // The next update is still made, with every comment, in order.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.append(comment("b"));
        QTRY_COMPARE(inserted.count(), 1);
        QCOMPARE(model.rowCount(), newRows + 1);
        QCOMPARE(model.data(model.index(newRows), LiveCommentListModel::CommentIdRole).toString(), QStringLiteral("b"));
        // The last update brought one row, so the delay falls back straight from the longest
        // interval to the page's own.
        QCOMPARE(model.nextPublishDelay(), LiveCommentListModel::pagePublishInterval);
    }

    // The limit applies to settled comments alone. Those waiting, failed or with an unknown print
    // result may still need the merchant, so they stay however many come. With a limit of 3, s0
    // and s1 go, and w1, f1 and u1 remain beside the three newest settled ones.
    void keepsTheNewestSettledAndEveryOpenComment()
    {
        LiveCommentListModel model;
        model.setSettledLimit(3);
        model.append(comment("w1", true));
        for (int i = 0; i < 5; ++i)
            model.append(comment(QStringLiteral("s%1").arg(i)));
        LiveCommentRow failed = comment("f1");
        failed.printFailed = true;
        model.append(failed);
        LiveCommentRow unknown = comment("u1");
        unknown.printUnknown = true;
        model.append(unknown);
        QStringList ids;
        for (const LiveCommentRow &row : model.rows())
            ids.append(row.id);
        QCOMPARE(ids, (QStringList{"w1", "s2", "s3", "s4", "f1", "u1"}));
        // A waiting comment that settles is now the oldest settled one, and goes.
        LiveCommentRow settled = comment("w1");
        // The update turns w1 into a settled comment. It arrived before s2, s3 and s4, so it is
        // the oldest of four settled ones and is dropped by this very call, although no comment
        // was added.
        model.update(settled);
        ids.clear();
        for (const LiveCommentRow &row : model.rows())
            ids.append(row.id);
        QCOMPARE(ids, (QStringList{"s2", "s3", "s4", "f1", "u1"}));
        QVERIFY(model.row(QStringLiteral("s4")));
        QVERIFY(!model.row(QStringLiteral("w1")));
        QCOMPARE(model.count(), 5);
    }

    void rowPresentation_data()
    {
        QTest::addColumn<LiveCommentRow>("row");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("hover");
        QTest::addColumn<LiveCommentStatus::Kind>("status");
        // Variants are copied from one another so that neighbouring rows differ in few fields and
        // show which field wins. "sent" beats the blacklist mark, and "skipped" does not.
        LiveCommentRow plain = comment("p");
        LiveCommentRow sentBlack = plain;
        sentBlack.historyState = QStringLiteral("sent");
        sentBlack.blackBgShow = true;
        LiveCommentRow skippedBlack = sentBlack;
        skippedBlack.historyState = QStringLiteral("skipped");
        LiveCommentRow failed = plain;
        failed.printFailed = true;
        LiveCommentRow unknown = plain;
        unknown.printUnknown = true;
        unknown.printed = true;
        LiveCommentRow printed = plain;
        printed.printed = true;
        // Both fields are set to show that status and background follow different orders: the
        // status says Waiting, while the background still shows the unknown print result.
        LiveCommentRow waiting = plain;
        waiting.isWaiting = true;
        waiting.printUnknown = true;
        LiveCommentRow checked = plain;
        checked.checked = true;
        QTest::newRow("plain") << plain << "plain" << "plain" << LiveCommentStatus::None;
        QTest::newRow("sent wins over blacklist") << sentBlack << "sent" << "sent" << LiveCommentStatus::None;
        QTest::newRow("skipped: blacklist decides") << skippedBlack << "black" << "danger" << LiveCommentStatus::None;
        QTest::newRow("failed") << failed << "failed" << "danger" << LiveCommentStatus::Failed;
        QTest::newRow("unknown before printed") << unknown << "unknown" << "unknown" << LiveCommentStatus::Unknown;
        QTest::newRow("printed") << printed << "printed" << "printed" << LiveCommentStatus::Printed;
        QTest::newRow("waiting first") << waiting << "unknown" << "unknown" << LiveCommentStatus::Waiting;
        QTest::newRow("checked") << checked << "selected" << "selected" << LiveCommentStatus::Checked;
    }
    void rowPresentation()
    {
        QFETCH(LiveCommentRow, row);
        QFETCH(QString, background);
        QFETCH(QString, hover);
        QFETCH(LiveCommentStatus::Kind, status);
        QCOMPARE(LiveCommentPresentation::backgroundKind(row), background);
        QCOMPARE(LiveCommentPresentation::hoverKind(row), hover);
        QCOMPARE(LiveCommentPresentation::statusKind(row), status);
    }

    void badgesAndNames()
    {
        LiveCommentListModel model;
        LiveCommentRow row = comment("1");
        row.user = QStringLiteral("  \n");
        row.content = QStringLiteral("<b>3</b>");
        // The merchant's own blacklist and a level from other merchants are both set. The own one
        // wins, so the badge reads 黑; LV3 appears once isMyBlack is cleared below.
        row.isMyBlack = true;
        row.blackLevel = 3;
        // Just "1" makes a fan. "2" is a value too, so a check for a non-empty text would be
        // wrong.
        row.fansStatus = QStringLiteral("2");
        row.blockedKeyword = QStringLiteral("退");
        row.orderNumber = QStringLiteral("12");
        model.append(row);
        // The index is kept across the update below. That is allowed because an update changes the
        // row in place and neither inserts nor removes one.
        const QModelIndex at = model.index(0);
        // Named in the merchant's language.
        QCOMPARE(at.data(LiveCommentListModel::UserNameRole).toString(), QStringLiteral("User"));
        // The content is passed on as it came, markup characters included. The model does not
        // strip or interpret them.
        QCOMPARE(at.data(LiveCommentListModel::ToolTipRole).toString(), QStringLiteral("User:<b>3</b>"));
        QCOMPARE(at.data(LiveCommentListModel::BlacklistTextRole).toString(), QStringLiteral("黑"));
        QCOMPARE(at.data(LiveCommentListModel::IsFanRole).toBool(), false);
        QCOMPARE(at.data(LiveCommentListModel::BlockedNoteRole).toString(), QStringLiteral("已屏蔽：退"));
        QCOMPARE(at.data(LiveCommentListModel::OrderNumberRole).toString(), QStringLiteral("12"));
        row.isMyBlack = false;
        row.fansStatus = QStringLiteral("1");
        row.printed = true; // printed by hand afterwards: no longer shown as blocked
        model.update(row);
        QCOMPARE(at.data(LiveCommentListModel::BlacklistTextRole).toString(), QStringLiteral("LV3"));
        QCOMPARE(at.data(LiveCommentListModel::BlacklistToolTipRole).toString(), QStringLiteral("其他商家拉黑等级：LV3"));
        QCOMPARE(at.data(LiveCommentListModel::IsFanRole).toBool(), true);
        QVERIFY(at.data(LiveCommentListModel::BlockedNoteRole).toString().isEmpty());
    }

    void selectingTheSeededRoomLoadsItsConfiguration()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        AppState state(std::make_shared<MemoryTokenStore>());
        waitForTask(state.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(state.isSignedIn());
        LiveRoomViewModel page;
        page.setAppState(&state);
        // The configuration object stays the same through room switches and signing out; just its
        // contents change, so the reference can be used to the end of the test.
        LiveRoomPrintConfiguration &config = *page.configuration();
        QVERIFY(!config.hasRoomTemplate());

        // The first load selects the TikTok room and binds its template before it ends.
        waitForTask(page.loadRooms(true));
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
        QVERIFY(config.roomSelected());
        QVERIFY(config.hasRoomTemplate());
        QCOMPARE(config.currentTagTemplateId(), QStringLiteral("tpl-1"));
        QCOMPARE(config.currentTagTemplateCardName(), QStringLiteral("标准标签"));
        QCOMPARE(config.printTagWidth(), 40);
        QCOMPARE(config.printTagHeight(), 30);

        // Another room: the old binding is gone at once, the new room's own configuration follows.
        page.setLiveType(QStringLiteral("6"));
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-sp"));
        // setLiveType returns before the new room's configuration has come, so the test has to
        // wait for the loading flag before it reads the template.
        QTRY_VERIFY_WITH_TIMEOUT(!config.isLoadingRoomTemplate(), 10000);
        QVERIFY(config.currentTagTemplateId() != QStringLiteral("tpl-1"));
        page.setLiveType(QStringLiteral("0"));
        QTRY_COMPARE_WITH_TIMEOUT(config.currentTagTemplateId(), QStringLiteral("tpl-1"), 10000);

        // The print mode row writes the account's preference; the page follows it.
        page.preferences()->setPrintMode(QStringLiteral("auto"));
        QVERIFY(page.showsMissingPrinterNotice());
        page.setConnectedPrinter(QStringLiteral("p1"), QStringLiteral("Label 1"));
        QVERIFY(!page.showsMissingPrinterNotice());
        page.setConnectedPrinter(QString(), QString());
        QTemporaryDir liveRoot;
        // Declared after the page and therefore destroyed before it. It has to be taken off the
        // page again below, or the page would keep a pointer to a live that is gone.
        LiveRoomState live(liveRoot.path());
        page.setLiveRoomState(&live);
        // Attaching is enough to bring the live into the mode chosen earlier; later changes of the
        // preference reach it as well.
        QCOMPARE(live.printMode(), LivePrintMode::Automatic); // the engine's state follows the preferences
        page.preferences()->setPrintMode(QStringLiteral("manual"));
        QCOMPARE(live.printMode(), LivePrintMode::Manual);
        page.setLiveRoomState(nullptr);
        QVERIFY(!page.showsMissingPrinterNotice());

        // Signing out empties the page and drops the room's configuration.
        waitForTask(state.logout());
        // What belongs to one account must not be seen by the next, so rooms, selection, the
        // loaded flag and the template all go.
        QVERIFY(page.rooms().isEmpty());
        QVERIFY(!page.hasSelectedRoom());
        QVERIFY(!page.hasLoaded());
        QVERIFY(!config.hasRoomTemplate());
        QVERIFY(config.currentTagTemplateId().isEmpty());
        qunsetenv("NIMBREL_API_BASE_URL");
    }

    // The live's state changes several times for every comment and order; the page's views hear
    // of it only when something they show differs.
    void theLivesStepsReachTheViewsOnlyWhenWhatTheyShowChanges()
    {
        // Page and presenter each compare what they show with what they showed last and stay
        // silent when it is equal. Three rounds of both signals with nothing changed must
        // therefore give no signal at all.
        LiveRoomViewModel page;
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        page.setLiveRoomState(&live);
        LiveWorkspacePresenter presenter;
        presenter.setRoomState(&live);
        QSignalSpy liveState(&page, &LiveRoomViewModel::liveStateChanged);
        QSignalSpy workspace(&presenter, &LiveWorkspacePresenter::changed);
        for (int step = 0; step < 3; ++step) {
            live.notifyChanged();
            Q_EMIT live.engineChanged();
        }
        QCOMPARE(liveState.count(), 0);
        QCOMPARE(workspace.count(), 0);
        // A live begins: the page's texts follow, once.
        live.isStarting = true;
        live.notifyChanged();
        QCOMPARE(liveState.count(), 1);
        QVERIFY(page.isStarting());
        // The start ends and the record appears before the live says so, which makes it one change
        // for the page. The second notifyChanged finds nothing new, so the count rises by one and
        // not by two.
        live.isStarting = false;
        live.liveRecordId = QStringLiteral("record-1");
        live.notifyChanged();
        live.notifyChanged();
        QCOMPARE(liveState.count(), 2);
        QCOMPARE(page.commentsEmptyText(), LiveRoomViewModel::emptyLiveCommentsText);
        // The switches follow the platform; the engine's steps alone change nothing they show.
        presenter.setLiveType(QStringLiteral("0"));
        // The platform decides whether the fan badge switch is offered, so setting it is a real
        // change. The engine's signal after it changes no figure or switch, and the count stays.
        QCOMPARE(workspace.count(), 1);
        QVERIFY(presenter.lightPrioritySupported());
        Q_EMIT live.engineChanged();
        QCOMPARE(workspace.count(), 1);
        live.liveRecordId.clear();
        live.notifyChanged();
        QCOMPARE(liveState.count(), 3);
        QCOMPARE(page.commentsEmptyText(), LiveRoomViewModel::noLiveCommentsText);
        // The live is declared after the page and is destroyed first, so it has to be detached
        // here.
        page.setLiveRoomState(nullptr);
    }

    void showingThePageLoadsTheSeededRoomAndItsConfiguration()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        AppState state(std::make_shared<MemoryTokenStore>());
        LiveRoomViewModel page;
        page.setAppState(&state);
        // The printer card the page follows lists the printers.
        int printerRefreshes = 0;
        LivePrinterCardOperations printers;
        // The page refreshes its printers through the card, and this operation only counts how
        // often. It answers with an empty result, so no printer enters the test.
        printers.listPrinters = coroutineLambda([&]() -> QCoro::Task<PrinterListResult> {
            ++printerRefreshes;
            co_return PrinterListResult{};
        });
        LivePrinterCardModel card(printers, [](const QString &) {}, nullptr);
        page.followPrinterCard(&card);
        page.setPageActive(true); // nobody signed in yet: nothing loads
        QVERIFY(!page.isLoadingRooms());
        QCOMPARE(printerRefreshes, 0);

        // Signing in while the page is shown loads the account's rooms and the first room's configuration.
        waitForTask(state.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded(), 10000);
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
        QTRY_COMPARE_WITH_TIMEOUT(page.configuration()->currentTagTemplateId(), QStringLiteral("tpl-1"), 10000);
        // Only a lower limit is checked, since signing in may cause more than one refresh. The
        // count is then taken as the base for the exact check below.
        QVERIFY(printerRefreshes >= 1);

        // Hidden and shown again: the rooms and the configuration are read again, the binding stays.
        const int before = printerRefreshes;
        // Showing a page that is already active would be no change, so it is hidden first. The
        // return must cause exactly one printer refresh.
        page.setPageActive(false);
        page.setPageActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(printerRefreshes, before + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!page.isLoadingRooms() && !page.configuration()->isLoadingRoomTemplate(), 10000);
        // Reading everything again may not drop the template on the way to the same result: the
        // room is unchanged, and so is its binding.
        QCOMPARE(page.configuration()->currentTagTemplateId(), QStringLiteral("tpl-1"));
        qunsetenv("NIMBREL_API_BASE_URL");
    }

    void aLiveThatFallsBehindSaysSo()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        LiveRoomState live(root.path());
        LiveWorkspacePresenter presenter;
        presenter.setRoomState(&live);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        int made = 0;
        // Puts orders in the inbox as if they had arrived the given number of seconds ago. The ids
        // run on across calls, so no order is taken for a repeat, and recounting afterwards is
        // what lets the presenter learn of them.
        const auto waitInInbox = [&](int count, int secondsAgo) {
            for (int i = 0; i < count; ++i) {
                LiveComment comment;
                comment.id = QStringLiteral("w%1").arg(++made);
                comment.guardCountedAt = now.addSecs(-secondsAgo);
                QVERIFY(live.autoCandidateInbox().enqueue(comment, now));
            }
            live.computeAutoQueueCount();
        };
        // A few waiting orders are an ordinary live: nothing is said.
        waitInInbox(LiveWorkspacePresenter::printBacklogThreshold - 2, 5);
        QCOMPARE(presenter.printBacklogCount(), 0);
        QVERIFY(presenter.printBacklogLine().isEmpty());
        // A print under way counts too, and it is the oldest.
        live.printingCommentIds.insert(QStringLiteral("printing"));
        live.printingArrivals.insert(QStringLiteral("printing"), now.addSecs(-42));
        waitInInbox(1, 3);
        QCOMPARE(presenter.printBacklogCount(), LiveWorkspacePresenter::printBacklogThreshold);
        const int oldest = presenter.printBacklogOldestSeconds();
        // The age is measured against the clock, so a slow run may show a little more than 42. The
        // limit of ten seconds leaves room for that and still excludes the ages of the other
        // orders.
        QVERIFY2(oldest >= 42 && oldest < 52, qPrintable(QString::number(oldest)));
        QCOMPARE(presenter.printBacklogLine(),
                 QStringLiteral("10 个订单等待打印，最早的已等待 %1 秒").arg(oldest));
        // Sampled once a second, not redrawn with every order.
        QSignalSpy changed(&presenter, &LiveWorkspacePresenter::changed);
        // The recount already knows of fifteen orders, but the figure stays at ten until the next
        // sample. Otherwise the line would be redrawn with each order of a busy live.
        waitInInbox(5, 1);
        QCOMPARE(presenter.printBacklogCount(), LiveWorkspacePresenter::printBacklogThreshold);
        QVERIFY(changed.isEmpty());
        QTRY_COMPARE(presenter.printBacklogCount(), LiveWorkspacePresenter::printBacklogThreshold + 5);
        // Back under the threshold: gone at once.
        live.autoCandidateInbox().removeAll();
        live.printingCommentIds.clear();
        live.printingArrivals.clear();
        live.computeAutoQueueCount();
        QCOMPARE(presenter.printBacklogCount(), 0);
        QCOMPARE(presenter.printBacklogOldestSeconds(), 0);

        // Candidates spilled to disk give their arrival without a file being read.
        LiveAutoPrintCandidateStore store(1, root.filePath(QStringLiteral("spill")));
        for (const int secondsAgo : {5, 50, 20}) {
            LiveComment comment;
            comment.id = QStringLiteral("s%1").arg(secondsAgo);
            comment.guardCountedAt = now.addSecs(-secondsAgo);
            QVERIFY(store.enqueue(comment, now));
        }
        QCOMPARE(store.spilledCount(), 2);
        QCOMPARE(store.oldestArrival(), std::optional(now.addSecs(-50)));
    }

    void workspaceFollowsTheModesAndTheRound()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The preferences write to the standard defaults. They are pointed at a file in the
        // temporary folder, so that the test starts from default values and leaves the user's own
        // settings alone.
        UserDefaults::standard().useFileForTesting(root.filePath(QStringLiteral("defaults.ini")));
        LiveRoomState live(root.path());
        QString liveType = QStringLiteral("1");
        RoundControlDouble hooks;
        // The lambda reads liveType by reference, so a later assignment also changes what the
        // preferences are told. The presenter has its own copy and must be given the new platform
        // separately.
        hooks.lightPrioritySupported_ = [&] { return liveType == u"0"; };
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return QStringLiteral("u1"); }, &hooks);
        preferences.loadPrintPreferences(QString());
        // The live follows the preferences as the page makes it do.
        followPrintPreferences(live, preferences);
        LiveWorkspacePresenter presenter;
        presenter.setPreferences(&preferences);
        presenter.setRoomState(&live);
        presenter.setLiveType(liveType);
        const auto chipKeys = [&] {
            QStringList keys;
            for (const QVariant &chip : presenter.modeChips())
                keys.append(chip.toMap().value(QStringLiteral("key")).toString());
            return keys;
        };
        // Gives false for a switch that is off and for one that is not shown. Where the difference
        // matters, chipKeys is compared as well.
        const auto chipOn = [&](const QString &key) {
            for (const QVariant &chip : presenter.modeChips())
                if (chip.toMap().value(QStringLiteral("key")) == key)
                    return chip.toMap().value(QStringLiteral("on")).toBool();
            return false;
        };
        const auto metrics = [&] {
            QStringList values;
            for (const QVariant &metric : presenter.autoMetrics())
                values.append(metric.toMap().value(QStringLiteral("value")).toString());
            return values;
        };

        // Manual printing: the manual card; the switches keep their values and cannot change.
        QVERIFY(presenter.showsManualCard());
        QVERIFY(!presenter.showsAutoSummary());
        QCOMPARE(chipKeys(), (QStringList{"unique", "bid", "nineGrid"})); // no fan badges on this platform
        // In manual printing the switches are visible but locked, so this call must have no
        // effect. The same call works once the mode is automatic.
        presenter.toggleModeChip(QStringLiteral("bid"));
        QVERIFY(!chipOn(QStringLiteral("bid")));
        QVERIFY(!presenter.showsFormulaResultControl());
        // The mode text is trimmed before it is compared and stored, so the blanks do not turn it
        // into an unknown mode.
        presenter.setManualPrintContentMode(QStringLiteral(" formula "));
        QCOMPARE(presenter.manualPrintContentMode(), QStringLiteral("formula"));
        QVERIFY(presenter.showsFormulaResultControl());
        presenter.setManualFormulaResultEnabled(true);
        presenter.setManualPrintContentMode(QStringLiteral("original"));
        QVERIFY(!presenter.showsFormulaResultControl());
        // Hiding the control does not reset its value: going back to the formula mode finds the
        // merchant's choice again.
        QVERIFY(presenter.manualFormulaResultEnabled()); // kept while hidden

        // Bid mode with a 10 s wait and no bid yet.
        preferences.setPrintMode(QStringLiteral("auto"));
        preferences.openSettingsDialog();
        preferences.setDraftBidWaitSeconds(10);
        preferences.applySettingsDialog();
        presenter.toggleModeChip(QStringLiteral("bid"));
        QVERIFY(chipOn(QStringLiteral("bid")));
        QVERIFY(presenter.showsAutoSummary());
        QCOMPARE(presenter.autoKicker(), QStringLiteral("竞拍模式"));
        QCOMPARE(presenter.autoModeHeadline(), QStringLiteral("10s 后打印本轮最高出价"));
        QCOMPARE(presenter.autoModeDetail(), QStringLiteral("等待第一条有效数字叫价"));
        // Without a bid there is no highest price and no countdown. The 10 seconds appear in the
        // headline alone, since the round has not begun.
        QCOMPARE(metrics(), (QStringList{"-", "--"}));

        // A running round whose top bidder has a blank name; the countdown comes from the engine.
        LiveBidCandidate low;
        low.value = 5;
        low.rawAmount = QStringLiteral("5");
        low.comment.user = QStringLiteral("甲");
        LiveBidCandidate high;
        high.value = 12.5;
        high.rawAmount = QStringLiteral("12.5");
        high.comment.user = QStringLiteral("  ");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The countdown handed in is 7 although the wait is set to 10. The figure "7s" below can
        // therefore come only from the engine, not from the setting.
        live.bidRound.add(low, now, 7);
        live.bidRound.add(high, now, 7);
        QSignalSpy changed(&presenter, &LiveWorkspacePresenter::changed);
        Q_EMIT live.engineChanged();
        QCOMPARE(changed.size(), 1);
        // The higher bid of 12.5 leads, and its user name consists of blanks, so the general name
        // stands in. The amount is shown as the bidder wrote it, through rawAmount.
        QCOMPARE(presenter.autoModeDetail(), QStringLiteral("最高出价用户：User"));
        QCOMPARE(metrics(), (QStringList{"12.5", "7s"}));
        live.bidRound.clear(5);
        // An empty round has two texts: waiting for a first bid, or the last round has ended. This
        // flag decides between them, while the figures are the same in both.
        live.bidRound.setFinished(true);
        QCOMPARE(presenter.autoModeDetail(), QStringLiteral("上一轮已结束，等待下一次叫价"));
        QCOMPARE(metrics(), (QStringList{"-", "--"}));

        // Nine grid switches bid off; with fan badges the delay suffix follows the detail.
        presenter.toggleModeChip(QStringLiteral("nineGrid"));
        QVERIFY(!chipOn(QStringLiteral("bid")));
        QCOMPARE(presenter.autoKicker(), QStringLiteral("九宫格模式"));
        QCOMPARE(presenter.autoModeHeadline(), QStringLiteral("30s 内相同命中弹幕只打印第一条"));
        QCOMPARE(presenter.autoModeDetail(), QStringLiteral("下一条成功自动打印的内容会开启共享倒计时"));
        QCOMPARE(metrics(), (QStringList{"--", "0"}));
        // Two different combinations are marked with the same 12 seconds. They share one countdown
        // and count as two, which gives "12s" and "2".
        live.nineGridRound.markPrinted(QStringLiteral("1"), QStringLiteral("1"), QDateTime::currentDateTimeUtc(), 12);
        live.nineGridRound.markPrinted(QStringLiteral("2"), QStringLiteral("2"), QDateTime::currentDateTimeUtc(), 12);
        QCOMPARE(presenter.autoModeDetail(), QStringLiteral("本轮结束后所有内容同时恢复可打印"));
        QCOMPARE(metrics(), (QStringList{"12s", "2"}));
        presenter.toggleModeChip(QStringLiteral("lightPriority")); // not shown here: nothing happens
        // Asked at the preferences, because chipOn would say false for a hidden switch even if the
        // value had been changed behind it.
        QVERIFY(!preferences.preferences().lightPriorityModeEnabled);
        liveType = QStringLiteral("0");
        presenter.setLiveType(liveType);
        QCOMPARE(chipKeys(), (QStringList{"onlyPrintFans", "lightPriority", "unique", "bid", "nineGrid"}));
        presenter.toggleModeChip(QStringLiteral("lightPriority"));
        QVERIFY(chipOn(QStringLiteral("lightPriority")));
        // The delay text is added behind the round's detail and does not replace it, as both apply
        // at the same time.
        QCOMPARE(presenter.autoModeDetail(), QStringLiteral("本轮结束后所有内容同时恢复可打印 · 非灯牌延迟 3 秒打印"));

        // Unique mode hides the summary; manual printing shows the manual card instead.
        presenter.toggleModeChip(QStringLiteral("unique"));
        QVERIFY(!presenter.showsAutoSummary());
        preferences.setPrintMode(QStringLiteral("manual"));
        QVERIFY(presenter.showsManualCard());
        QVERIFY(!presenter.showsAutoSummary());
    }

    // The round card's two figures keep their value through the live's many changes and change
    // only when a figure does (a countdown second, a higher bid, a printed combination); each of
    // the presenter's changes re-reads every property the card binds.
    void figuresChangeOnlyWithAFigure_data()
    {
        // "running" is the bid or combination already in the round, or empty for a round not
        // begun. "change" is a short command that the test takes apart below. "before" and "after"
        // list label and value in turn, two figures in four texts; where they are equal, the
        // presenter must stay silent.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QStringList waitingBid{u"当前最高价"_s, u"-"_s, u"本轮倒计时"_s, u"--"_s};
        const QStringList runningBid{u"当前最高价"_s, u"12.5"_s, u"本轮倒计时"_s, u"7s"_s};
        const QStringList idleNineGrid{u"本轮倒计时"_s, u"--"_s, u"本轮已打印"_s, u"0"_s};
        const QStringList runningNineGrid{u"本轮倒计时"_s, u"12s"_s, u"本轮已打印"_s, u"1"_s};
        QTest::newRow("bid waiting, the live changes") << u"bid"_s << u""_s << u"engine"_s << waitingBid << waitingBid;
        QTest::newRow("bid running, the live changes") << u"bid"_s << u"12.5"_s << u"engine"_s << runningBid << runningBid;
        // A bid below the leading one changes the round but not the highest price, so the card has
        // nothing new to show. The row for 20 is its counterpart.
        QTest::newRow("bid running, a lower bid") << u"bid"_s << u"12.5"_s << u"lower bid"_s << runningBid << runningBid;
        QTest::newRow("bid running, the same second") << u"bid"_s << u"12.5"_s << u"second 7"_s << runningBid << runningBid;
        QTest::newRow("bid running, the next second")
            << u"bid"_s << u"12.5"_s << u"second 6"_s << runningBid
            << QStringList{u"当前最高价"_s, u"12.5"_s, u"本轮倒计时"_s, u"6s"_s};
        QTest::newRow("bid running, a higher bid")
            << u"bid"_s << u"12.5"_s << u"higher bid"_s << runningBid
            << QStringList{u"当前最高价"_s, u"20"_s, u"本轮倒计时"_s, u"7s"_s};
        QTest::newRow("nine grid idle, the live changes") << u"nineGrid"_s << u""_s << u"engine"_s << idleNineGrid << idleNineGrid;
        QTest::newRow("nine grid running, the live changes")
            << u"nineGrid"_s << u"1"_s << u"engine"_s << runningNineGrid << runningNineGrid;
        QTest::newRow("nine grid running, the same second")
            << u"nineGrid"_s << u"1"_s << u"second 12"_s << runningNineGrid << runningNineGrid;
        QTest::newRow("nine grid running, the next second")
            << u"nineGrid"_s << u"1"_s << u"second 11"_s << runningNineGrid
            << QStringList{u"本轮倒计时"_s, u"11s"_s, u"本轮已打印"_s, u"1"_s};
        QTest::newRow("nine grid running, another combination")
            << u"nineGrid"_s << u"1"_s << u"printed 2"_s << runningNineGrid
            << QStringList{u"本轮倒计时"_s, u"12s"_s, u"本轮已打印"_s, u"2"_s};
    }
    void figuresChangeOnlyWithAFigure()
    {
        QFETCH(QString, mode);
        QFETCH(QString, running);
        QFETCH(QString, change);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        UserDefaults::standard().useFileForTesting(root.filePath(u"defaults.ini"_s));
        LiveRoomState live(root.path());
        RoundControlDouble hooks;
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return u"u1"_s; }, &hooks);
        preferences.loadPrintPreferences(QString());
        followPrintPreferences(live, preferences);
        LiveWorkspacePresenter presenter;
        presenter.setPreferences(&preferences);
        presenter.setRoomState(&live);
        presenter.setLiveType(u"0"_s);
        preferences.setPrintMode(u"auto"_s);
        presenter.toggleModeChip(mode);
        QVERIFY(presenter.showsAutoSummary());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Value and text come from the same string, so "12.5" is ranked by its number and
        // displayed as written.
        const auto bid = [](const QString &amount) {
            LiveBidCandidate candidate;
            candidate.value = amount.toDouble();
            candidate.rawAmount = amount;
            candidate.comment.user = u"小王"_s;
            return candidate;
        };
        if (!running.isEmpty() && mode == u"bid")
            live.bidRound.add(bid(running), now, 7);
        if (!running.isEmpty() && mode == u"nineGrid")
            live.nineGridRound.markPrinted(running, running, now, 12);
        // Brings the presenter up to date with the prepared round before the spy exists. Otherwise
        // the first signal counted would be for the set-up and not for the change.
        Q_EMIT live.engineChanged();
        const auto figures = [&presenter] {
            QStringList texts;
            for (const QVariant &metric : presenter.autoMetrics())
                texts << metric.toMap().value(u"label"_s).toString() << metric.toMap().value(u"value"_s).toString();
            return texts;
        };
        QCOMPARE(figures(), before);
        // Kept whole, so that the list after the change can be compared with it as one value, as a
        // binding compares it.
        const QVariantList first = presenter.autoMetrics();
        QSignalSpy changed(&presenter, &LiveWorkspacePresenter::changed);

        if (change == u"lower bid")
            live.bidRound.add(bid(u"5"_s), now, 7);
        else if (change == u"higher bid")
            live.bidRound.add(bid(u"20"_s), now, 7);
        else if (change.startsWith(u"second ") && mode == u"bid")
            live.bidRound.showCountdown(change.mid(7).toInt());
        else if (change.startsWith(u"second "))
            live.nineGridRound.showCountdown(change.mid(7).toInt());
        else if (change.startsWith(u"printed "))
            live.nineGridRound.markPrinted(change.mid(8), change.mid(8), now, 12);
        // Whatever changed, the live says so as it does every second and for every comment.
        Q_EMIT live.engineChanged();
        Q_EMIT live.sessionChanged();

        QCOMPARE(figures(), after);
        // Equal figures must give equal lists, and a changed figure an unequal one. A view can
        // then keep its delegates when nothing moved.
        QCOMPARE(presenter.autoMetrics() == first, after == before);
        // Nothing else the card shows changed here: the presenter tells of a change only with a figure.
        QCOMPARE(changed.size(), after == before ? 0 : 1);
    }
};

// Stands inside the namespace because the class does. The class has Q_OBJECT and is defined in a
// .cpp file, so the .moc file has to be included below, after the class.
NIMBREL_TEST_MAIN(TestLiveRoom)

} // namespace tst_liveroom

#include "tst_liveroom.moc"
