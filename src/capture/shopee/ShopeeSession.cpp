/*
 * Checks the JSON that a Shopee live session and its chat room answer with, and turns it into a
 * profile, a chat-room id and viewer comments, or throws CommentError. ShopeeSessionAnswer::parse
 * comes first and leaves userAgent and cookies empty; ShopeeSessionAnswer::cookies picks out the
 * browser cookies separately. Each poll then uses ShopeeChatPoll::url to build the address from a
 * cursor and ShopeeChatPoll::read to check the answer against that same cursor. The state shared
 * between polls is the ShopeeSeenKeys object, which the caller owns and passes to read so that
 * repeated messages are dropped.
 */
#include "ShopeeSession.h"
#include "core/AppText.h"

#include "ShopeeShopIdentity.h"
#include "api/APIPath.h"
#include "core/FlexibleValues.h"
#include "core/CommentError.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {
const QString missingProfileText = QStringLiteral("Shopee 缺少有效的主播 UID 或开播状态。");
const QString missingChatText = QStringLiteral("Shopee 房间缺少弹幕连接信息。");
const QString badPollAddressText = QStringLiteral("Shopee 弹幕地址不正确。");
const QString badPollAnswerText = QStringLiteral("Shopee 弹幕轮询返回异常，请重新连接。");

// Matches on a whole label: "live.shopee.sg" belongs to "shopee.sg", while "notshopee.sg" does
// not, because the dot is part of the suffix compared.
bool belongsTo(const QString &host, const QString &domain)
{
    return host == domain || host.endsWith(u'.' + domain);
}
} // namespace

LocalShopeeSession ShopeeSessionAnswer::parse(const QJsonObject &answer, const ShopeeSite &site, qint64 sessionID)
{
    using ShopeeShopIdentity::integer;
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    const QJsonValue sessionValue = data.value(QStringLiteral("session"));
    const QJsonObject session = sessionValue.toObject();
    // integer() gives nothing for a missing or non-integer value, and nothing compares unequal to
    // any number, so an answer without "err_code" or "session_id" is refused too. The id
    // comparison keeps the answer of another session from being taken for this one.
    if (integer(answer.value(QStringLiteral("err_code"))) != 0 || !answer.value(QStringLiteral("data")).isObject() ||
        !sessionValue.isObject() || integer(session.value(QStringLiteral("session_id"))) != sessionID) {
        const auto code = integer(answer.value(QStringLiteral("error")));
        throw CommentError(AppText::fill(QStringLiteral("Shopee 未返回合法房间信息（错误 {0}）。"),
                                               {code ? QString::number(*code) : QStringLiteral("未知")}));
    }
    const auto uid = integer(session.value(QStringLiteral("uid")));
    const auto status = integer(session.value(QStringLiteral("status")));
    // The range test must follow the presence tests, since it dereferences both optionals.
    if (!uid || *uid < 1 || !status || *status < 1 || *status > 4)
        throw CommentError(missingProfileText);
    const qint64 startTime = integer(session.value(QStringLiteral("start_time"))).value_or(0);
    const QJsonValue chatroom = session.value(QStringLiteral("chatroom_id"));
    // Absence is tested first because plainText turns an undefined value into the text "<null>",
    // which would pass the empty check below.
    const QString chatroomID = chatroom.isUndefined() ? QString() : ShopeeChatPoll::plainText(chatroom);
    // Chat details are demanded only for a live session. A session with status 2, 3 or 4 may have
    // start time 0 and no chat room, and still gives the caller its profile.
    if (*status == 1 && (startTime <= 0 || chatroomID.isEmpty()))
        throw CommentError(missingChatText);

    LocalLiveRoom profile;
    profile.id = QString::number(*uid);
    profile.input = ShopeeSite::identity(site, *uid);
    const QJsonValue nickname = session.value(QStringLiteral("nickname"));
    const QJsonValue username = session.value(QStringLiteral("username"));
    profile.name = nickname.isString()   ? nickname.toString()
                   : username.isString() ? username.toString()
                                         : AppText::fill(QStringLiteral("Shopee 主播 {0}"), {QString::number(*uid)});
    profile.title = session.value(QStringLiteral("title")).toString();
    // The avatar may be a bare image id or a full address. An id such as "ab_12" matches the
    // pattern and is expanded by imageURL; an address contains ':' and '/' and so is kept as it
    // is. If the result is not a valid https URL, the profile keeps its default avatar and parsing
    // goes on.
    if (const QJsonValue avatar = session.value(QStringLiteral("avatar")); avatar.isString()) {
        static const QRegularExpression imageID(QStringLiteral("^[A-Za-z0-9_-]+$"));
        QString text = avatar.toString();
        if (imageID.match(text).hasMatch())
            text = site.imageURL(text);
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == u"https")
            profile.avatar = text;
    }
    profile.state = *status == 1 ? LocalLiveRoom::LiveState::live : LocalLiveRoom::LiveState::offline;
    profile.sessionID = QString::number(sessionID);
    profile.checkedAt = QDateTime::currentDateTimeUtc();
    // The values follow the field order of LocalShopeeSession, so a field added or moved there
    // must be matched here. The two empty braces are userAgent and cookies.
    return LocalShopeeSession{site, sessionID, chatroomID, startTime, profile, {}, {}};
}

// Unsuitable cookies are skipped one by one and never fail the whole call, so the result may be
// empty.
QList<QNetworkCookie> ShopeeSessionAnswer::cookies(const QJsonArray &cookies, const ShopeeSite &site)
{
    QList<QNetworkCookie> found;
    for (const QJsonValue &value : cookies) {
        const QJsonObject cookie = value.toObject();
        const QJsonValue domain = cookie.value(QStringLiteral("domain"));
        const QJsonValue name = cookie.value(QStringLiteral("name"));
        const QJsonValue text = cookie.value(QStringLiteral("value"));
        const QJsonValue path = cookie.value(QStringLiteral("path"));
        if (!domain.isString() || !name.isString() || !text.isString() || !path.isString())
            continue;
        // The dots are stripped for the comparison only. setDomain below receives the domain as
        // the browser reported it, leading dot included.
        QString bare = domain.toString();
        while (bare.startsWith(u'.'))
            bare.remove(0, 1);
        while (bare.endsWith(u'.'))
            bare.chop(1);
        // The host is tested against the cookie's domain, not the other way round. A cookie for a
        // parent domain of either host is kept, while one for a sibling subdomain is dropped.
        if (bare.isEmpty() || !(belongsTo(site.liveHost(), bare) || belongsTo(site.chatroomHost(), bare)))
            continue;
        // Names and values that could not stand in a Cookie header are refused.
        if (name.toString().isEmpty() || name.toString().contains(QRegularExpression(QStringLiteral("[\\s;,=]"))) ||
            text.toString().contains(QRegularExpression(QStringLiteral("[\\r\\n;]"))))
            continue;
        QNetworkCookie made(name.toString().toUtf8(), text.toString().toUtf8());
        made.setDomain(domain.toString());
        made.setPath(path.toString());
        made.setSecure(cookie.value(QStringLiteral("secure")).toBool(false) &&
                       cookie.value(QStringLiteral("secure")).isBool());
        // "expires" is in seconds and may have a fraction: 1700000000.5 becomes 1700000000500 ms.
        // With a missing, zero or negative value no date is set, which makes it a session cookie.
        if (const QJsonValue expires = cookie.value(QStringLiteral("expires")); expires.isDouble() && expires.toDouble() > 0)
            made.setExpirationDate(QDateTime::fromMSecsSinceEpoch(qint64(expires.toDouble() * 1000.0), Qt::UTC));
        found.append(made);
    }
    return found;
}

// The set answers whether a key is known and the deque remembers the order of arrival; both must
// change together or eviction would remove the wrong key.
bool ShopeeSeenKeys::insert(const QString &key)
{
    if (m_keys.contains(key))
        return false;
    m_keys.insert(key);
    m_order.push_back(key);
    // The new key is already in, so the 4097th distinct key pushes out the first and the size
    // returns to 4096. A forgotten key counts as new if it comes again. Seeing a key again does
    // not move it back in the queue, so age runs from its first insertion.
    if (qsizetype(m_order.size()) > capacity) {
        m_keys.remove(m_order.front());
        m_order.pop_front();
    }
    return true;
}

// Gives a text for every JSON type, so that ids can be used as keys whatever type the site sends.
// Null and undefined share the text "<null>", so callers that care about absence must test for it
// beforehand.
QString ShopeeChatPoll::plainText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return jsonNumberText(value);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("<null>");
    }
}

QUrl ShopeeChatPoll::url(const ShopeeSite &site, const QString &chatroomID, const QString &clientID, qint64 cursor)
{
    QString segment;
    // The path helper's own exception is translated here, so a bad chat room id reaches the caller
    // as a CommentError like the other failures.
    try {
        segment = APIPath::segment(chatroomID);
    } catch (const InvalidPathSegmentError &) {
        throw CommentError(badPollAddressText);
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(site.chatroomHost());
    // StrictMode reads the path as already percent-encoded. In the default mode a '%' in the
    // segment would be taken literally and encoded a second time.
    url.setPath(QStringLiteral("/api/v1/fetch/chatroom/") + segment + QStringLiteral("/message"), QUrl::StrictMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("uuid"), clientID);
    query.addQueryItem(QStringLiteral("timestamp"), QString::number(cursor));
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("v2"));
    url.setQuery(query);
    if (!url.isValid())
        throw CommentError(badPollAddressText);
    return url;
}

// Both names come from the same three fields in a different order of preference. With nickname
// "Ann", username "ann88" and display_name "A" the result is ("Ann", "A"); without display_name it
// is ("Ann", "Ann").
std::pair<QString, QString> ShopeeChatPoll::commentNames(const QJsonObject &message, const QString &userID)
{
    const auto first = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            const QJsonValue value = message.value(QLatin1String(key));
            if (!value.isString())
                continue;
            const QString trimmed = trimmedUnicode(value.toString());
            // The literal text "null", in any letter case, counts as a missing name, and the next
            // field is tried.
            if (!trimmed.isEmpty() && trimmed.compare(QStringLiteral("null"), Qt::CaseInsensitive) != 0)
                return trimmed;
        }
        return userID;
    };
    return {first({"nickname", "username", "display_name"}), first({"display_name", "nickname", "username"})};
}

// A fault in the answer as a whole throws, while a single message that cannot be used is skipped
// and the rest are still read.
ShopeeChatPoll::Answer ShopeeChatPoll::read(const QJsonObject &answer, qint64 cursor, ShopeeSeenKeys &seen,
                                           bool initial, const QDateTime &now)
{
    using ShopeeShopIdentity::integer;
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    const auto timestamp = integer(data.value(QStringLiteral("timestamp")));
    const auto interval = integer(data.value(QStringLiteral("poll_interval")));
    // The timestamp may stay the same but not go back: with cursor 500, 500 passes and 499 throws.
    // This runs before any key is inserted, so a refused answer leaves `seen` unchanged.
    if (integer(answer.value(QStringLiteral("code"))) != 0 || data.isEmpty() || !timestamp || *timestamp < cursor ||
        !interval || *interval < 1 || *interval > 300)
        throw CommentError(badPollAnswerText);

    Answer result;
    result.timestamp = *timestamp;
    // Both lists go through the same `seen`, so a message that appears in both is returned once.
    for (const char *list : {"message", "e2e_message"}) {
        const QJsonArray groups = data.value(QLatin1String(list)).toArray();
        for (const QJsonValue &group : groups) {
            const QJsonArray messages = group.toObject().value(QLatin1String("msgs")).toArray();
            for (const QJsonValue &entry : messages) {
                const QJsonObject message = entry.toObject();
                const QJsonValue content = message.value(QLatin1String("content"));
                if (message.isEmpty() || !content.isString())
                    continue;
                // The message's "content" is a string that itself holds JSON, hence the second
                // parse. The inner object has a "content" of its own, which is the comment text.
                const QJsonDocument document = QJsonDocument::fromJson(content.toString().toUtf8());
                if (!document.isObject())
                    continue;
                const QJsonObject payload = document.object();
                const qint64 type = integer(payload.value(QLatin1String("type"))).value_or(0);
                const QJsonValue text = payload.value(QLatin1String("content"));
                // A missing type was read as 0 and fails here with the other unwanted types.
                // Trimming is used only to detect blank text; the comment keeps its text as sent.
                if ((type != 100 && type != 101) || !text.isString() || trimmedUnicode(text.toString()).isEmpty())
                    continue;
                // Without this test, messages lacking an id would all get the key "<null>", and
                // every one after the first would be dropped as a duplicate.
                if (!message.contains(QLatin1String("id")) || !message.contains(QLatin1String("uid")))
                    continue;
                const QString key = plainText(message.value(QLatin1String("id")));
                // The key is inserted after the other filters, so skipped messages take up none of
                // the limited capacity.
                if (!seen.insert(key))
                    continue;
                LocalLiveComment comment;
                comment.id = key;
                comment.userID = plainText(message.value(QLatin1String("uid")));
                const auto [nickname, username] = commentNames(message, comment.userID);
                comment.userName = nickname;
                comment.danmuUserName = username;
                comment.text = text.toString();
                comment.initial = initial;
                comment.canPrint = true;
                comment.receivedAt = now;
                result.comments.append(comment);
            }
        }
    }
    return result;
}
