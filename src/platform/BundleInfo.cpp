/*
 * Turns the build's constants into a map of texts under property-list keys and answers lookups on
 * it. Callers of infoDictionary() get the test replacement while one is set, otherwise a map built
 * once. The rules that take a dictionary depend on their argument alone, so they work on a map
 * that was never installed as the replacement.
 */
#include "BundleInfo.h"

#include "BuildInfo.h"

#include <QMutex>

const QString BundleInfo::identifierKey = QStringLiteral("CFBundleIdentifier");
const QString BundleInfo::versionKey = QStringLiteral("CFBundleShortVersionString");
const QString BundleInfo::buildKey = QStringLiteral("CFBundleVersion");
const QString BundleInfo::environmentKey = QStringLiteral("NimbrelEnvironment");
const QString BundleInfo::apiBaseURLKey = QStringLiteral("NIMBREL_API_BASE_URL");
const QString BundleInfo::websiteBaseURLKey = QStringLiteral("NIMBREL_WEBSITE_BASE_URL");

namespace {
QMutex overrideMutex;
std::optional<QVariantMap> overrideDictionary;

QVariantMap builtDictionary()
{
    QVariantMap info;
    info.insert(BundleInfo::identifierKey, QString::fromUtf8(nimbrel::build::bundleIdentifier));
    info.insert(BundleInfo::versionKey, QString::fromUtf8(nimbrel::build::version));
    info.insert(BundleInfo::buildKey, QString::fromUtf8(nimbrel::build::buildNumber));
    info.insert(BundleInfo::environmentKey, QString::fromUtf8(nimbrel::build::environment));
    // An empty base URL leaves its key out, so stringValue() reports it absent instead of giving
    // an empty text.
    if (*nimbrel::build::apiBaseURL)
        info.insert(BundleInfo::apiBaseURLKey, QString::fromUtf8(nimbrel::build::apiBaseURL));
    if (*nimbrel::build::websiteBaseURL)
        info.insert(BundleInfo::websiteBaseURLKey, QString::fromUtf8(nimbrel::build::websiteBaseURL));
    return info;
}
} // namespace

QVariantMap BundleInfo::infoDictionary()
{
    QMutexLocker lock(&overrideMutex);
    if (overrideDictionary)
        return *overrideDictionary;
    static const QVariantMap built = builtDictionary();
    return built;
}

// Reads the build constant directly, so a replaced dictionary does not change it.
QString BundleInfo::bundleIdentifier() { return QString::fromUtf8(nimbrel::build::bundleIdentifier); }

bool BundleInfo::isProduction() { return isProduction(infoDictionary()); }

bool BundleInfo::isProduction(const QVariantMap &dictionary)
{
    // An absent or non-text entry is an empty optional, which equals no text, so it counts as not
    // production. Case matters: "Production" does not match.
    return stringValue(dictionary, environmentKey) == QStringLiteral("production");
}

std::optional<QString> BundleInfo::stringValue(const QVariantMap &dictionary, const QString &key)
{
    const QVariant value = dictionary.value(key);
    // Checked before converting, because toString() would turn a number such as 12 into the text
    // "12".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void BundleInfo::setOverrideForTesting(std::optional<QVariantMap> dictionary)
{
    QMutexLocker lock(&overrideMutex);
    overrideDictionary = std::move(dictionary);
}
