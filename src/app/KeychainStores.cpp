#include "KeychainStores.h"

#include "api/ClientConfiguration.h"
#include "core/FlexibleValues.h"
#include "core/JsonDecodeError.h"
#include "platform/BundleInfo.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

const QString SecureStorageConfiguration::applicationIdentifier = QStringLiteral("app.nimbrel.client");
const QString SecureStorageConfiguration::overrideKey = QStringLiteral("NIMBREL_KEYCHAIN_SERVICE");
const QString SecureTokenStore::defaultAccount = QStringLiteral("auth-token");
const QString SecureLoginCredentialStore::defaultAccount = QStringLiteral("remembered-login");

namespace {
const QString keychainInfix = QStringLiteral(".keychain.");
const QString installedName = QStringLiteral("installed");
const QString developmentName = QStringLiteral("development");
const QString versionSuffix = QStringLiteral(".v2");
const QString errorPrefix = QStringLiteral("Keychain error ");

// QtKeychain reports through signals; every store operation here is synchronous, as callers
// expect, so each job runs to its end in a local loop that leaves user input queued. The job
// deletes itself later: the secret service's callbacks may still touch it after it finished.
struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

template <typename Job>
JobResult runJob(Job *job)
{
    JobResult result;
    QEventLoop loop;
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&result, &loop](QKeychain::Job *finished) {
        result.error = finished->error();
        result.errorString = finished->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            result.data = read->binaryData();
        loop.quit();
    });
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

bool meansUnavailable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented;
}
} // namespace

QString SecureStorageConfiguration::keychainService(const std::optional<QString> &bundleIdentifier,
                                                    const std::optional<QString> &environmentOverride)
{
    const QString prefix = applicationIdentifier + keychainInfix;
    if (environmentOverride) {
        const QString trimmed = trimmedUnicode(*environmentOverride);
        if (trimmed.startsWith(prefix) && trimmed.size() > prefix.size())
            return trimmed;
    }
    const bool installed = bundleIdentifier && *bundleIdentifier == applicationIdentifier;
    return prefix + (installed ? installedName : developmentName) + versionSuffix;
}

QString SecureStorageConfiguration::keychainService()
{
    const QVariantMap info = BundleInfo::infoDictionary();
    const QVariant identifier = info.value(QStringLiteral("CFBundleIdentifier"));
    std::optional<QString> bundleIdentifier;
    if (identifier.typeId() == QMetaType::QString)
        bundleIdentifier = identifier.toString();
    const QString configured =
        ClientConfiguration::configuredValue(overrideKey, QString(), ClientConfiguration::processEnvironment(), info);
    return keychainService(bundleIdentifier, configured.isEmpty() ? std::nullopt : std::optional<QString>(configured));
}

SecureTokenStoreError::SecureTokenStoreError(int status, QString systemMessage, bool unavailable)
    : AppError(systemMessage.isEmpty() ? QString(errorPrefix + QString::number(status))
                                       : QString(errorPrefix + QString::number(status) + QStringLiteral("：") + systemMessage)),
      m_status(status), m_unavailable(unavailable)
{
}

void SecureGenericPasswordStore::save(const QByteArray &data, const QString &service, const QString &account)
{
    // The secret service replaces an item with the same attributes, so one write covers both
    // the first save and every later one.
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setBinaryData(data);
    const JobResult result = runJob(job);
    if (result.error != QKeychain::NoError)
        throw SecureTokenStoreError(int(result.error), result.errorString, meansUnavailable(result.error));
}

std::optional<QByteArray> SecureGenericPasswordStore::load(const QString &service, const QString &account)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const JobResult result = runJob(job);
    if (result.error != QKeychain::NoError)
        return std::nullopt;
    return result.data;
}

void SecureGenericPasswordStore::remove(const QString &service, const QString &account)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    runJob(job);
}

SecureTokenStore::SecureTokenStore() : SecureTokenStore(SecureStorageConfiguration::keychainService(), defaultAccount) {}

SecureTokenStore::SecureTokenStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

void SecureTokenStore::save(const QString &token)
{
    SecureGenericPasswordStore::save(token.toUtf8(), m_service, m_account);
}

std::optional<QString> SecureTokenStore::load()
{
    const auto bytes = SecureGenericPasswordStore::load(m_service, m_account);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void SecureTokenStore::clear() { SecureGenericPasswordStore::remove(m_service, m_account); }

QByteArray SavedLoginCredentials::toJsonBytes() const
{
    const QJsonObject object{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SavedLoginCredentials SavedLoginCredentials::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("SavedLoginCredentials"));
    const QJsonObject object = document.object();
    auto requiredText = [&object](const QString &key) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key);
        if (!value.isString())
            throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, QStringLiteral("String"));
        return value.toString();
    };
    const QJsonValue username = object.value(QStringLiteral("username"));
    SavedLoginCredentials credentials;
    credentials.username = (username.isUndefined() || username.isNull()) ? requiredText(QStringLiteral("phone"))
                                                                         : requiredText(QStringLiteral("username"));
    credentials.password = requiredText(QStringLiteral("password"));
    return credentials;
}

SecureLoginCredentialStore::SecureLoginCredentialStore()
    : SecureLoginCredentialStore(SecureStorageConfiguration::keychainService(), defaultAccount)
{
}

SecureLoginCredentialStore::SecureLoginCredentialStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

void SecureLoginCredentialStore::save(const SavedLoginCredentials &credentials)
{
    SecureGenericPasswordStore::save(credentials.toJsonBytes(), m_service, m_account);
}

std::optional<SavedLoginCredentials> SecureLoginCredentialStore::load()
{
    const auto bytes = SecureGenericPasswordStore::load(m_service, m_account);
    if (!bytes)
        return std::nullopt;
    try {
        SavedLoginCredentials credentials = SavedLoginCredentials::fromJsonBytes(*bytes);
        if (!credentials.username.isEmpty() && !credentials.password.isEmpty())
            return credentials;
    } catch (const JsonDecodeError &) {
    }
    clear();
    return std::nullopt;
}

void SecureLoginCredentialStore::clear() { SecureGenericPasswordStore::remove(m_service, m_account); }
