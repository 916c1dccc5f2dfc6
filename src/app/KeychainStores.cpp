#include "KeychainStores.h"

#include "api/ClientConfiguration.h"
#include "core/FlexibleValues.h"
#include "core/JsonDecodeError.h"
#include "models/JsonReaders.h"
#include "platform/BundleInfo.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSemaphore>
#include <QThread>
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

// QtKeychain reports through signals, while callers expect every store operation to be
// synchronous (as the platform keychain is). The jobs run on a thread of their own and the caller
// waits for the answer: a local event loop here would let other work of the UI thread (network
// answers, timers) run in the middle of a session change.
struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

QObject *keychainThreadContext()
{
    static QObject *context = [] {
        auto *thread = new QThread; // lives for the process
        thread->setObjectName(QStringLiteral("Keychain"));
        thread->start();
        auto *object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return context;
}

// Without a reachable secret service the library only reports a generic failure; tell it apart
// so that callers can keep the session in memory instead of failing the sign-in.
bool secretServiceReachable()
{
#if defined(Q_OS_LINUX)
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
#else
    return true;
#endif
}

JobResult runJob(std::function<QKeychain::Job *()> makeJob)
{
    if (!secretServiceReachable())
        return {QKeychain::NoBackendAvailable, QStringLiteral("No secret service is reachable"), {}};
    auto result = std::make_shared<JobResult>();
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        keychainThreadContext(),
        [makeJob = std::move(makeJob), result, done] {
            QKeychain::Job *job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [result, done](QKeychain::Job *finished) {
                result->error = finished->error();
                result->errorString = finished->errorString();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    result->data = read->binaryData();
                done->release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    done->acquire();
    return *result;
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
    const std::optional<QString> bundleIdentifier = BundleInfo::stringValue(info, BundleInfo::identifierKey);
    const QString configured =
        ClientConfiguration::configuredValue(overrideKey, QString(), ClientConfiguration::processEnvironment(overrideKey), info);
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
    const JobResult result = runJob([service, account, data]() -> QKeychain::Job * {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    });
    if (result.error != QKeychain::NoError)
        throw SecureTokenStoreError(int(result.error), result.errorString, meansUnavailable(result.error));
}

std::optional<QByteArray> SecureGenericPasswordStore::load(const QString &service, const QString &account)
{
    const JobResult result = runJob([service, account]() -> QKeychain::Job * {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (result.error != QKeychain::NoError)
        return std::nullopt;
    return result.data;
}

void SecureGenericPasswordStore::remove(const QString &service, const QString &account)
{
    runJob([service, account]() -> QKeychain::Job * {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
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
    const QJsonValue username = object.value(QStringLiteral("username"));
    SavedLoginCredentials credentials;
    credentials.username = JsonReaders::requiredString(
        object, (username.isUndefined() || username.isNull()) ? QStringLiteral("phone") : QStringLiteral("username"));
    credentials.password = JsonReaders::requiredString(object, QStringLiteral("password"));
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
