/*
 * Plays the gateway's side of the live comment connection over a local TLS WebSocket and checks
 * what the client sends. A client has to shake hands, then subscribe, then acknowledge packets in
 * the order they went out. Outgoing frames pass through remember, which queues the
 * acknowledgements they call for, and check compares incoming ones with the front of that queue.
 * Violations are collected in m_errors and do not close the connection. The handshake,
 * subscription and queue state is shared by all connections and starts afresh with each new one.
 */
#include "FakeFacebookGateway.h"

#include "FacebookCompactWriter.h"
#include "TestCertificates.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
// Lowest byte first: 2C 01 00 reads as 300. The caller makes sure that at + width lies within the
// bytes, and width may be at most 4.
quint32 littleEndian(const QByteArray &bytes, int at, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value |= quint32(quint8(bytes[at + i])) << (8 * i);
    return value;
}

// Reads the varint at `position` of `bytes`; false when it runs out.
bool readVarint(const QByteArray &bytes, qsizetype &position, quint64 &value)
{
    // Seven bits a byte, lowest group first, with the high bit set while more follow: AC 02 is 44
    // + (2 << 7) = 300. On success the position is just past the number.
    value = 0;
    for (int shift = 0; shift < 64 && position < bytes.size(); shift += 7) {
        const quint8 b = quint8(bytes[position++]);
        value |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}
} // namespace

FakeFacebookGateway::FakeFacebookGateway(QObject *parent) : QObject(parent) {}

FakeFacebookGateway::~FakeFacebookGateway()
{
    // The server hands its sockets over without a parent: those still open end here.
    for (QWebSocket *client : std::as_const(m_clients)) {
        // Closing a socket can raise disconnected, whose handler changes m_clientVideos and emits
        // clientClosed; cutting the connections first keeps that from running during destruction.
        client->disconnect(this);
        delete client;
    }
}

bool FakeFacebookGateway::start()
{
    m_server = std::make_unique<QWebSocketServer>(QStringLiteral("fake-facebook-gateway"), QWebSocketServer::SecureMode);
    m_server->setSslConfiguration(TestCertificates::serverConfiguration());
    m_server->setMaxPendingConnections(4);
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &FakeFacebookGateway::onConnection);
    // Port 0 lets the system pick a free port, so host() and endpoint() can be used only after
    // start() has succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString FakeFacebookGateway::host() const { return QStringLiteral("127.0.0.1:") + QString::number(m_server->serverPort()); }
QString FakeFacebookGateway::endpoint() const { return QStringLiteral("wss://") + host() + QStringLiteral("/ws/streamcontroller"); }

bool FakeFacebookGateway::hasOpenConnection() const
{
    return std::any_of(m_clients.cbegin(), m_clients.cend(),
                       [](QWebSocket *client) { return client->state() == QAbstractSocket::ConnectedState; });
}

// Frames come in order of arrival and include those that check reported as wrong.
QList<QByteArray> FakeFacebookGateway::receivedOfType(quint8 type) const
{
    QList<QByteArray> frames;
    for (const FakeFacebookFrame &frame : m_received) {
        if (frame.type == type)
            frames.append(frame.bytes);
    }
    return frames;
}

void FakeFacebookGateway::remember(const QByteArray &sent)
{
    // A packet that asks for acknowledgements: the transport one first, the device one second.
    if (sent.size() < 8 || quint8(sent[0]) != 13)
        return;
    const quint8 first = quint8(sent[6]);
    const quint8 second = quint8(sent[7]);
    // The high bit of the second payload byte asks for the transport acknowledgement, which echoes
    // both bytes with that bit cleared: 05 80 is answered by 05 00.
    if (second & 0x80) {
        QByteArray payload;
        payload.append(char(first)).append(char(second & 0x7F));
        m_wantedAcks.append(FacebookCompactWriter::frame(12, payload, 0));
    }
    // Kind 20 with sequence s: the packet body starts {5: {1: i64 s ...}} right after the header.
    if (sent.size() > 10 && quint8(sent[8]) == 0x5C && quint8(sent[9]) == 0x16) {
        qsizetype position = 10;
        quint64 zig = 0;
        if (readVarint(sent, position, zig) && sent.contains(QByteArray("\x15\x28", 2))) {
            // Undoes the zigzag form, in which 6 stands for 3 and 5 for -3.
            const qint64 sequence = qint64(zig >> 1) ^ -qint64(zig & 1);
            m_wantedAcks.append(FacebookCompactWriter::deviceAck(sequence));
        }
    }
}

void FakeFacebookGateway::send(const QByteArray &frame)
{
    // Runs once for the frame, not once for each socket, and comes first so that the expected
    // answers are queued before a client can reply.
    remember(frame);
    for (QWebSocket *client : std::as_const(m_clients)) {
        // Closed sockets stay in m_clients until the destructor, so the state has to be tested.
        if (client->state() == QAbstractSocket::ConnectedState)
            client->sendBinaryMessage(frame);
    }
}

QStringList FakeFacebookGateway::subscribedVideos() const
{
    QStringList videos;
    for (auto it = m_clientVideos.cbegin(); it != m_clientVideos.cend(); ++it) {
        // Two connections on the same video give one entry, so a caller looping over the list
        // sends each comment once.
        if (it.key()->state() == QAbstractSocket::ConnectedState && !videos.contains(it.value()))
            videos.append(it.value());
    }
    return videos;
}

void FakeFacebookGateway::sendToVideo(const QString &video, const QByteArray &frame)
{
    remember(frame);
    for (auto it = m_clientVideos.cbegin(); it != m_clientVideos.cend(); ++it) {
        if (it.value() == video && it.key()->state() == QAbstractSocket::ConnectedState)
            it.key()->sendBinaryMessage(frame);
    }
}

void FakeFacebookGateway::sendText(const QString &text)
{
    for (QWebSocket *client : std::as_const(m_clients)) {
        if (client->state() == QAbstractSocket::ConnectedState)
            client->sendTextMessage(text);
    }
}

// Has to run as a slot of the socket's signal, since sender() tells which connection asked. Called
// directly there is no sender, and answers go to all open connections.
void FakeFacebookGateway::check(const QByteArray &message)
{
    if (message.isEmpty()) {
        m_errors.append(QStringLiteral("empty message"));
        return;
    }
    FakeFacebookFrame frame;
    frame.type = quint8(message[0]);
    frame.bytes = message;
    // These two types are a single byte without stream or length; the others have a six-byte
    // header.
    if (frame.type == 9 || frame.type == 10) {
        if (message.size() != 1)
            m_errors.append(QStringLiteral("ping or pong with a body"));
    } else if (message.size() < 6 || qsizetype(littleEndian(message, 3, 3)) != message.size() - 6) {
        // The size test comes first, so the length is never read from a message too short to hold
        // it. A bad frame is still recorded and handled further.
        m_errors.append(QStringLiteral("frame length does not match"));
    } else {
        frame.stream = int(littleEndian(message, 1, 2));
    }
    m_received.append(frame);
    const QByteArray payload = message.mid(6);
    // Answers go to the connection that asked (a page and the application may both be connected).
    QWebSocket *from = qobject_cast<QWebSocket *>(sender());
    const auto reply = [this, from](const QByteArray &answer) {
        if (!from) {
            send(answer);
            return;
        }
        remember(answer);
        if (from->state() == QAbstractSocket::ConnectedState)
            from->sendBinaryMessage(answer);
    };

    if (frame.type == 9) {
        if (m_answersPings)
            reply(QByteArray(1, char(10)));
    } else if (frame.type == 15) {
        const QJsonDocument handshake = QJsonDocument::fromJson(payload);
        // The handshake may come only once for a connection, on stream 0, as a JSON object with
        // this key as text.
        if (m_handshaken || frame.stream != 0 || !handshake.isObject() ||
            !handshake.object().value(QStringLiteral("x-dgw-app-XRSS-method")).isString())
            m_errors.append(QStringLiteral("unexpected handshake"));
        m_handshaken = true;
        if (m_handshakeAnswer)
            reply(FacebookCompactWriter::frame(15, *m_handshakeAnswer, 0));
    } else if (frame.type == 13 && !m_subscribed) {
        // The subscription: 00 80 2C 18, the JSON's length, the JSON, 00 00.
        qsizetype position = 4;
        quint64 length = 0;
        // The payload must end exactly two bytes after the JSON: a length of 300 takes two varint
        // bytes, so 4 + 2 + 300 + 2 = 308. If the start does not match, length stays 0, the JSON
        // is empty and the id test fails as well.
        const bool framed = payload.startsWith(QByteArray("\x00\x80\x2C\x18", 4)) && readVarint(payload, position, length) &&
                            position + qsizetype(length) + 2 == payload.size() && payload.endsWith(QByteArray(2, '\0'));
        const QJsonObject variables = QJsonDocument::fromJson(payload.mid(position, qsizetype(length))).object();
        static const QRegularExpression fresh(QStringLiteral("^[0-9]{13}:[1-9][0-9]{8}$"));
        const QString id = variables.value(QStringLiteral("input")).toObject().value(QStringLiteral("client_subscription_id")).toString();
        if (!m_handshaken || !framed || !fresh.match(id).hasMatch())
            m_errors.append(QStringLiteral("bad subscription"));
        // Set even after a bad subscription, so later frames of type 13 are judged as
        // acknowledgements.
        m_subscribed = true;
        const QString video = variables.value(QStringLiteral("input")).toObject().value(QStringLiteral("feedback_id")).toString();
        if (from && !video.isEmpty())
            m_clientVideos.insert(from, video);
        for (const QByteArray &packet : std::as_const(m_onSubscribe))
            reply(packet);
    } else if (frame.type == 12 || frame.type == 13) {
        // Both order and bytes have to match. After a mismatch the expected entry stays at the
        // front, so the right acknowledgement can still follow.
        if (m_wantedAcks.isEmpty() || m_wantedAcks.front() != message)
            m_errors.append(QStringLiteral("unexpected acknowledgement ") + QString::fromLatin1(message.toHex()));
        else
            m_wantedAcks.removeFirst();
    } else if (frame.type != 10) {
        m_errors.append(QStringLiteral("unexpected frame type ") + QString::number(frame.type));
    }
    // Emitted last, so a listener already sees the new subscription and the shortened queue.
    Q_EMIT frameReceived(frame);
}

void FakeFacebookGateway::onConnection()
{
    // One signal may stand for several waiting sockets, so all of them are taken.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        m_clients.append(socket);
        m_handshaken = false;
        m_subscribed = false;
        m_wantedAcks.clear();
        const QNetworkRequest request = socket->request();
        // Only the headers of the newest connection are kept.
        m_headers.clear();
        for (const QByteArray &name : request.rawHeaderList())
            m_headers.append({name, request.rawHeader(name)});
        m_headers.append({"Origin", socket->origin().toUtf8()});
        connect(socket, &QWebSocket::binaryMessageReceived, this, &FakeFacebookGateway::check);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this](const QString &) { m_errors.append(QStringLiteral("text message")); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // The subscription goes before clientClosed is emitted, so a listener no longer finds
            // this socket's video through it.
            m_clientVideos.remove(socket);
            m_closeCodes.append(int(socket->closeCode()));
            Q_EMIT clientClosed(int(socket->closeCode()));
        });
    }
}
