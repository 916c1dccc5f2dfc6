#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where the TikTok receiver reaches the platform. The hosts are settings with the platform's
// own defaults; development builds also take them from the environment (host or host:port).
struct TikTokEndpoints {
    QString webHost;
    QString pushHost;

    static TikTokEndpoints current();
    static QString webHostKey();
    static QString pushHostKey();
    static QString defaultWebHost();
    static QString defaultPushHost();
    // The three hosts whose links name a streamer: the bare domain, the web host, the mobile host.
    static const QStringList &linkHosts();
    // A host or host:port text, or nothing when the text is anything else.
    static bool isHostText(const QString &text);

    QString webOrigin() const { return QStringLiteral("https://") + webHost; }
    QString webHostName() const;
    QUrl pushCookieURL() const { return QUrl(QStringLiteral("https://") + pushHost + u'/'); }
};
