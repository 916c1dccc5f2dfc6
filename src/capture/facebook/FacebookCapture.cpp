/*
 * Collects the comment subscriptions that a live page sends to its gateway and turns the one for a
 * wanted video into a session. A frame of type 15 opens a stream and brings its metadata; a later
 * type 13 frame on the same connection, endpoint and stream brings the variables, and the two
 * together make a candidate. A closed connection takes its streams and candidates with it, and a
 * reset drops everything. Building the session changes no state, so a caller can ask again until a
 * matching candidate is there.
 */
#include "FacebookCapture.h"

#include "FacebookProtocol.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {
// Keys in a stream's opening JSON. The method key decides in sent() whether a stream is kept;
// complete() demands the other three as strings.
const QString methodKey = QStringLiteral("x-dgw-app-XRSS-method");
const QString routingKey = QStringLiteral("x-dgw-app-XRSS-routing_hint");
const QString docKey = QStringLiteral("x-dgw-app-XRSS-doc_id");
const QString refererKey = QStringLiteral("x-dgw-app-XRSS-http_referer");
const QString limitText = QStringLiteral("Facebook 直播订阅初始化数据超出限制，请重新连接。（FB-CAPTURE-LIMIT）");
const QString multipleText = QStringLiteral("Facebook 当前页面存在多个直播评论订阅，无法确认目标。（FB-SUBSCRIPTION-MULTIPLE）");
const QString metadataText = QStringLiteral("Facebook 直播评论订阅参数无法确认，连接已停止。（FB-SUBSCRIPTION-METADATA）");
const QString variablesText = QStringLiteral("Facebook 直播评论订阅格式无法确认，连接已停止。（FB-SUBSCRIPTION-VARIABLES）");
const QString loginText = QStringLiteral("请在本机 Facebook 窗口登录，并打开直播评论。");

// Broken JSON throws FacebookJsonError; valid JSON that is not an object, such as [1], goes to
// FacebookProtocol::fail() instead.
QJsonObject readObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw FacebookJsonError(error.errorString());
    if (!document.isObject())
        FacebookProtocol::fail();
    return document.object();
}

// The limit counts UTF-16 units. Tabs and line breaks are refused with the other characters below
// 0x20; an empty text passes, so callers that need one test for that themselves.
bool isCleanText(const QString &text, qsizetype limit)
{
    if (text.size() > limit)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            return false;
    }
    return true;
}
} // namespace

QString FacebookCapture::subscribeMethod() { return QStringLiteral("FBGQLS:LIVE_VIDEO_COMMENT_CREATE_SUBSCRIBE"); }

FacebookCapture::FacebookCapture(FacebookEndpoints endpoints) : m_endpoints(std::move(endpoints)) {}

void FacebookCapture::reset()
{
    m_streams.clear();
    m_candidates.clear();
    m_bytes = 0;
}

void FacebookCapture::sent(const QString &endpoint, const QByteArray &raw, const QString &connection)
{
    FacebookProtocol::gateway(endpoint, m_endpoints);
    // Other frames leave before they are counted, so the byte limit measures these two kinds
    // alone.
    if (raw.isEmpty() || (raw[0] != 13 && raw[0] != 15))
        return;
    m_bytes += raw.size();
    // The total runs since the last reset(), and closed() does not lower it: 524,288 bytes pass,
    // one more throws, before the frame is parsed.
    if (m_bytes > byteLimit || m_streams.size() > streamLimit)
        throw CommentError(limitText);
    const FacebookProtocol::Parts split = FacebookProtocol::parts(raw);
    const auto matches = [&](const Stream &entry) {
        return entry.connection == connection && entry.endpoint == endpoint && entry.stream == split.stream;
    };
    if (split.type == 15) {
        const QJsonObject header = readObject(split.payload);
        // A stream of another method is not stored, so its later data frames find no match and are
        // dropped.
        if (header.value(methodKey) != subscribeMethod())
            return;
        // A repeated opening replaces the earlier one, which keeps at most one entry for each
        // connection, endpoint and stream.
        m_streams.removeIf(matches);
        m_streams.append({connection, endpoint, split.stream, header});
        return;
    }
    const auto found = std::find_if(m_streams.cbegin(), m_streams.cend(), matches);
    if (found == m_streams.cend())
        return;
    // The first two payload bytes are skipped below, and sliced(2) requires that they exist.
    if (split.payload.size() < 2)
        FacebookProtocol::fail();
    const FacebookProtocol::Fields top = FacebookProtocol::compact(QByteArrayView(split.payload).sliced(2));
    // The accepted shape is exact: one field with id 2 that holds one field with id 1, whose bytes
    // are the variables as JSON.
    if (top.size() != 1 || top.front().id != 2 || top.front().value.kind != FacebookProtocol::Value::Kind::fields)
        FacebookProtocol::fail();
    const FacebookProtocol::Value &inner = top.front().value;
    if (inner.fields.size() != 1 || inner.fields.front().id != 1 ||
        inner.fields.front().value.kind != FacebookProtocol::Value::Kind::bytes)
        FacebookProtocol::fail();
    const QJsonObject variables = readObject(inner.fields.front().value.bytes);
    const Stream entry = *found;
    m_candidates.append({connection, entry.endpoint, entry.header, variables});
    // The first data frame uses the stream up: a second one finds no match, so a subscription is
    // not counted twice.
    m_streams.removeIf(matches);
    if (m_candidates.size() > candidateLimit)
        FacebookProtocol::fail();
}

void FacebookCapture::closed(const QString &connection)
{
    m_streams.removeIf([&](const Stream &entry) { return entry.connection == connection; });
    m_candidates.removeIf([&](const Candidate &entry) { return entry.connection == connection; });
}

std::optional<FacebookSession> FacebookCapture::complete(const QString &video, const QString &title,
                                                         const QString &userAgent, const QList<QNetworkCookie> &cookies,
                                                         const QDateTime &now) const
{
    QList<Candidate> kept;
    for (const Candidate &candidate : m_candidates) {
        const QJsonValue input = candidate.variables.value(QStringLiteral("input"));
        const QJsonValue feedback = input.toObject().value(QStringLiteral("feedback_id"));
        // A candidate belongs to the video when its variables carry the video's id in
        // input.feedback_id.
        if (input.isObject() && feedback.isString() && feedback.toString() == video)
            kept.append(candidate);
    }
    // Nothing is the ordinary answer while the page is still loading its comments; the failures
    // below throw.
    if (kept.isEmpty())
        return std::nullopt;
    if (kept.size() > 1)
        throw CommentError(multipleText);
    const Candidate &candidate = kept.front();

    const auto metadataFails = [] { throw CommentError(metadataText); };
    if (candidate.metadata.size() > 32)
        metadataFails();
    for (auto it = candidate.metadata.constBegin(); it != candidate.metadata.constEnd(); ++it) {
        if (!it.value().isString() || !isCleanText(it.value().toString(), 8192))
            metadataFails();
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // A missing key reads as an empty text and fails here. The pattern's $ would accept a final
    // line break, but the loop above has already refused those.
    if (candidate.metadata.value(routingKey) != QStringLiteral("useGFICommentsSubscription") ||
        !digits.match(candidate.metadata.value(docKey).toString()).hasMatch() ||
        !candidate.metadata.value(docKey).isString())
        metadataFails();
    const QString referer = candidate.metadata.value(refererKey).toString();
    if (!candidate.metadata.value(refererKey).isString())
        metadataFails();
    const auto refererVideo = FacebookProtocol::video(referer, m_endpoints);
    // The page that subscribed must show the same video and be on the www host, not just any
    // accepted host.
    if (refererVideo != video || !FacebookEndpoints::isOn(FacebookProtocol::page(referer, m_endpoints), m_endpoints.wwwHost))
        metadataFails();
    if (userAgent.isEmpty() || !isCleanText(userAgent, 2048))
        metadataFails();
    // Run for its checks alone; whatever it throws becomes the one text about variables.
    try {
        FacebookProtocol::subscription(candidate.variables);
    } catch (...) {
        throw CommentError(variablesText);
    }
    bool hasUser = false;
    bool hasSecret = false;
    // Both cookies must be present by name; their values are not looked at.
    for (const QNetworkCookie &cookie : cookies) {
        hasUser = hasUser || cookie.name() == "c_user";
        hasSecret = hasSecret || cookie.name() == "xs";
    }
    if (!hasUser || !hasSecret)
        throw CommentError(loginText);

    FacebookSession session;
    session.endpoint = FacebookProtocol::gateway(candidate.endpoint, m_endpoints);
    session.metadata = candidate.metadata;
    session.variables = candidate.variables;
    session.userAgent = userAgent;
    session.cookies = cookies;
    session.room.id = video;
    session.room.input = m_endpoints.watchURL(video);
    session.room.name = title;
    session.room.title = title;
    session.room.state = LocalLiveRoom::LiveState::live;
    session.room.sessionID = video;
    session.room.checkedAt = now;
    session.capturedAt = now;
    return session;
}
