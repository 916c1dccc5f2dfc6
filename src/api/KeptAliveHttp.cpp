#include "KeptAliveHttp.h"

#include "core/AppError.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace KeptAliveHttp {
namespace {

// An idle connection is not reused after this long: servers close theirs after a while, and a
// request written into a connection the server is closing would be lost without a second chance.
constexpr qint64 maxIdleMs = 15'000;

struct Origin {
    QString scheme;
    QString host;
    int port = 0;
    bool operator==(const Origin &) const = default;
};
size_t qHash(const Origin &origin, size_t seed = 0) { return ::qHash(origin.scheme, seed) ^ ::qHash(origin.host, seed) ^ ::qHash(origin.port, seed); }

struct Idle {
    QAbstractSocket *socket = nullptr;
    QDeadlineTimer expires;
    QMetaObject::Connection closedWhileIdle;
};

// The calling thread's idle connections; their sockets belong to it.
QHash<Origin, QList<Idle>> &idlePool()
{
    static thread_local QHash<Origin, QList<Idle>> pool;
    return pool;
}

// Whether a kept connection can carry one more request: still open, nothing unread (a server
// writes nothing between answers; anything there means the connection is out of step) and the
// server has not closed its side meanwhile, which only a look at the socket now tells.
bool stillUsable(QAbstractSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
        return false;
    socket->waitForReadyRead(0);
    return socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0;
}

QAbstractSocket *takeIdle(const Origin &origin)
{
    auto found = idlePool().find(origin);
    if (found == idlePool().end())
        return nullptr;
    QAbstractSocket *usable = nullptr;
    while (!found->isEmpty() && !usable) {
        const Idle idle = found->takeLast();
        QObject::disconnect(idle.closedWhileIdle);
        if (!idle.expires.hasExpired() && stillUsable(idle.socket))
            usable = idle.socket;
        else
            idle.socket->deleteLater();
    }
    if (found->isEmpty())
        idlePool().erase(found);
    return usable;
}

void keepIdle(const Origin &origin, QAbstractSocket *socket)
{
    // A connection the server closes while it waits is dropped at once.
    const auto closed = QObject::connect(socket, &QAbstractSocket::disconnected, socket, [origin, socket] {
        auto found = idlePool().find(origin);
        if (found != idlePool().end()) {
            found->removeIf([socket](const Idle &idle) { return idle.socket == socket; });
            if (found->isEmpty())
                idlePool().erase(found);
        }
        socket->deleteLater();
    });
    idlePool()[origin].append(Idle{socket, QDeadlineTimer(maxIdleMs), closed});
}

QString socketErrorType(QAbstractSocket::SocketError error)
{
    // Named as Qt's network manager names the same failures, so the log reads alike either way.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("QNetworkReply::ConnectionRefusedError");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("QNetworkReply::RemoteHostClosedError");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("QNetworkReply::HostNotFoundError");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("QNetworkReply::TimeoutError");
    case QAbstractSocket::SslHandshakeFailedError: return QStringLiteral("QNetworkReply::SslHandshakeFailedError");
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QStringLiteral("QNetworkReply::UnknownProxyError");
    default: return QStringLiteral("QNetworkReply::UnknownNetworkError");
    }
}

const QString kProtocolFailure = QStringLiteral("QNetworkReply::ProtocolFailure");
const QString kClosedEarly = QStringLiteral("Connection closed before the answer was complete");

bool sameName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Plain decimal digits within qint64; none otherwise.
std::optional<qint64> decimal(QByteArrayView text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One request on one connection, driven by the socket's signals.
class Exchange : public QObject {
public:
    Exchange(QAbstractSocket *socket, const Request &request)
        : m_socket(socket), m_headOnly(sameName(request.method, "HEAD"))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(request.idleTimeoutMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { fail(QString(), QString(), true); });
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(request.overallTimeoutMs);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            m_response.overran = true;
            fail(QString(), QString(), true);
        });
        connect(m_socket, &QIODevice::readyRead, this, &Exchange::readAvailable);
        connect(m_socket, &QIODevice::bytesWritten, this, [this] { progressed(); });
        connect(m_socket, &QAbstractSocket::connected, this, [this] { progressed(); });
        connect(m_socket, &QAbstractSocket::disconnected, this, &Exchange::closed);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &Exchange::socketFailed);
        m_timer.start();
        m_deadline.start();
    }

    ~Exchange() override
    {
        if (m_socket) {
            QObject::disconnect(m_socket, nullptr, this, nullptr);
            if (!m_keep)
                m_socket->abort();
        }
    }

    bool done() const { return m_done; }
    bool keepConnection() const { return m_keep; }
    Response &response() { return m_response; }

    void cancel()
    {
        if (m_done)
            return;
        m_cancelled = true;
        finish(false);
    }
    bool cancelled() const { return m_cancelled; }

    // The waiter resumes from the event loop, never inside a socket signal.
    void setWaiter(std::coroutine_handle<> handle) { m_waiter = handle; }

private:
    enum class Body { none, length, chunked, untilClose };

    void progressed()
    {
        if (!m_done)
            m_timer.start();
    }

    void socketFailed(QAbstractSocket::SocketError error)
    {
        if (m_done)
            return;
        // A body that runs to the end of the connection ends with it.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            closed();
            return;
        }
        fail(socketErrorType(error), m_socket->errorString());
    }

    void closed()
    {
        if (m_done)
            return;
        readAvailable();
        if (m_done)
            return;
        if (m_body == Body::untilClose && m_headRead) {
            finish(false);
            return;
        }
        fail(QStringLiteral("QNetworkReply::RemoteHostClosedError"), kClosedEarly);
    }

    void fail(const QString &type, const QString &description, bool timedOut = false)
    {
        if (m_done)
            return;
        m_response.failed = true;
        m_response.timedOut = timedOut;
        m_response.errorType = type;
        m_response.errorDescription = description;
        finish(false);
    }

    void finish(bool keep)
    {
        m_done = true;
        m_keep = keep;
        m_timer.stop();
        m_deadline.stop();
        if (!keep && m_socket)
            m_socket->abort();
        if (m_waiter) {
            QMetaObject::invokeMethod(
                this, [waiter = std::exchange(m_waiter, {})] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    void readAvailable()
    {
        if (m_done || !m_socket || m_socket->bytesAvailable() <= 0)
            return;
        // Bytes of a head count as progress only once the final head is whole (below): interim
        // answers, one each idle period, would otherwise hold the call open for days.
        if (m_headRead)
            progressed();
        // Until the head has ended only the head's allowance is read, so that the limit counts the
        // heads alone (interim answers' included: a server could otherwise keep the call open with
        // them for ever); the body that came with it is read once the head has told its length.
        while (!m_done) {
            const qint64 available = m_socket->bytesAvailable();
            if (available <= 0)
                return;
            const qint64 unread = qint64(m_in.size() - m_at);
            qint64 take = available;
            if (!m_headRead) {
                const qint64 room = maxHeadBytes - m_interimHeadBytes - unread;
                if (room <= 0) {
                    fail(kProtocolFailure, QStringLiteral("The answer is larger than allowed"));
                    return;
                }
                take = std::min(available, room);
            } else if (unread + available > maxBodyBytes + maxHeadBytes) {
                // The body and its framing (chunk sizes, a trailer).
                fail(kProtocolFailure, QStringLiteral("The answer is larger than allowed"));
                return;
            }
            m_in.append(m_socket->read(take));
            parse();
        }
    }

    void parse()
    {
        while (!m_done) {
            if (!m_headRead) {
                if (!readHead())
                    return;
                continue;
            }
            switch (m_body) {
            case Body::none: complete(); return;
            case Body::length:
                if (m_in.size() - m_at < m_remaining)
                    return;
                m_response.body.append(QByteArrayView(m_in).sliced(m_at, m_remaining));
                m_at += m_remaining;
                complete();
                return;
            case Body::untilClose:
                if (m_response.body.size() + (m_in.size() - m_at) > maxBodyBytes) {
                    fail(kProtocolFailure, QStringLiteral("The answer is larger than allowed"));
                    return;
                }
                m_response.body.append(QByteArrayView(m_in).sliced(m_at));
                m_in.clear();
                m_at = 0;
                return;
            case Body::chunked:
                if (!readChunk())
                    return;
                break;
            }
        }
    }

    // The status line and the headers; false while they are incomplete.
    bool readHead()
    {
        const qsizetype end = m_in.indexOf("\r\n\r\n", m_at);
        if (end < 0)
            return false;
        const QByteArrayView head = QByteArrayView(m_in).sliced(m_at, end - m_at);
        m_at = end + 4;
        const QList<QByteArrayView> lines = [&head] {
            QList<QByteArrayView> split;
            qsizetype from = 0;
            while (from <= head.size()) {
                qsizetype next = head.indexOf("\r\n", from);
                if (next < 0)
                    next = head.size();
                split.append(head.sliced(from, next - from));
                from = next + 2;
            }
            return split;
        }();
        const QByteArrayView statusLine = lines.first();
        // "HTTP/1.1 200 OK"
        if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ') {
            fail(kProtocolFailure, QStringLiteral("Invalid status line"));
            return false;
        }
        const auto status = decimal(statusLine.sliced(9, 3));
        if (!status || *status < 100 || *status > 999 || (statusLine.size() > 12 && statusLine.at(12) != ' ')) {
            fail(kProtocolFailure, QStringLiteral("Invalid status line"));
            return false;
        }
        const bool http10 = statusLine.at(7) == '0';
        QList<Header> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArrayView line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                fail(kProtocolFailure, QStringLiteral("Invalid header line"));
                return false;
            }
            headers.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
        }
        // Nothing here asks to switch protocols: such an answer leaves the connection speaking
        // something else, and no answer of ours follows.
        if (*status == 101) {
            fail(kProtocolFailure, QStringLiteral("Switching protocols was not asked for"));
            return false;
        }
        // An interim answer: the real one follows.
        if (*status < 200) {
            m_interimHeadBytes += head.size() + 4;
            m_in.remove(0, m_at);
            m_at = 0;
            return true;
        }
        m_response.status = int(*status);
        m_response.headers = headers;
        m_headRead = true;
        progressed();
        // The head is parsed: what follows it is all the buffer has to keep.
        compact();

        QByteArray connection;
        QByteArray transferEncoding;
        std::optional<qint64> length;
        bool lengthSeen = false;
        for (const Header &header : std::as_const(headers)) {
            if (sameName(header.first, "Connection")) {
                connection += header.second.toLower() + ',';
            } else if (sameName(header.first, "Transfer-Encoding")) {
                transferEncoding += header.second.toLower() + ',';
            } else if (sameName(header.first, "Content-Length")) {
                const auto value = decimal(header.second);
                // Two different lengths, or one that is no number: no telling where the answer ends.
                if (!value || (lengthSeen && length != value)) {
                    fail(kProtocolFailure, QStringLiteral("Invalid Content-Length"));
                    return false;
                }
                length = value;
                lengthSeen = true;
            }
        }
        m_reusable = http10 ? connection.contains("keep-alive") : !connection.contains("close");
        if (m_headOnly || m_response.status == 204 || m_response.status == 304) {
            m_body = Body::none;
        } else if (!transferEncoding.isEmpty()) {
            if (!transferEncoding.trimmed().endsWith("chunked,")) {
                fail(kProtocolFailure, QStringLiteral("Unsupported Transfer-Encoding"));
                return false;
            }
            m_body = Body::chunked;
        } else if (length) {
            if (*length > maxBodyBytes) {
                fail(kProtocolFailure, QStringLiteral("The answer is larger than allowed"));
                return false;
            }
            m_body = Body::length;
            m_remaining = *length;
            m_response.body.reserve(*length);
        } else {
            m_body = Body::untilClose;
            m_reusable = false;
        }
        return true;
    }

    // One chunk (or the last one with its trailers); false while it is incomplete.
    bool readChunk()
    {
        if (m_remaining > 0 || m_chunkTail) {
            // Inside a chunk: its data, then its CRLF.
            if (m_remaining > 0) {
                const qsizetype take = std::min<qsizetype>(m_remaining, m_in.size() - m_at);
                m_response.body.append(QByteArrayView(m_in).sliced(m_at, take));
                m_at += take;
                m_remaining -= take;
                if (m_remaining > 0) {
                    compact();
                    return false;
                }
                m_chunkTail = true;
            }
            if (m_in.size() - m_at < 2)
                return false;
            if (m_in.at(m_at) != '\r' || m_in.at(m_at + 1) != '\n') {
                fail(kProtocolFailure, QStringLiteral("Invalid chunk"));
                return false;
            }
            m_at += 2;
            m_chunkTail = false;
            return true;
        }
        const qsizetype end = m_in.indexOf("\r\n", m_at);
        if (end < 0) {
            if (m_in.size() - m_at > 1024)
                fail(kProtocolFailure, QStringLiteral("Invalid chunk"));
            return false;
        }
        if (m_lastChunk) {
            // Trailers up to an empty line; they are not read.
            const bool empty = end == m_at;
            m_at = end + 2;
            if (empty)
                complete();
            return !m_done;
        }
        QByteArrayView sizeText = QByteArrayView(m_in).sliced(m_at, end - m_at);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText = sizeText.first(semicolon);
        sizeText = sizeText.trimmed();
        bool ok = false;
        const qint64 size = sizeText.size() <= 8 ? QByteArray(sizeText.data(), sizeText.size()).toLongLong(&ok, 16) : -1;
        if (!ok || size < 0) {
            fail(kProtocolFailure, QStringLiteral("Invalid chunk"));
            return false;
        }
        if (m_response.body.size() + size > maxBodyBytes) {
            fail(kProtocolFailure, QStringLiteral("The answer is larger than allowed"));
            return false;
        }
        m_at = end + 2;
        if (size == 0)
            m_lastChunk = true;
        else
            m_remaining = size;
        return true;
    }

    void compact()
    {
        m_in.remove(0, m_at);
        m_at = 0;
    }

    void complete()
    {
        // Anything beyond the answer means the connection is out of step.
        finish(m_reusable && m_at == m_in.size());
    }

    QPointer<QAbstractSocket> m_socket;
    bool m_headOnly;
    QTimer m_timer;
    QTimer m_deadline;
    QByteArray m_in;
    qsizetype m_at = 0;
    // The interim answers' heads read in this exchange, counted against the head limit.
    qint64 m_interimHeadBytes = 0;
    bool m_headRead = false;
    Body m_body = Body::none;
    qint64 m_remaining = 0;
    bool m_chunkTail = false;
    bool m_lastChunk = false;
    bool m_reusable = false;
    bool m_done = false;
    bool m_keep = false;
    bool m_cancelled = false;
    Response m_response;
    std::coroutine_handle<> m_waiter;
};

struct ExchangeDone {
    Exchange &exchange;
    bool await_ready() const { return exchange.done(); }
    void await_suspend(std::coroutine_handle<> handle) { exchange.setWaiter(handle); }
    void await_resume() const {}
};

QByteArray requestHead(const Request &request)
{
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray host = request.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (request.url.port() >= 0)
        host += ':' + QByteArray::number(request.url.port());
    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const Header &header : request.headers) {
        if (sameName(header.first, "Host") || sameName(header.first, "Content-Length"))
            continue;
        head += header.first + ": " + header.second + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n\r\n";
    return head;
}
} // namespace

QByteArray Response::header(const QByteArray &name) const
{
    for (const Header &header : headers) {
        if (sameName(header.first, name))
            return header.second;
    }
    return {};
}

int idleConnectionCount()
{
    int count = 0;
    for (const QList<Idle> &list : std::as_const(idlePool()))
        count += int(list.size());
    return count;
}

QCoro::Task<Response> send(Request request, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    const bool secure = request.url.scheme() == u"https";
    const Origin origin{request.url.scheme(), request.url.host(), request.url.port(secure ? 443 : 80)};

    // Never a second try on another connection when a kept one fails: the request may have
    // reached the service.
    QAbstractSocket *socket = takeIdle(origin);
    if (!socket) {
        if (secure) {
            auto *ssl = new QSslSocket;
            ssl->setPeerVerifyName(origin.host);
            ssl->connectToHostEncrypted(origin.host, quint16(origin.port));
            socket = ssl;
        } else {
            socket = new QTcpSocket;
            socket->connectToHost(origin.host, quint16(origin.port));
        }
        // A request and its answer are small: each goes out at once, not after a delayed ack.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    auto exchange = std::make_unique<Exchange>(socket, request);
    // The cancelling thread only posts; the abort runs here. Dropping the registration waits for
    // a callback that is running, so the exchange outlives every post made to it.
    auto registration = cancellation.onCancel([target = QPointer<Exchange>(exchange.get())] {
        QMetaObject::invokeMethod(
            target.data(), [target] {
                if (target)
                    target->cancel();
            },
            Qt::QueuedConnection);
    });
    // Written at once: the socket holds it until the connection (and its encryption) is up.
    socket->write(requestHead(request) + request.body);
    co_await ExchangeDone{*exchange};
    registration.reset();

    const bool keep = exchange->keepConnection();
    const bool cancelled = exchange->cancelled() || cancellation.isCancelled();
    Response response = std::move(exchange->response());
    exchange.reset();
    if (keep && !cancelled)
        keepIdle(origin, socket);
    else
        socket->deleteLater();
    if (cancelled)
        throw CancellationError();
    co_return response;
}

} // namespace KeptAliveHttp
