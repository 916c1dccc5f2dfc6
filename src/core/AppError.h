#pragma once

#include <QString>
#include <exception>

// Base of every error a component throws. Each carries the fixed Chinese text a page shows.
class AppError : public std::exception {
public:
    explicit AppError(QString userMessage) : m_userMessage(std::move(userMessage)), m_what(m_userMessage.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    // The untranslated Chinese text for the user (also the error's description).
    virtual QString userMessage() const { return m_userMessage; }

protected:
    void setUserMessage(QString text) { m_userMessage = std::move(text); m_what = m_userMessage.toUtf8(); }

private:
    QString m_userMessage;
    QByteArray m_what;
};

// Ends an operation that was cancelled. Never shown, never logged.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};
