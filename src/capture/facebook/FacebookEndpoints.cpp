#include "FacebookEndpoints.h"

#include "core/FlexibleValues.h"

namespace {
bool isHostText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Strict parsing plus the empty-part checks leave just a host with an optional port:
    // "localhost:8443" passes, "localhost/x" fails because of its path.
    const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
           url.userInfo().isEmpty();
}
} // namespace

FacebookEndpoints FacebookEndpoints::parse(const QString &text)
{
    FacebookEndpoints endpoints;
    const QStringList pairs = text.split(u',', Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(u'=');
        // Skips a pair without "=" and one with nothing before it, such as "=localhost".
        if (equals <= 0)
            continue;
        const QString role = trimmedUnicode(pair.left(equals));
        const QString host = trimmedUnicode(pair.mid(equals + 1)).toLower();
        if (!isHostText(host))
            continue;
        // An unknown role changes nothing, and when a role comes twice the later valid host wins.
        if (role == u"domain")
            endpoints.domain = host;
        else if (role == u"www")
            endpoints.wwwHost = host;
        else if (role == u"m")
            endpoints.mobileHost = host;
        else if (role == u"web")
            endpoints.webHost = host;
        else if (role == u"short")
            endpoints.shortHost = host;
        else if (role == u"gateway")
            endpoints.gatewayHost = host;
    }
    return endpoints;
}

QStringList FacebookEndpoints::webHostTexts() const { return {domain, wwwHost, mobileHost, webHost, shortHost}; }

QString FacebookEndpoints::hostName(const QString &hostText)
{
    return QUrl(QStringLiteral("https://") + hostText).host();
}

bool FacebookEndpoints::isOn(const QUrl &url, const QString &hostText)
{
    const QUrl host(QStringLiteral("https://") + hostText);
    if (url.host().isEmpty() || url.host() != host.host())
        return false;
    // QUrl reports -1 when no port is written, so a host text of "localhost:8443" matches that
    // port alone.
    if (host.port() > 0)
        return url.port() == host.port();
    return url.port() == -1 || url.port() == 443;
}

QString FacebookEndpoints::watchURL(const QString &videoID) const
{
    return origin() + QStringLiteral("/watch/?v=") + videoID;
}

QString FacebookEndpoints::gatewayCookieURL() const
{
    return QStringLiteral("https://") + gatewayHost + QStringLiteral("/ws/streamcontroller");
}
