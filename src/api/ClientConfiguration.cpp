/*
 * Works out the service addresses, the data folder and the client identity that the process uses.
 * An address is read from the environment or the bundle, checked by resolve(), and replaced by a
 * placeholder when a check fails. Whether the bundle is a production one decides if environment
 * values and local live tests apply and which data folder is taken. The request headers join the
 * bundle's version and build with an instance id that is stored in the user defaults and cached
 * under a mutex.
 */
#include "ClientConfiguration.h"

#include "core/FlexibleValues.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QMutex>
#include <QUuid>

namespace {
const QString localLiveTestKey = QStringLiteral("NimbrelLocalLiveTest");
const QString localLiveTestArgument = QStringLiteral("--local-live-test");
const QUrl apiPlaceholder(QStringLiteral("https://api.nimbrel.invalid/api/"));
const QUrl websitePlaceholder(QStringLiteral("https://www.nimbrel.invalid/"));

bool isLoopbackHost(const QString &host)
{
    return host == u"localhost" || host == u"127.0.0.1" || host == u"[::1]" || host == u"::1";
}
} // namespace

QHash<QString, QString> ClientConfiguration::processEnvironment(const QString &key)
{
    // Only the one variable: this runs at every client creation.
    QHash<QString, QString> environment;
    const QByteArray name = key.toLocal8Bit();
    // A variable set to an empty string still gets an entry. configuredValue() then prefers it to
    // the bundle, and resolve() turns the empty text into nullopt.
    if (qEnvironmentVariableIsSet(name.constData()))
        environment.insert(key, qEnvironmentVariable(name.constData()));
    return environment;
}

QString ClientConfiguration::configuredValue(const QString &key, const QString &fallback,
                                             const QHash<QString, QString> &environment,
                                             const QVariantMap &bundleConfiguration)
{
    // A production bundle is answered from its own configuration, before the environment is looked
    // at.
    if (BundleInfo::isProduction(bundleConfiguration))
        return BundleInfo::stringValue(bundleConfiguration, key).value_or(fallback);
    if (environment.contains(key))
        return environment.value(key);
    return BundleInfo::stringValue(bundleConfiguration, key).value_or(fallback);
}

bool ClientConfiguration::isConfigured(const QUrl &url)
{
    const QString host = url.host().toLower();
    // False for a URL without a host and for the placeholders, whose hosts end in ".invalid".
    return !host.isEmpty() && !host.endsWith(u".invalid");
}

std::optional<QUrl> ClientConfiguration::resolve(const QString &key, const QString &fallback)
{
    const QString text =
        trimmedUnicode(configuredValue(key, fallback, processEnvironment(key), BundleInfo::infoDictionary()));
    // Strict mode makes malformed text an invalid URL instead of letting QUrl correct it.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    if (!isConfigured(url))
        return std::nullopt;
    // A base address may hold no more than scheme, host, port and path; even a bare "?" at the end
    // counts as a query and is refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return url;
    if (scheme == u"http" && isLoopbackHost(url.host().toLower()))
        return url;
    return std::nullopt;
}

QUrl ClientConfiguration::apiBaseURL() { return resolve(BundleInfo::apiBaseURLKey).value_or(apiPlaceholder); }

QUrl ClientConfiguration::websiteBaseURL()
{
    return resolve(BundleInfo::websiteBaseURLKey).value_or(websitePlaceholder);
}

std::optional<QString> ClientConfiguration::environmentDataDirectory()
{
    if (!BundleInfo::isProduction())
        return std::nullopt;
    const auto support = AppPaths::applicationSupportDirectory();
    if (!support)
        return std::nullopt;
    return QDir(*support).filePath(QStringLiteral("Nimbrel/production-mac"));
}

std::optional<QString> ClientConfiguration::dataRootDirectory()
{
    // Other bundles get nullopt here and go on to a folder of their own, which keeps their data
    // apart from production data.
    if (auto production = environmentDataDirectory())
        return production;
    const auto support = AppPaths::applicationSupportDirectory();
    if (!support)
        return std::nullopt;
    return QDir(*support).filePath(QStringLiteral("NimbrelClientMac"));
}

bool ClientConfiguration::allowsLocalLiveTest(const QVariantMap &bundleConfiguration)
{
    return !BundleInfo::isProduction(bundleConfiguration);
}

bool ClientConfiguration::shouldOpenLocalLiveTest(const QStringList &arguments, const QVariantMap &bundleConfiguration)
{
    // Tested first, so neither the argument nor the bundle flag opens the test in a production
    // bundle.
    if (BundleInfo::isProduction(bundleConfiguration))
        return false;
    if (arguments.contains(localLiveTestArgument))
        return true;
    const QVariant flag = bundleConfiguration.value(localLiveTestKey);
    // The flag has to be a real boolean; the text "true" or the number 1 leaves the test closed.
    if (flag.typeId() == QMetaType::Bool)
        return flag.toBool();
    return false;
}

bool ClientRequestMetadata::isUsableStoredValue(const QString &value)
{
    if (value.size() > maxStoredValueBytes) // each UTF-16 unit is at least one UTF-8 byte
        return false;
    qsizetype bytes = 0;
    for (const QChar c : value) {
        // The value is sent as a request header, where a line break would end the header early.
        if (c.category() == QChar::Other_Control)
            return false;
        const char16_t unit = c.unicode();
        // Adds up the UTF-8 size without converting: "a" counts 1, "é" 2, "中" 3.
        bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : c.isSurrogate() ? 2 : 3; // a pair makes 4
    }
    return bytes <= maxStoredValueBytes;
}

QString ClientRequestMetadata::instanceIDKey()
{
    // The bundle identifier in the key gives bundles with different identifiers separate ids.
    return BundleInfo::bundleIdentifier() + QStringLiteral(".client-instance-id");
}

namespace {
// Guards instanceIdentifier, which keeps the id from its first use until the testing reset clears
// it.
QMutex instanceMutex;
std::optional<QString> instanceIdentifier;
} // namespace

QString ClientRequestMetadata::instanceID()
{
    // Created once per process, even under concurrent first use.
    QMutexLocker lock(&instanceMutex);
    if (!instanceIdentifier) {
        UserDefaults &defaults = UserDefaults::standard();
        const auto stored = defaults.string(instanceIDKey());
        // A stored value that is empty, too long or contains control characters is treated like a
        // missing one: a new UUID overwrites it below.
        if (stored && !stored->isEmpty() && isUsableStoredValue(*stored)) {
            instanceIdentifier = *stored; // used as stored, whatever its form
        } else {
            instanceIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            defaults.setValue(instanceIDKey(), *instanceIdentifier);
            defaults.sync();
        }
    }
    return *instanceIdentifier;
}

void ClientRequestMetadata::resetInstanceIDForTesting()
{
    QMutexLocker lock(&instanceMutex);
    // Clears the cached copy alone; the next instanceID() call reads the defaults again and finds
    // a stored id there.
    instanceIdentifier.reset();
}

QString ClientRequestMetadata::version(const QVariantMap &bundleConfiguration)
{
    const auto value = BundleInfo::stringValue(bundleConfiguration, BundleInfo::versionKey);
    const QString trimmed = value ? trimmedUnicode(*value) : QString();
    return trimmed.isEmpty() ? QStringLiteral("development") : trimmed;
}

QString ClientRequestMetadata::build(const QVariantMap &bundleConfiguration)
{
    // An explicit build text is returned as written, apart from trimming. The number below is
    // derived from the version only when that text is missing or blank.
    if (const auto value = BundleInfo::stringValue(bundleConfiguration, BundleInfo::buildKey)) {
        const QString trimmed = trimmedUnicode(*value);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const QStringList pieces = version(bundleConfiguration).split(u'.', Qt::SkipEmptyParts);
    // version() doesn't return an empty text, so this is reached when it consists of dots alone.
    if (pieces.isEmpty())
        return QStringLiteral("0");
    qint64 parts[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        // Keep each piece small enough that the sum cannot overflow.
        const auto number = FlexibleInt::parseInteger(pieces[i]);
        // A piece that is no number or is out of range counts as 0, and the other pieces keep
        // their places.
        parts[i] = number && *number > -100000000000LL && *number < 100000000000LL ? *number : 0;
    }
    // Version 1.4.2 gives 10000 + 400 + 2 = 10402, and 1.4 gives 10400; a fourth piece is ignored.
    // The numbers follow the version order as long as the second and third pieces stay between 0
    // and 99.
    return QString::number(parts[0] * 10000 + parts[1] * 100 + parts[2]);
}

QString ClientRequestMetadata::version() { return version(BundleInfo::infoDictionary()); }

QString ClientRequestMetadata::build() { return build(BundleInfo::infoDictionary()); }

QHash<QString, QString> ClientRequestMetadata::headers()
{
    // The first call may create and store the instance id, since instanceID() makes it on demand.
    return {
        {QStringLiteral("X-NM-Client-Platform"), QStringLiteral("macos")},
        {QStringLiteral("X-NM-Client-Version"), version()},
        {QStringLiteral("X-NM-Client-Build"), build()},
        {QStringLiteral("X-NM-Client-Instance"), instanceID()},
    };
}
