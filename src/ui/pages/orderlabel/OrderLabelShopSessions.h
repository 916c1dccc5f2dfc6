#pragma once

#include "sellercenter/MerchantRemarkSessionRegistry.h"
#include "sellercenter/SellerCenterPlatform.h"

#include <QString>
#include <optional>

// What the editor needs of the seller-centre session registry: the selected shop session per
// user and platform, and an exclusive execution on a session while a test print runs. Tests put
// a recording double here.
class OrderLabelShopSessions {
public:
    virtual ~OrderLabelShopSessions() = default;
    virtual MerchantRemarkSessionKey activeKey(const QString &userId, OrderRemarkPlatform platform) const = 0;
    virtual void beginExecution(const MerchantRemarkSessionKey &key) = 0;
    virtual void finishExecution(const MerchantRemarkSessionKey &key) = 0;

    // The seller-centre platform of a shop-bound editor ("tiktok" or "shopee"); none for others.
    static std::optional<OrderRemarkPlatform> platform(const QString &code);
    // The application's seller-centre registry.
    static OrderLabelShopSessions &application();
};

// The editor's view of the seller-centre registry.
class SellerCenterShopSessions : public OrderLabelShopSessions {
public:
    explicit SellerCenterShopSessions(MerchantRemarkSessionRegistry &registry) : m_registry(registry) {}
    MerchantRemarkSessionKey activeKey(const QString &userId, OrderRemarkPlatform platform) const override
    {
        return m_registry.activeKey(userId, platform);
    }
    void beginExecution(const MerchantRemarkSessionKey &key) override { m_registry.beginExecution(key); }
    void finishExecution(const MerchantRemarkSessionKey &key) override { m_registry.finishExecution(key); }

private:
    MerchantRemarkSessionRegistry &m_registry;
};
