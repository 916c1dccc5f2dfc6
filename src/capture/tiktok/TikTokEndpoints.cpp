/*
 * Settles which web and push host the receiver talks to: each setting is looked up by its key,
 * trimmed, and kept only if it parses as a bare host or host:port, else the default stands.
 */
#include "TikTokEndpoints.h"

#include "api/ClientConfiguration.h"
#include "core/FlexibleValues.h"
#include "platform/BundleInfo.h"

namespace {
QString configured(const QString &key, const QString &fallback)
{
    const QString text =
        trimmedUnicode(ClientConfiguration::configuredValue(key, fallback, ClientConfiguration::processEnvironment(key),
                                                            BundleInfo::infoDictionary()));
    return TikTokEndpoints::isHostText(text) ? text : fallback;
}
} // namespace

QString TikTokEndpoints::webHostKey() { return QStringLiteral("NIMBREL_TIKTOK_WEB_HOST"); }
QString TikTokEndpoints::pushHostKey() { return QStringLiteral("NIMBREL_TIKTOK_PUSH_HOST"); }
QString TikTokEndpoints::defaultWebHost() { return QStringLiteral("www.tiktok.com"); }
QString TikTokEndpoints::defaultPushHost() { return QStringLiteral("webcast.tiktok.com"); }

const QStringList &TikTokEndpoints::linkHosts()
{
    static const QStringList hosts = {QStringLiteral("tiktok.com"), QStringLiteral("www.tiktok.com"),
                                      QStringLiteral("m.tiktok.com")};
    return hosts;
}

bool TikTokEndpoints::isHostText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // The text is parsed behind a scheme so that anything beyond host and port shows up as a path,
    // query, fragment or user part: "localhost:8080" passes, "localhost/" fails on its path "/".
    const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
           !url.hasFragment() && url.userInfo().isEmpty();
}

TikTokEndpoints TikTokEndpoints::current()
{
    return {configured(webHostKey(), defaultWebHost()), configured(pushHostKey(), defaultPushHost())};
}

// Going through the origin drops a port: "localhost:8443" gives "localhost".
QString TikTokEndpoints::webHostName() const { return QUrl(webOrigin()).host(); }
