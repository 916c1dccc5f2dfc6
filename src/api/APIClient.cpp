#include "APIClient.h"

#include "APICallThread.h"
#include "APIError.h"
#include "KeptAliveHttp.h"
#include "AppDiagnostics.h"
#include "AuthenticationInvalidationCenter.h"
#include "ClientConfiguration.h"
#include "core/AppError.h"
#include "core/ExactJsonBody.h"
#include "core/FlexibleValues.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {
std::atomic<int> transferTimeoutMs{60'000};
// The whole call, however steadily its answer trickles in: five idle periods, so a large export
// on a slow link still arrives while a trickle cannot hold the call for hours.
std::atomic<int> callTimeoutMs{300'000};
const QString logSource = QStringLiteral("APIClient");

QNetworkAccessManager *threadManager()
{
    // One manager per thread; it lives as long as the thread.
    static thread_local QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager;
        if (auto *thread = QThread::currentThread())
            QObject::connect(thread, &QThread::finished, m, &QObject::deleteLater);
        return m;
    }();
    return manager;
}

QCoro::Task<bool> reportOnMainThread(QString token)
{
    return AuthenticationInvalidationCenter::reportOnUiThread(&AuthenticationInvalidationCenter::shared(),
                                                              std::move(token));
}

// A present "code" or "success" that cannot be read makes the envelope a failure: a service
// that sends either one means it, and a write must not pass for done on a value nobody understood.
struct Envelope {
    std::optional<qint64> code;
    std::optional<bool> success;
    bool unreadableCodeOrFlag = false;
    std::optional<QString> msg;
    std::optional<QString> errorKey;
    QJsonValue data = QJsonValue::Undefined;
    // `data` with placeholders for the numbers Qt's reading lost, and their digits (see ExactJsonNumbers).
    QJsonValue markedData;
    std::shared_ptr<const ExactJsonNumbers> exactNumbers;

    bool accepted() const
    {
        return !unreadableCodeOrFlag && success != std::optional<bool>(false) && (!code || *code == 200);
    }
};

bool isPresent(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }

// Plain decimal digits with an optional sign, within 64 bits.
std::optional<qint64> integerFromDigits(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 magnitude = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

// A number within 64 bits cut to its integer part; a text of digits, also with a fraction of
// zeros only ("5001.0").
std::optional<qint64> readEnvelopeCode(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        const double whole = std::trunc(number);
        if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(whole);
    }
    if (!value.isString())
        return std::nullopt;
    // The view must not outlive the text it looks at.
    const QString raw = value.toString();
    QStringView text = QStringView(raw).trimmed();
    if (const qsizetype dot = text.indexOf(u'.'); dot >= 0) {
        const QStringView fraction = text.mid(dot + 1);
        if (fraction.isEmpty() || std::any_of(fraction.begin(), fraction.end(), [](QChar c) { return c != u'0'; }))
            return std::nullopt;
        text = text.left(dot);
    }
    return integerFromDigits(text);
}

// true/false; an integral number (non-zero is true); the words of the lenient flag.
std::optional<bool> readEnvelopeFlag(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) >= 9223372036854775808.0)
            return std::nullopt;
        return number != 0;
    }
    if (!value.isString())
        return std::nullopt;
    return FlexibleBool::fromJson(value).value;
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        JsonDecodeError error(JsonDecodeError::Kind::typeMismatch, QStringLiteral("String"),
                              QStringLiteral("Expected to decode String but found %1 instead.")
                                  .arg(value.isDouble() ? QStringLiteral("a number")
                                       : value.isBool() ? QStringLiteral("a boolean")
                                       : value.isArray() ? QStringLiteral("an array")
                                                         : QStringLiteral("a dictionary")));
        error.prependKey(key);
        throw error;
    }
    return value.toString();
}

QString addressPath(const QUrl &url) { return url.isEmpty() ? QStringLiteral("<unknown>") : url.path(); }

// `path`: the request address's path, for the log.
Envelope parseEnvelope(const QByteArray &body, const QString &path)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, {},
                              QStringLiteral("The given data was not valid JSON. ") + parseError.errorString());
    if (!document.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    const QJsonObject object = document.object();
    Envelope envelope;
    const QJsonValue code = object.value(QStringLiteral("code"));
    const QJsonValue success = object.value(QStringLiteral("success"));
    if (isPresent(code)) {
        envelope.code = readEnvelopeCode(code);
        envelope.unreadableCodeOrFlag = !envelope.code;
    }
    if (isPresent(success)) {
        envelope.success = readEnvelopeFlag(success);
        envelope.unreadableCodeOrFlag = envelope.unreadableCodeOrFlag || !envelope.success;
    }
    envelope.msg = optionalText(object, QStringLiteral("msg"));
    envelope.errorKey = optionalText(object, QStringLiteral("errorKey"));
    envelope.data = object.value(QStringLiteral("data"));
    if (envelope.unreadableCodeOrFlag)
        AppDiagnostics::record(QStringLiteral("Envelope refused: unreadable code or success flag for ") + path, logSource,
                               QStringLiteral("envelope"));
    return envelope;
}

// Reads the body a second time, numbers by their digits, when Qt's reading of `data` may have
// lost some. Ordinary answers only pay for a look at their number tokens.
void keepExactDigits(Envelope &envelope, const QByteArray &body, const QString &path)
{
    if (!isPresent(envelope.data) || !ExactJsonNumbers::mayLoseDigits(body))
        return;
    if (body.size() > APIClient::maxExactAnswerBytes) {
        AppDiagnostics::record(QStringLiteral("Answer too large to keep the digits of its numbers for ") + path,
                               logSource, QStringLiteral("decode"));
        return;
    }
    auto [marked, numbers] = ExactJsonNumbers::mark(body, envelope.data, QStringLiteral("data"));
    envelope.markedData = std::move(marked);
    envelope.exactNumbers = std::move(numbers);
}

struct RawResponse {
    QByteArray body;
    QByteArray contentType;
    std::optional<QString> suggestedFilename;
};

QString errorTypeName(QNetworkReply::NetworkError error)
{
    const QMetaEnum meta = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *name = meta.valueToKey(error);
    return QStringLiteral("QNetworkReply::") + QString::fromLatin1(name ? name : "UnknownNetworkError");
}

std::optional<QString> filenameFromDisposition(const QByteArray &header)
{
    if (header.isEmpty())
        return std::nullopt;
    // filename*=UTF-8''... wins over filename="..."
    const QString text = QString::fromLatin1(header);
    static const QRegularExpression extended(QStringLiteral(R"(filename\*\s*=\s*([^']*)'[^']*'([^;]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plain(QStringLiteral(R"re(filename\s*=\s*(?:"([^"]*)"|([^;]+)))re"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const auto match = extended.match(text); match.hasMatch()) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(match.captured(2).trimmed().toLatin1());
        return QString::fromUtf8(decoded);
    }
    if (const auto match = plain.match(text); match.hasMatch()) {
        const QString name = match.captured(1).isNull() ? match.captured(2).trimmed() : match.captured(1);
        return QString::fromUtf8(name.toLatin1());
    }
    return std::nullopt;
}

[[noreturn]] void throwEnvelopeRejection(const Envelope &envelope)
{
    const QString message = envelope.msg.value_or(QStringLiteral("Request failed"));
    if (envelope.errorKey && !envelope.errorKey->isEmpty())
        throw APIError::structuredBusiness(envelope.code, message, *envelope.errorKey);
    throw APIError::business(envelope.code, message);
}

// Asks the handler whether the rejection of `token` ended the session; if it did, the call ends
// as a cancellation, otherwise the caller goes on to its own error. A cancellation that came
// while the handler decided wins over that error.
QCoro::Task<void> endIfSessionEnded(AuthenticationInvalidationHandler handler, QString token,
                                    CancellationToken cancellation)
{
    auto ended = handler(std::move(token));
    const bool sessionEnded = co_await std::move(ended);
    if (sessionEnded || cancellation.isCancelled())
        throw CancellationError();
}

// A 5001 on a call with a token goes to the handler first; otherwise the envelope's error.
QCoro::Task<void> rejectEnvelope(std::optional<QString> token, AuthenticationInvalidationHandler handler,
                                 Envelope envelope, CancellationToken cancellation)
{
    if (envelope.code == 5001 && token) {
        auto check = endIfSessionEnded(std::move(handler), *token, std::move(cancellation));
        co_await std::move(check);
    }
    throwEnvelopeRejection(envelope);
}

// A transport failure: logged as "<type>: <description>", then the call's network error.
[[noreturn]] void throwTransportFailure(const QString &type, const QString &description)
{
    AppDiagnostics::record(type + QStringLiteral(": ") + description, logSource, QStringLiteral("transport"));
    throw APIError::network(description);
}

[[noreturn]] void throwOverran(int milliseconds)
{
    throwTransportFailure(QStringLiteral("TimeoutError"), QStringLiteral("The answer did not end within %1 s.")
                                                              .arg(QString::number(milliseconds / 1000.0)));
}

[[noreturn]] void throwReplyFailure(const QNetworkReply &reply)
{
    // The network layer wanted to send the request again after the connection dropped, and
    // the body refused to rewind: for the caller the connection simply closed.
    if (reply.error() == QNetworkReply::ContentReSendError)
        throwTransportFailure(errorTypeName(QNetworkReply::RemoteHostClosedError),
                              QStringLiteral("Connection closed before the answer was complete"));
    throwTransportFailure(errorTypeName(reply.error()), reply.errorString());
}

// The body of one request, readable once. Qt's HTTP layer sends a request again (a POST too)
// when the connection drops before a complete answer, after rewinding the body; a body that
// cannot be rewound turns that repeat into an error, so one call is one request. Calls without
// a body get an empty one for the same reason.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool reset() override { return false; }
    bool seek(qint64 position) override { return position == pos() && QIODevice::seek(position); }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_data.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(out, m_data.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
};
} // namespace

// One call, set up: everything is copied so the call does not depend on the client outliving it.
struct APIClient::Call {
    std::optional<QString> token;
    AuthenticationInvalidationHandler handler;
    QNetworkAccessManager *manager = nullptr;
    // On the API call thread: sent on a kept-alive connection of that thread instead of the manager.
    bool direct = false;
    QNetworkRequest request;
    std::optional<QByteArray> body;
    CancellationToken cancellation = CancellationToken::none();
};

struct APIClient::Shared {
    // The same exchange as sendRaw's below, on a kept-alive connection of the calling thread, with
    // the same outcomes: statuses, failures and their log lines.
    static QCoro::Task<RawResponse> sendDirect(Call call, QByteArray method)
    {
        const CancellationToken cancellation = call.cancellation;
        cancellation.throwIfCancelled();
        KeptAliveHttp::Request request;
        request.url = call.request.url();
        request.method = std::move(method);
        for (const QByteArray &name : call.request.rawHeaderList())
            request.headers.append({name, call.request.rawHeader(name)});
        request.body = call.body.value_or(QByteArray());
        request.idleTimeoutMs = transferTimeoutMs.load();
        const int overallMs = callTimeoutMs.load();
        request.overallTimeoutMs = overallMs;
        auto sending = KeptAliveHttp::send(std::move(request), cancellation);
        const KeptAliveHttp::Response reply = co_await std::move(sending);
        if (cancellation.isCancelled())
            throw CancellationError();
        if (reply.overran)
            throwOverran(overallMs);
        if (reply.timedOut)
            throwTransportFailure(QStringLiteral("TimeoutError"), QStringLiteral("The request timed out."));
        if (reply.status == 0) {
            if (reply.failed)
                throwTransportFailure(reply.errorType, reply.errorDescription);
            AppDiagnostics::record(QStringLiteral("Non-HTTP response for ") + addressPath(call.request.url()),
                                   logSource, QStringLiteral("response"));
            throw APIError::invalidResponse();
        }
        if (reply.status < 200 || reply.status > 299) {
            AppDiagnostics::record(QStringLiteral("HTTP ") + QString::number(reply.status) + QStringLiteral(" for ") +
                                       addressPath(call.request.url()),
                                   logSource, QStringLiteral("response"));
            if (reply.status == 401 && call.token) {
                auto check = endIfSessionEnded(call.handler, *call.token, cancellation);
                co_await std::move(check);
            }
            throw APIError::httpStatus(reply.status);
        }
        if (reply.failed)
            throwTransportFailure(reply.errorType, reply.errorDescription); // a 2xx status whose body broke off

        RawResponse response;
        response.body = reply.body;
        response.contentType = reply.header("Content-Type");
        response.suggestedFilename = filenameFromDisposition(reply.header("Content-Disposition"));
        if (!response.suggestedFilename) {
            const QString last = call.request.url().fileName();
            if (!last.isEmpty())
                response.suggestedFilename = last;
        }
        co_return response;
    }

    static QCoro::Task<RawResponse> sendRaw(Call call, QByteArray method)
    {
        if (call.direct) {
            auto sending = sendDirect(std::move(call), std::move(method));
            co_return co_await std::move(sending);
        }
        const CancellationToken cancellation = call.cancellation;
        cancellation.throwIfCancelled();
        auto *body = new OneShotBody(call.body.value_or(QByteArray()));
        QNetworkReply *reply = call.manager->sendCustomRequest(call.request, method, body);
        body->setParent(reply);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

        // Qt reports an abort and a time-out alike; these flags tell them apart.
        bool cancelled = false;
        bool timedOut = false;
        QPointer<QNetworkReply> guard(reply);
        // The abort runs on this call's thread, through a context object the call owns: the
        // cancelling thread only posts to it and never touches the reply. Dropping the
        // registration waits for a callback that is running, so the context outlives every post.
        QObject abortContext;
        auto registration = cancellation.onCancel([context = &abortContext, reply = &guard, flag = &cancelled] {
            QMetaObject::invokeMethod(
                context,
                [reply, flag] {
                    if (*reply && (*reply)->isRunning()) {
                        *flag = true;
                        (*reply)->abort();
                    }
                },
                Qt::QueuedConnection);
        });
        // An idle time-out: it runs only while no data moves, so a long, steady transfer goes on.
        QTimer timer;
        timer.setSingleShot(true);
        timer.setInterval(transferTimeoutMs.load());
        QObject::connect(&timer, &QTimer::timeout, reply, [reply, flag = &timedOut] {
            if (reply->isRunning()) {
                *flag = true;
                reply->abort();
            }
        });
        const auto progressed = [&timer] {
            if (timer.isActive())
                timer.start();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, progressed);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, progressed);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, progressed);
        timer.start();
        bool overran = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        const int overallMs = callTimeoutMs.load();
        deadline.setInterval(overallMs);
        QObject::connect(&deadline, &QTimer::timeout, reply, [reply, flag = &overran] {
            if (reply->isRunning()) {
                *flag = true;
                reply->abort();
            }
        });
        deadline.start();

        co_await reply;
        timer.stop();
        deadline.stop();
        registration.reset();

        if (cancelled || cancellation.isCancelled())
            throw CancellationError();
        // Whether or not the headers arrived, the rest did not in time.
        if (overran)
            throwOverran(overallMs);
        if (timedOut)
            throwTransportFailure(QStringLiteral("TimeoutError"), QStringLiteral("The request timed out."));

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            if (reply->error() == QNetworkReply::OperationCanceledError)
                throw CancellationError();
            if (reply->error() != QNetworkReply::NoError)
                throwReplyFailure(*reply);
            AppDiagnostics::record(QStringLiteral("Non-HTTP response for ") + addressPath(call.request.url()),
                                   logSource, QStringLiteral("response"));
            throw APIError::invalidResponse();
        }

        const int status = statusAttribute.toInt();
        if (status < 200 || status > 299) {
            AppDiagnostics::record(QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(" for ") +
                                       addressPath(call.request.url()),
                                   logSource, QStringLiteral("response"));
            if (status == 401 && call.token) {
                auto check = endIfSessionEnded(call.handler, *call.token, cancellation);
                co_await std::move(check);
            }
            throw APIError::httpStatus(status);
        }
        if (reply->error() != QNetworkReply::NoError)
            throwReplyFailure(*reply); // a 2xx status whose body broke off

        RawResponse response;
        response.body = reply->readAll();
        response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (response.contentType.isEmpty())
            response.contentType = reply->rawHeader("Content-Type");
        response.suggestedFilename = filenameFromDisposition(reply->rawHeader("Content-Disposition"));
        if (!response.suggestedFilename) {
            const QString last = call.request.url().fileName();
            if (!last.isEmpty())
                response.suggestedFilename = last;
        }
        co_return response;
    }

    // Sends a JSON call and returns its envelope when accepted; a rejected one ends as its error.
    // `keepDigits`: the caller reads `data`, so numbers whose digits Qt's reader lost are kept.
    static QCoro::Task<Envelope> acceptedEnvelope(Call call, QByteArray method, bool keepDigits)
    {
        auto sending = sendRaw(call, std::move(method));
        const RawResponse response = co_await std::move(sending);
        Envelope envelope = readEnvelope(response.body, call.request.url());
        if (envelope.accepted()) {
            if (keepDigits)
                keepExactDigits(envelope, response.body, addressPath(call.request.url()));
            co_return envelope;
        }
        auto rejection = rejectEnvelope(call.token, call.handler, envelope, call.cancellation);
        co_await std::move(rejection);
        throw APIError::invalidResponse(); // not reached: the rejection always throws
    }

    static std::optional<QUrl> buildURL(const QUrl &baseURL, const QString &path)
    {
        if (!ClientConfiguration::isConfigured(baseURL))
            return std::nullopt;
        QString base = baseURL.toString(QUrl::FullyEncoded);
        while (base.endsWith(u'/'))
            base.chop(1);
        while (base.startsWith(u'/'))
            base.remove(0, 1);
        const QString relative = path.startsWith(u'/') ? path.mid(1) : path;
        const QUrl url(base + u'/' + relative, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }

    static QNetworkRequest makeRequest(const QUrl &url, const QByteArray &accept)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        // A redirect would carry the token (and for 307/308 the body) to wherever it points, or
        // turn a write into a read: a 3xx answer is a failed call like any other status.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Accept", accept);
        request.setRawHeader("X-NM-Danmu-Rule-Version", "3");
        const auto headers = ClientRequestMetadata::headers();
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        return request;
    }

    static Envelope readEnvelope(const QByteArray &body, const QUrl &url)
    {
        try {
            return parseEnvelope(body, addressPath(url));
        } catch (const JsonDecodeError &error) {
            const QString description = error.describe();
            AppDiagnostics::record(description, logSource, QStringLiteral("decode"));
            throw APIError::decodingResponse(description);
        }
    }
};

APIClient::APIClient(QUrl baseURL, std::optional<QString> bearerToken, QNetworkAccessManager *session,
                     AuthenticationInvalidationHandler handler)
    : m_baseURL(std::move(baseURL)), m_bearerToken(std::move(bearerToken)), m_session(session),
      m_handler(handler ? std::move(handler) : AuthenticationInvalidationHandler(reportOnMainThread))
{
}

void APIClient::setTransferTimeoutForTesting(int milliseconds) { transferTimeoutMs = milliseconds; }

void APIClient::setCallTimeoutForTesting(int milliseconds) { callTimeoutMs = milliseconds; }

void APIClient::rejectUnreadableData(const JsonDecodeError &error, const QString &path) const
{
    // The path and the kind of failure trace a type change of the service; the value may be
    // anything, a secret included, and stays out of the log.
    JsonDecodeError located = error;
    located.prependKey(QStringLiteral("data"));
    QString kind;
    switch (error.kind()) {
    case JsonDecodeError::Kind::typeMismatch: kind = QStringLiteral("type mismatch, expected ") + error.subject(); break;
    case JsonDecodeError::Kind::valueNotFound: kind = QStringLiteral("missing value of ") + error.subject(); break;
    case JsonDecodeError::Kind::keyNotFound: kind = QStringLiteral("missing key ") + error.subject(); break;
    case JsonDecodeError::Kind::dataCorrupted: kind = QStringLiteral("data corrupted"); break;
    }
    const auto url = Shared::buildURL(m_baseURL, path);
    AppDiagnostics::record(QStringLiteral("Unreadable data at ") + located.pathText() + QStringLiteral(" (") + kind +
                               QStringLiteral(") for ") + addressPath(url.value_or(QUrl())),
                           logSource, QStringLiteral("decode"));
    throw APIError::emptyData();
}

APIClient::Call APIClient::prepare(const QString &path, const QByteArray &accept, const std::optional<QJsonValue> &body,
                                   const QHash<QString, QString> &headers) const
{
    Call call;
    if (m_bearerToken && !m_bearerToken->isEmpty())
        call.token = m_bearerToken;
    call.handler = m_handler;
    // A manager lives on its own thread: the call thread never touches one, not even a client's own.
    call.direct = APICallThread::isCurrentThread();
    call.manager = call.direct ? nullptr : m_session ? m_session : threadManager();

    const auto url = Shared::buildURL(m_baseURL, path);
    if (!url)
        throw APIError::invalidURL();
    call.request = Shared::makeRequest(*url, accept);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        call.request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    if (headers.value(QStringLiteral("Cache-Control")).contains(QLatin1String("no-store"), Qt::CaseInsensitive))
        call.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (call.token)
        call.request.setRawHeader("Authorization", (QStringLiteral("Bearer ") + *call.token).toUtf8());
    if (body) {
        call.request.setRawHeader("Content-Type", "application/json");
        // Qt's compact text; decimals beyond a double go with their digits.
        call.body = ExactJsonBody::write(*body);
    }
    return call;
}

QCoro::Task<QJsonValue> APIClient::requestJson(QString path, QString method, std::optional<QJsonValue> body,
                                               QHash<QString, QString> headers, CancellationToken cancellation) const
{
    auto exchange = requestAnswer(std::move(path), std::move(method), std::move(body), std::move(headers),
                                  std::move(cancellation), false);
    const Answer answer = co_await std::move(exchange);
    co_return answer.data;
}

QCoro::Task<APIClient::Answer> APIClient::requestAnswer(QString path, QString method, std::optional<QJsonValue> body,
                                                        QHash<QString, QString> headers, CancellationToken cancellation,
                                                        bool keepDigits) const
{
    Call call = prepare(path, "application/json", body, headers);
    call.cancellation = std::move(cancellation);
    auto exchange = Shared::acceptedEnvelope(call, method.toUtf8(), keepDigits);
    const Envelope envelope = co_await std::move(exchange);
    if (envelope.data.isUndefined() || envelope.data.isNull())
        throw APIError::emptyData();
    co_return Answer{envelope.data, envelope.markedData, envelope.exactNumbers};
}

QCoro::Task<void> APIClient::requestVoid(QString path, QString method, std::optional<QJsonValue> body,
                                         CancellationToken cancellation) const
{
    Call call = prepare(path, "application/json", body, {});
    call.cancellation = std::move(cancellation);
    auto exchange = Shared::acceptedEnvelope(call, method.toUtf8(), false);
    co_await std::move(exchange);
}

QCoro::Task<APIDownload> APIClient::download(QString path, QString method, CancellationToken cancellation) const
{
    Call call = prepare(
        path, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/octet-stream", {}, {});
    call.cancellation = std::move(cancellation);
    auto sending = Shared::sendRaw(call, method.toUtf8());
    const RawResponse response = co_await std::move(sending);
    if (response.contentType.toLower().contains("application/json")) {
        Envelope envelope;
        try {
            envelope = parseEnvelope(response.body, addressPath(call.request.url()));
        } catch (const JsonDecodeError &) {
            throw APIError::invalidResponse();
        }
        if (envelope.accepted())
            throw APIError::invalidResponse();
        auto rejection = rejectEnvelope(call.token, call.handler, envelope, call.cancellation);
        co_await std::move(rejection);
    }
    if (response.body.isEmpty())
        throw APIError::emptyData();
    co_return APIDownload{response.body, response.suggestedFilename};
}
