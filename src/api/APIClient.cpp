#include "APIClient.h"

#include "APIError.h"
#include "AppDiagnostics.h"
#include "AuthenticationInvalidationCenter.h"
#include "ClientConfiguration.h"
#include "core/AppError.h"
#include "core/FlexibleValues.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {
std::atomic<int> transferTimeoutMs{60'000};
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

struct Envelope {
    FlexibleInt code;
    FlexibleBool success;
    std::optional<QString> msg;
    std::optional<QString> errorKey;
    QJsonValue data = QJsonValue::Undefined;

    bool accepted() const
    {
        return success.value != std::optional<bool>(false) && (!code.value || *code.value == 200);
    }
};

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

bool isPresent(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }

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
    envelope.code = FlexibleInt::fromJson(code);
    envelope.success = FlexibleBool::fromJson(success);
    envelope.msg = optionalText(object, QStringLiteral("msg"));
    envelope.errorKey = optionalText(object, QStringLiteral("errorKey"));
    envelope.data = object.value(QStringLiteral("data"));
    // The rule accepts an envelope whose code and flag give nothing. When the service sent one of
    // them and it could not be read, that acceptance rests on nothing and is worth a line; an
    // envelope that leaves both out (or null) is an ordinary success.
    if (!envelope.code.value && !envelope.success.value && (isPresent(code) || isPresent(success)))
        AppDiagnostics::record(QStringLiteral("Envelope accepted without a readable code or success flag for ") + path,
                               logSource, QStringLiteral("envelope"));
    return envelope;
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
        throw APIError::structuredBusiness(envelope.code.value, message, *envelope.errorKey);
    throw APIError::business(envelope.code.value, message);
}

// Asks the handler whether the rejection of `token` ended the session; if it did, the call ends
// as a cancellation, otherwise the caller goes on to its own error.
QCoro::Task<void> endIfSessionEnded(AuthenticationInvalidationHandler handler, QString token)
{
    auto ended = handler(std::move(token));
    if (co_await std::move(ended))
        throw CancellationError();
}

// A 5001 on a call with a token goes to the handler first; otherwise the envelope's error.
QCoro::Task<void> rejectEnvelope(std::optional<QString> token, AuthenticationInvalidationHandler handler,
                                 Envelope envelope)
{
    if (envelope.code.value == 5001 && token) {
        auto check = endIfSessionEnded(std::move(handler), *token);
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

[[noreturn]] void throwReplyFailure(const QNetworkReply &reply)
{
    throwTransportFailure(errorTypeName(reply.error()), reply.errorString());
}
} // namespace

// One call, set up: everything is copied so the call does not depend on the client outliving it.
struct APIClient::Call {
    std::optional<QString> token;
    AuthenticationInvalidationHandler handler;
    QNetworkAccessManager *manager = nullptr;
    QNetworkRequest request;
    std::optional<QByteArray> body;
};

struct APIClient::Shared {
    static QCoro::Task<RawResponse> sendRaw(Call call, QByteArray method, CancellationToken cancellation)
    {
        cancellation.throwIfCancelled();
        QNetworkReply *reply = call.body ? call.manager->sendCustomRequest(call.request, method, *call.body)
                                         : call.manager->sendCustomRequest(call.request, method);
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

        co_await reply;
        timer.stop();
        registration.reset();

        if (cancelled || cancellation.isCancelled())
            throw CancellationError();
        // Whether or not the headers arrived, the rest did not in time.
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
                auto check = endIfSessionEnded(call.handler, *call.token);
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
    static QCoro::Task<Envelope> acceptedEnvelope(Call call, QByteArray method, CancellationToken cancellation)
    {
        auto sending = sendRaw(call, std::move(method), std::move(cancellation));
        const RawResponse response = co_await std::move(sending);
        const Envelope envelope = readEnvelope(response.body, call.request.url());
        if (envelope.accepted())
            co_return envelope;
        auto rejection = rejectEnvelope(call.token, call.handler, envelope);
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

void APIClient::throwEmptyData() { throw APIError::emptyData(); }

APIClient::Call APIClient::prepare(const QString &path, const QByteArray &accept, const std::optional<QJsonValue> &body,
                                   const QHash<QString, QString> &headers) const
{
    Call call;
    if (m_bearerToken && !m_bearerToken->isEmpty())
        call.token = m_bearerToken;
    call.handler = m_handler;
    call.manager = m_session ? m_session : threadManager();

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
        call.body = body->isArray()    ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                    : body->isObject() ? QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(QJsonArray{*body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    return call;
}

QCoro::Task<QJsonValue> APIClient::requestJson(QString path, QString method, std::optional<QJsonValue> body,
                                               QHash<QString, QString> headers, CancellationToken cancellation) const
{
    const Call call = prepare(path, "application/json", body, headers);
    auto exchange = Shared::acceptedEnvelope(call, method.toUtf8(), std::move(cancellation));
    const Envelope envelope = co_await std::move(exchange);
    if (envelope.data.isUndefined() || envelope.data.isNull())
        throw APIError::emptyData();
    co_return envelope.data;
}

QCoro::Task<void> APIClient::requestVoid(QString path, QString method, std::optional<QJsonValue> body,
                                         CancellationToken cancellation) const
{
    const Call call = prepare(path, "application/json", body, {});
    auto exchange = Shared::acceptedEnvelope(call, method.toUtf8(), std::move(cancellation));
    co_await std::move(exchange);
}

QCoro::Task<APIDownload> APIClient::download(QString path, QString method, CancellationToken cancellation) const
{
    const Call call = prepare(
        path, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/octet-stream", {}, {});
    auto sending = Shared::sendRaw(call, method.toUtf8(), std::move(cancellation));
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
        auto rejection = rejectEnvelope(call.token, call.handler, envelope);
        co_await std::move(rejection);
    }
    if (response.body.isEmpty())
        throw APIError::emptyData();
    co_return APIDownload{response.body, response.suggestedFilename};
}
