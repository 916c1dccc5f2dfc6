#include "BundleInfo.h"

#include "BuildInfo.h"

#include <QMutex>

namespace {
QMutex overrideMutex;
std::optional<QVariantMap> overrideDictionary;

QVariantMap builtDictionary()
{
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(nimbrel::build::bundleIdentifier));
    info.insert(QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(nimbrel::build::version));
    info.insert(QStringLiteral("CFBundleVersion"), QString::fromUtf8(nimbrel::build::buildNumber));
    info.insert(QStringLiteral("NimbrelEnvironment"), QString::fromUtf8(nimbrel::build::environment));
    if (*nimbrel::build::apiBaseURL)
        info.insert(QStringLiteral("NIMBREL_API_BASE_URL"), QString::fromUtf8(nimbrel::build::apiBaseURL));
    if (*nimbrel::build::websiteBaseURL)
        info.insert(QStringLiteral("NIMBREL_WEBSITE_BASE_URL"), QString::fromUtf8(nimbrel::build::websiteBaseURL));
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

QString BundleInfo::bundleIdentifier() { return QString::fromUtf8(nimbrel::build::bundleIdentifier); }

bool BundleInfo::isProduction()
{
    const QVariant value = infoDictionary().value(QStringLiteral("NimbrelEnvironment"));
    return value.typeId() == QMetaType::QString && value.toString() == u"production";
}

void BundleInfo::setOverrideForTesting(std::optional<QVariantMap> dictionary)
{
    QMutexLocker lock(&overrideMutex);
    overrideDictionary = std::move(dictionary);
}
