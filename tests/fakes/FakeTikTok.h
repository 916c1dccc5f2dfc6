#pragma once

// A local double of TikTok: the HTTPS registration and room query endpoints and the WSS push
// server, speaking the platform's frames (gzip-compressed protobuf) on 127.0.0.1 with the test
// authority. It checks the enter-room, heartbeat and acknowledgement frames it receives.

#include "HttpTestServer.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <utility>

class QWebSocket;
class QWebSocketServer;

struct FakeTikTokRoom {
    QString uniqueId; // lower case, as queried
    int status = 2;   // 2 is live
    QJsonValue roomId = QStringLiteral("7");
    QString nickname;
    QString title;
    QString avatar;
};

struct FakeTikTokChat {
    quint64 messageId = 0;
    quint64 userId = 0;
    QString nickname;
    QString handle;
    QString text;
    std::optional<quint64> roomId; // the common block's room id
    bool history = false;          // replayed from before the connection
};

struct FakeTikTokFrame {
    quint64 logId = 0;
    QString type;
    QByteArray payload;
};

class FakeTikTok : public QObject {
    Q_OBJECT
public:
    explicit FakeTikTok(QObject *parent = nullptr);
    ~FakeTikTok() override;
    bool start();
    QString webHost() const;  // 127.0.0.1:<port>
    QString pushHost() const; // 127.0.0.1:<port>
    static QString authorityFile();

    void setRoom(const FakeTikTokRoom &room);
    void setSetsCookie(bool sets) { m_setsCookie = sets; }
    void setRegistrationStatusCode(int code) { m_registrationStatus = code; }
    // Answers every room query with this instead of the room's own answer.
    void setRoomResponse(std::optional<HttpResponse> response) { m_roomResponse = std::move(response); }
    // Frames sent to every client right after its enter-room frame (the history and first chats).
    void setFramesOnEnter(QList<QByteArray> frames) { m_framesOnEnter = std::move(frames); }
    // Send nothing at all (heartbeats are still read): the client's watchdog must notice.
    void setSilent(bool silent) { m_silent = silent; }

    void sendBinary(const QByteArray &frame);
    void sendText(const QString &text);
    // Sends to the clients that entered this room; returns how many got the frame.
    int sendBinaryToRoom(quint64 roomId, const QByteArray &frame);
    // Closes every connection at the TCP level, without a closing handshake.
    void dropConnections();

    HttpTestServer &web() { return m_web; }
    int connectionCount() const { return m_connections; }
    QList<QByteArray> pushRequestTargets() const { return m_pushTargets; }
    QList<QList<std::pair<QByteArray, QByteArray>>> pushRequestHeaders() const { return m_pushHeaders; }
    const QList<FakeTikTokFrame> &received() const { return m_received; }
    QList<FakeTikTokFrame> receivedOfType(const QString &type) const;
    // What the double found wrong in the frames it received; empty when all were well formed.
    const QStringList &protocolErrors() const { return m_errors; }
    const QList<int> &closeCodes() const { return m_closeCodes; }
    // How long each acknowledged frame took from its sending to its acknowledgement (milliseconds),
    // since the last call: the client acknowledges a frame when it takes its comments in.
    QList<qint64> takeAcknowledgementDelaysMs() { return std::exchange(m_ackDelaysMs, {}); }
    // How long the oldest frame still unacknowledged has waited (milliseconds); 0 when none waits.
    qint64 oldestUnacknowledgedMs() const;
    bool hasOpenConnection() const;

    // Frame builders, written independently of the client's own code.
    static QByteArray varint(quint64 value);
    static QByteArray varintField(int number, quint64 value);
    static QByteArray bytesField(int number, const QByteArray &data);
    static QByteArray chatBody(const FakeTikTokChat &chat);
    static QByteArray envelope(const QByteArray &method, const QByteArray &body, std::optional<quint64> messageId = {},
                               bool history = false);
    static QByteArray chatEnvelope(const FakeTikTokChat &chat);
    static QByteArray controlEnvelope(quint64 action);
    static QByteArray response(const QList<QByteArray> &envelopes, bool ackWanted = false,
                               std::optional<QByteArray> ackPayload = {});
    static QByteArray pushFrame(const QByteArray &type, const QByteArray &payload, quint64 logId = 0);
    static QByteArray gzip(const QByteArray &data);
    // A "msg" frame of gzip-compressed chats.
    static QByteArray chatFrame(const QList<FakeTikTokChat> &chats, bool ackWanted = false, quint64 logId = 0,
                                std::optional<QByteArray> ackPayload = {});

Q_SIGNALS:
    void frameReceived(const FakeTikTokFrame &frame);
    void clientClosed(int code);

private:
    HttpResponse handle(const HttpRecordedRequest &request);
    void onConnection();
    void check(QWebSocket *socket, const FakeTikTokFrame &frame);
    void remember(QWebSocket *socket, const QByteArray &sentFrame);

    HttpTestServer m_web;
    std::unique_ptr<QWebSocketServer> m_push;
    QList<QWebSocket *> m_clients;
    QHash<QString, FakeTikTokRoom> m_rooms;
    bool m_setsCookie = true;
    int m_registrationStatus = 0;
    std::optional<HttpResponse> m_roomResponse;
    bool m_silent = false;
    QList<QByteArray> m_framesOnEnter;
    int m_connections = 0;
    QList<QByteArray> m_pushTargets;
    QList<QList<std::pair<QByteArray, QByteArray>>> m_pushHeaders;
    QList<FakeTikTokFrame> m_received;
    QStringList m_errors;
    QList<int> m_closeCodes;
    QHash<QWebSocket *, quint64> m_lastHeartbeat;
    QHash<QWebSocket *, bool> m_entered;
    QHash<QWebSocket *, QList<std::pair<quint64, QByteArray>>> m_wantedAcks; // (log id, payload)
    QHash<QWebSocket *, QList<qint64>> m_ackSentMs; // beside m_wantedAcks: when each frame was sent
    QList<qint64> m_ackDelaysMs;
};
