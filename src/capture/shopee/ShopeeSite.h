#pragma once

// The Shopee country sites, the hosts derived from them and the saved streamer identity
// "uid:" + site code + ":" + user id.

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

// Where Shopee is reached. The names are settings with the platform's public domains as
// defaults; development builds may send every Shopee connection through a local stand-in.
struct ShopeeHosts {
    QStringList webHosts;    // one per site, in table order
    QString shortLinkDomain; // shared by every site: "<code>.<domain>"
    QString imageHost;       // avatars: "down-<code>.<host>"

    static ShopeeHosts current();
    static QString webHostsKey();
    static QString shortLinkDomainKey();
    static QString imageHostKey();
    // Development builds: "host" or "host:port" that stands in for port 443 of every Shopee host
    // (reached as an HTTP proxy).
    static QString standInKey();
    static std::optional<QNetworkProxy> standIn();
};

struct ShopeeSite {
    QString code;
    QString webHost;
    QString name;
    QString locale;
    QString timezone;

    bool operator==(const ShopeeSite &) const = default;

    static QList<ShopeeSite> all();
    static std::optional<ShopeeSite> withCode(const QString &code);

    QString wwwHost() const { return QStringLiteral("www.") + webHost; }
    QString liveHost() const { return QStringLiteral("live.") + webHost; }
    QString chatroomHost() const { return QStringLiteral("chatroom-live.") + webHost; }
    QString shortLinkHost() const;
    // "https://down-<code>.<image host>/file/<id>".
    QString imageURL(const QString &imageID) const;

    // A shop home page or share link as typed, checked to be on a Shopee site.
    static QUrl url(const QString &text);
    static ShopeeSite from(const QUrl &url);
    // A "uid:" identity as (site, user id); nothing for other texts; throws for a malformed one.
    static std::optional<std::pair<ShopeeSite, qint64>> savedIdentity(const QString &text);
    static QString identity(const ShopeeSite &site, qint64 uid);
    // A room's stored source as it was meant: rooms saved before identities were kept as typed
    // hold "https://uid:…", which is read as the identity behind it. Anything else is unchanged.
    static QString storedSource(const QString &source);
    // The receiver input of a room: its source, or the owner's identity on the source's site.
    static QString connectionInput(const QString &source, const std::optional<QString> &owner);
};

namespace ShopeeText {
// One positive decimal 64-bit integer written with ASCII digits only.
std::optional<qint64> positiveDecimal(const QString &text);
}
