/*
 * Drives a live session controller through start, finish, logout, comment intake, commenter
 * lookups, print session refresh and reconnects, against a local fake backend and scripted
 * doubles. One backend and one signed-in client serve the whole run; init builds a new rig around
 * that client, holding the controller with its room state, page, engine, history, clock and
 * capture. Tests call the controller directly or push events through the capture, then compare
 * state, toasts, log lines and recorded requests. Work can go on after a call returns, so such
 * results are polled with the QTRY macros, while reconnect and logout delays pass on a clock that
 * the test moves.
 */
#include "support/LiveSessionDoubles.h"
#include "LiveRoadFixture.h"

#include "api/APIError.h"
#include "capture/ViewerText.h"
#include "fakes/FakeBackend.h"
#include "live/session/LiveCommentBuilder.h"
#include "models/AccountModels.h"
#include "support/ClientLog.h"
#include "support/TaskWait.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <QTest>
#include "runner/TestRegistry.h"
#include "support/StandardMetaTypes.h"

namespace tst_livesession {

namespace {
// These paths both script answers and select recorded requests. A path that no longer matches what
// the client calls would let the checks for "no request sent" pass without proving anything.
const QByteArray kStartLive = "/app/cvLiveRecord/startLive";
// Bound as a reference, so no copy is taken during static initialisation, when an object of
// another translation unit may not be constructed yet. A record id is appended to it to form the
// path of one finish.
const QByteArray &kFinishPrefix = LiveRoadFixture::finishPrefix;
const QByteArray kContext = "/app/cvLiveTag/getLiveDanmuUserContext";
const QByteArray kRoomInfo = "/app/cvUserRoom/updateCvUserRoomInfo";
// The path ends in the user id, so an answer scripted here is met by the room list request of user
// 10001.
const QByteArray kRooms = "/app/cvUserRoom/queryRoomsByUserId/10001";

using Rig = LiveSessionRig<ManualSessionClock, ScriptedCapture>;

// toObject gives an empty object for a body that is no JSON object, so such a request shows up as
// a failed comparison of its fields.
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

// Names the thing that goes wrong in a row of startFailures. The switch there turns the value into
// a scripted answer, a changed room or a setting on a double before the start runs.
enum class StartCase { roomsFail, roomGone, noTemplate, notStarted, noRecordId, noBatch, notValidated, bothFail, terminalKept };
} // namespace

} // namespace tst_livesession
// The macro specialises a Qt template and has to stand at global scope, so the test namespace
// closes above and opens again below. The declared types can then be columns of a data table and
// be read with QFETCH.
Q_DECLARE_METATYPE(tst_livesession::StartCase)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace tst_livesession {

// Qt Test runs the private slots as tests, once per row when a slot of the same name with the
// suffix _data supplies rows; initTestCase, init and cleanup are its hooks around them. The
// members are destroyed in reverse order of declaration, so a rig would go before the client it
// was built from, and the client before the backend.
class TestLiveSession : public QObject {
    Q_OBJECT

    FakeBackend m_backend;
    // Empty until signIn fills it in initTestCase; init then dereferences it for each new rig, so
    // the sign-in has to come first.
    std::optional<APIClient> m_client;
    // Lives for one test or one data row: init builds it and cleanup drops it, so state, toasts
    // and counters start fresh.
    std::unique_ptr<Rig> m_rig;

    // Returns the first fixture room with this id. For an id that the fixture does not list it
    // returns a room that carries just the id, which startFailures uses with room-gone to start a
    // room the backend does not know.
    RoomListItem fixtureRoom(const QString &id) const
    {
        // The search reads a fresh default fixture, not the backend's current state, so changes
        // that a test makes to the backend do not show here. toArray returns an array of its own,
        // which the loop keeps alive.
        for (const QJsonValue &room : FakeBackend::defaultFixture().value(u"rooms"_qs).toArray()) {
            if (room.toObject().value(u"id"_qs).toString() == id)
                return RoomListItem::fromJson(room);
        }
        RoomListItem missing;
        missing.id = id;
        return missing;
    }

    // Counts the finish requests for one record since the last clearRequests, including those
    // answered with a failure.
    qsizetype finishesOf(const QString &recordId) const
    {
        return m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size();
    }
    // Compared beside finishesOf: equal numbers prove that no other record was finished as well.
    qsizetype allFinishes() const { return LiveRoadFixture::allFinishes(m_backend); }

    // Starts the TikTok room's live and checks that it runs.
    void goLive(const QString &roomId = u"room-tt"_qs)
    {
        // The fixed context gives the start known ids, so tests can compare the request body and
        // later tell a kept id (session-1) from a renewed one (request-1).
        waitForTask(m_rig->controller.startLive(fixtureRoom(roomId), fixedContext()));
        QCOMPARE(m_rig->state.socketStatus, LiveSocketStatus::Open);
        QVERIFY(!m_rig->state.liveRecordId.isEmpty());
    }

    // The next start-live answer opens a new sorting batch.
    void closeOpenBatches()
    {
        // QJsonArray and QJsonObject are values: the array read here is a copy, and so is each
        // batch taken from it. The edited batch must be put back into the array and the array back
        // into the state, or the backend would still see the open batches.
        QJsonArray batches = m_backend.state().value(u"sortBatches"_qs).toArray();
        for (qsizetype i = 0; i < batches.size(); ++i) {
            QJsonObject batch = batches.at(i).toObject();
            batch.insert(u"sortStatus"_qs, u"1"_qs);
            batches.replace(i, batch);
        }
        m_backend.state().insert(u"sortBatches"_qs, batches);
    }

private slots:
    // Runs once before the tests. The backend has to listen before signIn can set up the client
    // against it.
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        LiveRoadFixture::signIn(m_backend, m_client);
    }

    // Tests expect live-1 as their first record and batch-open-0 as the open batch, and some of
    // them close batches, so the state goes back to the fixture before each test.
    void init()
    {
        m_backend.state() = FakeBackend::defaultFixture();
        // The sign-in and earlier tests leave recorded requests behind; without this the exact
        // request counts would include them.
        m_backend.clearRequests();
        m_rig = std::make_unique<Rig>(*m_client);
    }

    // Runs after each test, also after one that failed halfway with a prepare or connect still
    // held.
    void cleanup()
    {
        // Lets held doubles and detached tasks end before the rig goes.
        m_rig->capture.holdPrepare = m_rig->capture.holdConnect = false;
        // The hold flags are cleared before the release, so a prepare or connect that begins
        // afterwards is not held again.
        m_rig->capture.release();
        // Dropped here and not by the assignment in the next init, so the old rig is gone before
        // the backend state is reset for the next test.
        m_rig.reset();
    }

    // ---------------------------------------------------------------- start

    void startSendsTheStartLiveBodyAndRuns()
    {
        // The start with no obstacles: one request with the full body, the ids of the answer taken
        // into the state, an open connection and nothing finished.
        goLive();
        const auto starts = m_backend.requestsTo(kStartLive);
        QCOMPARE(starts.size(), 1);
        const QJsonObject expected = expectedStartLiveBody();
        // Compares the whole object, so an additional field fails the test just as a missing or
        // changed one does.
        QCOMPARE(bodyOf(starts.first()), expected);

        const LiveRoomState &s = m_rig->state;
        QCOMPARE(s.liveRecordId, u"live-1"_qs);
        QCOMPARE(s.sortBatchId, u"batch-open-0"_qs);
        QCOMPARE(s.activeRoomId(), u"room-tt"_qs);
        // Wrapping the expected value gives both sides the same type and lets an empty optional
        // fail the comparison instead of being dereferenced.
        QCOMPARE(s.activeStartContext, std::optional(fixedContext()));
        QVERIFY(!s.isStarting);
        QCOMPARE(s.roomStatusText, u"弹幕已就绪"_qs);
        QCOMPARE(s.platformBroadcastStatus, std::optional(PlatformBroadcastStatus::living));
        QVERIFY(s.commentConnection);
        // The rig's page gets its rooms from the request that the start makes, so three entries
        // show that the list was fetched and handed on.
        QCOMPARE(m_rig->page.roomList.size(), 3);
        QCOMPARE(m_rig->page.selected->id, std::optional(u"room-tt"_qs));
        QCOMPARE(m_rig->page.errorText, QString());
        QVERIFY(m_rig->page.toasts.isEmpty());
        QCOMPARE(allFinishes(), 0);
    }

    // The counterpart of the "another room's live runs" row below: an active room blocks a start
    // for a different room, while a start for the same room goes through.
    void aStartForTheRoomOfTheActiveRecordGoesAhead()
    {
        m_rig->state.liveRoom = fixtureRoom(u"room-tt"_qs);
        goLive();
        QVERIFY(m_rig->page.toasts.isEmpty());
    }

    // The setup text selects the one obstacle that startRefusals puts in place. Each row expects a
    // message in exactly one spot: a toast when something is busy or in the way, the page's error
    // text when an id or the user is lacking.
    void startRefusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("a start runs") << u"starting"_qs << u"正在校验或结束直播，请稍候"_qs << QString();
        QTest::newRow("a finish runs") << u"finishing"_qs << u"正在校验或结束直播，请稍候"_qs << QString();
        QTest::newRow("room without id") << u"noId"_qs << QString() << u"缺少直播间 ID"_qs;
        QTest::newRow("nobody signed in") << u"noUser"_qs << QString() << u"缺少用户信息，请重新登录"_qs;
        QTest::newRow("another room's live runs") << u"otherLive"_qs << u"请先结束当前直播，再开始其他直播间"_qs << QString();
        QTest::newRow("configuration loading") << u"loading"_qs << u"直播间配置正在加载，请稍候"_qs << QString();
    }

    // Puts one obstacle in place, starts, and checks that the refusal came before any side effect:
    // no request, no prepare and no new generation.
    void startRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, toast);
        QFETCH(QString, errorText);
        RoomListItem room = fixtureRoom(u"room-tt"_qs);
        LiveRoomState &s = m_rig->state;
        if (setup == u"starting")
            s.isStarting = true;
        if (setup == u"finishing")
            s.isFinishingTerminal = true;
        // The id is an optional, so this tests a room without an id, not one whose id is an empty
        // text.
        if (setup == u"noId")
            room.id.reset();
        if (setup == u"noUser")
            m_rig->page.userId.clear();
        if (setup == u"otherLive")
            s.liveRoom = fixtureRoom(u"room-sp"_qs);
        if (setup == u"loading")
            m_rig->page.loadingTemplate = true;
        // Taken after the setup and compared after the call. A refused start that renewed the
        // generation would make the operation that is already running look stale.
        const QUuid generation = s.liveOperationGeneration;

        waitForTask(m_rig->controller.startLive(room));
        // Compares the complete list, so a second toast, or a toast in a row that expects the
        // error text, fails as well.
        QCOMPARE(m_rig->page.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(m_rig->page.errorText, errorText);
        // Only the two refusals caused by a running start or finish remember the wanted room; the
        // other four leave deferredRoomId empty.
        QCOMPARE(m_rig->page.deferredRoomId, setup == u"starting" || setup == u"finishing" ? u"room-tt"_qs : QString());
        QCOMPARE(s.liveOperationGeneration, generation);
        QVERIFY(m_backend.requests().isEmpty());
        QCOMPARE(m_rig->capture.prepares, 0);
    }

    // The column starts is the number of start-live requests, finished the record that must get a
    // finish request (empty for none), and liveRecordId the record still held afterwards. When
    // connection and finish both fail, finished and liveRecordId are both live-1: the finish was
    // tried, refused, and the record kept for another try.
    void startFailures_data()
    {
        QTest::addColumn<StartCase>("scenario");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("starts");
        QTest::addColumn<QString>("finished");
        QTest::addColumn<QString>("liveRecordId");
        QTest::addColumn<LiveSocketStatus>("socketStatus");
        QTest::addColumn<QString>("roomStatusText");

        // Taken from the controller, so rewording the message there does not break the two rows
        // that expect it.
        const QString incomplete = LiveSessionController::incompleteRecordMessage;
        QTest::newRow("room list fails") << StartCase::roomsFail << u"服务繁忙"_qs << 0 << QString() << QString()
                                         << LiveSocketStatus::Idle << u"未连接"_qs;
        QTest::newRow("room no longer listed") << StartCase::roomGone << u"后台直播间不存在，请刷新后重试"_qs << 0
                                               << QString() << QString() << LiveSocketStatus::Idle << u"未连接"_qs;
        // The error text stays empty here because this refusal uses a toast and a flash, which
        // startFailures checks in a branch of its own.
        QTest::newRow("no tag template") << StartCase::noTemplate << QString() << 0 << QString() << QString()
                                         << LiveSocketStatus::Idle << u"未连接"_qs;
        QTest::newRow("broadcast not started") << StartCase::notStarted << u"TikTok直播间未开播，请开播后重试。"_qs << 0 << QString()
                                               << QString() << LiveSocketStatus::Error << u"直播间未开播"_qs;
        QTest::newRow("answer without record id") << StartCase::noRecordId << incomplete << 1 << QString() << QString()
                                                  << LiveSocketStatus::Idle << u"未连接"_qs;
        QTest::newRow("answer without batch id") << StartCase::noBatch << incomplete << 1 << u"live-9"_qs << QString()
                                                 << LiveSocketStatus::Idle << u"未连接"_qs;
        // The connect itself succeeds, but no status beyond connecting arrives. That counts as a
        // failed start, and the record created just before has to be finished.
        QTest::newRow("connection not validated") << StartCase::notValidated << u"平台弹幕连接未通过开播校验"_qs << 1
                                                  << u"live-1"_qs << QString() << LiveSocketStatus::Idle << u"未连接"_qs;
        QTest::newRow("connection and finish fail")
            << StartCase::bothFail << u"连接失败，且后台直播记录未能自动结束；请点击“结束直播”重试：结束失败"_qs << 1
            << u"live-1"_qs << u"live-1"_qs << LiveSocketStatus::Error << u"直播记录待结束"_qs;
        // The status that arrives during the connect sets the socket status and its text, and the
        // finish that follows must not put them back to the idle line. The page's error text ends
        // up empty.
        QTest::newRow("terminal status kept after the finish")
            << StartCase::terminalKept << QString() << 1 << u"live-1"_qs << QString() << LiveSocketStatus::Error << u"直播间未开播"_qs;
    }

    // Breaks one thing, starts the live and checks what is left. Rows that fail before the
    // start-live request expect no finish; rows that got a record id expect exactly one.
    void startFailures()
    {
        QFETCH(StartCase, scenario);
        QFETCH(QString, errorText);
        QFETCH(int, starts);
        QFETCH(QString, finished);
        QFETCH(QString, liveRecordId);
        QFETCH(LiveSocketStatus, socketStatus);
        QFETCH(QString, roomStatusText);
        Rig &rig = *m_rig;
        RoomListItem room = fixtureRoom(u"room-tt"_qs);
        switch (scenario) {
        case StartCase::roomsFail:
            m_backend.script(kRooms, FakeBackend::fail(500, u"服务繁忙"_qs));
            break;
        case StartCase::roomGone:
            // fixtureRoom returns a room with just an id here, while the backend's list has no
            // such entry, so the start ends after fetching the rooms.
            room = fixtureRoom(u"room-gone"_qs);
            break;
        case StartCase::noTemplate:
            rig.page.configLoaded = false;
            break;
        case StartCase::notStarted:
            rig.capture.prepareError = CommentAdapterError::Kind::notStarted;
            break;
        case StartCase::noRecordId:
            // The record id is blank but present, and the start does not fall back to the id
            // field: live-x is not used, so nothing is finished. Compare the next case, where the
            // field is absent.
            m_backend.script(kStartLive, FakeBackend::ok(QJsonObject{{u"liveRecordId"_qs, u"  "_qs},
                                                                      {u"id"_qs, u"live-x"_qs},
                                                                      {u"sortBatchId"_qs, u"b"_qs}}));
            break;
        case StartCase::noBatch:
            // Without a liveRecordId field the id is used, trimmed from " live-9 " to live-9. The
            // batch id is lacking, so the start fails, yet the record exists and is finished under
            // the trimmed id.
            m_backend.script(kStartLive, FakeBackend::ok(QJsonObject{{u"id"_qs, u" live-9 "_qs}}));
            break;
        case StartCase::notValidated:
            rig.capture.statusesWhileConnecting = {CommentStatus::connecting};
            break;
        case StartCase::bothFail:
            rig.capture.connectError = u"连接断开"_qs;
            // One failure is scripted for the finish that the start sends after its connection
            // broke. The record then stays in the state, and the message asks the merchant to end
            // the live by hand.
            m_backend.script(kFinishPrefix + "live-1", FakeBackend::fail(500, u"结束失败"_qs));
            break;
        case StartCase::terminalKept:
            rig.capture.statusesWhileConnecting = {CommentStatus::connecting, CommentStatus::notStarted};
            break;
        }
        // A leftover text makes the rows that expect an empty error text prove that the start
        // cleared it.
        rig.page.errorText = u"old"_qs;

        waitForTask(rig.controller.startLive(room, fixedContext()));
        const LiveRoomState &s = rig.state;
        QCOMPARE(rig.page.errorText, errorText);
        QCOMPARE(m_backend.requestsTo(kStartLive).size(), starts);
        // At most one finish in total; the check below then ties that one to the expected record.
        QCOMPARE(allFinishes(), finished.isEmpty() ? 0 : 1);
        if (!finished.isEmpty())
            QCOMPARE(finishesOf(finished), 1);
        QCOMPARE(s.liveRecordId, liveRecordId);
        QCOMPARE(s.activeRoomId(), liveRecordId.isEmpty() ? QString() : u"room-tt"_qs);
        QCOMPARE(s.socketStatus, socketStatus);
        QCOMPARE(s.roomStatusText, roomStatusText);
        QVERIFY(!s.isStarting);
        // A lower bound is enough: what matters is that each way out of a failed start lets the
        // page apply what it had deferred.
        QVERIFY(rig.page.deferredApplications >= 1);
        // The template is checked before the capture is touched, hence no prepare. The "terminal
        // status kept" row matches neither branch, since it has no error text to compare.
        if (scenario == StartCase::noTemplate) {
            QCOMPARE(rig.page.toasts, QStringList{u"请先设置标签模板"_qs});
            QCOMPARE(rig.page.flashes, 1);
            QCOMPARE(rig.capture.prepares, 0);
        } else if (!errorText.isEmpty()) {
            // Only the last toast is compared, because a scenario may show others before the final
            // message.
            QCOMPARE(rig.page.toasts.last(), errorText);
        }
        // A failed start with the record finished leaves nothing of the live behind.
        if (liveRecordId.isEmpty())
            QVERIFY(!s.commentConnection);
    }

    // A rejected session can show as an HTTP status or as a code in the body of an HTTP 200
    // answer; both must stop the start. The third row delays a good answer by 150 ms to show that
    // a slow start still becomes live.
    void startLiveAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("live");
        QTest::newRow("session rejected by status 401") << 401 << qint64(401) << 0 << false;
        QTest::newRow("session rejected by code 5001") << 200 << qint64(5001) << 0 << false;
        QTest::newRow("late answer") << 200 << qint64(200) << 150 << true;
    }

    // Scripts one start-live answer and checks that it leads either to a running live with the
    // answered ids or to no live at all.
    void startLiveAnswers()
    {
        QFETCH(int, status);
        QFETCH(qint64, code);
        QFETCH(int, delayMs);
        QFETCH(bool, live);
        // The body code decides, not the HTTP status: the row with status 200 and code 5001 has to
        // be built as a failure.
        HttpResponse answer = code == 200
            ? FakeBackend::ok(QJsonObject{{u"liveRecordId"_qs, u"live-7"_qs}, {u"sortBatchId"_qs, u"batch-7"_qs}})
            : FakeBackend::fail(code, u"登录已过期"_qs, {}, status);
        answer.delayMs = delayMs;
        m_backend.script(kStartLive, answer);
        waitForTask(m_rig->controller.startLive(fixtureRoom(u"room-tt"_qs), fixedContext()));
        QCOMPARE(m_rig->state.liveRecordId, live ? u"live-7"_qs : QString());
        QCOMPARE(m_rig->state.sortBatchId, live ? u"batch-7"_qs : QString());
        QCOMPARE(m_rig->page.errorText.isEmpty(), live);
        // A rejected start ends before the capture is asked to connect.
        QCOMPARE(m_rig->capture.connects, live ? 1 : 0);
        // Without a record nothing is finished.
        QCOMPARE(allFinishes(), 0);
        QVERIFY(!m_rig->state.isStarting);
    }

    // rig.state is the context object of the connection below, so the handler goes away with the
    // rig; the server outlives this test and would otherwise call into a destroyed rig on a later
    // request. The path check lets the room list request pass, so the page is left exactly when
    // the start-live request has reached the server.
    void staleStartFinishesTheCreatedRecordInTheBackground()
    {
        Rig &rig = *m_rig;
        // The merchant leaves the page while the start-live request is on its way.
        connect(&m_backend.server(), &HttpTestServer::requestReceived, &rig.state,
                [&rig](const HttpRecordedRequest &request) {
                    if (FakeBackend::servicePath(request) == kStartLive)
                        rig.controller.handleLiveRoomsDisappear();
                });
        waitForTask(rig.controller.startLive(fixtureRoom(u"room-tt"_qs), fixedContext()));
        // Polled, because the finish runs on after the start task has ended. The backend has
        // created live-1 although the state never took it, so the stale start must finish it or it
        // would stay open there.
        QTRY_COMPARE(finishesOf(u"live-1"_qs), 1);
        QCOMPARE(allFinishes(), 1);
        QVERIFY(rig.state.liveRecordId.isEmpty());
        QVERIFY(!rig.state.isStarting);
        // Leaving the page is the merchant's own doing, so the abandoned start reports neither an
        // error nor a toast.
        QCOMPARE(rig.page.errorText, QString());
        QVERIFY(rig.page.toasts.isEmpty());
        QCOMPARE(rig.capture.connects, 0);
    }

    // ---------------------------------------------------------------- finish and teardown

    void finishEndsTheLive()
    {
        // A finish that the backend accepts clears the ids, cancels the connection and cancels the
        // orders of the batch.
        goLive();
        Rig &rig = *m_rig;
        // Two kinds of work are planted to follow their ways apart: the printing id is handed to
        // cancelWaiting as the list in brackets, while the light id is cancelled by
        // cancelRecordIDs.
        rig.engine.printing = {u"c-printing"_qs};
        rig.engine.lightPriorityIds = {u"c-light"_qs};
        // Held by the test so that its cancel count can still be read after the session has let go
        // of the connection.
        const auto connection = rig.capture.connections.first();
        // Taken as a baseline, so entries logged before the finish do not matter; the last check
        // asks for no additional one.
        const qsizetype pausesBefore = rig.history.count(u"markWaiting"_qs);
        waitForTask(rig.controller.finishLive());
        QCOMPARE(finishesOf(u"live-1"_qs), 1);
        const LiveRoomState &s = rig.state;
        QVERIFY(s.liveRecordId.isEmpty() && s.sortBatchId.isEmpty() && s.activeRoomId().isEmpty());
        QVERIFY(!s.activeStartContext);
        QCOMPARE(s.socketStatus, LiveSocketStatus::Idle);
        QVERIFY(!s.isStarting && !s.isFinishingTerminal);
        QCOMPARE(connection->cancels, 1);
        QCOMPARE(rig.page.toasts, QStringList{u"直播已结束"_qs});
        QVERIFY(rig.history.log.contains(
            u"cancelWaiting batch-open-0 该场次或批次已结束，尚未发送的任务已取消。 [c-printing]"_qs));
        QVERIFY(rig.history.log.contains(u"endSession batch-open-0"_qs));
        QVERIFY(rig.history.log.contains(u"cancelRecordIDs c-light 打印模式、场次或批次已变化，待打印任务已取消。"_qs));
        // Polled, because the pipeline is cancelled in work that can still run after finishLive
        // has returned.
        QTRY_COMPARE(rig.engine.pipelineCancels, 1);
        QCOMPARE(rig.engine.workClears, 1);
        // The orders are cancelled, not left waiting for a connection that is not coming back.
        QCOMPARE(rig.history.count(u"markWaiting"_qs), pausesBefore);
    }

    // A refused finish closes the socket but keeps record, batch and room, so the same live can be
    // finished again without a new start.
    void failedFinishKeepsTheLiveForAnotherTry()
    {
        goLive();
        Rig &rig = *m_rig;
        // One scripted failure answers one request; the second finish below gets the backend's
        // normal answer.
        m_backend.script(kFinishPrefix + "live-1", FakeBackend::fail(500, u"结束失败"_qs));
        waitForTask(rig.controller.finishLive());
        const LiveRoomState &s = rig.state;
        QCOMPARE(s.liveRecordId, u"live-1"_qs);
        QCOMPARE(s.sortBatchId, u"batch-open-0"_qs);
        QCOMPARE(s.activeRoomId(), u"room-tt"_qs);
        QCOMPARE(s.socketStatus, LiveSocketStatus::Idle);
        QCOMPARE(s.roomStatusText, u"未连接"_qs);
        QCOMPARE(rig.page.errorText, u"结束失败"_qs);
        QCOMPARE(rig.page.toasts.last(), u"结束直播失败，请重试：结束失败"_qs);
        // Unlike after a successful finish, the orders are marked as waiting and the batch session
        // is not ended, because the live still exists on the backend.
        QVERIFY(rig.history.log.contains(u"markWaiting connection_paused []"_qs));
        QCOMPARE(rig.history.count(u"endSession"_qs), 0);

        // No new start in between: the second try uses the record id that the first one left in
        // the state. Both requests count, which makes two.
        waitForTask(rig.controller.finishLive());
        QCOMPARE(finishesOf(u"live-1"_qs), 2);
        QVERIFY(s.liveRecordId.isEmpty());
    }

    // Two separate refusals: the first call has no record, the second has one but a start is
    // running. Both return without a request or a toast and leave the record alone.
    void finishWithoutLiveOrDuringAStartDoesNothing()
    {
        Rig &rig = *m_rig;
        waitForTask(rig.controller.finishLive());
        rig.state.liveRecordId = u"live-1"_qs;
        rig.state.isStarting = true;
        waitForTask(rig.controller.finishLive());
        QVERIFY(m_backend.requests().isEmpty());
        QVERIFY(rig.page.toasts.isEmpty());
        QCOMPARE(rig.state.liveRecordId, u"live-1"_qs);
    }

    // The finishes column is 1 also for the refused finish, because the request is sent and then
    // rejected.
    void logoutPreparation_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("finishFails");
        QTest::addColumn<int>("finishes");
        QTest::addColumn<LiveSocketStatus>("socketStatus");
        QTest::addColumn<QString>("roomStatusText");
        QTest::newRow("live finished") << true << false << 1 << LiveSocketStatus::Idle << u"未连接"_qs;
        QTest::newRow("finish refused") << true << true << 1 << LiveSocketStatus::Error << u"直播记录待结束"_qs;
        QTest::newRow("no live") << false << false << 0 << LiveSocketStatus::Idle << u"未连接"_qs;
    }

    // Runs the handler that the page registers for a logout. A refused finish must reach the
    // caller as an error and keep the live; otherwise the live and the page's list are cleared.
    void logoutPreparation()
    {
        QFETCH(bool, live);
        QFETCH(bool, finishFails);
        QFETCH(int, finishes);
        QFETCH(LiveSocketStatus, socketStatus);
        QFETCH(QString, roomStatusText);
        if (live)
            goLive();
        Rig &rig = *m_rig;
        // Appearing registers the logout handler and configures the history for the user. Without
        // it there would be no handler to call below.
        rig.controller.handleLiveRoomsAppear();
        QCOMPARE(rig.page.logoutHandlers.size(), 1);
        QVERIFY(rig.history.log.contains(u"configure 10001"_qs));
        if (finishFails)
            m_backend.script(kFinishPrefix + "live-1", FakeBackend::fail(500, u"结束失败"_qs));
        // Drops the requests of the start so that the counts below cover the handler alone. The
        // failure scripted above stays in place.
        m_backend.clearRequests();
        const qsizetype pausesBefore = rig.history.count(u"markWaiting"_qs);

        bool refused = false;
        try {
            // The page keeps its handlers in a map; this takes the only entry and calls it, which
            // gives the task to wait for.
            waitForTask(rig.page.logoutHandlers.begin().value()());
        } catch (const APIError &error) {
            refused = true;
            QCOMPARE(error.userMessage(), u"结束失败"_qs);
        }
        QCOMPARE(refused, finishFails);
        QCOMPARE(allFinishes(), finishes);
        // The total equals the number of finishes, so the handler sends nothing else, and nothing
        // at all when no live runs.
        QCOMPARE(int(m_backend.requests().size()), finishes);
        QCOMPARE(rig.state.socketStatus, socketStatus);
        QCOMPARE(rig.state.roomStatusText, roomStatusText);
        QCOMPARE(rig.state.liveRecordId, finishFails ? u"live-1"_qs : QString());
        // A logout that goes through empties the room list and the loaded mark; a refused one
        // leaves both, since the merchant stays on the page.
        QCOMPARE(rig.page.roomList.isEmpty(), !finishFails);
        QCOMPARE(rig.page.hasLoaded, finishFails);
        QVERIFY(!rig.state.isStarting && !rig.state.isFinishingTerminal);
        QCOMPARE(rig.page.generationRenewals, 1);
        // Only a live that goes on leaves its orders waiting for the connection.
        QCOMPARE(rig.history.count(u"markWaiting"_qs), pausesBefore + (finishFails ? 1 : 0));
    }

    // The logout must not finish a record that a start is still working on. It sleeps in steps on
    // the clock until the start has ended, and the start cleans up after itself.
    void logoutWaitsForARunningStart()
    {
        Rig &rig = *m_rig;
        rig.capture.holdConnect = true;
        auto start = rig.controller.startLive(fixtureRoom(u"room-tt"_qs), fixedContext());
        // The start has to be held inside the connect before the logout begins, so that a record
        // exists while isStarting is still true.
        QTRY_COMPARE(rig.capture.connects, 1);
        QCOMPARE(rig.state.liveRecordId, u"live-1"_qs);
        auto logout = rig.controller.prepareForAccountLogout();
        // The one sleeper is the logout in its first wait step; the start hangs on the capture,
        // not on the clock.
        QCOMPARE(rig.clock.sleeping, 1);
        rig.capture.release();
        QTRY_VERIFY(!rig.state.isStarting);
        // Advanced only after the start has ended. Had the step run out earlier, the logout would
        // have found the start still running and gone back to sleep, with nobody moving the clock.
        rig.clock.advance(LiveSessionController::logoutWaitStepMs);
        waitForTask(std::move(logout));
        waitForTask(std::move(start));
        // The start, made stale by the logout, finished its own record; nothing is left to finish.
        QCOMPARE(finishesOf(u"live-1"_qs), 1);
        QVERIFY(rig.state.liveRecordId.isEmpty());
        QVERIFY(rig.page.errorText.isEmpty());
    }

    // With the connect held for good, the logout has to give up at its limit with an error instead
    // of waiting for ever.
    void logoutWaitIsBounded()
    {
        Rig &rig = *m_rig;
        rig.capture.holdConnect = true;
        auto start = rig.controller.startLive(fixtureRoom(u"room-tt"_qs), fixedContext());
        QTRY_COMPARE(rig.capture.connects, 1);
        // Switched on once the start is held: from here the logout's sleeps move the clock by
        // themselves, so the full limit passes without real waiting.
        rig.clock.autoAdvance = true;
        const QDateTime began = rig.clock.current;
        QString message;
        try {
            waitForTask(rig.controller.prepareForAccountLogout());
        } catch (const CommentError &error) {
            message = error.userMessage();
        }
        QCOMPARE(message, LiveSessionController::logoutWaitExpiredMessage);
        // Exact equality holds because the test's clock moves through sleeps alone; a step too
        // many or too few would show.
        QCOMPARE(began.msecsTo(rig.clock.current), LiveSessionController::logoutWaitLimitMs);
        // The expired logout leaves the record to the start that owns it. Once released, the
        // start, by now stale, sends the one finish itself.
        QCOMPARE(allFinishes(), 0);
        rig.capture.holdConnect = false;
        rig.capture.release();
        waitForTask(std::move(start));
        QCOMPARE(finishesOf(u"live-1"_qs), 1);
    }

    // Without a token no finish can be sent, so the signed-out row expects the live to be cleared
    // locally with no request.
    void leavingThePageFinishesInTheBackground_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("finishes");
        QTest::newRow("signed in") << u"token"_qs << 1;
        QTest::newRow("signed out") << QString() << 0;
    }

    // Leaving the page takes its logout handler away and ends the live in the background, at most
    // once.
    void leavingThePageFinishesInTheBackground()
    {
        QFETCH(QString, token);
        QFETCH(int, finishes);
        goLive();
        Rig &rig = *m_rig;
        rig.controller.handleLiveRoomsAppear();
        rig.page.tokenText = token;
        rig.controller.handleLiveRoomsDisappear();
        QVERIFY(rig.page.logoutHandlers.isEmpty());
        // Already set when the call returns in the signed-in row. This flag is what holds off the
        // second exit below.
        QCOMPARE(rig.state.isFinishingTerminal, finishes == 1);
        // A second exit while the finish runs starts no second finish.
        rig.controller.handleLiveRoomsDisappear();
        QTRY_VERIFY(rig.state.liveRecordId.isEmpty());
        QTRY_VERIFY(!rig.state.isFinishingTerminal);
        QCOMPARE(allFinishes(), finishes);
    }

    // ---------------------------------------------------------------- comment intake

    void seenSetForgetsTheOldestFirst()
    {
        // The loop inserts 501 ids, m0 to m500, into a set that keeps 500, so the last insert
        // pushes out m0. insert returns true for a new id and false for one still remembered.
        LiveSeenMessageIds seen;
        for (int i = 0; i <= 500; ++i)
            QVERIFY(seen.insert(u"m%1"_qs.arg(i)));
        QCOMPARE(seen.size(), 500);
        QVERIFY(!seen.contains(u"m0"_qs));
        QVERIFY(seen.contains(u"m1"_qs) && seen.contains(u"m500"_qs));
        QVERIFY(!seen.insert(u"m500"_qs));
        // Long runs keep the bound and the order.
        for (int i = 501; i < 3000; ++i)
            seen.insert(u"m%1"_qs.arg(i));
        // The last id is m2999, so the 500 kept ones run from m2500 to m2999.
        QCOMPARE(seen.size(), 500);
        QVERIFY(!seen.contains(u"m2499"_qs) && seen.contains(u"m2500"_qs));
    }

    // Feeds 501 different ids through the controller, one more than it remembers, and then repeats
    // ids from both ends of that range.
    void duplicateMessagesAreDroppedAndRecentOnesNeverPrintTwice()
    {
        Rig &rig = *m_rig;
        for (int i = 1; i <= 501; ++i)
            rig.controller.handleChat(ScriptedCapture::chat(u"msg-%1"_qs.arg(i), u"1"_qs));
        QCOMPARE(rig.state.seenMessageIds.size(), 500);
        // The comment list is trimmed by a rule of its own, so its size is read here and not
        // assumed to be 501.
        const qsizetype listed = rig.state.comments.size();
        rig.controller.handleChat(ScriptedCapture::chat(u"msg-501"_qs, u"again"_qs));
        rig.controller.handleChat(ScriptedCapture::chat(u"msg-2"_qs, u"again"_qs));
        QCOMPARE(rig.state.comments.size(), listed);
        // The oldest id was forgotten, so only it comes back.
        rig.controller.handleChat(ScriptedCapture::chat(u"msg-1"_qs, u"again"_qs));
        QCOMPARE(rig.state.comments.last().id, u"msg-1"_qs);
        // Comments without a message id are never de-duplicated.
        rig.controller.handleChat(ScriptedCapture::chat(QString(), u"同一句"_qs));
        rig.controller.handleChat(ScriptedCapture::chat(QString(), u"同一句"_qs));
        const LiveComment &generated = rig.state.comments.last();
        // A comment without a message id gets a generated one: a time, a dash, then a unique part
        // in capitals. section from index 1 takes everything after the first dash, inner dashes
        // included.
        QVERIFY(generated.id.contains(u'-'));
        QVERIFY(generated.id != rig.state.comments.at(rig.state.comments.size() - 2).id);
        QVERIFY(generated.id.section(u'-', 1) == generated.id.section(u'-', 1).toUpper());
        // Blank content leaves no trace.
        rig.controller.handleChat(ScriptedCapture::chat(u"msg-blank"_qs, u" \n "_qs));
        // Blank content is dropped before its id is remembered, so it takes no place in the
        // bounded set.
        QVERIFY(!rig.state.seenMessageIds.contains(u"msg-blank"_qs));
    }

    // Covers how the list is trimmed and how comments are held back while the page is not active.
    void listsTrimAndFlush()
    {
        QList<LiveComment> list;
        for (int i = 0; i < 103; ++i) {
            LiveComment comment;
            comment.id = u"c%1"_qs.arg(i);
            // Three of the 103 comments still need attention, c0 and c50 as waiting and c1 as
            // unknown, and trimming must not remove them. Of the other 100 the newest 80 stay, so
            // c2 to c21 go. That leaves 83, and c22 follows c1.
            comment.isWaiting = i == 0 || i == 50;
            comment.printUnknown = i == 1;
            list.append(comment);
        }
        const QList<LiveComment> trimmed = LiveRoomState::trimCommentHistory(list);
        QCOMPARE(trimmed.size(), 83);
        QCOMPARE(trimmed.at(0).id, u"c0"_qs);
        QCOMPARE(trimmed.at(1).id, u"c1"_qs);
        QCOMPARE(trimmed.at(2).id, u"c22"_qs);
        QCOMPARE(trimmed.last().id, u"c102"_qs);

        Rig &rig = *m_rig;
        rig.controller.handleChat(ScriptedCapture::chat(u"a"_qs, u"1"_qs));
        // While the page is inactive, new comments gather in pendingComments; currentComment finds
        // them there too. The flush appends them behind the listed ones in order of arrival.
        rig.page.active = false;
        rig.controller.handleChat(ScriptedCapture::chat(u"b"_qs, u"2"_qs));
        rig.controller.handleChat(ScriptedCapture::chat(u"c"_qs, u"3"_qs));
        QCOMPARE(rig.state.comments.size(), 1);
        QCOMPARE(rig.state.pendingComments.size(), 2);
        QCOMPARE(rig.state.currentComment(u"b"_qs)->content, u"2"_qs);
        rig.controller.flushPendingComments();
        QStringList ids;
        for (const LiveComment &comment : rig.state.comments)
            ids.append(comment.id);
        QCOMPARE(ids, (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
        QVERIFY(rig.state.pendingComments.isEmpty());
        QVERIFY(!rig.state.currentComment(u"x"_qs));
    }

    // In automatic mode a delivered comment goes to the engine with its batch and account set, and
    // intake itself asks for no commenter context.
    void automaticLiveHandsCommentsToTheEngine()
    {
        goLive();
        Rig &rig = *m_rig;
        rig.page.mode = LivePrintMode::Automatic;
        m_backend.clearRequests();
        rig.capture.deliver(ScriptedCapture::chat(u"auto-1"_qs, u"12"_qs));
        rig.capture.deliver(ScriptedCapture::chat(u"auto-2"_qs, u"hello"_qs));
        QCOMPARE(rig.engine.intaken.size(), 2);
        QCOMPARE(rig.engine.intaken.at(0).printHistoryEligible, std::optional(true));
        // "hello" yields an empty optional, not false: eligibility is left undecided for text that
        // is no number.
        QCOMPARE(rig.engine.intaken.at(1).printHistoryEligible, std::optional<bool>());
        QCOMPARE(rig.engine.intaken.at(0).printBatchId, u"batch-open-0"_qs);
        QCOMPARE(rig.engine.intaken.at(0).printHistoryAccount, std::optional(u"10001"_qs));
        // One pass of the event loop, so that a lookup queued by the intake would have been sent
        // before the check for none.
        QTest::qWait(0);
        QVERIFY(m_backend.requestsTo(kContext).isEmpty());
    }

    // Rows for the fields that depend on loosely typed payload values: the level, the display name
    // and the list of users that marks a viewer as the merchant's own. A level that is no whole
    // number fitting qint64 becomes 0, so "2.0" and the twenty-digit text give 0 while "+7" gives
    // 7.
    void commentBuilding_data()
    {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("eventUser");
        QTest::addColumn<QString>("user");
        QTest::addColumn<qint64>("blackLevel");
        QTest::addColumn<bool>("isMyBlack");
        // Stands for a JSON null, which is present in the payload yet must be skipped like an
        // absent name.
        const QVariant null = QVariant::fromValue(nullptr);
        QTest::newRow("plain level") << QVariantMap{{u"blackLevel"_qs, u"2"_qs}} << u"Ann"_qs << u"Ann"_qs << qint64(2) << false;
        QTest::newRow("signed level") << QVariantMap{{u"blackLevel"_qs, u"+7"_qs}} << u"Ann"_qs << u"Ann"_qs << qint64(7) << false;
        // The payload assembler trims what it carries over.
        QTest::newRow("level with space") << QVariantMap{{u"blackLevel"_qs, u" 2"_qs}} << u"Ann"_qs << u"Ann"_qs << qint64(2) << false;
        QTest::newRow("fractional level") << QVariantMap{{u"blackLevel"_qs, u"2.0"_qs}} << u"Ann"_qs << u"Ann"_qs << qint64(0) << false;
        QTest::newRow("level too large") << QVariantMap{{u"blackLevel"_qs, u"99999999999999999999"_qs}} << u"Ann"_qs
                                         << u"Ann"_qs << qint64(0) << false;
        QTest::newRow("numeric level") << QVariantMap{{u"blackLevel"_qs, 4}} << u"Ann"_qs << u"Ann"_qs << qint64(4) << false;
        // An event name that is present but blank goes straight to the generic name and the
        // nickname is not tried. The next row has no event name at all, and there the trimmed
        // nickname is used.
        QTest::newRow("blank event user") << QVariantMap{{u"nickname"_qs, u" Bo "_qs}} << u"  "_qs << u"用户"_qs
                                               << qint64(0) << false;
        QTest::newRow("no event user") << QVariantMap{{u"nickname"_qs, u" Bo "_qs}} << QString() << u"Bo"_qs
                                       << qint64(0) << false;
        QTest::newRow("null name skipped") << QVariantMap{{u"danmuUserName"_qs, null}, {u"nickname"_qs, u"Cy"_qs}}
                                           << QString() << u"Cy"_qs << qint64(0) << false;
        QTest::newRow("no name at all") << QVariantMap{{u"nickname"_qs, u" "_qs}} << QString() << u"用户"_qs << qint64(0) << false;
        // The list mixes a text and a number: user ids are compared by value, so the number 10001
        // matches the signed-in user "10001".
        QTest::newRow("created users list") << QVariantMap{{u"createdUsers"_qs, QVariantList{u"9"_qs, 10001}}}
                                            << u"Ann"_qs << u"Ann"_qs << qint64(0) << true;
        // The list may also arrive as JSON text, which is parsed first. The bare text 10001 in the
        // next row is no list and marks nobody.
        QTest::newRow("created users text") << QVariantMap{{u"createdUsers"_qs, u"[\"10001\"]"_qs}} << u"Ann"_qs
                                            << u"Ann"_qs << qint64(0) << true;
        QTest::newRow("created users not a list") << QVariantMap{{u"createdUsers"_qs, u"10001"_qs}} << u"Ann"_qs
                                                  << u"Ann"_qs << qint64(0) << false;
    }

    void commentBuilding()
    {
        QFETCH(QVariantMap, payload);
        QFETCH(QString, eventUser);
        QFETCH(QString, user);
        QFETCH(qint64, blackLevel);
        QFETCH(bool, isMyBlack);
        CommentEvent event = ScriptedCapture::chat(u"m"_qs, u" 12 "_qs);
        // A null QString in the row stands for an event without a name; a blank one stays a value.
        // The two lead to different display names.
        event.userName = eventUser.isNull() ? std::nullopt : std::optional(eventUser);
        event.rawPayload = payload;
        // A fixed time, so guardCountedAt can be compared exactly.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'250, QTimeZone::utc());
        const auto comment = LiveCommentBuilder(u"10001"_qs, u"batch"_qs, now).build(event);
        QVERIFY(comment);
        QCOMPARE(comment->content, u"12"_qs);
        QCOMPARE(comment->user, user);
        QCOMPARE(comment->blackLevel, blackLevel);
        QCOMPARE(comment->isMyBlack, isMyBlack);
        QCOMPARE(comment->printBatchId, u"batch"_qs);
        QCOMPARE(comment->guardCountedAt, now);
        // Equal to its own capital form, so the generated attempt id holds no lower-case letter.
        QCOMPARE(comment->printAttemptID, comment->printAttemptID.toUpper());
    }

    void platformExtras()
    {
        // The viewer id has three parts, and the source record takes the last one, 123, as its
        // author. The missing message id makes the builder generate one from the time.
        CommentEvent event = ScriptedCapture::chat(QString(), u"hi"_qs, u"facebook:web:123"_qs);
        event.platform = u"facebook"_qs;
        event.rawPayload = {{u"facebookVideoId"_qs, u"v1"_qs}, {u"facebookCreatedAt"_qs, qint64(1700000000)}};
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'250, QTimeZone::utc());
        const auto comment = LiveCommentBuilder(u"10001"_qs, u"b"_qs, now).build(event);
        QVERIFY(comment && comment->facebookSource);
        QCOMPARE(comment->facebookSource->value(u"authorId"_qs).toString(), u"123"_qs);
        QCOMPARE(comment->facebookSource->value(u"createdAt"_qs).toInteger(), 1700000000);
        QCOMPARE(comment->facebookSource->value(u"actionId"_qs).toString(), comment->printAttemptID);
        // 1,800,000,000,250 ms are 1800000000.25 seconds, the part of the generated id before the
        // dash.
        QVERIFY(comment->id.startsWith(u"1800000000.25-"_qs));

        // The creation time has to be a number. The same digits as text leave the comment without
        // a source record, while the comment itself is still built.
        event.rawPayload.insert(u"facebookCreatedAt"_qs, u"1700000000"_qs);
        QVERIFY(!LiveCommentBuilder(u"10001"_qs, u"b"_qs, now).build(event)->facebookSource);

        event.platform = u"shopee"_qs;
        event.rawPayload = {{u"danmuUserName"_qs, u"shop-buyer"_qs}};
        QCOMPARE(LiveCommentBuilder(u"10001"_qs, u"b"_qs, now).build(event)->danmuUserName, std::optional(u"shop-buyer"_qs));
    }

    // A viewer whose every name is endless is cut on each comment but logged once per field in a
    // live: the log does not grow with the viewer's comments.
    void cutNamesAreLoggedOncePerViewerAndFieldInALive_data()
    {
        QTest::addColumn<QStringList>("comments"); // "<live>/<viewer>" per comment
        QTest::addColumn<int>("linesPerField");
        QStringList one, two, twoLives;
        // Thirty comments per row. The second list alternates between two viewers, the third
        // changes from live A to live B after fifteen comments, so a line per field is expected
        // once or twice.
        for (int i = 0; i < 30; ++i) {
            one << u"A/v1"_qs;
            two << (i % 2 ? u"A/v1"_qs : u"A/v2"_qs);
            twoLives << (i < 15 ? u"A/v1"_qs : u"B/v1"_qs);
        }
        QTest::newRow("one viewer, thirty comments") << one << 1;
        QTest::newRow("two viewers") << two << 2;
        QTest::newRow("the next live logs again") << twoLives << 2;
    }

    // Builds the comments one after another, with a new builder for each, so what was already
    // logged must be remembered outside the builder.
    void cutNamesAreLoggedOncePerViewerAndFieldInALive()
    {
        QFETCH(QStringList, comments);
        QFETCH(int, linesPerField);
        ClientLog::clear();
        // 100,000 code units, far over the limit, go into three fields of each event: name,
        // account name and short id.
        const QString endless(100'000, u'h');
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'250, QTimeZone::utc());
        for (const QString &comment : comments) {
            // Each row is lives of its own, whatever earlier rows logged.
            const QString live = QString::fromUtf8(QTest::currentDataTag()) + comment.section(u'/', 0, 0);
            CommentEvent event = ScriptedCapture::chat(QString(), u"12"_qs, comment.section(u'/', 1));
            event.userName = endless;
            event.userAccountName = endless;
            event.rawPayload = {{u"shortId"_qs, endless}};
            const auto built = LiveCommentBuilder(u"10001"_qs, live, now).build(event);
            QVERIFY(built);
            QCOMPARE(built->userAccountName.size(), ViewerText::maximumNameLength);
            QCOMPARE(built->shortId.size(), ViewerText::maximumNameLength);
        }
        const QString log = ClientLog::read();
        for (const QString &field : {u"Viewer name"_qs, u"Viewer handle"_qs, u"Viewer short id"_qs})
            QCOMPARE(log.count(field + u" cut from 100000 to 512 code units"_qs), linesPerField);
        // Counts the cut messages without naming a field. Three fields give 3 lines for one viewer
        // and 6 for two, so a cut logged under another label would break the sum.
        QCOMPARE(log.count(u"cut from"_qs), 3 * linesPerField);
    }

    // ---------------------------------------------------------------- commenter context

    void oneSharedLookupPerComment()
    {
        // An incoming comment starts a lookup by itself, and a caller asking for the same comment
        // joins it. Both get the one answer, and a comment already answered is not asked about
        // again.
        Rig &rig = *m_rig;
        rig.state.sortBatchId = u"batch-open-0"_qs; // a live's batch, but manual intake
        HttpResponse answer = FakeBackend::ok(
            QJsonObject{{u"orderNumber"_qs, u" 12 "_qs}, {u"createdUsers"_qs, QJsonArray{u" 10001 "_qs}}});
        // The delay keeps the first request open while the second caller asks; an immediate answer
        // would not test the joining.
        answer.delayMs = 200;
        m_backend.script(kContext, answer);
        CommentEvent event = ScriptedCapture::chat(u"ctx-1"_qs, u"1"_qs);
        event.rawPayload = {{u"blackLevel"_qs, u"3"_qs}};
        rig.controller.handleChat(event);
        // No batch is passed, so the lookup relies on the batch that the live has set. The request
        // body checked below contains it.
        const auto joined = waitForTask(
            rig.controller.commenters().refreshLiveCommentUserContext(u"ctx-1"_qs, u"tt-room-1"_qs, u"viewer-1"_qs, std::nullopt));
        QVERIFY(joined);
        // The caller receives the answer untouched, spaces included; trimming takes place when it
        // is applied to the comment, where the number reads 12.
        QCOMPARE(joined->orderNumber, std::optional(u" 12 "_qs));
        QCOMPARE(m_backend.requestsTo(kContext).size(), 1);
        QCOMPARE(bodyOf(m_backend.requestsTo(kContext).first()),
                 (QJsonObject{{u"dyRoomId"_qs, u"tt-room-1"_qs}, {u"orderNameId"_qs, u"viewer-1"_qs},
                              {u"sortBatchId"_qs, u"batch-open-0"_qs}}));
        QTRY_VERIFY(rig.state.loadedLiveCommentContextCommentIds.contains(u"ctx-1"_qs));
        const auto comment = rig.state.currentComment(u"ctx-1"_qs);
        QVERIFY(comment->hasLiveDanmuContext);
        QCOMPARE(comment->orderNumber, u"12"_qs);
        QVERIFY(comment->isMyBlack);
        // The answer carried no level: the captured one stays.
        QCOMPARE(comment->blackLevel, 3);
        QVERIFY(rig.state.liveCommentContextLookups.isEmpty());
        // Already known: no further request.
        QVERIFY(!waitForTask(rig.controller.commenters().refreshLiveCommentUserContext(u"ctx-1"_qs, u"r"_qs, u"u"_qs, std::nullopt)));
        QCOMPARE(m_backend.requestsTo(kContext).size(), 1);
    }

    // Starts from a captured level of 3. An answered level replaces it, with negative values
    // raised to 0, while an answer without a level keeps the 3.
    void contextBlackLevel_data()
    {
        QTest::addColumn<std::optional<qint64>>("answered");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("raised") << std::optional<qint64>(5) << qint64(5);
        QTest::newRow("cleared by zero") << std::optional<qint64>(0) << qint64(0);
        QTest::newRow("cleared by negative") << std::optional<qint64>(-2) << qint64(0);
        QTest::newRow("absent keeps it") << std::optional<qint64>() << qint64(3);
    }

    // Applies an answer directly to a listed comment, without any request. The blank order number
    // in the answer must not wipe the 7 that the comment already has.
    void contextBlackLevel()
    {
        QFETCH(std::optional<qint64>, answered);
        QFETCH(qint64, expected);
        Rig &rig = *m_rig;
        LiveComment comment;
        comment.id = u"c"_qs;
        comment.blackLevel = 3;
        comment.orderNumber = u"7"_qs;
        rig.state.comments.append(comment);
        LiveCommentUserContextResponse answer;
        answer.blackLevel = answered;
        answer.orderNumber = u"  "_qs;
        rig.controller.commenters().applyLiveCommentUserContext(answer, u"c"_qs);
        QCOMPARE(rig.state.comments.first().blackLevel, expected);
        QCOMPARE(rig.state.comments.first().orderNumber, u"7"_qs);
        QVERIFY(!rig.state.comments.first().isMyBlack);
    }

    // Checks which values are sent, when nothing is sent, and what a failed request leaves behind.
    void contextLookupRules()
    {
        Rig &rig = *m_rig;
        // The selected room supplies the id that replaces the video id in the request below, so it
        // must be set before the call.
        rig.page.selected = fixtureRoom(u"room-fb"_qs);
        // A Facebook video id is sent as the page's room.
        waitForTask(rig.controller.commenters().refreshLiveCommentUserContext(u"c1"_qs, u"facebook:video:9"_qs, u" u1 "_qs, u"b1"_qs));
        QCOMPARE(bodyOf(m_backend.requestsTo(kContext).last()).value(u"dyRoomId"_qs).toString(), u"room-fb"_qs);
        QCOMPARE(bodyOf(m_backend.requestsTo(kContext).last()).value(u"orderNameId"_qs).toString(), u"u1"_qs);
        // Missing pieces or no batch: nothing is asked.
        waitForTask(rig.controller.commenters().refreshLiveCommentUserContext(u"c2"_qs, u" "_qs, u"u1"_qs, u"b1"_qs));
        // Neither the call nor a listed comment nor the state has a batch here, so there is
        // nothing to ask about. The count of 1 is the request from the first call.
        waitForTask(rig.controller.commenters().refreshLiveCommentUserContext(u"unlisted"_qs, u"r"_qs, u"u1"_qs, std::nullopt));
        QCOMPARE(m_backend.requestsTo(kContext).size(), 1);
        // A failed request leaves no entry and no mark; the next call asks again.
        m_backend.script(kContext, FakeBackend::fail(500, u"忙"_qs));
        QVERIFY(!waitForTask(rig.controller.commenters().refreshLiveCommentUserContext(u"c3"_qs, u"r"_qs, u"u1"_qs, u"b1"_qs)));
        QVERIFY(rig.state.liveCommentContextLookups.isEmpty());
        QVERIFY(!rig.state.loadedLiveCommentContextCommentIds.contains(u"c3"_qs));
    }

    // A reset during a lookup must free its place, give the waiting caller an empty result and
    // keep the late answer away from the comment.
    void resetDropsARunningLookup()
    {
        Rig &rig = *m_rig;
        LiveComment comment;
        comment.id = u"c"_qs;
        // The batch comes from the comment itself; the state has none in this test.
        comment.printBatchId = u"b1"_qs;
        rig.state.comments.append(comment);
        HttpResponse late = FakeBackend::ok(QJsonObject{{u"orderNumber"_qs, u"5"_qs}});
        late.delayMs = 200;
        m_backend.script(kContext, late);
        auto lookup = rig.controller.commenters().refreshLiveCommentUserContext(u"c"_qs, u"r"_qs, u"u"_qs, std::nullopt);
        // Waits until the request has reached the server, so the reset hits one that is really on
        // its way.
        QTRY_COMPARE(m_backend.requestsTo(kContext).size(), 1);
        QCOMPARE(rig.controller.commenters().requestsInFlight(), 1);
        rig.controller.resetLiveCommentContextTracking();
        // The request ends as a cancellation: its place is free at once.
        QCOMPARE(rig.controller.commenters().requestsInFlight(), 0);
        QVERIFY(!waitForTask(std::move(lookup)));
        // The reset concerns the engine too: its candidates are dropped together with the lookups.
        QCOMPARE(rig.engine.candidateResets, 1);
        QVERIFY(!rig.state.comments.first().hasLiveDanmuContext);
        QVERIFY(rig.state.liveCommentContextLookups.isEmpty());
    }

    // Two floods. The first shows that comments of one viewer share a request and that the number
    // of open requests stays bounded; the second, that a backlog is dropped once its rows have
    // left the list.
    void aFloodSharesOneRequestPerViewerWithinTheBound()
    {
        Rig &rig = *m_rig;
        rig.state.sortBatchId = u"batch-open-0"_qs; // a live's batch, but manual intake
        // The original route is copied and put back on leaving the test, on a failed check too,
        // because the backend serves later tests and the wrapper below refers to variables of this
        // one.
        const FakeBackend::Route route = m_backend.routeFor(kContext);
        const auto restore = qScopeGuard([&] { m_backend.route(kContext, route); });
        int underWay = 0, most = 0;
        // route is captured by value, so the wrapper calls the original handler and not itself. A
        // request counts as open from its arrival until its 50 ms delay has passed, and most keeps
        // the peak as the server sees it.
        m_backend.route(kContext, [&, route](const HttpRecordedRequest &request) {
            HttpResponse answer = route(request);
            answer.delayMs = 50;
            most = std::max(most, ++underWay);
            QTimer::singleShot(answer.delayMs, &m_backend, [&underWay] { --underWay; });
            return answer;
        });
        constexpr int bound = LiveCommenterContext::maxRequestsInFlight;
        // Three comments from each of ten viewers, interleaved, as a busy live brings them.
        for (int round = 0; round < 3; ++round) {
            for (int viewer = 0; viewer < 10; ++viewer)
                rig.controller.handleChat(ScriptedCapture::chat(u"c%1-%2"_qs.arg(viewer).arg(round), u"1"_qs,
                                                                u"viewer-%1"_qs.arg(viewer)));
        }
        // Checked before the event loop runs again, so no answer can have freed a place: the limit
        // is reached and the remaining viewers wait.
        QCOMPARE(rig.controller.commenters().requestsInFlight(), bound);
        // Every comment still gets its answer, from one request per viewer.
        QTRY_VERIFY(std::all_of(rig.state.comments.cbegin(), rig.state.comments.cend(),
                                [](const LiveComment &c) { return c.hasLiveDanmuContext; }));
        // Thirty comments from ten viewers cost ten requests.
        QCOMPARE(m_backend.requestsTo(kContext).size(), 10);
        QCOMPARE(rig.controller.commenters().mostRequestsInFlight(), bound);
        QVERIFY(most <= bound);
        QTRY_COMPARE(rig.controller.commenters().requestsInFlight(), 0);
        QVERIFY(rig.state.liveCommentContextLookups.isEmpty());

        // Far more viewers than the service answers in time: rows that scrolled away are not
        // looked up, the rows on the page all are, and a lookup the engine waits for is kept
        // even for a comment no longer listed.
        m_backend.clearRequests();
        // Asked for with an explicit batch and for a comment that is not in the list. Unlike the
        // intake's own lookups it has a caller waiting, so it must survive the flood that follows.
        auto engineLookup = rig.controller.commenters().refreshLiveCommentUserContext(
            u"unlisted"_qs, u"tt-room-1"_qs, u"viewer-engine"_qs, u"batch-open-0"_qs);
        for (int viewer = 100; viewer < 400; ++viewer)
            rig.controller.handleChat(ScriptedCapture::chat(u"f%1"_qs.arg(viewer), u"1"_qs, u"viewer-%1"_qs.arg(viewer)));
        QVERIFY(waitForTask(std::move(engineLookup)));
        // A row takes its answer when its caller resumes, an event after the request has ended:
        // the rows themselves are waited for, not the request counters.
        QTRY_VERIFY(std::all_of(rig.state.comments.cbegin(), rig.state.comments.cend(),
                                [](const LiveComment &c) { return c.hasLiveDanmuContext; }));
        QTRY_COMPARE(rig.controller.commenters().viewersWaiting(), 0);
        QTRY_COMPARE(rig.controller.commenters().requestsInFlight(), 0);
        // 301 viewers were asked about, 300 from comments and one by the engine. Fewer than 150
        // requests show that viewers whose rows were trimmed away before their turn were skipped.
        QVERIFY(m_backend.requestsTo(kContext).size() < 150);
        QVERIFY(rig.state.liveCommentContextLookups.isEmpty());
        QVERIFY(most <= bound);
    }

    // A comment's lookup ends in the state when its request does, not when its caller resumes (an
    // event later): whoever reads the state as the answer arrives finds the row filled in, the
    // comment marked loaded and no lookup left behind.
    void aLookupEndsWithItsRequest()
    {
        // The checks run in a slot on the lookup's finished signal, which sees the state at the
        // very moment the lookup ends.
        Rig &rig = *m_rig;
        rig.state.sortBatchId = u"batch-open-0"_qs; // a live's batch, but manual intake
        m_backend.script(kContext, FakeBackend::ok(QJsonObject{{u"orderNumber"_qs, u"12"_qs}}));
        rig.controller.handleChat(ScriptedCapture::chat(u"e1"_qs, u"1"_qs));
        // The test keeps its own pointer, as the entry leaves the map when the lookup ends and the
        // object is still needed for the signal.
        const auto lookup = rig.state.liveCommentContextLookups.value(u"e1"_qs);
        QVERIFY(lookup);
        // The starting values are the opposite of what is expected, so a slot that did not run
        // fails the checks.
        bool filledIn = false, marked = false, left = true;
        connect(lookup.get(), &LiveCommentContextLookup::finished, this, [&] {
            filledIn = rig.state.currentComment(u"e1"_qs)->hasLiveDanmuContext;
            marked = rig.state.loadedLiveCommentContextCommentIds.contains(u"e1"_qs);
            left = rig.state.liveCommentContextLookups.contains(u"e1"_qs);
        });
        // Created after the slot above was connected. Slots run in order of connection, so the
        // three values are set by the time the spy records the signal and the wait returns.
        QSignalSpy ended(lookup.get(), &LiveCommentContextLookup::finished);
        QVERIFY(ended.wait(scaledWaitMs(5000)));
        QVERIFY(filledIn);
        QVERIFY(marked);
        QVERIFY(!left);
        QCOMPARE(rig.controller.commenters().requestsInFlight(), 0);
    }

    // The set of answered ids must not grow with the length of the live, yet a listed comment may
    // not lose its mark, or it would be asked about again.
    void contextMarksGoWithTheirCommentsFromTheList()
    {
        Rig &rig = *m_rig;
        rig.state.sortBatchId = u"batch-open-0"_qs; // a live's batch, but manual intake
        // A reference, so the checks below read the current set and not a copy from the start.
        const QSet<QString> &loaded = rig.state.loadedLiveCommentContextCommentIds;
        LiveCommenterContext &commenters = rig.controller.commenters();
        // A long live in rounds, each answered before the next: far more comments than the list keeps.
        constexpr int rounds = 12, perRound = 50;
        // Twelve rounds of fifty make 600 comments, m0 to m599, from ten viewers. Waiting for the
        // answers in each round makes sure that the marks really are set before their comments are
        // trimmed.
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < perRound; ++i)
                rig.controller.handleChat(ScriptedCapture::chat(u"m%1"_qs.arg(round * perRound + i), u"1"_qs,
                                                                u"viewer-%1"_qs.arg(i % 10)));
            QTRY_VERIFY(std::all_of(rig.state.comments.cbegin(), rig.state.comments.cend(),
                                    [](const LiveComment &c) { return c.hasLiveDanmuContext; }));
            QTRY_COMPARE(commenters.requestsInFlight(), 0);
            // The set may hold marks of comments already gone, up to this bound, since they are
            // swept out in batches and not one by one.
            QVERIFY(loaded.size() <= LiveCommenterContext::sweepFloor);
        }
        QCOMPARE(rig.state.comments.size(), LiveRoomState::settledCommentsKept);
        // The oldest comments' marks went with them; every listed comment keeps its own.
        QVERIFY(!loaded.contains(u"m0"_qs));
        for (const LiveComment &comment : std::as_const(rig.state.comments))
            QVERIFY2(loaded.contains(comment.id), qPrintable(comment.id));
        // So a listed comment is still not asked about again.
        const qsizetype requests = m_backend.requestsTo(kContext).size();
        // The newest comment is m599. It was the fiftieth of its round, so its viewer is 49 % 10,
        // viewer-9, the one named in the call below.
        const LiveComment &newest = rig.state.comments.constLast();
        QVERIFY(!waitForTask(commenters.refreshLiveCommentUserContext(newest.id, u"tt-room-1"_qs, u"viewer-9"_qs,
                                                                     std::nullopt)));
        QCOMPARE(m_backend.requestsTo(kContext).size(), requests);
    }

    // ---------------------------------------------------------------- print session refresh

    void refreshOnTheSameBatchKeepsTheWork()
    {
        // The refresh gets a new record, live-2, but the backend answers with the batch that is
        // still open, so comments, remembered ids and waiting work stay.
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::chat(u"keep"_qs, u"1"_qs));
        waitForTask(rig.controller.connection().refreshPrintSession(fixtureRoom(u"room-tt"_qs), rig.state.liveOperationGeneration));
        const LiveRoomState &s = rig.state;
        QCOMPARE(s.liveRecordId, u"live-2"_qs);
        QCOMPARE(s.sortBatchId, u"batch-open-0"_qs);
        QCOMPARE(s.comments.size(), 1);
        QVERIFY(s.seenMessageIds.contains(u"keep"_qs));
        QVERIFY(!s.pendingReconnectContext);
        QCOMPARE(rig.engine.pipelineCancels, 0);
        // The refresh keeps the client session of the start and sends a fresh request id, which
        // then replaces the old one in the active context.
        const QJsonObject body = bodyOf(m_backend.requestsTo(kStartLive).last());
        QCOMPARE(body.value(u"clientSessionId"_qs).toString(), u"session-1"_qs);
        QVERIFY(body.value(u"startRequestId"_qs).toString() != u"request-1"_qs);
        QCOMPARE(s.activeStartContext->startRequestId, body.value(u"startRequestId"_qs).toString());
    }

    // The counterpart of the test above: when the answer names another batch, work for the old one
    // is cancelled and the comment lists and remembered ids are emptied.
    void aNewBatchCancelsWhatWaits()
    {
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::chat(u"old"_qs, u"1"_qs));
        rig.engine.printing = {u"c-printing"_qs};
        rig.engine.lightPriorityIds = {u"c-light"_qs};
        // Closed after the start, so the live runs on batch-open-0 and the refresh is the first to
        // be given a different batch.
        closeOpenBatches();
        // Resets may already have happened during the start, so the test compares with this count
        // and expects exactly one more.
        const int resetsBefore = rig.engine.candidateResets;
        waitForTask(rig.controller.connection().refreshPrintSession(fixtureRoom(u"room-tt"_qs), rig.state.liveOperationGeneration));
        const LiveRoomState &s = rig.state;
        QVERIFY(s.sortBatchId != u"batch-open-0"_qs && !s.sortBatchId.isEmpty());
        QVERIFY(rig.history.log.contains(u"cancelWaiting batch-open-0 直播批次已变化，原待打印任务已取消。 [c-printing]"_qs));
        QVERIFY(rig.history.log.contains(u"endSession batch-open-0"_qs));
        QVERIFY(rig.history.log.contains(u"cancelRecordIDs c-light 打印模式、场次或批次已变化，待打印任务已取消。"_qs));
        QCOMPARE(rig.engine.pipelineCancels, 1);
        QCOMPARE(rig.engine.pendingClears, 1);
        QCOMPARE(rig.engine.candidateResets, resetsBefore + 1);
        QVERIFY(s.comments.isEmpty() && s.pendingComments.isEmpty());
        QCOMPARE(s.seenMessageIds.size(), 0);
    }

    // A refresh that failed is repeated with the same request id, so the backend can recognise it;
    // a new id is drawn only after one has succeeded.
    void retriedRefreshesSendTheSameRequestId()
    {
        goLive();
        Rig &rig = *m_rig;
        m_backend.clearRequests();
        // Two answers are queued for two calls: the first is an error from the backend, the second
        // lacks the batch id. The calls therefore throw different types, and the third gets the
        // normal answer.
        m_backend.script(kStartLive, FakeBackend::fail(500, u"忙"_qs));
        m_backend.script(kStartLive, FakeBackend::ok(QJsonObject{{u"liveRecordId"_qs, u"live-9"_qs}}));
        const RoomListItem room = fixtureRoom(u"room-tt"_qs);
        QVERIFY_THROWS_EXCEPTION(APIError, waitForTask(rig.controller.connection().refreshPrintSession(room, rig.state.liveOperationGeneration)));
        QVERIFY_THROWS_EXCEPTION(CommentError,
                                 waitForTask(rig.controller.connection().refreshPrintSession(room, rig.state.liveOperationGeneration)));
        // The incomplete answer named live-9, but the state must not take half of an answer.
        QCOMPARE(rig.state.liveRecordId, u"live-1"_qs);
        waitForTask(rig.controller.connection().refreshPrintSession(room, rig.state.liveOperationGeneration));
        waitForTask(rig.controller.connection().refreshPrintSession(room, rig.state.liveOperationGeneration));
        const auto starts = m_backend.requestsTo(kStartLive);
        // Requests one to three carry the same id, two failures and the success that ends the
        // series; the fourth begins a new one.
        QCOMPARE(starts.size(), 4);
        const QString first = bodyOf(starts.at(0)).value(u"startRequestId"_qs).toString();
        QCOMPARE(bodyOf(starts.at(1)).value(u"startRequestId"_qs).toString(), first);
        QCOMPARE(bodyOf(starts.at(2)).value(u"startRequestId"_qs).toString(), first);
        QVERIFY(bodyOf(starts.at(3)).value(u"startRequestId"_qs).toString() != first);
        QCOMPARE(first, first.toLower());
    }

    // An answer that arrives after the live was finished must not write its ids into the cleared
    // state.
    void aRefreshMadeStaleLeavesTheIds()
    {
        goLive();
        Rig &rig = *m_rig;
        HttpResponse late = FakeBackend::ok(QJsonObject{{u"liveRecordId"_qs, u"live-9"_qs}, {u"sortBatchId"_qs, u"b9"_qs}});
        late.delayMs = 100;
        m_backend.script(kStartLive, late);
        // The generation is handed over at the call. The finish below renews the state's own, and
        // this difference is what tells the refresh that it is stale.
        auto refresh = rig.controller.connection().refreshPrintSession(fixtureRoom(u"room-tt"_qs), rig.state.liveOperationGeneration);
        waitForTask(rig.controller.finishLive());
        // Staleness is reported as a cancellation and not as a failure, although the backend
        // answered with complete ids.
        QVERIFY_THROWS_EXCEPTION(CancellationError, waitForTask(std::move(refresh)));
        QVERIFY(rig.state.liveRecordId.isEmpty());
        QVERIFY(rig.state.sortBatchId.isEmpty());
    }

    // ---------------------------------------------------------------- keep-alive

    void reconnectLadder()
    {
        // A lost connection is tried again three times with growing delays. After that the live
        // stays on record for the merchant to act on.
        goLive();
        Rig &rig = *m_rig;
        // The list of rooms is the first thing a reconnect asks for, so failing it three times
        // uses up every attempt before any connect.
        for (int i = 0; i < 3; ++i)
            m_backend.script(kRooms, FakeBackend::fail(500, u"服务繁忙"_qs));
        rig.capture.deliver(ScriptedCapture::statusEvent(CommentStatus::disconnected));
        const LiveRoomState &s = rig.state;
        QCOMPARE(s.socketStatus, LiveSocketStatus::Closed);
        QCOMPARE(s.roomStatusText, u"第 1 次重连"_qs);
        QCOMPARE(rig.capture.connections.first()->cancels, 1);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // The delay doubles with each attempt: 1000 shifted by 1, 2 and 3 gives 2000, 4000 and
            // 8000 ms.
            QCOMPARE(rig.clock.requested.last(), qint64(1000) << attempt);
            rig.clock.advance(rig.clock.requested.last());
            QTRY_VERIFY(!s.isRefreshingSocket && rig.clock.requested.size() >= attempt);
            // One more than the attempts, because the start itself already fetched the rooms once.
            QTRY_COMPARE(m_backend.requestsTo(kRooms).size(), qsizetype(attempt + 1));
            QTRY_VERIFY(!s.isRefreshingSocket);
            if (attempt < 3)
                QCOMPARE(s.roomStatusText, u"第 %1 次重连"_qs.arg(attempt + 1));
        }
        QCOMPARE(rig.clock.requested, (QList<qint64>{2000, 4000, 8000}));
        // No fourth delay is requested. The record is kept and not finished, since a lost
        // connection does not mean that the broadcast has ended.
        QCOMPARE(s.socketStatus, LiveSocketStatus::Error);
        QCOMPARE(s.roomStatusText, u"重连失败"_qs);
        QCOMPARE(rig.page.errorText, u"服务繁忙"_qs);
        QCOMPARE(s.liveRecordId, u"live-1"_qs);
        QCOMPARE(allFinishes(), 0);
    }

    // Takes the first reconnect through to an open connection and checks that a late event of the
    // old one has no effect.
    void aReconnectThatWorksResetsTheCount()
    {
        goLive();
        Rig &rig = *m_rig;
        // A copy of the handler that the first connection was given; the capture double holds the
        // new one after the reconnect.
        const auto oldHandler = rig.capture.handler;
        rig.capture.deliver(ScriptedCapture::statusEvent(CommentStatus::disconnected));
        QCOMPARE(rig.state.reconnectCount, 1);
        rig.clock.advance(2000);
        QTRY_COMPARE(rig.capture.connects, 2);
        QTRY_COMPARE(rig.state.socketStatus, LiveSocketStatus::Open);
        QCOMPARE(rig.state.reconnectCount, 0);
        QVERIFY(!rig.state.isRefreshingSocket);
        // The reconnect refreshes the print session too, so a second start-live request is
        // expected beside the one from goLive.
        QCOMPARE(m_backend.requestsTo(kStartLive).size(), 2);
        QCOMPARE(rig.capture.connections.first()->cancels, 1);
        QCOMPARE(rig.capture.connections.last()->cancels, 0);
        // Events of the replaced connection are dropped.
        oldHandler(ScriptedCapture::chat(u"stale"_qs, u"1"_qs));
        QVERIFY(!rig.state.currentComment(u"stale"_qs));
        rig.capture.deliver(ScriptedCapture::chat(u"fresh"_qs, u"1"_qs));
        QVERIFY(rig.state.currentComment(u"fresh"_qs));
    }

    // A refresh asked for by hand replaces the scheduled one: the sleeping reconnect ends, the
    // count returns to 0 and just one new connect follows.
    void manualRefreshCancelsAScheduledReconnect()
    {
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::statusEvent(CommentStatus::error));
        QCOMPARE(rig.state.reconnectCount, 1);
        QCOMPARE(rig.clock.sleeping, 1);
        // The clock is not moved in this test, so the new connection can only come from this call.
        rig.controller.refreshSocket(false);
        QCOMPARE(rig.state.reconnectCount, 0);
        QTRY_COMPARE(rig.clock.sleeping, 0);
        QTRY_COMPARE(rig.state.socketStatus, LiveSocketStatus::Open);
        QCOMPARE(rig.capture.connects, 2);
        // Refusals.
        rig.state.socketStatus = LiveSocketStatus::Connecting;
        rig.controller.refreshSocket(false);
        QCOMPARE(rig.page.toasts.last(), u"弹幕正在连接"_qs);
        rig.state.socketStatus = LiveSocketStatus::Open;
        rig.engine.paused = true;
        rig.engine.retrySucceeds = false;
        rig.controller.refreshSocket(false);
        QCOMPARE(rig.page.toasts.last(), u"待打印任务仍无法保存，请先检查磁盘空间"_qs);
        QCOMPARE(rig.capture.connects, 2);
    }

    // A scheduled reconnect belongs to the room it was made for. When it wakes and finds another
    // active room it must end without touching anything.
    void aReconnectForAnotherRoomDoesNothing()
    {
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::statusEvent(CommentStatus::disconnected));
        // Meanwhile the live runs in another room (finished and started again).
        rig.state.liveRoom = fixtureRoom(u"room-sp"_qs);
        m_backend.clearRequests();
        rig.clock.advance(2000);
        // No sleeper left means the reconnect has woken. The pass of the event loop after it gives
        // a wrongly sent request the chance to show up.
        QTRY_COMPARE(rig.clock.sleeping, 0);
        QTest::qWait(0);
        QVERIFY(m_backend.requests().isEmpty());
        QCOMPARE(rig.capture.connects, 1);
        QCOMPARE(rig.state.socketStatus, LiveSocketStatus::Closed);
    }

    // A connecting status on an open live means that the capture lost its footing, so the session
    // is checked and connected again without waiting for the clock.
    void aConnectingStatusOnAnOpenLiveRefreshes()
    {
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::statusEvent(CommentStatus::connecting));
        QVERIFY(rig.state.isRefreshingSocket);
        QCOMPARE(rig.state.roomStatusText, u"正在校验直播状态"_qs);
        QTRY_COMPARE(rig.capture.connects, 2);
        QTRY_COMPARE(rig.state.socketStatus, LiveSocketStatus::Open);
        QVERIFY(!rig.state.isRefreshingSocket);
        // Without a live it only shows the connecting line.
        rig.controller.closeSocket(true, false);
        rig.controller.connection().handleCaptureStatus(CommentStatus::connecting);
        QCOMPARE(rig.state.socketStatus, LiveSocketStatus::Connecting);
        QCOMPARE(rig.state.roomStatusText, u"正在连接弹幕"_qs);
        QCOMPARE(rig.capture.connects, 2);
    }

    // After a change of account the old live can no longer be finished in its owner's name, so it
    // is dropped locally and no finish is sent.
    void anAccountChangeClearsTheLiveWithoutACall()
    {
        goLive();
        Rig &rig = *m_rig;
        const QUuid generation = rig.state.liveOperationGeneration;
        rig.controller.resetForAccountChange();
        QVERIFY(rig.state.liveRecordId.isEmpty());
        // The new generation makes operations begun for the former account stale.
        QVERIFY(rig.state.liveOperationGeneration != generation);
        QVERIFY(!rig.state.platformBroadcastStatus);
        QCOMPARE(rig.capture.connections.first()->cancels, 1);
        QTest::qWait(0);
        QCOMPARE(allFinishes(), 0);
    }

    // The reconnect finds that the broadcast is over. Unlike the failures in reconnectLadder this
    // is final: no further attempt follows and the record is finished.
    void aReconnectOntoAnEndedBroadcastFinishesTheLive()
    {
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::statusEvent(CommentStatus::disconnected));
        // Set after the live is running and before the clock moves, so the first prepare passes
        // and the one made by the reconnect fails.
        rig.capture.prepareError = CommentAdapterError::Kind::notStarted;
        rig.clock.advance(2000);
        QTRY_COMPARE(allFinishes(), 1);
        QTRY_VERIFY(rig.state.liveRecordId.isEmpty());
        QTRY_VERIFY(!rig.state.isFinishingTerminal);
        // The same error kind in a first start shows the Error status and a "not started" text; on
        // a live that was running it reads as closed.
        QCOMPARE(rig.state.socketStatus, LiveSocketStatus::Closed);
        QCOMPARE(rig.state.roomStatusText, u"直播已关闭"_qs);
        QCOMPARE(rig.state.platformBroadcastStatus, std::optional(PlatformBroadcastStatus::notLiving));
        QCOMPARE(rig.page.errorText, u"直播已关闭"_qs);
        QCOMPARE(finishesOf(u"live-1"_qs), 1);
    }

    // With the second argument true the teardown is a pause: the scheduled reconnect and its count
    // stay. With false the reconnect is cancelled. The first argument is false both times, so the
    // record stays.
    void aPausingTeardownKeepsTheReconnect()
    {
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::statusEvent(CommentStatus::disconnected));
        rig.controller.closeSocket(false, true);
        QCOMPARE(rig.state.reconnectCount, 1);
        QVERIFY(rig.state.reconnectTask && !rig.state.reconnectTask->isCancelled());
        QCOMPARE(rig.state.liveRecordId, u"live-1"_qs);
        rig.controller.closeSocket(false, false);
        QCOMPARE(rig.state.reconnectCount, 0);
        QVERIFY(!rig.state.reconnectTask);
        QTRY_COMPARE(rig.clock.sleeping, 0);
        QCOMPARE(rig.state.liveRecordId, u"live-1"_qs);
    }

    // Each status has a text, a socket status and a view of the broadcast. An expired login says
    // nothing about the broadcast itself, so that row expects unknown.
    void terminalStatusFinishesExactlyOnce_data()
    {
        QTest::addColumn<CommentStatus>("status");
        QTest::addColumn<LiveSocketStatus>("socketStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<PlatformBroadcastStatus>>("broadcast");
        QTest::newRow("stopped") << CommentStatus::stopped << LiveSocketStatus::Closed << u"直播已关闭"_qs
                                 << std::optional(PlatformBroadcastStatus::notLiving);
        QTest::newRow("login expired") << CommentStatus::loginExpired << LiveSocketStatus::Error << u"登录信息已过期"_qs
                                       << std::optional(PlatformBroadcastStatus::unknown);
        QTest::newRow("not started") << CommentStatus::notStarted << LiveSocketStatus::Error << u"直播间未开播"_qs
                                     << std::optional(PlatformBroadcastStatus::notLiving);
    }

    // A status that ends the live finishes the record once, and the displayed text stays after the
    // clean-up.
    void terminalStatusFinishesExactlyOnce()
    {
        QFETCH(CommentStatus, status);
        QFETCH(LiveSocketStatus, socketStatus);
        QFETCH(QString, text);
        QFETCH(std::optional<PlatformBroadcastStatus>, broadcast);
        goLive();
        Rig &rig = *m_rig;
        rig.capture.deliver(ScriptedCapture::statusEvent(status));
        // Set before deliver returns, which is what lets the repeated status below be ignored.
        QVERIFY(rig.state.isFinishingTerminal);
        // A second terminal status while the finish runs starts no second finish.
        rig.controller.connection().handleCaptureStatus(status);
        QTRY_VERIFY(!rig.state.isFinishingTerminal);
        QCOMPARE(allFinishes(), 1);
        QVERIFY(rig.state.liveRecordId.isEmpty());
        QCOMPARE(rig.state.socketStatus, socketStatus);
        QCOMPARE(rig.state.roomStatusText, text);
        QCOMPARE(rig.state.platformBroadcastStatus, broadcast);
        // The first toast names the cause; messages of the finish that runs afterwards may follow
        // it.
        QCOMPARE(rig.page.toasts.first(), text);
    }

    void eventsOtherThanStatusChatAndError()
    {
        goLive();
        Rig &rig = *m_rig;
        // An event of another kind with chat content must neither be listed nor change the
        // connection state.
        CommentEvent gift = ScriptedCapture::chat(u"g"_qs, u"gift"_qs);
        gift.event = CommentEventKind::gift;
        rig.capture.deliver(gift);
        QVERIFY(rig.state.comments.isEmpty());
        QCOMPARE(rig.state.socketStatus, LiveSocketStatus::Open);

        // This event has no content, so the status line gets the generic text and no toast
        // appears. The same event with a text of its own shows it in both places.
        CommentEvent error;
        error.event = CommentEventKind::error;
        rig.capture.deliver(error);
        QCOMPARE(rig.state.socketStatus, LiveSocketStatus::Error);
        QCOMPARE(rig.state.roomStatusText, u"连接失败"_qs);
        QCOMPARE(rig.state.platformBroadcastStatus, std::optional(PlatformBroadcastStatus::unknown));
        QVERIFY(rig.page.toasts.isEmpty());
        error.content = u"推流中断"_qs;
        rig.capture.deliver(error);
        QCOMPARE(rig.state.roomStatusText, u"推流中断"_qs);
        QCOMPARE(rig.page.toasts, QStringList{u"推流中断"_qs});
        // A transport's own English report is no message for the merchant.
        error.content = u"Connection refused"_qs;
        rig.capture.deliver(error);
        QCOMPARE(rig.state.roomStatusText, u"连接失败"_qs);
        QCOMPARE(rig.page.toasts, (QStringList{u"推流中断"_qs, u"连接失败"_qs}));
    }

    // ---------------------------------------------------------------- connection and room info

    void roomInfoUpdate_data()
    {
        // A request is expected only when a resolved address remains after trimming and differs
        // from the listed one. Both sides are optionals, because either room can lack an address.
        QTest::addColumn<std::optional<QString>>("listed");
        QTest::addColumn<std::optional<QString>>("resolved");
        QTest::addColumn<bool>("sent");
        QTest::newRow("same address") << std::optional(u"https://a/1.png"_qs) << std::optional(u"https://a/1.png"_qs) << false;
        QTest::newRow("only spaces differ") << std::optional(u"https://a/1.png"_qs) << std::optional(u" https://a/1.png\n"_qs) << false;
        QTest::newRow("new address") << std::optional(u"https://a/1.png"_qs) << std::optional(u"https://a/2.png"_qs) << true;
        QTest::newRow("listed without address") << std::optional<QString>() << std::optional(u"https://a/2.png"_qs) << true;
        QTest::newRow("blank resolved address") << std::optional<QString>() << std::optional(u"  "_qs) << false;
        QTest::newRow("nothing resolved") << std::optional<QString>() << std::optional<QString>() << false;
    }

    // Calls the update step alone, without a start, and checks whether the one request was sent
    // and what it held.
    void roomInfoUpdate()
    {
        QFETCH(std::optional<QString>, listed);
        QFETCH(std::optional<QString>, resolved);
        QFETCH(bool, sent);
        RoomListItem original = fixtureRoom(u"room-tt"_qs);
        original.roomUrl = listed;
        // Copied from the listed room so that the two differ in the address only.
        RoomListItem resolvedRoom = original;
        resolvedRoom.roomUrl = resolved;
        waitForTask(m_rig->controller.connection().persistResolvedRoomAvatarIfNeeded(original, resolvedRoom, LiveRoomsService(*m_client)));
        const auto requests = m_backend.requestsTo(kRoomInfo);
        QCOMPARE(requests.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(bodyOf(requests.first()),
                     (QJsonObject{{u"id"_qs, u"room-tt"_qs}, {u"userId"_qs, u"10001"_qs},
                                  {u"roomName"_qs, u"TikTok 主播间"_qs}, {u"roomUrl"_qs, u"https://a/2.png"_qs}}));
        }
    }

    // The same update as part of a whole start: the address found by the capture reaches the
    // backend and the page's selected room.
    void aStartStoresTheResolvedAvatar()
    {
        m_rig->capture.resolvedAvatar = u"https://cdn/avatar.png"_qs;
        goLive();
        QCOMPARE(m_backend.requestsTo(kRoomInfo).size(), 1);
        QCOMPARE(m_rig->page.selected->roomUrl, std::optional(u"https://cdn/avatar.png"_qs));
    }

    // A connect that fails after the merchant closed the socket is no error to show: the state
    // reads as disconnected and the broadcast status stays unset.
    void connectFailures_data()
    {
        QTest::addColumn<bool>("manualClose");
        QTest::addColumn<LiveSocketStatus>("socketStatus");
        QTest::addColumn<QString>("text");
        QTest::newRow("failure") << false << LiveSocketStatus::Error << u"连接失败"_qs;
        QTest::newRow("after a manual close") << true << LiveSocketStatus::Idle << u"已断开"_qs;
    }

    // Calls connectComment directly. The error reaches the caller in both rows; they differ in
    // what the state shows afterwards.
    void connectFailures()
    {
        QFETCH(bool, manualClose);
        QFETCH(LiveSocketStatus, socketStatus);
        QFETCH(QString, text);
        Rig &rig = *m_rig;
        rig.capture.connectError = u"连接断开"_qs;
        // No status arrives while connecting, so the state checked at the end comes from the
        // thrown error alone.
        rig.capture.statusesWhileConnecting = {};
        if (manualClose) {
            // The capture reports the close that a teardown caused, on the current session.
            rig.capture.statusesWhileConnecting = {};
            // Sets the mark for a manual close on the release, after the connect has begun and
            // before its error arrives. The session itself stays the current one, which separates
            // this from the replaced connect in the next test.
            connect(&rig.capture, &ScriptedCapture::released, &rig.state, [&rig] { rig.state.isManualSocketClose = true; });
            rig.capture.holdConnect = true;
        }
        auto connecting = rig.controller.connection().connectComment(ScriptedCapture::sessionFor(fixtureRoom(u"room-tt"_qs)), false);
        if (manualClose) {
            // The connect must be held before the release, or the release would find nothing to
            // let go.
            QTRY_COMPARE(rig.capture.connects, 1);
            rig.capture.holdConnect = false;
            rig.capture.release();
        }
        QVERIFY_THROWS_EXCEPTION(CommentError, waitForTask(std::move(connecting)));
        QCOMPARE(rig.state.socketStatus, socketStatus);
        QCOMPARE(rig.state.roomStatusText, text);
        QCOMPARE(rig.state.platformBroadcastStatus,
                 manualClose ? std::nullopt : std::optional(PlatformBroadcastStatus::unknown));
    }

    // closeSocket during a held connect makes that connect's session outdated. When the capture
    // then delivers a connection after all, it is cancelled and not stored, and the caller gets a
    // cancellation.
    void aReplacedConnectEndsAsACancellation()
    {
        Rig &rig = *m_rig;
        rig.capture.holdConnect = true;
        auto first = rig.controller.connection().connectComment(ScriptedCapture::sessionFor(fixtureRoom(u"room-tt"_qs)), false);
        QTRY_COMPARE(rig.capture.connects, 1);
        rig.controller.closeSocket(false, false);
        rig.capture.holdConnect = false;
        rig.capture.release();
        QVERIFY_THROWS_EXCEPTION(CancellationError, waitForTask(std::move(first)));
        QCOMPARE(rig.capture.connections.first()->cancels, 1);
        QVERIFY(!rig.state.commentConnection);
        QCOMPARE(rig.state.socketStatus, LiveSocketStatus::Idle);
    }

    // ---------------------------------------------------------------- session state

    void sessionTest_data()
    {
        // The change column names the one thing that differs from the prepared session; an empty
        // text changes nothing and is the only row that counts as current.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("current");
        QTest::newRow("same session") << QString() << true;
        QTest::newRow("older generation") << u"generation"_qs << false;
        QTest::newRow("other room") << u"room"_qs << false;
        QTest::newRow("other platform") << u"platform"_qs << false;
        QTest::newRow("no prepared session") << u"none"_qs << false;
    }

    // Generation, room and platform all have to match, and a session must be prepared. An event of
    // a replaced connection fails this test.
    void sessionTest()
    {
        QFETCH(QString, change);
        QFETCH(bool, current);
        // Declared before the state that uses its path, so the directory is removed after the
        // state has been destroyed.
        QTemporaryDir printRoot;
        LiveRoomState state(printRoot.path());
        const CommentPreparedSession session = ScriptedCapture::sessionFor(fixtureRoom(u"room-tt"_qs));
        state.preparedCaptureSession = session;
        QUuid generation = state.captureSessionGeneration;
        // A copy to be changed, so the prepared session in the state keeps its original values.
        CommentPreparedSession asked = session;
        if (change == u"generation")
            generation = QUuid::createUuid();
        if (change == u"room")
            asked.request.roomId = u"room-sp"_qs;
        if (change == u"platform")
            asked.request.platformKey = u"shopee"_qs;
        if (change == u"none")
            state.preparedCaptureSession.reset();
        QCOMPARE(state.isCurrentCaptureSession(asked, generation), current);
    }

    // The real clock's sleep gives true when the time has passed and false when it was cancelled,
    // before the call or during the wait. The 60-second sleeps would hold up the run if a
    // cancellation did not cut them short.
    void systemClockSleeps()
    {
        LiveSessionSystemClock clock;
        QVERIFY(waitForTask(clock.sleep(1, CancellationToken::none())));
        CancellationToken cancelled;
        cancelled.cancel();
        QVERIFY(!waitForTask(clock.sleep(60'000, cancelled)));
        CancellationToken later;
        auto waiting = clock.sleep(60'000, later);
        // The timer fires once waitForTask runs the event loop, when the sleep is already waiting.
        // The lambda holds a copy of the token, and cancelling the copy reaches the original.
        QTimer::singleShot(0, [later] { later.cancel(); });
        QVERIFY(!waitForTask(std::move(waiting)));
    }

    // The role depends on the socket status alone, so the test sets the status directly and needs
    // no live.
    void statusColour()
    {
        LiveSessionController &controller = m_rig->controller;
        const QList<std::pair<LiveSocketStatus, QString>> cases{{LiveSocketStatus::Open, u"success"_qs}, {LiveSocketStatus::Connecting, u"accent"_qs},
                                                       {LiveSocketStatus::Error, u"danger"_qs}, {LiveSocketStatus::Closed, u"muted"_qs}};
        for (const auto &[status, role] : cases) {
            m_rig->state.socketStatus = status;
            QCOMPARE(controller.connection().socketStatusColorRole(), role);
        }
    }
};

// The class uses Q_OBJECT inside a source file, so its generated meta-object code has to be
// included below, after the full class definition.
NIMBREL_TEST_GUILESS_MAIN(TestLiveSession)

} // namespace tst_livesession

#include "tst_livesession.moc"
