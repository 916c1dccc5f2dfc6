/*
 * Carries out the work on a merchant's shops: selecting, adding, removing, moving to another
 * region and signing in again. Selecting and adding are single registry calls, followed by a
 * refresh or an error report through the hooks. The other three are coroutines that go through
 * dropLogin(), which releases the shop, clears its login and then runs the registry step it was
 * handed. They set m_working for their duration and signal the change at both ends. After each
 * wait they check the shared alive flag before touching the manager again.
 */
#include "MerchantShopManager.h"

#include "core/AppText.h"
#include "core/DetachedTask.h"

const QString MerchantShopManager::removedText = QStringLiteral("已移除本机店铺及其登录信息");
const QString MerchantShopManager::regionChangedText = QStringLiteral("已切换到 {0} 站点，请完成商家登录");

MerchantShopManager::MerchantShopManager(MerchantRemarkSessionRegistry &registry, Hooks hooks)
    : m_registry(registry), m_hooks(std::move(hooks))
{
}

// Running coroutines hold their own share of this flag, so they can still read it once the manager
// is gone.
MerchantShopManager::~MerchantShopManager() { *m_alive = false; }

void MerchantShopManager::readShops(const QString &userId, OrderRemarkPlatform platform)
{
    m_savedShops = m_registry.shops(userId, platform);
}

void MerchantShopManager::forget()
{
    m_savedShops.clear();
    // Falls back to the legacy session rather than to an empty ID. The registry is left as it is.
    m_activeShopID = kLegacySessionID;
    m_boundIdentity.reset();
}

void MerchantShopManager::dismissPicker()
{
    if (isBusy())
        return;
    m_pickerPresented = false;
    m_work.changed();
}

bool MerchantShopManager::select(const MerchantRemarkSessionKey &key)
{
    // Tells the merchant to wait, whereas add() refuses without a word.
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
    // Reached only when the registry took the selection; after an exception the view keeps what it
    // showed.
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
    // Normalized before comparing, so another spelling of the region already set is no change. An
    // empty result means either that or that shop work is running.
    const QString code = MerchantRemarkSessionRegistry::normalizeRegion(region);
    if (m_registry.region(key) == code)
        return std::nullopt;
    return code;
}

QCoro::Task<void> MerchantShopManager::remove(MerchantRemarkSessionKey key)
{
    if (isBusy())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_working = true;
    m_work.changed();
    // Only the removed shop's reading stops; another selected shop keeps being read. The notice
    // promises the login is gone too: it goes while the registry still knows the shop.
    MerchantRemarkSessionRegistry *registry = &m_registry;
    // The step captures the registry and not this, so it does not need the manager to stay alive;
    // the registry must outlive it.
    auto dropping = dropLogin(key, [registry, key] { return registry->removeSession(key); });
    const std::exception_ptr failure = (co_await std::move(dropping)).failure;
    if (!*alive)
        co_return;
    if (failure) {
        // On failure the shop is not forgotten and the removal notice is not shown.
        m_hooks.report(failure);
    } else {
        if (m_work.forget)
            m_work.forget(key);
        // Without an isShown hook the shop counts as shown. For a shop that is not on view the
        // list and notice are left alone, although forget has already run.
        if (!m_work.isShown || m_work.isShown(key)) {
            m_hooks.refresh();
            m_work.notify(removedText, true);
        }
    }
    m_working = false;
    m_work.changed();
}

bool MerchantShopManager::changeRegion(const MerchantRemarkSessionKey &key, const QString &region)
{
    const std::optional<QString> code = regionChange(key, region);
    if (!code)
        return false;
    // Both flags go up before the coroutine starts, so listeners to changed() already see the work
    // as running.
    m_working = true;
    m_regionChangeRunning = true;
    m_work.changed();
    // The coroutine takes its arguments by value, because key refers to the caller's object and
    // the work can outlast this call.
    detach(runRegionChange(key, *code));
    return true;
}

QCoro::Task<void> MerchantShopManager::runRegionChange(MerchantRemarkSessionKey key, QString region)
{
    const std::shared_ptr<bool> alive = m_alive;
    // A shop that is not being read changes without stopping the selected shop's reading, and
    // only the changed shop's own login goes.
    MerchantRemarkSessionRegistry *registry = &m_registry;
    auto dropping = dropLogin(key, [registry, key, region] { return rebindInRegion(registry, key, region); });
    const std::exception_ptr failure = (co_await std::move(dropping)).failure;
    if (!*alive)
        co_return;
    // Done before the new login is asked for: a page opens no seller centre while shop work runs.
    m_working = false;
    m_regionChangeRunning = false;
    if (failure) {
        // Refreshed on failure as well, since the login may already be cleared when a later step
        // throws.
        m_hooks.refresh();
        m_hooks.report(failure);
    } else if (m_work.isSelected(key)) {
        // If the merchant has moved to another shop meanwhile, no sign-in opens and no notice
        // appears; only changed() goes out.
        m_hooks.refresh();
        m_work.openSignIn();
        m_work.notify(AppText::fill(regionChangedText, {region}), false);
    }
    m_work.changed();
}

QCoro::Task<MerchantShopManager::Dropped> MerchantShopManager::dropLogin(MerchantRemarkSessionKey key,
                                                                         std::function<QCoro::Task<void>()> next)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Released first, so that the shop is let go before its login is cleared.
    if (m_work.release)
        m_work.release(key);
    std::exception_ptr failure;
    try {
        auto clearing = m_work.clearLogin(key);
        co_await std::move(clearing);
        // If the manager went away during the clearing, the next step is skipped and failure stays
        // empty. Callers must therefore check their alive flag before reading an empty failure as
        // success.
        if (*alive) {
            auto nextStep = next();
            co_await std::move(nextStep);
        }
    } catch (...) {
        // Handed back as a value instead of thrown on, so that callers can check the alive flag
        // first and then reset their working state on failure too.
        failure = std::current_exception();
    }
    co_return Dropped{failure};
}

QCoro::Task<bool> MerchantShopManager::signInAgain(MerchantRemarkSessionKey key)
{
    if (isBusy())
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    m_working = true;
    m_work.changed();
    MerchantRemarkSessionRegistry *registry = &m_registry;
    auto dropping = dropLogin(key, [registry, key] { return rebindForLogin(registry, key); });
    const std::exception_ptr failure = (co_await std::move(dropping)).failure;
    if (!*alive)
        co_return false;
    if (failure) {
        // The login may be gone although the binding could not be kept: show what the registry holds.
        m_hooks.refresh();
        m_hooks.report(failure);
    }
    m_working = false;
    m_work.changed();
    // True only when the login was cleared and the shop rebound; a busy or destroyed manager gives
    // false, as a failure does.
    co_return !failure;
}

QCoro::Task<void> MerchantShopManager::rebindForLogin(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key)
{
    // Read before the clearing so that the binding can be put back afterwards. A shop without one
    // gets nothing restored and is not marked expired.
    const std::optional<MerchantRemarkShopIdentity> previous = registry->identity(key);
    auto rebinding = registry->clearForRebinding(key);
    co_await std::move(rebinding);
    if (previous) {
        registry->saveBinding(*previous, key);
        registry->markExpired(key);
    }
    // The shop becomes the selected one even if it had no binding, unlike in rebindInRegion(),
    // which leaves the selection alone.
    registry->selectSession(key);
}

QCoro::Task<void> MerchantShopManager::rebindInRegion(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key,
                                                       QString region)
{
    // The shop stays what it was, under its name, marked for a new login: an unbound shop would be
    // discarded as soon as the merchant switched to another one.
    const std::optional<MerchantRemarkShopIdentity> previous = registry->identity(key);
    auto rebinding = registry->clearForRebinding(key);
    co_await std::move(rebinding);
    if (previous) {
        registry->saveBinding(*previous, key);
        registry->markExpired(key);
    }
    // Comes last: if the clearing or the rebinding throws, the region is not changed.
    registry->setRegion(region, key);
}
