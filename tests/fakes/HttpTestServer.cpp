/*
 * Turns bytes arriving on loopback connections, plain or TLS, into recorded requests and answers.
 * Each socket has its own buffer; a read appends to it and runs the parser, which takes out whole
 * requests one after another. A request is recorded and signalled before the handler is asked for
 * its response, which is then sent at once, late or on the test's call, or gives way to a cut
 * connection. The buffer map doubles as the list of live sockets: entries come on accept and go on
 * disconnect.
 */
#include "HttpTestServer.h"

#include <QDateTime>

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

QByteArray HttpRecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headerList) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one not sent; header() gives empty bytes for both.
bool HttpRecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headerList) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpResponse HttpResponse::json(const QByteArray &body, int status)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
    return response;
}

HttpTestServer::HttpTestServer(QObject *parent) : QObject(parent), m_server(std::make_unique<QTcpServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

// Replaces the server object made in the constructor, so listening must start afterwards: a port
// opened on the old object would close with it.
void HttpTestServer::useTls(const QSslConfiguration &configuration)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    // A TLS connection becomes pending only once its handshake is done.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpTestServer::onNewConnection);
    m_server = std::move(server);
    m_tls = true;
}

HttpTestServer::~HttpTestServer()
{
    // Sockets report their disconnection while being destroyed; they must not find a half-gone server.
    const auto sockets = m_buffers.keys();
    for (QTcpSocket *socket : sockets) {
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
    m_buffers.clear();
}

bool HttpTestServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

quint16 HttpTestServer::port() const { return m_server->serverPort(); }

QByteArray HttpTestServer::baseAddress() const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(port());
}

void HttpTestServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_buffers[socket] += socket->readAll();
            processBuffer(socket);
        });
        // The entry goes first so that the destructor no longer finds this socket; deletion is
        // deferred because the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // A TLS client may have sent its request while the handshake finished.
        if (socket->bytesAvailable() > 0) {
            m_buffers[socket] += socket->readAll();
            processBuffer(socket);
        }
    }
}

void HttpTestServer::processBuffer(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        // Without the blank line the headers are incomplete: wait for more bytes, unless the limit
        // is already passed.
        if (headerEnd < 0) {
            if (buffer.size() > maxRequestBytes)
                socket->abort();
            return;
        }
        // Splitting at LF leaves a CR that trimmed() removes; value() gives empty bytes for parts
        // a malformed request line lacks.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        HttpRecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const qsizetype question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        // Stays 0 without the header or when its value is not a number, so the request then counts
        // as having no body.
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headerList.append(std::pair(name, value));
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // Checked before the body is awaited, so an excessive announced length is refused from the
        // headers alone.
        if (contentLength < 0 || contentLength > maxRequestBytes) {
            HttpResponse tooLarge;
            tooLarge.status = 413;
            send(socket, tooLarge);
            socket->disconnectFromHost();
            buffer.clear();
            return;
        }
        // With the header end at 40 and a length of 5, the request is whole at 40 + 4 + 5 = 49
        // bytes; until then the buffer stays untouched and the next read parses it again.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, headerEnd + 4 + contentLength);

        request.arrivedAtMs = QDateTime::currentMSecsSinceEpoch();
        m_requests.append(request);
        Q_EMIT requestReceived(request);
        HttpResponse response = m_handler ? m_handler(request) : HttpResponse{404, {}, {}, 0, false, {}};
        // An immediate cut wins over held; a delayed one does not, because held is tested before
        // the delay.
        if (response.dropConnection && response.delayMs <= 0) {
            drop(socket, response);
            return; // the socket may be gone with its buffer
        }
        if (response.held) {
            QPointer<QTcpSocket> guard(socket);
            QPointer<HttpTestServer> self(this);
            HttpResponse answer = response;
            // The test may keep the function it is given; without this reset that function would
            // carry the callback and its captures along.
            answer.held = nullptr;
            // The function may be called after the socket or the server is gone, hence a guard for
            // each.
            response.held([self, guard, answer] {
                if (self && guard && guard->state() == QAbstractSocket::ConnectedState)
                    self->send(guard, answer);
            });
        } else if (response.delayMs > 0) {
            // Late: the answer, or the cut, comes after the delay, if the client still waits.
            QPointer<QTcpSocket> guard(socket);
            // The server is the timer's context, so the lambda cannot run after its destruction
            // and only the socket needs a guard.
            QTimer::singleShot(response.delayMs, this, [this, guard, response] {
                const bool waiting = guard && guard->state() == QAbstractSocket::ConnectedState;
                if (waiting && response.dropConnection)
                    drop(guard, response);
                else if (waiting)
                    send(guard, response);
                Q_EMIT heldAnswerEnded(waiting);
            });
            if (response.dropConnection)
                return;
        } else {
            send(socket, response);
        }
    }
}

void HttpTestServer::drop(QTcpSocket *socket, const HttpResponse &response)
{
    if (response.partialAnswer.isEmpty()) {
        socket->abort();
    } else {
        socket->write(response.partialAnswer);
        socket->disconnectFromHost(); // after the bytes are out
    }
}

void HttpTestServer::send(QTcpSocket *socket, const HttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    // A Content-Length set by the handler is kept, so the declared length may differ from the
    // body's.
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
}
