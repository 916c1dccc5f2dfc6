/*
 * Runs the live decision engine together with the real SQLite history store and the real print
 * pipeline, and checks both which labels reach the printer and what the history says about each
 * order. A rig builds the whole chain for one simulated run: a comment goes into the engine, which
 * notes its decisions through the history controller and hands prints to the submitter, the
 * pipeline and the queue, ending in a recording transport. Scheduling follows a manually advanced
 * clock, while the store, the service requests and the prints take real time, so tests advance the
 * clock and then poll for the result. The back-end double and the signed-in client are shared by
 * the tests, and the fixture and request log are reset before each one. Two rigs built one after
 * the other over the same history folder stand for a restart of the application.
 */
#include "LiveEngineDoubles.h"

#include "api/APIError.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "printing/PrintEngineError.h"
#include "fakes/FakeBackend.h"
#include "live/LiveDecisionEngine.h"
#include "live/LiveDecisionEngineSteps.h"
#include "live/LiveRoomState.h"
#include "support/AutomaticLive.h"
#include "live/wiring/LivePrintSubmitter.h"
#include "models/AccountModels.h"
#include "pipeline/RecordingPrintTransport.h"
#include "platform/AppPaths.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/pipeline/LivePrintPipeline.h"
#include "printing/pipeline/PrintQueue.h"
#include "printing/pipeline/NimbrelPrintStorage.h"
#include "support/TaskWait.h"
#include "support/SignedInClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include "runner/TestRegistry.h"
#include "support/StandardMetaTypes.h"
#include <QUuid>

#include <sqlite3.h>

namespace tst_livewiring {

namespace {
// Fixed start of the manual clock, so times in the history can be checked exactly: a comment said
// at once is received at t0, and a 5 s delay gives a deadline of t0 plus 5 s.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
const QString kAccount = u"u1"_qs;
const QString kRoom = u"room-tt"_qs;
const QString kPrinter = u"usb:printer-1"_qs;
const QByteArray kV3Path = "/app/cvLiveTag/printLiveTagV3";
// Reasons the pipeline reports as progress, as opposed to decisions of the engine. trail() drops
// these and stages() keeps only these, so a new stage that is not added here would appear in
// trail() and break its exact comparisons.
const QSet<QString> kStages = {u"pipeline_enter"_qs, u"pipeline_acquired"_qs, u"api_started"_qs, u"api_completed"_qs,
                               u"queue_enter"_qs,    u"queue_acquired"_qs,    u"encode_started"_qs, u"encoded"_qs,
                               u"usb_send_started"_qs, u"usb_sent"_qs,        u"driver_sent"_qs,  u"batch_complete"_qs};
// Limit in real milliseconds for polling, unrelated to the manual clock. Advancing the test's
// clock does not shorten these waits.
constexpr int kWaitMs = 20000;

// The room's label: the commenter's short id and the amount, both as printer text.
QString labelTemplate()
{
    // The two elements sit at different heights, 0.1 and 0.5, and both are present because
    // labels() names a label by exactly these two values, short id and amount.
    const QJsonArray elements{
        QJsonObject{{u"tagElementType"_qs, u"UNIQUE_NUMBER"_qs}, {u"x"_qs, 0}, {u"y"_qs, 0.1}, {u"fontSize"_qs, 24},
                    {u"bond"_qs, 0}},
        QJsonObject{{u"tagElementType"_qs, u"AMOUNT"_qs}, {u"x"_qs, 0}, {u"y"_qs, 0.5}, {u"fontSize"_qs, 24},
                    {u"bond"_qs, 0}}};
    // The 40 by 30 size has to agree with the print configuration in WiredRig and with the SIZE
    // header that labels() looks for. The TSPL instruction type likewise agrees with the device
    // the rig connects.
    const QJsonObject layout{{u"tagWidth"_qs, 40}, {u"tagHeight"_qs, 30}, {u"dpi"_qs, 203},
                             {u"instructionType"_qs, u"TSPL"_qs}, {u"elements"_qs, elements}};
    return QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact));
}

// The engine on the real history store (a SQLite file in the test's folder) and the real live
// print pipeline, which asks the back-end double and prints into a recording printer service.
struct WiredRig {
    // Members are destroyed in reverse order of declaration, so the folder comes first in order to
    // outlive the store that keeps its database file in it.
    QTemporaryDir folder;
    // The room's print configuration the live refers to.
    LiveRoomPrintConfigState config;
    // Declared ahead of the store and the controller because the time function given to both reads
    // this clock through the rig.
    ManualLiveClock clock{t0};
    std::unique_ptr<LivePrintHistoryStore> store;
    std::unique_ptr<LivePrintHistoryController> controller;
    // Shared with the queue and the pipeline, and kept here so a test can set the connected
    // device, plan failures by send index in failSendAt, and read what was written. A send that
    // was made to fail does not appear in its writes.
    std::shared_ptr<RecordingPrintTransport> transport = std::make_shared<RecordingPrintTransport>();
    std::unique_ptr<PrintQueue> queue;
    std::unique_ptr<LivePrintPipeline> pipeline;
    std::unique_ptr<LivePrintSubmitter> submitter;
    FakeSession session;
    FakeFeedback feedback;
    std::unique_ptr<LiveRoomState> state;
    std::unique_ptr<LiveDecisionEngine> engine;
    // Gives a test direct access to single engine steps, for cases that should not go through the
    // intake of a comment. The wrapper refers to the rig's engine, so it must not be used after
    // the engine is reset.
    LiveDecisionEngineSteps steps() { return LiveDecisionEngineSteps(*engine); }

    // `historyFolder`: one an earlier run of the application used as well.
    explicit WiredRig(const APIClient &client, const QString &historyFolder = {})
    {
        // Store and controller get the same time source, so stored times follow the test's clock
        // and not the computer's. The lambda holds the rig's address, which means a rig has to
        // stay where it was built.
        const auto now = [this] { return HistoryTime::fromDateTime(clock.now()); };
        // Without a folder of its own the run starts with an empty history that disappears with
        // the rig. A test that simulates a restart passes the same path to both rigs, and the
        // second one then reads what the first one stored.
        store = std::make_unique<LivePrintHistoryStore>(historyFolder.isEmpty() ? folder.filePath(u"PrintHistory"_qs)
                                                                                : historyFolder);
        store->setClockForTesting(now);
        controller = std::make_unique<LivePrintHistoryController>(*store);
        controller->setClockForTesting(now);
        // The device has the same id as the printer the live is started with below. The tests for
        // a changed printer work by making these two differ from what a kept label was made for.
        transport->device = PrintTransportDevice{kPrinter, u"Generic Label"_qs, std::nullopt, std::nullopt, u"TSPL"_qs};
        queue = std::make_unique<PrintQueue>(transport);
        pipeline = std::make_unique<LivePrintPipeline>(*queue, transport);
        submitter = std::make_unique<LivePrintSubmitter>(*pipeline, [client] { return client; });

        state = std::make_unique<LiveRoomState>(folder.filePath(u"root"_qs));
        LiveRoomState &s = *state;
        // The names here differ from the transport's device name on purpose of use: messages about
        // a kept label quote "Label Printer", the name given to the live, and not "Generic Label".
        // The record id "lr-1" is what the reconnect case later replaces with "lr-2".
        startAutomaticLive(s, {kAccount, kRoom, u"直播间一"_qs, u"sb-1"_qs, u"lr-1"_qs, kPrinter, u"Label Printer"_qs});
        // Same size as the room's template. The state receives a pointer to this member, so a test
        // changes the label size simply by writing to config, and config is declared before state
        // so that it outlives it.
        config.printTagWidth = 40;
        config.printTagHeight = 30;
        s.setPrintConfig(&config);
        // The session double is a plain member that exists before the state does, so it is pointed
        // at the state here, before the engine is built with it.
        session.state = state.get();
        engine = std::make_unique<LiveDecisionEngine>(
            s, LiveDecisionEngine::Services{clock, *controller, *submitter, session, feedback});
    }

    ~WiredRig()
    {
        // The order matters. The transport is let go first so that nothing stays held in it, then
        // the engine is destroyed so that it takes no further decisions, and only then is the
        // store flushed. A later rig over the same folder relies on that flush to find this run's
        // records.
        transport->unstall();
        transport->release();
        engine.reset();
        store->flush();
    }

    LiveComment comment(const QString &id, const QString &content, const QString &user, bool fan = false) const
    {
        // The id doubles as message id, so saying the same id again stands for the service sending
        // the same message again; a test that wants a new row for an old message changes messageId
        // alone. The short id is derived from the user: user "nf" with content "12" ends up as the
        // label "s-nf 12".
        LiveComment c;
        c.id = id;
        c.messageId = id;
        c.platform = u"tiktok"_qs;
        c.user = u"买家"_qs + user;
        c.content = content;
        c.danmuUserId = user;
        c.shortId = u"s-"_qs + user;
        c.roomId = u"7000"_qs;
        c.fansStatus = fan ? u"1"_qs : u"0"_qs;
        c.printBatchId = state->sortBatchId;
        c.guardCountedAt = clock.now();
        return c;
    }

    void say(const LiveComment &c)
    {
        // Settling after the intake lets a test look at the result in its next statement, such as
        // the length of the priority queue, without polling. Printing is not covered by this and
        // still has to be waited for.
        engine->intakeComment(c);
        ManualLiveClock::settle();
    }

    // Returns a copy of the comment as it is now, so a poll has to call this again each time. An
    // unknown id gives a default comment, whose flags then decide the check instead of an invalid
    // access.
    LiveComment listed(const QString &id) const { return state->currentComment(id).value_or(LiveComment{}); }

    // The labels the printer received, in order, each named by what the service was asked to put
    // on it ("short id amount"): one request, one label.
    QStringList labels(const FakeBackend &backend) const
    {
        // Built from the requests and not from the printed bytes, since the request carries short
        // id and amount as readable fields. Only the first entry of orderTagList is read, in line
        // with one label for each request.
        QStringList result;
        const auto requests = backend.requestsTo(kV3Path);
        for (const auto &request : requests) {
            const QJsonObject tag =
                FakeBackend::jsonBody(request).toObject().value(u"orderTagList"_qs).toArray().at(0).toObject();
            result.append(tag.value(u"shortId"_qs).toString() + u' ' + tag.value(u"amount"_qs).toString());
        }
        // A difference between requests and writes becomes an extra entry, so an ordinary list
        // comparison catches it. When the printer takes nothing of b's label the result is "s-b
        // 12" followed by "0 labels written", which one test expects literally. The request log
        // belongs to the shared back end, so it must be cleared between two rigs of one test.
        if (transport->writes.size() != requests.size())
            result.append(u"%1 labels written"_qs.arg(transport->writes.size()));
        for (const auto &write : transport->writes) {
            if (!write.bytes.startsWith("SIZE 40.000 mm,30.000 mm"))
                result.append(u"not a label"_qs);
        }
        return result;
    }

    // Every record of the account as the database holds it.
    QList<LivePrintHistoryRecord> stored() const { return loaded().records; }

    LivePrintHistoryStore::LoadResult loaded() const
    {
        // Pending notes are written out first, so the load that follows sees the decisions made up
        // to this call.
        store->flush();
        // The mutex and the result live on the heap and are shared with the callback. If the wait
        // below runs out and this function returns, a late answer still writes into valid memory.
        auto mutex = std::make_shared<QMutex>();
        auto result = std::make_shared<std::optional<LivePrintHistoryStore::LoadResult>>();
        store->load(kAccount, {}, 200, 0, [mutex, result](LivePrintHistoryStore::LoadResult loaded) {
            QMutexLocker lock(mutex.get());
            *result = std::move(loaded);
        });
        const auto done = [mutex, result] {
            QMutexLocker lock(mutex.get());
            return result->has_value();
        };
        // Waits by running the event loop, so an answer that needs this thread can arrive too. The
        // outcome is not looked at here because the missing value is dealt with below.
        static_cast<void>(QTest::qWaitFor(done, scaledWaitMs(kWaitMs)));
        QMutexLocker lock(mutex.get());
        // After a timeout the caller gets an empty result, which shows up in the tests as records
        // that are not there.
        return result->has_value() ? **result : LivePrintHistoryStore::LoadResult{};
    }

    std::optional<LivePrintHistoryRecord> record(const QString &id) const
    {
        // Each call reads the database anew, so the returned record is a snapshot. Tests use this
        // to compare a record before and after a click.
        for (const LivePrintHistoryRecord &r : stored()) {
            if (r.id == id)
                return r;
        }
        return std::nullopt;
    }
};

// "state:reason" of the record's decisions in order, without the pipeline's stage reports.
QStringList trail(const std::optional<LivePrintHistoryRecord> &record)
{
    // A missing record yields the single entry "no record", so that a failed comparison says so in
    // words. For a record that exists, an entry looks like "waiting:received" or "sent:sent".
    QStringList result;
    if (!record)
        return {u"no record"_qs};
    for (const LivePrintHistoryEvent &e : record->events) {
        if (!kStages.contains(e.reason))
            result.append(LivePrintHistoryStates::toString(e.state) + u':' + e.reason);
    }
    return result;
}

// The pipeline's stage reports of the record, in order.
QStringList stages(const std::optional<LivePrintHistoryRecord> &record)
{
    QStringList result;
    // A missing record is treated as one without events and gives an empty list here, unlike
    // trail().
    for (const LivePrintHistoryEvent &e : record ? record->events : QList<LivePrintHistoryEvent>{}) {
        if (kStages.contains(e.reason))
            result.append(e.reason);
    }
    return result;
}

QString rowState(const WiredRig &rig, const QString &commentId)
{
    // This is what the row in the list shows, taken from the controller and not from the database.
    // The two can differ: a comment printed earlier shows "sent" while nothing is stored for it.
    // The text is empty as long as the row has no state, which the bid round test takes as not yet
    // decided.
    return rig.controller->rowState(commentId).value(u"state"_qs).toString();
}
} // namespace

// Holds what is costly or global and therefore set up once: the support folder, the back-end
// double and the client. Everything that carries the state of a live is in a WiredRig, which each
// test that needs one builds for itself.
class TestLiveWiring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The redirect is process-wide and comes before anything else is started, so that default
        // paths resolve inside the temporary folder. The last test checks that the room's print
        // storage really lies there.
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        QVERIFY(m_backend.start());
        SignedIn::demoClient(m_backend, m_client);
    }

    void init()
    {
        // Qt Test calls this before each test function and also before each data row, so a row
        // never sees settings or requests left by the row before it.
        m_backend.state() = FakeBackend::defaultFixture();
        // Reading a nested QJsonObject gives a copy. The template therefore goes into the room,
        // the room back into the settings and the settings back into the state; leaving out one of
        // these inserts would lose the change.
        QJsonObject settings = m_backend.state().value(u"roomSettings"_qs).toObject();
        QJsonObject room = settings.value(kRoom).toObject();
        room.insert(u"templateLayout"_qs, labelTemplate());
        settings.insert(kRoom, room);
        m_backend.state().insert(u"roomSettings"_qs, settings);
        m_backend.clearRequests();
    }

    void automaticRoadPrintsFansFirstWithTheirHistory()
    {
        // Times on the test's clock: n1 is said at 0 s by a non-fan and has to wait until 5 s,
        // while f1 is said at 2 s by a fan and may go at once. So f1 overtakes n1 even though it
        // came later.
        WiredRig rig(*m_client);
        rig.state->settings.lightPriorityModeEnabled = true;
        rig.state->settings.lightPriorityDelaySeconds = 5;
        rig.say(rig.comment(u"n1"_qs, u"12"_qs, u"nf"_qs));
        // Carries no amount, so it must leave neither a label nor a record. The count of two
        // stored records near the end covers it.
        rig.say(rig.comment(u"x1"_qs, u"hello"_qs, u"nx"_qs));
        rig.clock.advance(2000);
        rig.say(rig.comment(u"f1"_qs, u"13"_qs, u"fa"_qs, true));
        // The scheduler looks at the queue every 0.1 s of the test's clock; the print itself takes real time.
        rig.clock.advance(100);
        QTRY_VERIFY_WITH_TIMEOUT(rig.listed(u"f1"_qs).printed, kWaitMs);
        QCOMPARE(rig.labels(m_backend), QStringList{u"s-fa 13"_qs});
        // The clock stands at 2.1 s here, well before n1's deadline at 5 s.
        QVERIFY(!rig.listed(u"n1"_qs).printed);

        // Moves the clock from 2.1 s to 12.1 s, past n1's deadline, so the delayed order may now
        // leave.
        rig.clock.advance(10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.listed(u"n1"_qs).printed, kWaitMs);
        // Time going on prints nothing more.
        rig.clock.advance(60000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.state->autoQueueCount, 0, kWaitMs);
        QCOMPARE(rig.labels(m_backend), (QStringList{u"s-fa 13"_qs, u"s-nf 12"_qs}));
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), qsizetype(2));

        // The automatic record's id can be derived from the comment id alone, so it can be looked
        // up even after the row has come to show another record.
        const auto nonFan = rig.record(rig.controller->automaticRecordID(u"n1"_qs));
        QCOMPARE(trail(nonFan), (QStringList{u"waiting:received"_qs, u"waiting:light_delay"_qs, u"waiting:dequeued"_qs,
                                             u"waiting:submission_started"_qs, u"sent:sent"_qs}));
        // Only the first and the last stage are checked, since what lies between them belongs to
        // the pipeline and not to the order of the decisions tested here.
        QCOMPARE(stages(nonFan).value(0), u"pipeline_enter"_qs);
        QCOMPARE(stages(nonFan).last(), u"batch_complete"_qs);
        QCOMPARE(nonFan->latest().state, LivePrintHistoryState::sent);
        QCOMPARE(nonFan->user, u"买家nf"_qs);
        QCOMPARE(nonFan->received, HistoryTime::fromDateTime(t0));
        // Event 1 is the light_delay decision. Its deadline is the time of receipt plus the
        // configured 5 s, not the time at which the order was really taken from the queue.
        QCOMPARE(nonFan->events.at(1).deadline, std::optional(HistoryTime::fromDateTime(t0.addSecs(5))));
        const auto fan = rig.record(rig.controller->automaticRecordID(u"f1"_qs));
        // The fan's second decision is "queued" where the other order had "light_delay"; from
        // "dequeued" on both take the same way.
        QCOMPARE(trail(fan), (QStringList{u"waiting:received"_qs, u"waiting:queued"_qs, u"waiting:dequeued"_qs,
                                          u"waiting:submission_started"_qs, u"sent:sent"_qs}));
        QVERIFY(fan->fan);
        // A comment without an amount has no record; each printed one has exactly its own.
        QCOMPARE(rig.stored().size(), qsizetype(2));
        QVERIFY(QFileInfo(rig.store->databasePath(kAccount)).isFile());
        QCOMPARE(rowState(rig, u"n1"_qs), u"sent"_qs);
        QCOMPARE(rowState(rig, u"f1"_qs), u"sent"_qs);
        QVERIFY(rig.feedback.busy.isEmpty());
    }

    void manualPrintPrintsOncePerClick()
    {
        WiredRig rig(*m_client);
        rig.state->setPrintMode(LivePrintMode::Manual);
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        rig.say(rig.comment(u"c1"_qs, u"12"_qs, u"v1"_qs));
        // In manual mode time alone must not print anything, so the label that appears later can
        // only come from the click.
        rig.clock.advance(30000);
        QVERIFY(rig.transport->writes.isEmpty());

        rig.engine->requestManualPrint(u"c1"_qs);
        rig.engine->requestManualPrint(u"c1"_qs); // the double click
        QTRY_VERIFY_WITH_TIMEOUT(rig.listed(u"c1"_qs).printed, kWaitMs);
        // The comment can be marked as printed while its id is still among those being printed.
        // The next click should count as a new one, so the test waits for both and not just for
        // the flag.
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty(), kWaitMs);
        const std::optional<QString> first = rig.controller->visibleRecordID(u"c1"_qs);
        QVERIFY(first);
        rig.clock.advance(30000);
        QCOMPARE(rig.labels(m_backend), QStringList{u"s-v1 12"_qs});
        QVERIFY(rig.feedback.toasts.contains(u"打印已发送"_qs));
        QCOMPARE(trail(rig.record(*first)), (QStringList{u"waiting:manual_clicked"_qs,
                                                         u"waiting:submission_started"_qs, u"sent:sent"_qs}));

        // A second click is a new decision: a new record, related to the first, and a second label.
        rig.engine->requestManualPrint(u"c1"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.transport->writes.size(), qsizetype(2), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty(), kWaitMs);
        // A click gets a record of its own and the row moves on to it, so the id is asked for
        // again. The first record's id is kept to check the link between the two.
        const std::optional<QString> second = rig.controller->visibleRecordID(u"c1"_qs);
        QVERIFY(second && *second != *first);
        const auto again = rig.record(*second);
        QCOMPARE(again->relatedRecordID, first);
        QCOMPARE(again->events.first().relatedID, first);
        QCOMPARE(trail(again), (QStringList{u"waiting:manual_clicked"_qs, u"waiting:submission_started"_qs,
                                            u"sent:sent"_qs}));
        QCOMPARE(rowState(rig, u"c1"_qs), u"sent"_qs);
        QCOMPARE(rig.labels(m_backend), (QStringList{u"s-v1 12"_qs, u"s-v1 12"_qs}));
    }

    // A decided round, its comments sent again over the same history file after a restart (a
    // joined live sends its last messages again): bids a=10, b=12 and c=11 (the winner printed, or
    // its printer took nothing), unique mode's a=12 and b=12, nine-grid's a=12, b=12 and c=13. An
    // order decided before (printed, failed, lost, refused as a repeat, or dropped by "don't
    // print") does not print by itself and says why; a printed winner still holds its unique key
    // and nine-grid position; fresh bids decide their round among themselves. "+ms" lets time pass
    // once what was said is settled.
    void aDecidedBidRoundStaysDecidedOverTheStoredHistory_data()
    {
        using L = QStringList;
        // "first" selects the mode and fate of the first run. A step in "replayed" is a one-letter
        // id, a slash and the amount, as in "a/10", or "+31000" to let that many milliseconds
        // pass. "labels" is what the second run may print, and each entry of "named" is the id,
        // then state and reason, then the message, joined by bars.
        QTest::addColumn<QString>("first");
        QTest::addColumn<L>("replayed");
        QTest::addColumn<L>("labels");
        QTest::addColumn<L>("named");
        // Two wordings share the reason bid_round_decided. This one is for a fresh bid that loses
        // the round now being decided, such as e with 5 against f with 8; the next one is for a
        // bid that had already lost before the restart. The unique and nine-grid texts below are
        // split in the same way.
        const QString decided = u"|skipped:bid_round_decided|竞拍已结束，本条未中选。请查看本轮中选任务及其打印结果。"_qs;
        const QString lost = u"|skipped:bid_round_decided|此条出价此前在竞拍中未中选，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString chosen = u"|skipped:cancelled|你此前已选择不打印此单，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString printed = u"|skipped:label_exists|此条弹幕的标签已打印或结果未知，不再自动打印。"_qs;
        const QString unique = u"|skipped:unique_repeat|孤品模式：与上一笔打印任务内容相同，本条已跳过。"_qs;
        const QString uniqueBefore = u"|skipped:unique_repeat|孤品模式：此条此前因与上一笔打印任务内容相同已跳过，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString grid = u"|skipped:nine_grid_repeat|九宫格模式：本轮已有相同组合的打印任务，本条已跳过。"_qs;
        const QString gridBefore = u"|skipped:nine_grid_repeat|九宫格模式：此条此前因本轮已有相同组合已跳过，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        // The bid of 9 wins although 10, 12 and 11 are said again beside it, because those three
        // were settled in the first run and d is the only one left to compete.
        QTest::newRow("winner printed, all again")
            << u"bid"_qs << L{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs, u"d/9"_qs} << L{u"s-d 9"_qs}
            << L{u"b"_qs + printed, u"a"_qs + lost, u"c"_qs + lost};
        QTest::newRow("winner printed, losers again") << u"bid"_qs << L{u"a/10"_qs, u"c/11"_qs, u"d/9"_qs}
                                                      << L{u"s-d 9"_qs} << L{u"a"_qs + lost, u"c"_qs + lost};
        QTest::newRow("winner printed, again among fresh bids")
            << u"bid"_qs << L{u"e/5"_qs, u"b/12"_qs, u"a/10"_qs, u"f/8"_qs} << L{u"s-f 8"_qs}
            << L{u"b"_qs + printed, u"a"_qs + lost, u"e"_qs + decided};
        // The failed winner keeps its state "failed" and its own message. Its old bid of 12 does
        // not compete again, so the fresh round is between 5 and 8 and goes to f.
        QTest::newRow("winner failed, again among fresh bids")
            << u"failed"_qs << L{u"e/5"_qs, u"b/12"_qs, u"a/10"_qs, u"f/8"_qs} << L{u"s-f 8"_qs}
            << L{u"b|failed:failed|此单此前打印失败，标签未打印，不再自动打印；可点击此条打印。"_qs, u"a"_qs + lost,
                 u"e"_qs + decided};
        QTest::newRow("don't print, all again") << u"declined"_qs << L{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs, u"d/9"_qs}
                                                << L{u"s-d 9"_qs}
                                                << L{u"a"_qs + chosen, u"b"_qs + chosen, u"c"_qs + chosen};
        // The label for a was printed, so amount 12 stays taken. b is refused by its own stored
        // decision, e is refused as a new repeat of 12, and f with 13 is the first that may print.
        QTest::newRow("unique, in order") << u"unique"_qs << L{u"a/12"_qs, u"b/12"_qs, u"e/12"_qs, u"f/13"_qs}
                                          << L{u"s-f 13"_qs}
                                          << L{u"a"_qs + printed, u"b"_qs + uniqueBefore, u"e"_qs + unique};
        // Here the refused comment comes back before the printed one. It must not take the place
        // of the first 12 just because it is now said first.
        QTest::newRow("unique, the refused first") << u"unique"_qs << L{u"b/12"_qs, u"a/12"_qs} << L{}
                                                   << L{u"b"_qs + uniqueBefore, u"a"_qs + printed};
        QTest::newRow("nine grid, in order") << u"nine"_qs << L{u"a/12"_qs, u"b/12"_qs, u"c/13"_qs, u"e/12"_qs}
                                             << L{} << L{u"b"_qs + gridBefore, u"e"_qs + grid};
        // The 31 s let the clock run on between the two comments. b is still refused because of
        // what was stored about it, and does not get a new chance from the time that passed.
        QTest::newRow("nine grid, a round each") << u"nine"_qs << L{u"a/12"_qs, u"+31000"_qs, u"b/12"_qs}
                                                 << L{} << L{u"a"_qs + printed, u"b"_qs + gridBefore};
    }
    void aDecidedBidRoundStaysDecidedOverTheStoredHistory()
    {
        QFETCH(QString, first);
        QFETCH(QStringList, replayed);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, named);
        QTemporaryDir history;
        // True once each comment said so far has a row state other than "waiting" and no print is
        // under way. An empty state counts as not settled, so a comment whose row has not been
        // filled yet keeps the poll going.
        const auto settled = [](WiredRig &rig, const QStringList &said) {
            for (const QString &step : said) {
                if (step.startsWith(u'+'))
                    continue;
                if (rowState(rig, step.left(1)) == u"waiting"_qs || rowState(rig, step.left(1)).isEmpty())
                    return false;
            }
            return rig.state->printingCommentIds.isEmpty();
        };
        // Both runs go through this, so they judge under the same mode. The values "bid", "failed"
        // and "declined" all mean bid mode, as neither of the other two flags is set for them. The
        // ticker is refreshed last, once the new modes are in the settings.
        const auto configure = [&first](WiredRig &rig) {
            LivePrintSettings &s = rig.state->settings;
            s.uniqueMode = first == u"unique";
            s.nineGridModeEnabled = first == u"nine";
            s.bidModeEnabled = !s.uniqueMode && !s.nineGridModeEnabled;
            rig.engine->refreshAutoModeTicker();
        };
        const auto say = [&settled](WiredRig &rig, const QStringList &comments) {
            QStringList said;
            for (const QString &step : comments) {
                if (step.startsWith(u'+')) {
                    // The clock moves only after the earlier comments are settled. Moving it while
                    // a print was still under way would mix the two phases that the row keeps
                    // apart.
                    QTRY_VERIFY_WITH_TIMEOUT(settled(rig, said), kWaitMs);
                    rig.clock.advance(step.mid(1).toInt());
                } else {
                    // Splits "a/12" into id "a" and content "12", skipping the slash, and uses the
                    // id as user as well. The label for it is therefore "s-a 12".
                    rig.say(rig.comment(step.left(1), step.mid(2), step.left(1)));
                    said.append(step);
                }
            }
        };
        const QStringList round = first == u"unique" ? QStringList{u"a/12"_qs, u"b/12"_qs}
            : first == u"nine"                       ? QStringList{u"a/12"_qs, u"b/12"_qs, u"c/13"_qs}
                                                     : QStringList{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs};
        const QStringList printedFirst = first == u"declined" ? QStringList{}
            : first == u"bid"                                 ? QStringList{u"s-b 12"_qs}
            : first == u"failed"                              ? QStringList{u"s-b 12"_qs, u"0 labels written"_qs}
            : first == u"unique"                              ? QStringList{u"s-a 12"_qs}
                                                              : QStringList{u"s-a 12"_qs, u"s-c 13"_qs};
        {
            WiredRig before(*m_client, history.path());
            configure(before);
            // Makes the first send of this run fail with 0 of 100 bytes written. As nothing
            // reached the printer the order counts as failed and not as unknown, though its
            // request was made and stays in the log.
            if (first == u"failed")
                before.transport->failSendAt.insert(0, std::make_exception_ptr(PrintTransportError::transportFailed(
                                                           u"打印机连接已断开"_qs, 0, 100)));
            say(before, round);
            if (first == u"declined") {
                // One second in, the round is still open and all three bids wait, which the count
                // confirms. Withdrawing them at this point gives each one a stored decision
                // without a winner having been chosen.
                before.clock.advance(1000);
                QCOMPARE(before.engine->waitingOrderCount(), qsizetype(3));
                before.engine->withdrawWaitingPrints();
            }
            // The comma expression moves the clock by a second on each poll and then looks. A
            // round ends on the test's clock while its print ends in real time, so neither waiting
            // alone nor one single advance would do.
            QTRY_VERIFY_WITH_TIMEOUT((before.clock.advance(1000), settled(before, round)), kWaitMs);
            QCOMPARE(before.labels(m_backend), printedFirst);
            before.engine->stopAutoModeTicker();
        }
        // The first rig is gone by now and its history is flushed. The request log is shared, so
        // it is emptied to make labels() count the second run only.
        m_backend.clearRequests();

        WiredRig rig(*m_client, history.path());
        configure(rig);
        say(rig, replayed);
        QTRY_VERIFY_WITH_TIMEOUT((rig.clock.advance(1000), settled(rig, replayed)), kWaitMs);
        // Further time after everything is settled, to show that no order is picked up again
        // later.
        rig.clock.advance(10000);
        QTRY_VERIFY_WITH_TIMEOUT(settled(rig, replayed), kWaitMs);
        QCOMPARE(rig.labels(m_backend), labels);
        for (const QString &expected : std::as_const(named)) {
            // The part before the first bar is the comment id, so "b|skipped:label_exists|..."
            // looks up the automatic record of b. The same form is put together again from the
            // stored event below, which checks state, reason and message in a single comparison.
            const QString id = expected.section(u'|', 0, 0);
            const auto record = rig.record(rig.controller->automaticRecordID(id));
            QVERIFY(record);
            const LivePrintHistoryEvent latest = record->latest();
            QCOMPARE(id + u'|' + LivePrintHistoryStates::toString(latest.state) + u':' + latest.reason + u'|'
                         + latest.message,
                     expected);
        }
        rig.engine->stopAutoModeTicker();
    }

    void manualPrintWithdrawsTheWaitingAutomaticCopy()
    {
        WiredRig rig(*m_client);
        rig.state->settings.lightPriorityModeEnabled = true;
        rig.state->settings.lightPriorityDelaySeconds = 5;
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        rig.say(rig.comment(u"c1"_qs, u"12"_qs, u"v1"_qs));
        // Confirms that the automatic copy really waits in the priority queue when the click
        // comes; otherwise the test would show nothing about withdrawing it.
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(1));
        rig.engine->requestManualPrint(u"c1"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.listed(u"c1"_qs).printed, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty(), kWaitMs);
        // Goes far beyond the 5 s deadline. Had the copy stayed in the queue, this is where a
        // second label would be printed.
        rig.clock.advance(30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.state->autoQueueCount, 0, kWaitMs);
        QCOMPARE(rig.labels(m_backend), QStringList{u"s-v1 12"_qs});
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), qsizetype(1));
        // The automatic record is not removed but closed with the reason manual_printed. The label
        // itself belongs to the click.
        QCOMPARE(trail(rig.record(rig.controller->automaticRecordID(u"c1"_qs))),
                 (QStringList{u"waiting:received"_qs, u"waiting:light_delay"_qs, u"skipped:manual_printed"_qs}));
    }

    void aCommentPrintedBeforeItsRecordShowsSent()
    {
        WiredRig rig(*m_client);
        rig.state->setPrintMode(LivePrintMode::Manual);
        LiveComment printed = rig.comment(u"p1"_qs, u"12"_qs, u"v1"_qs);
        // Stands for a comment that is already marked as printed when the history first hears of
        // it. It is passed straight to the step, without intake, so the engine makes no decision
        // on it first.
        printed.printed = true;
        rig.steps().beginHistory(printed, false, false);
        QCOMPARE(rowState(rig, u"p1"_qs), u"sent"_qs);
        QCOMPARE(rig.controller->rowState(u"p1"_qs).value(u"message"_qs).toString(), u"此条弹幕此前已发送。"_qs);
        QVERIFY(!rig.controller->visibleRecordID(u"p1"_qs));
        // Only the row changed: the stored history has nothing yet.
        QVERIFY(rig.stored().isEmpty());
        // A later decision is stored as it is and the row still shows the earlier print.
        rig.steps().recordDecision(printed, LivePrintHistoryState::skipped, u"unique_repeat"_qs, u"重复"_qs);
        QCOMPARE(rowState(rig, u"p1"_qs), u"sent"_qs);
        const auto record = rig.record(rig.controller->automaticRecordID(u"p1"_qs));
        QCOMPARE(trail(record), QStringList{u"skipped:unique_repeat"_qs});
        // The stored decision is "skipped", so the earlier print has to travel as a separate flag.
        // That flag lets the row go on showing "sent" while the record's latest state says
        // something else.
        QCOMPARE(record->hasSent, std::optional(true));
        QCOMPARE(rig.controller->visibleRecordID(u"p1"_qs), std::optional(record->id));
    }

    void failedOrUncertainPrintsWaitForAClick_data()
    {
        // "answer" is only used in rows where failWrite is -1. In the other rows the service
        // answers normally and the transfer is what fails.
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<int>("failWrite"); // bytes the printer took before the transfer stopped; -1: no stop
        QTest::addColumn<QString>("finalState");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("unknownFlag");
        QTest::addColumn<qsizetype>("labels");
        // After a click (confirmed, when the outcome was unknown): the manual record's last decision,
        // the service requests and the labels so far.
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<qsizetype>("clickRequests");
        QTest::addColumn<qsizetype>("clickLabels");
        // The service may have made a label even though its answer was an error, so the outcome is
        // unknown. The confirmed click makes a second request and gives the one label.
        QTest::newRow("answer lost") << FakeBackend::fail(500, u"内部错误"_qs, {}, 500) << -1 << u"unknown"_qs
                                     << u"unknown"_qs << true << qsizetype(0) << u"sent:sent"_qs << qsizetype(2)
                                     << qsizetype(1);
        // A refusal is a definite answer, so the order is "failed" and the click needs no
        // confirmation. There is no label to reuse, hence the second request.
        QTest::newRow("refused by the service") << FakeBackend::fail(409, u"重复"_qs) << -1 << u"failed"_qs
                                                << u"failed"_qs << false << qsizetype(0) << u"sent:sent"_qs
                                                << qsizetype(2) << qsizetype(1);
        QTest::newRow("no label in the answer") << FakeBackend::ok(QJsonArray()) << -1 << u"unknown"_qs
                                                << u"unknown"_qs << true << qsizetype(0) << u"sent:sent"_qs
                                                << qsizetype(2) << qsizetype(1);
        // With 10 of 100 bytes written part of the label may be on paper, so the outcome is
        // unknown. With 0 bytes, in the last row, it is certain that nothing was printed, and the
        // label already made can be sent again.
        QTest::newRow("printer write stopped") << HttpResponse{} << 10 << u"unknown"_qs << u"unknown"_qs << true
                                               << qsizetype(0) << u"sent:sent"_qs << qsizetype(2) << qsizetype(1);
        // The label the service resolved is kept and printed by the click without asking again.
        QTest::newRow("printer took nothing") << HttpResponse{} << 0 << u"failed"_qs << u"failed"_qs << false
                                              << qsizetype(0) << u"sent:sent"_qs << qsizetype(1) << qsizetype(1);
    }

    void failedOrUncertainPrintsWaitForAClick()
    {
        QFETCH(HttpResponse, answer);
        QFETCH(int, failWrite);
        QFETCH(QString, finalState);
        QFETCH(QString, reason);
        QFETCH(bool, unknownFlag);
        QFETCH(qsizetype, labels);
        QFETCH(QString, clicked);
        QFETCH(qsizetype, clickRequests);
        QFETCH(qsizetype, clickLabels);
        if (failWrite < 0)
            m_backend.script(kV3Path, answer);
        WiredRig rig(*m_client);
        if (failWrite >= 0)
            rig.transport->failSendAt.insert(0, std::make_exception_ptr(PrintTransportError::transportFailed(
                                                    u"打印机连接已断开"_qs, failWrite, 100)));
        rig.say(rig.comment(u"c1"_qs, u"12"_qs, u"v1"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(rig.listed(u"c1"_qs).printFailed || rig.listed(u"c1"_qs).printUnknown, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.state->autoQueueCount, 0, kWaitMs);
        QCOMPARE(rig.listed(u"c1"_qs).printUnknown, unknownFlag);
        QVERIFY(!rig.listed(u"c1"_qs).printed);

        // Neither time, the ticker, a reconnect nor a switch of print mode prints it a second time.
        rig.clock.advance(60000);
        QVERIFY(rig.engine->retryAutoStorage());
        rig.state->setPrintMode(LivePrintMode::Manual);
        rig.engine->refreshAutoModeTicker();
        rig.state->setPrintMode(LivePrintMode::Automatic);
        rig.engine->refreshAutoModeTicker();
        rig.clock.advance(60000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.state->autoQueueCount, 0, kWaitMs);
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), qsizetype(1));
        QCOMPARE(rig.transport->writes.size(), labels);

        const auto record = rig.record(rig.controller->automaticRecordID(u"c1"_qs));
        QVERIFY(record);
        QCOMPARE(LivePrintHistoryStates::toString(record->latest().state), finalState);
        QCOMPARE(record->latest().reason, reason);
        QVERIFY(record->latest().errorType && !record->latest().errorType->isEmpty());
        // Four decisions lead up to the outcome, and the size check below leaves room for exactly
        // one more. A second attempt would add entries even if it failed in the same way.
        QCOMPARE(trail(record).mid(0, 4), (QStringList{u"waiting:received"_qs, u"waiting:queued"_qs,
                                                       u"waiting:dequeued"_qs, u"waiting:submission_started"_qs}));
        QCOMPARE(trail(record).size(), qsizetype(5));
        QCOMPARE(record->events.last().message.contains(u"原因："_qs), true);
        QCOMPARE(rowState(rig, u"c1"_qs), finalState);

        // The merchant's click is the only way to try again.
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        rig.engine->requestManualPrint(u"c1"_qs);
        if (unknownFlag) {
            // The label may exist: the click asks first and prints a new label once confirmed.
            QCOMPARE(rig.feedback.pendingQuestions.size(), qsizetype(1));
            QCOMPARE(m_backend.requestsTo(kV3Path).size(), qsizetype(1));
            // Takes the stored question and calls it, which is the merchant's confirmation. The
            // request count just before shows that the click by itself did not ask the service for
            // anything.
            rig.feedback.pendingQuestions.takeFirst()();
        }
        // The row showed the automatic record until now. Once another id is visible, the click has
        // its own record and the lookup below reads that one.
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller->visibleRecordID(u"c1"_qs) != record->id, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty()
                                     && rig.state->pendingManualHistoryIDs.isEmpty(),
                                 kWaitMs);
        const auto click = rig.record(*rig.controller->visibleRecordID(u"c1"_qs));
        // A confirmed reprint has one decision more, placed between the click and the submission,
        // so that the history shows the merchant knew a label might exist.
        QStringList clickTrail{u"waiting:manual_clicked"_qs, u"waiting:submission_started"_qs, clicked};
        if (unknownFlag)
            clickTrail.insert(1, u"waiting:unknown_reprint_confirmed"_qs);
        QCOMPARE(trail(click), clickTrail);
        QCOMPARE(click->relatedRecordID, std::optional(record->id));
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), clickRequests);
        QCOMPARE(rig.transport->writes.size(), clickLabels);
    }

    // Another process holds the history database for 10 s (longer than its busy wait): no print
    // leaves before its history note is written (each waits for it in its own coroutine, however
    // long), the history says printing waits, and the UI thread is never held by the store; once
    // the lock goes the prints leave by themselves. The check counts stalls far above a frame's
    // 100 ms: a store call blocking the thread would stall it seconds per print.
    void aLockedHistoryNeverStallsTheUiThread()
    {
        WiredRig rig(*m_client);
        rig.state->setPrintMode(LivePrintMode::Manual);
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        const QStringList ids{u"c1"_qs, u"c2"_qs, u"c3"_qs};
        for (const QString &id : ids)
            rig.say(rig.comment(id, u"12"_qs, u"v"_qs + id));
        // The comments' own notes must be written before the lock is taken. The file must exist
        // too, because the connection below is opened without the flag that would create it.
        rig.store->flush();
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(rig.store->databasePath(kAccount)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // An exclusive transaction on a second connection keeps the store from writing until it is
        // committed.
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QElapsedTimer locked;
        locked.start();

        // Measures the longest time in which the thread did not come back to its timer. The timer
        // and the loop over the clicks share this stopwatch, so both a blocked event loop and a
        // slow call count.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longest = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        // restart() returns the time since the last tick and begins anew. With a tick each 10 ms,
        // a value far above that means that something held the thread in between.
        QObject::connect(&ticks, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        ticks.start(10);
        for (const QString &id : ids) {
            // The event loop does not run during this loop, so the timer cannot tick. Each call is
            // therefore timed directly, and the time before it is discarded.
            sinceTick.restart();
            rig.engine->requestManualPrint(id);
            longest = std::max(longest, sinceTick.restart());
        }
        // Reported while the lock is held, so the merchant can be told why nothing prints. The
        // limit is in real time, because the store waits for the lock in real time.
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller->writesStalled(), 30000);
        // The lock stays its full 10 s; the ticks go on meanwhile, and nothing is printed.
        QTRY_VERIFY_WITH_TIMEOUT(locked.elapsed() >= 10000, 20000);
        QCOMPARE(rig.transport->writes.size(), qsizetype(0));
        QVERIFY(rig.controller->writesStalled());
        // Ending the transaction frees the database. Nothing is clicked again after this, so the
        // three labels that follow come from the prints that were waiting.
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        QTRY_COMPARE_WITH_TIMEOUT(rig.transport->writes.size(), qsizetype(3), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty(), kWaitMs);
        ticks.stop();
        qInfo("longest UI thread stall while the history was locked: %lld ms", longest);
        // The limit of one second lies far above the 10 ms tick, to tolerate a busy machine, and
        // far below the 10 s lock, so a call that waited for the database would exceed it.
        QVERIFY2(longest < 1000, qPrintable(u"the UI thread stalled %1 ms"_qs.arg(longest)));
        // Everything reaches the file once the lock goes, and printing no longer waits.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.store->isWaitingToSave(kAccount), 60000);
        QTRY_VERIFY(!rig.controller->writesStalled());
        for (const QString &id : ids)
            QCOMPARE(trail(rig.record(*rig.controller->visibleRecordID(id))).last(), u"sent:sent"_qs);
    }

    // A label made and kept but not sent: the record and the toast name the one action that helps,
    // once; the settings are named only where what the label was made for changed.
    void keptLabelGuidanceNamesWhatHelps_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("toast");
        using Outcome = LivePrintSubmissionOutcome;
        // Wraps a cause the way the pipeline reports a label that was resolved but not sent. The
        // second argument says that what the label was made for has changed; only the printer
        // change row sets it.
        const auto kept = [](std::exception_ptr underlying, bool changed = false) {
            return std::make_exception_ptr(LivePrintFailure(Outcome::resolvedNotSent, std::move(underlying), changed));
        };
        // The same two parts appear in a different order. The stored message gives the guidance
        // first and the reason after it, while the toast gives the reason first and then, after a
        // semicolon, the guidance.
        QTest::newRow("paused queue")
            << kept(std::make_exception_ptr(PrintTransportError::operationFailed(PrinterTexts::driverOffline)))
            << u"标签已生成但未发送；原标签已保留，请启动打印队列后点击原弹幕重试。 原因：打印机已离线或暂停，请检查系统打印队列"_qs
            << u"打印机已离线或暂停，请检查系统打印队列；原标签已保留，请启动打印队列后点击原弹幕重试"_qs;
        // Filled in from the same template as the real error, with 0 of 90 bytes, so the expected
        // text follows the wording of the catalog.
        const QString usb = AppText::fill(PrinterTexts::bytesWritten, {u"USB 打印机写入失败"_qs, u"0"_qs, u"90"_qs});
        QTest::newRow("failed USB write")
            << kept(std::make_exception_ptr(PrintTransportError::transportFailed(u"USB 打印机写入失败"_qs, 0, 90)))
            << u"标签已生成但未发送；原标签已保留，请重新连接打印机后点击原弹幕重试。 原因："_qs + usb
            << usb + u"；原标签已保留，请重新连接打印机后点击原弹幕重试"_qs;
        const QString changed = AppText::fill(LivePrintPipeline::keptForPrinterMessage, {u"Label B"_qs});
        // The reason already names the printer to reconnect and asks for a retry. So the toast is
        // the reason alone, and the message says only that the label was kept.
        QTest::newRow("printer change")
            << kept(std::make_exception_ptr(PrintEngineError::invalidJob(changed)), true)
            << u"标签已生成但未发送；原标签已保留。 原因：待恢复标签是为打印机 Label B 生成的，请重新连接该打印机后点击原弹幕重试"_qs
            << changed;
        QTest::newRow("printer busy")
            << kept(std::make_exception_ptr(PrintTransportError::operationFailed(PrinterTexts::busy)))
            << u"标签已生成但未发送；原标签已保留，可点击原弹幕重试。 原因："_qs + PrinterTexts::busy
            << PrinterTexts::busy + u"；原标签已保留，可点击原弹幕重试"_qs;
        // A reason that says what to do itself gets no second, useless instruction: only the retry.
        const QString mismatch =
            AppText::fill(PrinterTexts::paperMismatch, {u"100 × 150 mm"_qs, u"40 × 30 mm"_qs, u"40 × 30 mm"_qs});
        // One row for each reason, all with the same expectation: the reason stays as it is and
        // only the retry is added.
        for (const auto &[name, reason] : {std::pair{"paper mismatch", mismatch},
                                           std::pair{"paper settings", PrinterTexts::paperSettingsInvalid},
                                           std::pair{"no driver DPI", PrinterTexts::noDriverDpi},
                                           std::pair{"read timed out", PrinterTexts::readTimedOut},
                                           std::pair{"queue missing", PrinterTexts::driverPrinterMissing}})
            QTest::newRow(name) << kept(std::make_exception_ptr(PrintTransportError::operationFailed(reason)))
                                << u"标签已生成但未发送；原标签已保留，可点击原弹幕重试。 原因："_qs + reason
                                << reason + u"；原标签已保留，可点击原弹幕重试"_qs;
        // This row and the next use the same kind of error and differ only in its text, yet one
        // asks to start the queue and the other to reconnect the printer. The guidance thus
        // depends on the reason and not on the error kind alone.
        QTest::newRow("stopped queue")
            << kept(std::make_exception_ptr(PrintTransportError::invalidData(PrinterTexts::printerUnavailable)))
            << u"标签已生成但未发送；原标签已保留，请启动打印队列后点击原弹幕重试。 原因："_qs + PrinterTexts::printerUnavailable
            << PrinterTexts::printerUnavailable + u"；原标签已保留，请启动打印队列后点击原弹幕重试"_qs;
        QTest::newRow("queue gone")
            << kept(std::make_exception_ptr(PrintTransportError::invalidData(PrinterTexts::driverPrinterGone)))
            << u"标签已生成但未发送；原标签已保留，请重新连接打印机后点击原弹幕重试。 原因："_qs + PrinterTexts::driverPrinterGone
            << PrinterTexts::driverPrinterGone + u"；原标签已保留，请重新连接打印机后点击原弹幕重试"_qs;
    }
    void keptLabelGuidanceNamesWhatHelps()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, message);
        QFETCH(QString, toast);
        // The same two steps turn an exception into texts in the engine: the submitter sorts the
        // error, then the engine picks state, message and toast. Neither needs a rig, so this test
        // runs without one.
        const LivePrintFailureHandling handling = LiveDecisionEngineSteps::failureHandling(LivePrintSubmitter::classify(error));
        QCOMPARE(handling.message, message);
        QCOMPARE(handling.toast, toast);
        QCOMPARE(handling.state, LivePrintHistoryState::failed);
        for (const QString &text : {handling.message, handling.toast}) {
            QVERIFY2(!text.contains(u"恢复原设置"_qs), qPrintable(text));
            // Exactly one mention of a retry. Two would mean that the guidance repeats what the
            // reason already says, none that the merchant is not told what to do.
            QVERIFY2(text.count(u"重试"_qs) == 1, qPrintable(text));
        }
        // Joined as one sentence in every language: the reason ends where the guidance goes on.
        for (const QString &language : LocalizationCatalog::shared().languages()) {
            const QString shown = LocalizationCatalog::shared().text(handling.toast, language);
            // Finds a full stop, in one of several scripts, directly before a semicolon. That
            // happens when a translated reason keeps its closing stop although the guidance
            // follows in the same sentence.
            QVERIFY2(!QRegularExpression(u"[.。។။]；|[.。។။];"_qs).match(shown).hasMatch(), qPrintable(shown));
        }
    }

    // A click on a kept label's row while the printer or the label size is not what the label was
    // made for is refused before anything is recorded: the history stays as the failure left it,
    // and the toast says what to restore. Once restored, the click prints the kept label. A
    // reconnect of the comment connection renews the live's record, which changes nothing of the
    // label: the click prints it at once.
    void aRefusedKeptLabelClickLeavesTheHistory_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("toast"); // empty: not refused
        QTest::newRow("printer changed")
            << u"printer"_qs
            << AppText::fill(LivePrintPipeline::keptForPrinterMessage, {AppText::verbatim(u"Label Printer"_qs)});
        // The toast names the size the label was made with, 40 by 30, and not the 50 that is set
        // at the time of the click, because the old size is what has to be restored.
        QTest::newRow("label size changed")
            << u"size"_qs << AppText::fill(LivePrintPipeline::keptWithSizeMessage, {u"40"_qs, u"30"_qs});
        QTest::newRow("live record renewed by a reconnect") << u"reconnect"_qs << QString();
        QTest::newRow("label size changed after a reconnect")
            << u"reconnect, size"_qs << AppText::fill(LivePrintPipeline::keptWithSizeMessage, {u"40"_qs, u"30"_qs});
    }
    void aRefusedKeptLabelClickLeavesTheHistory()
    {
        QFETCH(QString, change);
        QFETCH(QString, toast);
        WiredRig rig(*m_client);
        // The printer takes nothing of the label: the label is kept for a click.
        rig.transport->failSendAt.insert(0, std::make_exception_ptr(PrintTransportError::transportFailed(
                                                u"打印机连接已断开"_qs, 0, 100)));
        rig.say(rig.comment(u"c1"_qs, u"12"_qs, u"v1"_qs));
        // Three waits, because the flag on the comment, the queue count and the list of running
        // prints need not change together. The click that follows should find the failure fully
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(rig.listed(u"c1"_qs).printFailed, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.state->autoQueueCount, 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty(), kWaitMs);
        const QString failedID = rig.controller->automaticRecordID(u"c1"_qs);
        const auto failed = rig.record(failedID);
        QVERIFY(failed);
        QCOMPARE(failed->latest().state, LivePrintHistoryState::failed);
        QCOMPARE(rig.stored().size(), qsizetype(1));
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), qsizetype(1));

        // The comment connection came back: the live runs under a new record of the same batch.
        if (change.startsWith(u"reconnect"_qs)) {
            // Only the id of the live's record changes; printer and label size stay as they are.
            // Listeners are told explicitly because the field is written directly.
            rig.state->liveRecordId = u"lr-2"_qs;
            rig.state->notifyChanged();
        }
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        if (toast.isEmpty()) {
            // Nothing the merchant could restore changed: no refusal.
            rig.engine->requestManualPrint(u"c1"_qs);
            clickPrintsTheKeptLabel(rig, failedID, trail(failed));
            QVERIFY(!rig.feedback.toasts.join(u'|').contains(u"恢复原设置"_qs));
            return;
        }
        // The merchant connected another printer, or chose another label size.
        const PrintTransportDevice madeFor = *rig.transport->device;
        // A change of printer shows in two places, the transport and the live's state, so both are
        // changed together. The other branch serves both size rows, with and without a reconnect
        // before it.
        if (change == u"printer") {
            rig.transport->device =
                PrintTransportDevice{u"usb:printer-2"_qs, u"Label B"_qs, std::nullopt, std::nullopt, u"TSPL"_qs};
            rig.transport->selectedPrinter = u"usb:printer-2"_qs;
            rig.state->setConnectedPrinter(u"usb:printer-2"_qs, u"Label B"_qs);
        } else
            rig.config.printTagWidth = 50;
        // Counting the toasts beforehand lets the poll wait for the one this click causes. An
        // earlier toast about the failed print could otherwise pass for the answer.
        const qsizetype toastsBefore = rig.feedback.toasts.size();
        rig.engine->requestManualPrint(u"c1"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.feedback.toasts.size() > toastsBefore
                                     && rig.state->pendingManualHistoryIDs.isEmpty()
                                     && rig.state->printingCommentIds.isEmpty(),
                                 kWaitMs);
        // The merchant reads what to restore, as before.
        QCOMPARE(rig.feedback.toasts.last(), toast);
        QCOMPARE(rig.stored().size(), qsizetype(1));
        const auto kept = rig.record(failedID);
        QVERIFY(kept);
        QCOMPARE(trail(kept), trail(failed));
        // trail() leaves out the pipeline's stage reports, so the number of events is compared as
        // well. A refused click that had entered the pipeline would show here.
        QCOMPARE(kept->events.size(), failed->events.size());
        QCOMPARE(kept->latest().state, LivePrintHistoryState::failed);
        QCOMPARE(kept->latest().message, failed->latest().message);
        QCOMPARE(rig.controller->visibleRecordID(u"c1"_qs), std::optional(failedID));
        QCOMPARE(rowState(rig, u"c1"_qs), u"failed"_qs);
        QVERIFY(rig.listed(u"c1"_qs).printFailed);
        QVERIFY(rig.transport->writes.isEmpty());
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), qsizetype(1));

        // Restored, the click prints the kept label without asking the service again.
        if (change == u"printer") {
            // Puts back exactly what was changed above, device, selection and connected printer,
            // or else the width of 40. Only then does the kept label match again.
            rig.transport->device = madeFor;
            rig.transport->selectedPrinter = kPrinter;
            rig.state->setConnectedPrinter(kPrinter, u"Label Printer"_qs);
        } else
            rig.config.printTagWidth = 40;
        rig.engine->requestManualPrint(u"c1"_qs);
        clickPrintsTheKeptLabel(rig, failedID, trail(failed));
    }
    // Another process holds the history when the live starts again: the batch's labels cannot be
    // read, so no order is judged yet, neither printed (it may be a message printed before the
    // restart) nor skipped; each waits, its row saying why, and is decided once the history
    // answers.
    void anUnreadableHistoryKeepsOrdersWaiting_data()
    {
        // "sentAgain" says whether the order repeats the message printed before the restart,
        // "decided" is its last decision once the history can be read, and "labels" counts what
        // the second run prints.
        QTest::addColumn<bool>("sentAgain");
        QTest::addColumn<QString>("decided");
        QTest::addColumn<qsizetype>("labels");
        QTest::addColumn<int>("labelPageSize");
        QTest::newRow("fresh order") << false << u"sent:sent"_qs << qsizetype(1)
                                     << LivePrintHistoryStore::defaultLabelPageSize;
        QTest::newRow("message sent again") << true << u"skipped:label_exists"_qs << qsizetype(0)
                                            << LivePrintHistoryStore::defaultLabelPageSize;
        // The batch's keys read back one a page.
        QTest::newRow("message sent again, by pages") << true << u"skipped:label_exists"_qs << qsizetype(0) << 1;
    }

    void anUnreadableHistoryKeepsOrdersWaiting()
    {
        QFETCH(bool, sentAgain);
        QFETCH(QString, decided);
        QFETCH(qsizetype, labels);
        QFETCH(int, labelPageSize);
        QTemporaryDir history;
        QString file;
        {
            // First run: prints c1 and so leaves a label in the history. It ends with its block,
            // which frees the file before the lock is taken on it.
            WiredRig before(*m_client, history.path());
            before.say(before.comment(u"c1"_qs, u"12"_qs, u"v1"_qs));
            QTRY_COMPARE_WITH_TIMEOUT(before.transport->writes.size(), qsizetype(1), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(before.state->printingCommentIds.isEmpty(), kWaitMs);
            file = before.store->databasePath(kAccount);
        }
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Closes the connection if a check fails and the test returns early. On the normal way the
        // pointer is null by then, and sqlite3_close accepts null and does nothing.
        const auto unlock = qScopeGuard([&locker] { sqlite3_close(locker); });
        // This test needs readers kept out as well, not only writers. In a database with a
        // write-ahead log an exclusive transaction alone would still let others read; the
        // exclusive locking mode closes that gap.
        QCOMPARE(sqlite3_exec(locker, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                 SQLITE_OK);

        WiredRig rig(*m_client, history.path());
        // Set before the order arrives, so that the first successful reading of the labels already
        // uses this size. With 1, the result has to be put together from separate pages.
        rig.store->setLabelPageSize(labelPageSize);
        LiveComment order = rig.comment(u"c9"_qs, u"13"_qs, u"v9"_qs);
        // Only the message id is that of the printed comment; row id, user and amount are new.
        // That the order is then refused shows that the message id is what identifies it.
        if (sentAgain)
            order.messageId = u"c1"_qs;
        rig.say(order);
        const QString unreadable = u"打印记录暂时无法读取，无法确认此条是否已打印；任务已保留，记录可读后继续。"_qs;
        QTRY_COMPARE_WITH_TIMEOUT(rig.controller->rowState(order.id).value(u"message"_qs).toString(), unreadable,
                                  kWaitMs);
        QCOMPARE(rowState(rig, order.id), u"waiting"_qs);
        QCOMPARE(rig.transport->writes.size(), qsizetype(0));

        // Rolling back is not enough, since a connection in exclusive locking mode keeps its lock
        // after the transaction. Closing it releases the file, and setting the pointer to null
        // keeps the guard from closing it twice.
        sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        locker = nullptr;
        // The engine asks again on its own clock.
        QTRY_VERIFY_WITH_TIMEOUT((rig.clock.advance(1000), rowState(rig, order.id) != u"waiting"_qs), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty(), kWaitMs);
        const QStringList decisions = trail(rig.record(*rig.controller->visibleRecordID(order.id)));
        // The wait itself is part of the history, so it can be seen later why the order was late.
        // The last entry is then the real decision, made with the labels known.
        QVERIFY2(decisions.contains(u"waiting:history_unreadable"_qs), qPrintable(decisions.join(u", ")));
        QCOMPARE(decisions.last(), decided);
        QCOMPARE(rig.transport->writes.size(), labels);
    }

    void pipelineErrorsAreToldApartInOrder_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<LivePrintPipelineError::Kind>("kind");
        QTest::addColumn<LivePrintSubmissionOutcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<qint64>("written");
        using Kind = LivePrintPipelineError::Kind;
        using Outcome = LivePrintSubmissionOutcome;
        // Used by itself and as the cause inside a print failure. The two rows show that the outer
        // type decides the kind, while text and type name come from the cause.
        const auto cancelled = std::make_exception_ptr(CancellationError());
        QTest::newRow("print failure") << std::make_exception_ptr(LivePrintFailure(
            Outcome::resolvedNotSent, std::make_exception_ptr(AppError(u"打印机忙"_qs))))
                                       << Kind::printFailure << Outcome::resolvedNotSent << u"打印机忙"_qs
                                       << u"AppError"_qs << qint64(0);
        // A print failure is one even when what stopped it was a cancellation.
        QTest::newRow("print failure after a cancellation")
            << std::make_exception_ptr(LivePrintFailure(Outcome::unknown, cancelled)) << Kind::printFailure
            << Outcome::unknown << u"cancelled"_qs << u"CancellationError"_qs << qint64(0);
        QTest::newRow("cancellation") << cancelled << Kind::cancellation << Outcome::unknown << u"cancelled"_qs
                                      << u"CancellationError"_qs << qint64(0);
        QTest::newRow("driver uncertain")
            << std::make_exception_ptr(PrintTransportError::driverSubmissionUncertain(u"队列未确认"_qs))
            << Kind::driverSubmissionUncertain << Outcome::unknown << u"队列未确认"_qs << u"PrinterError"_qs
            << qint64(0);
        // Text and message differ for this kind: the text has the progress added, 7 of 90 bytes,
        // while the message stays as it was thrown. The number 7 is also given separately as
        // written.
        QTest::newRow("transfer stopped")
            << std::make_exception_ptr(PrintTransportError::transportFailed(u"连接断开"_qs, 7, 90))
            << Kind::transportFailed << Outcome::unknown << u"连接断开（已写入 7/90 字节）"_qs
            << u"PrinterError"_qs << qint64(7);
        QTest::newRow("other printer error")
            << std::make_exception_ptr(PrintTransportError::operationFailed(u"打印机无响应"_qs)) << Kind::other
            << Outcome::unknown << u"打印机无响应"_qs << u"PrinterError"_qs << qint64(0);
        // An error of a foreign type still gives a usable result: the text from what() and the
        // name of its type. Its outcome is "unknown", as nothing says whether a label was made.
        QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("boom")) << Kind::other
                                       << Outcome::unknown << u"boom"_qs << u"std::runtime_error"_qs << qint64(0);
    }

    void pipelineErrorsAreToldApartInOrder()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(LivePrintPipelineError::Kind, kind);
        QFETCH(LivePrintSubmissionOutcome, outcome);
        QFETCH(QString, text);
        QFETCH(QString, typeName);
        QFETCH(qint64, written);
        const LivePrintPipelineError classified = LivePrintSubmitter::classify(error);
        QCOMPARE(int(classified.kind), int(kind));
        QCOMPARE(toString(classified.outcome), toString(outcome));
        QCOMPARE(classified.text, text);
        QCOMPARE(classified.typeName, typeName);
        QCOMPARE(classified.written, written);
        // For a stopped transfer the message is the bare text without the byte count, so it is
        // checked against that text and not against the "text" column.
        if (kind == LivePrintPipelineError::Kind::transportFailed)
            QCOMPARE(classified.message, u"连接断开"_qs);
        if (kind == LivePrintPipelineError::Kind::driverSubmissionUncertain)
            QCOMPARE(classified.message, text);
    }

    void theRoomKeepsItsFilesInThePrintStorage()
    {
        // The room's state and the print storage work out this folder separately. They have to
        // agree, or labels kept by one would not be found by the other.
        const QString root = LiveRoomState::defaultPrintStorageRoot();
        QCOMPARE(QDir(root).filePath(NimbrelPrintStorage::recoveryFolder),
                 *NimbrelPrintStorage::directory(NimbrelPrintStorage::recoveryFolder));
        QVERIFY(root.startsWith(m_home.path()));
    }

private:
    // The click on the failed row printed its kept label: one label, without asking the service
    // again, and one record of its own pointing at the failed one, which stays as it was.
    void clickPrintsTheKeptLabel(WiredRig &rig, const QString &failedID, const QStringList &failedTrail)
    {
        // Expects that c1 has failed once with nothing written and that the click has already been
        // made. The failed send is not among the writes, so one write is the click's label, and
        // the one request is the one made before the failure.
        QTRY_VERIFY_WITH_TIMEOUT(rig.listed(u"c1"_qs).printed, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state->printingCommentIds.isEmpty()
                                     && rig.state->pendingManualHistoryIDs.isEmpty(),
                                 kWaitMs);
        QCOMPARE(rig.transport->writes.size(), qsizetype(1));
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), qsizetype(1));
        QCOMPARE(rig.stored().size(), qsizetype(2));
        const std::optional<QString> clickID = rig.controller->visibleRecordID(u"c1"_qs);
        // The click must have a record of its own. If it had reused the failed one, the account of
        // the failure would have been changed by the retry.
        QVERIFY(clickID && *clickID != failedID);
        const auto click = rig.record(*clickID);
        QCOMPARE(trail(click), (QStringList{u"waiting:manual_clicked"_qs, u"waiting:submission_started"_qs,
                                            u"sent:sent"_qs}));
        QCOMPARE(click->relatedRecordID, std::optional(failedID));
        // Compared with the trail taken before the click, so the failed record must not gain a
        // decision. That it was made good is shown by printedByRetry instead.
        QCOMPARE(trail(rig.record(failedID)), failedTrail);
        QCOMPARE(rowState(rig, u"c1"_qs), u"sent"_qs);
        // The history window shows the failed record as printed by hand.
        QVERIFY(rig.loaded().printedByRetry.contains(failedID));
    }

    // Declared first so that it is destroyed last, after the client and the back end that may
    // still use paths inside it.
    QTemporaryDir m_home;
    FakeBackend m_backend;
    // Optional because a client can only be made once the back end runs, which is in
    // initTestCase(). The rigs receive a reference and keep their own copy of it for the
    // submitter.
    std::optional<APIClient> m_client;
};

NIMBREL_TEST_MAIN(TestLiveWiring)

} // namespace tst_livewiring

#include "tst_livewiring.moc"
