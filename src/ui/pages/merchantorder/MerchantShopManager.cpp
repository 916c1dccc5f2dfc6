#include "MerchantShopManager.h"

MerchantShopManager::MerchantShopManager(MerchantRemarkSessionRegistry &registry, Hooks hooks)
    : m_registry(registry), m_hooks(std::move(hooks))
{
}

void MerchantShopManager::readShops(const QString &userId, OrderRemarkPlatform platform)
{
    m_savedShops = m_registry.shops(userId, platform);
}

void MerchantShopManager::forget()
{
    m_savedShops.clear();
    m_activeShopID = kLegacySessionID;
    m_boundIdentity.reset();
}

bool MerchantShopManager::select(const MerchantRemarkSessionKey &key)
{
    if (isBusy()) {
        m_hooks.showWait();
        return false;
    }
    try {
        m_registry.selectSession(key);
    } catch (...) {
        m_hooks.report(std::current_exception());
        return false;
    }
    m_hooks.refresh();
    return true;
}

bool MerchantShopManager::add(const QString &userId, OrderRemarkPlatform platform)
{
    if (isBusy())
        return false;
    try {
        m_registry.createSession(userId, platform);
    } catch (...) {
        m_hooks.report(std::current_exception());
        return false;
    }
    m_hooks.refresh();
    return true;
}

std::optional<QString> MerchantShopManager::regionChange(const MerchantRemarkSessionKey &key, const QString &region) const
{
    if (isBusy())
        return std::nullopt;
    const QString code = MerchantRemarkSessionRegistry::normalizeRegion(region);
    if (m_registry.region(key) == code)
        return std::nullopt;
    return code;
}

QCoro::Task<void> MerchantShopManager::rebindForLogin(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key)
{
    const std::optional<MerchantRemarkShopIdentity> previous = registry->identity(key);
    auto rebinding = registry->clearForRebinding(key);
    co_await std::move(rebinding);
    if (previous) {
        registry->saveBinding(*previous, key);
        registry->markExpired(key);
    }
    registry->selectSession(key);
}

QCoro::Task<void> MerchantShopManager::rebindInRegion(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key,
                                                       QString region)
{
    auto rebinding = registry->clearForRebinding(key);
    co_await std::move(rebinding);
    registry->setRegion(region, key);
}
