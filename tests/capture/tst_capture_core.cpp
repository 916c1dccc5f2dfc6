// Capture contracts, registries, the coordinator's readiness, the cookie parser, the legacy
// comment dictionary and the overseas adapter with a scripted receiver.
#include "capture/CommentCookieSessionParser.h"
#include "capture/CommentPlatformRegistry.h"
#include "capture/LegacyCommentPayloadAssembler.h"
#include "capture/CommentSessionCoordinator.h"
#include "capture/CommentSupport.h"
#include "capture/OverseasCommentAdapter.h"
#include "capture/ViewerText.h"
#include "core/AppCancellation.h"
#include "support/ClientLog.h"
#include "support/TaskWait.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTest>
#include <QTimer>

namespace tst_capture_core {

namespace {
// Turns the outcome of a callable into one string, so a single comparison can check both the
// failure and its text. An AppError gives its user message; cancellation gets its own marker, so
// it can't be mistaken for an error text. An exception of any other type isn't caught here and
// reaches the caller.
template <typename F>
QString failureOf(F run)
{
    try {
        run();
    } catch (const CancellationError &) {
        return QStringLiteral("<cancelled>");
    } catch (const AppError &error) {
        return error.userMessage();
    }
    // The marker for success is not empty, so an error whose user message is empty still differs
    // from a run that threw nothing.
    return QStringLiteral("<no error>");
}

// An adapter that records what it is asked and plays scripted events.
class ScriptedAdapter : public CommentAdapter {
public:
    using CommentAdapter::prepare;
    // Without a name, displayName() falls back to the key. That is why some expected texts below
    // begin with the bare key, such as "3直播间", while others begin with "TikTok".
    explicit ScriptedAdapter(QString key, QString name = {}) : m_key(std::move(key)), m_name(std::move(name)) {}
    QString platformKey() const override { return m_key; }
    QString displayName() const override { return m_name.isEmpty() ? m_key : m_name; }
    // The request is recorded before the scripted error is thrown, so a failing preparation still
    // counts as asked. Declaring this override would hide the base class's other prepare overloads
    // by name, and the using-declaration above keeps them callable, among them the one that takes
    // a confirm callback.
    QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request) override
    {
        prepared.append(request);
        if (prepareError)
            std::rethrow_exception(prepareError);
        // Only the returned copy gets the avatar, even when that means replacing a value with
        // nothing. The entry in prepared was copied earlier and still shows the request exactly as
        // the caller built it.
        request.roomAvatarURL = avatar;
        co_return request;
    }
    // Plays duringConnect before the connection is handed back, so the caller has to cope with
    // deciding events that arrive while connect is still running. The connection's closure
    // captures this adapter by pointer, so the adapter must outlive any cancel() on it.
    QCoro::Task<std::shared_ptr<CommentConnection>> connect(CommentConnectRequest,
                                                                  CommentEventHandler onEvent) override
    {
        // Kept so that a test can send further events after connect has returned. A later connect
        // replaces it, so it belongs to the latest connection.
        handler = onEvent;
        for (const auto &event : duringConnect)
            onEvent(event);
        co_return std::make_shared<ClosureCommentConnection>(m_key, [this] { ++cancels; });
    }
    QList<CommentConnectRequest> prepared;
    std::exception_ptr prepareError;
    std::optional<QString> avatar;
    QList<CommentEvent> duringConnect;
    CommentEventHandler handler;
    // Counts calls, not connections: a ClosureCommentConnection runs its closure on each cancel(),
    // so a value of 1 proves that one connection was cancelled exactly once.
    int cancels = 0;

private:
    QString m_key, m_name;
};

// The content is assigned even when it is absent, so the event carries just the text the test gave
// and nothing that makeStatus may have set.
CommentEvent statusEvent(CommentStatus status, std::optional<QString> content = {})
{
    CommentEvent event = CommentEvent::makeStatus(u"x"_qs, status);
    event.content = content;
    return event;
}

// makeError takes a plain string, which can't express a missing text. Assigning content afterwards
// lets the tests tell three inputs apart: no text, an empty text and a real one.
CommentEvent errorEvent(std::optional<QString> content)
{
    CommentEvent event = CommentEvent::makeError(u"x"_qs, QString());
    event.content = content;
    return event;
}

// A receiver that plays a script of updates from run().
class ScriptedReceiver : public LocalLiveReceiver {
public:
    // Serves the one-off look at a room: it answers with the preset room, or throws inspectError
    // once the input has been recorded.
    QCoro::Task<LocalLiveRoom> inspect(QString input) override
    {
        inputs.append(input);
        if (inspectError)
            std::rethrow_exception(inspectError);
        co_return room;
    }
    // Emits the whole script without suspending, then ends by throwing runError or by returning.
    // The way it ends matters as much as the updates, because the adapter under test turns a plain
    // return and a failure into different closing events.
    QCoro::Task<void> run(QString input, LocalLiveEmit emitUpdate) override
    {
        inputs.append(input);
        for (const auto &update : script)
            emitUpdate(update);
        if (runError)
            std::rethrow_exception(runError);
        co_return;
    }
    // Only counts. It doesn't stop a script that is being played, so updates placed after the end
    // of a live still reach the adapter, which has to drop them itself.
    void cancel() override { ++cancels; }
    QStringList inputs;
    LocalLiveRoom room;
    std::exception_ptr inspectError, runError;
    QList<LocalLiveUpdate> script;
    int cancels = 0;
};

// Builds a comment that the adapter accepts as it stands. The stable ID "42", the handle and the
// display name all differ, so a test can see which of them ended up in which field of the event.
LocalLiveComment comment(QString id, std::optional<QString> stable = u"42"_qs)
{
    LocalLiveComment c;
    c.id = std::move(id);
    c.userID = u"handle"_qs;
    c.userName = u"Name"_qs;
    c.text = u"hello"_qs;
    c.stableUserID = stable;
    return c;
}

// The eid is set for every room, whatever its platform, so that a test can check which platforms
// pass it on to the adapter.
RoomListItem room(std::optional<QString> key, std::optional<QString> liveType = {}, std::optional<QString> session = {})
{
    RoomListItem item;
    item.id = u"r1"_qs;
    item.roomNumber = u"streamer"_qs;
    item.roomName = u"Room"_qs;
    item.platformKey = key;
    item.liveType = liveType;
    item.liveSession = session;
    item.eid = u"99"_qs;
    return item;
}
} // namespace

// Qt Test runs each private slot as a case, and a slot ending in _data supplies the rows for its
// namesake, which runs once per row. The class has no fields, so each case builds its own adapters
// and sessions; the client log used by the last two cases is shared and they clear it first.
class CaptureCoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawValuesAreExact()
    {
        // Parsing takes only the exact spelling: a different case or an empty string gives no
        // value instead of a default.
        QVERIFY(!CommentRawValues::status(u"LIVING"_qs));
        QVERIFY(!CommentRawValues::eventKind(QString()));
        QCOMPARE(CommentRawValues::toString(CommentStatus::loginExpired), u"loginExpired"_qs);
        QCOMPARE(CommentRawValues::toString(CommentStatus::notStarted), u"notStarted"_qs);
        QCOMPARE(CommentRawValues::eventKind(u"control"_qs), std::optional(CommentEventKind::control));
        QCOMPARE(CommentError(u"完整消息"_qs).userMessage(), u"完整消息"_qs);
    }

    void adapterErrorTexts_data()
    {
        // The kind travels through the table as an int and is cast back to the enum in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        using K = CommentAdapterError::Kind;
        QTest::newRow("unsupported") << int(K::unsupportedPlatform) << u"3"_qs << u"暂不支持连接3直播间。"_qs;
        // With an empty name the sentence simply starts at "直播间". The name is placed directly in
        // front, with no separator that could be left dangling.
        QTest::newRow("missing cookie, no name") << int(K::missingCookie) << QString() << u"直播间尚未完成登录授权，请重新授权后再试。"_qs;
        QTest::newRow("login expired") << int(K::loginExpired) << u"Shopee"_qs << u"Shopee登录信息已过期，请重新授权后再试。"_qs;
        QTest::newRow("not started") << int(K::notStarted) << u"TikTok"_qs << u"TikTok直播间未开播，请开播后重试。"_qs;
        QTest::newRow("not implemented") << int(K::notImplemented) << u"Facebook"_qs << u"Facebook弹幕连接功能暂不可用。"_qs;
    }
    void adapterErrorTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(CommentAdapterError(CommentAdapterError::Kind(kind), name).errorDescription(), text);
    }

    void terminalPresentation()
    {
        using P = CommentTerminalPresentation;
        // The same error reads differently by moment: on a first connection a room that isn't live
        // is an Error, while on a reconnect it means the live has ended and shows as Closed. An
        // expired login shows the same both times.
        const auto notStarted = CommentAdapterError::notStarted(u"TikTok"_qs);
        QCOMPARE(P::resolve(notStarted), std::optional(P{LiveSocketStatus::Error, u"直播间未开播"_qs}));
        QCOMPARE(P::resolveReconnect(notStarted), std::optional(P{LiveSocketStatus::Closed, u"直播已关闭"_qs}));
        const auto expired = CommentAdapterError::loginExpired(u"TikTok"_qs);
        QCOMPARE(P::resolve(expired), std::optional(P{LiveSocketStatus::Error, u"登录信息已过期"_qs}));
        QCOMPARE(P::resolveReconnect(expired), std::optional(P{LiveSocketStatus::Error, u"登录信息已过期"_qs}));
        // These failures, a plain CommentError and a cancellation among them, have no terminal
        // presentation. The empty result leaves it to the caller to decide what to show.
        for (const std::exception_ptr &other :
             {std::make_exception_ptr(CommentAdapterError::unsupportedPlatform(u"x"_qs)),
              std::make_exception_ptr(CommentAdapterError::missingCookie(u"x"_qs)),
              std::make_exception_ptr(CommentAdapterError::notImplemented(u"x"_qs)),
              std::make_exception_ptr(CommentError(u"x"_qs)), std::make_exception_ptr(CancellationError())}) {
            QVERIFY(!P::resolve(other));
            QVERIFY(!P::resolveReconnect(other));
        }
    }

    void pendingAdapterNeverConfirms()
    {
        PendingCommentAdapter pending(u"kuaishou"_qs, u"快手"_qs);
        bool confirmed = false;
        // Preparation has to fail before the confirm callback runs; otherwise a platform that
        // can't connect would already count as confirmed.
        QCOMPARE(failureOf([&] { waitForTask(pending.prepare({}, [&] { confirmed = true; })); }), u"快手弹幕连接功能暂不可用。"_qs);
        QVERIFY(!confirmed);
        QCOMPARE(failureOf([&] { waitForTask(pending.connect({}, {})); }), u"快手弹幕连接功能暂不可用。"_qs);
    }

    void closureConnectionCancelsEachTime()
    {
        int calls = 0;
        ClosureCommentConnection connection(u"tiktok"_qs, [&] { ++calls; });
        // Cancelling twice is deliberate: the closure runs on each call and the connection doesn't
        // remember that it was cancelled. Code that must clean up just once needs its own guard.
        connection.cancel();
        connection.cancel();
        QCOMPARE(calls, 2);
        QCOMPARE(connection.platformKey(), u"tiktok"_qs);
    }

    void clientPlatformKey_data()
    {
        QTest::addColumn<std::optional<QString>>("liveType");
        QTest::addColumn<QString>("key");
        // A missing or empty live type means TikTok. Other values are trimmed and matched without
        // regard to case, so " 0\n", "TK" and "TikTok " all give "tiktok".
        QTest::newRow("absent") << std::optional<QString>() << u"tiktok"_qs;
        QTest::newRow("empty") << std::optional(QString()) << u"tiktok"_qs;
        QTest::newRow("0 with blanks") << std::optional(u" 0\n"_qs) << u"tiktok"_qs;
        QTest::newRow("TK") << std::optional(u"TK"_qs) << u"tiktok"_qs;
        QTest::newRow("TikTok ") << std::optional(u"TikTok "_qs) << u"tiktok"_qs;
        QTest::newRow("Shopee") << std::optional(u"  Shopee "_qs) << u"shopee"_qs;
        QTest::newRow("6") << std::optional(u"6"_qs) << u"shopee"_qs;
        QTest::newRow("7") << std::optional(u"7"_qs) << u"facebook"_qs;
        // A value that matches no known platform comes back as it is. It isn't mapped to TikTok,
        // so a later lookup can refuse it by its own key.
        QTest::newRow("3") << std::optional(u"3"_qs) << u"3"_qs;
    }
    void clientPlatformKey()
    {
        QFETCH(std::optional<QString>, liveType);
        QFETCH(QString, key);
        QCOMPARE(CommentPlatformRegistry::clientPlatformKey(liveType), key);
        // Normalising a key that is already normal must leave it unchanged, because callers may
        // pass either a live type or a finished key.
        QCOMPARE(CommentPlatformRegistry::clientPlatformKey(key), key);
    }

    void platformTableAndFactory()
    {
        const auto &rows = CommentPlatform::all();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].key, u"tiktok"_qs);
        // Rows are checked by position, so reordering the platform table breaks this case even if
        // the contents stay the same.
        QCOMPARE(rows[1].id, 6);
        QCOMPARE(rows[2].id, 7);
        QVERIFY(rows[2].cookieURLs.isEmpty());
        QCOMPARE(rows[0].cookieURLs, QList<QUrl>{rows[0].loginURL});
        QCOMPARE(rows[1].allowedDomains.size(), 6);
        QCOMPARE(rows[2].directCommentAdapter(), std::optional(CommentDirectAdapterKind::facebook));
        // A changed copy of the TikTok row shows that the adapter kind is found by the exact key:
        // "TikTok" and an empty key both give nothing, although the row's other fields are
        // untouched.
        CommentPlatform odd = rows[0];
        odd.key = u"TikTok"_qs;
        QVERIFY(!odd.directCommentAdapter());
        odd.key.clear();
        QVERIFY(!odd.directCommentAdapter());

        CommentAdapterFactory factory;
        // The factory doesn't fold case either, so a raw live type has to go through
        // clientPlatformKey before it is looked up here.
        QVERIFY(!factory.adapter(u"TikTok"_qs));
        QVERIFY(dynamic_cast<OverseasCommentAdapter *>(factory.adapter(u"tiktok"_qs).get()));
        QCOMPARE(factory.adapter(u"shopee"_qs)->displayName(), u"Shopee"_qs);
        QCOMPARE(factory.adapter(u"facebook"_qs)->displayName(), u"Facebook"_qs);
        // An explicitly empty list means no adapters at all. It must not fall back to the built-in
        // set that the default constructor provides.
        CommentAdapterFactory empty(QList<std::shared_ptr<CommentAdapter>>{});
        QVERIFY(!empty.adapter(u"tiktok"_qs));
    }

    void cookieHeader_data()
    {
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<QString>("header");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("absent") << std::optional<QString>() << QString() << std::optional<QString>();
        QTest::newRow("blanks") << std::optional(u"  \n"_qs) << QString() << std::optional<QString>();
        QTest::newRow("bare header") << std::optional(u" sid=1; lang=en "_qs) << u"sid=1; lang=en"_qs << std::optional<QString>();
        // Valid JSON that isn't an object is treated like a bare header: the text is trimmed and
        // used whole.
        QTest::newRow("array") << std::optional(u" [1,2] "_qs) << u"[1,2]"_qs << std::optional<QString>();
        // Text inside the cookie field keeps its surrounding blanks, unlike a bare header, which
        // is trimmed.
        QTest::newRow("cookie text keeps blanks") << std::optional(uR"({"cookie":" a=1 "})"_qs) << u" a=1 "_qs << std::optional<QString>();
        // A cookie text of blanks counts as missing, so the map is used instead. Its pairs are
        // sorted by name and numbers become text: b="2" and a=1 give "a=1; b=2".
        QTest::newRow("blank text, sorted map") << std::optional(uR"({"cookie":"  ","cookieMap":{"b":"2","a":1}})"_qs)
                                                << u"a=1; b=2"_qs << std::optional<QString>();
        // In the map form, entries with a null or empty value are dropped, so three entries leave
        // just "c=3".
        QTest::newRow("null and empty left out") << std::optional(uR"({"cookies":{"a":null,"b":"","c":"3"}})"_qs) << u"c=3"_qs
                                                 << std::optional<QString>();
        // The list form differs from the map form: a null value isn't dropped but written out as
        // "<null>", and the pairs keep the order of the list.
        QTest::newRow("list with null") << std::optional(uR"({"cookies":[{"name":"x","value":null},{"name":"y","value":"2"}]})"_qs)
                                        << u"x=<null>; y=2"_qs << std::optional<QString>();
        // A list without name and value objects yields no pairs, so the parser goes on to
        // cookieMap instead of stopping at an empty result.
        QTest::newRow("list of texts skipped") << std::optional(uR"({"cookies":["a"],"cookieMap":{"k":"v"}})"_qs) << u"k=v"_qs
                                               << std::optional<QString>();
        // platformKey supplies the key here although platform is also present, and it is trimmed
        // and lower-cased. A session can thus name its platform without holding any cookie.
        QTest::newRow("platform key") << std::optional(uR"({"platform":3,"platformKey":" TikTok "})"_qs) << QString()
                                      << std::optional(u"tiktok"_qs);
        // A line break inside the value would end the header line and begin another, so the whole
        // header is refused. Nothing is stripped or shortened, and the caller sees an empty
        // header.
        QTest::newRow("line break is refused") << std::optional(u"a=1\r\nX-Injected: 1"_qs) << QString() << std::optional<QString>();
        QTest::newRow("NUL is refused") << std::optional(uR"({"cookie":"a=1\u0000b"})"_qs) << QString() << std::optional<QString>();
        // The same refusal covers headers joined from map entries, where the line feed likewise
        // appears only after decoding.
        QTest::newRow("LF in map value") << std::optional(uR"({"cookieMap":{"a":"1\nb"}})"_qs) << QString() << std::optional<QString>();
    }
    void cookieHeader()
    {
        QFETCH(std::optional<QString>, session);
        QFETCH(QString, header);
        QFETCH(std::optional<QString>, key);
        QCOMPARE(CommentCookieSessionParser::cookieHeader(session), header);
        QCOMPARE(CommentCookieSessionParser::platformKey(session), key);
    }

    void legacyDictionary()
    {
        CommentEvent event;
        event.eventId = u"E1"_qs;
        event.userName = u"Display"_qs;
        event.platformRoomId = u"facebook:video:5"_qs;
        event.roomId = u"r1"_qs;
        // The payload mixes a clash with an event field, a number, a blank text, an alternative
        // key and a padded value, so that each rule of the dictionary has an input to act on.
        event.rawPayload = {{u"danmuUserName"_qs, u"account"_qs},
                            {u"fansStatus"_qs, 1},
                            {u"blackLevel"_qs, u"   "_qs},
                            {u"orderNo"_qs, u" 88 "_qs},
                            {u"shortId"_qs, u"s"_qs},
                            {u"facebookCreatedAt"_qs, qint64(7)}};
        QVariantMap payload = LegacyCommentPayloadAssembler::payload(event);
        // The event's own user name wins over the one in the raw payload.
        QCOMPARE(payload.value(u"danmuUserName"_qs), QVariant(u"Display"_qs));
        // Status fields come out as text: the number 1 becomes "1", and the blank blackLevel below
        // becomes "0".
        QCOMPARE(payload.value(u"fansStatus"_qs), QVariant(u"1"_qs));
        QCOMPARE(payload.value(u"blackLevel"_qs), QVariant(u"0"_qs));
        // orderNo is accepted as a source for orderNumber, and its value is trimmed from " 88 " to
        // "88".
        QCOMPARE(payload.value(u"orderNumber"_qs), QVariant(u"88"_qs));
        // No message ID is set yet, so both ID fields fall back to the event ID.
        QCOMPARE(payload.value(u"msgId"_qs), QVariant(u"E1"_qs));
        QCOMPARE(payload.value(u"platformMsgId"_qs), QVariant(u"E1"_qs));
        // The platform's room ID takes precedence over the app's own room ID when both are
        // present.
        QCOMPARE(payload.value(u"roomId"_qs), QVariant(u"facebook:video:5"_qs));
        QCOMPARE(payload.value(u"createdUsers"_qs), QVariant(u"[]"_qs));
        QCOMPARE(payload.value(u"shortId"_qs), QVariant(u"s"_qs));
        // This value passes through with its integer type intact, unlike the status fields that
        // are turned into text.
        QCOMPARE(payload.value(u"facebookCreatedAt"_qs), QVariant(qint64(7)));
        // A missing comment text becomes an empty string, not an invalid variant, so readers find
        // a string under the key.
        QCOMPARE(payload.value(u"danmuContent"_qs), QVariant(QString()));

        // A JSON null wrapped in a variant must count as missing. It is a valid QVariant, so a
        // check of validity alone would let it through instead of giving "0".
        event.rawPayload = {{u"fansStatus"_qs, QVariant::fromValue(QJsonValue(QJsonValue::Null))},
                            {u"createdUsers"_qs, QVariantList{1}}, {u"messageId"_qs, u"M9"_qs}};
        // Set to compete with the raw messageId: platformMsgId takes "M9" from the payload and not
        // "own" from the event.
        event.messageId = u"own"_qs;
        payload = LegacyCommentPayloadAssembler::payload(event);
        QCOMPARE(payload.value(u"fansStatus"_qs), QVariant(u"0"_qs));
        QCOMPARE(payload.value(u"createdUsers"_qs), QVariant(QVariantList{1}));
        QCOMPARE(payload.value(u"platformMsgId"_qs), QVariant(u"M9"_qs));
    }

    void roomJsonAndBookmarks()
    {
        LocalLiveRoom saved;
        saved.id = u"streamer"_qs;
        saved.input = u"streamer"_qs;
        saved.name = u"S"_qs;
        saved.state = LocalLiveRoom::LiveState::live;
        // In JSON the time is counted in seconds from 978307200, the start of 2001 in UTC. A
        // moment ten seconds later is therefore written as 10.0.
        saved.checkedAt = QDateTime::fromSecsSinceEpoch(978307200 + 10, Qt::UTC);
        const QJsonObject json = saved.toJson();
        // Absent optional fields are left out when writing. Reading also accepts an explicit null
        // for them, as the avatar check further down shows.
        QVERIFY(!json.contains(u"avatar"_qs));
        QVERIFY(!json.contains(u"sessionID"_qs));
        QCOMPARE(json.value(u"checkedAt"_qs).toDouble(), 10.0);
        QCOMPARE(LocalLiveRoom::fromJson(json), std::optional(saved));
        QJsonObject capital = json;
        // The state must match exactly. One unknown spelling makes the whole room unreadable
        // instead of loading it with a default state.
        capital.insert(u"state"_qs, u"LIVE"_qs);
        QVERIFY(!LocalLiveRoom::fromJson(capital));
        QJsonObject nulls = json;
        nulls.insert(u"avatar"_qs, QJsonValue::Null);
        QVERIFY(!LocalLiveRoom::fromJson(nulls)->avatar);

        QCOMPARE(saved.bookmarkKey(), u"streamer"_qs);
        // A uid without a region gets "tw", so "uid:123" becomes "uid:tw:123". A given region is
        // kept in lower case, so "uid:MY:5" becomes "uid:my:5".
        saved.input = u"uid:123"_qs;
        QCOMPARE(saved.bookmarkKey(), u"uid:tw:123"_qs);
        saved.input = u"uid:MY:5"_qs;
        QCOMPARE(saved.bookmarkKey(), u"uid:my:5"_qs);
        // The part after "uid:" isn't a number, so the input is no usable uid and the key falls
        // back to the room's id.
        saved.input = u"uid:abc"_qs;
        QCOMPARE(saved.bookmarkKey(), u"streamer"_qs);
    }

    void coordinatorChoosesTheAdapter_data()
    {
        QTest::addColumn<RoomListItem>("room");
        QTest::addColumn<QString>("adapter");
        QTest::newRow("key with blanks") << room(u"TK "_qs) << u"tiktok"_qs;
        QTest::newRow("live type 6") << room({}, u"6"_qs) << u"shopee"_qs;
        // The platform named in the session outranks the live type: 6 alone would choose Shopee,
        // but "7" in the session leads to Facebook.
        QTest::newRow("key in the session") << room({}, u"6"_qs, uR"({"platform":"7"})"_qs) << u"facebook"_qs;
        QTest::newRow("nothing at all") << room({}) << u"tiktok"_qs;
    }
    void coordinatorChoosesTheAdapter()
    {
        QFETCH(RoomListItem, room);
        QFETCH(QString, adapter);
        QList<std::shared_ptr<ScriptedAdapter>> adapters = {std::make_shared<ScriptedAdapter>(u"tiktok"_qs),
                                                            std::make_shared<ScriptedAdapter>(u"shopee"_qs),
                                                            std::make_shared<ScriptedAdapter>(u"facebook"_qs)};
        // A blank avatar must not replace the room's URL, while the padded Shopee one must arrive
        // trimmed. The Facebook adapter returns none, which covers the third possibility.
        adapters[0]->avatar = u"   "_qs;
        adapters[1]->avatar = u" https://a/b.png "_qs;
        CommentSessionCoordinator coordinator(
            CommentAdapterFactory(QList<std::shared_ptr<CommentAdapter>>(adapters.begin(), adapters.end())));
        int confirmed = 0;
        const CommentPreparedSession session = waitForTask(coordinator.prepare(room, [&] { ++confirmed; }));
        // Confirmation happens exactly once per successful preparation, whichever platform was
        // chosen.
        QCOMPARE(confirmed, 1);
        QCOMPARE(session.adapter->platformKey(), adapter);
        // The cast holds because the factory was given nothing but ScriptedAdapter objects. The
        // reference stays valid because session.adapter keeps its adapter alive.
        const CommentConnectRequest &asked =
            std::static_pointer_cast<ScriptedAdapter>(session.adapter)->prepared.first();
        // Every room here has an eid, yet only the Shopee request may carry it.
        QCOMPARE(asked.eid.has_value(), adapter == u"shopee");
        QVERIFY(!asked.roomAvatarURL);
        QCOMPARE(asked.displayName, u"Room"_qs);
        if (adapter == u"shopee")
            QCOMPARE(session.room.roomUrl, std::optional(u"https://a/b.png"_qs));
        else
            QCOMPARE(session.room.roomUrl, room.roomUrl);
    }

    void coordinatorRefusesUnknownPlatforms()
    {
        auto other = std::make_shared<ScriptedAdapter>(u"3"_qs);
        CommentSessionCoordinator coordinator(CommentAdapterFactory(QList<std::shared_ptr<CommentAdapter>>{other}));
        // The checks run in order: first an adapter must exist, then a cookie must be present, and
        // only then is the adapter asked. No adapter is registered for "9", so it fails at the
        // first step.
        QCOMPARE(failureOf([&] { waitForTask(coordinator.prepare(room(u"9"_qs))); }), u"暂不支持连接9直播间。"_qs);
        // Unlike the three built-in platforms, which prepare without any cookie in the case above,
        // this one is refused without it.
        QCOMPARE(failureOf([&] { waitForTask(coordinator.prepare(room(u"3"_qs))); }), u"3直播间尚未完成登录授权，请重新授权后再试。"_qs);
        // The parser refuses a header with a line break and returns an empty one, so the
        // coordinator reports a missing login.
        QCOMPARE(failureOf([&] { waitForTask(coordinator.prepare(room(u"3"_qs, {}, u"a=1\nb"_qs))); }),
                 u"3直播间尚未完成登录授权，请重新授权后再试。"_qs);
        // None of the three refusals got as far as the adapter.
        QVERIFY(other->prepared.isEmpty());
        const auto session = waitForTask(coordinator.prepare(room(u"3"_qs, {}, u"a=1"_qs)));
        QCOMPARE(session.request.cookieHeader, u"a=1"_qs);

        other->prepareError = std::make_exception_ptr(CommentAdapterError::notStarted(u"3"_qs));
        bool confirmed = false;
        // The adapter's own error passes through unchanged, and the confirm callback is skipped
        // because it may run only after a successful preparation.
        QCOMPARE(failureOf([&] { waitForTask(coordinator.prepare(room(u"3"_qs, {}, u"a=1"_qs), [&] { confirmed = true; })); }),
                 u"3直播间未开播，请开播后重试。"_qs);
        QVERIFY(!confirmed);
    }

    void readinessDecides_data()
    {
        QTest::addColumn<QList<CommentEvent>>("events");
        QTest::addColumn<QString>("outcome");
        const auto chat = [] {
            CommentEvent e;
            e.event = CommentEventKind::chat;
            return e;
        }();
        QTest::newRow("living") << QList{statusEvent(CommentStatus::living)} << u"<no error>"_qs;
        QTest::newRow("chat and connecting do not decide")
            << QList{chat, statusEvent(CommentStatus::connecting), statusEvent(CommentStatus::living)} << u"<no error>"_qs;
        // The first deciding event settles the outcome. A stop right after living doesn't turn the
        // success into a failure, but it is still passed on to the event handler.
        QTest::newRow("first decides") << QList{statusEvent(CommentStatus::living), statusEvent(CommentStatus::stopped)}
                                       << u"<no error>"_qs;
        // A live that stops before the connection is confirmed is reported just like one that
        // never started.
        QTest::newRow("stopped") << QList{statusEvent(CommentStatus::stopped)} << u"TikTok直播间未开播，请开播后重试。"_qs;
        QTest::newRow("not started") << QList{statusEvent(CommentStatus::notStarted)} << u"TikTok直播间未开播，请开播后重试。"_qs;
        QTest::newRow("login expired") << QList{statusEvent(CommentStatus::loginExpired)}
                                       << u"TikTok登录信息已过期，请重新授权后再试。"_qs;
        QTest::newRow("disconnected") << QList{statusEvent(CommentStatus::disconnected)}
                                      << u"TikTok 弹幕连接在校验完成前已断开"_qs;
        // When the event brings its own text, that text replaces the standard sentence; the same
        // holds for error events.
        QTest::newRow("disconnected with text") << QList{statusEvent(CommentStatus::disconnected, u"断了"_qs)} << u"断了"_qs;
        QTest::newRow("error with text") << QList{errorEvent(u"坏了"_qs)} << u"坏了"_qs;
        QTest::newRow("error without text") << QList{errorEvent({})} << u"TikTok 弹幕连接失败"_qs;
        // An empty text is treated as none, so the user never sees a blank error.
        QTest::newRow("error with empty text") << QList{errorEvent(QString())} << u"TikTok 弹幕连接失败"_qs;
    }
    void readinessDecides()
    {
        QFETCH(QList<CommentEvent>, events);
        QFETCH(QString, outcome);
        auto adapter = std::make_shared<ScriptedAdapter>(u"tiktok"_qs, u"TikTok"_qs);
        adapter->duringConnect = events;
        CommentSessionCoordinator coordinator(CommentAdapterFactory(QList<std::shared_ptr<CommentAdapter>>{adapter}));
        // The session is built by hand to skip preparation, so these rows test the connection step
        // alone.
        CommentPreparedSession session{room(u"tiktok"_qs), {}, adapter};
        session.request.platformKey = u"tiktok"_qs;
        session.request.roomId = u"r1"_qs;
        session.request.roomNumber = u"streamer"_qs;
        QList<CommentEvent> seen;
        QCOMPARE(failureOf([&] {
                     waitForTask(coordinator.connectValidated(session, 20, [&](const CommentEvent &e) { seen.append(e); }));
                 }),
                 outcome);
        // A failed validation must cancel the connection once, since the caller never receives it.
        // After a success it stays open and belongs to the caller.
        QCOMPARE(adapter->cancels, outcome == u"<no error>" ? 0 : 1);
        // The extra event is the connecting status that the coordinator sends ahead of the
        // adapter's events. It carries the room number as platform room ID. All scripted events
        // follow, including those after the deciding one.
        QCOMPARE(seen.size(), events.size() + 1);
        QCOMPARE(seen.first().status, std::optional(CommentStatus::connecting));
        QCOMPARE(seen.first().platformRoomId, std::optional(u"streamer"_qs));
        QCOMPARE(seen.first().roomId, std::optional(u"r1"_qs));
    }

    void readinessTimesOutAndCancels()
    {
        auto adapter = std::make_shared<ScriptedAdapter>(u"tiktok"_qs, u"TikTok"_qs);
        CommentSessionCoordinator coordinator(CommentAdapterFactory(QList<std::shared_ptr<CommentAdapter>>{adapter}));
        CommentPreparedSession session{room(u"tiktok"_qs), {}, adapter};
        session.request.platformKey = u"tiktok"_qs;
        // A short time-out is raised to one second and then fails with the time-out text.
        QCOMPARE(failureOf([&] { waitForTask(coordinator.connectValidated(session, 0.3, {})); }),
                 CommentSessionCoordinator::timeoutText());
        // After the time-out the connection is already open, so it has to be cancelled before the
        // error is reported.
        QCOMPARE(adapter->cancels, 1);

        // A living event after connect returns decides while it waits.
        QTimer::singleShot(50, [&] { adapter->handler(statusEvent(CommentStatus::living)); });
        waitForTask(coordinator.connectValidated(session, 20, {}));
        // Still 1 from the time-out above: a successful connection isn't cancelled.
        QCOMPARE(adapter->cancels, 1);

        CancellationToken token;
        // The lambda holds a copy of the token. Copies share their state, so cancelling this one
        // also ends the wait below.
        QTimer::singleShot(50, [token] { token.cancel(); });
        QCOMPARE(failureOf([&] { waitForTask(coordinator.connectValidated(session, 20, {}, token)); }), u"<cancelled>"_qs);
        // Cancellation closes the connection as a time-out does, which brings the total to 2.
        QCOMPARE(adapter->cancels, 2);
    }

    void readinessWaitTimes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("wait");
        QTest::newRow("tiktok") << u"tiktok"_qs << 20.0 << 20.0;
        QTest::newRow("facebook") << u"facebook"_qs << 20.0 << 20.0;
        // Shopee gets at least 70 seconds, so 20 is raised to 70, while a longer wait such as 90
        // is kept. The general lower bound is one second, which lifts 0.3 to 1.
        QTest::newRow("shopee") << u"shopee"_qs << 20.0 << 70.0;
        QTest::newRow("shopee long") << u"shopee"_qs << 90.0 << 90.0;
        QTest::newRow("floor") << u"tiktok"_qs << 0.3 << 1.0;
    }
    void readinessWaitTimes()
    {
        QFETCH(QString, key);
        QFETCH(double, given);
        QFETCH(double, wait);
        QCOMPARE(CommentSessionCoordinator::readinessWaitSeconds(key, given), wait);
    }

    void overseasChatEvents()
    {
        // These calls show what yields no event: a missing stable ID, a stable ID of "0", an empty
        // room ID, a comment from the history and one that may not be printed.
        QVERIFY(!OverseasCommentAdapter::event(comment(u"1"_qs, std::nullopt), u"tiktok"_qs, u"r"_qs));
        QVERIFY(!OverseasCommentAdapter::event(comment(u"1"_qs, u"0"_qs), u"tiktok"_qs, u"r"_qs));
        QVERIFY(!OverseasCommentAdapter::event(comment(u"1"_qs), u"tiktok"_qs, QString()));
        LocalLiveComment history = comment(u"1"_qs);
        history.initial = true;
        QVERIFY(!OverseasCommentAdapter::event(history, u"tiktok"_qs, u"r"_qs));
        LocalLiveComment noPrint = comment(u"1"_qs);
        noPrint.canPrint = false;
        QVERIFY(!OverseasCommentAdapter::event(noPrint, u"tiktok"_qs, u"r"_qs));

        const auto tiktok = OverseasCommentAdapter::event(comment(u"9"_qs), u"tiktok"_qs, u"r"_qs);
        QVERIFY(tiktok);
        // The event ID joins platform, room and comment ID, so equal comment IDs from two rooms or
        // platforms don't collide.
        QCOMPARE(tiktok->eventId, u"tiktok:r:9"_qs);
        // For TikTok the stable ID identifies the user, while the handle goes to the account name
        // and shortId.
        QCOMPARE(tiktok->userId, std::optional(u"42"_qs));
        QCOMPARE(tiktok->userAccountName, std::optional(u"handle"_qs));
        QCOMPARE(tiktok->rawPayload.value(u"shortId"_qs), QVariant(u"handle"_qs));
        QCOMPARE(tiktok->rawPayload.value(u"danmuUserName"_qs), QVariant(QString()));
        QCOMPARE(tiktok->rawPayload.value(u"facebookCreatedAt"_qs), QVariant(qint64(0)));

        const auto shopee = OverseasCommentAdapter::event(comment(u"9"_qs), u"shopee"_qs, u"r"_qs);
        // Shopee does it the other way round: the user ID field identifies the user although a
        // stable ID is present, and no account name is set.
        QCOMPARE(shopee->userId, std::optional(u"handle"_qs));
        QCOMPARE(shopee->rawPayload.value(u"danmuUserName"_qs), QVariant(u"Name"_qs));
        QVERIFY(!shopee->userAccountName);

        LocalLiveComment facebook = comment(u"9"_qs);
        facebook.userID = u"facebook:web:12"_qs;
        facebook.sourceVideoID = u"77"_qs;
        // The payload holds whole seconds with the fraction cut off, not rounded: 5999 ms gives 5.
        facebook.sourceCreatedAt = QDateTime::fromMSecsSinceEpoch(5999, Qt::UTC);
        const auto fb = OverseasCommentAdapter::event(facebook, u"facebook"_qs, u"r"_qs);
        // The platform room ID names the video the comment came from, while roomId stays the app's
        // own room.
        QCOMPARE(fb->platformRoomId, std::optional(u"facebook:video:77"_qs));
        QCOMPARE(fb->roomId, std::optional(u"r"_qs));
        QCOMPARE(fb->rawPayload.value(u"facebookCreatedAt"_qs), QVariant(qint64(5)));
        // A video ID with a leading zero isn't accepted, and the whole event is dropped instead of
        // being sent with a doubtful room.
        facebook.sourceVideoID = u"077"_qs;
        QVERIFY(!OverseasCommentAdapter::event(facebook, u"facebook"_qs, u"r"_qs));
    }

    void overseasAdapterTranslatesUpdates()
    {
        auto receivers = std::make_shared<QList<std::shared_ptr<ScriptedReceiver>>>();
        // The factory below reads this variable when the adapter asks for a receiver, so
        // reassigning it scripts the next one. It is declared before the adapter because the
        // factory captures it by reference and must not outlast it.
        std::function<void(ScriptedReceiver &)> setUp;
        OverseasCommentAdapter adapter(u"tiktok"_qs, [&] {
            auto receiver = std::make_shared<ScriptedReceiver>();
            if (setUp)
                setUp(*receiver);
            receivers->append(receiver);
            return receiver;
        });
        CommentConnectRequest request;
        request.platformKey = u"tiktok"_qs;
        request.roomId = u"r"_qs;
        request.roomNumber = u"streamer"_qs;

        // Preparation: a live room with an empty title gives its name.
        setUp = [](ScriptedReceiver &r) {
            r.room.state = LocalLiveRoom::LiveState::live;
            r.room.name = u"Name"_qs;
            r.room.avatar = u"https://a"_qs;
        };
        const auto prepared = waitForTask(adapter.prepare(request));
        QCOMPARE(prepared.displayName, u"Name"_qs);
        QCOMPARE(prepared.roomAvatarURL, std::optional(u"https://a"_qs));
        QVERIFY(!prepared.liveSession);
        // Preparation opens a receiver just to look at the room, and has to cancel it once the
        // answer is in.
        QCOMPARE(receivers->last()->cancels, 1);
        // An unknown state counts as not live: preparation goes on only for a room that is known
        // to be live.
        setUp = [](ScriptedReceiver &r) { r.room.state = LocalLiveRoom::LiveState::unknown; };
        QCOMPARE(failureOf([&] { waitForTask(adapter.prepare(request)); }), u"TikTok直播间未开播，请开播后重试。"_qs);
        // Without a room ID both steps must refuse with the same text, because connect can be
        // called without a preceding prepare.
        CommentConnectRequest incomplete = request;
        incomplete.roomId.reset();
        QCOMPARE(failureOf([&] { waitForTask(adapter.prepare(incomplete)); }), u"直播间资料不完整，请重新添加。"_qs);
        QCOMPARE(failureOf([&] { waitForTask(adapter.connect(incomplete, {})); }), u"直播间资料不完整，请重新添加。"_qs);

        // Connection: comments before the connection or after the end are dropped.
        LocalLiveRoom offline;
        offline.state = LocalLiveRoom::LiveState::offline;
        // Six updates become three events. Comment "0" comes before the connection and "2" after
        // the end, so both are dropped, and the activity update produces nothing visible.
        setUp = [&](ScriptedReceiver &r) {
            r.script = {LocalLiveUpdate::makeComment(comment(u"0"_qs)), LocalLiveUpdate::makeConnected(u"c"_qs),
                        LocalLiveUpdate::makeActivity(u"a"_qs), LocalLiveUpdate::makeComment(comment(u"1"_qs)),
                        LocalLiveUpdate::makeRoom(offline), LocalLiveUpdate::makeComment(comment(u"2"_qs))};
        };
        QList<CommentEvent> events;
        waitForTask(adapter.connect(request, [&](const CommentEvent &e) { events.append(e); }));
        // Keeps the event loop turning until the receiver has been cancelled, so the events are
        // counted only once the run is over.
        QTRY_COMPARE(receivers->last()->cancels, 1);
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].status, std::optional(CommentStatus::living));
        QCOMPARE(events[1].messageId, std::optional(u"1"_qs));
        // Going offline after a connection means the live stopped. The same update without a
        // connection gives notStarted in the runs below.
        QCOMPARE(events[2].status, std::optional(CommentStatus::stopped));

        // Not live at the start, a plain return, and a failure without text.
        const QList<std::pair<QList<LocalLiveUpdate>, std::exception_ptr>> runs = {
            {{LocalLiveUpdate::makeRoom(offline)}, nullptr},
            {{}, nullptr},
            {{LocalLiveUpdate::makeConnected(u"c"_qs)}, std::make_exception_ptr(CommentError(QString()))},
            {{}, std::make_exception_ptr(CommentError(u"出错了"_qs))},
        };
        // Matched to the runs by index. The first two entries are status names and the last two
        // are error texts, since an empty failure message is replaced by a standard one and a real
        // message is kept.
        const QList<QString> expected = {u"notStarted"_qs, u"disconnected"_qs, u"TikTok 弹幕连接失败"_qs, u"出错了"_qs};
        for (int i = 0; i < runs.size(); ++i) {
            // Captures i by reference, which works because the receiver is created and scripted
            // while the same pass of the loop is still running.
            setUp = [&](ScriptedReceiver &r) {
                r.script = runs[i].first;
                r.runError = runs[i].second;
            };
            events.clear();
            waitForTask(adapter.connect(request, [&](const CommentEvent &e) { events.append(e); }));
            QTRY_COMPARE(receivers->last()->cancels, 1);
            // Only the closing event is compared, because the third run first connects and so may
            // send other events before it fails.
            const CommentEvent &last = events.last();
            if (last.event == CommentEventKind::error)
                QCOMPARE(*last.content, expected[i]);
            else
                QCOMPARE(CommentRawValues::toString(*last.status), expected[i]);
        }
    }

    // What a live remembers of logged cuts is bounded: past it, one line says so and the rest of
    // the live's cuts go unlogged, whichever viewers send them.
    void loggedCutsAreBoundedPerLive()
    {
        // Earlier cases may have written to the log, and the counts below must cover this case
        // alone.
        ClientLog::clear();
        // One character over the limit is the shortest name that gets cut.
        const QString endless(ViewerText::maximumNameLength + 1, u'h');
        const QString live = u"bounded live"_qs;
        // The loop runs the maximum plus 11 times, each time with a new viewer, so the bound is
        // reached through the number of viewers and not through one viewer repeating.
        for (qsizetype i = 0; i <= ViewerText::maximumLoggedCutsPerLive + 10; ++i) {
            const QString viewer = QString::number(i);
            const ViewerText::IntakeSource source{live, viewer};
            // The name is cut on every pass, also after logging has stopped. The bound limits the
            // log lines, not the shortening.
            QCOMPARE(ViewerText::intakeName(endless, "Viewer handle", &source).size(), ViewerText::maximumNameLength);
        }
        const QString log = ClientLog::read();
        // One cut beyond the maximum is still logged, and the notice appears once. The remaining
        // ten of the maximum plus 11 leave no trace.
        QCOMPARE(log.count(u"Viewer handle cut from"_qs), ViewerText::maximumLoggedCutsPerLive + 1);
        QCOMPARE(log.count(u"further cuts in this live are not logged"_qs), 1);
        // Without a source every cut is logged.
        ClientLog::clear();
        // With no source there is nothing to remember the cut by, so the same name is logged
        // twice.
        ViewerText::intakeName(endless);
        ViewerText::intakeName(endless);
        QCOMPARE(ClientLog::read().count(u"Viewer name cut from"_qs), 2);
    }

    // A live and the local test page take comments at once: switching between them forgets no
    // cut already logged, and a later live still logs its own.
    void loggedCutsSurviveSwitchesOfSource()
    {
        ClientLog::clear();
        const QString endless(ViewerText::maximumContentLength + 1, u'c');
        const QString live = u"switching live"_qs;
        const QString console = u"switching console"_qs;
        const QString viewer = u"v"_qs;
        // Twenty rounds over two sources make 40 cuts but only two log lines, one per source. If
        // switching sources discarded what was remembered, each round would log again.
        for (int round = 0; round < 20; ++round) {
            for (const QString &from : {live, console}) {
                const ViewerText::IntakeSource source{from, viewer};
                ViewerText::intakeContent(endless, &source);
            }
        }
        QCOMPARE(ClientLog::read().count(u"Comment text cut from"_qs), 2);
        const QString next = u"switching next live"_qs;
        // The same viewer in a new live is logged again, since a cut is remembered per live and
        // not per viewer alone. This raises the count from 2 to 3.
        const ViewerText::IntakeSource later{next, viewer};
        ViewerText::intakeContent(endless, &later);
        QCOMPARE(ClientLog::read().count(u"Comment text cut from"_qs), 3);
    }
};

NIMBREL_TEST_GUILESS_MAIN(CaptureCoreTest)

} // namespace tst_capture_core

#include "tst_capture_core.moc"
