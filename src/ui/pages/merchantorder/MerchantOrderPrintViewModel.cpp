// The merchant order page model: its making, notices, lifecycle and order monitoring.
#include "MerchantOrderPrintViewModel.h"

#include "MerchantOrderPrintCommon.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppError.h"
#include "core/AppText.h"
#include "core/CoroutineLambda.h"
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


// A thin adapter: the methods below only pass their calls on to m_monitor, which is given the
// registry by address. The page model talks to the monitor through these calls alone.
MerchantSellerCenterMonitoring::MerchantSellerCenterMonitoring(MerchantRemarkSessionRegistry &registry)
    : m_monitor(&registry)
{
}

void MerchantSellerCenterMonitoring::start(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent)
{
    // The handler is moved on, so the parameter must not be used after this call.
    m_monitor.start(userId, platform, std::move(onEvent));
}

void MerchantSellerCenterMonitoring::stopPolling() { m_monitor.stopPolling(); }
void MerchantSellerCenterMonitoring::pollNow() { m_monitor.pollNow(); }

void MerchantSellerCenterMonitoring::showWorkbench(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent)
{
    m_monitor.showWorkbench(userId, platform, std::move(onEvent));
}

void MerchantSellerCenterMonitoring::shutdown() { m_monitor.shutdown(); }

const QString MerchantOrderPrintViewModel::unavailableTemplateText = QStringLiteral("当前店铺绑定的订单模板不可用，请重新选择模板");
const QString MerchantOrderPrintViewModel::needPrinterText = QStringLiteral("请先输入有效标签尺寸并连接 USB 打印机");

// Reports the service's fault only if the printer this page holds as connected is also the
// service's current device. With no service, no connected id or another device in use, the text is
// empty, so one printer's fault is never shown against another.
QString MerchantOrderPrintViewModel::printerFault() const
{
    const PrinterService *service = m_operations.printerService;
    if (!service || m_connectedPrinterID.isEmpty())
        return {};
    const std::optional<PrinterDevice> device = service->currentConnectedDevice();
    return device && device->id == m_connectedPrinterID ? service->printerFault() : QString();
}

// Binds the model's printer and session work to the application's shared services. The lambdas
// capture nothing and take their arguments by value: a coroutine keeps its parameters in its own
// frame, whereas a reference could dangle once the caller has moved on.
MerchantOrderPrintOperations MerchantOrderPrintOperations::application()
{
    MerchantOrderPrintOperations operations;
    operations.listPrinters = []() -> QCoro::Task<PrinterListResult> {
        auto listing = PrinterService::shared().listPrinters();
        co_return co_await std::move(listing);
    };
    operations.connect = [](QString id) -> QCoro::Task<PrinterDevice> {
        auto connecting = PrinterService::shared().connect(id);
        co_return co_await std::move(connecting);
    };
    operations.disconnect = []() -> QCoro::Task<> {
        auto disconnecting = PrinterService::shared().disconnect();
        co_await std::move(disconnecting);
    };
    operations.effectiveProfile = [](QString printerId, QString printerName, QString language,
                                     qint64 dpi) -> QCoro::Task<PrinterProfile> {
        // The output mode is fixed here, so callers of this operation choose the printer, language
        // and DPI but not the mode.
        auto resolving = PrintRuntime::queue().effectiveProfile(printerId, printerName, language, dpi,
                                                                      PrinterOutputMode::standard);
        co_return co_await std::move(resolving);
    };
    operations.submit = [](QList<ResolvedPrintJobV3> jobs, QString printerId, QString printerName, PrinterProfile profile,
                           PrintCancellationPtr cancellation,
                           PrintSentCallback onSent) -> QCoro::Task<PrintBatchResult> {
        auto submitting = PrintRuntime::queue().submit(std::move(jobs), std::move(printerId), std::move(printerName),
                                                             profile, cancellation, std::move(onSent));
        co_return co_await std::move(submitting);
    };
    // The service is also exposed directly because printerFault() and the fault signal need the
    // object itself, not a single operation.
    operations.printerService = &PrinterService::shared();
    operations.clearSession = [](QString userId, OrderRemarkPlatform platform, QString sessionID) -> QCoro::Task<> {
        auto clearing = MerchantSellerCenterSessionStore::shared().clear(userId, platform, sessionID);
        co_await std::move(clearing);
    };
    return operations;
}

// Wires the model to its collaborators. The callbacks given to m_shops capture this directly,
// which holds because m_shops is a member and ends with the model; the handler left in the shared
// logout registry needs a guarded pointer instead.
MerchantOrderPrintViewModel::MerchantOrderPrintViewModel(MerchantOrderMonitoring &monitor, MerchantOrderSeenStore &seenStore,
                                                         MerchantOrderPrintPreferenceStore &preferenceStore,
                                                         MerchantOrderPrintOperations operations,
                                                         MerchantRemarkSessionRegistry &sessionRegistry,
                                                         OrderLabelLocalStore orderLabelStore, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_seenStore(seenStore), m_preferenceStore(preferenceStore),
      m_operations(std::move(operations)), m_registry(sessionRegistry),
      m_shops(sessionRegistry, {[this] { return isShopBusy(); }, [this] { publish(kWaitForTask, NoticeKind::info); },
                                       [this](std::exception_ptr error) { publishError(error); }, [this] { refreshShops(); }}),
      m_orderLabelStore(std::move(orderLabelStore)),
      m_printerStatus(kStatusNone)
{
    // The registry outlives this model. A QPointer turns null when the model is destroyed, so a
    // later logout skips the call instead of reaching a dead object.
    QPointer<MerchantOrderPrintViewModel> self(this);
    AccountLogoutPreparationRegistry::shared().handlers.insert(m_logoutRegistrationID, coroutineLambda([self]() -> QCoro::Task<void> {
        if (self)
            self->shutdown();
        co_return;
    }));
    observeNotifications();
    // Without a service there is nothing to watch, and printerFault() returns empty text.
    if (m_operations.printerService)
        connect(m_operations.printerService, &PrinterService::printerFaultChanged, this,
                &MerchantOrderPrintViewModel::changed);

    // The picker's clicks are this model's shop operations.
    m_shops.setWork({[this](const MerchantRemarkSessionKey &key) {
                         // One monitor serves the selected shop, so work on another shop must not
                         // interrupt it.
                         if (selectedKey() == key)
                             m_monitor.shutdown();
                     },
                     [this](MerchantRemarkSessionKey key) {
                         return m_operations.clearSession(key.userId, key.platform, key.localSessionID);
                     },
                     [this](const MerchantRemarkSessionKey &key) { m_prints.printedBySession.remove(key); },
                     [this](const MerchantRemarkSessionKey &key) {
                         // This test compares user and platform only, so any shop in the current
                         // list passes. The test after the next one compares the whole key and
                         // passes only for the selected shop.
                         return m_currentUserId == key.userId && m_activePlatform == key.platform;
                     },
                     [this](const MerchantRemarkSessionKey &key) { return !m_currentUserId.isEmpty() && key == selectedKey(); },
                     [this] { authorizeCurrentShop(); },
                     [this](const QString &text, bool success) { publish(text, success ? NoticeKind::success : NoticeKind::info); },
                     [this] { Q_EMIT changed(); }});
    MerchantShopPickerModel *picker = m_shops.picker();
    connect(picker, &MerchantShopPickerModel::selectRequested, this, &MerchantOrderPrintViewModel::selectShop);
    connect(picker, &MerchantShopPickerModel::addRequested, this, &MerchantOrderPrintViewModel::addShop);
    // Reauthorizing and removing are coroutines, so they are detached: the click returns at once
    // and the work continues on its own.
    connect(picker, &MerchantShopPickerModel::reauthorizeRequested, this, [this](const QString &id) { detach(reauthorizeShop(id)); });
    connect(picker, &MerchantShopPickerModel::removeRequested, this, [this](const QString &id) { detach(removeShop(id)); });
    connect(picker, &MerchantShopPickerModel::regionChangeRequested, this, &MerchantOrderPrintViewModel::setShopRegion);
    connect(this, &MerchantOrderPrintViewModel::changed, this, [this] {
        m_shops.syncPicker();
        using Work = MerchantShopPickerModel::SelectedShopWork;
        // Automatic printing counts only while monitoring runs. With the option on but monitoring
        // stopped, the picker shows no work for the shop.
        m_shops.picker()->setSelectedShopWork(!m_isMonitoring                ? Work::none
                                              : m_automaticPrintingEnabled ? Work::watchingAndPrinting
                                                                           : Work::watching);
    });
    // The shops' and the runs' state follow from the page's (the shops' busy state does), so they
    // change with it.
    connect(this, &MerchantOrderPrintViewModel::changed, &m_shops, &MerchantShopManager::changed);
    connect(this, &MerchantOrderPrintViewModel::changed, &m_prints, &MerchantOrderPrintRunState::changed);
}

// Asks a print run still under way to stop, since its page is going away.
MerchantOrderPrintViewModel::~MerchantOrderPrintViewModel()
{
    // The handler stays registered (the logout sequence may hold the table); it finds no model.
    m_prints.cancellation->cancel();
}

// Listens for two kinds of news: the user's session ending, which resets the whole page, and
// changes to a shop, which refresh the list and may reset the order view.
void MerchantOrderPrintViewModel::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(AppState::sessionWillClearNotification, this, [this](const QVariant &object) {
        // The last test matters when nobody is signed in: an empty payload would otherwise equal
        // the empty user id and trigger a shutdown.
        if (object.typeId() == QMetaType::QString && object.toString() == m_currentUserId && !m_currentUserId.isEmpty())
            shutdown();
    });
    // The callback receives only the payload, not the notification's name, so a separate handler
    // is built for each name to tell the clearing case apart.
    const auto onShop = [this](const QString &name) {
        return [this, name](const QVariant &object) {
            // The exact type is required as well, because canConvert() also accepts types that
            // merely convert to a key.
            if (!object.canConvert<MerchantRemarkSessionKey>() || object.metaType() != QMetaType::fromType<MerchantRemarkSessionKey>())
                return;
            const auto key = object.value<MerchantRemarkSessionKey>();
            // The shared centre also carries news about other users and platforms; those must not
            // touch this page.
            if (m_currentUserId.isEmpty() || key.userId != m_currentUserId || key.platform != m_activePlatform)
                return;
            // The orders on screen belong to the session being cleared, so they go together with
            // the run's marks and baseline. With both the monitoring and the signing-in flags off,
            // a snapshot that still arrives does no more in handle() than refresh the shop list.
            if (name == MerchantSellerCenterNotifications::sessionWillClear && key == selectedKey()) {
                m_monitor.shutdown();
                m_orders.clear();
                m_lastSyncedAt.reset();
                m_isMonitoring = false;
                m_shops.setSigningIn(false);
                m_hasMonitoringBaseline = false;
                m_currentRunNewOrderIDs.clear();
                m_currentRunObservedOrderIDs.clear();
                m_newOrderCount = 0;
                m_state = {};
                Q_EMIT changed();
            }
            // Reached for all three names, after a reset too, so the list follows each change.
            refreshShops();
        };
    };
    for (const QString &name : {MerchantSellerCenterNotifications::selectionDidChange, MerchantSellerCenterNotifications::shopIdentityDidChange,
                                MerchantSellerCenterNotifications::sessionWillClear})
        center.observe(name, this, onShop(name));
}

// ---- Notices and keys -----------------------------------------------------------------------

void MerchantOrderPrintViewModel::publish(const QString &text, NoticeKind kind)
{
    // A fresh id makes two notices with the same text distinct, so a repeated message can be told
    // from the one before it.
    m_notice = Notice{QUuid::createUuid(), text, kind};
    Q_EMIT noticeChanged();
}

void MerchantOrderPrintViewModel::publishError(const std::exception_ptr &error, const QString &prefix)
{
    publish(prefix + AppText::describe(error), NoticeKind::error);
}

QString MerchantOrderPrintViewModel::noticeKind() const
{
    // No notice gives empty text, which differs from "info". The info kind leaves the switch and
    // shares the final return.
    if (!m_notice)
        return {};
    switch (m_notice->kind) {
    case NoticeKind::success:
        return QStringLiteral("success");
    case NoticeKind::error:
        return QStringLiteral("error");
    case NoticeKind::info:
        break;
    }
    return QStringLiteral("info");
}

// Asks the registry on every call and caches nothing, so the answer follows a change of shop at
// once. It also depends on m_currentUserId, so where it is called around a change of user matters.
MerchantRemarkSessionKey MerchantOrderPrintViewModel::selectedKey() const
{
    return m_registry.activeKey(m_currentUserId, m_activePlatform);
}

bool MerchantOrderPrintViewModel::isSelected(const MerchantRemarkSessionKey &key) const
{
    // While nobody is signed in no key counts as selected, whatever the registry returns for an
    // empty user.
    return !m_currentUserId.isEmpty() && selectedKey() == key;
}

// Builds the callback the monitor reports to. The guarded pointer covers events that arrive after
// the model is gone, and the monitoring flag is read when an event arrives, not when the handler
// is made. Without the restriction, events of a sign-in also reach handle() while monitoring is
// off.
MerchantOrderMonitoring::EventHandler MerchantOrderPrintViewModel::eventHandler(bool onlyWhileMonitoring)
{
    QPointer<MerchantOrderPrintViewModel> self(this);
    return [self, onlyWhileMonitoring](const MerchantOrderMonitorEvent &event) {
        if (self && (!onlyWhileMonitoring || self->m_isMonitoring))
            self->handle(event);
    };
}

// ---- Lifecycle and monitoring ---------------------------------------------------------------

QCoro::Task<void> MerchantOrderPrintViewModel::activate(QString userId, std::optional<APIClient> api)
{
    Q_UNUSED(api);
    const QString id = trimmed(userId);
    if (id.isEmpty()) {
        shutdown();
        co_return;
    }
    if (id != m_currentUserId) {
        // The printed marks must be kept before m_currentUserId changes, because selectedKey()
        // would then return the new user's key and file them under the wrong shop.
        if (!m_currentUserId.isEmpty())
            m_prints.keep(selectedKey());
        m_monitor.shutdown();
        m_currentUserId = id;
        m_orders.clear();
        m_shopIdentity.reset();
        m_newOrderCount = 0;
        m_orderSearchText.clear();
        m_currentPage = 1;
        m_currentRunNewOrderIDs.clear();
        m_currentRunObservedOrderIDs.clear();
        m_isMonitoring = false;
        m_state = {};
        resetOutputSettings();
        // Read after the user id is set, so the active shop and the restored printed marks are the
        // new user's.
        const MerchantRemarkSessionKey key = selectedKey();
        m_shops.setActiveShopID(key.localSessionID);
        m_prints.restore(key);
    }
    refreshShops();
    // Announced before the settings load, so the views can show the new state without waiting for
    // it.
    Q_EMIT changed();
    if (!m_hasLoadedOutputSettings)
        co_await loadOutputSettings(false);
}

// Returns the page to its signed-out state. The logout handler, the session notification and
// activate() with a blank id can all lead here; a repeated call just resets again. Once the user
// id is empty, shop notifications are ignored and startMonitoring() returns early.
void MerchantOrderPrintViewModel::shutdown()
{
    m_monitor.shutdown();
    m_currentUserId.clear();
    m_shops.forget();
    m_shops.setSigningIn(false);
    m_orders.clear();
    m_shopIdentity.reset();
    m_lastSyncedAt.reset();
    m_newOrderCount = 0;
    m_orderSearchText.clear();
    m_currentPage = 1;
    m_currentRunNewOrderIDs.clear();
    m_currentRunObservedOrderIDs.clear();
    m_isMonitoring = false;
    m_state = {};
    resetOutputSettings();
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::startMonitoring()
{
    // Needs a signed-in user, no run in progress and no shop work under way; otherwise the call
    // does nothing.
    if (m_currentUserId.isEmpty() || m_isMonitoring || m_shops.isWorking())
        return;
    // If the signing-in flag stayed set, handle() would take the first snapshot for a finished
    // login and stop polling.
    m_shops.setSigningIn(false);
    beginMonitoringRun();
    m_state = {MerchantOrderMonitorState::Case::connecting, {}};
    // The first snapshot of the run becomes the baseline, so orders already waiting are not
    // announced as new or printed automatically.
    m_hasMonitoringBaseline = false;
    m_monitoringShopKey.clear();
    // Published before the start, so that if the start throws, the error notice replaces this one
    // and not the reverse.
    publish(kConnecting, NoticeKind::info);
    try {
        m_monitor.start(m_currentUserId, m_activePlatform, eventHandler());
        // Set only once start() has returned. After an exception the flag stays false, so the user
        // can try again.
        m_isMonitoring = true;
    } catch (...) {
        const QString message = AppText::describe(std::current_exception());
        m_state = MerchantOrderMonitorState::failed(message);
        m_isMonitoring = false;
        publish(message, NoticeKind::error);
    }
    Q_EMIT changed();
}

// Ends polling but leaves the orders on screen with their marks; the next run clears the new marks
// in beginMonitoringRun(). The baseline is dropped so that a restart compares against a fresh
// first snapshot.
void MerchantOrderPrintViewModel::stopMonitoring()
{
    m_monitor.stopPolling();
    m_hasMonitoringBaseline = false;
    m_monitoringShopKey.clear();
    m_isMonitoring = false;
    m_state = {};
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::refreshNow()
{
    // An immediate poll makes sense only within a run; otherwise the user is told to start
    // monitoring first.
    if (m_isMonitoring)
        m_monitor.pollNow();
    else
        publish(kMonitorFirst, NoticeKind::info);
}

// Clears what the last run counted as new. Rows left from that run stay listed, and
// rebuildOrders(false) takes off their new marks.
void MerchantOrderPrintViewModel::beginMonitoringRun()
{
    m_currentRunNewOrderIDs.clear();
    m_currentRunObservedOrderIDs.clear();
    m_newOrderCount = 0;
    m_currentPage = 1;
    rebuildOrders(false);
}

// Updates the marks in place and emits nothing, so callers must signal the change. Walking
// m_orders for writing detaches it from the copy kept by filteredOrders(), which makes that cache
// recompute.
void MerchantOrderPrintViewModel::rebuildOrders(bool keepNew)
{
    for (MerchantOrderPresentation &row : m_orders) {
        if (!keepNew)
            row.isNew = false;
        row.isPrinted = m_prints.printedOrderIDs.contains(row.order.packageKey());
    }
}

// Turns monitor events into page state. The other kinds change only the state and return at once;
// a snapshot goes on to replace the orders. A failure or a login wait leaves m_isMonitoring and
// the orders alone, so a later snapshot can resume the run.
void MerchantOrderPrintViewModel::handle(const MerchantOrderMonitorEvent &event)
{
    using Case = MerchantOrderMonitorState::Case;
    switch (event.kind) {
    case MerchantOrderMonitorEvent::Kind::failure:
        m_state = MerchantOrderMonitorState::failed(event.message);
        Q_EMIT changed();
        return;
    case MerchantOrderMonitorEvent::Kind::waitingForLogin:
        m_state = {Case::waitingForLogin, {}};
        Q_EMIT changed();
        return;
    case MerchantOrderMonitorEvent::Kind::waitingForOrders:
        // Once a snapshot has arrived, waiting for the next one is routine, so the state stays at
        // monitoring and does not fall back to connecting.
        if (m_state.state != Case::monitoring)
            m_state = {Case::connecting, {}};
        Q_EMIT changed();
        return;
    case MerchantOrderMonitorEvent::Kind::stopped:
        m_state = {};
        Q_EMIT changed();
        return;
    case MerchantOrderMonitorEvent::Kind::snapshot:
        break;
    }

    const MerchantOrderSnapshot &s = event.snapshot;
    refreshShops();
    // During a sign-in the first snapshot shows that the login works. The shop is reported as
    // saved, polling stops and the orders are ignored, since no monitoring run was asked for.
    if (m_shops.isSigningIn()) {
        m_shops.setSigningIn(false);
        m_monitor.stopPolling();
        m_state = {};
        publish(kShopSaved, NoticeKind::success);
        Q_EMIT changed();
        return;
    }
    // A snapshot can still arrive after the run was stopped; it must not bring orders or marks
    // back.
    if (!m_isMonitoring)
        return;

    // The seen store remembers orders; the page tells packages apart, so that each package of an
    // order is new, marked and printed on its own.
    QSet<QString> seenIds;
    QStringList idList;
    QSet<QString> ids;
    for (const MerchantOrderRecord &order : s.orders) {
        // Keeps each order id once, in snapshot order. Two packages of order A and one of order B,
        // each with its own package key, give the list A, B but three keys in ids.
        if (!order.orderId.isEmpty() && !seenIds.contains(order.orderId)) {
            seenIds.insert(order.orderId);
            idList.append(order.orderId);
        }
        if (const QString key = order.packageKey(); !key.isEmpty())
            ids.insert(key);
    }
    m_seenStore.ingest(m_currentUserId, m_activePlatform, s.shopKey, idList);

    const bool wasRunning = m_hasMonitoringBaseline;
    QSet<QString> fresh;
    // The first snapshot, or one from another shop, only sets the baseline: everything in it is
    // observed and nothing is new.
    if (!wasRunning || m_monitoringShopKey != s.shopKey) {
        m_currentRunObservedOrderIDs = ids;
        m_currentRunNewOrderIDs.clear();
        m_newOrderCount = 0;
    } else {
        // New means not seen before in this run. After a baseline of A and B, a snapshot of B and
        // C makes C fresh and leaves A, B and C observed, so A is not new if it reappears later.
        fresh = ids - m_currentRunObservedOrderIDs;
        m_currentRunObservedOrderIDs.unite(ids);
    }
    // New keys add up over the run, so an order keeps its mark in later snapshots and does not
    // lose it at the next poll.
    m_currentRunNewOrderIDs.unite(fresh);
    m_hasMonitoringBaseline = true;
    // The key is stored untrimmed because the next snapshot's key is compared in that form; the
    // identity below uses the trimmed one for display.
    m_monitoringShopKey = s.shopKey;
    m_shopIdentity = MerchantRemarkShopIdentity{trimmed(s.shopName), trimmed(s.shopKey)};

    // The list is replaced as a whole, so an order the snapshot no longer contains leaves the
    // page.
    m_orders.clear();
    m_orders.reserve(s.orders.size());
    for (const MerchantOrderRecord &order : s.orders) {
        const QString key = order.packageKey();
        // A record without a package key cannot be tracked, so it is never marked new or printed.
        m_orders.append({order, !key.isEmpty() && m_currentRunNewOrderIDs.contains(key), !key.isEmpty() && m_prints.printedOrderIDs.contains(key)});
    }
    // Must follow the rebuild, since the page count comes from m_orders. Fresh orders bring the
    // view to the first page; otherwise the user stays put unless that page no longer exists.
    clampCurrentPage(!fresh.isEmpty());
    m_lastSyncedAt = QDateTime::currentDateTime();
    m_state = {Case::monitoring, {}};
    // wasRunning was read before the baseline flag was set, so this notice appears once per run.
    // It cannot clash with the notice of new orders, because a first snapshot has no fresh ones.
    if (!wasRunning)
        publish(kMonitorStarted, NoticeKind::success);
    if (!fresh.isEmpty()) {
        // The counter covers the whole run, the notice only this snapshot: two fresh orders and
        // then one more leave the counter at 3 while the second notice says 1.
        m_newOrderCount = int(m_currentRunNewOrderIDs.size());
        publish(AppText::fill(kNewOrders, {QString::number(fresh.size())}), NoticeKind::success);
        // Only the fresh packages are printed, not every order marked new, so later snapshots do
        // not queue them again.
        if (m_automaticPrintingEnabled) {
            QList<MerchantOrderRecord> toPrint;
            for (const MerchantOrderRecord &order : s.orders)
                if (fresh.contains(order.packageKey()))
                    toPrint.append(order);
            // Printing runs detached, so the event handler need not wait for it. The shop's key is
            // passed along now, because the selection may change while the run is under way.
            detach(printOrders(toPrint, true, selectedKey()));
        }
    }
    Q_EMIT changed();
}

// Returns the searched and grouped orders from a cache, since one refresh of the views asks for
// them several times: for the page count, the new rows and the older rows.
QList<MerchantOrderPresentation> MerchantOrderPrintViewModel::filteredOrders() const
{
    // The cache holds a shared copy of m_orders. While it does, a write to m_orders moves that
    // list to a new buffer and the old address cannot be reused, so an equal address and size mean
    // the orders are unchanged.
    const bool same = m_filterSource.constData() == m_orders.constData() && m_filterSource.size() == m_orders.size()
                      && m_filterText == m_orderSearchText && m_filterSource.isDetached() == false;
    // An empty list is always recomputed, as it may have no buffer of its own to compare.
    if (!same || m_orders.isEmpty()) {
        m_filterSource = m_orders;
        m_filterText = m_orderSearchText;
        m_filtered = MerchantOrderListLogic::filterAndGroup(m_orders, m_orderSearchText);
    }
    return m_filtered;
}

int MerchantOrderPrintViewModel::totalPages() const
{
    const qsizetype count = filteredOrders().size();
    // Rounds up, so one order more than a full page gives two pages. The minimum is 1 even with no
    // orders, which setCurrentPage() relies on for its range.
    return std::max<int>(1, int((count + pageSize - 1) / pageSize));
}

QString MerchantOrderPrintViewModel::emptyText() const
{
    // The search is blamed only when there are orders it could have hidden. With none loaded, the
    // monitor's state explains the empty page better.
    if (!m_orderSearchText.trimmed().isEmpty() && !m_orders.isEmpty())
        return QStringLiteral("没有匹配的待发货订单");
    using Case = MerchantOrderMonitorState::Case;
    switch (m_state.state) {
    case Case::stopped:
        return QStringLiteral("开始监听后读取待发货订单");
    case Case::connecting:
        return QStringLiteral("正在连接商家后台");
    case Case::waitingForLogin:
        return QStringLiteral("请打开商家后台并完成登录");
    case Case::monitoring:
        return QStringLiteral("当前没有待发货订单");
    case Case::failed:
        break;
    }
    return QStringLiteral("订单读取失败，请检查商家后台状态");
}

bool MerchantOrderPrintViewModel::isWideList(double cardWidth)
{
    // 24 is taken off the card width before the comparison, so the wide layout starts at a card
    // width of 830. productColumnWidth() uses the same limit, and the two must agree.
    return std::max(0.0, cardWidth - 24) >= 806;
}

// Gives the product column what the fixed parts of the layout leave. A card of 830 has 806 usable
// and leaves 210; one of 829 falls to the middle layout and gets 805 - 226 = 579; below 490 the
// column takes the full usable width.
double MerchantOrderPrintViewModel::productColumnWidth(double cardWidth)
{
    const double w = std::max(0.0, cardWidth - 24);
    if (w >= 806)
        return w - 526 - 70;
    if (w >= 466)
        return w - 210 - 16;
    return w;
}

QString MerchantOrderPrintViewModel::pageSummary() const
{
    return AppText::fill(kPageSummary, {QString::number(m_currentPage), QString::number(totalPages())});
}

QList<MerchantOrderPresentation> MerchantOrderPrintViewModel::pagedOrders() const
{
    const QList<MerchantOrderPresentation> all = filteredOrders();
    // Page numbers start at 1, so page 3 skips two full pages. A page past the end yields no rows,
    // and mid() shortens the last page by itself.
    const qsizetype start = qsizetype(pageSize) * std::max(m_currentPage - 1, 0);
    if (start >= all.size())
        return {};
    return all.mid(start, pageSize);
}

// Splits after paging, not before: the result holds the new orders of this page alone and can be
// empty while another page has some.
QList<MerchantOrderPresentation> MerchantOrderPrintViewModel::pagedNewOrders() const
{
    QList<MerchantOrderPresentation> rows;
    for (const MerchantOrderPresentation &row : pagedOrders())
        if (row.isNew)
            rows.append(row);
    return rows;
}

// Takes the remaining rows of the same page in the same order, so the two lists together never
// exceed one page.
QList<MerchantOrderPresentation> MerchantOrderPrintViewModel::pagedHistoricalOrders() const
{
    QList<MerchantOrderPresentation> rows;
    for (const MerchantOrderPresentation &row : pagedOrders())
        if (!row.isNew)
            rows.append(row);
    return rows;
}

void MerchantOrderPrintViewModel::setOrderSearchText(const QString &text)
{
    // Unchanged text emits nothing, which keeps a view that writes the value back from causing
    // another round of updates.
    if (text == m_orderSearchText)
        return;
    m_orderSearchText = text;
    // A new search gives a different list, in which the old page number has no meaning.
    m_currentPage = 1;
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::setCurrentPage(int page)
{
    // std::clamp needs a lower bound no greater than the upper one; totalPages() is at least 1, so
    // this holds for an empty list too.
    const int clamped = std::clamp(page, 1, totalPages());
    if (clamped == m_currentPage)
        return;
    m_currentPage = clamped;
    Q_EMIT changed();
}

// Brings the page back into range after the orders changed: page 5 of a list that now has 3 pages
// becomes 3. It emits nothing itself, so the caller must signal the change.
void MerchantOrderPrintViewModel::clampCurrentPage(bool resetToFirst)
{
    m_currentPage = resetToFirst ? 1 : std::min(totalPages(), std::max(m_currentPage, 1));
}
