/*
 * Decides which web hosts belong to the TikTok and Shopee seller centres, builds the addresses to
 * open there, and judges whether a given URL may be visited or already shows the wanted shop
 * region. All of this draws on SellerCenterHosts::current(), which is fixed at its first use from
 * the built-in names or, outside production, from an environment variable. Shopee tells regions
 * apart by host, TikTok by the shop_region query item, so the two platforms take different
 * branches throughout.
 */
#include "sellercenter/SellerCenterPlatform.h"

#include "platform/BundleInfo.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <stdexcept>

namespace {
const QString kTikTok = QStringLiteral("tiktok");
const QString kShopee = QStringLiteral("shopee");
const QString kHttps = QStringLiteral("https");
const QString kShopRegionItem = QStringLiteral("shop_region");
const QString kShopeeOrderPath = QStringLiteral("/portal/sale/order");
const char kHostsOverrideVariable[] = "NIMBREL_SELLER_CENTER_HOSTS";

QString regionCode(const QString &region) { return region.trimmed().toUpper(); }

QUrl httpsRoot(const QString &host)
{
    QUrl url;
    url.setScheme(kHttps);
    url.setHost(host);
    url.setPath(QStringLiteral("/"));
    return url;
}
} // namespace

namespace OrderRemarkPlatforms {
QString toString(OrderRemarkPlatform platform) { return platform == OrderRemarkPlatform::tiktok ? kTikTok : kShopee; }

// The match is exact, including case: "tiktok" is accepted, while the display word "TikTok" gives
// nullopt.
std::optional<OrderRemarkPlatform> fromString(const QString &rawValue)
{
    if (rawValue == kTikTok)
        return OrderRemarkPlatform::tiktok;
    if (rawValue == kShopee)
        return OrderRemarkPlatform::shopee;
    return std::nullopt;
}

QString displayWord(OrderRemarkPlatform platform)
{
    return platform == OrderRemarkPlatform::tiktok ? QStringLiteral("TikTok") : QStringLiteral("Shopee");
}

QUrl workbenchURL(OrderRemarkPlatform platform)
{
    const SellerCenterHosts &hosts = SellerCenterHosts::current();
    return httpsRoot(platform == OrderRemarkPlatform::tiktok ? hosts.tiktokSeller : hosts.shopeeSellerHost(QStringLiteral("SG")));
}

// For Shopee the region selects the host, and an empty or unknown one ends at the first host of
// the list. For TikTok the host stays the same and the region goes into the query, with SG for an
// empty one: " my " becomes shop_region=MY. An unknown TikTok region is passed on as it is.
QUrl sellerCenterURL(OrderRemarkPlatform platform, const QString &region)
{
    const QString code = regionCode(region);
    if (platform == OrderRemarkPlatform::shopee) {
        QUrl url = httpsRoot(SellerCenterHosts::current().shopeeSellerHost(code));
        url.setPath(kShopeeOrderPath);
        return url;
    }
    QUrl url = workbenchURL(platform);
    QUrlQuery query;
    query.addQueryItem(kShopRegionItem, code.isEmpty() ? QStringLiteral("SG") : code);
    url.setQuery(query);
    return url;
}
} // namespace OrderRemarkPlatforms

// The two Shopee lists run parallel to kSellerCenterRegions: the entry at a region's index belongs
// to that region. A new region needs an entry at the same position in each of them, since
// withOverrides writes by that index.
SellerCenterHosts SellerCenterHosts::builtIn()
{
    SellerCenterHosts hosts;
    hosts.tiktokSeller = QStringLiteral("seller.tiktokglobalshop.com");
    hosts.tiktokShopDomain = QStringLiteral("tiktokglobalshop.com");
    hosts.tiktokDomain = QStringLiteral("tiktok.com");
    hosts.shopeeAccount = QStringLiteral("accounts.shopee.com");
    hosts.shopeeSeller = {QStringLiteral("seller.shopee.sg"), QStringLiteral("seller.shopee.com.my"),
                          QStringLiteral("seller.shopee.co.th"), QStringLiteral("banhang.shopee.vn"),
                          QStringLiteral("seller.shopee.ph"), QStringLiteral("seller.shopee.co.id"),
                          QStringLiteral("seller.shopee.com.kh")};
    hosts.shopeeDomain = {QStringLiteral("shopee.sg"), QStringLiteral("shopee.com.my"), QStringLiteral("shopee.co.th"),
                          QStringLiteral("shopee.vn"), QStringLiteral("shopee.ph"), QStringLiteral("shopee.co.id"),
                          QStringLiteral("shopee.com.kh")};
    return hosts;
}

// The position of a name is its meaning, because withOverrides branches on the index: 0 to 3 are
// the single hosts, then come the Shopee sellers by region, then the Shopee domains by region.
// Changing the order here means changing the branches there.
QStringList SellerCenterHosts::roleNames()
{
    QStringList roles = {QStringLiteral("tiktok-seller"), QStringLiteral("tiktok-shop-domain"),
                         QStringLiteral("tiktok-domain"), QStringLiteral("shopee-account")};
    for (const QString &region : kSellerCenterRegions)
        roles << QStringLiteral("shopee-seller-") + region.toLower();
    for (const QString &region : kSellerCenterRegions)
        roles << QStringLiteral("shopee-domain-") + region.toLower();
    return roles;
}

// Reads pairs such as "tiktok-seller=shop.example.test", separated by commas, over the built-in
// names. Roles must match in case, hosts are lowered, and the later of two pairs for one role
// wins. One bad pair throws and so discards all of them.
SellerCenterHosts SellerCenterHosts::withOverrides(const QString &overrides)
{
    // Host names only: no scheme, port, path or wildcard can slip in.
    static const QRegularExpression hostName(QStringLiteral("^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$"));
    SellerCenterHosts hosts = builtIn();
    const QStringList roles = roleNames();
    for (const QString &pair : overrides.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString role = pair.left(equals).trimmed();
        const QString host = pair.mid(equals + 1).trimmed().toLower();
        const qsizetype index = roles.indexOf(role);
        // A pair without "=" gives -1 and one with an empty role gives 0, so both fail the first
        // test. The pattern needs at least one dot, which rules out "localhost", and 253
        // characters is the longest DNS name in text form.
        if (equals <= 0 || index < 0 || host.size() > 253 || !hostName.match(host).hasMatch())
            throw std::invalid_argument("bad seller-centre host override");
        // With seven regions, index 5 is the second seller host (5 - 4 = 1) and index 12 the
        // second domain (12 - 4 - 7 = 1).
        if (index == 0)
            hosts.tiktokSeller = host;
        else if (index == 1)
            hosts.tiktokShopDomain = host;
        else if (index == 2)
            hosts.tiktokDomain = host;
        else if (index == 3)
            hosts.shopeeAccount = host;
        else if (index < 4 + kSellerCenterRegions.size())
            hosts.shopeeSeller[index - 4] = host;
        else
            hosts.shopeeDomain[index - 4 - kSellerCenterRegions.size()] = host;
    }
    return hosts;
}

// Computed once, so changing the variable after the first call has no effect. In production it is
// not consulted; elsewhere a bad value is logged and the built-in hosts are used whole.
const SellerCenterHosts &SellerCenterHosts::current()
{
    static const SellerCenterHosts hosts = [] {
        if (!BundleInfo::isProduction() && qEnvironmentVariableIsSet(kHostsOverrideVariable)) {
            try {
                return withOverrides(qEnvironmentVariable(kHostsOverrideVariable));
            } catch (const std::invalid_argument &) {
                qWarning("NIMBREL_SELLER_CENTER_HOSTS ignored: it names an unknown role or a bad host");
            }
        }
        return builtIn();
    }();
    return hosts;
}

// Ignores case but does not trim, so callers pass a clean code. An unknown region falls back to
// the first host rather than to an empty one.
QString SellerCenterHosts::shopeeSellerHost(const QString &region) const
{
    const qsizetype index = kSellerCenterRegions.indexOf(region.toUpper());
    return shopeeSeller.value(index < 0 ? 0 : index);
}

// Each known host matches exactly, but subdomains count only under the TikTok domain and the
// Shopee domains. The comparison respects case, so the host must already be in lower case.
bool SellerCenterHosts::isAllowedSellerCenterHost(const QString &host) const
{
    if (host.isEmpty())
        return false;
    QStringList exact = {tiktokSeller, tiktokShopDomain, tiktokDomain, shopeeAccount};
    exact << shopeeSeller << shopeeDomain;
    if (exact.contains(host))
        return true;
    QStringList domains = {tiktokDomain};
    domains << shopeeDomain;
    for (const QString &domain : domains) {
        // The dot in front keeps the match at a label boundary: "seller.shopee.sg" ends with
        // ".shopee.sg", "myshopee.sg" does not.
        if (host.endsWith(QLatin1Char('.') + domain))
            return true;
    }
    return false;
}

namespace SellerCenterNavigation {
bool isAllowed(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLower() != kHttps)
        return false;
    // QUrl reports -1 when the URL names no port, which for https means 443.
    if (url.port() != -1 && url.port() != 443)
        return false;
    return SellerCenterHosts::current().isAllowedSellerCenterHost(url.host().toLower());
}

// Tells whether a URL already belongs to the platform's seller centre for this region; the path is
// not compared. For Shopee the host alone decides. For TikTok a missing or empty shop_region
// counts as a match, because such a URL names no other region, while shop_region=my matches "MY"
// and not "SG".
bool sameSellerCenterPage(const QUrl &url, OrderRemarkPlatform platform, const QString &region)
{
    if (!url.isValid() || url.scheme().toLower() != kHttps || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    const SellerCenterHosts &hosts = SellerCenterHosts::current();
    if (platform == OrderRemarkPlatform::tiktok) {
        if (host != hosts.tiktokSeller)
            return false;
        const QUrlQuery query(url);
        if (!query.hasQueryItem(kShopRegionItem))
            return true;
        const QString value = query.queryItemValue(kShopRegionItem, QUrl::FullyDecoded);
        return value.isEmpty() || value.toUpper() == region.toUpper();
    }
    return host == hosts.shopeeSellerHost(region.toUpper());
}
} // namespace SellerCenterNavigation
