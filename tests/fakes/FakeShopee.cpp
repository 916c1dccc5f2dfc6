/*
 * Plays the Shopee web sites for a test client or browser. The proxy notes the host a client asks
 * for and pipes the raw bytes to m_server whatever that host was; m_server ends the TLS and hands
 * the request to handle(), which picks an answer from the Host header and the path. Answers come
 * from hashes filled by the add and set methods, keyed by site code except for chats, which are
 * keyed by room id alone. Chat polls also change state: they advance the room's count and can
 * switch a streamer's ongoing session. Call start() before using standIn().
 */
#include "FakeShopee.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {
// Gives an empty array when the file cannot be opened. Trimming matters for the SPKI text, which
// writeBrowserWrapper() puts in the middle of a shell line: a trailing newline would cut off the
// arguments behind it.
QByteArray readTls(const char *name)
{
    QFile file(QStringLiteral(NIMBREL_TEST_TLS_DIR "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Chats are keyed by text while a session may hold its room id as text or as a number, so 5002 and
// "5002" both become "5002". A null or undefined id becomes "0".
QString idText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString::number(value.toInteger());
}

// The headers are a list of pairs and not a map, so a caller can send Set-Cookie twice. An empty
// script leaves the script element out, which gives a page that asks for nothing.
HttpResponse page(const QByteArray &script, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    HttpResponse response;
    response.headers = std::move(headers);
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html; charset=utf-8"));
    response.body = "<!doctype html><html><head><title>Shopee</title></head><body>" +
                    (script.isEmpty() ? QByteArray() : "<script>" + script + "</script>") + "</body></html>";
    return response;
}
} // namespace

// The handler and the signal are wired before start() opens a port, so even the first request is
// answered and reported.
FakeShopee::FakeShopee(QObject *parent) : QObject(parent), m_proxy(std::make_unique<QTcpServer>())
{
    m_server.setHandler([this](const HttpRecordedRequest &request) { return handle(request); });
    connect(&m_server, &HttpTestServer::requestReceived, this, &FakeShopee::requestReceived);
}

// Defined here because the header only forward-declares QTcpServer, and the unique_ptr needs the
// full type to delete it.
FakeShopee::~FakeShopee() = default;

// handle() pairs this list with siteCodes() by index, so both must keep the same length and order:
// index 10 is "shopee.sg" here and "sg" there.
const QStringList &FakeShopee::webHosts()
{
    static const QStringList hosts = {
        QStringLiteral("shopee.com.br"), QStringLiteral("shopee.co.id"),  QStringLiteral("shopee.vn"),
        QStringLiteral("shopee.co.th"),  QStringLiteral("shopee.la"),     QStringLiteral("shopee.tw"),
        QStringLiteral("shopee.ph"),     QStringLiteral("shopee.com.mx"), QStringLiteral("shopee.com.ar"),
        QStringLiteral("shopee.com.kh"), QStringLiteral("shopee.sg"),     QStringLiteral("shopee.com.my")};
    return hosts;
}

const QStringList &FakeShopee::siteCodes()
{
    static const QStringList codes = {u"br"_qs, u"id"_qs, u"vn"_qs, u"th"_qs, u"la"_qs, u"tw"_qs,
                                      u"ph"_qs, u"mx"_qs, u"ar"_qs, u"kh"_qs, u"sg"_qs, u"my"_qs};
    return codes;
}

// Opens the HTTPS server before the proxy, because each tunnel connects to m_server.port(). False
// means that one of the two could not listen.
bool FakeShopee::start()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readTls("shopee.pem"), QSsl::Pem));
    tls.setPrivateKey(QSslKey(readTls("shopee.key"), QSsl::Rsa, QSsl::Pem));
    // On the server side this means that clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.useTls(tls);
    if (!m_server.listen())
        return false;
    connect(m_proxy.get(), &QTcpServer::newConnection, this, &FakeShopee::onProxyConnection);
    return m_proxy->listen(QHostAddress::LocalHost);
}

// The port is known only once the proxy listens; before start() has succeeded serverPort() is 0.
QString FakeShopee::standIn() const { return QStringLiteral("127.0.0.1:") + QString::number(m_proxy->serverPort()); }

// The script ends in exec, so chromium takes over the shell's process and a caller that stops the
// process it started stops the browser itself. The caller's arguments follow the fixed ones
// unchanged, and a wrapper left in the folder is overwritten.
QString FakeShopee::writeBrowserWrapper(const QString &folder)
{
    const QString path = folder + QStringLiteral("/chromium-for-tests");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The sandbox cannot run as root, which is how the test machines run.
    file.write("#!/bin/sh\n[ \"$(id -u)\" = 0 ] && set -- --no-sandbox \"$@\"\n"
               "exec /usr/bin/chromium --disable-gpu --ignore-certificate-errors-spki-list=" +
               readTls("shopee.spki") + " \"$@\"\n");
    // Closing flushes the script and releases it: Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void FakeShopee::onProxyConnection()
{
    // One newConnection signal can stand for several waiting clients, so the queue is drained.
    while (QTcpSocket *client = m_proxy->nextPendingConnection()) {
        // The request head can arrive in pieces. This buffer collects them across readyRead calls
        // and lives as long as the lambda that holds it.
        auto header = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, client, [this, client, header] {
            // After the tunnel is set up the bytes must stay in the socket for the relay connected
            // below; reading them here would take them out of the stream.
            if (client->property("tunnel").isValid())
                return;
            *header += client->readAll();
            // Keeps a client that never finishes its head from growing the buffer without end. The
            // size includes anything already received behind the head.
            if (header->size() > 16384) {
                client->abort();
                return;
            }
            const qsizetype end = header->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> words = header->left(header->indexOf("\r\n")).split(' ');
            if (words.size() >= 2) {
                const QUrl asked = words[0] == "CONNECT" ? QUrl(QStringLiteral("//") + QString::fromLatin1(words[1]))
                                                         : QUrl(QString::fromLatin1(words[1]));
                m_proxied << asked.host() + u':' + QString::number(asked.port(asked.scheme() == u"http" ? 80 : 443));
            }
            // Plain requests are recorded above and then refused. disconnectFromHost() still sends
            // the queued 405 before it closes.
            if (words.size() < 2 || words[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            // Bytes behind the blank line already belong to the tunnel, such as a TLS handshake
            // begun without waiting for the 200. They left the socket together with the head, so
            // they are kept to be forwarded first.
            const QByteArray rest = header->mid(end + 4);
            client->setProperty("tunnel", true);
            // As a child of the client socket, the upstream socket is deleted with it.
            auto *upstream = new QTcpSocket(client);
            // The order keeps the stream intact: first the bytes read along with the head, then
            // those that reached the client socket during the connect, which the relay below
            // leaves unread until the upstream is connected.
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty())
                    upstream->write(rest);
                if (client->bytesAvailable())
                    upstream->write(client->readAll());
            });
            connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(client->readAll());
            });
            connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            // When either side closes, the other is closed too, so no half of a tunnel stays
            // behind.
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
            upstream->connectToHost(QHostAddress::LocalHost, m_server.port());
        });
    }
}

// The username must be lower case, since handle() lowers the name it looks up. Adding the same
// site and name again replaces the shop.
void FakeShopee::addShop(const QString &code, const FakeShopeeShop &shop) { m_shops.insert(code + u'/' + shop.username, shop); }

// The id becomes text because handle() looks a session up by the end of the request path: session
// 5001 on "sg" is stored as "sg/5001".
void FakeShopee::addSession(const QString &code, const FakeShopeeSession &session)
{
    m_sessions.insert(code + u'/' + QString::number(session.sessionID), session);
}

// An empty sessionID records a streamer who is not live. handle() answers it like a streamer who
// was never set, with "ongoing_live" null.
void FakeShopee::setOngoing(const QString &code, qint64 uid, std::optional<qint64> sessionID)
{
    m_ongoing.insert(code + u'/' + QString::number(uid), sessionID);
}

// The path is given without its leading slash, which handle() strips from the request before the
// lookup.
void FakeShopee::addShortLink(const QString &code, const QString &path, const QString &location, int status)
{
    m_shortLinks.insert(code + u'/' + path, {location, status});
}

// Setting a chat again restarts its script: the count returns to 0 and the next poll gets the
// first answer.
void FakeShopee::setChat(const QString &chatroomID, const FakeShopeeChat &chat)
{
    m_chats.insert(chatroomID, chat);
    m_chatServed.insert(chatroomID, 0);
}

// The type and text are encoded as JSON twice over: "content" is a string that itself holds a
// compact JSON object, so a client must parse it a second time. An undefined id or uid leaves its
// key out, while a null one is written as null.
QJsonObject FakeShopee::chatMessage(const QJsonValue &id, const QJsonValue &uid, const QString &nickname,
                                    const QString &text, int type)
{
    const QJsonObject payload{{u"type"_qs, type}, {u"content"_qs, text}};
    QJsonObject message{{u"nickname"_qs, nickname},
                        {u"content"_qs, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))}};
    if (!id.isUndefined())
        message.insert(u"id"_qs, id);
    if (!uid.isUndefined())
        message.insert(u"uid"_qs, uid);
    return message;
}

// All messages go into a single batch, at data.message[0].msgs. Without messages the batch is
// still there, with an empty list.
QJsonObject FakeShopee::chatAnswer(qint64 timestamp, const QList<QJsonObject> &messages, int pollInterval)
{
    QJsonArray msgs;
    for (const QJsonObject &message : messages)
        msgs.append(message);
    return {{u"code"_qs, 0},
            {u"data"_qs, QJsonObject{{u"timestamp"_qs, timestamp},
                                     {u"poll_interval"_qs, pollInterval},
                                     {u"message"_qs, QJsonArray{QJsonObject{{u"msgs"_qs, msgs}}}}}}};
}

// Compares the path as recorded, without the percent-decoding that handle() applies, and returns
// copies.
QList<HttpRecordedRequest> FakeShopee::requestsTo(const QByteArray &pathPrefix) const
{
    QList<HttpRecordedRequest> found;
    for (const HttpRecordedRequest &request : m_server.requests()) {
        if (request.path.startsWith(pathPrefix))
            found << request;
    }
    return found;
}

// Counts by path alone, so polls for unknown rooms count too; m_chatServed advances only for rooms
// that were set.
int FakeShopee::chatPolls() const { return int(requestsTo("/api/v1/fetch/chatroom/").size()); }

void FakeShopee::seedDemo()
{
    // A live room reached by its short share link, a streamer saved as "uid:sg:880002", and the
    // back-end fixture's room.
    addSession(u"sg"_qs, {5001, 880001, 1, u"cr-5001"_qs, 1'700'000'000'000, u"Harbour Home"_qs, u"Evening drop"_qs, u"demoavatar1"_qs});
    setOngoing(u"sg"_qs, 880001, 5001);
    addShortLink(u"sg"_qs, u"demo"_qs, u"https://live.shopee.sg/share?session=5001"_qs);
    addSession(u"sg"_qs, {5002, 880002, 1, 5002, 1'700'000'000'000, u"Lion City Deals"_qs, u"Flash sale"_qs, {}});
    setOngoing(u"sg"_qs, 880002, 5002);
    addShop(u"sg"_qs, {u"harbourhome.sg"_qs, 880001, 77001, u"Harbour Home"_qs, u"demoavatar1"_qs, false, true});
    // The back-end fixture's own Shopee room: its shop page on the Singapore site, its streamer id.
    addShop(u"sg"_qs, {u"nimbrel.shop"_qs, fixtureStreamer, 77003, u"Shopee 店铺"_qs, QString(), false, true});
    addSession(u"sg"_qs, {5003, fixtureStreamer, 1, 5003, 1'700'000'000'000, u"Shopee 店铺"_qs, u"Nimbrel live"_qs, {}});
    setOngoing(u"sg"_qs, fixtureStreamer, 5003);
    // Sessions 5002 and 5003 hold their chat room id as a number, but chats are keyed by text, so
    // all three are listed as text here.
    for (const QString &room : {u"cr-5001"_qs, u"5002"_qs, u"5003"_qs}) {
        FakeShopeeChat chat;
        // The first poll of "cr-5001" gets this older comment. The script is then used up, and the
        // second poll gets a generated one with id "cr-5001-n2" and timestamp 1700000002.
        chat.answers = {chatAnswer(1'700'000'000, {chatMessage(QString(room + u"-h1"_qs), 9001, u"Amy"_qs, u"Earlier question"_qs)})};
        chat.continuous = true;
        setChat(room, chat);
    }
}

// Tries the sites one by one and answers at the first matching host. Shop and live hosts always
// answer inside their branch; a chat host with another path falls through to the 404 at the end.
HttpResponse FakeShopee::handle(const HttpRecordedRequest &request)
{
    // Host names ignore case, and a client may or may not name the default HTTPS port, so both
    // forms are brought to one before comparing.
    QString host = QString::fromLatin1(request.header("Host")).toLower();
    if (host.endsWith(u":443"_qs))
        host.chop(4);
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    const QUrlQuery query(QString::fromUtf8(request.query));
    for (qsizetype index = 0; index < webHosts().size(); ++index) {
        const QString web = webHosts()[index];
        const QString code = siteCodes()[index];
        if (host == web || host == u"www."_qs + web) {
            if (path == u"/api/v4/shop/get_shop_detail"_qs || path == u"/api/v4/shop/get_shop_base_v2"_qs) {
                // The v2 endpoint takes the username from a JSON body, the other from the query. A
                // body that does not parse gives an empty name, which ends in the "error" 4 answer
                // unless a shop has that name.
                const bool v2 = path.endsWith(u"base_v2"_qs);
                const QString name =
                    v2 ? QJsonDocument::fromJson(request.body).object().value(u"username"_qs).toString().toLower()
                       : query.queryItemValue(u"username"_qs).toLower();
                const auto shop = m_shops.constFind(code + u'/' + name);
                if (shop == m_shops.cend())
                    return HttpResponse::json(R"({"error":4,"data":null})");
                QJsonObject data{{u"userid"_qs, shop->uid},
                                 {u"shopid"_qs, shop->shopID},
                                 {u"name"_qs, shop->name},
                                 {u"account"_qs, QJsonObject{{u"username"_qs, shop->username},
                                                             {u"status"_qs, 1},
                                                             {u"portrait"_qs, shop->portrait}}}};
                if (!v2)
                    data.insert(u"status"_qs, 1);
                return HttpResponse::json(
                    QJsonDocument(QJsonObject{{u"error"_qs, 0}, {u"data"_qs, data}}).toJson(QJsonDocument::Compact));
            }
            // Any other path on a shop host is taken as a username: "/HarbourHome.sg" finds
            // "sg/harbourhome.sg". Unknown shops and shops that do not ask get the same page
            // without a script.
            const auto shop = m_shops.constFind(code + u'/' + path.mid(1).toLower());
            if (shop == m_shops.cend() || !shop->asks)
                return page({});
            const QByteArray name = shop->username.toUtf8();
            return page(shop->baseV2 ? QByteArray("fetch('/api/v4/shop/get_shop_base_v2',{method:'POST',headers:{'Content-Type':"
                                       "'application/json'},body:JSON.stringify({username:'" + name + "'})});")
                                     : QByteArray("fetch('/api/v4/shop/get_shop_detail?username=" + name + "');"));
        }
        if (host == u"live."_qs + web) {
            if (path == u"/share"_qs) {
                const QByteArray session = query.queryItemValue(u"session"_qs).toUtf8();
                // The first cookie carries the session id and covers the whole site, so the
                // script's request brings it back. The second names a foreign domain, which a
                // browser refuses to store for this host.
                return page("fetch('/api/v1/session/" + session + "',{credentials:'include'});",
                            {{"Set-Cookie", "SPC_F=browser-" + session + "; Domain=" + web.toUtf8() + "; Path=/; Secure"},
                             {"Set-Cookie", "SPC_U=other; Domain=example.test; Path=/"}});
            }
            if (path.startsWith(u"/api/v1/session/"_qs)) {
                if (m_sessionResponse)
                    return *m_sessionResponse;
                // 16 is the length of "/api/v1/session/", so "/api/v1/session/5001" leaves "5001".
                const auto session = m_sessions.constFind(code + u'/' + path.mid(16));
                if (session == m_sessions.cend())
                    return HttpResponse::json(R"({"err_code":1,"error":404,"data":{}})");
                QJsonObject object{{u"session_id"_qs, session->sessionID},
                                   {u"uid"_qs, session->uid},
                                   {u"status"_qs, session->status},
                                   {u"start_time"_qs, session->startTime},
                                   {u"nickname"_qs, session->nickname},
                                   {u"title"_qs, session->title}};
                // Only an undefined id drops the key. A session whose chatroomID was never
                // assigned holds null, and that is sent as null.
                if (!session->chatroomID.isUndefined())
                    object.insert(u"chatroom_id"_qs, session->chatroomID);
                if (!session->avatar.isEmpty())
                    object.insert(u"avatar"_qs, session->avatar);
                return HttpResponse::json(QJsonDocument(QJsonObject{{u"err_code"_qs, 0},
                                                                    {u"data"_qs, QJsonObject{{u"session"_qs, object}}}})
                                              .toJson(QJsonDocument::Compact));
            }
            if (path == u"/api/v1/shop_page/live/ongoing"_qs) {
                if (m_ongoingResponse)
                    return *m_ongoingResponse;
                // value() gives an empty optional for an unknown key without adding an entry.
                const auto ongoing = m_ongoing.value(code + u'/' + query.queryItemValue(u"uid"_qs));
                const QJsonValue live = ongoing ? QJsonValue(QJsonObject{{u"session_id"_qs, *ongoing}}) : QJsonValue();
                return HttpResponse::json(
                    QJsonDocument(QJsonObject{{u"err_code"_qs, 0}, {u"data"_qs, QJsonObject{{u"ongoing_live"_qs, live}}}})
                        .toJson(QJsonDocument::Compact));
            }
            return HttpResponse::json("{}", 404);
        }
        if (host == u"chatroom-live."_qs + web && path.startsWith(u"/api/v1/fetch/chatroom/"_qs) &&
            path.endsWith(u"/message"_qs)) {
            // 23 is the length of the prefix and 8 that of "/message":
            // "/api/v1/fetch/chatroom/5002/message" has 35 characters, which leaves the 4 of
            // "5002".
            const QString room = path.mid(23, path.size() - 23 - 8);
            if (!m_chats.contains(room))
                return HttpResponse::json("{}", 404);
            const FakeShopeeChat &chat = m_chats[room];
            // Counting starts at 1, so this is the number of the current poll.
            const int served = ++m_chatServed[room];
            // With three answers, polls 1, 2 and 3 take indexes 0, 1 and 2, and poll 4 takes index
            // 2 again. Without answers the index is -1 and value() gives an empty object.
            QJsonObject answer = chat.answers.value(std::min<qsizetype>(served, chat.answers.size()) - 1);
            // Each generated answer starts from the last scripted timestamp plus the poll number,
            // so time moves forward by one per poll and the message ids do not repeat. The
            // comments rotate through five viewers, uids 9000 to 9004.
            if (chat.continuous && served > chat.answers.size()) {
                QJsonObject data = answer.value(u"data"_qs).toObject();
                const qint64 timestamp = data.value(u"timestamp"_qs).toInteger() + served;
                answer = chatAnswer(timestamp, {chatMessage(QString(room + u"-n"_qs + QString::number(served)), 9000 + served % 5,
                                                            u"Viewer "_qs + QString::number(served % 5),
                                                            u"+1 item "_qs + QString::number(served))});
            }
            // This runs on each later poll too, so a setOngoing() made afterwards for the same
            // streamer is overwritten by the next poll. The switch is done before the answer
            // leaves, so a lookup that follows it sees the new state.
            if (chat.changeAfterPolls >= 0 && served >= chat.changeAfterPolls) {
                for (const FakeShopeeSession &session : std::as_const(m_sessions)) {
                    if (idText(session.chatroomID) == room)
                        setOngoing(code, session.uid, chat.changedOngoing);
                }
            }
            return HttpResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        }
        // An unknown short link answers 200 with an empty object, not a redirect and not a 404.
        if (host == code + u'.' + shortLinkDomain()) {
            const auto link = m_shortLinks.constFind(code + u'/' + path.mid(1));
            if (link == m_shortLinks.cend())
                return HttpResponse::json("{}", 200);
            HttpResponse response;
            response.status = link->second;
            response.headers = {{"Location", link->first.toUtf8()}};
            return response;
        }
    }
    return HttpResponse::json("{}", 404);
}

// Edits the fixture in place and appends without looking for rooms already there, so call it once
// per fixture.
void addShopeeDemoRooms(QJsonObject &fixture)
{
    const QList<QJsonObject> rooms = {
        {{u"id"_qs, u"room-sp-link"_qs}, {u"roomName"_qs, u"Shopee 分享链接"_qs}, {u"roomNumber"_qs, u"https://sg.shp.ee/demo"_qs},
         {u"liveType"_qs, 6}},
        {{u"id"_qs, u"room-sp-uid"_qs}, {u"roomName"_qs, u"Shopee 主播"_qs}, {u"roomNumber"_qs, u"uid:sg:880002"_qs},
         {u"liveType"_qs, 6}},
    };
    QJsonArray list = fixture.value(u"rooms"_qs).toArray();
    QJsonArray accounts = fixture.value(u"accounts"_qs).toArray();
    QJsonObject account = accounts.isEmpty() ? QJsonObject() : accounts.first().toObject();
    QJsonObject profile = account.value(u"profile"_qs).toObject();
    QJsonArray profileRooms = profile.value(u"rooms"_qs).toArray();
    // Each starts with the print configuration of the fixture's first room, as the service copies
    // a default: without one the live room page cannot load the room.
    QJsonObject settings = fixture.value(u"roomSettings"_qs).toObject();
    // Taken before the loop appends, so that the first room is the fixture's own.
    const QJsonObject model =
        list.isEmpty() ? QJsonObject() : settings.value(list.first().toObject().value(u"id"_qs).toString()).toObject();
    for (const QJsonObject &room : rooms) {
        list.append(room);
        QJsonObject brief = room;
        // The profile's copy holds the live type as text, while the room list holds it as a
        // number.
        brief.insert(u"liveType"_qs, u"6"_qs);
        profileRooms.append(brief);
        const QString id = room.value(u"id"_qs).toString();
        if (!model.isEmpty() && !settings.contains(id)) {
            QJsonObject setting = model;
            setting.insert(u"id"_qs, id);
            settings.insert(id, setting);
        }
    }
    fixture.insert(u"rooms"_qs, list);
    fixture.insert(u"roomSettings"_qs, settings);
    // QJson values are copies, so the change is written back from the inside out: rooms into
    // profile, profile into account, account into the list. Without an account there is no profile
    // to extend.
    if (!accounts.isEmpty()) {
        profile.insert(u"rooms"_qs, profileRooms);
        account.insert(u"profile"_qs, profile);
        accounts.replace(0, account);
        fixture.insert(u"accounts"_qs, accounts);
    }
}
