#pragma once

#include <QString>
#include <exception>

// A transfer failure as the platform's networking reports it, in the four classes pages tell apart.
class URLError : public std::exception {
public:
    enum class Code {
        notConnectedToInternet, // -1009
        timedOut,               // -1001
        cannotFindHost,         // -1003
        cannotConnectToHost,    // -1004
        dnsLookupFailed,        // -1006
        cancelled,              // -999
        other,
    };

    URLError(Code code, QString description)
        : m_code(code), m_description(std::move(description)), m_what(m_description.toUtf8()) {}
    Code code() const { return m_code; }
    QString localizedDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QString m_description;
    QByteArray m_what;
};
