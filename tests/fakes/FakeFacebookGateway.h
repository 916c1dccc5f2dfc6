#pragma once

// A local double of Facebook's comment gateway: a WSS server on 127.0.0.1 with the test
// authority that checks the client's handshake header frame and answers {"code":200}, checks the
// subscription and every acknowledgement it asked for, answers pings, and pushes the packets a
// test gives it (built with FacebookCompactWriter).

#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

struct FakeFacebookFrame {
    quint8 type = 0;
    int stream = -1;
    QByteArray bytes; // the whole frame
};

class FakeFacebookGateway : public QObject {
    Q_OBJECT
public:
    explicit FakeFacebookGateway(QObject *parent = nullptr);
    ~FakeFacebookGateway() override;
    bool start();
    // 127.0.0.1:<port>
    QString host() const;
    QString endpoint() const;

    // What the gateway answers to the handshake; nothing keeps it silent.
    void setHandshakeAnswer(std::optional<QByteArray> json) { m_handshakeAnswer = std::move(json); }
    // Packets sent right after a valid subscription.
    void setPacketsOnSubscribe(QList<QByteArray> packets) { m_onSubscribe = std::move(packets); }
    void setAnswersPings(bool answers) { m_answersPings = answers; }

    void send(const QByteArray &frame);
    void sendText(const QString &text);
    // The live videos the open connections subscribed to (a page's and the application's may
    // both be open), and a frame sent only to the connections that subscribed to `video`.
    QStringList subscribedVideos() const;
    void sendToVideo(const QString &video, const QByteArray &frame);

    const QList<FakeFacebookFrame> &received() const { return m_received; }
    QList<QByteArray> receivedOfType(quint8 type) const;
    const QStringList &protocolErrors() const { return m_errors; }
    QList<std::pair<QByteArray, QByteArray>> requestHeaders() const { return m_headers; }
    bool subscribed() const { return m_subscribed; }
    bool hasOpenConnection() const;
    const QList<int> &closeCodes() const { return m_closeCodes; }

Q_SIGNALS:
    void frameReceived(const FakeFacebookFrame &frame);
    void clientClosed(int code);

private:
    void onConnection();
    void check(const QByteArray &message);
    void remember(const QByteArray &sent);

    std::unique_ptr<QWebSocketServer> m_server;
    QList<QWebSocket *> m_clients;
    QHash<QWebSocket *, QString> m_clientVideos;
    std::optional<QByteArray> m_handshakeAnswer = QByteArray(R"({"code":200})");
    QList<QByteArray> m_onSubscribe;
    bool m_answersPings = true;
    bool m_handshaken = false;
    bool m_subscribed = false;
    QList<FakeFacebookFrame> m_received;
    QStringList m_errors;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QList<QByteArray> m_wantedAcks; // in the order they are due
    QList<int> m_closeCodes;
};
