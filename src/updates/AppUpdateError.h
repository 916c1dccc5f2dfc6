#pragma once

#include "core/AppError.h"

// The updater's own failures, each with the fixed text the merchant sees.
class AppUpdateError : public AppError {
public:
    enum class Code {
        invalidFeed,
        invalidResponse,
        invalidPackageSize,
        integrityMismatch,
        untrustedPublisher,
        unsupportedInstallation,
        packageVersionMismatch, // the package declares another release than the feed offered
        packageNotNewer,        // the package is not newer than the running copy
        unsafeDownloadFolder,   // none, not the user's own, or writable by others
        unsafeInstallFolder,    // the same, found when the downloaded package is to be installed
    };

    explicit AppUpdateError(Code code) : AppError(message(code)), m_code(code) {}
    Code code() const { return m_code; }
    bool operator==(const AppUpdateError &other) const { return m_code == other.m_code; }

    static QString message(Code code);

private:
    Code m_code;
};

// The feed document is not JSON at all; kept apart from invalidFeed because the merchant is told
// something else then.
class AppUpdateFeedReadError : public std::exception {
public:
    explicit AppUpdateFeedReadError(QString description) : m_what(description.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};
