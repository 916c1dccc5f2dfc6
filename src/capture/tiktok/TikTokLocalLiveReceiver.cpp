/*
 * Turns a streamer's name or link into a room and then streams that room's comments until the live
 * ends, the connection fails or someone cancels. run() first awaits inspect(), whose HTTP session
 * also holds the anonymous cookie that the push handshake needs. Socket signals only set flags,
 * queue messages and call wake(); the run coroutine does the decoding, one queued frame at a time.
 * The heartbeat and watchdog timers end a run indirectly, by storing a failure text and closing
 * the socket, which the loop in run() then notices. Every exit from run() goes through cancel().
 */
#include "TikTokLocalLiveReceiver.h"

#include "TikTokPushDecoder.h"
#include "capture/LocalLiveWire.h"
#include "capture/CommentSupport.h"
#include "core/AppError.h"
#include "core/FlexibleValues.h"
#include "core/URLError.h"

#include <QJsonDocument>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace {
// One string serves the web requests, the push handshake and, without its first word, the
// browser_version parameter, so all three present the same browser.
const QString userAgent = QStringLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/136.0.0.0 Safari/537.36");
const QString notALinkText = QStringLiteral("请输入 TikTok 主播 ID 或直播链接。");
const QString badIDText = QStringLiteral("TikTok 主播 ID 格式不正确。");
const QString registrationText = QStringLiteral("TikTok 匿名会话注册未通过。");
const QString noCookieText = QStringLiteral("TikTok 未返回匿名会话 Cookie。");
const QString queryFailedText = QStringLiteral("无法查询该 TikTok 主播，请检查 ID 或稍后重试。");
const QString statusUnknownText = QStringLiteral("TikTok 未返回可识别的开播状态，请稍后重试。");
const QString liveIncompleteText = QStringLiteral("TikTok 开播信息不完整，请稍后重试。");
const QString queryingText = QStringLiteral("正在查询 TikTok 主播资料和开播状态");
const QString notLiveText = QStringLiteral("主播尚未开播，可稍后刷新状态");
const QString connectingText = QStringLiteral("正在无签名连接 TikTok 弹幕");
const QString heartbeatFailedText = QStringLiteral("TikTok 心跳发送失败，请重新连接。");
const QString silenceText = QStringLiteral("超过 12 秒未收到 TikTok 数据，请重新连接。");
const QString registerPath = QStringLiteral("/ttwid/register/");
const QString roomPath = QStringLiteral("/api-live/user/room");
const QString pushPath = QStringLiteral("/webcast/im/ws_proxy/ws_reuse_supplement/");
const QString anonymousCookie = QStringLiteral("ttwid");
constexpr int registrationTimeoutMs = 60'000;

// Twenty digits are allowed because the largest 64-bit value, 18446744073709551615, has that many.
// Larger 20-digit numbers pass the pattern and are refused by the conversion; zero is refused
// last, so a returned value can be used as a room without another check.
std::optional<quint64> positiveRoomID(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok || value == 0)
        return std::nullopt;
    return value;
}

// A header value must never carry a line break or NUL, whatever a server put in a cookie.
bool isHeaderSafe(const QByteArray &bytes)
{
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

URLError sendError(const QString &detail)
{
    return URLError(URLError::Code::other, detail.isEmpty() ? QStringLiteral("The message could not be sent.") : detail);
}
} // namespace

TikTokLocalLiveReceiver::Timing &TikTokLocalLiveReceiver::defaultTiming()
{
    static Timing timing;
    return timing;
}

TikTokLocalLiveReceiver::TikTokLocalLiveReceiver() : TikTokLocalLiveReceiver(TikTokEndpoints::current(), defaultTiming()) {}

TikTokLocalLiveReceiver::TikTokLocalLiveReceiver(TikTokEndpoints endpoints, Timing timing)
    : m_endpoints(std::move(endpoints)), m_timing(timing)
{
    m_lastFrame.start();
    // The timers only get their intervals here; run() starts them once the room has been entered.
    m_heartbeat.setInterval(m_timing.heartbeatMs);
    m_watchdog.setInterval(m_timing.watchdogTickMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &TikTokLocalLiveReceiver::onHeartbeat);
    connect(&m_watchdog, &QTimer::timeout, this, &TikTokLocalLiveReceiver::onWatchdog);
}

TikTokLocalLiveReceiver::~TikTokLocalLiveReceiver()
{
    // Releasing closes nothing by itself; the socket only goes once it is done.
    if (m_socket) {
        // Detached first, so that no late signal of the socket reaches a receiver that is being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
}

QString TikTokLocalLiveReceiver::browserIdentity() { return userAgent; }

QString TikTokLocalLiveReceiver::streamerID(const QString &input)
{
    const QString trimmed = trimmedUnicode(input);
    QString candidate = trimmed;
    if (trimmed.startsWith(u"https://")) {
        const QUrl url(trimmed, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) {
            // The list is matched exactly, so other subdomains are refused with the text that asks
            // for an ID or link.
            if (!TikTokEndpoints::linkHosts().contains(url.host()))
                throw CommentError(notALinkText);
            const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
            // A link without a path leaves an empty candidate, which then fails the format check
            // below.
            candidate = parts.isEmpty() ? QString() : parts.first();
        }
    }
    if (candidate.startsWith(u'@'))
        candidate.remove(0, 1);
    // Text that starts with another scheme, or an https text that did not parse, arrives here
    // whole and fails on its ":" and "/". The names "." and ".." fit the pattern, so they need
    // their own test.
    static const QRegularExpression format(QStringLiteral("^[A-Za-z0-9_.]{1,64}$"));
    if (!format.match(candidate).hasMatch() || candidate == u"." || candidate == u"..")
        throw CommentError(badIDText);
    return candidate;
}

// Protobuf written by hand: a tag byte is the field number times 8 plus the wire type, so 0x08 is
// field 1 and 0x20 is field 4, both varints. Room 300 therefore starts the payload with 08 AC 02.
QByteArray TikTokLocalLiveReceiver::enterRoomPayload(quint64 roomID)
{
    QByteArray payload;
    payload.append(char(0x08));
    SimpleProtobuf::appendVarint(payload, roomID);
    payload.append(char(0x20));
    SimpleProtobuf::appendVarint(payload, 12);
    payload.append(SimpleProtobuf::stringField(5, QStringLiteral("audience")));
    payload.append(SimpleProtobuf::stringField(9, QStringLiteral("0")));
    return payload;
}

// Field 1 is the room and field 2 (tag 0x10) the sequence: room 300 with sequence 1 gives 08 AC 02
// 10 01.
QByteArray TikTokLocalLiveReceiver::heartbeatPayload(quint64 roomID, quint64 sequence)
{
    QByteArray payload;
    payload.append(char(0x08));
    SimpleProtobuf::appendVarint(payload, roomID);
    payload.append(char(0x10));
    SimpleProtobuf::appendVarint(payload, sequence);
    return payload;
}

QUrl TikTokLocalLiveReceiver::pushAddress(quint64 roomID) const
{
    const QList<std::pair<const char *, QString>> parameters = {
        {"version_code", QStringLiteral("180800")},
        {"device_platform", QStringLiteral("web")},
        {"cookie_enabled", QStringLiteral("true")},
        {"screen_width", QStringLiteral("1920")},
        {"screen_height", QStringLiteral("1080")},
        {"browser_language", QStringLiteral("en-US")},
        {"browser_platform", QStringLiteral("MacIntel")},
        {"browser_name", QStringLiteral("Mozilla")},
        {"browser_version", userAgent.mid(8)},
        {"browser_online", QStringLiteral("true")},
        {"tz_name", QStringLiteral("UTC")},
        {"app_name", QStringLiteral("tiktok_web")},
        {"sup_ws_ds_opt", QStringLiteral("1")},
        {"update_version_code", QStringLiteral("2.0.0")},
        {"compress", QStringLiteral("gzip")},
        {"webcast_language", QStringLiteral("en")},
        {"ws_direct", QStringLiteral("1")},
        {"aid", QStringLiteral("1988")},
        {"live_id", QStringLiteral("12")},
        {"app_language", QStringLiteral("en")},
        {"client_enter", QStringLiteral("1")},
        {"room_id", QString::number(roomID)},
        {"identity", QStringLiteral("audience")},
        {"history_comment_count", QStringLiteral("6")},
        {"heartbeat_duration", QStringLiteral("3000")},
        {"resp_content_type", QStringLiteral("protobuf")},
        {"did_rule", QStringLiteral("3")},
    };
    QUrlQuery query;
    // Values are percent-encoded before they enter the query, because QUrlQuery leaves some
    // reserved characters as they are. The slashes and semicolons in browser_version thus travel
    // as %2F and %3B, and the fully encoded form is then set without being encoded again.
    for (const auto &[key, value] : parameters)
        query.addQueryItem(QString::fromLatin1(key), QString::fromUtf8(QUrl::toPercentEncoding(value)));
    QUrl url(QStringLiteral("wss://") + m_endpoints.pushHost + pushPath);
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Two requests in a fixed order: the registration obtains the anonymous cookie, then the room
// query runs on the same session. The result is a live room with a checked sessionID or an offline
// room without one; anything the answers leave unclear is thrown as a CommentError.
QCoro::Task<LocalLiveRoom> TikTokLocalLiveReceiver::inspect(QString input)
{
    const QString enteredID = streamerID(input);
    const QString id = enteredID.toLower();

    const QString origin = m_endpoints.webOrigin();
    // A new session replaces the one of an earlier lookup, which is invalidated so that its
    // requests do not run on beside this one.
    if (m_http)
        m_http->invalidate();
    m_http = LocalLiveHTTP::session({{QStringLiteral("User-Agent"), userAgent},
                                     {QStringLiteral("Origin"), origin},
                                     {QStringLiteral("Referer"), origin + u'/'}});
    // The local copy keeps this lookup's session alive across the awaits, even if another call
    // replaces m_http meanwhile.
    const auto http = m_http;
    // cancel() may have come before this session existed and could not reach it then, so the flag
    // is applied to it here.
    if (m_cancelled)
        http->invalidate();

    QJsonObject registration{{QStringLiteral("aid"), 1988},
                             {QStringLiteral("service"), m_endpoints.webHostName()},
                             {QStringLiteral("union"), false},
                             {QStringLiteral("unionHost"), QString()},
                             {QStringLiteral("needFid"), false},
                             {QStringLiteral("fid"), QString()}};
    QNetworkRequest registerRequest(QUrl(origin + registerPath));
    registerRequest.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    auto registering = http->send(registerRequest, "POST", QJsonDocument(registration).toJson(QJsonDocument::Compact),
                                  std::min(registrationTimeoutMs, m_timing.requestLimitMs));
    const LocalLiveHTTPResponse registered = co_await std::move(registering);
    const QJsonObject registeredBody = LocalLiveHTTP::json(registered.body, registered.status);
    const QJsonValue statusCode = registeredBody.value(QStringLiteral("status_code"));
    // Only a JSON number equal to zero counts as success; a missing code or the text "0" fails.
    if (!statusCode.isDouble() || statusCode.toDouble() != 0)
        throw CommentError(registrationText);
    bool hasCookie = false;
    // The cookies are looked up for the push host, not the web host, because that is where run()
    // sends them. A cookie whose domain does not cover the push host counts as not received.
    for (const QNetworkCookie &cookie : http->cookiesForUrl(m_endpoints.pushCookieURL()))
        hasCookie = hasCookie || cookie.name() == anonymousCookie.toUtf8();
    if (!hasCookie)
        throw CommentError(noCookieText);

    QUrlQuery query;
    const QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("aid"), QStringLiteral("1988")},
        {QStringLiteral("app_name"), QStringLiteral("tiktok_web")},
        {QStringLiteral("device_platform"), QStringLiteral("web_pc")},
        {QStringLiteral("app_language"), QStringLiteral("en")},
        {QStringLiteral("browser_language"), QStringLiteral("en-US")},
        {QStringLiteral("region"), QStringLiteral("US")},
        {QStringLiteral("user_is_login"), QStringLiteral("false")},
        {QStringLiteral("sourceType"), QStringLiteral("54")},
        {QStringLiteral("staleTime"), QStringLiteral("600000")},
        {QStringLiteral("uniqueId"), id},
    };
    for (const auto &[key, value] : parameters)
        query.addQueryItem(key, value);
    QUrl roomURL(origin + roomPath);
    roomURL.setQuery(query);
    auto querying = http->send(QNetworkRequest(roomURL), "GET", {},
                               std::min(LocalLiveHTTPSession::requestTimeoutMs, m_timing.requestLimitMs));
    const LocalLiveHTTPResponse answered = co_await std::move(querying);
    const QJsonObject answer = LocalLiveHTTP::json(answered.body, answered.status);

    const QJsonValue answerCode = answer.value(QStringLiteral("statusCode"));
    const QJsonValue data = answer.value(QStringLiteral("data"));
    const QJsonValue user = data.toObject().value(QStringLiteral("user"));
    // All the parts used below are checked together, so a changed answer ends as a failed query
    // and not as an offline streamer.
    if (!answerCode.isDouble() || answerCode.toDouble() != 0 || !data.isObject() || !user.isObject())
        throw CommentError(queryFailedText);
    const QJsonObject userObject = user.toObject();
    const QJsonValue liveRoomValue = data.toObject().value(QStringLiteral("liveRoom"));
    const QJsonObject liveRoom = liveRoomValue.isObject() ? liveRoomValue.toObject() : QJsonObject();

    // The room's own status takes precedence and the user's status fills in when the first is
    // missing or not a number. With no liveRoom and a user status of 4 the room is offline; a
    // status of 2 from either place means live.
    QJsonValue statusValue = liveRoom.value(QStringLiteral("status"));
    if (!statusValue.isDouble())
        statusValue = userObject.value(QStringLiteral("status"));
    const double statusNumber = statusValue.isDouble() ? statusValue.toDouble() : -1;
    // Only the whole numbers 0 to 4 are accepted. A value such as 7 or 2.5 is reported as unknown,
    // since treating it as offline would tell the user something the platform did not say.
    if (!statusValue.isDouble() || !(statusNumber == 0 || statusNumber == 1 || statusNumber == 2 ||
                                     statusNumber == 3 || statusNumber == 4))
        throw CommentError(statusUnknownText);
    const bool live = statusNumber == 2;

    QString roomIDText;
    const QJsonValue roomIDValue = userObject.value(QStringLiteral("roomId"));
    // The room ID is accepted as text or as a number, and brought to text for the check and for
    // sessionID.
    if (roomIDValue.isString())
        roomIDText = roomIDValue.toString();
    else if (roomIDValue.isDouble())
        roomIDText = jsonNumberText(roomIDValue);
    // A live room must have a usable ID, because run() cannot connect without one. Offline, a
    // missing or zero ID is no error.
    if (live && !positiveRoomID(roomIDText))
        throw CommentError(liveIncompleteText);

    LocalLiveRoom room;
    room.id = id;
    room.input = id;
    const QJsonValue nickname = userObject.value(QStringLiteral("nickname"));
    // The fallback name keeps the letter case that was typed, while id and input are lower case.
    room.name = nickname.isString() ? nickname.toString() : enteredID;
    const QJsonValue title = liveRoom.value(QStringLiteral("title"));
    room.title = title.isString() ? title.toString() : QString();
    const QJsonValue avatar = userObject.value(QStringLiteral("avatarThumb"));
    if (avatar.isString())
        room.avatar = avatar.toString();
    room.state = live ? LocalLiveRoom::LiveState::live : LocalLiveRoom::LiveState::offline;
    if (live)
        room.sessionID = roomIDText;
    room.checkedAt = QDateTime::currentDateTimeUtc();
    co_return room;
}

// Several signals in a row queue one resumption, as m_wakePending stays set until it runs. With
// nobody waiting nothing is queued and nothing is lost: the loops in run() test the flags and the
// inbox before they suspend.
void TikTokLocalLiveReceiver::wake()
{
    if (m_wakePending || !m_waiter)
        return;
    m_wakePending = true;
    // Resumed from the event loop, never from inside the socket's own signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag and the handle are both cleared before resuming, because the coroutine may
            // suspend again inside resume() and store a new handle there, and a signal may need to
            // queue the next wake.
            m_wakePending = false;
            if (auto waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

bool TikTokLocalLiveReceiver::sendBinary(const QByteArray &frame)
{
    if (!m_socket || !m_socketOpen || m_socketClosed)
        return false;
    // Fewer bytes accepted than the frame holds counts as a failed send.
    return m_socket->sendBinaryMessage(frame) >= frame.size();
}

// Ends the connection from this side. m_socketClosed is set at once, without waiting for the peer
// to answer the close, so the run can finish even when the peer is silent.
void TikTokLocalLiveReceiver::closeSocket()
{
    if (!m_socket)
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    else
        m_socket->abort();
    // abort() may already have run the disconnected handler, which sets the flag and wakes the run
    // itself.
    if (!m_socketClosed) {
        m_socketClosed = true;
        wake();
    }
}

void TikTokLocalLiveReceiver::onHeartbeat()
{
    // run() sends sequence 1 by hand, so the first tick sends 2. The number goes up before the
    // send and therefore counts attempts.
    ++m_heartbeatCounter;
    if (!sendBinary(LocalLiveWire::frame(QStringLiteral("hb"), heartbeatPayload(m_roomID, m_heartbeatCounter), 0))) {
        if (m_cancelled)
            return;
        // A connection that is already closing (the peer's close, a message refused as too big)
        // ends the run with its own reason, not as a failed heartbeat.
        if (m_socketClosing || m_socketClosed || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        // The text is stored before the socket closes, so that the woken run finds it and reports
        // it in place of the bare loss of connection.
        m_failure = heartbeatFailedText;
        m_heartbeat.stop();
        m_watchdog.stop();
        closeSocket();
    }
}

void TikTokLocalLiveReceiver::heard()
{
    // Both values restart together, because held-up time is only meaningful as a part of the time
    // since the last frame.
    m_lastFrame.restart();
    m_heldUpMs = 0;
}

void TikTokLocalLiveReceiver::onWatchdog()
{
    // A tick far behind its time means the thread was held up (a long layout, a busy machine):
    // what the platform sent meanwhile still waits unread in the socket, and the time the receiver
    // could not read is not silence. Judged on it, a slow machine would drop a live connection and
    // the comments in flight with it.
    const qint64 sinceTick = m_lastTick.restart();
    // With a 1000 ms tick, a gap of 15000 ms adds 14000 ms of held-up time. If the last frame was
    // 15500 ms ago, only 1500 ms count as silence and the connection stays. Gaps up to 2000 ms are
    // treated as normal. The cap at the elapsed time keeps a delay that began before the last
    // frame from counting beyond it.
    if (sinceTick > 2 * qint64(m_timing.watchdogTickMs))
        m_heldUpMs = std::min(m_heldUpMs + sinceTick - m_timing.watchdogTickMs, m_lastFrame.elapsed());
    if (m_lastFrame.elapsed() - m_heldUpMs > m_timing.silenceLimitMs) {
        m_failure = silenceText;
        m_heartbeat.stop();
        m_watchdog.stop();
        closeSocket();
    }
}

// Stops everything and may be called repeatedly, from outside or by run() on its way out. Closing
// the socket wakes a run waiting for messages; invalidating the session is for one waiting on a
// request. m_cancelled is never cleared, so a receiver serves a single run.
void TikTokLocalLiveReceiver::cancel()
{
    m_cancelled = true;
    m_heartbeat.stop();
    m_watchdog.stop();
    closeSocket();
    if (m_http)
        m_http->invalidate();
}

// Looks up the room, opens the push socket, enters the room and then handles frames until
// something ends it. A streamer who is not live and a live that ends both return normally;
// failures are thrown after cancel() has stopped the timers and the socket.
QCoro::Task<void> TikTokLocalLiveReceiver::run(QString input, LocalLiveEmit emitUpdate)
{
    emitUpdate(LocalLiveUpdate::makeStatus(queryingText));
    LocalLiveRoom room;
    try {
        auto inspecting = inspect(input);
        room = co_await std::move(inspecting);
    } catch (...) {
        cancel();
        throw;
    }
    emitUpdate(LocalLiveUpdate::makeRoom(room));

    const auto roomID = room.sessionID ? positiveRoomID(*room.sessionID) : std::nullopt;
    // Being offline is an ordinary result: the room has already been handed over, so a status text
    // follows and the run returns without an error.
    if (room.state != LocalLiveRoom::LiveState::live || !roomID || !m_http) {
        emitUpdate(LocalLiveUpdate::makeStatus(notLiveText));
        cancel();
        co_return;
    }
    m_roomID = *roomID;
    QList<QNetworkCookie> cookies;
    for (const QNetworkCookie &cookie : m_http->cookiesForUrl(m_endpoints.pushCookieURL())) {
        // An unfit cookie is left out on its own; the others are still sent.
        if (isHeaderSafe(cookie.name()) && isHeaderSafe(cookie.value()))
            cookies.append(cookie);
    }
    // The callbacks above may have called cancel(), so the flag is tested again before a socket is
    // opened.
    if (m_cancelled) {
        cancel();
        throw CancellationError();
    }
    emitUpdate(LocalLiveUpdate::makeStatus(connectingText));

    QNetworkRequest request(pushAddress(m_roomID));
    const int handshakeMs = std::min(m_timing.connectTimeoutMs, m_timing.requestLimitMs);
    request.setTransferTimeout(handshakeMs);
    if (!cookies.isEmpty()) {
        QByteArrayList pairs;
        for (const QNetworkCookie &cookie : cookies)
            pairs.append(cookie.name() + '=' + cookie.value());
        request.setRawHeader("Cookie", pairs.join("; "));
    }
    const QString origin = m_endpoints.webOrigin();
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Origin", origin.toUtf8());
    request.setRawHeader("Referer", (origin + u'/').toUtf8());
    request.setRawHeader("Accept-Language", "en-US,en;q=0.9");

    if (m_socket) {
        // The old socket is cut off before it goes, or its late signals would change the flags
        // that now describe the new one.
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(LocalLiveWire::maximumBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(LocalLiveWire::maximumBytes));
    m_socket->setSslConfiguration(LocalLiveHTTP::sslConfiguration());
    // Flags and inbox are reset, and the handlers connected, before open() so that no signal meets
    // leftover state.
    m_socketOpen = false;
    m_socketClosed = false;
    m_socketClosing = false;
    m_inbox.clear();
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_socketOpen = true;
        wake();
    });
    connect(m_socket, &QWebSocket::aboutToClose, this, [this] { m_socketClosing = true; });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        // An error text recorded earlier is kept; the peer's close reason is used only when there
        // is none.
        if (m_socketError.isEmpty())
            m_socketError = m_socket->closeReason();
        m_socketClosed = true;
        wake();
    });
    // Only the first error text is kept. This handler does not wake the run; the disconnected
    // signal or the handshake timer does.
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        if (m_socketError.isEmpty())
            m_socketError = m_socket->errorString();
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &message) {
        heard();
        m_inbox.push_back({true, message});
        wake();
    });
    // A text message proves that the connection is alive, so it resets the silence clock. Its
    // content is dropped, and the loop skips the entry.
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &) {
        heard();
        m_inbox.push_back({false, {}});
        wake();
    });
    m_socket->open(request);
    // The socket has no time-out of its own for the opening handshake.
    QTimer::singleShot(handshakeMs, m_socket, [this, socket = m_socket] {
        if (socket == m_socket && !m_socketOpen && !m_socketClosed) {
            m_socketError = QStringLiteral("The request timed out.");
            closeSocket();
        }
    });

    // Must be evaluated before cancel(): that sets m_cancelled, and every lost connection would
    // then be reported as a cancellation.
    const auto transportFailure = [this]() -> URLError {
        if (m_cancelled)
            return URLError(URLError::Code::cancelled, QStringLiteral("cancelled"));
        return URLError(URLError::Code::other,
                        m_socketError.isEmpty() ? QStringLiteral("The network connection was lost.") : m_socketError);
    };
    // Each resumption only says that something changed, so the state is tested again.
    while (!m_socketOpen && !m_socketClosed) {
        InboxAwaiter awaiter{this};
        co_await awaiter;
    }
    // The socket can open and close again before the run is resumed, so an open flag alone is not
    // enough.
    if (!m_socketOpen || m_socketClosed) {
        const URLError error = transportFailure();
        cancel();
        throw error;
    }
    // Entering the room comes first; if that send fails, the heartbeat is not tried.
    if (!sendBinary(LocalLiveWire::frame(QStringLiteral("im_enter_room"), enterRoomPayload(m_roomID), 0)) ||
        !sendBinary(LocalLiveWire::frame(QStringLiteral("hb"), heartbeatPayload(m_roomID, 1), 0))) {
        const URLError error = sendError(m_socket->errorString());
        cancel();
        throw error;
    }
    // Matches the heartbeat just sent, so the timer goes on with 2.
    m_heartbeatCounter = 1;
    emitUpdate(LocalLiveUpdate::makeConnected(QStringLiteral("TikTok · ") + room.name + QStringLiteral(" · ") +
                                        QString::number(m_roomID)));
    // The clock has been running since construction. Without this restart the first watchdog tick
    // would count the lookup and the handshake as silence.
    heard();
    m_heartbeat.start(m_timing.heartbeatMs);
    // The tick clock must run before the watchdog does, since onWatchdog() measures the gap from
    // it.
    m_lastTick.start();
    m_watchdog.start(m_timing.watchdogTickMs);

    TikTokDedupState dedup;
    int frames = 0;
    int acknowledgements = 0;
    if (m_cancelled) {
        cancel();
        co_return;
    }
    // A reason stored by the heartbeat or the watchdog wins over the error passed in. After 12
    // silent seconds the watchdog closes the socket, and the run then reports the silence instead
    // of the lost connection that the close produced.
    const auto failWith = [this](std::exception_ptr error) -> std::exception_ptr {
        cancel();
        if (!m_failure.isEmpty())
            return std::make_exception_ptr(CommentError(m_failure));
        return error;
    };
    for (;;) {
        // Queued messages are handled before a close is considered, so the loop below sees an
        // empty inbox only when the socket is closed as well.
        while (m_inbox.empty() && !m_socketClosed) {
            InboxAwaiter awaiter{this};
            co_await awaiter;
        }
        if (m_inbox.empty()) {
            // transportFailure() is an argument here and so runs before failWith() cancels.
            std::rethrow_exception(failWith(std::make_exception_ptr(transportFailure())));
        }
        // Moved into a local that outlives the decoding, because the decoder works on views into
        // these bytes.
        Message message = std::move(m_inbox.front());
        m_inbox.pop_front();
        // Taking a message from the queue also counts as hearing the platform, so a long backlog
        // is not mistaken for silence while it is worked off.
        heard();
        if (!message.binary)
            continue;
        ++frames;
        TikTokPushDecoder::Outcome outcome = TikTokPushDecoder::Outcome::continued;
        std::exception_ptr failure;
        // A frame that arrived before the peer closed the connection still hands over its
        // comments; there is nobody left to acknowledge it to, and the run ends with the close
        // once the frames received before it are handled.
        const bool peerGone = m_socketClosed && !m_cancelled && m_failure.isEmpty();
        bool acknowledgementDropped = false;
        try {
            outcome = TikTokPushDecoder::process(
                message.data, room, m_roomID, dedup,
                [this, peerGone, &acknowledgementDropped](const QByteArray &frame) {
                    if (peerGone) {
                        acknowledgementDropped = true;
                        return true;
                    }
                    return sendBinary(frame);
                },
                acknowledgements, emitUpdate);
        } catch (...) {
            failure = std::current_exception();
        }
        // process() counts an acknowledgement whenever the sender returns true, including one that
        // was only dropped. It sends at most one per frame, so taking back one restores the count
        // of those really sent.
        if (acknowledgementDropped)
            --acknowledgements;
        if (failure)
            std::rethrow_exception(failWith(failure));
        if (outcome == TikTokPushDecoder::Outcome::liveEnded) {
            cancel();
            co_return;
        }
        emitUpdate(LocalLiveUpdate::makeActivity(QStringLiteral("接收 ") + QString::number(frames) + QStringLiteral(" 帧 · ACK ") +
                                           QString::number(acknowledgements) + QStringLiteral(" · 心跳 ") +
                                           QString::number(m_heartbeatCounter)));
        // The update callbacks may have cancelled the run; stopping here leaves the remaining
        // queued frames unhandled.
        if (m_cancelled) {
            cancel();
            co_return;
        }
    }
}
