/*
 * Decides which regional Shopee site a link belongs to, and converts between links and the saved
 * identity "uid:<code>:<uid>". ShopeeHosts::current() lays configured host names over the
 * defaults, and ShopeeSite::all() builds the site table from it on each call, so nothing is
 * cached. url() completes and checks a typed text, from() finds its site by host, and
 * connectionInput() uses both, or a saved identity, to produce the text to connect with. Failures
 * the user can correct are thrown as CommentError.
 */
#include "ShopeeSite.h"

#include "api/ClientConfiguration.h"
#include "core/FlexibleValues.h"
#include "core/CommentError.h"
#include "platform/BundleInfo.h"

namespace {
const QString notLinkText = QStringLiteral("请输入 Shopee 店铺主页或直播分享链接。");
const QString unknownSiteText = QStringLiteral("无法识别 Shopee 站点，请输入有效的店铺主页或直播分享链接。");
const QString invalidIdentityText = QStringLiteral("Shopee 主播标识无效，请重新输入店铺主页或直播分享链接。");
const QString invalidOwnerText = QStringLiteral("Shopee 主播 UID 无效。");
const QString uidPrefix = QStringLiteral("uid:");

// The order matters: ShopeeSite::all() pairs these with site codes by index, so moving an entry
// would give a site the host of another country. The length is also the number of names a
// configured list must have.
const QStringList defaultWebHosts = {
    QStringLiteral("shopee.com.br"), QStringLiteral("shopee.co.id"), QStringLiteral("shopee.vn"),
    QStringLiteral("shopee.co.th"),  QStringLiteral("shopee.la"),    QStringLiteral("shopee.tw"),
    QStringLiteral("shopee.ph"),     QStringLiteral("shopee.com.mx"), QStringLiteral("shopee.com.ar"),
    QStringLiteral("shopee.com.kh"), QStringLiteral("shopee.sg"),    QStringLiteral("shopee.com.my"),
};

QString configured(const QString &key)
{
    return trimmedUnicode(ClientConfiguration::configuredValue(key, QString(), ClientConfiguration::processEnvironment(key),
                                                               BundleInfo::infoDictionary()));
}

// A lower-case host name and nothing else.
bool isHostName(const QString &text)
{
    if (text.isEmpty() || text != text.toLower())
        return false;
    // Something like "shopee.sg:8080" or "shopee.sg/x" is a valid URL too, but its host is then
    // shorter than the text, so the comparison refuses it.
    const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
    return url.isValid() && url.host() == text && url.port() == -1;
}
} // namespace

QString ShopeeHosts::webHostsKey() { return QStringLiteral("NIMBREL_SHOPEE_WEB_HOSTS"); }
QString ShopeeHosts::shortLinkDomainKey() { return QStringLiteral("NIMBREL_SHOPEE_SHORT_LINK_DOMAIN"); }
QString ShopeeHosts::imageHostKey() { return QStringLiteral("NIMBREL_SHOPEE_IMAGE_HOST"); }
QString ShopeeHosts::standInKey() { return QStringLiteral("NIMBREL_SHOPEE_HOSTS"); }

ShopeeHosts ShopeeHosts::current()
{
    // Starts from the defaults and replaces each of the three settings independently, so one bad
    // value does not discard the others.
    ShopeeHosts hosts{defaultWebHosts, QStringLiteral("shp.ee"), QStringLiteral("img.susercontent.com")};
    // Twelve names in table order, or the defaults.
    const QStringList web = configured(webHostsKey()).split(u',', Qt::SkipEmptyParts);
    // The list is taken whole or not at all: eleven names, or one that is not a plain host name,
    // keep all the defaults. Names are not trimmed singly, so a space after a comma is enough to
    // refuse the list.
    if (web.size() == defaultWebHosts.size() && std::all_of(web.cbegin(), web.cend(), isHostName))
        hosts.webHosts = web;
    if (const QString domain = configured(shortLinkDomainKey()); isHostName(domain))
        hosts.shortLinkDomain = domain;
    if (const QString image = configured(imageHostKey()); isHostName(image))
        hosts.imageHost = image;
    return hosts;
}

// Gives an HTTP proxy from the configuration, and nothing in a production build or when the
// setting is empty or malformed.
std::optional<QNetworkProxy> ShopeeHosts::standIn()
{
    if (BundleInfo::isProduction())
        return std::nullopt;
    const QString text = configured(standInKey());
    if (text.isEmpty())
        return std::nullopt;
    // The scheme is added only so that QUrl can split host and port: "localhost:8888" gives that
    // host and port 8888. A path, even a single slash, or user info makes the setting invalid.
    const QUrl url(QStringLiteral("http://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(443)));
}

QList<ShopeeSite> ShopeeSite::all()
{
    // One snapshot serves the whole table, so its sites come from the same configuration.
    // current() guarantees twelve web hosts, which keeps the indexes up to 11 in range.
    const ShopeeHosts hosts = ShopeeHosts::current();
    const auto site = [&](int index, const char16_t *code, const char16_t *name, const char16_t *locale,
                          const char16_t *timezone) {
        return ShopeeSite{QString::fromUtf16(code), hosts.webHosts[index], QString::fromUtf16(name),
                          QString::fromUtf16(locale), QString::fromUtf16(timezone)};
    };
    return {
        site(0, u"br", u"巴西站", u"pt-BR", u"America/Sao_Paulo"),
        site(1, u"id", u"印度尼西亚站", u"id-ID", u"Asia/Jakarta"),
        site(2, u"vn", u"越南站", u"vi-VN", u"Asia/Ho_Chi_Minh"),
        site(3, u"th", u"泰国站", u"th-TH", u"Asia/Bangkok"),
        site(4, u"la", u"老挝站", u"lo-LA", u"Asia/Vientiane"),
        site(5, u"tw", u"台湾站", u"zh-TW", u"Asia/Taipei"),
        site(6, u"ph", u"菲律宾站", u"en-PH", u"Asia/Manila"),
        site(7, u"mx", u"墨西哥站", u"es-MX", u"America/Mexico_City"),
        site(8, u"ar", u"阿根廷站", u"es-AR", u"America/Argentina/Buenos_Aires"),
        site(9, u"kh", u"柬埔寨站", u"km-KH", u"Asia/Phnom_Penh"),
        site(10, u"sg", u"新加坡站", u"en-SG", u"Asia/Singapore"),
        site(11, u"my", u"马来西亚站", u"en-MY", u"Asia/Kuala_Lumpur"),
    };
}

// The comparison is exact and the codes are lower case, so callers must lower-case user input
// first, as savedIdentity does.
std::optional<ShopeeSite> ShopeeSite::withCode(const QString &code)
{
    for (const ShopeeSite &site : all()) {
        if (site.code == code)
            return site;
    }
    return std::nullopt;
}

// With the default domain, site "sg" gives "sg.shp.ee".
QString ShopeeSite::shortLinkHost() const { return code + u'.' + ShopeeHosts::current().shortLinkDomain; }

QString ShopeeSite::imageURL(const QString &imageID) const
{
    return QStringLiteral("https://down-") + code + u'.' + ShopeeHosts::current().imageHost + QStringLiteral("/file/") +
           imageID;
}

QUrl ShopeeSite::url(const QString &text)
{
    QString trimmed = trimmedUnicode(text);
    if (!trimmed.contains(QStringLiteral("://")))
        trimmed.prepend(QStringLiteral("https://"));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        throw CommentError(notLinkText);
    // Called for its exception alone: a URL returned from here belongs to a known site.
    from(url);
    return url;
}

ShopeeSite ShopeeSite::from(const QUrl &url)
{
    const QString host = url.host().toLower();
    // An explicit port 443 counts the same as no port. Another scheme or port, or a user name or
    // password, is reported as an unknown site even when the host is right.
    const bool acceptable = url.scheme().toLower() == u"https" && (url.port() == -1 || url.port() == 443) &&
                            url.userName().isEmpty() && url.password().isEmpty() && !host.isEmpty();
    if (acceptable) {
        const QString shortDomain = ShopeeHosts::current().shortLinkDomain;
        for (const ShopeeSite &site : all()) {
            if (host == site.webHost || host == site.wwwHost() || host == site.liveHost() ||
                host == site.code + u'.' + shortDomain)
                return site;
        }
    }
    throw CommentError(unknownSiteText);
}

std::optional<qint64> ShopeeText::positiveDecimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // toLongLong alone would accept a sign or surrounding spaces, as in "+5", so only the digits 0
    // to 9 are let through. It still catches overflow below, and zero is refused by the lower
    // bound.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

// Returns nothing when the text is not an identity at all, so the caller can try it as a link;
// throws when it has the prefix but a bad code or uid.
std::optional<std::pair<ShopeeSite, qint64>> ShopeeSite::savedIdentity(const QString &text)
{
    const QString trimmed = trimmedUnicode(text);
    if (!trimmed.startsWith(uidPrefix))
        return std::nullopt;
    const QStringList parts = trimmed.split(u':');
    // The two-part form "uid:123" has no code and stands for the "tw" site, while "uid:SG:123"
    // gives "sg" and 123. Any other number of parts leaves the code empty, which no site has, so
    // it throws below.
    const QString code = parts.size() == 2 ? QStringLiteral("tw") : parts.size() == 3 ? parts[1].toLower() : QString();
    const auto site = withCode(code);
    const auto uid = ShopeeText::positiveDecimal(parts.last());
    if (!site || !uid)
        throw CommentError(invalidIdentityText);
    return std::pair{*site, *uid};
}

// Writes the three-part form, which savedIdentity reads back to the same site and uid when the uid
// is positive.
QString ShopeeSite::identity(const ShopeeSite &site, qint64 uid)
{
    return uidPrefix + site.code + u':' + QString::number(uid);
}

QString ShopeeSite::storedSource(const QString &source)
{
    static const QString scheme = QStringLiteral("https://");
    const QString trimmed = trimmedUnicode(source);
    if (!trimmed.startsWith(scheme, Qt::CaseInsensitive))
        return source;
    const QString rest = trimmed.mid(scheme.size());
    return rest.startsWith(uidPrefix) ? rest : source;
}

QString ShopeeSite::connectionInput(const QString &stored, const std::optional<QString> &owner)
{
    const QString source = storedSource(stored);
    // The site is worked out even when no owner is given, so an invalid source throws here before
    // anything is returned.
    const ShopeeSite site = [&] {
        if (const auto saved = savedIdentity(source))
            return saved->first;
        return from(url(source));
    }();
    if (!owner || owner->isEmpty())
        return source;
    const auto uid = ShopeeText::positiveDecimal(*owner);
    if (!uid)
        throw CommentError(invalidOwnerText);
    return identity(site, *uid);
}
