// The TikTok receiver and the capture coordinator against the local double of TikTok over
// HTTPS and WSS on loopback.
#include "capture/LegacyCommentPayloadAssembler.h"
#include "capture/LocalLiveWire.h"
#include "capture/CommentSessionCoordinator.h"
#include "capture/CommentSupport.h"
#include "capture/OverseasCommentAdapter.h"
#include "capture/tiktok/TikTokLocalLiveReceiver.h"
#include "core/AppCancellation.h"
#include "core/URLError.h"
#include "fakes/FakeTikTok.h"
#include "platform/BundleInfo.h"
#include "support/Gate.h"
#include "support/TaskWait.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QJsonDocument>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QSslConfiguration>
#include <QTest>
#include <QUrlQuery>

namespace tst_capture_tiktok {

namespace {
// The longest any polled wait in these tests may take, in milliseconds. A QTRY wait returns as
// soon as its condition holds, so the 20 s are spent only when something fails.
constexpr int waitMs = 20'000;

// Turns the way a callable ends into one string to compare. Cancellation is asked for first,
// because it arrives as an exception too and would otherwise be reported by its error text. A
// callable that returns normally gives "<no error>", so a test that expects a failure text shows a
// readable difference instead of passing.
template <typename F>
QString failureOf(F run)
{
    try {
        run();
    } catch (const std::exception &error) {
        if (AppCancellation::isCancellation(error))
            return QStringLiteral("<cancelled>");
        return commentErrorDescription(error);
    }
    return QStringLiteral("<no error>");
}

// Derives the fields from the id unless told otherwise: chat(2) has user id 1002, nickname "Viewer
// 2", handle "viewer2" and the text "hello", so a test can tell from the id what must arrive. A
// user of 0 selects the derived id, which is why a message without a user has to be built by hand.
FakeTikTokChat chat(quint64 id, QString text = u"hello"_qs, quint64 user = 0)
{
    FakeTikTokChat c;
    c.messageId = id;
    c.userId = user ? user : 1000 + id;
    c.nickname = u"Viewer "_qs + QString::number(id);
    c.handle = u"viewer"_qs + QString::number(id);
    c.text = std::move(text);
    return c;
}

// One run of a receiver, its updates and how it ended.
struct RunRecord {
    // In order of delivery. Tests index into it and look at its last entries, so the order is part
    // of what they check.
    QList<LocalLiveUpdate> updates;
    // Set last by record(), after outcome, so a test that has seen it true can read outcome at
    // once.
    bool done = false;
    QString outcome; // "<no error>", "<cancelled>" or the error text
    QList<LocalLiveComment> comments() const
    {
        QList<LocalLiveComment> list;
        for (const auto &u : updates)
            if (u.kind == LocalLiveUpdate::Kind::comment)
                list.append(u.comment);
        return list;
    }
    QStringList texts(LocalLiveUpdate::Kind kind) const
    {
        QStringList list;
        for (const auto &u : updates)
            if (u.kind == kind)
                list.append(u.text);
        return list;
    }
};

// Runs the receiver and notes everything in the shared record. The parameters are taken by value,
// so receiver, input and record live in the coroutine frame until the run ends, long after the
// caller has returned. Errors are turned into outcome here because nobody awaits this task and
// could catch them.
QCoro::Task<void> record(std::shared_ptr<TikTokLocalLiveReceiver> receiver, QString input, std::shared_ptr<RunRecord> out,
                         std::function<void(const LocalLiveUpdate &)> also = {})
{
    try {
        // The update is stored before `also` runs, so a callback that cancels the receiver still
        // leaves the update that triggered it in the record.
        auto running = receiver->run(input, [out, also](const LocalLiveUpdate &update) {
            out->updates.append(update);
            if (also)
                also(update);
        });
        co_await std::move(running);
        out->outcome = QStringLiteral("<no error>");
    } catch (const std::exception &error) {
        out->outcome = AppCancellation::isCancellation(error) ? QStringLiteral("<cancelled>")
                                                               : commentErrorDescription(error);
    }
    out->done = true;
}

// The TikTok adapter with patient receivers, handing its connection back only once `handBack`
// opens: the coordinator's readiness wait then starts at the point the test chose.
class HandBackAdapter : public CommentAdapter {
public:
    using CommentAdapter::prepare;
    // The factory notes the receivers it makes in a weak pointer, so watching for the end of a run
    // does not prolong it. The timing is captured by value, since the constructor's argument is
    // gone by the time the factory is called.
    explicit HandBackAdapter(TikTokReceiverTiming timing)
        : m_inner(std::make_shared<OverseasCommentAdapter>(u"tiktok"_qs, [this, timing] {
              auto made = std::make_shared<TikTokLocalLiveReceiver>(TikTokEndpoints::current(), timing);
              lastReceiver = made;
              return made;
          }))
    {
    }
    QString platformKey() const override { return m_inner->platformKey(); }
    QString displayName() const override { return m_inner->displayName(); }
    QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request) override
    {
        return m_inner->prepare(std::move(request));
    }
    // Lets the inner adapter connect first and then withholds the finished connection until
    // handBack opens. The wait is bounded by waitMs and its result is ignored, so with a gate that
    // stays shut the connection is handed back after 20 s instead of hanging the test.
    QCoro::Task<std::shared_ptr<CommentConnection>> connect(CommentConnectRequest request,
                                                            CommentEventHandler onEvent) override
    {
        auto connecting = m_inner->connect(std::move(request), std::move(onEvent));
        const auto connection = co_await std::move(connecting);
        co_await qCoro(&handBack, &Gate::opened, std::chrono::milliseconds(waitMs));
        co_return connection;
    }

    // Opened by the test from the event that proves the run has come far enough: a push connection
    // being held, or the room query having arrived.
    Gate handBack;
    // The receiver of the latest connection; it expires once that run has ended.
    std::weak_ptr<TikTokLocalLiveReceiver> lastReceiver;

private:
    std::shared_ptr<OverseasCommentAdapter> m_inner;
};
} // namespace

class TikTokTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTikTok> fake;
    // A quick heartbeat; silence is only short where the watchdog is what is tested.
    TikTokReceiverTiming quick{100, 50, 10'000};
    // The same as quick but for the last value, the allowed silence, which drops from 10'000 to
    // 600 ms so that the watchdog ends a run within the time a test can wait.
    TikTokReceiverTiming watchful{100, 50, 600};
    // Nothing but the frames under test ends a run, however slow the machine.
    TikTokReceiverTiming patient{3000, 1000, 600'000, 600'000};
    // How a run ends when the push connection refuses an oversized message.
    const QString oversizedOutcome = u"Received message is too big."_qs;

    // Reads the endpoints at the moment of the call, so a test that redirects a host has to set
    // the environment variable before it asks for a receiver.
    std::shared_ptr<TikTokLocalLiveReceiver> receiver(TikTokReceiverTiming timing = {})
    {
        return std::make_shared<TikTokLocalLiveReceiver>(TikTokEndpoints::current(), timing);
    }
    // Begins a run without waiting for it. The test polls the returned record, which fills from
    // the event loop while the QTRY macros spin it.
    std::shared_ptr<RunRecord> start(const std::shared_ptr<TikTokLocalLiveReceiver> &r, QString input = u"streamer"_qs,
                                     std::function<void(const LocalLiveUpdate &)> also = {})
    {
        auto out = std::make_shared<RunRecord>();
        auto task = record(r, input, out, std::move(also));
        // Letting go of the task does not stop the run: a QCoro task starts at once, and its
        // coroutine goes on after the handle is destroyed. The record, not the task, tells when
        // the run is over.
        Q_UNUSED(task);
        return out;
    }

private Q_SLOTS:
    // Runs before each test function and each data row. All three variables are written again
    // here, so a host that one test redirected does not carry over to the next.
    void init()
    {
        fake = std::make_unique<FakeTikTok>();
        QVERIFY(fake->start());
        qputenv("NIMBREL_TIKTOK_WEB_HOST", fake->webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", fake->pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
        // The room most tests build on: status 2 is read as live, and room id 7 comes back as
        // session id, in the heartbeats and in the push address.
        fake->setRoom({u"streamer"_qs, 2, u"7"_qs, u"Streamer Name"_qs, u"Evening sale"_qs, u"https://img/a.png"_qs});
    }
    void cleanup() { fake.reset(); }

    void endpointsFollowTheEnvironment()
    {
        QCOMPARE(TikTokEndpoints::current().webHost, fake->webHost());
        // A value with spaces and a slash is no host. It is passed over in favour of the default
        // push host instead of being used or raising an error.
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", "not a host/");
        QCOMPARE(TikTokEndpoints::current().pushHost, TikTokEndpoints::defaultPushHost());
    }

    // The variables from init() are still set here, so what makes the difference between the two
    // readings is the environment named in the bundle information.
    void productionIgnoresTheOverrides()
    {
        // The count of Qt's own authorities is the baseline: outside production the test authority
        // comes on top of it, in production the count has to match exactly.
        const int defaultAuthorities = int(QSslConfiguration::defaultConfiguration().caCertificates().size());
        QCOMPARE(int(LocalLiveHTTP::sslConfiguration().caCertificates().size()), defaultAuthorities + 1);
        QVariantMap production = BundleInfo::infoDictionary();
        production.insert(BundleInfo::environmentKey, u"production"_qs);
        BundleInfo::setOverrideForTesting(production);
        // The values are read while the override is in place but compared only after it is
        // withdrawn. A failing QCOMPARE returns from the function at once and would otherwise
        // leave the production setting to the tests that follow.
        const TikTokEndpoints endpoints = TikTokEndpoints::current();
        const int authorities = int(LocalLiveHTTP::sslConfiguration().caCertificates().size());
        BundleInfo::setOverrideForTesting(std::nullopt);
        QCOMPARE(endpoints.webHost, TikTokEndpoints::defaultWebHost());
        QCOMPARE(endpoints.pushHost, TikTokEndpoints::defaultPushHost());
        QCOMPARE(authorities, defaultAuthorities);
    }

    // A message over the size limit ends the run, and the comments that came before it reach the
    // listener first, also when their frame asks for an acknowledgement that the closed connection
    // can no longer carry. The limits of the run are far away: only the oversized message ends it,
    // also when a heartbeat falls due while the refused connection is closing.
    void oversizedMessageEndsTheRun_data()
    {
        QTest::addColumn<bool>("ackWanted");
        QTest::addColumn<int>("heartbeatMs");
        QTest::newRow("no acknowledgement wanted") << false << patient.heartbeatMs;
        QTest::newRow("acknowledgement wanted") << true << patient.heartbeatMs;
        // At 1 ms a heartbeat is practically bound to fall due during the close. What becomes of
        // it must not replace the size error as the outcome of the run.
        QTest::newRow("heartbeat while closing") << false << 1;
    }
    void oversizedMessageEndsTheRun()
    {
        QFETCH(bool, ackWanted);
        QFETCH(int, heartbeatMs);
        // The payload of the second frame alone already has maximumBytes bytes, so the fields
        // wrapped around it push the whole message over the limit.
        fake->setFramesOnEnter({FakeTikTok::chatFrame({chat(1), chat(2)}, ackWanted),
                                FakeTikTok::pushFrame("msg", QByteArray(LocalLiveWire::maximumBytes, 0x08))});
        TikTokReceiverTiming timing = patient;
        timing.heartbeatMs = heartbeatMs;
        auto run = start(receiver(timing));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, oversizedOutcome);
        QCOMPARE(run->comments().size(), 2);
        QCOMPARE(run->comments().last().id, u"2"_qs);
    }

    void inputsNameAStreamer_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("at form, capitals") << u" @StreamER \n"_qs << u"streamer"_qs;
        QTest::newRow("live link") << u"https://www.tiktok.com/@Streamer/live"_qs << u"streamer"_qs;
        QTest::newRow("mobile link") << u"https://m.tiktok.com/@streamer"_qs << u"streamer"_qs;
        QTest::newRow("other host") << u"https://example.com/@streamer"_qs << u"请输入 TikTok 主播 ID 或直播链接。"_qs;
        // The host is accepted here and the missing id is what fails, hence a different text from
        // the row before, where the host itself is refused.
        QTest::newRow("link without path") << u"https://tiktok.com"_qs << u"TikTok 主播 ID 格式不正确。"_qs;
        // An http link is not accepted even for the right host, and it gets the text for a
        // malformed id, not the one for a foreign host.
        QTest::newRow("http link") << u"http://www.tiktok.com/@streamer"_qs << u"TikTok 主播 ID 格式不正确。"_qs;
        QTest::newRow("empty") << QString() << u"TikTok 主播 ID 格式不正确。"_qs;
        QTest::newRow("65 characters") << QString(65, u'a') << u"TikTok 主播 ID 格式不正确。"_qs;
        QTest::newRow("dash") << u"a-b"_qs << u"TikTok 主播 ID 格式不正确。"_qs;
        QTest::newRow("dots") << u".."_qs << u"TikTok 主播 ID 格式不正确。"_qs;
    }
    void inputsNameAStreamer()
    {
        QFETCH(QString, input);
        QFETCH(QString, outcome);
        QString result;
        try {
            // Lower-cased before comparing, because the capitals of the input are not lost
            // everywhere: inspectReadsTheAnswers expects the id as entered for a room without a
            // nickname.
            result = TikTokLocalLiveReceiver::streamerID(input).toLower();
        } catch (const CommentError &error) {
            result = error.message();
        }
        QCOMPARE(result, outcome);
    }

    // One inspection takes two web requests in a fixed order: a registration that yields the
    // anonymous session cookie, then the room query that has to carry it. The test checks the
    // resulting room first and then both requests as the double logged them.
    void inspectQueriesTheRoom()
    {
        auto r = receiver();
        const LocalLiveRoom room = waitForTask(r->inspect(u"@StreamER"_qs));
        QCOMPARE(room.id, u"streamer"_qs);
        QCOMPARE(room.input, u"streamer"_qs);
        QCOMPARE(room.name, u"Streamer Name"_qs);
        QCOMPARE(room.title, u"Evening sale"_qs);
        QCOMPARE(room.avatar, std::optional(u"https://img/a.png"_qs));
        QCOMPARE(room.state, LocalLiveRoom::LiveState::live);
        QCOMPARE(room.sessionID, std::optional(u"7"_qs));

        const auto &requests = fake->web().requests();
        QCOMPARE(requests.size(), 2);
        // The content type names a form while the body is parsed as JSON. Both are pinned as they
        // are, so a change to either one fails here.
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        QCOMPARE(body.value(u"aid"_qs).toInt(), 1988);
        QCOMPARE(body.value(u"service"_qs).toString(), u"127.0.0.1"_qs);
        QCOMPARE(body.value(u"union"_qs), QJsonValue(false));
        QCOMPARE(requests[1].header("Origin"), ("https://" + fake->webHost()).toUtf8());
        QVERIFY(requests[1].header("Cookie").contains("ttwid="));
        const QUrlQuery query(QString::fromUtf8(requests[1].query));
        // The count pins the query as a whole: a parameter that is added or lost fails here,
        // although only two of the ten values are compared.
        QCOMPARE(query.queryItems().size(), 10);
        QCOMPARE(query.queryItemValue(u"uniqueId"_qs), u"streamer"_qs);
        QCOMPARE(query.queryItemValue(u"sourceType"_qs), u"54"_qs);
    }

    // Each row gives the room id and status of the platform's answer and the text expected from
    // it: the state, followed by the session id if the room has one, or the error message.
    void inspectReadsTheAnswers_data()
    {
        QTest::addColumn<QJsonValue>("roomId");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        // The answer contains room id 7, yet the expected text is "offline" and not "offline 7": a
        // room that is not live carries no session id.
        QTest::newRow("offline") << QJsonValue(u"7"_qs) << 4 << u"offline"_qs;
        // The room id may also come as a JSON number. Its 16 digits have to survive in full,
        // without rounding or an exponent.
        QTest::newRow("numeric room id") << QJsonValue(qint64(7123456789012345)) << 2 << u"live 7123456789012345"_qs;
        // A live status is not enough by itself. With an id of 0, or one that is not a number, the
        // answer counts as incomplete, since there is no room to connect to.
        QTest::newRow("room id 0") << QJsonValue(u"0"_qs) << 2 << u"TikTok 开播信息不完整，请稍后重试。"_qs;
        QTest::newRow("room id text") << QJsonValue(u"x1"_qs) << 2 << u"TikTok 开播信息不完整，请稍后重试。"_qs;
        QTest::newRow("status 5") << QJsonValue(u"7"_qs) << 5 << u"TikTok 未返回可识别的开播状态，请稍后重试。"_qs;
    }
    void inspectReadsTheAnswers()
    {
        QFETCH(QJsonValue, roomId);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        fake->setRoom({u"streamer"_qs, status, roomId, {}, {}, {}});
        QString result;
        try {
            const LocalLiveRoom room = waitForTask(receiver()->inspect(u"Streamer"_qs));
            result = LocalLiveRoom::toString(room.state) + (room.sessionID ? u' ' + *room.sessionID : QString());
            QCOMPARE(room.name, u"Streamer"_qs); // no nickname: the id as entered
        } catch (const CommentError &error) {
            result = error.message();
        }
        QCOMPARE(result, outcome);
    }

    // The failures are arranged from the last step back to the first: an unknown streamer in the
    // room query, then a missing cookie, then a refused registration. The settings add up from one
    // check to the next.
    void inspectFailsClearly()
    {
        QCOMPARE(failureOf([&] { waitForTask(receiver()->inspect(u"nobody"_qs)); }),
                 u"无法查询该 TikTok 主播，请检查 ID 或稍后重试。"_qs);
        fake->setSetsCookie(false);
        QCOMPARE(failureOf([&] { waitForTask(receiver()->inspect(u"streamer"_qs)); }), u"TikTok 未返回匿名会话 Cookie。"_qs);
        // The cookie is still switched off at this point, so the expected text also shows that the
        // registration's status is judged before its cookie.
        fake->setRegistrationStatusCode(1);
        QCOMPARE(failureOf([&] { waitForTask(receiver()->inspect(u"streamer"_qs)); }), u"TikTok 匿名会话注册未通过。"_qs);
    }

    void roomAnswersAreBounded_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QByteArray huge = "{\"statusCode\":0,\"data\":{\"user\":{\"nickname\":\"";
        // The body is well-formed JSON and just longer than maximumBytes, so its size is what
        // makes the receiver refuse it.
        huge += QByteArray(LocalLiveWire::maximumBytes, 'x') + "\"}}}";
        QTest::newRow("over 8 MiB") << 200 << huge << u"平台响应格式不正确。"_qs;
        QTest::newRow("redirect is not followed") << 302 << QByteArray() << u"平台接口返回 HTTP 302，请稍后重试。"_qs;
        QTest::newRow("not found") << 404 << QByteArray("{}") << u"平台接口返回 HTTP 404，请稍后重试。"_qs;
        QTest::newRow("array") << 200 << QByteArray("[]") << u"平台响应格式不正确。"_qs;
    }
    void roomAnswersAreBounded()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        HttpResponse response = HttpResponse::json(body, status);
        // Gives the redirect a target away from the double. A client that followed it would end
        // with some connection error instead of the HTTP 302 text.
        if (status == 302)
            response.headers.append(std::pair<QByteArray, QByteArray>("Location", "https://127.0.0.1:1/elsewhere"));
        fake->setRoomResponse(response);
        QCOMPARE(failureOf([&] { waitForTask(receiver()->inspect(u"streamer"_qs)); }), outcome);
        // One registration and one room query: a refused answer is not asked for again.
        QCOMPARE(fake->web().requests().size(), 2);
    }

    void runDeliversComments()
    {
        FakeTikTokChat history = chat(1, u"earlier"_qs);
        history.history = true;
        FakeTikTokChat otherRoom = chat(3);
        // A message may name its own room. Number 3 names 8 and is dropped because the run is
        // connected to 7, number 4 names 7 and passes, and messages that name no room pass as
        // well.
        otherRoom.roomId = 8;
        FakeTikTokChat sameRoom = chat(4);
        sameRoom.roomId = 7;
        // Carries no user at all. The comment is still delivered, with a placeholder name and the
        // id "0".
        FakeTikTokChat anonymous;
        anonymous.messageId = 5;
        anonymous.text = u"no user"_qs;
        // Of these messages 1, 2, 4, 5 and 7 must arrive. The second 2 is a duplicate, 3 belongs
        // to another room and 6 has no text. The first and the last frame ask for an
        // acknowledgement, the first with log id 41 and the payload "cursor"; the heartbeat frame
        // between them brings no comment but counts as a received frame.
        fake->setFramesOnEnter({FakeTikTok::chatFrame({history, chat(2)}, true, 41, QByteArray("cursor")),
                                FakeTikTok::chatFrame({chat(2), otherRoom, chat(6, QString()), sameRoom, anonymous}),
                                FakeTikTok::pushFrame("hb", {}), FakeTikTok::pushFrame("msg", FakeTikTok::response(
                                                                                            {FakeTikTok::chatEnvelope(chat(7))}, true))});
        auto r = receiver(quick);
        auto run = start(r);
        QTRY_COMPARE_WITH_TIMEOUT(run->comments().size(), 5, waitMs);
        // A text message must be skipped without ending the run. The binary frame sent behind it
        // proves that the receiver is still reading.
        fake->sendText(u"{}"_qs);
        fake->sendBinary(FakeTikTok::chatFrame({chat(8)}));
        QTRY_COMPARE_WITH_TIMEOUT(run->comments().size(), 6, waitMs);

        const auto comments = run->comments();
        QCOMPARE(comments[0].id, u"1"_qs);
        QVERIFY(comments[0].initial);
        QCOMPARE(comments[0].text, u"earlier"_qs);
        QCOMPARE(comments[1].id, u"2"_qs);
        QVERIFY(!comments[1].initial);
        QCOMPARE(comments[1].userID, u"viewer2"_qs);
        QCOMPARE(comments[1].stableUserID, std::optional(u"1002"_qs));
        QCOMPARE(comments[1].userName, u"Viewer 2"_qs);
        QCOMPARE(comments[2].id, u"4"_qs);
        QCOMPARE(comments[3].userName, u"用户"_qs);
        QCOMPARE(comments[3].userID, u"0"_qs);
        QCOMPARE(comments[3].stableUserID, std::optional(u"0"_qs));
        QCOMPARE(comments[4].id, u"7"_qs);

        QCOMPARE(run->texts(LocalLiveUpdate::Kind::status),
                 (QStringList{u"正在查询 TikTok 主播资料和开播状态"_qs, u"正在无签名连接 TikTok 弹幕"_qs}));
        QCOMPARE(run->texts(LocalLiveUpdate::Kind::connected), QStringList{u"TikTok · Streamer Name · 7"_qs});
        const QStringList activity = run->texts(LocalLiveUpdate::Kind::activity);
        QCOMPARE(activity.size(), 5); // the text message is not counted
        // Four scripted frames and the one sent later make five activity updates. The first
        // already reports one acknowledgement, the fourth reports two. The number of heartbeats
        // depends on timing and is left out of the comparison.
        QVERIFY(activity[0].startsWith(u"接收 1 帧 · ACK 1 · 心跳 "_qs));
        QVERIFY(activity[3].startsWith(u"接收 4 帧 · ACK 2 · 心跳 "_qs));

        // What the double received: enter-room first, then heartbeats, and the two acknowledgements.
        QTRY_VERIFY_WITH_TIMEOUT(fake->receivedOfType(u"hb"_qs).size() >= 3, waitMs);
        QCOMPARE(fake->received().first().type, u"im_enter_room"_qs);
        // The first heartbeat goes out right behind the enter-room message, ahead of the
        // acknowledgements.
        QCOMPARE(fake->received()[1].type, u"hb"_qs);
        QCOMPARE(fake->receivedOfType(u"ack"_qs).size(), 2);
        // An acknowledgement returns the log id and the payload of the frame it answers.
        QCOMPARE(fake->receivedOfType(u"ack"_qs)[0].logId, quint64(41));
        QCOMPARE(fake->receivedOfType(u"ack"_qs)[0].payload, QByteArray("cursor"));
        QVERIFY2(fake->protocolErrors().isEmpty(), qPrintable(fake->protocolErrors().join(u", ")));

        const QUrlQuery address(QUrl(QString::fromUtf8(fake->pushRequestTargets().first())));
        QCOMPARE(address.queryItems().size(), 27);
        QCOMPARE(address.queryItemValue(u"room_id"_qs), u"7"_qs);
        // The version sent in the address is the browser identity without its first eight
        // characters, so the two have to change together.
        QCOMPARE(address.queryItemValue(u"browser_version"_qs, QUrl::FullyDecoded),
                 TikTokLocalLiveReceiver::browserIdentity().mid(8));
        bool cookie = false;
        // Kept: a range over a part of a returned list would outlive the list.
        const auto headers = fake->pushRequestHeaders();
        for (const auto &[name, value] : headers.first())
            cookie = cookie || (name.compare("Cookie", Qt::CaseInsensitive) == 0 && value.startsWith("ttwid="));
        QVERIFY(cookie);

        r->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, u"<cancelled>"_qs);
        // A cancel closes the socket with 1001, the WebSocket code for going away. The run can be
        // over before the double has read the close frame, hence a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(fake->closeCodes(), QList<int>{1001}, waitMs);
    }

    // Compares whole encoded frames byte for byte. A changed field, order or default value in the
    // encoder shows up here even where the double would still understand the frame.
    void goldenFrames()
    {
        QCOMPARE(LocalLiveWire::frame(u"im_enter_room"_qs, TikTokLocalLiveReceiver::enterRoomPayload(7), 0).toHex(),
                 QByteArray("1000320270623a0d696d5f656e7465725f726f6f6d4211"
                            "0807200c2a0861756469656e63654a0130"));
        QCOMPARE(LocalLiveWire::frame(u"hb"_qs, TikTokLocalLiveReceiver::heartbeatPayload(7, 1), 0).toHex(),
                 QByteArray("1000320270623a02686242040807" "1001"));
    }

    void heartbeatKeepsItsCadence()
    {
        auto r = receiver(quick);
        auto run = start(r);
        QTRY_VERIFY_WITH_TIMEOUT(fake->receivedOfType(u"hb"_qs).size() >= 5, waitMs);
        // Heartbeats keep the connection, but only frames from the platform keep the watchdog quiet.
        fake->sendBinary(FakeTikTok::pushFrame("hb", {}));
        QVERIFY2(fake->protocolErrors().isEmpty(), qPrintable(fake->protocolErrors().join(u", ")));
        const auto beats = fake->receivedOfType(u"hb"_qs);
        // The payload holds the room id in field 1 and a counter in field 2 that starts at 1: the
        // third heartbeat carries 7 and 3. Skipped and repeated numbers both fail.
        for (int i = 0; i < beats.size(); ++i)
            QCOMPARE(beats[i].payload, FakeTikTok::varintField(1, 7) + FakeTikTok::varintField(2, quint64(i + 1)));
        r->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
    }

    void endsOnControlFrame()
    {
        auto r = receiver(quick);
        // All four envelopes travel in one compressed frame. The chat in front of the control
        // messages is delivered and the one behind them is not, so the end of the room takes
        // effect in the middle of a frame.
        fake->setFramesOnEnter({FakeTikTok::pushFrame("msg", FakeTikTok::gzip(FakeTikTok::response(
                                                                   {FakeTikTok::chatEnvelope(chat(1)), FakeTikTok::controlEnvelope(1),
                                                                    FakeTikTok::controlEnvelope(3), FakeTikTok::chatEnvelope(chat(2))})))});
        auto run = start(r);
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, u"<no error>"_qs);
        QCOMPARE(run->comments().size(), 1);
        QCOMPARE(run->updates.last().text, u"直播已结束或被暂停"_qs);
        // The room turned offline is reported first and the closing text after it, so a listener
        // knows the new state by the time the text arrives.
        const LocalLiveUpdate &roomUpdate = run->updates[run->updates.size() - 2];
        QCOMPARE(roomUpdate.kind, LocalLiveUpdate::Kind::room);
        QCOMPARE(roomUpdate.room.state, LocalLiveRoom::LiveState::offline);
        // The frame that ends the room produces no activity update, because the run stops before
        // it gets that far.
        QVERIFY(run->texts(LocalLiveUpdate::Kind::activity).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(fake->closeCodes(), QList<int>{1001}, waitMs);
    }

    void runEndsOnBadInput_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("outcome");
        // The first three rows are raw bytes and fail while the outer frame is parsed. The later
        // ones wrap the damage in a well-formed frame, so it is found only on unpacking or on
        // reading the envelopes.
        QTest::newRow("truncated varint") << QByteArray::fromHex("1080") << u"弹幕数据不完整。"_qs;
        QTest::newRow("length past the end") << QByteArray::fromHex("42ff01aa") << u"弹幕字段不完整。"_qs;
        QTest::newRow("wrong wire type") << QByteArray::fromHex("0b") << u"弹幕字段类型不支持。"_qs;
        // Zeros compress to very little, so the message itself passes the size limit of the
        // connection. The limit has to be applied again to the unpacked data, here exceeded by one
        // byte.
        QTest::newRow("gzip bomb") << FakeTikTok::pushFrame("msg", FakeTikTok::gzip(QByteArray(LocalLiveWire::maximumBytes + 1, 0)))
                                   << u"解压后的弹幕过大。"_qs;
        // Eight bytes are fewer than the ten of the fixed gzip header, so there is nothing that
        // could be unpacked.
        QTest::newRow("broken gzip") << FakeTikTok::pushFrame("msg", FakeTikTok::gzip("x").left(8)) << u"弹幕解压失败。"_qs;
        QTest::newRow("bad envelope") << FakeTikTok::pushFrame("msg", FakeTikTok::bytesField(1, QByteArray::fromHex("0a05")))
                                      << u"弹幕字段不完整。"_qs;
    }
    void runEndsOnBadInput()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, outcome);
        // The good frame goes first: its comment has to arrive, and the bad frame behind it has to
        // end the run instead of being skipped. With patient timing the watchdog cannot be what
        // ends it.
        fake->setFramesOnEnter({FakeTikTok::chatFrame({chat(1)}), frame});
        auto run = start(receiver(patient));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, outcome);
        QCOMPARE(run->comments().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(fake->closeCodes(), QList<int>{1001}, waitMs);
    }

    void silenceWatchdogEndsTheRun()
    {
        fake->setFramesOnEnter({FakeTikTok::chatFrame({chat(1)})});
        // The double goes on recording what it receives but sends nothing, so the scripted chat
        // frame is held back as well and the comment list stays empty.
        fake->setSilent(true);
        auto run = start(receiver(watchful));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QVERIFY(run->comments().isEmpty());
        // The text speaks of 12 seconds whatever limit is set; with watchful timing the run gives
        // up after far less.
        QCOMPARE(run->outcome, u"超过 12 秒未收到 TikTok 数据，请重新连接。"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(fake->closeCodes(), QList<int>{1001}, waitMs);
        // The double reads the close after every frame sent before it: heartbeats went out; nothing came back.
        QVERIFY(!fake->receivedOfType(u"hb"_qs).isEmpty());
    }

    void droppedConnectionIsAnError()
    {
        auto run = start(receiver());
        // Waiting for a first message from the client makes sure the drop hits a running session
        // and not the handshake.
        QTRY_VERIFY_WITH_TIMEOUT(fake->hasOpenConnection() && !fake->received().isEmpty(), waitMs);
        fake->dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        // The error text comes from the network layer and is not pinned. What counts is that a
        // lost connection looks neither like a normal end nor like a cancellation.
        QVERIFY(run->outcome != u"<no error>" && run->outcome != u"<cancelled>");
    }

    void cancelFromAnUpdateEndsNormally()
    {
        fake->setFramesOnEnter({FakeTikTok::chatFrame({chat(1)}), FakeTikTok::chatFrame({chat(2)})});
        auto r = receiver();
        // Cancelling from inside the run's own callback ends it without an error, while the cancel
        // from outside in runDeliversComments ends it as "<cancelled>".
        auto run = start(r, u"streamer"_qs, [r](const LocalLiveUpdate &update) {
            if (update.kind == LocalLiveUpdate::Kind::comment)
                r->cancel();
        });
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, u"<no error>"_qs);
        QCOMPARE(run->comments().size(), 1);
        // The frame being handled is still completed with its activity update, but nothing of the
        // second frame is delivered.
        QCOMPARE(run->texts(LocalLiveUpdate::Kind::activity).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(fake->closeCodes(), QList<int>{1001}, waitMs);
    }

    // With status 4 the run stops after the room query. It explains itself with a status text,
    // ends normally and never contacts the push host.
    void notLiveOpensNoSocket()
    {
        fake->setRoom({u"streamer"_qs, 4, u"7"_qs, {}, {}, {}});
        auto run = start(receiver());
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, u"<no error>"_qs);
        QCOMPARE(run->texts(LocalLiveUpdate::Kind::status),
                 (QStringList{u"正在查询 TikTok 主播资料和开播状态"_qs, u"主播尚未开播，可稍后刷新状态"_qs}));
        QCOMPARE(fake->connectionCount(), 0);
    }

    // From a room of the back-end service to chat events and the comment dictionary.
    void coordinatorConnectsARoom()
    {
        FakeTikTokChat history = chat(1);
        history.history = true;
        // Message 1 is history and the second 3 is a duplicate, so 2, 3 and 4 become chat events.
        // Together with connecting and living that makes the five events awaited below.
        fake->setFramesOnEnter({FakeTikTok::chatFrame({history, chat(2), chat(3)}, true, 9),
                                FakeTikTok::chatFrame({chat(3), chat(4)})});
        RoomListItem room;
        room.id = u"900"_qs;
        room.roomNumber = u"https://www.tiktok.com/@Streamer/live"_qs;
        room.liveType = u"0"_qs;
        room.roomUrl = u"https://old"_qs;
        CommentSessionCoordinator coordinator;
        bool confirmed = false;
        const CommentPreparedSession prepared = waitForTask(coordinator.prepare(room, [&] { confirmed = true; }));
        QVERIFY(confirmed);
        // Preparation takes over what the platform answered: the title becomes the display name,
        // and the avatar replaces the old address stored with the room.
        QCOMPARE(prepared.request.displayName, u"Evening sale"_qs);
        QCOMPARE(prepared.room.roomUrl, std::optional(u"https://img/a.png"_qs));

        // Declared before the connection so that it outlives it: the listener writes into it
        // through a reference.
        QList<CommentEvent> events;
        const auto connection =
            waitForTask(coordinator.connectValidated(prepared, 20, [&](const CommentEvent &e) { events.append(e); }));
        QCOMPARE(events[0].status, std::optional(CommentStatus::connecting));
        QCOMPARE(events[1].status, std::optional(CommentStatus::living));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 5, waitMs);
        // The event id joins the platform key, the room id of the back-end service and the message
        // id. The 900 is the back-end's room, not TikTok's 7.
        QCOMPARE(events[2].eventId, u"tiktok:900:2"_qs);
        QCOMPARE(events[4].messageId, std::optional(u"4"_qs));
        const QVariantMap dictionary = LegacyCommentPayloadAssembler::payload(events[2]);
        // The user id in the dictionary is the stable numeric one, 1002, while the handle that
        // viewers see goes into shortId.
        QCOMPARE(dictionary.value(u"danmuUserId"_qs), QVariant(u"1002"_qs));
        QCOMPARE(dictionary.value(u"danmuUserName"_qs), QVariant(u"Viewer 2"_qs));
        QCOMPARE(dictionary.value(u"danmuContent"_qs), QVariant(u"hello"_qs));
        QCOMPARE(dictionary.value(u"shortId"_qs), QVariant(u"viewer2"_qs));
        QCOMPARE(dictionary.value(u"roomId"_qs), QVariant(u"900"_qs));
        QCOMPARE(dictionary.value(u"platformMsgId"_qs), QVariant(u"2"_qs));

        // The control frame ends the room: stopped, and nothing after it.
        fake->sendBinary(FakeTikTok::pushFrame("msg", FakeTikTok::response({FakeTikTok::controlEnvelope(4)})));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 6, waitMs);
        QCOMPARE(events.last().status, std::optional(CommentStatus::stopped));
        QTRY_COMPARE_WITH_TIMEOUT(fake->closeCodes(), QList<int>{1001}, waitMs);
        connection->cancel();
        QVERIFY2(fake->protocolErrors().isEmpty(), qPrintable(fake->protocolErrors().join(u", ")));
    }

    void coordinatorCancelClosesWithGoingAway()
    {
        RoomListItem room;
        room.id = u"900"_qs;
        room.roomNumber = u"streamer"_qs;
        CommentSessionCoordinator coordinator;
        const auto prepared = waitForTask(coordinator.prepare(room));
        QList<CommentEvent> events;
        const auto connection =
            waitForTask(coordinator.connectValidated(prepared, 20, [&](const CommentEvent &e) { events.append(e); }));
        QTRY_VERIFY_WITH_TIMEOUT(fake->hasOpenConnection(), waitMs);
        connection->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(fake->closeCodes(), QList<int>{1001}, waitMs);
        // The connection is closed: a frame sent now has nowhere to go, and nothing that was
        // still queued may reach the listener after the cancel.
        fake->sendBinary(FakeTikTok::chatFrame({chat(5)}));
        // Whatever is already queued gets its chance to run before the events are counted; without
        // this a late event would go unnoticed.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(events.size(), 2); // connecting, living; nothing after the cancel
    }

    void coordinatorRefusesARoomThatIsNotLive()
    {
        fake->setRoom({u"streamer"_qs, 4, u"7"_qs, {}, {}, {}});
        RoomListItem room;
        room.id = u"900"_qs;
        room.roomNumber = u"streamer"_qs;
        CommentSessionCoordinator coordinator;
        QCOMPARE(failureOf([&] { waitForTask(coordinator.prepare(room)); }), u"TikTok直播间未开播，请开播后重试。"_qs);

        // Live at preparation, ended by the time of the connection.
        fake->setRoom({u"streamer"_qs, 2, u"7"_qs, {}, {}, {}});
        const auto prepared = waitForTask(coordinator.prepare(room));
        // The state is asked for again when connecting, so an earlier successful preparation does
        // not let an ended room through.
        fake->setRoom({u"streamer"_qs, 4, u"7"_qs, {}, {}, {}});
        QCOMPARE(failureOf([&] { waitForTask(coordinator.connectValidated(prepared, 20, {})); }),
                 u"TikTok直播间未开播，请开播后重试。"_qs);
    }

    // A push host that accepts connections and never answers them: the coordinator gives up with
    // its time-out text and leaves no connection behind, whether the push host already holds one
    // or the room's answer only comes after the coordinator gave up.
    void coordinatorTimesOutWithoutHandshake_data()
    {
        QTest::addColumn<bool>("pushConnectionFirst");
        QTest::newRow("push connection held") << true;
        QTest::newRow("room answer after giving up") << false;
    }
    void coordinatorTimesOutWithoutHandshake()
    {
        QFETCH(bool, pushConnectionFirst);
        // Accepts the TCP connection and then never answers, so the TLS handshake on top of it
        // cannot finish.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        auto adapter = std::make_shared<HandBackAdapter>(patient);
        QList<QTcpSocket *> held;
        connect(&mute, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = mute.nextPendingConnection())
                held.append(socket);
            // Opening the gate only now means that the coordinator's short limit starts with the
            // push connection already in place and cannot run out before it.
            if (pushConnectionFirst)
                adapter->handBack.open();
        });
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", "127.0.0.1:" + QByteArray::number(mute.serverPort()));
        RoomListItem room;
        room.id = u"900"_qs;
        room.roomNumber = u"streamer"_qs;
        CommentSessionCoordinator coordinator(CommentAdapterFactory(QList<std::shared_ptr<CommentAdapter>>{adapter}));
        const auto prepared = waitForTask(coordinator.prepare(room));

        // The connection's room query waits at the double until the test answers it.
        std::function<void()> answerRoom;
        // This must come after prepare(), which makes a room query of its own and would wait for
        // an answer that nobody sends.
        if (!pushConnectionFirst) {
            HttpResponse late = HttpResponse::json(
                R"({"statusCode":0,"data":{"user":{"roomId":"7","status":2},"liveRoom":{"status":2}}})");
            // The double passes in the function that sends the answer. Keeping it instead of
            // calling it leaves the query open, and its arrival opens the gate, so the coordinator
            // gives up while the query is pending.
            late.held = [&answerRoom, adapter](std::function<void()> answerNow) {
                answerRoom = std::move(answerNow);
                adapter->handBack.open();
            };
            fake->setRoomResponse(late);
        }
        QCOMPARE(failureOf([&] { waitForTask(coordinator.connectValidated(prepared, 0.5, {})); }),
                 CommentSessionCoordinator::timeoutText());
        // Counted before the late answer is released, so a push connection opened because of that
        // answer would show as an increase.
        const qsizetype heldAtGivingUp = held.size();
        QCOMPARE(heldAtGivingUp, pushConnectionFirst ? 1 : 0);
        if (!pushConnectionFirst) {
            QVERIFY(answerRoom);
            answerRoom();
        }
        // Once the run has ended, nothing is left that could still open a connection.
        QTRY_VERIFY_WITH_TIMEOUT(adapter->lastReceiver.expired() || held.size() > heldAtGivingUp, waitMs);
        QCOMPARE(held.size(), heldAtGivingUp);
        // Also catches a connection that has reached the server's socket but has not been
        // announced by the event loop yet.
        QVERIFY(!mute.waitForNewConnection(0));
        // The client has to close the connection it had opened; a socket still connected here
        // would be one left behind by the attempt.
        for (QTcpSocket *socket : held)
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, waitMs);
    }

    // A host that accepts and never answers holds no request of an attempt past the limit, however
    // long the request's own time-out: the reconnect ladder moves on instead of waiting a minute.
    void noRequestOutlastsTheLimit_data()
    {
        QTest::addColumn<QString>("hanging");
        QTest::newRow("registration") << u"web"_qs;
        QTest::newRow("room query") << u"room"_qs;
        QTest::newRow("push handshake") << u"push"_qs;
    }
    void noRequestOutlastsTheLimit()
    {
        QFETCH(QString, hanging);
        // The receiver's default limit has to equal the coordinator's in milliseconds. If one were
        // raised alone, a request could go on after the coordinator had given up on its attempt.
        QCOMPARE(TikTokReceiverTiming{}.requestLimitMs, int(CommentSessionCoordinator::connectLimitSeconds * 1000));
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&mute, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = mute.nextPendingConnection())
                held.append(socket);
        });
        const QByteArray muteHost = "127.0.0.1:" + QByteArray::number(mute.serverPort());
        if (hanging == u"web")
            qputenv("NIMBREL_TIKTOK_WEB_HOST", muteHost);
        else if (hanging == u"push")
            qputenv("NIMBREL_TIKTOK_PUSH_HOST", muteHost);
        std::function<void()> answerRoom;
        // The room query goes to the same host as the registration, which has to succeed first. So
        // the double holds back this one answer, and the mute server stays unused in this row.
        if (hanging == u"room") {
            HttpResponse never = HttpResponse::json(R"({"statusCode":0})");
            never.held = [&answerRoom](std::function<void()> answerNow) { answerRoom = std::move(answerNow); };
            fake->setRoomResponse(never);
        }
        // Far below the requests' own time-outs, far above what the double takes to answer.
        TikTokReceiverTiming timing = patient;
        timing.requestLimitMs = 2000;
        auto run = start(receiver(timing));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, u"The request timed out."_qs);
        QVERIFY(run->texts(LocalLiveUpdate::Kind::connected).isEmpty());
        // Shows that the run hung at the intended step: the registration and push rows reached the
        // mute server, the room row reached the held query and never got as far as the push host.
        QCOMPARE(held.isEmpty(), hanging == u"room");
        QCOMPARE(bool(answerRoom), hanging == u"room");
    }

    void handshakeTimesOut()
    {
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", "127.0.0.1:" + QByteArray::number(mute.serverPort()));
        TikTokReceiverTiming timing = quick;
        // Here the receiver's own connect limit of 300 ms ends the run, long before the 10 s of
        // silence that quick allows. noRequestOutlastsTheLimit covers the limit on requests
        // instead.
        timing.connectTimeoutMs = 300;
        auto run = start(receiver(timing));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, waitMs);
        QCOMPARE(run->outcome, u"The request timed out."_qs);
        QVERIFY(run->texts(LocalLiveUpdate::Kind::connected).isEmpty());
    }

    void coordinatorSeesTheWatchdog()
    {
        // The coordinator creates its receiver itself, so a test cannot pass the timing in. The
        // shared default is changed before connecting and put back at the end, because later tests
        // in the same process read it too.
        TikTokLocalLiveReceiver::defaultTiming() = watchful;
        RoomListItem room;
        room.id = u"900"_qs;
        room.roomNumber = u"streamer"_qs;
        CommentSessionCoordinator coordinator;
        const auto prepared = waitForTask(coordinator.prepare(room));
        QList<CommentEvent> events;
        const auto connection =
            waitForTask(coordinator.connectValidated(prepared, 20, [&](const CommentEvent &e) { events.append(e); }));
        // Connecting and living come first. The watchdog strikes after the connection was handed
        // over, so its failure reaches the listener as a third event and not as an exception from
        // connecting.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, waitMs);
        QCOMPARE(events.last().event, CommentEventKind::error);
        QCOMPARE(events.last().content, std::optional(u"超过 12 秒未收到 TikTok 数据，请重新连接。"_qs));
        TikTokLocalLiveReceiver::defaultTiming() = {};
        connection->cancel();
    }
};

NIMBREL_TEST_GUILESS_MAIN(TikTokTest)

} // namespace tst_capture_tiktok

#include "tst_capture_tiktok.moc"
