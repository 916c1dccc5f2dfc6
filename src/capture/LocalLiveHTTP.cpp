/*
 * Sends the receivers' HTTP requests through a private network manager with its own cookie jar and
 * turns the outcome into a response record or a URLError. A request passes through send(), which
 * adds the session headers, reads the body piecemeal through takeAvailable() and sorts the ending
 * into an answer, a time-out, a cancellation or a transport failure. Callers that expect a JSON
 * object then hand status and body to json(). The flag set by invalidate() is shared by every
 * request of a session: it blocks new ones and explains the aborted ones.
 */
#include "LocalLiveHTTP.h"

#include "LocalLiveWire.h"
#include "CommentSupport.h"
#include "api/ClientConfiguration.h"
#include "core/URLError.h"
#include "platform/BundleInfo.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>

namespace {
const QString testAuthorityKey = QStringLiteral("NIMBREL_TEST_CA_FILE");
const QString badFormatText = QStringLiteral("平台响应格式不正确。");

URLError transportError(const QNetworkReply &reply, bool timedOut)
{
    // Tested before the reply's own error, because Qt's transfer time-out arrives as
    // OperationCanceledError and the switch would call it a cancellation.
    if (timedOut)
        return URLError(URLError::Code::timedOut, QStringLiteral("The request timed out."));
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return URLError(URLError::Code::cannotConnectToHost, reply.errorString());
    case QNetworkReply::HostNotFoundError:
        return URLError(URLError::Code::cannotFindHost, reply.errorString());
    case QNetworkReply::TimeoutError:
        return URLError(URLError::Code::timedOut, reply.errorString());
    case QNetworkReply::OperationCanceledError:
        return URLError(URLError::Code::cancelled, QStringLiteral("cancelled"));
    default:
        return URLError(URLError::Code::other, reply.errorString());
    }
}
} // namespace

LocalLiveHTTPSession::LocalLiveHTTPSession(QHash<QString, QString> headers)
    : m_headers(std::move(headers)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager.get()));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

LocalLiveHTTPSession::~LocalLiveHTTPSession()
{
    invalidate();
    // The last owner often lets go in the code that reads an answer, which runs inside that
    // reply's finished signal: the manager and its replies go once the signal has returned.
    m_manager.release()->deleteLater();
}

void LocalLiveHTTPSession::invalidate()
{
    if (m_invalidated)
        return;
    // Set before the aborts: abort() emits its signals at once, so the error handler in send()
    // must already see the flag to avoid reporting a time-out, and code resumed by an abort must
    // already be refused a new request. The collected pointers stay valid through the loop, since
    // send() disposes of replies with deleteLater().
    m_invalidated = true;
    const auto replies = m_manager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}

QList<QNetworkCookie> LocalLiveHTTPSession::cookiesForUrl(const QUrl &url) const
{
    return m_manager->cookieJar()->cookiesForUrl(url);
}

void LocalLiveHTTPSession::addCookies(const QList<QNetworkCookie> &cookies)
{
    // Each cookie has to carry its own domain and path, as there is no request URL here to take
    // them from.
    for (const QNetworkCookie &cookie : cookies)
        m_manager->cookieJar()->insertCookie(cookie);
}

void LocalLiveHTTPSession::setProxy(const QNetworkProxy &proxy) { m_manager->setProxy(proxy); }

QCoro::Task<LocalLiveHTTPResponse> LocalLiveHTTPSession::send(QNetworkRequest request, QByteArray method,
                                                               QByteArray body, int timeoutMs)
{
    if (m_invalidated)
        throw URLError(URLError::Code::cancelled, QStringLiteral("cancelled"));
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
        // A header already on the request wins over the session's header of the same name.
        if (!request.hasRawHeader(it.key().toUtf8()))
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(timeoutMs);
    request.setSslConfiguration(LocalLiveHTTP::sslConfiguration());

    QNetworkReply *reply = body.isNull() && method == "GET" ? m_manager->get(request)
                                                            : m_manager->sendCustomRequest(request, method, body);
    // Deleted later rather than directly, because the coroutine may resume and finish inside one
    // of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray received;
    // The body is taken as it arrives and never held past the largest answer anyone reads.
    const auto take = [reply, &received, &tooLarge] {
        if (LocalLiveHTTP::takeAvailable(*reply, received, LocalLiveWire::maximumBytes) && !tooLarge) {
            // The flag goes up before abort(), so the cancellation that abort() reports is not
            // mistaken for a time-out by the handler below.
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    // The weak pointer is tested before m_invalidated because the session can be destroyed while
    // its reply is still ending. In the destructor it has already expired, so the handler does not
    // touch the member.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [reply, &timedOut, &tooLarge, this, alive = weak_from_this()] {
        // Qt reports its own transfer time-out as a cancellation; only invalidate() cancels here.
        if (reply->error() == QNetworkReply::OperationCanceledError && !tooLarge && !alive.expired() && !m_invalidated)
            timedOut = true;
    });
    // Nothing after this point uses the session's members, so the coroutine can finish even when
    // the session is gone.
    co_await reply;
    // Picks up bytes that were still unread when the reply finished; this last read can also take
    // the body over the limit.
    if (!tooLarge)
        take();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray location = reply->rawHeader("Location");
    // An over-large answer is returned, not thrown: its body is one byte over the limit, which is
    // what makes json() reject it.
    if (tooLarge)
        co_return LocalLiveHTTPResponse{statusAttribute.toInt(), received, location};
    // Errors from ContentAccessDenied upwards describe an HTTP answer, so a 404 is returned with
    // its status. Lower codes are network or proxy failures and are thrown even if a status came
    // first: a connection lost halfway through a 200 must not pass for a complete body.
    if (!statusAttribute.isValid() || (reply->error() != QNetworkReply::NoError &&
                                       reply->error() < QNetworkReply::ContentAccessDenied)) {
        if (reply->error() == QNetworkReply::NoError)
            co_return LocalLiveHTTPResponse{0, received, location};
        throw transportError(*reply, timedOut);
    }
    co_return LocalLiveHTTPResponse{statusAttribute.toInt(), received, location};
}

bool LocalLiveHTTP::takeAvailable(QIODevice &device, QByteArray &received, qsizetype maximum)
{
    // Only what has arrived: a read of the whole allowance would allocate all of it each time.
    const qint64 room = qint64(maximum) + 1 - received.size();
    // With a maximum of 10, 8 bytes held and 100 waiting, room is 3, so 3 are read and the size of
    // 11 reports the excess. On a further call room is 0, nothing is read and the result is still
    // true.
    const qint64 wanted = std::min(device.bytesAvailable(), room);
    if (wanted > 0) {
        const qsizetype start = received.size();
        received.resize(start + qsizetype(wanted));
        const qint64 got = device.read(received.data() + start, wanted);
        // Cuts the buffer back to what was really read; a failed read returns -1 and leaves the
        // earlier bytes as they were.
        received.resize(start + qsizetype(std::max<qint64>(got, 0)));
    }
    return received.size() > maximum;
}

std::shared_ptr<LocalLiveHTTPSession> LocalLiveHTTP::session(const QHash<QString, QString> &headers)
{
    return std::make_shared<LocalLiveHTTPSession>(headers);
}

QJsonObject LocalLiveHTTP::json(const QByteArray &body, int status)
{
    // The status is judged first, so an error page in HTML is reported by its HTTP number and not
    // as a JSON syntax error.
    if (status != 200)
        throw CommentError(QStringLiteral("平台接口返回 HTTP ") + QString::number(status) +
                                 QStringLiteral("，请稍后重试。"));
    if (body.size() > LocalLiveWire::maximumBytes)
        throw CommentError(badFormatText);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw CommentError(error.errorString());
    if (!document.isObject())
        throw CommentError(badFormatText);
    return document.object();
}

QSslConfiguration LocalLiveHTTP::sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString file = ClientConfiguration::configuredValue(
        testAuthorityKey, QString(), ClientConfiguration::processEnvironment(testAuthorityKey), BundleInfo::infoDictionary());
    // A production build ignores the setting. A file without readable certificates adds nothing,
    // and the default authorities stay in force in either case.
    if (!file.isEmpty() && !BundleInfo::isProduction())
        configuration.addCaCertificates(QSslCertificate::fromPath(file, QSsl::Pem));
    return configuration;
}
