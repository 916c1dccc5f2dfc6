// The merchant order page model: the shops of the page.
#include "MerchantOrderPrintViewModel.h"

#include "MerchantOrderPrintCommon.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppError.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "printing/orderlabel/OrderLabelRenderer.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"
#include "printing/pipeline/PrintRuntime.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QtConcurrent>
#include <cmath>

using namespace MerchantOrderPrintCommon;

// ---- Shops ----------------------------------------------------------------------------------

bool MerchantOrderPrintViewModel::isShopBusy() const
{
    // Any one of these blocks a change of platform or a new sign-in: shop work, a print in flight
    // on the page, or work the registry holds for this user and platform.
    return m_shops.isWorking() || m_prints.isPrinting || m_registry.isBusy(m_currentUserId, m_activePlatform);
}

// Also cancels print runs and empties the printed marks through resetOutputSettings. Callers
// therefore keep the marks before this and restore those of the new shop after it.
void MerchantOrderPrintViewModel::resetForShopChange()
{
    m_orders.clear();
    m_lastSyncedAt.reset();
    m_newOrderCount = 0;
    m_orderSearchText.clear();
    m_currentPage = 1;
    m_currentRunNewOrderIDs.clear();
    m_currentRunObservedOrderIDs.clear();
    m_isMonitoring = false;
    m_shops.setSigningIn(false);
    m_state = {};
    resetOutputSettings();
}

// Brings the page in line with the registry's selected shop. If that differs from the page's shop,
// the page switches fully; either way the shop list, identity and template choice are read again.
void MerchantOrderPrintViewModel::refreshShops()
{
    if (m_currentUserId.isEmpty()) {
        m_shops.clearShops();
        Q_EMIT changed();
        return;
    }
    const MerchantRemarkSessionKey active = selectedKey();
    if (m_shops.activeShopID() != active.localSessionID) {
        // The key is built by hand from the page's old shop, since selectedKey() already names the
        // new one.
        m_prints.keep({m_currentUserId, m_activePlatform, m_shops.activeShopID()});
        m_monitor.shutdown();
        resetForShopChange();
        m_shops.setActiveShopID(active.localSessionID);
        // Must follow the reset, which would otherwise empty the restored marks.
        m_prints.restore(active);
        loadOutputSettingsLater();
    }
    m_shops.readShops(m_currentUserId, m_activePlatform);
    m_shopIdentity = m_registry.identity(active);
    refreshOrderTemplateSelection();
    Q_EMIT changed();
}

QString MerchantOrderPrintViewModel::platformCode() const
{
    return OrderRemarkPlatforms::toString(m_activePlatform);
}

void MerchantOrderPrintViewModel::setPlatformCode(const QString &code)
{
    // A code that matches no platform is ignored and the current one stays.
    if (const std::optional<OrderRemarkPlatform> platform = OrderRemarkPlatforms::fromString(code))
        setPlatform(*platform);
}

void MerchantOrderPrintViewModel::setPlatform(OrderRemarkPlatform platform)
{
    // Choosing the same platform again must not clear the orders, and a busy shop may not be left.
    if (platform == m_activePlatform || isShopBusy())
        return;
    // Taken before m_activePlatform changes, so the marks are kept under the platform they were
    // printed for.
    if (!m_currentUserId.isEmpty())
        m_prints.keep(selectedKey());
    m_monitor.shutdown();
    m_activePlatform = platform;
    m_shopIdentity.reset();
    resetForShopChange();
    const MerchantRemarkSessionKey active = selectedKey();
    m_shops.setActiveShopID(active.localSessionID);
    m_prints.restore(active);
    // The active shop id was set above, so refreshShops finds no difference and does not reset the
    // page a second time.
    refreshShops();
    loadOutputSettingsLater();
}

void MerchantOrderPrintViewModel::selectShop(const QString &id)
{
    m_shops.select({m_currentUserId, m_activePlatform, id});
}

void MerchantOrderPrintViewModel::addShop()
{
    // Signing in starts only if the shop was really added.
    if (m_shops.add(m_currentUserId, m_activePlatform))
        authorizeCurrentShop();
}

QCoro::Task<void> MerchantOrderPrintViewModel::reauthorizeShop(QString id)
{
    if (isShopBusy())
        co_return;
    const QString user = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    QPointer<MerchantOrderPrintViewModel> self(this);
    // The shop becomes the selected one: whatever shop was being read stops first.
    m_monitor.shutdown();
    auto signingIn = m_shops.signInAgain({user, platform, id});
    const bool done = co_await std::move(signingIn);
    // Another user or platform may have been selected during the sign-in; the result then no
    // longer concerns this page and is dropped.
    if (self && done && m_currentUserId == user && m_activePlatform == platform) {
        refreshShops();
        authorizeCurrentShop();
    }
}

QCoro::Task<void> MerchantOrderPrintViewModel::removeShop(QString id)
{
    return m_shops.remove({m_currentUserId, m_activePlatform, id});
}

void MerchantOrderPrintViewModel::setShopRegion(const QString &id, const QString &region)
{
    m_shops.changeRegion({m_currentUserId, m_activePlatform, id}, region);
}

// Empties the list and shows the waiting state before starting the monitor, so that anything the
// event handler sets during the start is not overwritten afterwards. Then it opens the workbench
// for the login.
void MerchantOrderPrintViewModel::authorizeCurrentShop()
{
    m_orders.clear();
    m_lastSyncedAt.reset();
    m_hasMonitoringBaseline = false;
    m_isMonitoring = false;
    m_shops.setSigningIn(true);
    m_state = {MerchantOrderMonitorState::Case::waitingForLogin, {}};
    try {
        m_monitor.start(m_currentUserId, m_activePlatform, eventHandler());
        m_monitor.showWorkbench(m_currentUserId, m_activePlatform, eventHandler());
    } catch (...) {
        // A failed start must end the signing-in state, or the page would go on showing it.
        m_shops.setSigningIn(false);
        publishError(std::current_exception());
    }
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::showWorkbench()
{
    if (m_currentUserId.isEmpty())
        return;
    // Without monitoring there is nothing to bring forward, so the full sign-in path runs and
    // clears the list; with monitoring the orders stay and only the workbench is shown.
    if (!m_isMonitoring) {
        authorizeCurrentShop();
        return;
    }
    try {
        m_monitor.showWorkbench(m_currentUserId, m_activePlatform, eventHandler(true));
    } catch (...) {
        publishError(std::current_exception());
    }
}
