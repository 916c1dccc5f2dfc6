// The live room on its real parts: the live session, the decision engine, the capture
// coordinator with the TikTok receiver (or a scripted adapter), the live print pipeline with a
// recording printer and the print history, against the back-end double and the TikTok double.

#include "support/LiveSessionDoubles.h"
#include "LiveRoadFixture.h"
#include "../pipeline/RecordingPrintTransport.h"
#include "ScriptedCommentAdapter.h"

#include "fakes/FakeBackend.h"
#include "capture/ViewerText.h"
#include "fakes/FakeTikTok.h"
#include "live/wiring/LiveRoomWiring.h"
#include "live/wiring/LivePrintSubmitter.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "support/TaskWait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include "runner/TestRegistry.h"
#include "support/StandardMetaTypes.h"

namespace tst_liveroad {

namespace {
// The first test filters the recorded requests by this path to count the starts and to read the
// body that was sent.
const QByteArray kStartLive = "/app/cvLiveRecord/startLive";
// A record id is appended to this prefix to count the finishes of one live, while allFinishes()
// counts those of every record. Checking both shows that the right live was finished and no other
// one was.
const QByteArray &kFinishPrefix = LiveRoadFixture::finishPrefix;
// One id goes to the transport's selection, to its device and to the room state, so that all three
// speak of the same printer.
const QString kPrinter = QStringLiteral("usb:printer-1");
// An upper limit, not a delay: the QTRY macros go on as soon as their condition holds, so a long
// limit costs time only when a test fails.
constexpr int waitMs = 20'000;

// Engine feedback without a screen. Confirmations are dropped and the callback given to
// askToConfirm is never run, so whatever waits for a merchant's answer does not go ahead here.
// Catalogue text comes back unchanged.
class Feedback : public LiveEngineFeedback {
public:
    QStringList toasts;
    void showToast(const QString &text) override { toasts.append(text); }
    void presentConfirmation(const QString &, const QString &, const QString &, const QString &) override {}
    void askToConfirm(const QString &, const QString &, const QString &, const QString &,
                      std::function<void()>) override
    {
    }
    void setUpdateBusy(bool, const QString &) override {}
    void recordPrintDiagnostics(const QString &, const QString &) override {}
    QString interfaceText(const QString &catalogText) const override { return catalogText; }
};

// No scripted adapter gives nullopt rather than an empty list, which leaves the factory with its
// own adapters, as the TikTok double tests need. Otherwise the list shares ownership of the
// adapter, so the test can go on driving the one the coordinator uses.
std::optional<QList<std::shared_ptr<CommentAdapter>>> adaptersOf(const std::shared_ptr<ScriptedCommentAdapter> &scripted)
{
    if (!scripted)
        return std::nullopt;
    return QList<std::shared_ptr<CommentAdapter>>{scripted};
}

// One live room page on real parts; `scripted` replaces the platform's own adapter.
struct Room {
    // The parameter hides the member of the same name in the initialiser list, so both the member
    // and adaptersOf() take their copy from the parameter. It must not be moved from there, or the
    // factory would see null and fall back to its own adapters.
    Room(APIClient client, const QString &printRoot, std::shared_ptr<ScriptedCommentAdapter> scripted = nullptr)
        : page(std::move(client)), state(printRoot), scripted(scripted),
          coordinator(CommentAdapterFactory(adaptersOf(scripted)))
    {
        transport->selectedPrinter = kPrinter;
        transport->device = PrintTransportDevice{kPrinter, u"Generic Label"_qs, std::nullopt, std::nullopt, u"TSPL"_qs};
        // This closes a circle: the controller reaches the engine through its adapter, the engine
        // is given the services, and the services need the controller. It can only be set here,
        // once every member has been built.
        services.setController(&controller);
    }

    // Members are built in the order they are declared and destroyed in reverse, and later ones
    // hold references to earlier ones, so the order must be kept. The clock comes first because
    // both the engine's clock and the controller use it; one advance() moves time for both.
    ManualSessionClock clock;
    EngineClock engineClock{clock};
    FakePage page;
    // The selected room's print configuration, which the live refers to.
    LiveRoomPrintConfigState config;
    LiveRoomState state;
    std::shared_ptr<ScriptedCommentAdapter> scripted;
    CommentSessionCoordinator coordinator;
    LiveCaptureCoordinatorAdapter capture{coordinator};
    // Shared by the queue and the pipeline, and kept here so that a test can count the recorded
    // writes.
    std::shared_ptr<RecordingPrintTransport> transport = std::make_shared<RecordingPrintTransport>();
    PrintQueue queue{transport};
    // As the application makes it: the queue, the printer service and a recovery store.
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    // The lambda captures this Room, so a Room must stay at its address; the tests hold it through
    // a unique_ptr. The client is asked of the page at each call instead of being stored once.
    LivePrintSubmitter submitter{pipeline, [this] { return page.makeAPIClient(); }};
    // One print history for the engine and the session, as on the page.
    LivePrintHistoryController history;
    Feedback feedback;
    LiveSessionServicesAdapter services;
    LiveDecisionEngine engine{state, {engineClock, history, submitter, services, feedback}};
    LiveSessionEngineAdapter engineAdapter{engine, pipeline};
    LiveSessionHistoryAdapter historyAdapter{history, engine};
    // Declared last, so it is built after everything it is handed and is destroyed before any of
    // it.
    LiveSessionController controller{state, {page, capture, engineAdapter, historyAdapter, clock}};

    // Puts the page, the state and the print configuration on the same room and user. Call it
    // before startLive(). It also connects a printer, so a test that wants its orders to wait must
    // take the printer away again afterwards.
    void select(const RoomListItem &room)
    {
        page.selected = room;
        state.selectedRoom = room;
        state.currentUserId = page.userId;
        state.setConnectedPrinter(kPrinter, u"Label Printer"_qs);
        config.roomId = room.id.value_or(QString());
        config.printTagWidth = 40;
        config.printTagHeight = 30;
        // The state gets a pointer, not a copy of its own making, so the configuration is a member
        // declared before the state and is filled in before it is handed over.
        state.setPrintConfig(&config);
    }
    // The mode is held both by the page and by the state; changing one alone would leave the
    // session and the engine with different answers.
    void setAutomatic(bool automatic)
    {
        page.mode = automatic ? LivePrintMode::Automatic : LivePrintMode::Manual;
        state.setPrintMode(page.mode);
    }
    // The comments on screen in list order, by content only. Those held back in pendingComments
    // while the page is hidden are not among them.
    QStringList contents() const
    {
        QStringList list;
        for (const LiveComment &comment : state.comments)
            list.append(comment.content);
        return list;
    }
};
} // namespace

// One back-end double serves the whole class, while each test gets its own TikTok double and,
// where it needs one, its own Room. The Room is a member rather than a local because a failed
// check returns from the test at once, and cleanup() must still be able to close it.
class TestLiveRoad : public LiveRoadTest {
    Q_OBJECT

    std::unique_ptr<Room> m_room;

private slots:
    // Qt Test runs none of the test functions when this fails, so they may rely on a listening
    // back-end and a client.
    void initTestCase() { QVERIFY(startBackend()); }

    // Runs before each test and each data row. It puts the back-end's fixture back and clears its
    // recorded requests, which is why the tests can compare request counts with absolute numbers
    // such as 1.
    void init() { QVERIFY(startTikTok()); }

    void cleanup()
    {
        // Some tests never build a Room, for example those for the error kinds and for the history
        // on its own.
        if (m_room) {
            m_room->controller.closeSocket(true, false);
            m_room->transport->release();
        }
        // The room goes before the TikTok double, since its receiver may still be connected to
        // that double.
        m_room.reset();
        m_tiktok.reset();
    }

    // A TikTok room from the start to the finish: comments in, prints out, a dropped push
    // connection taken up again, one finish on the service.
    void aTikTokLiveRunsEndToEnd()
    {
        // The client is copied, so m_client remains for the tests that follow. Without a scripted
        // adapter the platform's own receiver runs, against the hosts that init() put in the
        // environment.
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path());
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        room.controller.handleLiveRoomsAppear();

        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Open);
        const QString recordId = room.state.liveRecordId;
        QVERIFY(!recordId.isEmpty());
        // Kept to compare after the reconnect, which has to go on in the same batch.
        const QString batchId = room.state.sortBatchId;
        QVERIFY(!batchId.isEmpty());
        const auto starts = m_backend.requestsTo(kStartLive);
        // The size is checked first because a failed QCOMPARE leaves the test; first() is then
        // never called on an empty list.
        QCOMPARE(starts.size(), 1);
        const QJsonObject expected = expectedStartLiveBody();
        QCOMPARE(FakeBackend::jsonBody(starts.first()).toObject(), expected);
        // Open is the session's view of the connection; this waits for the double's view, so that
        // the frame below has a connection to go out on.
        QTRY_VERIFY_WITH_TIMEOUT(m_tiktok->hasOpenConnection(), waitMs);

        // Manual mode: the comment is listed; a click prints it.
        m_tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, u"12"_qs)}));
        QTRY_COMPARE_WITH_TIMEOUT(room.contents(), QStringList{u"12"_qs}, waitMs);
        const QString firstId = room.state.comments.first().id;
        QCOMPARE(room.state.comments.first().printBatchId, room.state.sortBatchId);
        room.engine.requestManualPrint(firstId);
        QTRY_COMPARE_WITH_TIMEOUT(room.transport->writes.size(), 1, waitMs);
        // The write is recorded before the print is settled. Only when the comment has left
        // printingCommentIds are its printed flag and its history row worth reading.
        QTRY_VERIFY_WITH_TIMEOUT(room.state.printingCommentIds.isEmpty(), waitMs);
        // Writes count what reached the printer and printedOrders() what was asked of the
        // back-end. Each label must show up exactly once in both.
        QCOMPARE(printedOrders().size(), 1);
        const QJsonObject manual = printedOrders().first();
        QCOMPARE(manual.value(u"liveRecordId"_qs).toString(), recordId);
        QCOMPARE(manual.value(u"sortBatchId"_qs).toString(), room.state.sortBatchId);
        QCOMPARE(manual.value(u"orderTagList"_qs).toArray().first().toObject().value(u"orderNameId"_qs).toString(),
                 u"2001"_qs);
        QVERIFY(room.state.currentComment(firstId)->printed);
        QCOMPARE(room.history.rowState(firstId).value(u"state"_qs).toString(), u"sent"_qs);

        // Automatic mode: a printable comment goes to the printer by itself; one seen already does not.
        room.setAutomatic(true);
        // One frame holds a new chat and a repeat of the first. The new order must carry 2002, as
        // the first one carried 2001, and the list must grow to 12, 8 without a second 12.
        m_tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(2, u"8"_qs), viewerChat(1, u"12"_qs)}));
        QTRY_COMPARE_WITH_TIMEOUT(room.transport->writes.size(), 2, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(printedOrders().size(), 2, waitMs);
        const QJsonObject automatic = printedOrders().last();
        QCOMPARE(automatic.value(u"orderTagList"_qs).toArray().first().toObject().value(u"orderNameId"_qs).toString(),
                 u"2002"_qs);
        QCOMPARE(room.contents(), (QStringList{u"12"_qs, u"8"_qs}));
        const QString secondId = room.state.comments.last().id;
        QTRY_COMPARE_WITH_TIMEOUT(room.history.rowState(secondId).value(u"state"_qs).toString(), u"sent"_qs, waitMs);
        QCOMPARE(room.history.account(), u"10001"_qs);

        // The push connection drops: the first step of the ladder (2 s) reconnects.
        const int connectionsBefore = m_tiktok->connectionCount();
        // Forgets the waits asked for so far, so that the comparison below sees only the ladder's
        // own.
        room.clock.requested.clear();
        m_tiktok->dropConnections();
        QTRY_COMPARE_WITH_TIMEOUT(room.state.reconnectCount, 1, waitMs);
        QCOMPARE(room.state.roomStatusText, u"第 1 次重连"_qs);
        // The clock is moved only once something sleeps on it. A step of 2000 ms made earlier
        // would be over before the wait began, and the reconnect would never come.
        QTRY_COMPARE_WITH_TIMEOUT(room.clock.sleeping, 1, waitMs);
        QCOMPARE(room.clock.requested, QList<qint64>{2000});
        room.clock.advance(2000);
        QTRY_COMPARE_WITH_TIMEOUT(m_tiktok->connectionCount(), connectionsBefore + 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(room.state.socketStatus, LiveSocketStatus::Open, waitMs);
        // A reconnect that succeeds sets the count back to 0; one that gives up leaves it
        // standing, as the ladder test shows with 3.
        QCOMPARE(room.state.reconnectCount, 0);
        // The reconnect renews the print session: the same sorting batch goes on.
        QCOMPARE(room.state.sortBatchId, batchId);
        QCOMPARE(room.contents(), (QStringList{u"12"_qs, u"8"_qs}));
        QTRY_VERIFY_WITH_TIMEOUT(m_tiktok->hasOpenConnection(), waitMs);
        m_tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(3, u"9"_qs)}));
        // The room is still in automatic mode, so the third label comes without a click and shows
        // that both capture and printing survived the drop.
        QTRY_COMPARE_WITH_TIMEOUT(room.transport->writes.size(), 3, waitMs);

        // The finish ends the live on the service once; leaving the page afterwards asks nothing more.
        const QString currentRecordId = room.state.liveRecordId;
        // The record id was read just before this, because finishing empties it in the state.
        waitForTask(room.controller.finishLive());
        QCOMPARE(m_backend.requestsTo(kFinishPrefix + currentRecordId.toUtf8()).size(), 1);
        QVERIFY(room.state.liveRecordId.isEmpty());
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Idle);
        room.controller.handleLiveRoomsDisappear();
        // That nothing more is sent cannot be waited for as a condition, so the event loop gets a
        // short while in which a second finish would show up.
        QTest::qWait(50);
        QCOMPARE(allFinishes(), 1);
        // Checked last, so that it covers both the first connection and the one after the drop.
        QVERIFY2(m_tiktok->protocolErrors().isEmpty(), qPrintable(m_tiktok->protocolErrors().join(u", ")));
    }

    // A viewer whose handle runs to a hundred thousand characters still gets the label, the handle
    // kept to a name's length.
    void aViewerWithAnEndlessHandleIsPrinted()
    {
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path());
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        room.setAutomatic(true);
        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Open);
        QTRY_VERIFY_WITH_TIMEOUT(m_tiktok->hasOpenConnection(), waitMs);

        // A viewer and an order of its own: none an earlier live in this program already printed.
        FakeTikTokChat chat = viewerChat(41, u"9"_qs);
        // Only the handle is made long; the content stays an ordinary order, so a missing label
        // could only come from the handle.
        chat.handle = QString(100'000, u'h');
        m_tiktok->sendBinary(FakeTikTok::chatFrame({chat}));
        QTRY_COMPARE_WITH_TIMEOUT(room.contents(), QStringList{u"9"_qs}, waitMs);
        // Taken by value, since the waits below run the event loop, which may change the list.
        const LiveComment comment = room.state.comments.first();
        QTRY_COMPARE_WITH_TIMEOUT(room.transport->writes.size(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(room.history.rowState(comment.id).value(u"state"_qs).toString(), u"sent"_qs, waitMs);
        // The handle reaches the comment in two fields, and both must be cut to the limit. The
        // order sent to the back-end is then compared with the cut value, not with the 100,000
        // characters.
        QCOMPARE(comment.userAccountName, QString(ViewerText::maximumNameLength, u'h'));
        QCOMPARE(comment.shortId, QString(ViewerText::maximumNameLength, u'h'));
        QCOMPARE(printedOrders().size(), 1);
        QCOMPARE(printedOrders().first().value(u"orderTagList"_qs).toArray().first().toObject().value(u"shortId"_qs).toString(),
                 comment.shortId);
    }

    void pipelineErrorsAreToldApart_data()
    {
        // The error travels as an exception_ptr, so one column can hold exceptions of unrelated
        // types. The enums are columns of int and are cast back to int for the comparison.
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("written");
        using Kind = LivePrintPipelineError::Kind;
        const auto failure = [](LivePrintSubmissionOutcome outcome, std::exception_ptr underlying) {
            return std::make_exception_ptr(LivePrintFailure(outcome, std::move(underlying)));
        };
        // A LivePrintFailure brings its own outcome, and the text is that of the exception it
        // wraps. This row and the next differ in outcome to show that it is passed on; for the
        // other exception types the outcome is unknown.
        QTest::newRow("print failure, unknown")
            << failure(LivePrintSubmissionOutcome::unknown, std::make_exception_ptr(CommentError(u"答复丢失"_qs)))
            << int(Kind::printFailure) << int(LivePrintSubmissionOutcome::unknown) << u"答复丢失"_qs << qint64(0);
        QTest::newRow("print failure, stored")
            << failure(LivePrintSubmissionOutcome::resolvedNotSent, std::make_exception_ptr(CommentError(u"未发送"_qs)))
            << int(Kind::printFailure) << int(LivePrintSubmissionOutcome::resolvedNotSent) << u"未发送"_qs << qint64(0);
        QTest::newRow("cancellation") << std::make_exception_ptr(CancellationError()) << int(Kind::cancellation)
                                      << int(LivePrintSubmissionOutcome::unknown) << u"cancelled"_qs << qint64(0);
        QTest::newRow("driver uncertain")
            << std::make_exception_ptr(PrintTransportError::driverSubmissionUncertain(u"驱动未确认"_qs))
            << int(Kind::driverSubmissionUncertain) << int(LivePrintSubmissionOutcome::unknown) << u"驱动未确认"_qs
            << qint64(0);
        // With 3 of 10 bytes written, the count is added to the message and also reported as a
        // number. The other rows report 0.
        QTest::newRow("transfer stopped")
            << std::make_exception_ptr(PrintTransportError::transportFailed(u"传输中断"_qs, 3, 10))
            << int(Kind::transportFailed) << int(LivePrintSubmissionOutcome::unknown) << u"传输中断（已写入 3/10 字节）"_qs
            << qint64(3);
        // A type the classifier does not know still gives a report, with the text of what().
        QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("boom")) << int(Kind::other)
                                       << int(LivePrintSubmissionOutcome::unknown) << u"boom"_qs << qint64(0);
    }

    void pipelineErrorsAreToldApart()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(int, kind);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        QFETCH(qint64, written);
        // Called without a Room: the result depends on the exception alone.
        const LivePrintPipelineError report = LivePrintSubmitter::classify(error);
        QCOMPARE(int(report.kind), kind);
        QCOMPARE(int(report.outcome), outcome);
        QCOMPARE(report.text, text);
        QCOMPARE(report.written, written);
        QVERIFY(!report.typeName.isEmpty());
    }

    // The engine's bookkeeping on the real history: a row shown as sent before, the visible record.
    void theEngineHistoryKeepsRowsOnTheController()
    {
        LivePrintHistoryController history;
        // Calls go through the interface the engine uses, while rowState() and latestEvent() below
        // read the same object from the controller's side.
        LivePrintHistoryRecording &recorder = history;
        recorder.configure(u"10001"_qs);
        QCOMPARE(recorder.account(), u"10001"_qs);
        LivePrintHistoryRecord seed;
        seed.id = u"record-1"_qs;
        seed.sessionID = u"session-1"_qs;
        // A fixed moment in UTC, so the test does not depend on the machine's clock or time zone.
        seed.received = HistoryTime::fromDateTime(QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc()));
        seed.user = u"观众"_qs;
        seed.content = u"12"_qs;
        // Opening a record makes it known but not yet visible: contains() is true while the
        // visible state and record id stay empty until the first transition.
        recorder.openRecord(u"c-1"_qs, u"c-1"_qs, seed, u"attempt-1"_qs, false);
        QVERIFY(recorder.contains(u"c-1"_qs));
        QVERIFY(!recorder.visibleState(u"c-1"_qs));
        QVERIFY(!recorder.visibleRecordID(u"c-1"_qs));

        LivePrintHistorySnapshot snapshot;
        snapshot.mode = LivePrintModes::toString(LivePrintMode::Automatic);
        recorder.transition(u"c-1"_qs, LivePrintHistoryState::waiting, u"received"_qs, u"已接收"_qs, snapshot, std::nullopt,
                            std::nullopt, std::nullopt, false);
        QCOMPARE(recorder.visibleState(u"c-1"_qs), std::optional(LivePrintHistoryState::waiting));
        QCOMPARE(recorder.visibleRecordID(u"c-1"_qs), std::optional(u"record-1"_qs));
        // The same state again is not a new event; after forgetting the last one it is.
        const QVariantMap before = history.rowState(u"c-1"_qs);
        // The same comment is opened again under a new attempt, this time with the last flag set,
        // and its latest event is gone afterwards. The row was copied before this call, so the
        // final check still reads waiting.
        recorder.openRecord(u"c-1"_qs, u"c-1"_qs, seed, u"attempt-2"_qs, true);
        QVERIFY(!history.latestEvent(u"c-1"_qs));

        // This comment was never opened. It gets a visible sent state with no record behind it, so
        // contains() stays false.
        recorder.markRowSentBefore(u"c-2"_qs, u"此条弹幕此前已发送。"_qs, snapshot);
        QCOMPARE(recorder.visibleState(u"c-2"_qs), std::optional(LivePrintHistoryState::sent));
        QVERIFY(!recorder.contains(u"c-2"_qs));
        QCOMPARE(before.value(u"state"_qs).toString(), u"waiting"_qs);
    }

    // The ladder through the real coordinator with a scripted adapter: 2, 4 and 8 s, then it gives up.
    void theReconnectLadderGivesUpAfterThreeAttempts()
    {
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path(), scripted);
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Open);
        QCOMPARE(m_tiktok->connectionCount(), 0); // the platform's own receiver never ran

        scripted->deliver(scripted->chat(u"m1"_qs, u"5"_qs, u"3001"_qs));
        // Compared without waiting, because deliver() calls the handler directly and the comment
        // is listed before it returns.
        QCOMPARE(room.contents(), QStringList{u"5"_qs});

        // Each connect takes one failure from the front, so three entries fail exactly the three
        // retries. They are set after startLive(), whose own connect has to succeed.
        scripted->connectFailures = {CommentAdapterError::Kind::notImplemented,
                                     CommentAdapterError::Kind::notImplemented,
                                     CommentAdapterError::Kind::notImplemented};
        room.clock.requested.clear();
        scripted->report(CommentStatus::disconnected);
        const QList<qint64> steps{2000, 4000, 8000};
        for (int i = 0; i < steps.size(); ++i) {
            // Waits for the next sleep to be asked for before moving the clock by its length. In
            // the first round that is 2000 ms, after which connects goes from 1 to 2; the third
            // round waits 8000 ms and ends at 4.
            QTRY_COMPARE_WITH_TIMEOUT(room.clock.requested.size(), qsizetype(i + 1), waitMs);
            QCOMPARE(room.clock.requested.last(), steps.at(i));
            room.clock.advance(steps.at(i));
            QTRY_COMPARE_WITH_TIMEOUT(scripted->connects, i + 2, waitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(room.state.roomStatusText, u"重连失败"_qs, waitMs);
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Error);
        // The whole list is compared again after the ladder gave up, so a fourth wait would be
        // noticed. The 4 connects are the first one and three retries.
        QCOMPARE(room.clock.requested, (QList<qint64>{2000, 4000, 8000}));
        QCOMPARE(scripted->connects, 4);
        QCOMPARE(room.state.reconnectCount, 3);
        // The live stays open for the merchant to finish.
        QVERIFY(!room.state.liveRecordId.isEmpty());
        QCOMPARE(allFinishes(), 0);
    }

    // End live and Start live again in the same sorting batch: the ended live's session stays
    // ended, and the new live's records go into a session of its own, running until it ends.
    void aLiveStartedAgainInItsBatchHasASessionOfItsOwn()
    {
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path(), scripted);
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        room.setAutomatic(true);
        // Without a printer the orders are recorded but stay waiting, so the test is about
        // sessions alone.
        room.state.setConnectedPrinter(QString(), QString());
        LivePrintHistoryStore &store = room.history.store();
        // Whether each session is listed ended, after an order of the running live was recorded.
        const auto endedAfterAnOrder = [&](const QString &comment, const QStringList &ids, QList<bool> &ended) {
            // The result goes out through a parameter because the QVERIFY macros return without a
            // value, so the lambda must return void. A check that fails in here leaves the list
            // short, and the caller's comparison then fails as well.
            scripted->deliver(scripted->chat(comment, u"5"_qs, u"3001"_qs));
            QTRY_VERIFY_WITH_TIMEOUT(room.history.states().contains(room.state.comments.last().id), waitMs);
            // Writes out what is still held back, so that the load below sees the order just
            // recorded.
            store.flush();
            const auto stored = waitForTask(store.loaded(room.history.account(), {}, 1000, 0));
            QVERIFY(!stored.error);
            for (const QString &id : ids) {
                const auto found = std::find_if(stored.sessions.cbegin(), stored.sessions.cend(),
                                                [&id](const LivePrintHistorySession &s) { return s.id == id; });
                QVERIFY(found != stored.sessions.cend());
                ended.append(found->ended.has_value());
            }
        };
        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        const QString batch = room.state.sortBatchId;
        const QString first = room.history.sessionID(batch);
        QList<bool> ended;
        endedAfterAnOrder(u"first"_qs, {first}, ended);
        QCOMPARE(ended, QList<bool>{false});
        waitForTask(room.controller.finishLive());
        QVERIFY(room.state.liveRecordId.isEmpty());

        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        // The same batch but a different session id: the batch alone does not identify a session,
        // and a lookup by batch gives the session of the latest live.
        QCOMPARE(room.state.sortBatchId, batch);
        const QString second = room.history.sessionID(batch);
        QVERIFY(second != first);
        // The helper appends, so the answers from the first live have to go.
        ended.clear();
        endedAfterAnOrder(u"second"_qs, {first, second}, ended);
        // In the order of the ids passed in: the first session is ended, the second still runs.
        QCOMPARE(ended, (QList<bool>{true, false}));
        QCOMPARE(room.history.seed(room.state.comments.last().id)->sessionID, second);
        waitForTask(room.controller.finishLive());
    }

    // An order waiting when the live ends is cancelled; only a connection that drops while the
    // live goes on leaves it waiting for the connection.
    void waitingOrdersWhenTheConnectionStops_data()
    {
        QTest::addColumn<bool>("endLive");
        QTest::addColumn<QString>("latestReason");
        QTest::newRow("end live") << true << u"cancelled"_qs;
        QTest::newRow("connection dropped") << false << u"connection_paused"_qs;
    }

    void waitingOrdersWhenTheConnectionStops()
    {
        QFETCH(bool, endLive);
        QFETCH(QString, latestReason);
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path(), scripted);
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        room.setAutomatic(true);
        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Open);
        // Read while the live runs; the stored records are filtered by it after the live may have
        // ended.
        const QString session = room.history.sessionID(room.state.sortBatchId);

        // No printer: the order waits.
        room.state.setConnectedPrinter(QString(), QString());
        scripted->deliver(scripted->chat(u"w1"_qs, u"5"_qs, u"3001"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(room.state.comments.size(), qsizetype(1), waitMs);
        const QString commentId = room.state.comments.first().id;
        QTRY_VERIFY_WITH_TIMEOUT(room.history.visibleState(commentId) == std::optional(LivePrintHistoryState::waiting),
                                 waitMs);

        if (endLive) {
            waitForTask(room.controller.finishLive());
            QVERIFY(room.state.liveRecordId.isEmpty());
        } else {
            scripted->report(CommentStatus::disconnected);
            // Shows that the drop has been handled before the history is read.
            QTRY_COMPARE_WITH_TIMEOUT(room.state.reconnectCount, 1, waitMs);
        }

        LivePrintHistoryStore &store = room.history.store();
        store.flush();
        LivePrintHistoryStore::Filters filters;
        filters.session = session;
        const auto stored = waitForTask(store.loaded(room.history.account(), filters, 10, 0));
        QVERIFY(!stored.error);
        QCOMPARE(stored.records.size(), qsizetype(1));
        QStringList reasons;
        for (const LivePrintHistoryEvent &event : stored.records.first().events)
            reasons.append(event.reason);
        QVERIFY2(reasons.last() == latestReason, qPrintable(reasons.join(u", ")));
        // Checks the whole list, not just its end: an order cancelled by the end of the live must
        // not have been paused for the connection on the way.
        QCOMPARE(reasons.contains(u"connection_paused"_qs), !endLive);
        if (!endLive) {
            // The reconnect's wait ends before the room does, not with the test's clock: the live
            // ends, and its time passes.
            waitForTask(room.controller.finishLive());
            // More than the ladder's first step of 2 s, so the sleep still pending runs out while
            // the room exists.
            room.clock.advance(10'000);
            QTRY_COMPARE_WITH_TIMEOUT(room.clock.sleeping, 0, waitMs);
        }
    }

    // An account change while the connection is being validated ends the wait at once: the
    // connection is cancelled and the readiness time-out never shows.
    void closingDuringValidationCancelsTheConnection()
    {
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        // The adapter then reports connecting but never living, which holds startLive() in its
        // validation.
        scripted->holdLiving = true;
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path(), scripted);
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        bool ended = false;
        // The lambda captures nothing and takes what it needs as parameters. Parameters live in
        // the coroutine's frame, whereas captures would go with the temporary closure while the
        // coroutine is still suspended.
        auto start = [](LiveSessionController &controller, RoomListItem item, bool &done) -> QCoro::Task<> {
            // A start that is broken off may return or throw; either way the flag is set, since
            // the test asks only when it ends.
            try {
                auto starting = controller.startLive(std::move(item), fixedContext());
                co_await std::move(starting);
            } catch (...) {
            }
            done = true;
        }(room.controller, tiktokRoom, ended);
        // The account changes only after the adapter was asked to connect, so that there is a
        // connection to cancel.
        QTRY_COMPARE_WITH_TIMEOUT(scripted->connects, 1, waitMs);
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Connecting);
        room.controller.resetForAccountChange();
        // Well inside the 20 s readiness wait, which would otherwise end it.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10'000);
        QCOMPARE(scripted->cancels, 1);
        QVERIFY(!room.page.toasts.contains(CommentSessionCoordinator::timeoutText()));
        QVERIFY(!room.page.errorText.contains(CommentSessionCoordinator::timeoutText()));
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Idle);
        // The record the start made does not stay open on the service.
        QTRY_COMPARE_WITH_TIMEOUT(allFinishes(), 1, waitMs);
    }

    // A hidden page keeps capturing and printing; its comments wait off screen until it shows again.
    void aHiddenPageKeepsPrinting()
    {
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path(), scripted);
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        room.setAutomatic(true);
        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        room.page.active = false;
        scripted->deliver(scripted->chat(u"m1"_qs, u"5"_qs, u"3001"_qs));
        // The label is printed although the comment is not on screen, so printing must not depend
        // on the visible list.
        QTRY_COMPARE_WITH_TIMEOUT(room.transport->writes.size(), 1, waitMs);
        QVERIFY(room.state.comments.isEmpty());
        QCOMPARE(room.state.pendingComments.size(), 1);
        room.page.active = true;
        // Setting the flag on the page double tells nobody, so the test asks for the flush itself.
        room.controller.flushPendingComments();
        QCOMPARE(room.contents(), QStringList{u"5"_qs});
        QVERIFY(room.state.pendingComments.isEmpty());
        QCOMPARE(allFinishes(), 0);
    }

    // A busy automatic live: orders arrive at 100 a second and print as fast as the road allows.
    // The history keeps every order's record whole, from its reception to its label, and says
    // nothing was left unsaved.
    void aBusyAutomaticLiveKeepsEveryRecord()
    {
        // 1500 orders, one each 10 ms, take about 15 s to arrive.
        constexpr int kOrders = 1500;
        constexpr int kIntervalMs = 10;
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path(), scripted);
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        room.setAutomatic(true);
        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Open);
        const QString session = room.history.sessionID(room.state.sortBatchId);

        // Delivered by the clock, so a late tick makes up for what it missed.
        int delivered = 0;
        QElapsedTimer since;
        since.start();
        QTimer feed;
        // Coarse timers, Qt's default, may drift by a share of the interval; the feed is meant to
        // keep to its 10 ms.
        feed.setTimerType(Qt::PreciseTimer);
        feed.setInterval(kIntervalMs);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            // How many orders should be out by now: 1 at 0 ms and 4 at 35 ms, so a tick that late
            // delivers all that are missing. The minimum stops the count at 1500.
            const int due = std::min(kOrders, int(since.elapsed() / kIntervalMs) + 1);
            // Message id and viewer are new for each order, so none counts as seen already. Only
            // the content repeats, running from 1 to 90.
            for (; delivered < due; ++delivered)
                scripted->deliver(scripted->chat(u"busy-%1"_qs.arg(delivered), QString::number(1 + delivered % 90),
                                                 QString::number(50000 + delivered)));
            if (delivered == kOrders)
                feed.stop();
        });
        feed.start();
        QTRY_COMPARE_WITH_TIMEOUT(delivered, kOrders, 120'000);
        // A much longer limit than for the deliveries, as printing may lag far behind the
        // arrivals.
        QTRY_COMPARE_WITH_TIMEOUT(room.transport->writes.size(), kOrders, 600'000);
        QTRY_VERIFY_WITH_TIMEOUT(room.state.printingCommentIds.isEmpty(), waitMs);

        LivePrintHistoryStore &store = room.history.store();
        store.flush();
        LivePrintHistoryStore::Filters filters;
        filters.session = session;
        // Room for twice the orders, so that duplicate records would raise the count above 1500
        // instead of being cut off.
        const auto stored = waitForTask(store.loaded(room.history.account(), filters, kOrders * 2, 0));
        QVERIFY(!stored.error);
        QCOMPARE(stored.records.size(), qsizetype(kOrders));
        for (const LivePrintHistoryRecord &record : stored.records) {
            QStringList reasons;
            for (const LivePrintHistoryEvent &event : record.events)
                reasons.append(event.reason);
            // Content and reasons go into each failure message, so that one bad record among 1500
            // can be recognised.
            const QString told = record.content + u": "_qs + reasons.join(u", ");
            // value(0) gives an empty string for a record without events, so the check fails with
            // its message where first() would not be allowed.
            QVERIFY2(reasons.value(0) == u"received", qPrintable(told));
            QVERIFY2(reasons.contains(LivePrintHistoryStore::requestLeavingReason), qPrintable(told));
            QVERIFY2(record.latest().state == LivePrintHistoryState::sent, qPrintable(told));
            // Compared with a filled optional, so a record with no answer fails just as one that
            // says false does.
            QVERIFY2(record.hasSent == std::optional(true), qPrintable(told));
        }
        // Complete records are not enough: the store must also report no gap, nothing still to be
        // saved and no failed storage for this account.
        QVERIFY(!store.hasCoverageGap(room.history.account()));
        QVERIFY(!store.isWaitingToSave(room.history.account()));
        QVERIFY(!room.history.storageFailed());
        QCOMPARE(allFinishes(), 0);
    }

    // A terminal status from the platform ends the live on the service exactly once.
    void aStoppedBroadcastFinishesOnce()
    {
        auto scripted = std::make_shared<ScriptedCommentAdapter>();
        m_room = std::make_unique<Room>(*m_client, m_printRoot.path(), scripted);
        Room &room = *m_room;
        const RoomListItem tiktokRoom = fixtureRoom(u"room-tt"_qs);
        room.select(tiktokRoom);
        waitForTask(room.controller.startLive(tiktokRoom, fixedContext()));
        const QString recordId = room.state.liveRecordId;
        // Both reports are made in one go, with no turn of the event loop between them, so the
        // second comes before the first finish can have been answered.
        scripted->report(CommentStatus::stopped);
        scripted->report(CommentStatus::stopped);
        QTRY_VERIFY_WITH_TIMEOUT(room.state.liveRecordId.isEmpty(), waitMs);
        // The record id is emptied and the finishing flag cleared separately; the requests are
        // counted only when both are done.
        QTRY_VERIFY_WITH_TIMEOUT(!room.state.isFinishingTerminal, waitMs);
        QCOMPARE(m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), 1);
        QCOMPARE(allFinishes(), 1);
        // A broadcast ended by the platform leaves Closed, whereas the merchant's own finish
        // leaves Idle and a ladder that gave up leaves Error.
        QCOMPARE(room.state.socketStatus, LiveSocketStatus::Closed);
    }
};

NIMBREL_TEST_MAIN(TestLiveRoad)

} // namespace tst_liveroad

#include "tst_liveroad.moc"
