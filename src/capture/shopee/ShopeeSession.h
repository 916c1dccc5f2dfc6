#pragma once

// A resolved Shopee live session (its chat room and the browser identity it is polled under),
// the checks of the site's session answer, and the chat-room poll answer.

#include "ShopeeSite.h"
#include "capture/LocalLiveReceiver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QSet>
#include <deque>

struct LocalShopeeSession {
    ShopeeSite site;
    qint64 sessionID = 0;
    QString chatroomID;
    qint64 startTime = 0;
    LocalLiveRoom profile;
    QString userAgent;
    QList<QNetworkCookie> cookies;
};

namespace ShopeeSessionAnswer {
// The session answer of "/api/v1/session/<id>" checked and turned into a session without its
// browser identity. Throws CommentError.
LocalShopeeSession parse(const QJsonObject &answer, const ShopeeSite &site, qint64 sessionID);
// The browser's cookies ("Network.getCookies") that belong to the live or chat-room host.
QList<QNetworkCookie> cookies(const QJsonArray &cookies, const ShopeeSite &site);
}

// The keys of messages already delivered, the oldest forgotten beyond the capacity.
class ShopeeSeenKeys {
public:
    static constexpr qsizetype capacity = 4096;
    // False when the key was seen already.
    bool insert(const QString &key);
    qsizetype size() const { return m_keys.size(); }
    bool contains(const QString &key) const { return m_keys.contains(key); }

private:
    QSet<QString> m_keys;
    std::deque<QString> m_order;
};

namespace ShopeeChatPoll {
struct Answer {
    qint64 timestamp = 0;
    QList<LocalLiveComment> comments;
};
// "https://chatroom-live.<host>/api/v1/fetch/chatroom/<id>/message?uuid=…&timestamp=…&version=v2",
// the chat room id kept one path segment. Throws "Shopee 弹幕地址不正确。".
QUrl url(const ShopeeSite &site, const QString &chatroomID, const QString &clientID, qint64 cursor);
// Checks one poll answer against the cursor sent and returns its new viewer comments. Throws
// "Shopee 弹幕轮询返回异常，请重新连接。" for an answer the run cannot go on from.
Answer read(const QJsonObject &answer, qint64 cursor, ShopeeSeenKeys &seen, bool initial, const QDateTime &now);
// (nickname, user name) of a message; the sender id when no name field is usable.
std::pair<QString, QString> commentNames(const QJsonObject &message, const QString &userID);
// A JSON value as plain text: a text as it is, a number in decimal.
QString plainText(const QJsonValue &value);
}
