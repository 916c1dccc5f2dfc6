#pragma once

#include "sellercenter/MerchantRemarkSessionRegistry.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

// The shop operations both seller-centre pages run over the session registry (choose, add, log in
// again, change region). Each page keeps what is its own: when its shop work counts as busy, how it
// tells the merchant to wait, how it reports a failure and how it re-reads its shops. The registry
// steps, and their order, live here once. UI thread only.
class MerchantShopSessions {
public:
    struct Hooks {
        std::function<bool()> isBusy;
        std::function<void()> showWait;
        std::function<void(std::exception_ptr)> report;
        std::function<void()> refresh;
    };

    MerchantShopSessions(MerchantRemarkSessionRegistry &registry, Hooks hooks);

    MerchantRemarkSessionRegistry &registry() const { return m_registry; }
    bool isBusy() const { return m_hooks.isBusy(); }

    // False when busy (the merchant is told to wait) or the registry refused (reported).
    bool select(const MerchantRemarkSessionKey &key);
    // Saves a new shop, not yet logged in, as the selected one. False when busy or refused.
    bool add(const QString &userId, OrderRemarkPlatform platform);
    // The region a change asks for, or nothing while busy or when the shop already has it.
    std::optional<QString> regionChange(const MerchantRemarkSessionKey &key, const QString &region) const;

    // After the page dropped the shop's seller-centre login: the shop stays listed, marked for a
    // new login that only the same shop may bind, and becomes the selected one. The registry, not
    // the page, must outlive the run.
    static QCoro::Task<void> rebindForLogin(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key);
    // After the page dropped the shop's seller-centre login: the shop forgets its binding and keeps
    // the new region.
    static QCoro::Task<void> rebindInRegion(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key,
                                            QString region);

private:
    MerchantRemarkSessionRegistry &m_registry;
    Hooks m_hooks;
};
