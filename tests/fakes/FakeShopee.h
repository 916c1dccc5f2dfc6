#pragma once

// A local double of the Shopee sites over HTTPS with the test authority: shop pages whose script
// asks a shop endpoint, live share pages whose script asks the session answer, short share links
// that redirect, the ongoing-session lookup and chat rooms that play a scripted sequence. Every
// Shopee host name reaches it through a small HTTP CONNECT proxy on 127.0.0.1, which is what the
// application's development setting and the test browser point at.

#include "HttpTestServer.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QTcpServer;

// Adds to a back-end fixture the two Shopee rooms of seedDemo(): one saved by its share link and
// one by its "uid:" identity, in the room list and in the first account's profile.
void addShopeeDemoRooms(QJsonObject &fixture);

struct FakeShopeeShop {
    QString username; // lower case
    qint64 uid = 0;
    qint64 shopID = 1;
    QString name;
    QString portrait;
    bool baseV2 = false; // the page asks get_shop_base_v2 (POST) instead of get_shop_detail
    bool asks = true;    // false: the page never asks
};

struct FakeShopeeSession {
    qint64 sessionID = 0;
    qint64 uid = 0;
    int status = 1;
    QJsonValue chatroomID;
    qint64 startTime = 1'700'000'000'000;
    QString nickname;
    QString title;
    QString avatar;
};

struct FakeShopeeChat {
    QList<QJsonObject> answers; // one per poll; the last one repeats
    // After this many polls the streamer's ongoing session becomes `changedOngoing`.
    int changeAfterPolls = -1;
    std::optional<qint64> changedOngoing;
    // Each poll after the script adds one new comment (the demo room of scripts/run).
    bool continuous = false;
};

class FakeShopee : public QObject {
    Q_OBJECT
public:
    explicit FakeShopee(QObject *parent = nullptr);
    ~FakeShopee() override;
    bool start();
    // "127.0.0.1:<proxy port>", the value of the development setting.
    QString standIn() const;
    static const QStringList &webHosts(); // in site order
    static const QStringList &siteCodes();
    static QString shortLinkDomain() { return QStringLiteral("shp.ee"); }
    // A browser executable that starts Debian's chromium as the tests need it (sandbox off, the
    // double's certificate accepted); written into `folder`.
    static QString writeBrowserWrapper(const QString &folder);

    void addShop(const QString &code, const FakeShopeeShop &shop);
    void addSession(const QString &code, const FakeShopeeSession &session);
    void setOngoing(const QString &code, qint64 uid, std::optional<qint64> sessionID);
    void setOngoingResponse(std::optional<HttpResponse> response) { m_ongoingResponse = std::move(response); }
    // "<code>.shp.ee/<path>" answers a redirect to `location` (absolute or relative).
    void addShortLink(const QString &code, const QString &path, const QString &location, int status = 302);
    void setChat(const QString &chatroomID, const FakeShopeeChat &chat);
    // Answers every session request with this instead (403, oversized bodies).
    void setSessionResponse(std::optional<HttpResponse> response) { m_sessionResponse = std::move(response); }
    // The streamer ("eid") of the back-end fixture's Shopee room.
    static constexpr qint64 fixtureStreamer = 123456;
    // Seeds the rooms scripts/run offers: a live room by share link, one by "uid:" identity, and
    // the back-end fixture's shop page room.
    void seedDemo();

    static QJsonObject chatMessage(const QJsonValue &id, const QJsonValue &uid, const QString &nickname,
                                   const QString &text, int type = 100);
    static QJsonObject chatAnswer(qint64 timestamp, const QList<QJsonObject> &messages, int pollInterval = 3);

    const QList<HttpRecordedRequest> &requests() const { return m_server.requests(); }
    QList<HttpRecordedRequest> requestsTo(const QByteArray &pathPrefix) const;
    int chatPolls() const;
    // Every host:port that a client asked the proxy for (CONNECT targets, and the hosts of plain
    // requests it refused), in arrival order.
    const QStringList &proxiedTargets() const { return m_proxied; }

signals:
    // A request reached a Shopee host (through the proxy or directly), as it came.
    void requestReceived(const HttpRecordedRequest &request);

private:
    HttpResponse handle(const HttpRecordedRequest &request);
    void onProxyConnection();

    HttpTestServer m_server;
    std::unique_ptr<QTcpServer> m_proxy;
    QHash<QString, FakeShopeeShop> m_shops;       // "<code>/<username>"
    QHash<QString, FakeShopeeSession> m_sessions; // "<code>/<session id>"
    QHash<QString, std::optional<qint64>> m_ongoing; // "<code>/<uid>"
    QHash<QString, std::pair<QString, int>> m_shortLinks; // "<code>/<path>"
    QHash<QString, FakeShopeeChat> m_chats;
    QHash<QString, int> m_chatServed;
    std::optional<HttpResponse> m_sessionResponse;
    std::optional<HttpResponse> m_ongoingResponse;
    QStringList m_proxied;
};
