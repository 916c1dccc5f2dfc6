#pragma once

#include "JsonCodec.h"
#include "core/CancellationToken.h"
#include "core/ExactJsonNumbers.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QUrl>
#include <functional>
#include <optional>
#include <type_traits>

class QNetworkAccessManager;

// The file of a spreadsheet download.
struct APIDownload {
    QByteArray data;                         // never empty
    std::optional<QString> suggestedFilename; // as the response offers it; callers reduce it to a base name
};

// Asked, with a rejected token, whether the rejection ended the session (the call then ends
// as a cancellation). May be called from any thread.
using AuthenticationInvalidationHandler = std::function<QCoro::Task<bool>(QString rejectedToken)>;

// The one client of the back-end service. A value: copies share the network manager and the handler.
// Every call sends exactly one request; failures arrive as APIError, a cancellation as CancellationError.
class APIClient {
public:
    // `session`: the manager that sends the requests; absent means the calling thread's shared one.
    // `handler`: absent means AuthenticationInvalidationCenter::shared() on the UI thread.
    explicit APIClient(QUrl baseURL, std::optional<QString> bearerToken = std::nullopt,
                       QNetworkAccessManager *session = nullptr, AuthenticationInvalidationHandler handler = {});

    QUrl baseURL() const { return m_baseURL; }
    std::optional<QString> bearerToken() const { return m_bearerToken; }

    // The envelope's `data`; APIError::emptyData when it is absent.
    QCoro::Task<QJsonValue> requestJson(QString path, QString method, std::optional<QJsonValue> body = std::nullopt,
                                        QHash<QString, QString> headers = {},
                                        CancellationToken cancellation = CancellationToken::none()) const;

    // The envelope's `data` read as T; data that cannot be read as T counts as absent (and the
    // failing key path is logged with the request's path, never the value). Numbers whose digits
    // Qt's reader lost reach the lenient readers with their digits (see ExactJsonNumbers).
    template <typename T>
    QCoro::Task<T> request(QString path, QString method, std::optional<QJsonValue> body = std::nullopt,
                           QHash<QString, QString> headers = {},
                           CancellationToken cancellation = CancellationToken::none()) const
    {
        const QString requestPath = path;
        auto exchange = requestAnswer(std::move(path), std::move(method), std::move(body), std::move(headers),
                                      std::move(cancellation), !std::is_same_v<T, QJsonValue>);
        const Answer answer = co_await std::move(exchange);
        std::optional<T> value;
        try {
            if constexpr (std::is_same_v<T, QJsonValue>) {
                value = answer.data; // placeholders never leave the client
            } else {
                const ExactJsonNumbers::Scope digits(answer.exactNumbers.get());
                value.emplace(JsonCodec<T>::decode(answer.exactNumbers ? answer.markedData : answer.data));
            }
        } catch (const JsonDecodeError &error) {
            rejectUnreadableData(error, requestPath);
        }
        co_return std::move(*value);
    }

    // Accepts the status envelope; nothing is returned.
    QCoro::Task<void> requestVoid(QString path, QString method, std::optional<QJsonValue> body = std::nullopt,
                                  CancellationToken cancellation = CancellationToken::none()) const;

    // A spreadsheet file; an envelope in its place ends as the envelope's error.
    QCoro::Task<APIDownload> download(QString path, QString method,
                                      CancellationToken cancellation = CancellationToken::none()) const;

    // Encodes a typed body.
    template <typename B>
    static QJsonValue body(const B &value) { return JsonCodec<B>::encode(value); }

    // How long a transfer may go without any data moving before it fails (60 s); tests lower it.
    static void setTransferTimeoutForTesting(int milliseconds);
    // How long a whole call may take, however its answer trickles in (300 s); tests lower it.
    static void setCallTimeoutForTesting(int milliseconds);

    // Answers larger than this are read as Qt reads them, without the second, exact reading.
    static constexpr qsizetype maxExactAnswerBytes = 8 * 1024 * 1024;

private:
    // The envelope's `data` as Qt read it and, when that reading lost digits, the same with
    // placeholders and the table of their digits.
    struct Answer {
        QJsonValue data;
        QJsonValue markedData;
        std::shared_ptr<const ExactJsonNumbers> exactNumbers;
    };
    // `keepDigits`: look for such numbers at all (only where records read the answer).
    QCoro::Task<Answer> requestAnswer(QString path, QString method, std::optional<QJsonValue> body,
                                      QHash<QString, QString> headers, CancellationToken cancellation,
                                      bool keepDigits) const;
    // Logs where `data` could not be read and throws APIError::emptyData.
    [[noreturn]] void rejectUnreadableData(const JsonDecodeError &error, const QString &path) const;
    struct Shared;
    struct Call;
    Call prepare(const QString &path, const QByteArray &accept, const std::optional<QJsonValue> &body,
                 const QHash<QString, QString> &headers) const;
    QUrl m_baseURL;
    std::optional<QString> m_bearerToken;
    QNetworkAccessManager *m_session;
    AuthenticationInvalidationHandler m_handler;
};
