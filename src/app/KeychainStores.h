#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>
#include <optional>

// Where the session token and the remembered login live: generic-password items of the user's
// secret store, named by one service per application copy and one account per item.
namespace SecureStorageConfiguration {
extern const QString applicationIdentifier;
extern const QString overrideKey; // NIMBREL_KEYCHAIN_SERVICE
QString keychainService();
// Only a production build of the application's own identifier uses the "installed" items, which
// hold the sessions of the real service; every other build uses the "development" ones, and an
// override naming the installed items is ignored there, so a build that honours a test address
// never sends a real session to it and never signs in with a test one.
QString keychainService(const std::optional<QString> &bundleIdentifier,
                        const std::optional<QString> &environmentOverride, bool production);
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

// Every wait on the secret service ends after at most 10 s; a service that has not answered by
// then counts as unavailable (SecureTokenStoreError::isUnavailable(), loads absent), and so does
// every later call until it answers. The asynchronous forms keep the calling thread's event
// loop running; the user interface thread uses only them.
namespace SecureGenericPasswordStore {
void save(const QByteArray &data, const QString &service, const QString &account); // throws SecureTokenStoreError
// Absent when the item is missing or the store cannot be read.
std::optional<QByteArray> load(const QString &service, const QString &account);
void remove(const QString &service, const QString &account);
QCoro::Task<void> saveAsync(QByteArray data, QString service, QString account); // throws SecureTokenStoreError
QCoro::Task<std::optional<QByteArray>> loadAsync(QString service, QString account);
// Starts the deletion and returns at once; calls after it run after it.
void removeInBackground(const QString &service, const QString &account);
// Starts reading the item now; the next loadAsync of it takes that answer instead of asking again
// (the start of the application reads its token while the window is being built). A write or
// removal of the item made here in between drops it.
void prefetch(const QString &service, const QString &account);
void setWaitLimitForTesting(int milliseconds);
// While held, the secret service's answers are kept back (waits still end at the limit); letting
// go gives them out in the order they came.
void holdAnswersForTesting(bool hold);
}

class SecureTokenStoring {
public:
    virtual ~SecureTokenStoring() = default;
    virtual void save(const QString &token) = 0;
    virtual std::optional<QString> load() = 0;
    virtual void clear() = 0;
    // Without blocking the calling thread; by default the blocking calls above.
    virtual QCoro::Task<std::optional<QString>> loadAsync();
    virtual QCoro::Task<void> saveAsync(QString token);
    virtual void clearInBackground();
};

// A stored token with a control character or over 8 KiB is absent, and the item is deleted.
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
    QCoro::Task<std::optional<QString>> loadAsync() override;
    QCoro::Task<void> saveAsync(QString token) override;
    void clearInBackground() override;
    // See SecureGenericPasswordStore::prefetch.
    void prefetch();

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
    // The same without blocking the calling thread.
    QCoro::Task<void> saveAsync(SavedLoginCredentials credentials);
    QCoro::Task<std::optional<SavedLoginCredentials>> loadAsync();
    void clearInBackground();

private:
    QString m_service;
    QString m_account;
};
