#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

// Where the session token and the remembered login live: generic-password items of the user's
// secret store, named by one service per application copy and one account per item.
namespace SecureStorageConfiguration {
extern const QString applicationIdentifier;
extern const QString overrideKey; // NIMBREL_KEYCHAIN_SERVICE
QString keychainService();
QString keychainService(const std::optional<QString> &bundleIdentifier,
                        const std::optional<QString> &environmentOverride);
}

// A refusal of the secret store. `status` is the store's error code; `isUnavailable` says that
// no secret store answered at all (then nothing is stored anywhere).
class SecureTokenStoreError : public AppError {
public:
    SecureTokenStoreError(int status, QString systemMessage, bool unavailable);
    int status() const { return m_status; }
    bool isUnavailable() const { return m_unavailable; }

private:
    int m_status;
    bool m_unavailable;
};

namespace SecureGenericPasswordStore {
void save(const QByteArray &data, const QString &service, const QString &account); // throws SecureTokenStoreError
// Absent when the item is missing or the store cannot be read.
std::optional<QByteArray> load(const QString &service, const QString &account);
void remove(const QString &service, const QString &account);
}

class SecureTokenStoring {
public:
    virtual ~SecureTokenStoring() = default;
    virtual void save(const QString &token) = 0;
    virtual std::optional<QString> load() = 0;
    virtual void clear() = 0;
};

class SecureTokenStore : public SecureTokenStoring {
public:
    static const QString defaultAccount; // "auth-token"
    SecureTokenStore();
    SecureTokenStore(QString service, QString account);
    QString service() const { return m_service; }
    QString account() const { return m_account; }

    void save(const QString &token) override;
    std::optional<QString> load() override;
    void clear() override;

private:
    QString m_service;
    QString m_account;
};

struct SavedLoginCredentials {
    QString username;
    QString password;

    QByteArray toJsonBytes() const;
    // Also reads the older {"phone", "password"} form. Throws JsonDecodeError.
    static SavedLoginCredentials fromJsonBytes(const QByteArray &bytes);
    bool operator==(const SavedLoginCredentials &) const = default;
};

class SecureLoginCredentialStore {
public:
    static const QString defaultAccount; // "remembered-login"
    SecureLoginCredentialStore();
    SecureLoginCredentialStore(QString service, QString account);
    QString service() const { return m_service; }
    QString account() const { return m_account; }

    void save(const SavedLoginCredentials &credentials);
    // Absent for a missing item; a damaged or incomplete item is deleted and absent.
    std::optional<SavedLoginCredentials> load();
    void clear();

private:
    QString m_service;
    QString m_account;
};
