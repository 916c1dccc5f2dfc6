// The endpoints as this build is configured: kept apart so the codec links without the settings.
#include "FacebookEndpoints.h"

#include "api/ClientConfiguration.h"
#include "platform/BundleInfo.h"

QString FacebookEndpoints::settingKey() { return QStringLiteral("NIMBREL_FACEBOOK_HOSTS"); }

FacebookEndpoints FacebookEndpoints::current()
{
    const QString key = settingKey();
    return parse(ClientConfiguration::configuredValue(key, QString(), ClientConfiguration::processEnvironment(key),
                                                      BundleInfo::infoDictionary()));
}

