#include "MerchantOrderPrintViewModel.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppError.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "printing/orderlabel/OrderLabelRenderer.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"
#include "printing/pipeline/NativePrintRuntime.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QtConcurrent>
#include <cmath>

namespace {
const QString kConnecting = QStringLiteral("正在连接商家后台");
const QString kMonitorFirst = QStringLiteral("请先开启订单监控");
const QString kShopSaved = QStringLiteral("店铺已保存到本机");
const QString kMonitorStarted = QStringLiteral("订单监听已启动");
const QString kNewOrders = QStringLiteral("发现 {0} 条新的待发货订单");
const QString kAutoOn = QStringLiteral("新订单自动打印已开启");
const QString kAutoOff = QStringLiteral("新订单自动打印已关闭");
const QString kManualDone = QStringLiteral("订单标签打印完成");
const QString kAutoDone = QStringLiteral("已自动打印 {0} 条新订单标签");
const QString kAutoFailedPrefix = QStringLiteral("新订单自动打印失败：");
const QString kWaitForTask = QStringLiteral("请等待当前打印或订单备注任务完成");
const QString kShopRemoved = QStringLiteral("已移除本机店铺及其登录信息");
const QString kRegionSwitched = QStringLiteral("已切换到 {0} 站点，请完成商家登录");
const QString kTemplateSyncFailed = QStringLiteral("订单模板同步失败，保留本机已保存版本");
const QString kNoPrinterChosen = QStringLiteral("未发现当前接入的 USB 打印机");
const QString kPrinterConnected = QStringLiteral("打印机连接成功");
const QString kPrinterDisconnected = QStringLiteral("打印机已断开");
const QString kStatusNone = QStringLiteral("未连接");
const QString kStatusNoPrinters = QStringLiteral("未发现 USB 打印机");
const QString kStatusConnectedPrefix = QStringLiteral("已连接：");
const QString kStatusFailed = QStringLiteral("连接失败");
const QString kPageSummary = QStringLiteral("第 {0} / {1} 页");

QString trimmed(const QString &text) { return text.trimmed(); }

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The page's own failures carry their fixed message like every other error.
class MerchantOrderPrintError : public AppError {
public:
    using AppError::AppError;
};
} // namespace

MerchantSellerCenterMonitoring::MerchantSellerCenterMonitoring(MerchantRemarkSessionRegistry &registry)
    : m_monitor(&registry)
{
}

void MerchantSellerCenterMonitoring::start(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent)
{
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

MerchantOrderPrintOperations MerchantOrderPrintOperations::application()
{
    MerchantOrderPrintOperations operations;
    operations.listPrinters = []() -> QCoro::Task<NativePrinterListResult> {
        auto listing = NativePrinterService::shared().listPrinters();
        co_return co_await std::move(listing);
    };
    operations.connect = [](QString id) -> QCoro::Task<NativePrinterDevice> {
        auto connecting = NativePrinterService::shared().connect(id);
        co_return co_await std::move(connecting);
    };
    operations.disconnect = []() -> QCoro::Task<> {
        auto disconnecting = NativePrinterService::shared().disconnect();
        co_await std::move(disconnecting);
    };
    operations.effectiveProfile = [](QString printerId, QString printerName, QString language,
                                     qint64 dpi) -> QCoro::Task<NativePrinterProfile> {
        auto resolving = NativePrintRuntime::queue().effectiveProfile(printerId, printerName, language, dpi,
                                                                      NativePrinterOutputMode::standard);
        co_return co_await std::move(resolving);
    };
    operations.submit = [](QList<ResolvedPrintJobV3> jobs, QString printerId, QString printerName, NativePrinterProfile profile,
                           NativePrintCancellationPtr cancellation,
                           NativePrintSentCallback onSent) -> QCoro::Task<NativePrintBatchResult> {
        auto submitting = NativePrintRuntime::queue().submit(std::move(jobs), std::move(printerId), std::move(printerName),
                                                             profile, cancellation, std::move(onSent));
        co_return co_await std::move(submitting);
    };
    operations.clearSession = [](QString userId, OrderRemarkPlatform platform, QString sessionID) -> QCoro::Task<> {
        auto clearing = MerchantSellerCenterSessionStore::shared().clear(userId, platform, sessionID);
        co_await std::move(clearing);
    };
    return operations;
}

MerchantOrderPrintViewModel::MerchantOrderPrintViewModel(MerchantOrderMonitoring &monitor, MerchantOrderSeenStore &seenStore,
                                                         MerchantOrderPrintPreferenceStore &preferenceStore,
                                                         MerchantOrderPrintOperations operations,
                                                         MerchantRemarkSessionRegistry &sessionRegistry,
                                                         OrderLabelLocalStore orderLabelStore, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_seenStore(seenStore), m_preferenceStore(preferenceStore),
      m_operations(std::move(operations)), m_registry(sessionRegistry),
      m_shopSessions(sessionRegistry, {[this] { return isShopBusy(); }, [this] { publish(kWaitForTask, NoticeKind::info); },
                                       [this](std::exception_ptr error) { publishError(error); }, [this] { refreshShops(); }}),
      m_orderLabelStore(std::move(orderLabelStore)),
      m_printerStatus(kStatusNone)
{
    QPointer<MerchantOrderPrintViewModel> self(this);
    AccountLogoutPreparationRegistry::shared().handlers.insert(m_logoutRegistrationID, [self]() -> QCoro::Task<void> {
        if (self)
            self->shutdown();
        co_return;
    });
    observeNotifications();

    // The picker's clicks are this model's shop operations.
    connect(&m_shopPicker, &MerchantShopPickerModel::selectRequested, this, &MerchantOrderPrintViewModel::selectShop);
    connect(&m_shopPicker, &MerchantShopPickerModel::addRequested, this, &MerchantOrderPrintViewModel::addShop);
    connect(&m_shopPicker, &MerchantShopPickerModel::reauthorizeRequested, this,
            [this](const QString &id) { detach(reauthorizeShop(id)); });
    connect(&m_shopPicker, &MerchantShopPickerModel::removeRequested, this, [this](const QString &id) { detach(removeShop(id)); });
    connect(&m_shopPicker, &MerchantShopPickerModel::regionChangeRequested, this, &MerchantOrderPrintViewModel::setShopRegion);
    connect(this, &MerchantOrderPrintViewModel::changed, this, &MerchantOrderPrintViewModel::syncShopPicker);
}

MerchantOrderPrintViewModel::~MerchantOrderPrintViewModel()
{
    // The handler stays registered (the logout sequence may hold the table); it finds no model.
    m_printCancellation->cancel();
}

void MerchantOrderPrintViewModel::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(AppState::sessionWillClearNotification, this, [this](const QVariant &object) {
        if (object.typeId() == QMetaType::QString && object.toString() == m_currentUserId && !m_currentUserId.isEmpty())
            shutdown();
    });
    const auto onShop = [this](const QString &name) {
        return [this, name](const QVariant &object) {
            if (!object.canConvert<MerchantRemarkSessionKey>() || object.metaType() != QMetaType::fromType<MerchantRemarkSessionKey>())
                return;
            const auto key = object.value<MerchantRemarkSessionKey>();
            if (m_currentUserId.isEmpty() || key.userId != m_currentUserId || key.platform != m_activePlatform)
                return;
            if (name == MerchantSellerCenterNotifications::sessionWillClear && key == selectedKey()) {
                m_monitor.shutdown();
                m_orders.clear();
                m_lastSyncedAt.reset();
                m_isMonitoring = false;
                m_isAuthorizingShop = false;
                m_hasMonitoringBaseline = false;
                m_currentRunNewOrderIDs.clear();
                m_currentRunObservedOrderIDs.clear();
                m_newOrderCount = 0;
                m_state = {};
                Q_EMIT changed();
            }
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
    m_notice = Notice{QUuid::createUuid(), text, kind};
    Q_EMIT noticeChanged();
}

void MerchantOrderPrintViewModel::publishError(const std::exception_ptr &error, const QString &prefix)
{
    publish(prefix + AppText::describe(error), NoticeKind::error);
}

QString MerchantOrderPrintViewModel::noticeKind() const
{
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

MerchantRemarkSessionKey MerchantOrderPrintViewModel::selectedKey() const
{
    return m_registry.activeKey(m_currentUserId, m_activePlatform);
}

bool MerchantOrderPrintViewModel::isSelected(const MerchantRemarkSessionKey &key) const
{
    return !m_currentUserId.isEmpty() && selectedKey() == key;
}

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
        if (!m_currentUserId.isEmpty())
            m_printedBySession.insert(selectedKey(), m_printedOrderIDs);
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
        const MerchantRemarkSessionKey key = selectedKey();
        m_activeShopID = key.localSessionID;
        m_printedOrderIDs = m_printedBySession.value(key);
    }
    refreshShops();
    Q_EMIT changed();
    if (!m_hasLoadedOutputSettings)
        co_await loadOutputSettings(false);
}

void MerchantOrderPrintViewModel::shutdown()
{
    m_monitor.shutdown();
    m_currentUserId.clear();
    m_savedShops.clear();
    m_activeShopID = kLegacySessionID;
    m_isAuthorizingShop = false;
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
    if (m_currentUserId.isEmpty() || m_isMonitoring || m_isManagingShop)
        return;
    m_isAuthorizingShop = false;
    beginMonitoringRun();
    m_state = {MerchantOrderMonitorState::Case::connecting, {}};
    m_hasMonitoringBaseline = false;
    m_monitoringShopKey.clear();
    publish(kConnecting, NoticeKind::info);
    try {
        m_monitor.start(m_currentUserId, m_activePlatform, eventHandler());
        m_isMonitoring = true;
    } catch (...) {
        const QString message = AppText::describe(std::current_exception());
        m_state = MerchantOrderMonitorState::failed(message);
        m_isMonitoring = false;
        publish(message, NoticeKind::error);
    }
    Q_EMIT changed();
}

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
    if (m_isMonitoring)
        m_monitor.pollNow();
    else
        publish(kMonitorFirst, NoticeKind::info);
}

void MerchantOrderPrintViewModel::beginMonitoringRun()
{
    m_currentRunNewOrderIDs.clear();
    m_currentRunObservedOrderIDs.clear();
    m_newOrderCount = 0;
    m_currentPage = 1;
    rebuildOrders(false);
}

void MerchantOrderPrintViewModel::rebuildOrders(bool keepNew)
{
    for (MerchantOrderPresentation &row : m_orders) {
        if (!keepNew)
            row.isNew = false;
        row.isPrinted = m_printedOrderIDs.contains(row.order.packageKey());
    }
}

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
    if (m_isAuthorizingShop) {
        m_isAuthorizingShop = false;
        m_monitor.stopPolling();
        m_state = {};
        publish(kShopSaved, NoticeKind::success);
        Q_EMIT changed();
        return;
    }
    if (!m_isMonitoring)
        return;

    // The seen store remembers orders; the page tells packages apart, so that each package of an
    // order is new, marked and printed on its own.
    QSet<QString> seenIds;
    QStringList idList;
    QSet<QString> ids;
    for (const MerchantOrderRecord &order : s.orders) {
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
    if (!wasRunning || m_monitoringShopKey != s.shopKey) {
        m_currentRunObservedOrderIDs = ids;
        m_currentRunNewOrderIDs.clear();
        m_newOrderCount = 0;
    } else {
        fresh = ids - m_currentRunObservedOrderIDs;
        m_currentRunObservedOrderIDs.unite(ids);
    }
    m_currentRunNewOrderIDs.unite(fresh);
    m_hasMonitoringBaseline = true;
    m_monitoringShopKey = s.shopKey;
    m_shopIdentity = MerchantRemarkShopIdentity{trimmed(s.shopName), trimmed(s.shopKey)};

    m_orders.clear();
    m_orders.reserve(s.orders.size());
    for (const MerchantOrderRecord &order : s.orders) {
        const QString key = order.packageKey();
        m_orders.append({order, !key.isEmpty() && m_currentRunNewOrderIDs.contains(key), !key.isEmpty() && m_printedOrderIDs.contains(key)});
    }
    clampCurrentPage(!fresh.isEmpty());
    m_lastSyncedAt = QDateTime::currentDateTime();
    m_state = {Case::monitoring, {}};
    if (!wasRunning)
        publish(kMonitorStarted, NoticeKind::success);
    if (!fresh.isEmpty()) {
        m_newOrderCount = int(m_currentRunNewOrderIDs.size());
        publish(AppText::fill(kNewOrders, {QString::number(fresh.size())}), NoticeKind::success);
        if (m_automaticPrintingEnabled) {
            QList<MerchantOrderRecord> toPrint;
            for (const MerchantOrderRecord &order : s.orders)
                if (fresh.contains(order.packageKey()))
                    toPrint.append(order);
            detach(printOrders(toPrint, true, selectedKey()));
        }
    }
    Q_EMIT changed();
}

QList<MerchantOrderPresentation> MerchantOrderPrintViewModel::filteredOrders() const
{
    const bool same = m_filterSource.constData() == m_orders.constData() && m_filterSource.size() == m_orders.size()
                      && m_filterText == m_orderSearchText && m_filterSource.isDetached() == false;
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
    return std::max<int>(1, int((count + pageSize - 1) / pageSize));
}

QString MerchantOrderPrintViewModel::emptyText() const
{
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
    return std::max(0.0, cardWidth - 24) >= 806;
}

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
    const qsizetype start = qsizetype(pageSize) * std::max(m_currentPage - 1, 0);
    if (start >= all.size())
        return {};
    return all.mid(start, pageSize);
}

QList<MerchantOrderPresentation> MerchantOrderPrintViewModel::pagedNewOrders() const
{
    QList<MerchantOrderPresentation> rows;
    for (const MerchantOrderPresentation &row : pagedOrders())
        if (row.isNew)
            rows.append(row);
    return rows;
}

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
    if (text == m_orderSearchText)
        return;
    m_orderSearchText = text;
    m_currentPage = 1;
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::setCurrentPage(int page)
{
    const int clamped = std::clamp(page, 1, totalPages());
    if (clamped == m_currentPage)
        return;
    m_currentPage = clamped;
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::clampCurrentPage(bool resetToFirst)
{
    m_currentPage = resetToFirst ? 1 : std::min(totalPages(), std::max(m_currentPage, 1));
}

// ---- Output settings and printing -----------------------------------------------------------

void MerchantOrderPrintViewModel::resetOutputSettings()
{
    m_printCancellation->cancel();
    m_printCancellation = std::make_shared<NativePrintCancellation>();
    m_outputSettingsLoadID = QUuid::createUuid();
    m_hasMonitoringBaseline = false;
    m_monitoringShopKey.clear();
    m_hasLoadedOutputSettings = false;
    m_paperWidthMM = 60;
    m_paperHeightMM = 40;
    m_printers.clear();
    m_selectedPrinterID.clear();
    m_connectedPrinterID.clear();
    m_printerStatus = kStatusNone;
    m_automaticPrintingEnabled = false;
    m_isLoadingOutputSettings = false;
    m_pendingPrintOrderIDs.clear();
    m_printedOrderIDs.clear();
    m_isPrinting = false;
    m_printedOrderCount = 0;
    m_orderLabelTemplate.reset();
    m_orderLabelOutput = OrderLabelOutputPreference{};
    m_orderTemplateUnavailable = false;
}

bool MerchantOrderPrintViewModel::isValidDimension(double mm)
{
    return std::isfinite(mm) && mm >= 5 && mm <= 300;
}

QCoro::Task<void> MerchantOrderPrintViewModel::loadOutputSettings(bool force)
{
    if (m_currentUserId.isEmpty() || m_isLoadingOutputSettings || (!force && m_hasLoadedOutputSettings))
        co_return;
    const QUuid id = QUuid::createUuid();
    m_outputSettingsLoadID = id;
    const QString user = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    const QString shop = m_activeShopID;
    m_isLoadingOutputSettings = true;
    Q_EMIT changed();
    const MerchantOrderPrintPreferences prefs = m_preferenceStore.load(user, platform, shop);

    QPointer<MerchantOrderPrintViewModel> self(this);
    std::optional<NativePrinterListResult> listing;
    std::exception_ptr failure;
    try {
        auto listingTask = m_operations.listPrinters();
        listing = co_await std::move(listingTask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!listing) {
        publishError(failure);
        if (m_outputSettingsLoadID == id)
            m_isLoadingOutputSettings = false;
        Q_EMIT changed();
        co_return;
    }
    if (m_outputSettingsLoadID != id || m_currentUserId != user || m_activePlatform != platform || m_activeShopID != shop) {
        if (m_outputSettingsLoadID == id)
            m_isLoadingOutputSettings = false;
        Q_EMIT changed();
        co_return;
    }
    m_paperWidthMM = isValidDimension(prefs.paperWidthMM) ? prefs.paperWidthMM : 60;
    m_paperHeightMM = isValidDimension(prefs.paperHeightMM) ? prefs.paperHeightMM : 40;
    m_printers = listing->devices;
    m_connectedPrinterID = listing->selectedId.value_or(QString());
    m_selectedPrinterID = listing->selectedId ? *listing->selectedId : (m_printers.isEmpty() ? QString() : m_printers.first().id);
    m_printerStatus = kStatusNone;
    if (m_printers.isEmpty())
        m_printerStatus = kStatusNoPrinters;
    else
        for (const NativePrinterDevice &device : std::as_const(m_printers))
            if (device.id == m_connectedPrinterID) {
                m_printerStatus = kStatusConnectedPrefix + device.name;
                break;
            }
    m_automaticPrintingEnabled = prefs.automaticPrintingEnabled && canPrint();
    refreshOrderTemplateSelection();
    m_hasLoadedOutputSettings = true;
    saveOutputPreferences();
    if (m_outputSettingsLoadID == id)
        m_isLoadingOutputSettings = false;
    Q_EMIT changed();
    Q_EMIT outputSettingsLoaded();
}

void MerchantOrderPrintViewModel::reloadOutputSettings()
{
    detach(loadOutputSettings(true));
}

void MerchantOrderPrintViewModel::loadOutputSettingsLater()
{
    QPointer<MerchantOrderPrintViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && !self->m_hasLoadedOutputSettings)
                detach(self->loadOutputSettings(false));
        },
        Qt::QueuedConnection);
}

void MerchantOrderPrintViewModel::saveOutputPreferences()
{
    if (m_currentUserId.isEmpty())
        return;
    const MerchantOrderPrintPreferences stored = m_preferenceStore.load(m_currentUserId, m_activePlatform, m_activeShopID);
    MerchantOrderPrintPreferences next;
    // While a template is chosen the built-in paper the merchant typed is kept as it was.
    next.paperWidthMM = m_orderLabelOutput.templateID ? stored.paperWidthMM : m_paperWidthMM;
    next.paperHeightMM = m_orderLabelOutput.templateID ? stored.paperHeightMM : m_paperHeightMM;
    next.automaticPrintingEnabled = m_automaticPrintingEnabled;
    m_preferenceStore.save(next, m_currentUserId, m_activePlatform, m_activeShopID);
}

void MerchantOrderPrintViewModel::setAutomaticPrinting(bool on)
{
    if (on && canPrint()) {
        m_automaticPrintingEnabled = true;
        saveOutputPreferences();
        publish(kAutoOn, NoticeKind::info);
    } else if (on) {
        m_automaticPrintingEnabled = false;
        publish(needPrinterText, NoticeKind::error);
    } else {
        m_automaticPrintingEnabled = false;
        saveOutputPreferences();
        publish(kAutoOff, NoticeKind::info);
    }
    Q_EMIT changed();
}

std::optional<double> MerchantOrderPrintViewModel::parsePaperEntry(const QString &text, const QLocale &locale)
{
    QString entry = text.trimmed();
    entry.remove(locale.groupSeparator());
    if (entry.isEmpty())
        return std::nullopt;
    const qsizetype point = entry.indexOf(locale.decimalPoint());
    if (point >= 0 && entry.size() - point - locale.decimalPoint().size() > 2)
        return std::nullopt;
    bool ok = false;
    const double value = locale.toDouble(entry, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, 5.0, 300.0);
}

QString MerchantOrderPrintViewModel::formatPaperValue(double value, const QLocale &locale)
{
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

QString MerchantOrderPrintViewModel::paperText(double value) const
{
    return formatPaperValue(value, QLocale());
}

bool MerchantOrderPrintViewModel::commitPaperWidth(const QString &text)
{
    const std::optional<double> value = parsePaperEntry(text, QLocale());
    if (!value || m_isLoadingOutputSettings)
        return false;
    m_paperWidthMM = *value;
    saveOutputPreferences();
    Q_EMIT changed();
    return true;
}

bool MerchantOrderPrintViewModel::commitPaperHeight(const QString &text)
{
    const std::optional<double> value = parsePaperEntry(text, QLocale());
    if (!value || m_isLoadingOutputSettings)
        return false;
    m_paperHeightMM = *value;
    saveOutputPreferences();
    Q_EMIT changed();
    return true;
}

void MerchantOrderPrintViewModel::printOrder(const QString &packageKey)
{
    for (const MerchantOrderPresentation &row : std::as_const(m_orders))
        if (!packageKey.isEmpty() && row.order.packageKey() == packageKey) {
            detach(printOrders({row.order}, false, selectedKey()));
            return;
        }
}

namespace {
struct PrintRunSentLog {
    QMutex lock;
    QSet<QString> jobIds;
};
} // namespace

QCoro::Task<void> MerchantOrderPrintViewModel::printOrders(QList<MerchantOrderRecord> orders, bool automatic,
                                                          MerchantRemarkSessionKey session)
{
    if (m_currentUserId.isEmpty() || selectedKey() != session)
        co_return;
    const NativePrintCancellationPtr token = m_printCancellation;
    QList<MerchantOrderRecord> batch;
    QSet<QString> batchIDs;
    for (const MerchantOrderRecord &order : orders) {
        const QString key = order.packageKey();
        if (!key.isEmpty() && !m_pendingPrintOrderIDs.contains(key) && !batchIDs.contains(key)) {
            batch.append(order);
            batchIDs.insert(key);
        }
    }
    if (batch.isEmpty())
        co_return;
    refreshOrderTemplateSelection();
    if (m_orderTemplateUnavailable) {
        publish(unavailableTemplateText, NoticeKind::error);
        Q_EMIT changed();
        co_return;
    }
    std::optional<NativePrinterDevice> device;
    for (const NativePrinterDevice &candidate : std::as_const(m_printers))
        if (!m_connectedPrinterID.isEmpty() && candidate.id == m_connectedPrinterID) {
            device = candidate;
            break;
        }
    if (!isValidDimension(m_paperWidthMM) || !isValidDimension(m_paperHeightMM) || !device) {
        publish(needPrinterText, NoticeKind::error);
        co_return;
    }

    // The run is counted from here; the end below runs however it ends.
    m_pendingPrintOrderIDs.unite(batchIDs);
    m_isPrinting = true;
    ++m_runningPrints;
    m_registry.beginExecution(session);
    Q_EMIT changed();

    QPointer<MerchantOrderPrintViewModel> self(this);
    MerchantRemarkSessionRegistry *registry = &m_registry;
    const auto stillCurrent = [&](bool checkPrinter) {
        return self && !token->isCancelled() && self->isSelected(session)
               && (!checkPrinter || self->m_connectedPrinterID == device->id);
    };
    auto sentLog = std::make_shared<PrintRunSentLog>();
    QHash<QString, QString> orderOfJob;
    std::exception_ptr failure;
    std::optional<NativePrintBatchResult> result;
    bool silent = false;

    try {
        const std::optional<OrderLabelTemplate> chosen = m_orderLabelTemplate;
        const OrderLabelOutputPreference output = m_orderLabelOutput;
        const QString shopName = m_shopIdentity ? m_shopIdentity->shopName : QString();
        QList<ResolvedPrintJobV3> jobs;
        for (const MerchantOrderRecord &order : std::as_const(batch)) {
            ResolvedPrintJobV3 job;
            if (chosen) {
                // A layout that does not read is refused, never swapped for one the merchant did not choose.
                const std::optional<OrderLabelLayout> decoded = chosen->layout();
                if (!decoded)
                    throw MerchantOrderPrintError(unavailableTemplateText);
                const OrderLabelLayout layout = decoded->migratingLegacyOrderCodes().normalizingLegacySpecTitles().validated();
                job.schemaVersion = 1;
                job.jobId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                job.templateId = chosen->id;
                job.templateVersion = chosen->revision;
                job.fontAssetVersion = kNativeFontAssetVersion;
                job.preferredInstructionType = output.instruction;
                job.preferredDpi = output.dpi;
                job.label.widthUm = layout.widthUm;
                job.label.heightUm = layout.heightUm;
                job.label.rotation = output.rotation;
                job.label.mediaType = QStringLiteral("GAP");
                job.label.gapUm = 2000;
                job.label.gapOffsetUm = 0;
                job.label.density = 12;
                job.label.copies = 1;
                job.localOrderContext = OrderLabelRenderContext{layout, order, shopName};
            } else {
                job = MerchantOrderPrintJobFactory::makeJob(order, m_paperWidthMM, m_paperHeightMM, output,
                                                            [](const QString &text) { return L10n::tr(text); });
            }
            orderOfJob.insert(job.jobId, order.packageKey());
            jobs.append(job);
        }

        auto resolving = m_operations.effectiveProfile(device->id, device->name, jobs.first().preferredInstructionType.value_or(QString()),
                                                       jobs.first().preferredDpi.value_or(203));
        const NativePrinterProfile profile = co_await std::move(resolving);
        if (!stillCurrent(true)) {
            silent = true;
        } else {
            // A label that cannot be drawn fails the run before anything reaches the printer.
            QList<OrderLabelRenderContext> contexts;
            for (const ResolvedPrintJobV3 &job : std::as_const(jobs))
                if (job.localOrderContext)
                    contexts.append(*job.localOrderContext);
            const qint64 dpi = profile.dpi;
            auto trial = QtConcurrent::run([contexts, dpi]() -> QString {
                OrderLabelRenderer renderer;
                try {
                    for (const OrderLabelRenderContext &context : contexts)
                        (void)renderer.render(context, dpi, false);
                } catch (const AppError &error) {
                    return error.userMessage().isEmpty() ? QStringLiteral("-") : error.userMessage();
                }
                return {};
            });
            const QString trialError = co_await std::move(trial);
            if (!trialError.isEmpty())
                throw MerchantOrderPrintError(trialError);
            if (!stillCurrent(true)) {
                silent = true;
            } else {
                NativePrintSentCallback onSent = [sentLog](const ResolvedPrintJobV3 &job, qint64, const QDateTime &) {
                    QMutexLocker locker(&sentLog->lock);
                    sentLog->jobIds.insert(job.jobId);
                };
                auto submitting = m_operations.submit(jobs, device->id, device->name, profile, token, onSent);
                result = co_await std::move(submitting);
                if (!stillCurrent(false))
                    silent = true;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Labels the printer took are marked in the run's session, however the run ended after them:
    // a later job's failure or a cancellation must not make them print again.
    QSet<QString> sentJobs;
    {
        QMutexLocker locker(&sentLog->lock);
        sentJobs = sentLog->jobIds;
    }
    QStringList sentIDs;
    qint64 reported = (result && !failure && !silent) ? result->jobCount : 0;
    qint64 index = 0;
    // Keep the batch's order: the first `reported` orders, and any whose job the queue reported sent.
    {
        QHash<QString, QString> jobOfOrder;
        for (auto it = orderOfJob.cbegin(); it != orderOfJob.cend(); ++it)
            jobOfOrder.insert(it.value(), it.key());
        for (const MerchantOrderRecord &order : std::as_const(batch)) {
            if (index < reported || sentJobs.contains(jobOfOrder.value(order.packageKey())))
                sentIDs.append(order.packageKey());
            ++index;
        }
    }

    registry->finishExecution(session);
    if (!self)
        co_return;
    --m_runningPrints;
    if (!sentIDs.isEmpty())
        markOrdersPrinted(sentIDs, session);
    const bool current = !token->isCancelled() && isSelected(session);
    if (failure && current && !isCancellation(failure)) {
        publishError(failure, automatic ? kAutoFailedPrefix : QString());
    } else if (!failure && !silent && current) {
        const qint64 n = result ? result->jobCount : 0;
        m_printedOrderCount += int(n);
        publish(automatic ? AppText::fill(kAutoDone, {QString::number(n)}) : kManualDone, NoticeKind::success);
    }
    if (current) {
        m_pendingPrintOrderIDs.subtract(batchIDs);
        m_isPrinting = !m_pendingPrintOrderIDs.isEmpty();
    }
    Q_EMIT changed();
    Q_EMIT printRunEnded();
}

void MerchantOrderPrintViewModel::markOrdersPrinted(const QStringList &ids, const MerchantRemarkSessionKey &session)
{
    QSet<QString> marks;
    for (const QString &id : ids)
        if (!id.isEmpty())
            marks.insert(id);
    if (marks.isEmpty())
        return;
    if (isSelected(session)) {
        m_printedOrderIDs.unite(marks);
        m_printedBySession.insert(session, m_printedOrderIDs);
        rebuildOrders(true);
    } else {
        m_printedBySession[session].unite(marks);
    }
}

// ---- Shops ----------------------------------------------------------------------------------

bool MerchantOrderPrintViewModel::isShopBusy() const
{
    return m_isManagingShop || m_isPrinting || m_registry.isBusy(m_currentUserId, m_activePlatform);
}

void MerchantOrderPrintViewModel::syncShopPicker()
{
    m_shopPicker.update(m_savedShops, m_activeShopID, isShopBusy());
}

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
    m_isAuthorizingShop = false;
    m_state = {};
    resetOutputSettings();
}

void MerchantOrderPrintViewModel::refreshShops()
{
    if (m_currentUserId.isEmpty()) {
        m_savedShops.clear();
        Q_EMIT changed();
        return;
    }
    const MerchantRemarkSessionKey active = selectedKey();
    if (m_activeShopID != active.localSessionID) {
        m_printedBySession.insert({m_currentUserId, m_activePlatform, m_activeShopID}, m_printedOrderIDs);
        m_monitor.shutdown();
        resetForShopChange();
        m_activeShopID = active.localSessionID;
        m_printedOrderIDs = m_printedBySession.value(active);
        loadOutputSettingsLater();
    }
    m_savedShops = m_registry.shops(m_currentUserId, m_activePlatform);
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
    if (const std::optional<OrderRemarkPlatform> platform = OrderRemarkPlatforms::fromString(code))
        setPlatform(*platform);
}

void MerchantOrderPrintViewModel::setPlatform(OrderRemarkPlatform platform)
{
    if (platform == m_activePlatform || isShopBusy())
        return;
    if (!m_currentUserId.isEmpty())
        m_printedBySession.insert(selectedKey(), m_printedOrderIDs);
    m_monitor.shutdown();
    m_activePlatform = platform;
    m_shopIdentity.reset();
    resetForShopChange();
    const MerchantRemarkSessionKey active = selectedKey();
    m_activeShopID = active.localSessionID;
    m_printedOrderIDs = m_printedBySession.value(active);
    refreshShops();
    loadOutputSettingsLater();
}

void MerchantOrderPrintViewModel::selectShop(const QString &id)
{
    m_shopSessions.select({m_currentUserId, m_activePlatform, id});
}

void MerchantOrderPrintViewModel::addShop()
{
    if (m_shopSessions.add(m_currentUserId, m_activePlatform))
        authorizeCurrentShop();
}

QCoro::Task<void> MerchantOrderPrintViewModel::reauthorizeShop(QString id)
{
    if (isShopBusy())
        co_return;
    m_isManagingShop = true;
    Q_EMIT changed();
    const QString user = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    const MerchantRemarkSessionKey key{user, platform, id};
    QPointer<MerchantOrderPrintViewModel> self(this);
    MerchantRemarkSessionRegistry *registry = &m_registry;
    m_monitor.shutdown();
    std::exception_ptr failure;
    try {
        auto clearing = m_operations.clearSession(user, platform, id);
        co_await std::move(clearing);
        co_await MerchantShopSessions::rebindForLogin(registry, key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        publishError(failure);
    } else if (m_currentUserId == user && m_activePlatform == platform) {
        refreshShops();
        authorizeCurrentShop();
    }
    m_isManagingShop = false;
    Q_EMIT changed();
}

QCoro::Task<void> MerchantOrderPrintViewModel::removeShop(QString id)
{
    if (isShopBusy())
        co_return;
    m_isManagingShop = true;
    Q_EMIT changed();
    const QString user = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    const MerchantRemarkSessionKey key{user, platform, id};
    QPointer<MerchantOrderPrintViewModel> self(this);
    MerchantRemarkSessionRegistry *registry = &m_registry;
    // Only the removed shop's reading stops; another selected shop keeps being watched.
    const bool removesSelected = selectedKey() == key;
    if (removesSelected)
        m_monitor.shutdown();
    std::exception_ptr failure;
    try {
        auto clearing = m_operations.clearSession(user, platform, id);
        co_await std::move(clearing);
        auto removing = registry->removeSession(key);
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        publishError(failure);
    } else {
        m_printedBySession.remove(key);
        if (m_currentUserId == user && m_activePlatform == platform) {
            refreshShops();
            publish(kShopRemoved, NoticeKind::success);
        }
    }
    m_isManagingShop = false;
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::setShopRegion(const QString &id, const QString &region)
{
    const MerchantRemarkSessionKey key{m_currentUserId, m_activePlatform, id};
    const std::optional<QString> code = m_shopSessions.regionChange(key, region);
    if (!code)
        return;
    m_isManagingShop = true;
    Q_EMIT changed();
    detach(runShopRegion(key, *code));
}

QCoro::Task<void> MerchantOrderPrintViewModel::runShopRegion(MerchantRemarkSessionKey key, QString code)
{
    QPointer<MerchantOrderPrintViewModel> self(this);
    MerchantRemarkSessionRegistry *registry = &m_registry;
    const bool selected = selectedKey() == key;
    // A shop that is not being watched changes without stopping the selected shop's monitoring.
    if (selected)
        m_monitor.shutdown();
    std::exception_ptr failure;
    try {
        auto clearing = m_operations.clearSession(key.userId, key.platform, key.localSessionID);
        co_await std::move(clearing);
        co_await MerchantShopSessions::rebindInRegion(registry, key, code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        refreshShops();
        publishError(failure);
    } else if (!m_currentUserId.isEmpty() && key == selectedKey()) {
        refreshShops();
        authorizeCurrentShop();
        publish(AppText::fill(kRegionSwitched, {code}), NoticeKind::info);
    }
    m_isManagingShop = false;
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::authorizeCurrentShop()
{
    m_orders.clear();
    m_lastSyncedAt.reset();
    m_hasMonitoringBaseline = false;
    m_isMonitoring = false;
    m_isAuthorizingShop = true;
    m_state = {MerchantOrderMonitorState::Case::waitingForLogin, {}};
    try {
        m_monitor.start(m_currentUserId, m_activePlatform, eventHandler());
        m_monitor.showWorkbench(m_currentUserId, m_activePlatform, eventHandler());
    } catch (...) {
        m_isAuthorizingShop = false;
        publishError(std::current_exception());
    }
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::showWorkbench()
{
    if (m_currentUserId.isEmpty())
        return;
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

// ---- Template choice and printer connection -------------------------------------------------

QCoro::Task<void> MerchantOrderPrintViewModel::refreshOrderTemplates(APIClient api)
{
    const QString user = m_currentUserId;
    const QString epoch = m_orderLabelStore.epoch(user);
    QPointer<MerchantOrderPrintViewModel> self(this);
    std::optional<QList<OrderLabelTemplate>> list;
    try {
        auto listing = OrderLabelTemplateService(api).list();
        list = co_await std::move(listing);
    } catch (...) {
    }
    if (!self || m_currentUserId != user)
        co_return;
    if (list) {
        if (!user.isEmpty()) {
            // A template saved here meanwhile is newer than this list: the write is skipped then.
            m_orderLabelStore.saveTemplates(*list, user, epoch);
            refreshOrderTemplateSelection();
            Q_EMIT changed();
        }
    } else if (m_orderLabelOutput.templateID) {
        publish(kTemplateSyncFailed, NoticeKind::info);
    }
}

void MerchantOrderPrintViewModel::refreshOrderTemplateSelection()
{
    m_orderLabelOutput = m_orderLabelStore.output(m_currentUserId, OrderRemarkPlatforms::toString(m_activePlatform), m_activeShopID);
    m_orderLabelTemplate.reset();
    std::optional<OrderLabelLayout> layout;
    if (m_orderLabelOutput.templateID) {
        for (const OrderLabelTemplate &stored : m_orderLabelStore.templates(m_currentUserId))
            if (stored.id == *m_orderLabelOutput.templateID) {
                m_orderLabelTemplate = stored;
                layout = stored.layout();
                break;
            }
    }
    m_orderTemplateUnavailable = m_orderLabelOutput.templateID.has_value() && !layout;
    if (layout) {
        m_paperWidthMM = double(layout->widthUm) / 1000.0;
        m_paperHeightMM = double(layout->heightUm) / 1000.0;
    } else if (!m_orderLabelOutput.templateID) {
        const MerchantOrderPrintPreferences prefs = m_preferenceStore.load(m_currentUserId, m_activePlatform, m_activeShopID);
        m_paperWidthMM = isValidDimension(prefs.paperWidthMM) ? prefs.paperWidthMM : 60;
        m_paperHeightMM = isValidDimension(prefs.paperHeightMM) ? prefs.paperHeightMM : 40;
    }
    if (m_orderTemplateUnavailable) {
        m_automaticPrintingEnabled = false;
        if (m_hasLoadedOutputSettings)
            saveOutputPreferences();
    }
}

int MerchantOrderPrintViewModel::orderPreviewDPI() const
{
    std::optional<NativePrinterDevice> printer;
    for (const NativePrinterDevice &device : m_printers)
        if (!m_connectedPrinterID.isEmpty() && device.id == m_connectedPrinterID)
            printer = device;
    return int(m_orderLabelOutput.previewProfile(printer).dpi);
}

void MerchantOrderPrintViewModel::selectPrinter(const QString &id)
{
    for (const NativePrinterDevice &device : std::as_const(m_printers))
        if (device.id == id) {
            m_selectedPrinterID = id;
            Q_EMIT changed();
            return;
        }
}

QCoro::Task<void> MerchantOrderPrintViewModel::connectPrinter()
{
    if (m_selectedPrinterID.isEmpty()) {
        publish(kNoPrinterChosen, NoticeKind::error);
        co_return;
    }
    const MerchantRemarkSessionKey key = selectedKey();
    QPointer<MerchantOrderPrintViewModel> self(this);
    std::optional<NativePrinterDevice> device;
    std::exception_ptr failure;
    try {
        auto connecting = m_operations.connect(m_selectedPrinterID);
        device = co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || selectedKey() != key)
        co_return;
    if (device) {
        m_connectedPrinterID = device->id;
        m_printerStatus = kStatusConnectedPrefix + device->name;
        publish(kPrinterConnected, NoticeKind::success);
    } else {
        m_connectedPrinterID.clear();
        m_printerStatus = kStatusFailed;
        publishError(failure);
    }
    Q_EMIT changed();
}

QCoro::Task<void> MerchantOrderPrintViewModel::disconnectPrinter()
{
    const MerchantRemarkSessionKey key = selectedKey();
    QPointer<MerchantOrderPrintViewModel> self(this);
    std::exception_ptr failure;
    try {
        auto disconnecting = m_operations.disconnect();
        co_await std::move(disconnecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || selectedKey() != key)
        co_return;
    if (failure) {
        publishError(failure);
        co_return;
    }
    m_connectedPrinterID.clear();
    m_printerStatus = kStatusNone;
    if (m_automaticPrintingEnabled) {
        m_automaticPrintingEnabled = false;
        saveOutputPreferences();
    }
    publish(kPrinterDisconnected, NoticeKind::info);
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::requestConnectPrinter()
{
    detach(connectPrinter());
}

void MerchantOrderPrintViewModel::requestDisconnectPrinter()
{
    detach(disconnectPrinter());
}

bool MerchantOrderPrintViewModel::canPrint() const
{
    return !m_connectedPrinterID.isEmpty() && !m_orderTemplateUnavailable && isValidDimension(m_paperWidthMM)
           && isValidDimension(m_paperHeightMM);
}

void MerchantOrderPrintViewModel::rereadTemplateChoice()
{
    refreshOrderTemplateSelection();
    Q_EMIT changed();
}

// ---- Texts for the views --------------------------------------------------------------------

bool MerchantOrderPrintViewModel::selectedPrinterDetailIsRecord() const
{
    return std::any_of(m_printers.cbegin(), m_printers.cend(),
                       [&](const NativePrinterDevice &device) { return device.id == m_selectedPrinterID; });
}

QString MerchantOrderPrintViewModel::selectedPrinterDetail() const
{
    for (const NativePrinterDevice &device : m_printers)
        if (device.id == m_selectedPrinterID)
            return device.portName.isEmpty() ? device.name : device.portName;
    if (m_printers.isEmpty())
        return QStringLiteral("仅显示当前电脑直连的 USB Printer Class 设备");
    return m_printerStatus;
}

QString MerchantOrderPrintViewModel::shopNameText() const
{
    if (!m_shopIdentity)
        return {};
    return m_shopIdentity->displayText();
}

QString MerchantOrderPrintViewModel::lastSyncedText() const
{
    return m_lastSyncedAt ? m_lastSyncedAt->toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString MerchantOrderPrintViewModel::stateTitle() const
{
    using Case = MerchantOrderMonitorState::Case;
    switch (m_state.state) {
    case Case::failed:
        return QStringLiteral("连接异常");
    case Case::stopped:
        return QStringLiteral("未监听");
    case Case::connecting:
        return QStringLiteral("启动中");
    case Case::waitingForLogin:
        return QStringLiteral("等待登录");
    case Case::monitoring:
        return QStringLiteral("监听中");
    }
    return {};
}

QString MerchantOrderPrintViewModel::shopLine() const
{
    if (m_shopIdentity && !m_shopIdentity->displayText().isEmpty())
        return m_shopIdentity->displayText();
    using Case = MerchantOrderMonitorState::Case;
    switch (m_state.state) {
    case Case::failed:
        return QStringLiteral("请检查商家后台状态后重试");
    case Case::stopped:
        return QStringLiteral("未选择店铺");
    case Case::connecting:
        return QStringLiteral("正在读取店铺与待发货订单");
    case Case::waitingForLogin:
        return QStringLiteral("打开商家后台并完成登录");
    case Case::monitoring:
        return QStringLiteral("正在识别商家店铺");
    }
    return {};
}

QString MerchantOrderPrintViewModel::stateDetail() const
{
    return m_state.state == MerchantOrderMonitorState::Case::failed ? m_state.message : QString();
}

QString MerchantOrderPrintViewModel::sizeSummary() const
{
    return QStringLiteral("%1 × %2 mm · %3 DPI · %4")
        .arg(qint64(std::trunc(m_paperWidthMM)))
        .arg(qint64(std::trunc(m_paperHeightMM)))
        .arg(orderPreviewDPI())
        .arg(m_orderLabelOutput.instruction);
}

QVariantList MerchantOrderPrintViewModel::printerRows() const
{
    QVariantList rows;
    for (const NativePrinterDevice &device : m_printers)
        rows.append(QVariantMap{{QStringLiteral("label"), device.name}, {QStringLiteral("value"), device.id}});
    return rows;
}

QVariantMap MerchantOrderPrintViewModel::orderRow(const MerchantOrderPresentation &presentation)
{
    const MerchantOrderRecord &order = presentation.order;
    const auto orDash = [](const QString &text) { return text.isEmpty() ? QStringLiteral("—") : text; };
    QString quantity;
    if (order.totalQuantity > 0)
        quantity = QString::number(order.totalQuantity);
    else if (order.items.isEmpty())
        quantity = QStringLiteral("0");
    else
        quantity = order.items.first().quantity;
    QVariantList items;
    for (const MerchantOrderItem &item : order.items) {
        const std::optional<QUrl> image = item.imageURL();
        // Placeholder ids of some seller centres mean nothing to the merchant.
        const bool showId = !item.id.isEmpty() && item.id != QLatin1String("0") && !item.id.startsWith(QLatin1String("item-"));
        items.append(QVariantMap{
            {QStringLiteral("name"), item.name},
            {QStringLiteral("spec"), item.spec},
            {QStringLiteral("itemId"), showId ? item.id : QString()},
            {QStringLiteral("afterSaleStatus"), item.afterSaleStatus},
            {QStringLiteral("unitPrice"), orDash(item.unitPrice)},
            {QStringLiteral("quantity"), item.quantity},
            // Only https images are loaded, and never with the application's token.
            {QStringLiteral("imageUrl"), image ? image->toString() : QString()},
        });
    }
    const MerchantOrderItem first = order.items.value(0);
    const std::optional<QUrl> image = order.items.isEmpty() ? std::nullopt : first.imageURL();
    const QString income = !order.incomeAmount.isEmpty() ? order.incomeAmount : order.amount;
    return {
        {QStringLiteral("key"), order.packageKey()},
        {QStringLiteral("orderId"), order.orderId},
        {QStringLiteral("orderNumber"), order.orderId.isEmpty() ? order.id : order.orderId},
        {QStringLiteral("orderTime"), orDash(!order.createdAt.isEmpty() ? order.createdAt : order.paidAt)},
        {QStringLiteral("status"), order.status},
        {QStringLiteral("shipBy"), order.shipBy},
        {QStringLiteral("income"), orDash(income)},
        {QStringLiteral("incomeTip"), income},
        {QStringLiteral("buyerName"), order.buyerName},
        {QStringLiteral("receiverName"), order.receiverName},
        {QStringLiteral("receiverPhone"), order.receiverPhone},
        {QStringLiteral("receiverAddress"), order.receiverAddress},
        {QStringLiteral("amount"), orDash(order.amount)},
        {QStringLiteral("currency"), order.currency},
        {QStringLiteral("createdAt"), order.createdAt},
        {QStringLiteral("quantityText"), quantity},
        {QStringLiteral("items"), items},
        {QStringLiteral("itemName"), first.name},
        {QStringLiteral("itemSpec"), first.spec},
        {QStringLiteral("imageUrl"), image ? image->toString() : QString()},
        {QStringLiteral("buyerMessage"), order.buyerMessage.value_or(QString()).trimmed()},
        {QStringLiteral("sellerRemark"), order.sellerRemark.value_or(QString()).trimmed()},
        {QStringLiteral("isNew"), presentation.isNew},
        {QStringLiteral("isPrinted"), presentation.isPrinted},
    };
}

QVariantList MerchantOrderPrintViewModel::pagedNewOrderRows() const
{
    QVariantList rows;
    for (const MerchantOrderPresentation &row : pagedNewOrders())
        rows.append(orderRow(row));
    return rows;
}

QVariantList MerchantOrderPrintViewModel::pagedHistoricalOrderRows() const
{
    QVariantList rows;
    for (const MerchantOrderPresentation &row : pagedHistoricalOrders())
        rows.append(orderRow(row));
    return rows;
}
