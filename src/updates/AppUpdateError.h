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

    // What is wrong with a folder (or the kept package) the updater refuses.
    enum class FolderFault {
        none,           // no folder is set at all
        cannotCreate,
        notAFolder,     // missing, unreadable, or not a folder
        notAFile,       // the kept package is missing or not a plain file
        notYours,       // another user's
        othersMayWrite, // the group or other users may change it
        cannotClose,    // ours, but it cannot be made private
    };

    explicit AppUpdateError(Code code) : AppError(message(code)), m_code(code) {}
    // An unsafe folder refused, naming the folder and what is wrong with it.
    AppUpdateError(Code code, QString folder, FolderFault fault)
        : AppError(folderMessage(code, folder, fault)), m_code(code), m_folder(std::move(folder)), m_fault(fault) {}
    Code code() const { return m_code; }
    const QString &folder() const { return m_folder; }
    FolderFault fault() const { return m_fault; }
    bool operator==(const AppUpdateError &other) const { return m_code == other.m_code; }

    static QString message(Code code);
    // The refusal of an unsafe download or install folder with the folder and its fault; the plain
    // message when no folder is set.
    static QString folderMessage(Code code, const QString &folder, FolderFault fault);
    // The fault as the log says it.
    static QString faultDescription(FolderFault fault);

private:
    Code m_code;
    QString m_folder;
    FolderFault m_fault = FolderFault::none;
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
