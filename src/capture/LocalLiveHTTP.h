#pragma once

// The receivers' HTTP tools: throw-away sessions (in-memory cookies, 12 s request time-out,
// fixed extra headers, no redirects) and the check of an answer that must be a JSON object.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <memory>

class QIODevice;

class QNetworkAccessManager;
class QNetworkReply;

struct LocalLiveHTTPResponse {
    int status = 0; // 0 when the answer was not an HTTP answer
    QByteArray body;
    QByteArray location; // the "Location" header of a redirect answer, as sent
};

// One ephemeral session. invalidate() aborts what is under way and refuses every later request;
// such requests end with a cancelled URLError.
class LocalLiveHTTPSession : public std::enable_shared_from_this<LocalLiveHTTPSession> {
public:
    explicit LocalLiveHTTPSession(QHash<QString, QString> headers);
    ~LocalLiveHTTPSession();

    QCoro::Task<LocalLiveHTTPResponse> send(QNetworkRequest request, QByteArray method, QByteArray body = {},
                                            int timeoutMs = requestTimeoutMs);
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const;
    // Cookies that accompany later requests to their domains.
    void addCookies(const QList<QNetworkCookie> &cookies);
    void setProxy(const QNetworkProxy &proxy);
    const QHash<QString, QString> &headers() const { return m_headers; }
    void invalidate();
    bool isInvalidated() const { return m_invalidated; }

    static constexpr int requestTimeoutMs = 12'000;

private:
    QHash<QString, QString> m_headers;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    bool m_invalidated = false;
};

namespace LocalLiveHTTP {
std::shared_ptr<LocalLiveHTTPSession> session(const QHash<QString, QString> &headers);
// Appends what the device has ready, up to one byte past `maximum`; true once `received` is over
// it. The buffer grows with what arrives, never by the whole allowance.
bool takeAvailable(QIODevice &device, QByteArray &received, qsizetype maximum);
// Throws CommentError for a status other than 200, an over-large body or a top level
// that is not an object; a body that is not JSON throws the parser's own error text.
QJsonObject json(const QByteArray &body, int status);
// Certificate checks as the platform does them, plus the extra test authority that
// development builds may name in NIMBREL_TEST_CA_FILE.
QSslConfiguration sslConfiguration();
}
