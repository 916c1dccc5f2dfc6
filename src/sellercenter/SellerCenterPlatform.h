#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The seller-centre platforms, coded as "tiktok" and "shopee".
enum class OrderRemarkPlatform { tiktok, shopee };

namespace OrderRemarkPlatforms {
inline constexpr OrderRemarkPlatform all[] = {OrderRemarkPlatform::tiktok, OrderRemarkPlatform::shopee};
QString toString(OrderRemarkPlatform platform);
std::optional<OrderRemarkPlatform> fromString(const QString &rawValue);
// "TikTok" or "Shopee": what window titles and messages show.
QString displayWord(OrderRemarkPlatform platform);
// The seller centre's start page.
QUrl workbenchURL(OrderRemarkPlatform platform);
// The order-list page for a shop of that region.
QUrl sellerCenterURL(OrderRemarkPlatform platform, const QString &region);
} // namespace OrderRemarkPlatforms

// The seven Shopee regions, in table order.
inline const QStringList kSellerCenterRegions = {QStringLiteral("SG"), QStringLiteral("MY"), QStringLiteral("TH"),
                                                 QStringLiteral("VN"), QStringLiteral("PH"), QStringLiteral("ID"),
                                                 QStringLiteral("KH")};

// The seller-centre host names, one table named by role. Development builds may rename them
// (names only, port 443 stays) through NIMBREL_SELLER_CENTER_HOSTS: "role=host,role=host…" with
// the roles of roleNames().
struct SellerCenterHosts {
    QString tiktokSeller;                 // the TikTok Shop global seller-centre host
    QString tiktokShopDomain;             // the domain directly above it
    QString tiktokDomain;                 // TikTok's own main domain
    QString shopeeAccount;                // the Shopee sign-in host
    QStringList shopeeSeller;             // per region, in kSellerCenterRegions order
    QStringList shopeeDomain;             // per region, in kSellerCenterRegions order

    static const SellerCenterHosts &current();
    static SellerCenterHosts builtIn();
    // Applies "role=host,…" to the built-in table; throws std::invalid_argument on a bad role or name.
    static SellerCenterHosts withOverrides(const QString &overrides);
    static QStringList roleNames();

    // The Shopee seller host of a region; any region outside the table gets the SG host.
    QString shopeeSellerHost(const QString &region) const;
    // The 18 exact hosts and the 8 domains whose subdomains are allowed.
    bool isAllowedSellerCenterHost(const QString &lowerCaseHost) const;
};

namespace SellerCenterNavigation {
// https, port 443 or none, and an allowed host.
bool isAllowed(const QUrl &url);
// True when the page already shows that region's seller centre (no reload needed).
bool sameSellerCenterPage(const QUrl &url, OrderRemarkPlatform platform, const QString &region);
} // namespace SellerCenterNavigation
