// The Facebook gateway receiver and the adapter against the local gateway double over WSS on
// loopback, with the capture's clock driven by the test.
#include "capture/facebook/FacebookCommentAdapter.h"
#include "capture/facebook/FacebookProtocol.h"
#include "core/AppCancellation.h"
#include "core/CoroutineLambda.h"
#include "fakes/FacebookCompactWriter.h"
#include "fakes/FakeFacebookGateway.h"
#include "fakes/TestCertificates.h"
#include "support/Gate.h"
#include "support/TaskWait.h"

#include <QCoro/QCoroSignal>

#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTest>
#include <map>

namespace tst_capture_facebook_gateway {

namespace Thrift = FacebookCompactWriter;

namespace {
// Real time allowed for the polling macros, separate from the TestClock's time. A passing check
// returns as soon as its condition holds, so a large value only slows a failure.
constexpr int waitMs = 20'000;
// These three texts are compared word for word with a run's outcome. The tests tell one cause of
// ending from another by them alone.
const QString interrupted = u"Facebook 连接已中断，期间可能有评论缺失，请重新连接。"_qs;
const QString unconfirmed = u"Facebook 未确认评论订阅，请检查直播或登录状态。"_qs;
const QString protocolError = u"Facebook 评论协议或直播身份无法确认，连接已停止。"_qs;
const QString video = u"12345"_qs;
const QString watch = u"https://www.facebook.com/watch/?v=12345"_qs;

// Time moves only when the test says so; waits end in deadline order.
class TestClock : public FacebookClock {
public:
    QDateTime now() const override { return m_now; }
    // Parks the caller until finishDue() reaches the deadline or the token is cancelled. Even a
    // wait of 0 ms stays parked until the clock is next moved, because nothing here completes it
    // on registration.
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        auto waiter = std::make_shared<Waiter>();
        waiter->deadline = m_now.addMSecs(milliseconds);
        m_waiters.push_back(waiter);
        // The callback holds its own share of the waiter, so a cancellation arriving after the
        // clock has dropped the waiter still has a valid object to call.
        auto registration = token.onCancel([waiter] {
            // Queued, so the sleeping coroutine resumes from the event loop and not inside the
            // call that cancelled it.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter->finish(false); }, Qt::QueuedConnection);
        });
        Awaiter awaiter{waiter};
        const bool finished = co_await awaiter;
        // The token is checked again because the deadline may pass while a queued cancellation is
        // still waiting its turn. The sleep then counts as cancelled, not as finished.
        co_return finished && !token.isCancelled();
    }
    // Moves time on one second at a time, letting each tick's work run.
    void advance(qint64 milliseconds)
    {
        // The last step is cut to what remains: 2'500 ms moves the clock by 1000, 1000 and 500.
        // Work resumed in one tick sees that tick's time, so a wait it starts is measured from
        // there and can end within the same call.
        for (qint64 step = 0; step < milliseconds; step += 1000) {
            m_now = m_now.addMSecs(std::min<qint64>(1000, milliseconds - step));
            finishDue();
            // One pass over pending events does not guarantee that network traffic has arrived at
            // the other end, which is why checks on what the gateway received after an advance
            // usually poll.
            QCoreApplication::processEvents();
        }
    }
    // Moves time on at once, as when the thread was held up: the waits due end before anything
    // that arrived meanwhile is read.
    void holdUp(qint64 milliseconds)
    {
        m_now = m_now.addMSecs(milliseconds);
        // No events are processed here, unlike in advance(). Whatever lies in the socket stays
        // unread until the test runs the event loop itself.
        finishDue();
    }

private:
    // Waiters due in the same call finish in the order they were registered. Order by deadline
    // comes from moving the clock in small steps.
    void finishDue()
    {
        // The list is taken out first because finish() resumes the coroutine on the spot, and that
        // coroutine may call sleep() again and add to m_waiters. Looping over the member itself
        // would then use invalid iterators. New waits land in the emptied list and are first
        // looked at on the next call.
        auto due = std::exchange(m_waiters, {});
        for (const auto &waiter : due) {
            if (waiter->deadline <= m_now)
                waiter->finish(true);
            else if (!waiter->done)
                m_waiters.push_back(waiter);
        }
    }
    // Shared by the clock, the suspended coroutine and the cancellation callback. Any of them may
    // outlast the others, hence the shared ownership.
    struct Waiter {
        QDateTime deadline;
        bool done = false;
        bool result = false;
        std::coroutine_handle<> handle;
        void finish(bool value)
        {
            // The first finish decides. A deadline and a cancellation can both arrive for one
            // wait, and a second resume of the same coroutine would be undefined behaviour.
            if (done)
                return;
            // Both fields are set before the resume, since await_resume() reads the result
            // immediately.
            done = true;
            result = value;
            // The handle is empty if the wait ends before the coroutine has suspended;
            // await_ready() then lets it run straight on. Clearing the handle before resuming
            // keeps a stale one from being left behind.
            if (handle)
                std::exchange(handle, {}).resume();
        }
    };
    struct Awaiter {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
        bool await_resume() const noexcept { return waiter->result; }
    };
    // A fixed start makes every run identical. Test data may rely on it: 1'700'000'001 is one
    // second after this moment.
    QDateTime m_now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

// Only the gateway host is redirected to the double; the other endpoints keep their defaults.
FacebookEndpoints endpointsFor(const FakeFacebookGateway &gateway)
{
    FacebookEndpoints endpoints;
    endpoints.gatewayHost = gateway.host();
    return endpoints;
}

// Builds the session a page capture would yield. The capturedAt value sets how old the session
// appears, which the re-confirmation and freshness tests depend on.
FacebookSession sessionFor(const FakeFacebookGateway &gateway, const QDateTime &capturedAt)
{
    FacebookSession session;
    session.endpoint = QUrl(gateway.endpoint() + u"?x=1");
    session.metadata = {{u"x-dgw-app-XRSS-method"_qs, u"FBGQLS:LIVE_VIDEO_COMMENT_CREATE_SUBSCRIBE"_qs},
                        {u"x-dgw-app-XRSS-http_referer"_qs, watch}};
    session.variables = {{u"input"_qs, QJsonObject{{u"client_subscription_id"_qs, u"1700000000000:7"_qs},
                                                  {u"feedback_id"_qs, video}}}};
    session.userAgent = u"TestAgent/1"_qs;
    // The handshake test expects these joined in this order in one Cookie header.
    session.cookies = {QNetworkCookie("c_user", "42"), QNetworkCookie("xs", "s3cret")};
    session.room.id = video;
    session.room.input = watch;
    session.room.name = u"Live"_qs;
    session.room.state = LocalLiveRoom::LiveState::live;
    session.capturedAt = capturedAt;
    return session;
}

// Hands out its session for every confirmation, or fails when told to.
class TestBootstrap : public FacebookBootstrapping {
public:
    explicit TestBootstrap(std::function<FacebookSession()> make) : m_make(std::move(make)) {}
    QCoro::Task<FacebookSession> prepare(QString) override
    {
        ++prepared;
        // The session is made on each call, so a maker that reads the clock stamps it with the
        // time of preparation and not of construction.
        co_return m_make();
    }
    void cancel() override { ++cancelled; }
    int prepared = 0;
    int cancelled = 0;

private:
    std::function<FacebookSession()> m_make;
};

// Every field follows from the number, so a result can be traced to its comment: viewer(7, t) has
// number "7", author "1007", the name "Viewer 7" and the text "want 7". The number comes back as
// the comment's id in the updates.
Thrift::Comment viewer(int number, qint64 createdTime)
{
    Thrift::Comment c;
    c.video = video;
    c.number = QString::number(number);
    c.authorID = QString::number(1000 + number);
    c.name = u"Viewer "_qs + QString::number(number);
    c.text = u"want "_qs + QString::number(number);
    c.createdTime = createdTime;
    return c;
}

// What one run delivered, in order of arrival, and how it ended. It is filled by record() and read
// by the test while the run is still going.
struct RunRecord {
    QList<LocalLiveUpdate> updates;
    bool done = false;
    QString outcome;
    // Repeats are kept, so comparing this list checks order and duplicates as well as presence.
    QStringList commentIDs() const
    {
        QStringList ids;
        for (const auto &u : updates)
            if (u.kind == LocalLiveUpdate::Kind::comment)
                ids.append(u.comment.id);
        return ids;
    }
    QList<LocalLiveComment> comments() const
    {
        QList<LocalLiveComment> list;
        for (const auto &u : updates)
            if (u.kind == LocalLiveUpdate::Kind::comment)
                list.append(u.comment);
        return list;
    }
    int count(LocalLiveUpdate::Kind kind) const
    {
        return int(std::count_if(updates.cbegin(), updates.cend(), [kind](const auto &u) { return u.kind == kind; }));
    }
};

// Both pointers are taken by value, so the coroutine's frame keeps the receiver and the record
// alive for as long as the run lasts, whatever the test drops.
QCoro::Task<void> record(std::shared_ptr<FacebookLocalLiveReceiver> receiver, std::shared_ptr<RunRecord> out)
{
    try {
        // Temporaries stay out of co_await expressions: GCC 12 destroys them twice.
        auto running = receiver->run(watch, [out](const LocalLiveUpdate &update) { out->updates.append(update); });
        co_await std::move(running);
        // The angle brackets mark outcomes that are not messages to the user, so they cannot be
        // mistaken for an error text.
        out->outcome = u"<no error>"_qs;
    } catch (const std::exception &error) {
        // Cancellation is separated from failure first; any other exception is recorded as its
        // user-facing description.
        out->outcome = AppCancellation::isCancellation(error) ? u"<cancelled>"_qs : commentErrorDescription(error);
    }
    // Set after the outcome, so a test that has seen done can read the outcome at once.
    out->done = true;
}
} // namespace

class FacebookGatewayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeFacebookGateway> m_gateway;
    // The same clock goes to the receiver and stays with the test, so advancing it here drives the
    // receiver's timers.
    std::shared_ptr<TestClock> m_clock;

    // Makes a receiver whose session was captured sessionAgeMs before now. The bootstrap keeps a
    // plain pointer to the gateway, so a run must have ended before init() replaces the gateway
    // for the next test.
    std::shared_ptr<FacebookLocalLiveReceiver> receiver(bool printing, FacebookLocalLiveReceiver::Revalidate revalidate = {},
                                                        qint64 sessionAgeMs = 0)
    {
        const QDateTime capturedAt = m_clock->now().addMSecs(-sessionAgeMs);
        FakeFacebookGateway *gateway = m_gateway.get();
        auto bootstrap = std::make_shared<TestBootstrap>([gateway, capturedAt] { return sessionFor(*gateway, capturedAt); });
        return std::make_shared<FacebookLocalLiveReceiver>(bootstrap, printing, std::move(revalidate),
                                                           endpointsFor(*m_gateway), m_clock);
    }
    qint64 nowSeconds() const { return m_clock->now().toSecsSinceEpoch(); }
    // The gateway pings and waits for the pong: everything it sent before has been read.
    void sync()
    {
        QSignalSpy frames(m_gateway.get(), &FakeFacebookGateway::frameReceived);
        // The gateway's record grows over the whole test, so the pong is recognised by the count
        // rising by one, not by its presence. The ping is also traffic from the gateway, so
        // calling this restarts the receiver's count of silence.
        const auto pongs = m_gateway->receivedOfType(10).size();
        m_gateway->send(QByteArray(1, char(9)));
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->receivedOfType(10).size(), pongs + 1, waitMs);
    }

private Q_SLOTS:
    // Done once before the first test, so the variable is in place before any connection is
    // opened.
    void initTestCase() { qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8()); }

    // Runs before each test and each data row, so no frames, clock time or waits carry over.
    void init()
    {
        m_gateway = std::make_unique<FakeFacebookGateway>();
        QVERIFY(m_gateway->start());
        m_clock = std::make_shared<TestClock>();
    }
    // A complaint recorded by the gateway double fails the test even when the test's own checks
    // passed.
    void cleanup() { QVERIFY2(m_gateway->protocolErrors().isEmpty(), qPrintable(m_gateway->protocolErrors().join(u"; "))); }

    void handshakeAcknowledgementsAndRepeats()
    {
        const qint64 now = nowSeconds();
        // Viewer 1 appears twice within one packet, which shows that repeats are dropped inside a
        // packet too. The 7 is the number the device acknowledgement has to carry back.
        m_gateway->setPacketsOnSubscribe(
            {Thrift::commentPacket({viewer(1, now + 1), viewer(2, now + 1), viewer(1, now + 1)}, 7, true, true)});
        // A confirmation that succeeds at once. The inner lambda captures nothing, so its
        // coroutine does not depend on the closure that is destroyed as soon as the call returns.
        auto r = receiver(true, [] { return []() -> QCoro::Task<void> { co_return; }(); });
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_COMPARE_WITH_TIMEOUT(out->commentIDs(), (QStringList{u"1"_qs, u"2"_qs}), waitMs);
        // Connected before the comments, then the comments in packet order, each once.
        const auto connectedAt = std::find_if(out->updates.cbegin(), out->updates.cend(), [](const auto &u) {
            return u.kind == LocalLiveUpdate::Kind::connected;
        });
        QVERIFY(connectedAt != out->updates.cend());
        QCOMPARE(connectedAt->text, u"Facebook 弹幕已连接。"_qs);
        // The wait above has already shown that comments are present, so the search cannot return
        // the end, which would make this comparison pass for nothing.
        QVERIFY(connectedAt < std::find_if(out->updates.cbegin(), out->updates.cend(),
                                           [](const auto &u) { return u.kind == LocalLiveUpdate::Kind::comment; }));
        QVERIFY(out->comments().at(0).canPrint);
        QCOMPARE(out->comments().at(0).userID, u"facebook:web:1001"_qs);
        // The transport acknowledgement first, the device acknowledgement second.
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->received().size(), 4, waitMs);
        QCOMPARE(m_gateway->received().at(0).type, quint8(15));
        QCOMPARE(m_gateway->received().at(1).type, quint8(13));
        QCOMPARE(m_gateway->received().at(2).bytes, QByteArray::fromHex("0c00000200000000"));
        QCOMPARE(m_gateway->received().at(3).bytes, Thrift::deviceAck(7));
        // The page's headers and cookies, never more.
        const auto headers = m_gateway->requestHeaders();
        // Header names are case-insensitive in HTTP. A missing header gives an empty value and so
        // fails the comparison.
        const auto header = [&](const QByteArray &name) {
            for (const auto &[key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            return QByteArray();
        };
        QCOMPARE(header("Cookie"), QByteArray("c_user=42; xs=s3cret"));
        QCOMPARE(header("Referer"), watch.toUtf8());
        QCOMPARE(header("User-Agent"), QByteArray("TestAgent/1"));
        QCOMPARE(header("Origin"), QByteArray("https://www.facebook.com"));
        r->cancel();
        // Cancelling only asks for the end; the run is over once done is set. Waiting for it keeps
        // a coroutine from outliving the objects it uses.
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        QCOMPARE(out->outcome, u"<cancelled>"_qs);
    }

    void displayOnlyNeverPrintsAndHistoryIsMarked()
    {
        const qint64 now = nowSeconds();
        // One comment was created 60 s before the session's capture, the other 5 s after it. Only
        // the earlier one may be marked as initial.
        m_gateway->setPacketsOnSubscribe({Thrift::commentPacket({viewer(1, now - 60), viewer(2, now + 5)}, {}, true)});
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_COMPARE_WITH_TIMEOUT(out->commentIDs().size(), 2, waitMs);
        QVERIFY(out->comments().at(0).initial);
        QVERIFY(!out->comments().at(1).initial);
        // The second comment is new and still not printable: display-only mode decides this, not
        // the comment's age.
        QVERIFY(!out->comments().at(0).canPrint && !out->comments().at(1).canPrint);
        r->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
    }

    void seenIdsAreBounded()
    {
        const qint64 now = nowSeconds();
        // The start marker has to come first, because comments arriving before it end the run with
        // a protocol error.
        QList<QByteArray> packets{Thrift::packet({Thrift::Item::started()}, 10, 1)};
        // 10,001 distinct comments: the first is forgotten and so comes through again.
        QList<Thrift::Comment> batch;
        // Fills 20 packets of 500; the remaining comment, number 10'001, is sent by itself after
        // the loop.
        for (int i = 1; i <= 10'001; ++i) {
            batch.append(viewer(i, now + 1));
            if (batch.size() == 500) {
                packets.append(Thrift::commentPacket(batch));
                batch.clear();
            }
        }
        packets.append(Thrift::commentPacket(batch));
        // With 10'000 ids remembered, number 10'001 pushed out number 1. Number 1 therefore passes
        // again while 10'001 is still recognised, giving 10'001 + 1 = 10'002 comments with "1" as
        // the last.
        packets.append(Thrift::commentPacket({viewer(1, now + 1), viewer(10'001, now + 1)}));
        m_gateway->setPacketsOnSubscribe(packets);
        auto r = receiver(true, [] { return []() -> QCoro::Task<void> { co_return; }(); });
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_COMPARE_WITH_TIMEOUT(out->commentIDs().size(), 10'002, waitMs);
        QCOMPARE(out->commentIDs().last(), u"1"_qs);
        r->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
    }

    void gatewayErrors_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("expected");
        // The double has already answered the handshake by itself when this frame is sent, so even
        // a good code is refused the second time.
        QTest::newRow("second handshake answer") << Thrift::frame(15, R"({"code":200})") << unconfirmed;
        QTest::newRow("code as text") << Thrift::frame(15, R"({"code":"200"})") << unconfirmed;
        QTest::newRow("three-byte ack") << Thrift::frame(12, "abc") << interrupted;
        // Two bytes is the accepted length, three is not. The marker <alive> tells the test to
        // expect a run that goes on.
        QTest::newRow("two-byte ack") << Thrift::frame(12, "ab") << u"<alive>"_qs;
        QTest::newRow("stream 1") << Thrift::frame(13, "ab", 1) << protocolError;
        QTest::newRow("frame type 14") << Thrift::frame(14, "ab") << interrupted;
        // The time is written out because Qt Test calls data functions before init(), when this
        // test's clock does not exist yet.
        QTest::newRow("comments before started") << Thrift::commentPacket({viewer(1, 1'700'000'001)}) << protocolError;
        QTest::newRow("interruption") << Thrift::packet({Thrift::Item::marker(3)}, 10, 1) << interrupted;
    }
    void gatewayErrors()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, expected);
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        // The frame under test must reach a run that has subscribed; sent earlier, it would meet a
        // different stage of the connection.
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->subscribed(), waitMs);
        m_gateway->send(frame);
        // Survival is shown by a later effect: messages are handled in order, so the connected
        // update for this start marker means the frame before it was accepted. Checking done right
        // after sending would prove nothing.
        if (expected == u"<alive>") {
            m_gateway->send(Thrift::packet({Thrift::Item::started()}, 10, 1));
            QTRY_COMPARE_WITH_TIMEOUT(out->count(LocalLiveUpdate::Kind::connected), 1, waitMs);
            QVERIFY(!out->done);
            r->cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        QCOMPARE(out->outcome, expected == u"<alive>" ? u"<cancelled>"_qs : expected);
        // However the run ends, by error or by cancellation, it must not leave its connection
        // open.
        QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->hasOpenConnection(), waitMs);
    }

    void textMessageIsAProtocolError()
    {
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->subscribed(), waitMs);
        // The payload does not matter; arriving as a text message instead of a binary one is
        // enough to stop the run.
        m_gateway->sendText(u"hello"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        QCOMPARE(out->outcome, protocolError);
    }

    // A message over the limit ends the run with the interruption and a closed connection, never
    // one dropped without a close: Qt's own limit check (made before it keeps any of the message)
    // sends the close itself, with 1009 (message too big), ahead of anything the receiver sees.
    void oversizeMessageClosesGoingAway()
    {
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->subscribed(), waitMs);
        // One byte over the limit, the smallest message that must be refused.
        m_gateway->send(QByteArray(FacebookLocalLiveReceiver::maximumMessageBytes + 1, char(13)));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        QCOMPARE(out->outcome, interrupted);
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->closeCodes(), QList<int>{1009}, waitMs);
    }

    void subscriptionMustBeConfirmedWithin20Seconds()
    {
        // The gateway accepts the connection but never answers the handshake, so the subscription
        // stays unconfirmed.
        m_gateway->setHandshakeAnswer(std::nullopt);
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        // The clock may move only after the handshake has arrived. Otherwise the time spent
        // connecting and the limit under test would be mixed up.
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->receivedOfType(15).size(), 1, waitMs);
        m_clock->advance(20'000);
        // Exactly 20 s is still within the limit; the run ends on the tick after it.
        QVERIFY(!out->done);
        m_clock->advance(1'000);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        QCOMPARE(out->outcome, unconfirmed);
        // Here the close comes from the receiver giving up, so the code is 1001 (going away).
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->closeCodes(), QList<int>{1001}, waitMs);
    }

    void pingsThenSilenceEnds()
    {
        // An answered ping would count as a sign of life and the silence would never build up.
        m_gateway->setAnswersPings(false);
        m_gateway->setPacketsOnSubscribe({Thrift::packet({Thrift::Item::started()}, 10, 1)});
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_COMPARE_WITH_TIMEOUT(out->count(LocalLiveUpdate::Kind::connected), 1, waitMs);
        // The timeline in seconds of quiet: at 10 nothing is sent, at 11 one ping goes out, at 20
        // the run is alive with no second ping, and at 21 it ends.
        m_clock->advance(10'000);
        QCOMPARE(m_gateway->receivedOfType(9).size(), 0);
        m_clock->advance(1'000);
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->receivedOfType(9).size(), 1, waitMs);
        m_clock->advance(9'000);
        QCOMPARE(m_gateway->receivedOfType(9).size(), 1);
        QVERIFY(!out->done);
        m_clock->advance(1'000);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        QCOMPARE(out->outcome, interrupted);
    }

    // Time the thread was held up is no silence of the gateway's: what it sent meanwhile is read
    // after, and only a gateway quiet for the whole limit of its own ends the connection.
    void aHeldThreadIsNotSilence_data()
    {
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<qint64>("quietBeforeTheEndMs");
        QTest::addColumn<QString>("outcome");
        // The live row hears from the gateway again after the hold-up, so its quiet time starts
        // anew there: 20 s more is allowed and the 21st ends the run. The unconfirmed row hears
        // nothing; it lasts 19 s past the hold-up and ends with the next.
        QTest::newRow("live") << true << qint64(20'000) << interrupted;
        QTest::newRow("subscription not yet confirmed") << false << qint64(19'000) << unconfirmed;
    }
    void aHeldThreadIsNotSilence()
    {
        QFETCH(bool, subscribed);
        QFETCH(qint64, quietBeforeTheEndMs);
        QFETCH(QString, outcome);
        // Without answers to the receiver's pings, the only signs of life are the frames this test
        // sends on purpose.
        m_gateway->setAnswersPings(false);
        if (subscribed)
            m_gateway->setPacketsOnSubscribe({Thrift::packet({Thrift::Item::started()}, 10, 1)});
        else
            m_gateway->setHandshakeAnswer(std::nullopt);
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        if (subscribed)
            QTRY_COMPARE_WITH_TIMEOUT(out->count(LocalLiveUpdate::Kind::connected), 1, waitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(m_gateway->receivedOfType(15).size(), 1, waitMs);
        if (subscribed) {
            // Everything earlier is read first, so the comment sent next is the one thing
            // outstanding. No events run between that send and holdUp(), so the comment is still
            // unread when the clock jumps.
            sync();
            m_gateway->send(Thrift::commentPacket({viewer(1, nowSeconds() + 1)}));
        }
        // 25 s is longer than the 20 s limits, so a receiver that judged silence by the clock
        // alone would end here.
        m_clock->holdUp(25'000);
        // Gives such a wrong ending the chance to show before the checks below.
        QCoreApplication::processEvents();
        if (subscribed) {
            QTRY_COMPARE_WITH_TIMEOUT(out->commentIDs(), QStringList{u"1"_qs}, waitMs);
            // Makes the gateway's last frame fall at the current clock time, the point from which
            // the quiet of the data row is measured.
            sync();
        }
        QVERIFY2(!out->done, qPrintable(out->outcome));
        m_clock->advance(quietBeforeTheEndMs);
        QVERIFY2(!out->done, qPrintable(out->outcome));
        m_clock->advance(1'000);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        QCOMPARE(out->outcome, outcome);
    }

    void pingsAreAnswered()
    {
        m_gateway->setPacketsOnSubscribe({Thrift::packet({Thrift::Item::started()}, 10, 1)});
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_COMPARE_WITH_TIMEOUT(out->count(LocalLiveUpdate::Kind::connected), 1, waitMs);
        // Sent by hand rather than through sync(), since sync() itself depends on the answer being
        // tested here.
        m_gateway->send(QByteArray(1, char(9)));
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->receivedOfType(10).size(), 1, waitMs);
        r->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
    }

    void commentsHeldOverReconfirmation_data()
    {
        QTest::addColumn<bool>("confirms");
        QTest::newRow("confirmed") << true;
        QTest::newRow("refused") << false;
    }
    void commentsHeldOverReconfirmation()
    {
        QFETCH(bool, confirms);
        const qint64 now = nowSeconds();
        m_gateway->setPacketsOnSubscribe({Thrift::packet({Thrift::Item::started()}, 10, 1)});
        Gate gate;
        int calls = 0;
        // Gate, counter and flag belong to this test; the first two are captured by reference.
        // Both branches at the end wait for the run to finish before those locals go away.
        auto revalidate = coroutineLambda([&gate, &calls, confirms]() -> QCoro::Task<void> {
            ++calls;
            auto opening = qCoro(&gate, &Gate::opened);
            co_await std::move(opening);
            if (!confirms)
                throw CommentError(FacebookCommentAdapter::roomChangedText());
        });
        // The session was captured 100 s before the connection: the first re-confirmation is due
        // after 140 s more.
        auto r = receiver(true, revalidate, 100'000);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_COMPARE_WITH_TIMEOUT(out->count(LocalLiveUpdate::Kind::connected), 1, waitMs);
        for (int i = 0; i < 14; ++i) { // the gateway keeps talking, so silence never ends it
            sync();
            m_clock->advance(10'000);
        }
        // At exactly 140 s the confirmation has not started, and the comment sent next still
        // passes straight through.
        QCOMPARE(calls, 0);
        m_gateway->send(Thrift::commentPacket({viewer(1, now + 1)}));
        QTRY_COMPARE_WITH_TIMEOUT(out->commentIDs().size(), 1, waitMs);
        sync();
        // The 141st second starts the confirmation, which then hangs on the closed gate.
        m_clock->advance(1'000);
        QCOMPARE(calls, 1);
        // Nothing comes through while the live is being confirmed again.
        m_gateway->send(Thrift::commentPacket({viewer(2, now + 1), viewer(3, now + 1)}));
        m_gateway->send(Thrift::commentPacket({viewer(4, now + 1)}));
        // The pong shows that both packets have been read, so the missing comments below are held
        // back and not merely late.
        sync();
        QCOMPARE(out->commentIDs(), QStringList{u"1"_qs});
        QVERIFY(!out->done);
        gate.open();
        if (confirms) {
            // Held comments are released in the order they arrived, across packet borders, with
            // none lost or repeated.
            QTRY_COMPARE_WITH_TIMEOUT(out->commentIDs(), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs}), waitMs);
            // Once the held comments are out, new ones flow directly again.
            m_gateway->send(Thrift::commentPacket({viewer(5, now + 1)}));
            QTRY_COMPARE_WITH_TIMEOUT(out->commentIDs().last(), u"5"_qs, waitMs);
            r->cancel();
            QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
            // The count covers comments, not packets: two in the first and one in the second make
            // 3. They are reported in the error and never delivered.
            QCOMPARE(out->outcome,
                     FacebookCommentAdapter::roomChangedText() + u"（确认期间收到的 3 条评论未打印）"_qs);
            QCOMPARE(out->commentIDs(), QStringList{u"1"_qs});
        }
    }

    void displayOnlyNoticeAfterFiveMinutes()
    {
        m_gateway->setPacketsOnSubscribe({Thrift::packet({Thrift::Item::started()}, 10, 1)});
        auto r = receiver(false);
        auto out = std::make_shared<RunRecord>();
        auto running = record(r, out);
        QTRY_COMPARE_WITH_TIMEOUT(out->count(LocalLiveUpdate::Kind::connected), 1, waitMs);
        const int roomsBefore = out->count(LocalLiveUpdate::Kind::room);
        // 30 rounds of 10 s make the five minutes. Each sync() keeps the gap since the last frame
        // below the silence limit.
        for (int i = 0; i < 30; ++i) {
            sync();
            m_clock->advance(10'000);
        }
        // Nothing is due at exactly 300 s; the notice comes with the next second, and the run
        // continues after it.
        QCOMPARE(out->count(LocalLiveUpdate::Kind::room), roomsBefore);
        sync();
        m_clock->advance(1'000);
        QTRY_COMPARE_WITH_TIMEOUT(out->count(LocalLiveUpdate::Kind::room), roomsBefore + 1, waitMs);
        QCOMPARE(out->updates.last().text, u"Facebook 评论仍由本机接收；直播开播状态需要重新确认。"_qs);
        // The notice is a pair: first the room with its state set to unknown, then the text as the
        // last update.
        QCOMPARE(out->updates.at(out->updates.size() - 2).room.state, LocalLiveRoom::LiveState::unknown);
        r->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(out->done, waitMs);
    }

    void adapterConnectsOnlyWithAFreshPreparation_data()
    {
        QTest::addColumn<qint64>("waitedMs");
        QTest::addColumn<bool>("connects");
        // The limit is inclusive: a preparation 120 s old still connects, one second more makes it
        // expired.
        QTest::newRow("120 s") << qint64(120'000) << true;
        QTest::newRow("121 s") << qint64(121'000) << false;
    }
    void adapterConnectsOnlyWithAFreshPreparation()
    {
        QFETCH(qint64, waitedMs);
        QFETCH(bool, connects);
        std::shared_ptr<TestClock> clock = m_clock;
        FakeFacebookGateway *gateway = m_gateway.get();
        // Keeps the argument of each call to the factory, so the end of the test can check both
        // how often a bootstrap was opened and for which owned room.
        QList<std::optional<FacebookOwnedRoom>> expected;
        FacebookCommentAdapter adapter(
            [&](std::optional<FacebookOwnedRoom> owned) -> std::shared_ptr<FacebookBootstrapping> {
                expected.append(owned);
                // Stamped with the clock at preparation time, so the advance below is exactly the
                // session's age at connect().
                return std::make_shared<TestBootstrap>([gateway, clock] { return sessionFor(*gateway, clock->now()); });
            },
            m_clock, endpointsFor(*m_gateway));
        CommentConnectRequest request;
        request.platformKey = u"facebook"_qs;
        request.roomId = u"r1"_qs;
        request.roomNumber = watch;
        request.liveSession = uR"({"collectionMode":"desktop-local","selection":"link"})"_qs;
        waitForTask(adapter.prepare(request));
        m_clock->advance(waitedMs);
        QList<CommentEvent> events;
        QString failure;
        std::shared_ptr<CommentConnection> connection;
        try {
            // On a refusal, connection stays null and failure holds the message; the two are
            // checked separately below.
            connection = waitForTask(adapter.connect(request, [&](const CommentEvent &e) { events.append(e); }));
        } catch (const CommentError &error) {
            failure = error.message();
        }
        if (!connects) {
            QCOMPARE(failure, FacebookCommentAdapter::expiredText());
            return;
        }
        QVERIFY(connection);
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->subscribed(), waitMs);
        m_gateway->send(Thrift::commentPacket({viewer(1, nowSeconds() + 1)}, 3, true, true));
        // One packet gives two events: the start marker becomes the living status, and the comment
        // becomes a chat event after it.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, waitMs);
        QCOMPARE(events.at(0).status, std::optional(CommentStatus::living));
        QCOMPARE(events.at(1).event, CommentEventKind::chat);
        QCOMPARE(events.at(1).platformRoomId, std::optional<QString>(u"facebook:video:12345"_qs));
        connection->cancel();
        // The first connection is gone before the second attempt, so the refusal cannot be due to
        // one still being open.
        QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->hasOpenConnection(), waitMs);
        // A prepared subscription serves one connection only.
        try {
            waitForTask(adapter.connect(request, [](const CommentEvent &) {}));
            QFAIL("a second connect must not reuse the preparation");
        } catch (const CommentError &error) {
            QCOMPARE(error.message(), FacebookCommentAdapter::expiredText());
        }
        // One call in total: the refused second connect did not quietly open a new bootstrap.
        QCOMPARE(expected, (QList<std::optional<FacebookOwnedRoom>>{std::nullopt}));
    }

    void adapterRefusals()
    {
        FakeFacebookGateway *gateway = m_gateway.get();
        std::shared_ptr<TestClock> clock = m_clock;
        // Declared before the adapter and so destroyed after it; the waiting bootstraps hold a
        // plain pointer to this gate.
        Gate gate;
        int opened = 0;
        // The first preparation waits on the gate; a second one starts meanwhile.
        class WaitingBootstrap : public FacebookBootstrapping {
        public:
            WaitingBootstrap(Gate *gate, FacebookSession session) : m_gate(gate), m_session(std::move(session)) {}
            QCoro::Task<FacebookSession> prepare(QString) override
            {
                // Both preparations wait for the same signal, so neither can finish before both
                // have begun.
                auto opening = qCoro(m_gate, &Gate::opened);
                co_await std::move(opening);
                co_return m_session;
            }
            void cancel() override {}

        private:
            Gate *m_gate;
            FacebookSession m_session;
        };
        FacebookCommentAdapter adapter(
            [&](std::optional<FacebookOwnedRoom>) -> std::shared_ptr<FacebookBootstrapping> {
                ++opened;
                return std::make_shared<WaitingBootstrap>(&gate, sessionFor(*gateway, clock->now()));
            },
            m_clock, endpointsFor(*m_gateway));
        CommentConnectRequest request;
        request.roomId = u"r1"_qs;
        request.roomNumber = watch;
        request.liveSession = uR"({"collectionMode":"desktop-local","selection":"link"})"_qs;
        std::optional<QString> first;
        // QCoro tasks start running when called, so this proceeds as far as the gate and returns.
        // The second preparation below thus begins while the first is pending.
        auto firstRun = coroutineLambda([&]() -> QCoro::Task<void> {
            try {
                auto preparing = adapter.prepare(request);
                co_await std::move(preparing);
                first = u"<no error>"_qs;
            } catch (const CommentError &error) {
                first = error.message();
            }
        })();
        std::optional<QString> second;
        auto secondRun = coroutineLambda([&]() -> QCoro::Task<void> {
            try {
                auto preparing = adapter.prepare(request);
                co_await std::move(preparing);
                second = u"<no error>"_qs;
            } catch (const CommentError &error) {
                second = error.message();
            }
        })();
        gate.open();
        // One opening releases both. Until then neither optional holds a value, so this waits for
        // both outcomes in whichever order they come.
        QTRY_VERIFY_WITH_TIMEOUT(first && second, waitMs);
        // The later preparation wins: the first one is refused although its bootstrap also
        // delivered a session.
        QCOMPARE(*first, FacebookCommentAdapter::roomChangedText());
        QCOMPARE(*second, u"<no error>"_qs);
        QCOMPARE(opened, 2);

        // Only the room id differs from the request that has just succeeded, so the refusal can
        // come from nothing else.
        CommentConnectRequest noRoom = request;
        noRoom.roomId = QString();
        try {
            waitForTask(adapter.prepare(noRoom));
            QFAIL("a room without id must be refused");
        } catch (const CommentError &error) {
            QCOMPARE(error.message(), protocolError);
        }
    }

    void preparedBootstrapHandsOutOnce()
    {
        // This bootstrap wraps a finished session instead of capturing one. The first prepare()
        // gives it away, and a second one must fail rather than return the same session again.
        FacebookPreparedBootstrap bootstrap(sessionFor(*m_gateway, m_clock->now()), m_clock);
        QCOMPARE(waitForTask(bootstrap.prepare(watch)).room.id, video);
        try {
            waitForTask(bootstrap.prepare(watch));
            QFAIL("the session is handed out once");
        } catch (const CommentError &error) {
            QCOMPARE(error.message(), protocolError);
        }
    }
};

NIMBREL_TEST_GUILESS_MAIN(FacebookGatewayTest)

} // namespace tst_capture_facebook_gateway

#include "tst_capture_facebook_gateway.moc"
