/*
 * Plays the server side of TikTok's live chat for tests: an HTTPS handler answers registration and
 * room queries, and a TLS WebSocket server takes push clients. Binary messages from a client are
 * parsed, recorded and then judged against state kept per socket: whether it has entered, its
 * heartbeat count and the acknowledgements it owes. Outgoing binary frames are parsed too, so that
 * a response asking for an acknowledgement is queued and later matched in sending order. Faults
 * are collected as strings while the connection stays open. The static builders nest from the
 * inside out: fields, chat body, envelope, response, gzip, push frame.
 */
#include "FakeTikTok.h"

#include "TestCertificates.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <zlib.h>

namespace {
// A tiny protobuf reader for the double's own checks.
struct Field {
    // One decoded field. The wire type tells which member counts: value for 0 (varint), data for 2
    // (length-delimited).
    int number = 0;
    int type = 0;
    quint64 value = 0;
    QByteArray data;
};

// Reads seven bits per byte, lowest group first, and moves position past them: 96 01 gives 0x16 |
// (1 << 7) = 150. It fails when the buffer ends early or when ten bytes in a row have the
// continuation bit. Position has moved by then, so callers give up on the whole buffer.
bool readVarint(const QByteArray &buffer, qsizetype &position, quint64 &value)
{
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (position >= buffer.size())
            return false;
        const quint8 byte = quint8(buffer[position++]);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Keeps fields in wire order, repeated ones included. An empty buffer yields an empty list, while
// nullopt means a truncated field or a wire type other than 0 and 2. Nested messages stay raw
// bytes that the caller parses again.
std::optional<QList<Field>> parse(const QByteArray &buffer)
{
    QList<Field> fields;
    qsizetype position = 0;
    while (position < buffer.size()) {
        quint64 key = 0;
        if (!readVarint(buffer, position, key))
            return std::nullopt;
        Field field;
        // The key holds the field number above three bits of wire type: 0x3A is 58, so 58 >> 3 = 7
        // and 58 & 7 = 2.
        field.number = int(key >> 3);
        field.type = int(key & 7);
        if (field.type == 0) {
            if (!readVarint(buffer, position, field.value))
                return std::nullopt;
        } else if (field.type == 2) {
            quint64 length = 0;
            // The length is compared with the bytes left while still unsigned and 64 bits wide;
            // cast first, a huge length could turn negative and pass.
            if (!readVarint(buffer, position, length) || length > quint64(buffer.size() - position))
                return std::nullopt;
            field.data = buffer.mid(position, qsizetype(length));
            position += qsizetype(length);
        } else {
            return std::nullopt;
        }
        fields.append(field);
    }
    return fields;
}
} // namespace

FakeTikTok::FakeTikTok(QObject *parent) : QObject(parent) {}

FakeTikTok::~FakeTikTok()
{
    // The server hands its sockets over without a parent: those still open end here.
    for (QWebSocket *client : std::as_const(m_clients)) {
        // Without this, a disconnected signal during deletion would run the lambda from
        // onConnection, which removes from m_clients while this loop walks it.
        client->disconnect(this);
        delete client;
    }
}

QString FakeTikTok::authorityFile() { return TestCertificates::authorityFile(); }

// False means that one of the two listeners could not open. The push server asks for port 0, so
// the system picks a free one. Call this before pushHost, as m_push is null until then.
bool FakeTikTok::start()
{
    m_web.useTls(TestCertificates::serverConfiguration());
    m_web.setHandler([this](const HttpRecordedRequest &request) { return handle(request); });
    if (!m_web.listen())
        return false;
    m_push = std::make_unique<QWebSocketServer>(QStringLiteral("fake-tiktok"), QWebSocketServer::SecureMode);
    m_push->setSslConfiguration(TestCertificates::serverConfiguration());
    connect(m_push.get(), &QWebSocketServer::newConnection, this, &FakeTikTok::onConnection);
    return m_push->listen(QHostAddress::LocalHost, 0);
}

QString FakeTikTok::webHost() const { return QStringLiteral("127.0.0.1:") + QString::number(m_web.port()); }
QString FakeTikTok::pushHost() const { return QStringLiteral("127.0.0.1:") + QString::number(m_push->serverPort()); }

// A second room with the same uniqueId replaces the first, so a test can change a room between two
// queries. The lookup is an exact match on the queried text.
void FakeTikTok::setRoom(const FakeTikTokRoom &room) { m_rooms.insert(room.uniqueId, room); }

HttpResponse FakeTikTok::handle(const HttpRecordedRequest &request)
{
    if (request.method == "POST" && request.path == "/ttwid/register/") {
        HttpResponse response =
            HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("status_code"), m_registrationStatus}}).toJson());
        // The cookie and the status code are set independently, so a test can combine any code
        // with or without a cookie.
        if (m_setsCookie)
            response.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", "ttwid=1%7Cfake-anonymous; Path=/; Secure; HttpOnly"));
        return response;
    }
    if (request.method == "GET" && request.path == "/api-live/user/room") {
        // The override comes before the query is read, so it answers even for rooms that were
        // never set.
        if (m_roomResponse)
            return *m_roomResponse;
        const QUrlQuery query(QString::fromUtf8(request.query));
        const QString id = query.queryItemValue(QStringLiteral("uniqueId"));
        if (!m_rooms.contains(id))
            return HttpResponse::json(R"({"statusCode":19881007,"data":{}})");
        const FakeTikTokRoom room = m_rooms.value(id);
        // The same status goes into both user and liveRoom. Empty texts are left out rather than
        // sent as empty strings, so a client meets the missing key.
        QJsonObject user{{QStringLiteral("roomId"), room.roomId}, {QStringLiteral("status"), room.status}};
        if (!room.nickname.isEmpty())
            user.insert(QStringLiteral("nickname"), room.nickname);
        if (!room.avatar.isEmpty())
            user.insert(QStringLiteral("avatarThumb"), room.avatar);
        QJsonObject liveRoom{{QStringLiteral("status"), room.status}};
        if (!room.title.isEmpty())
            liveRoom.insert(QStringLiteral("title"), room.title);
        const QJsonObject answer{{QStringLiteral("statusCode"), 0},
                                 {QStringLiteral("data"),
                                  QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("liveRoom"), liveRoom}}}};
        return HttpResponse::json(QJsonDocument(answer).toJson());
    }
    HttpResponse missing;
    missing.status = 404;
    return missing;
}

// One signal may stand for several waiting sockets, hence the loop until null. The request target
// and headers are stored at the same index, one entry per connection, and stay after the socket
// closes.
void FakeTikTok::onConnection()
{
    while (QWebSocket *socket = m_push->nextPendingConnection()) {
        ++m_connections;
        m_clients.append(socket);
        m_pushTargets.append(socket->requestUrl().toString(QUrl::FullyEncoded).toUtf8());
        QList<std::pair<QByteArray, QByteArray>> headers;
        const QNetworkRequest request = socket->request();
        for (const QByteArray &name : request.rawHeaderList())
            headers.append({name, request.rawHeader(name)});
        m_pushHeaders.append(headers);
        // Giving this as the context object is what lets the destructor cut the lambda off with
        // disconnect(this).
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &message) {
            const auto fields = parse(message);
            FakeTikTokFrame frame;
            if (!fields) {
                m_errors.append(QStringLiteral("unreadable frame"));
                return;
            }
            // Other field numbers are ignored, and of a repeated field the last one wins. An
            // absent field 6 is not reported, only one with another type or value.
            for (const Field &field : *fields) {
                if (field.number == 2 && field.type == 0)
                    frame.logId = field.value;
                else if (field.number == 7 && field.type == 2)
                    frame.type = QString::fromUtf8(field.data);
                else if (field.number == 8 && field.type == 2)
                    frame.payload = field.data;
                else if (field.number == 6 && (field.type != 2 || field.data != "pb"))
                    m_errors.append(QStringLiteral("payload encoding is not pb"));
            }
            // Recording and checking come before the signal, so a slot on frameReceived already
            // finds the frame in received() and its faults in protocolErrors().
            m_received.append(frame);
            check(socket, frame);
            Q_EMIT frameReceived(frame);
        });
        // The socket is the sender of this signal, so it may not be deleted here and now;
        // deleteLater waits for the event loop, which also keeps closeCode readable below. Leaving
        // m_clients first keeps later sends away from it.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_closeCodes.append(int(socket->closeCode()));
            m_clients.removeAll(socket);
            socket->deleteLater();
            Q_EMIT clientClosed(int(socket->closeCode()));
        });
    }
}

// Compares a frame with what its socket should send next. The room comes from the room_id
// parameter of the socket's own URL and is 0 when that is absent or not a number.
void FakeTikTok::check(QWebSocket *socket, const FakeTikTokFrame &frame)
{
    const QUrlQuery query(socket->requestUrl());
    const quint64 roomId = query.queryItemValue(QStringLiteral("room_id")).toULongLong();
    // An acknowledgement carries the response's opaque payload back unchanged.
    if (frame.type == u"ack") {
        // The two lists run in step: remember appends to both and an accepted acknowledgement
        // removes the head of both, so the first time belongs to the first pair.
        auto &wanted = m_wantedAcks[socket];
        auto &sent = m_ackSentMs[socket];
        // Only the head is accepted. With log ids 5 and 6 waiting, a 6 that comes first is an
        // error and removes nothing, so a following 5 still matches.
        if (wanted.isEmpty() || wanted.first() != std::pair{frame.logId, frame.payload}) {
            m_errors.append(QStringLiteral("unexpected acknowledgement"));
        } else {
            wanted.removeFirst();
            if (!sent.isEmpty())
                m_ackDelaysMs.append(QDateTime::currentMSecsSinceEpoch() - sent.takeFirst());
        }
        return;
    }
    // Parsed only after the acknowledgement branch, because an opaque payload need not be protobuf
    // at all.
    const auto payload = parse(frame.payload);
    if (!payload) {
        m_errors.append(frame.type + QStringLiteral(": unreadable payload"));
        return;
    }
    // Finds the first varint with this number. An absent field gives nullopt, which differs from
    // any number, 0 included, so the comparisons below report it.
    const auto varintOf = [&](int number) -> std::optional<quint64> {
        for (const Field &field : *payload)
            if (field.number == number && field.type == 0)
                return field.value;
        return std::nullopt;
    };
    if (frame.type == u"im_enter_room") {
        // Compared byte for byte, so field order counts and an extra field is refused. For room 7
        // the bytes are 08 07 20 0C, then 2A 08 "audience", then 4A 01 "0". Entering twice on one
        // socket is an error too.
        const QByteArray expected = varintField(1, roomId) + varintField(4, 12) + bytesField(5, "audience") + bytesField(9, "0");
        if (frame.payload != expected || frame.logId != 0 || m_entered.value(socket))
            m_errors.append(QStringLiteral("bad enter-room frame"));
        // Set even after a bad frame, so that one mistake does not make each later heartbeat an
        // error as well. It also precedes the silent return, since heartbeats are still checked
        // then.
        m_entered.insert(socket, true);
        if (m_silent)
            return;
        for (const QByteArray &sent : std::as_const(m_framesOnEnter)) {
            socket->sendBinaryMessage(sent);
            remember(socket, sent);
        }
        return;
    }
    if (frame.type == u"hb") {
        // An unknown socket reads as 0, so its first heartbeat must carry 1 in field 2, the next
        // one 2, and so on.
        const quint64 expected = m_lastHeartbeat.value(socket) + 1;
        if (!m_entered.value(socket) || varintOf(1) != roomId || varintOf(2) != expected || frame.logId != 0)
            m_errors.append(QStringLiteral("bad heartbeat ") + QString::number(varintOf(2).value_or(0)));
        // The expected number is stored, not the received one. After 1 and 3 the count stands at
        // 2, so a following 4 is reported as well, because 3 was due.
        m_lastHeartbeat.insert(socket, expected);
        return;
    }
    m_errors.append(QStringLiteral("unexpected frame type ") + frame.type);
}

// Reads an outgoing frame the way a client would and queues the log id and payload that must come
// back. A frame that cannot be read this far leaves no expectation, so a test may send broken
// ones.
void FakeTikTok::remember(QWebSocket *socket, const QByteArray &sentFrame)
{
    // An acknowledgement is expected for every response that asks for one.
    const auto frame = parse(sentFrame);
    if (!frame)
        return;
    quint64 logId = 0;
    QByteArray payload;
    for (const Field &field : *frame) {
        if (field.number == 2 && field.type == 0)
            logId = field.value;
        if (field.number == 8 && field.type == 2)
            payload = field.data;
    }
    // Responses are at most this large, unpacked; a larger frame is sent to be refused, and reading
    // megabytes of it field by field would hold the double's thread for seconds.
    constexpr qsizetype largestResponse = 1 << 20;
    if (payload.size() > largestResponse)
        return;
    // These two bytes open a gzip stream. A payload without them is parsed as it stands, so
    // uncompressed responses can be sent too.
    if (payload.startsWith("\x1f\x8b")) {
        QByteArray out(largestResponse, Qt::Uninitialized);
        z_stream stream{};
        // 31 is 15 + 16: the largest window, plus zlib's switch for a gzip header and trailer
        // instead of its own format.
        inflateInit2(&stream, 31);
        stream.next_in = reinterpret_cast<Bytef *>(payload.data());
        stream.avail_in = uInt(payload.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        // One call must do the whole job: Z_STREAM_END comes only when the stream is complete and
        // its output fitted into the buffer.
        const int result = ::inflate(&stream, Z_FINISH);
        out.resize(qsizetype(stream.total_out));
        inflateEnd(&stream);
        if (result != Z_STREAM_END)
            return; // unpacks past the largest response, or not at all: sent to be refused
        payload = out;
    }
    const auto response = parse(payload);
    if (!response)
        return;
    bool wanted = false;
    QByteArray ackPayload;
    // Field 9 equal to 1 asks for the acknowledgement and field 5 holds the bytes to return.
    // Without field 5 the client must send back an empty payload.
    for (const Field &field : *response) {
        if (field.number == 9 && field.type == 0 && field.value == 1)
            wanted = true;
        if (field.number == 5 && field.type == 2)
            ackPayload = field.data;
    }
    if (wanted) {
        m_wantedAcks[socket].append({logId, ackPayload});
        m_ackSentMs[socket].append(QDateTime::currentMSecsSinceEpoch());
    }
}

// Each list is in sending order, so its head is that socket's longest wait, and the largest head
// wins: waits of 300 and 1200 give 1200.
qint64 FakeTikTok::oldestUnacknowledgedMs() const
{
    qint64 oldest = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QList<qint64> &sent : m_ackSentMs) {
        if (!sent.isEmpty())
            oldest = std::max(oldest, now - sent.first());
    }
    return oldest;
}

// Reaches connected clients whether or not they have entered a room. In silent mode nothing is
// remembered either, so no acknowledgement is awaited for a frame that never left.
void FakeTikTok::sendBinary(const QByteArray &frame)
{
    if (m_silent)
        return;
    for (QWebSocket *client : std::as_const(m_clients)) {
        // Remembering first means the expectation and its start time exist before the client can
        // answer.
        remember(client, frame);
        client->sendBinaryMessage(frame);
    }
}

int FakeTikTok::sendBinaryToRoom(quint64 roomId, const QByteArray &frame)
{
    if (m_silent)
        return 0;
    int sent = 0;
    for (QWebSocket *client : std::as_const(m_clients)) {
        // Both conditions are needed: the URL names the room from the moment of connecting, but
        // the client is in it only after its enter-room frame.
        if (!m_entered.value(client) ||
            QUrlQuery(client->requestUrl()).queryItemValue(QStringLiteral("room_id")).toULongLong() != roomId)
            continue;
        remember(client, frame);
        client->sendBinaryMessage(frame);
        ++sent;
    }
    return sent;
}

void FakeTikTok::sendText(const QString &text)
{
    if (m_silent)
        return;
    for (QWebSocket *client : std::as_const(m_clients))
        client->sendTextMessage(text);
}

void FakeTikTok::dropConnections()
{
    for (QWebSocket *client : std::as_const(m_clients))
        client->abort();
}

bool FakeTikTok::hasOpenConnection() const { return !m_clients.isEmpty(); }

QList<FakeTikTokFrame> FakeTikTok::receivedOfType(const QString &type) const
{
    QList<FakeTikTokFrame> frames;
    for (const FakeTikTokFrame &frame : m_received)
        if (frame.type == type)
            frames.append(frame);
    return frames;
}

// The loop body runs at least once, so 0 becomes the single byte 00. 300 becomes AC 02: its low
// seven bits, 2C, with the continuation bit, then 300 >> 7 = 2.
QByteArray FakeTikTok::varint(quint64 value)
{
    QByteArray out;
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
    return out;
}

// Wire type 0 leaves the low key bits clear: varintField(9, 1) gives 48 01.
QByteArray FakeTikTok::varintField(int number, quint64 value) { return varint(quint64(number) << 3) + varint(value); }

// bytesField(6, "pb") gives 32 02 70 62, as (6 << 3) | 2 is 0x32. Empty data still writes the key
// and a zero length, so the field is present.
QByteArray FakeTikTok::bytesField(int number, const QByteArray &data)
{
    return varint((quint64(number) << 3) | 2) + varint(quint64(data.size())) + data;
}

// Unset parts are left out, and a userId of 0 counts as unset, but the user block itself is
// written even when empty. Field 38 needs a two-byte key: (38 << 3) | 2 = 306, which is B2 02.
QByteArray FakeTikTok::chatBody(const FakeTikTokChat &chat)
{
    QByteArray common = varintField(2, chat.messageId);
    if (chat.roomId)
        common += varintField(3, *chat.roomId);
    QByteArray user;
    if (chat.userId)
        user += varintField(1, chat.userId);
    if (!chat.nickname.isEmpty())
        user += bytesField(3, chat.nickname.toUtf8());
    if (!chat.handle.isEmpty())
        user += bytesField(38, chat.handle.toUtf8());
    return bytesField(1, common) + bytesField(2, user) + bytesField(3, chat.text.toUtf8());
}

// messageId is the envelope's own field 3, apart from the id inside the body. chatEnvelope leaves
// it out, so a chat's id is found only in its common block.
QByteArray FakeTikTok::envelope(const QByteArray &method, const QByteArray &body, std::optional<quint64> messageId,
                                bool history)
{
    QByteArray out = bytesField(1, method) + bytesField(2, body);
    if (messageId)
        out += varintField(3, *messageId);
    if (history)
        out += varintField(6, 1);
    return out;
}

QByteArray FakeTikTok::chatEnvelope(const FakeTikTokChat &chat)
{
    return envelope("WebcastChatMessage", chatBody(chat), std::nullopt, chat.history);
}

QByteArray FakeTikTok::controlEnvelope(quint64 action)
{
    return envelope("WebcastControlMessage", varintField(1, 99) + varintField(2, action));
}

// Envelopes repeat as field 1 in list order. Fields 5 and 9 are what remember looks for; an
// ackPayload without ackWanted is written, but no acknowledgement is awaited for it.
QByteArray FakeTikTok::response(const QList<QByteArray> &envelopes, bool ackWanted, std::optional<QByteArray> ackPayload)
{
    QByteArray out;
    for (const QByteArray &item : envelopes)
        out += bytesField(1, item);
    out += bytesField(2, "cursor-1");
    if (ackPayload)
        out += bytesField(5, *ackPayload);
    if (ackWanted)
        out += varintField(9, 1);
    return out;
}

// Uses the field numbers that onConnection and remember read: 2, 6, 7 and 8. The payload goes in
// as given, so compressing it is up to the caller.
QByteArray FakeTikTok::pushFrame(const QByteArray &type, const QByteArray &payload, quint64 logId)
{
    return varintField(1, 1) + varintField(2, logId) + varintField(3, 1) + bytesField(6, "pb") + bytesField(7, type) +
           bytesField(8, payload);
}

// Compresses in a single deflate call, which Z_FINISH can complete only if the output fits. That
// is why the buffer is sized with deflateBound, asked after deflateInit2 because the bound depends
// on the stream's settings, and cut to total_out afterwards.
QByteArray FakeTikTok::gzip(const QByteArray &data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The chats share one response in one frame, so a single acknowledgement covers them all.
QByteArray FakeTikTok::chatFrame(const QList<FakeTikTokChat> &chats, bool ackWanted, quint64 logId,
                                 std::optional<QByteArray> ackPayload)
{
    QList<QByteArray> envelopes;
    for (const FakeTikTokChat &chat : chats)
        envelopes.append(chatEnvelope(chat));
    return pushFrame("msg", gzip(response(envelopes, ackWanted, std::move(ackPayload))), logId);
}
