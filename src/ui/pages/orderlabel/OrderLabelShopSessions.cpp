/*
 * Parses shop platform codes and hands out one process-wide session adapter, built on first use
 * over the shared registry.
 */
#include "OrderLabelShopSessions.h"

std::optional<OrderRemarkPlatform> OrderLabelShopSessions::platform(const QString &code)
{
    return OrderRemarkPlatforms::fromString(code);
}

OrderLabelShopSessions &OrderLabelShopSessions::application()
{
    static SellerCenterShopSessions sessions(MerchantRemarkSessionRegistry::shared());
    return sessions;
}
