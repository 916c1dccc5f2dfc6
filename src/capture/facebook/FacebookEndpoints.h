#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where Facebook lives: the bare domain, the www, mobile and web hosts, the short watch-link
// host and the comment-gateway host. They are settings with the platform's own values;
// development builds also read NIMBREL_FACEBOOK_HOSTS ("role=host" pairs separated by commas,
// roles domain, www, m, web, short and gateway). A host given with a port stands for that host
// on 443: its addresses must then carry that port instead.
struct FacebookEndpoints {
    QString domain = QStringLiteral("facebook.com");
    QString wwwHost = QStringLiteral("www.facebook.com");
    QString mobileHost = QStringLiteral("m.facebook.com");
    QString webHost = QStringLiteral("web.facebook.com");
    QString shortHost = QStringLiteral("fb.watch");
    QString gatewayHost = QStringLiteral("gateway.facebook.com");

    static FacebookEndpoints current();
    static QString settingKey();
    // The endpoints a setting text names; roles it leaves out keep the platform's values.
    static FacebookEndpoints parse(const QString &text);

    // The five hosts whose pages a merchant may paste.
    QStringList webHostTexts() const;
    // Whether the address is on that host: same name and, for a host with a port, that port,
    // else no port or 443.
    static bool isOn(const QUrl &url, const QString &hostText);
    static QString hostName(const QString &hostText);
    // The cookie domain: the bare domain's name without a port.
    QString cookieDomain() const { return hostName(domain); }
    // "https://" and the www host, no path.
    QString origin() const { return QStringLiteral("https://") + wwwHost; }
    QString webRoot() const { return origin() + u'/'; }
    QString watchURL(const QString &videoID) const;
    // The gateway's socket address written with the secure web scheme (for its cookies).
    QString gatewayCookieURL() const;
};
