#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <memory>
#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for the local doubles: keep-alive, Content-Length bodies,
// answers that may be delayed or cut off. Every request is recorded exactly as it came.
struct HttpRecordedRequest {
    QByteArray method;
    QByteArray target; // raw path and query, as sent
    QByteArray path;   // raw path without the query
    QByteArray query;  // raw query without "?"
    QList<std::pair<QByteArray, QByteArray>> headerList;
    QByteArray body;
    // When the whole request had arrived (milliseconds since the epoch).
    qint64 arrivedAtMs = 0;

    // Header value by name, case-insensitive; empty when missing.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct HttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;          // answer late (time-outs); with dropConnection, the cut comes late
    bool dropConnection = false; // close without answering
    QByteArray partialAnswer;    // with dropConnection: raw bytes written before the connection closes
    // Holds the answer until the test says: called with a function that sends it (nothing once the
    // connection is gone), so a test orders the answer against its own events, not a delay.
    std::function<void(std::function<void()> answerNow)> held;

    static HttpResponse json(const QByteArray &body, int status = 200);
};
Q_DECLARE_METATYPE(HttpResponse)

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRecordedRequest &)>;

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;
    // Speak TLS with this server configuration; call before listen().
    void useTls(const QSslConfiguration &configuration);
    // Port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QByteArray baseAddress() const; // http(s)://127.0.0.1:<port>

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Requests in arrival order.
    const QList<HttpRecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Caps the size of a request this server accepts; larger ones are refused with 413.
    static constexpr qsizetype maxRequestBytes = 64 * 1024 * 1024;

Q_SIGNALS:
    void requestReceived(const HttpRecordedRequest &request);
    // A delayed answer's time came: `clientWaited` false when the client had closed the connection.
    void heldAnswerEnded(bool clientWaited);

private:
    void onNewConnection();
    void processBuffer(class QTcpSocket *socket);
    void send(QTcpSocket *socket, const HttpResponse &response);
    void drop(QTcpSocket *socket, const HttpResponse &response);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    Handler m_handler;
    QList<HttpRecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
