// The order remark page model: shop binding and the seller-centre workbench.
#include "OrderRemarkViewModel.h"

#include "OrderRemarkCommon.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "sellercenter/SellerCenterBridge.h"

#include <QTimer>
#include <algorithm>
#include <limits>

using namespace OrderRemarkCommon;

// ---- shops and workbench ----

MerchantRemarkWorkbenchStatusProviding *OrderRemarkViewModel::statusProvider() const
{
    // Gives null when the executor in use does not also implement this interface, so
    // refreshWorkbenchReadiness() tests the pointer and treats such an executor as never ready.
    return dynamic_cast<MerchantRemarkWorkbenchStatusProviding *>(m_executor);
}

MerchantRemarkSessionClearing *OrderRemarkViewModel::sessionClearing() const
{
    return dynamic_cast<MerchantRemarkSessionClearing *>(m_executor);
}

// Names a given shop of the current account and platform, active or not; currentActiveKey() asks
// the registry which shop is the active one.
MerchantRemarkSessionKey OrderRemarkViewModel::keyOf(const QString &shopId) const
{
    return {m_currentUserId.trimmed(), m_activePlatform, shopId};
}

MerchantRemarkSessionKey OrderRemarkViewModel::currentActiveKey() const
{
    return m_sessionRegistry.activeKey(m_currentUserId, m_activePlatform);
}

// The run, the shop manager's own work and the registry's busy mark each block shop changes. The
// shop manager gets this same test through its constructor callback.
bool OrderRemarkViewModel::isShopBusy() const
{
    return m_run.isExecuting || m_shops.isWorking() || m_sessionRegistry.isBusy(m_currentUserId, m_activePlatform);
}

void OrderRemarkViewModel::refreshBoundShopIdentity()
{
    // The order matters: the saved shops, the active id and the binding are all read by
    // refreshWorkbenchReadiness(), so they have to be fresh before it runs. Without an account,
    // the binding, the ready shop and the problem text are dropped together.
    m_shops.readShops(m_currentUserId, m_activePlatform);
    m_shops.setActiveShopID(currentActiveKey().localSessionID);
    if (!m_currentUserId.isEmpty()) {
        m_shops.readBinding(currentActiveKey());
        refreshWorkbenchReadiness();
    } else {
        m_shops.forgetBinding();
        m_readyShopIdentity.reset();
        m_workbenchProblem.clear();
    }
    Q_EMIT changed();
}

// Works out whether the workbench is signed in to the shop bound here. Nothing is ready without an
// account, a binding and an executor that can report its workbench.
void OrderRemarkViewModel::refreshWorkbenchReadiness()
{
    std::optional<MerchantRemarkShopIdentity> ready;
    QString problem;
    const std::optional<MerchantRemarkShopIdentity> &bound = m_shops.boundIdentity();
    if (!m_currentUserId.isEmpty() && bound) {
        if (MerchantRemarkWorkbenchStatusProviding *provider = statusProvider()) {
            auto shown = provider->workbenchShopIdentity(m_currentUserId, m_activePlatform);
            // Signed in through a window this page did not open (Order Printing's): the session's
            // page said so to the store the page's own executor works, and no write found the
            // login gone since.
            const QList<MerchantShopProfile> &shops = m_shops.savedShops();
            // A login marked as required on the active shop rules out the store's answer below,
            // which could still name the shop as signed in.
            const bool refused = std::any_of(shops.cbegin(), shops.cend(), [this](const MerchantShopProfile &shop) {
                return shop.id == m_shops.activeShopID() && shop.requiresLogin;
            });
            // The store is asked only when the executor had no answer and the page made that
            // executor itself; one passed to the constructor does not get this second source.
            if (!shown && m_ownedExecutor && !refused)
                shown = MerchantSellerCenterSessionStore::shared().signedInShop(currentActiveKey());
            // Being signed in is not enough. With shop A bound and the workbench on shop B the
            // keys differ, so ready stays empty and the run button stays locked.
            if (shown && shown->shopKey == bound->shopKey)
                ready = shown;
            // The order page says it the same way: the registry's own words.
            problem = provider->workbenchProblem(m_currentUserId, m_activePlatform);
        }
    }
    // Assigned on every path, so an account or binding that has gone also takes the old ready shop
    // and problem text with it.
    m_readyShopIdentity = ready;
    m_workbenchProblem = problem;
    Q_EMIT changed();
}

bool OrderRemarkViewModel::selectShop(const QString &shopId)
{
    return m_shops.select(keyOf(shopId));
}

void OrderRemarkViewModel::addShop()
{
    if (m_shops.add(m_currentUserId, m_activePlatform))
        openWorkbench();
}

QCoro::Task<void> OrderRemarkViewModel::clearWebsiteData(MerchantRemarkSessionKey key)
{
    // Two ways to clear: the active shop goes through the executor, which may have it open, and
    // other shops go through m_remover. An active shop whose executor cannot clear also falls
    // through to m_remover.
    if (currentActiveKey() == key) {
        // The open workbench shows this shop: the executor forgets it as it clears.
        m_executor->closeWorkbench(key.userId, key.platform);
        if (MerchantRemarkSessionClearing *clearing = sessionClearing()) {
            auto clearingTask = clearing->clearWorkbench(key.userId, key.platform);
            co_await std::move(clearingTask);
            // Stops here so that the remover does not clear the same shop a second time.
            co_return;
        }
    }
    if (m_remover)
    {
        auto removing = m_remover(key);
        co_await std::move(removing);
    }
}

QCoro::Task<void> OrderRemarkViewModel::removeShop(QString shopId)
{
    return m_shops.remove(keyOf(shopId));
}

void OrderRemarkViewModel::setShopRegion(const QString &shopId, const QString &region)
{
    m_shops.changeRegion(keyOf(shopId), region);
}

void OrderRemarkViewModel::openWorkbench()
{
    if (m_currentUserId.isEmpty()) {
        showNotice(QStringLiteral("缺少当前nimbrel账号"), OrderRemarkNoticeKind::error);
        return;
    }
    // Shop work in progress makes this a silent no-op, unlike the missing account above, which
    // posts a notice.
    if (m_shops.isWorking())
        return;
    const MerchantRemarkSessionKey key = currentActiveKey();
    try {
        m_executor->openWorkbench(key.userId, key.platform);
    } catch (...) {
        // Refreshed before the error is shown, so the page already reflects the binding as the
        // failed opening left it.
        refreshBoundShopIdentity();
        reportError(std::current_exception());
        return;
    }
    refreshBoundShopIdentity();
}

QCoro::Task<void> OrderRemarkViewModel::clearCurrentMerchantSessionAndOpen()
{
    if (m_currentUserId.isEmpty() || isShopBusy())
        co_return;
    QPointer<OrderRemarkViewModel> self(this);
    // Taken before the wait, because the account, platform or active shop may change while the
    // sign-in work runs.
    const MerchantRemarkSessionKey key = currentActiveKey();
    auto signingIn = m_shops.signInAgain(key);
    const bool done = co_await std::move(signingIn);
    if (!self || !done)
        co_return;
    // The shop keeps its binding, marked for a new login: the page says so, never "no shop bound".
    refreshBoundShopIdentity();
    // Opens the workbench only if the key from before the wait is still the active one; otherwise
    // it would open for a shop or account the user has since left.
    if (currentActiveKey() == key && !m_currentUserId.isEmpty()) {
        try {
            m_executor->openWorkbench(key.userId, key.platform);
            showNotice(QStringLiteral("已清除当前店铺会话，请重新登录"), OrderRemarkNoticeKind::info);
        } catch (...) {
            refreshBoundShopIdentity();
            reportError(std::current_exception());
        }
    }
    Q_EMIT changed();
}

QCoro::Task<void> OrderRemarkViewModel::reauthorizeShop(QString shopId)
{
    if (isShopBusy())
        co_return;
    // A failed selection must not cost the shop in use its login.
    if (!selectShop(shopId))
        co_return;
    // This works on the active key, which is why the wanted shop is selected first. It checks for
    // an account and for busy shops again by itself.
    co_await clearCurrentMerchantSessionAndOpen();
}
