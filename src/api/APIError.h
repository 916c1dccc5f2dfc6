#pragma once

#include "core/AppError.h"

#include <optional>

// The error of the API client. Its description is the Chinese user text of the case.
class APIError : public AppError {
public:
    enum class Kind { httpStatus, business, structuredBusiness, decodingResponse, network, invalidURL, invalidResponse, emptyData };

    static APIError httpStatus(int statusCode);
    static APIError business(std::optional<qint64> code, QString message);
    static APIError structuredBusiness(std::optional<qint64> code, QString message, QString errorKey);
    static APIError decodingResponse(QString message);
    static APIError network(QString message);
    static APIError invalidURL();
    static APIError invalidResponse();
    static APIError emptyData();

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    std::optional<qint64> code() const { return m_code; }
    // The business message, the decoding description or the transport description.
    QString message() const { return m_message; }
    QString errorKey() const { return m_errorKey; }

    QString userFacingMessage() const { return userMessage(); }

private:
    explicit APIError(Kind kind);
    Kind m_kind;
    int m_statusCode = 0;
    std::optional<qint64> m_code;
    QString m_message;
    QString m_errorKey;
};
