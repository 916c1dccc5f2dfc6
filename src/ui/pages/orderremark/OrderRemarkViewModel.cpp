#include "OrderRemarkViewModel.h"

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
#include <limits>

const QString OrderRemarkViewModel::staleShopMessage = QStringLiteral("店铺连接已失效，请重新打开商家授权页完成授权");
const QString OrderRemarkViewModel::gateBusyMessage = QStringLiteral("账号状态正在变更或已有订单备注任务，请稍候再试");
const QString OrderRemarkViewModel::noDataServiceMessage = QStringLiteral("订单备注数据服务尚未就绪");
const QString OrderRemarkViewModel::emptyBatchMessage = QStringLiteral("当前批次没有可执行的备注数据");
const QString OrderRemarkViewModel::cancelledMessage = QStringLiteral("已取消订单备注");
const QString OrderRemarkViewModel::unconfirmedMessage = QStringLiteral("部分平台更新结果无法确认，请先在商家后台核对，禁止直接重试");
const QString OrderRemarkViewModel::waitForTaskMessage = QStringLiteral("请等待当前打印或订单备注任务完成");

namespace {
int remarkToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString remarkTrimmedId(const std::optional<SortBatchItem> &batch)
{
    return batch && batch->id ? batch->id->trimmed() : QString();
}

MerchantRemarkExecutionProgress remarkProgress(MerchantRemarkExecutionStage stage, qint64 total, qint64 done, const QString &message)
{
    MerchantRemarkExecutionProgress p;
    p.stage = stage;
    p.totalBuyers = total;
    p.completedBuyers = done;
    p.currentBuyer = done;
    p.message = message;
    return p;
}

bool remarkIsExecutorCancel(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MerchantRemarkExecutorError &error) {
        return error.kind() == MerchantRemarkExecutorError::Kind::cancelled;
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
    }
    return false;
}
} // namespace

QString OrderRemarkNotice::kindName() const
{
    switch (kind) {
    case OrderRemarkNoticeKind::success:
        return QStringLiteral("success");
    case OrderRemarkNoticeKind::error:
        return QStringLiteral("error");
    case OrderRemarkNoticeKind::info:
        break;
    }
    return QStringLiteral("info");
}

OrderRemarkViewModel::OrderRemarkViewModel(QObject *parent)
    : OrderRemarkViewModel(OrderRemarkPreferenceStore(UserDefaults::standard()), nullptr, nullptr, nullptr, parent)
{
    // The page's own model shows its notices as toasts of the same kind.
    connect(this, &OrderRemarkViewModel::noticePosted, this,
            [](const QString &text, const QString &kind) { AppToastCenter::shared().show(text, kind); });
}

OrderRemarkViewModel::OrderRemarkViewModel(OrderRemarkPreferenceStore preferenceStore, MerchantRemarkSessionRegistry *sessionRegistry,
                                           MerchantRemarkExecutor *executor, MerchantRemarkExecutionGate *executionGate, QObject *parent)
    : QObject(parent), m_preferenceStore(preferenceStore),
      m_sessionRegistry(sessionRegistry ? *sessionRegistry : MerchantRemarkSessionRegistry::shared()),
      m_shopSessions(m_sessionRegistry, {[this] { return isShopBusy(); }, [this] { showNotice(waitForTaskMessage, OrderRemarkNoticeKind::info); },
                                         [this](std::exception_ptr error) { reportError(error); }, [this] { refreshBoundShopIdentity(); }}),
      m_executionGate(executionGate ? *executionGate : MerchantRemarkExecutionGate::shared())
{
    if (executor) {
        m_executor = executor;
    } else {
        m_ownedExecutor = std::make_unique<MerchantRemarkUnavailableExecutor>(&m_sessionRegistry);
        m_executor = m_ownedExecutor.get();
    }
    m_remover = [](MerchantRemarkSessionKey key) -> QCoro::Task<void> {
        auto clearing = MerchantSellerCenterSessionStore::shared().clear(key.userId, key.platform, key.localSessionID);
        co_await std::move(clearing);
    };
    connect(this, &OrderRemarkViewModel::changed, this,
            [this] { m_shopPicker.update(m_savedShops, m_activeShopID, isShopBusy()); });
    connect(&m_shopPicker, &MerchantShopPickerModel::closeRequested, this, [this] {
        m_isShopPickerPresented = false;
        Q_EMIT changed();
    });
    connect(&m_shopPicker, &MerchantShopPickerModel::selectRequested, this, [this](const QString &id) { selectShop(id); });
    connect(&m_shopPicker, &MerchantShopPickerModel::addRequested, this, [this] { addShop(); });
    connect(&m_shopPicker, &MerchantShopPickerModel::reauthorizeRequested, this, &OrderRemarkViewModel::reauthorizeFromPicker);
    connect(&m_shopPicker, &MerchantShopPickerModel::removeRequested, this, &OrderRemarkViewModel::removeFromPicker);
    connect(&m_shopPicker, &MerchantShopPickerModel::regionChangeRequested, this,
            [this](const QString &id, const QString &code) { setShopRegion(id, code); });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(MerchantSellerCenterNotifications::shopIdentityDidChange, this, [this](const QVariant &) { refreshBoundShopIdentity(); });
    center.observe(MerchantSellerCenterNotifications::workbenchReadinessDidChange, this,
                   [this](const QVariant &) { refreshWorkbenchReadiness(); });
}

OrderRemarkViewModel::~OrderRemarkViewModel()
{
    *m_alive = false;
    m_activationRun.cancel();
}

std::shared_ptr<OrderRemarkDataServicing> OrderRemarkViewModel::makeDataService(const APIClient &client) const
{
    if (m_dataServiceFactory)
        return m_dataServiceFactory(client);
    return std::make_shared<OrderRemarkDataService>(PickService(client));
}

// ---- view wiring ----

void OrderRemarkViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = state;
    if (state) {
        m_lastSeenUserId = state->currentUserId();
        connect(state, &AppState::sessionChanged, this, &OrderRemarkViewModel::userChanged);
    }
    Q_EMIT appStateChanged();
    activationChanged();
}

void OrderRemarkViewModel::setPageActivation(PageActivationState *activation)
{
    if (!m_pageActivation.follow(activation))
        return;
    Q_EMIT pageActivationChanged();
    activationChanged();
}

void OrderRemarkViewModel::activationChanged()
{
    m_activationRun.cancel();
    m_activationRun = CancellationToken();
    if (!m_pageActivation.isActive()) {
        cancelLoads();
        return;
    }
    detach(runActivation(m_activationRun));
}

QCoro::Task<void> OrderRemarkViewModel::runActivation(CancellationToken token)
{
    QPointer<OrderRemarkViewModel> self(this);
    PageActivationState *activation = m_pageActivation.state();
    if (!activation || !m_appState)
        co_return;
    const bool shown = co_await activation->waitForFirstInteractiveFrame(firstFrameWaitNs, token);
    if (!self || !shown || token.isCancelled() || !m_appState)
        co_return;
    auto activating = activate(m_appState->currentUserId(), m_appState->makeAPIClient());
    co_await std::move(activating);
}

void OrderRemarkViewModel::userChanged()
{
    if (!m_appState)
        return;
    const QString userId = m_appState->currentUserId();
    if (userId == m_lastSeenUserId)
        return;
    m_lastSeenUserId = userId;
    if (m_pageActivation.isActive())
        detach(activate(userId, m_appState->makeAPIClient()));
}

QUuid OrderRemarkViewModel::LoadSlot::begin(const CancellationToken &token)
{
    cancel();
    task = token;
    id = QUuid::createUuid();
    loading = true;
    return *id;
}

bool OrderRemarkViewModel::LoadSlot::end(const QUuid &loadId)
{
    if (id != loadId)
        return false;
    forget();
    loading = false;
    return true;
}

void OrderRemarkViewModel::LoadSlot::cancel() const
{
    if (task)
        task->cancel();
}

void OrderRemarkViewModel::LoadSlot::forget()
{
    task.reset();
    id.reset();
}

void OrderRemarkViewModel::cancelLoads()
{
    m_batchLoad.cancel();
    m_previewLoad.cancel();
}

// ---- notices ----

void OrderRemarkViewModel::showNotice(const QString &text, OrderRemarkNoticeKind kind)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    m_notice = OrderRemarkNotice{QUuid::createUuid(), trimmed, kind};
    Q_EMIT noticePosted(trimmed, m_notice->kindName());
}

void OrderRemarkViewModel::reportFailure(const std::exception_ptr &failure)
{
    if (AppCancellation::isCancellation(failure))
        return;
    showNotice(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText), OrderRemarkNoticeKind::error);
}

void OrderRemarkViewModel::reportError(const std::exception_ptr &failure)
{
    showNotice(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText), OrderRemarkNoticeKind::error);
}

// ---- activation and account ----

QCoro::Task<void> OrderRemarkViewModel::activate(QString userId, std::optional<APIClient> apiClient)
{
    QPointer<OrderRemarkViewModel> self(this);
    const QString trimmed = userId.trimmed();
    if (trimmed != m_currentUserId && m_isExecuting) {
        m_pendingAccountActivation = PendingActivation{trimmed, apiClient};
        if (m_hasEnteredMerchantExecution) {
            m_executor->requestCancellation();
            showNotice(QStringLiteral("订单备注正在收尾，完成当前买家后再切换账号"), OrderRemarkNoticeKind::info);
        } else {
            if (m_executionTask)
                m_executionTask->cancel();
            showNotice(QStringLiteral("正在取消备注数据准备，随后切换账号"), OrderRemarkNoticeKind::info);
        }
        co_return;
    }
    if (trimmed.isEmpty()) {
        switchAccount(QString(), std::nullopt);
        co_return;
    }
    if (trimmed != m_currentUserId) {
        switchAccount(trimmed, apiClient);
    } else {
        m_apiClient = apiClient;
        m_dataService = apiClient ? makeDataService(*apiClient) : nullptr;
    }
    co_await loadBatches(true);
}

void OrderRemarkViewModel::switchAccount(const QString &userId, std::optional<APIClient> apiClient)
{
    const QString previousUser = m_currentUserId;
    const OrderRemarkPlatform previousPlatform = m_activePlatform;
    cancelAllTasks();
    if (!previousUser.isEmpty())
        m_executor->closeWorkbench(previousUser, previousPlatform);
    m_currentUserId = userId;
    m_apiClient = apiClient;
    m_dataService = apiClient ? makeDataService(*apiClient) : nullptr;
    m_selectedFields = m_preferenceStore.fields(userId);
    m_activePlatform = m_preferenceStore.platform(userId);
    m_activeTab = OrderRemarkBatchTab::current;
    m_historyPageIndex = 1;
    m_historyPageSize = 10;
    m_previewPageIndex = 1;
    m_previewPageSize = 10;
    m_updatedWithinDays.reset();
    m_batchLoad.loading = false;
    m_previewLoad.loading = false;
    resetBatchAndPreview();
    m_executionProgress.reset();
    m_executionResult.reset();
    m_executionError.clear();
    m_isExecutionPresented = false;
    m_isExecuting = false;
    refreshBoundShopIdentity();
    Q_EMIT changed();
}

void OrderRemarkViewModel::resumePendingAccountActivation()
{
    if (!m_pendingAccountActivation)
        return;
    const PendingActivation pending = *m_pendingAccountActivation;
    m_pendingAccountActivation.reset();
    switchAccount(pending.userId, pending.apiClient);
    if (pending.apiClient && !pending.userId.isEmpty()) {
        QPointer<OrderRemarkViewModel> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                detach(self->loadBatches(false));
        });
    }
}

void OrderRemarkViewModel::cancelAllTasks()
{
    cancelLoads();
    if (m_isExecuting && m_hasEnteredMerchantExecution)
        m_executor->requestCancellation();
    else if (m_executionTask)
        m_executionTask->cancel();
    m_batchLoad.forget();
    m_previewLoad.forget();
    if (!m_isExecuting)
        m_executionTask.reset();
}

// ---- batches and preview ----

bool OrderRemarkViewModel::hasSelectedBatch() const { return !remarkTrimmedId(m_selectedBatch).isEmpty(); }

QString OrderRemarkViewModel::selectedBatchName() const
{
    return OrderRemarkRules::batchDisplayName(m_selectedBatch ? m_selectedBatch->batchName : std::nullopt);
}

qint64 OrderRemarkViewModel::previewSequenceOffset() const
{
    return OrderRemarkRules::previewSequenceOffset(m_previewPageIndex, m_previewPageSize);
}

void OrderRemarkViewModel::setPreviewSearchInput(const QString &text)
{
    if (m_previewSearchInput == text)
        return;
    m_previewSearchInput = text;
    Q_EMIT changed();
}

void OrderRemarkViewModel::clearPreview()
{
    m_previewSourceRows.clear();
    m_previewRows.clear();
    m_previewPageIndex = 1;
    m_previewTotal = 0;
    m_executionExpectedBuyerCount = 0;
    m_previewTotalPages = 1;
    Q_EMIT changed();
}

void OrderRemarkViewModel::resetBatchAndPreview()
{
    cancelLoads();
    m_batches.clear();
    m_selectedBatch.reset();
    m_historyTotal = 0;
    m_historyTotalPages = 1;
    m_previewSearchInput.clear();
    m_previewSearchKey.clear();
    clearPreview();
}

void OrderRemarkViewModel::rebuildPreviewRows()
{
    const qint64 offset = previewSequenceOffset();
    QList<OrderRemarkPreviewRow> rows;
    rows.reserve(m_previewSourceRows.size());
    for (qsizetype i = 0; i < m_previewSourceRows.size(); ++i)
        rows.append(RemarkComposer::preview(m_previewSourceRows.at(i), m_activePlatform, m_selectedFields, remarkToInt(offset + i)));
    m_previewRows = std::move(rows);
    Q_EMIT changed();
}

QCoro::Task<void> OrderRemarkViewModel::setTab(OrderRemarkBatchTab tab)
{
    if (tab == m_activeTab || m_isExecuting)
        co_return;
    m_activeTab = tab;
    m_historyPageIndex = 1;
    resetBatchAndPreview();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::setPlatform(OrderRemarkPlatform platform)
{
    if (platform == m_activePlatform || m_isExecuting || m_isClearingMerchantSession)
        co_return;
    m_executor->closeWorkbench(m_currentUserId, m_activePlatform);
    m_activePlatform = platform;
    m_preferenceStore.savePlatform(platform, m_currentUserId);
    m_activeTab = OrderRemarkBatchTab::current;
    m_historyPageIndex = 1;
    resetBatchAndPreview();
    refreshBoundShopIdentity();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::changeHistoryPage(qint64 page)
{
    if (page == m_historyPageIndex || m_isExecuting)
        co_return;
    m_historyPageIndex = std::min(std::max<qint64>(page, 1), m_historyTotalPages);
    Q_EMIT changed();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::changeHistoryPageSize(qint64 size)
{
    if (m_isExecuting)
        co_return;
    m_historyPageSize = size;
    m_historyPageIndex = 1;
    Q_EMIT changed();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::selectBatch(SortBatchItem batch)
{
    if (m_isExecuting)
        co_return;
    m_selectedBatch = batch;
    m_previewPageIndex = 1;
    m_previewSearchInput.clear();
    m_previewSearchKey.clear();
    m_previewSourceRows.clear();
    m_previewRows.clear();
    m_previewTotal = 0;
    m_executionExpectedBuyerCount = 0;
    m_previewTotalPages = 1;
    Q_EMIT changed();
    co_await loadPreview(true, false);
}

void OrderRemarkViewModel::toggleField(RemarkField field)
{
    if (m_isExecuting)
        return;
    if (m_selectedFields.contains(field)) {
        if (m_selectedFields.size() == 1)
            return;
        m_selectedFields.removeAll(field);
    } else {
        m_selectedFields.append(field);
    }
    m_preferenceStore.saveFields(m_selectedFields, m_currentUserId);
    rebuildPreviewRows();
}

QCoro::Task<void> OrderRemarkViewModel::applyPreviewSearch()
{
    if (m_isExecuting)
        co_return;
    m_previewSearchKey = m_previewSearchInput.trimmed();
    m_previewPageIndex = 1;
    Q_EMIT changed();
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::toggleUpdatedWithinDays(qint64 days)
{
    if ((days != 1 && days != 3) || m_isExecuting || !hasSelectedBatch())
        co_return;
    if (m_updatedWithinDays == days)
        m_updatedWithinDays.reset();
    else
        m_updatedWithinDays = days;
    m_previewPageIndex = 1;
    m_executionExpectedBuyerCount = 0;
    Q_EMIT changed();
    co_await loadPreview(false, true);
}

QCoro::Task<void> OrderRemarkViewModel::changePreviewPage(qint64 page)
{
    if (page == m_previewPageIndex || m_isExecuting)
        co_return;
    m_previewPageIndex = std::min(std::max<qint64>(page, 1), m_previewTotalPages);
    Q_EMIT changed();
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::changePreviewPageSize(qint64 size)
{
    if (m_isExecuting)
        co_return;
    m_previewPageSize = size;
    m_previewPageIndex = 1;
    Q_EMIT changed();
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::refreshPreview()
{
    if (m_isExecuting)
        co_return;
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::loadBatches(bool preserveSelection)
{
    if (!m_dataService || m_currentUserId.isEmpty())
        co_return;
    QPointer<OrderRemarkViewModel> self(this);
    const QString userId = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    const OrderRemarkBatchTab tab = m_activeTab;
    const qint64 pageIndex = m_historyPageIndex;
    const qint64 pageSize = m_historyPageSize;
    const std::optional<QString> preservedId = preserveSelection && m_selectedBatch ? m_selectedBatch->id : std::nullopt;
    const CancellationToken token;
    const QUuid loadId = m_batchLoad.begin(token);
    Q_EMIT changed();

    const std::shared_ptr<OrderRemarkDataServicing> service = m_dataService;
    std::optional<OrderRemarkBatchPage> page;
    std::exception_ptr failure;
    try {
        auto fetching = service->fetchBatchPage(userId, platform, tab, pageIndex, pageSize, token);
        page = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    auto finish = [this, loadId] {
        if (m_batchLoad.end(loadId))
            Q_EMIT changed();
    };
    if (failure) {
        reportFailure(failure);
        finish();
        co_return;
    }
    if (token.isCancelled() || userId != m_currentUserId || platform != m_activePlatform || tab != m_activeTab ||
        pageIndex != m_historyPageIndex || pageSize != m_historyPageSize) {
        finish();
        co_return;
    }
    if (tab == OrderRemarkBatchTab::history && page->totalPages < pageIndex) {
        m_historyPageIndex = page->totalPages;
        co_await loadBatches(false);
        if (self)
            finish();
        co_return;
    }
    m_batches = page->batches;
    m_historyTotal = tab == OrderRemarkBatchTab::history ? page->total : 0;
    m_historyTotalPages = tab == OrderRemarkBatchTab::history ? page->totalPages : 1;
    std::optional<SortBatchItem> chosen;
    if (preservedId) {
        for (const SortBatchItem &batch : std::as_const(m_batches)) {
            if (batch.id == preservedId) {
                chosen = batch;
                break;
            }
        }
    }
    if (!chosen && !m_batches.isEmpty())
        chosen = m_batches.first();
    if (!chosen) {
        m_selectedBatch.reset();
        clearPreview();
        finish();
        co_return;
    }
    m_selectedBatch = chosen;
    Q_EMIT changed();
    const bool batchChanged = chosen->id != preservedId;
    co_await loadPreview(batchChanged, false);
    if (self)
        finish();
}

QCoro::Task<void> OrderRemarkViewModel::loadPreview(bool clearOnFailure, bool refreshExecutionCount)
{
    const QString batchId = remarkTrimmedId(m_selectedBatch);
    if (!m_dataService || batchId.isEmpty() || m_currentUserId.isEmpty()) {
        clearPreview();
        co_return;
    }
    QPointer<OrderRemarkViewModel> self(this);
    const QString userId = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    const qint64 pageIndex = m_previewPageIndex;
    const qint64 pageSize = m_previewPageSize;
    const QString searchKey = m_previewSearchKey;
    const std::optional<qint64> days = m_updatedWithinDays;
    const CancellationToken token;
    const QUuid loadId = m_previewLoad.begin(token);
    Q_EMIT changed();

    const std::shared_ptr<OrderRemarkDataServicing> service = m_dataService;
    std::optional<OrderRemarkTagPage> page;
    std::optional<qint64> count;
    std::exception_ptr failure;
    try {
        auto fetching = service->fetchTagPage(userId, batchId, platform, pageIndex, pageSize, searchKey, days, token);
        page = co_await std::move(fetching);
        if (searchKey.isEmpty()) {
            count = page->total;
        } else if (refreshExecutionCount) {
            auto asking = service->fetchTagPage(userId, batchId, platform, 1, 1, QString(), days, token);
            const OrderRemarkTagPage counting = co_await std::move(asking);
            count = counting.total;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    auto finish = [this, loadId] {
        if (m_previewLoad.end(loadId))
            Q_EMIT changed();
    };
    if (failure) {
        if (!AppCancellation::isCancellation(failure)) {
            if (clearOnFailure)
                clearPreview();
            reportError(failure);
        }
        finish();
        co_return;
    }
    if (token.isCancelled() || userId != m_currentUserId || platform != m_activePlatform || remarkTrimmedId(m_selectedBatch).isEmpty() ||
        !m_selectedBatch->id || m_selectedBatch->id->trimmed() != batchId || pageIndex != m_previewPageIndex ||
        pageSize != m_previewPageSize || searchKey != m_previewSearchKey || days != m_updatedWithinDays) {
        finish();
        co_return;
    }
    if (page->totalPages < pageIndex) {
        m_previewPageIndex = page->totalPages;
        co_await loadPreview(clearOnFailure, refreshExecutionCount);
        if (self)
            finish();
        co_return;
    }
    m_previewSourceRows = page->rows;
    m_previewTotal = page->total;
    if (count)
        m_executionExpectedBuyerCount = *count;
    m_previewTotalPages = page->totalPages;
    rebuildPreviewRows();
    finish();
}

// ---- shops and workbench ----

MerchantRemarkWorkbenchStatusProviding *OrderRemarkViewModel::statusProvider() const
{
    return dynamic_cast<MerchantRemarkWorkbenchStatusProviding *>(m_executor);
}

MerchantRemarkSessionClearing *OrderRemarkViewModel::sessionClearing() const
{
    return dynamic_cast<MerchantRemarkSessionClearing *>(m_executor);
}

MerchantRemarkSessionKey OrderRemarkViewModel::keyOf(const QString &shopId) const
{
    return {m_currentUserId.trimmed(), m_activePlatform, shopId};
}

MerchantRemarkSessionKey OrderRemarkViewModel::currentActiveKey() const
{
    return m_sessionRegistry.activeKey(m_currentUserId, m_activePlatform);
}

bool OrderRemarkViewModel::isShopBusy() const
{
    return m_isExecuting || m_isClearingMerchantSession || m_sessionRegistry.isBusy(m_currentUserId, m_activePlatform);
}

void OrderRemarkViewModel::refreshBoundShopIdentity()
{
    m_savedShops = m_sessionRegistry.shops(m_currentUserId, m_activePlatform);
    m_activeShopID = currentActiveKey().localSessionID;
    if (!m_currentUserId.isEmpty()) {
        m_boundShopIdentity = m_sessionRegistry.identity(currentActiveKey());
        refreshWorkbenchReadiness();
    } else {
        m_boundShopIdentity.reset();
        m_readyShopIdentity.reset();
    }
    Q_EMIT changed();
}

void OrderRemarkViewModel::refreshWorkbenchReadiness()
{
    std::optional<MerchantRemarkShopIdentity> ready;
    if (!m_currentUserId.isEmpty() && m_boundShopIdentity) {
        if (MerchantRemarkWorkbenchStatusProviding *provider = statusProvider()) {
            const auto shown = provider->workbenchShopIdentity(m_currentUserId, m_activePlatform);
            if (shown && shown->shopKey == m_boundShopIdentity->shopKey)
                ready = shown;
        }
    }
    m_readyShopIdentity = ready;
    Q_EMIT changed();
}

bool OrderRemarkViewModel::selectShop(const QString &shopId)
{
    return m_shopSessions.select(keyOf(shopId));
}

void OrderRemarkViewModel::addShop()
{
    if (m_shopSessions.add(m_currentUserId, m_activePlatform))
        openWorkbench();
}

QCoro::Task<void> OrderRemarkViewModel::clearWebsiteData(MerchantRemarkSessionKey key)
{
    if (currentActiveKey() == key) {
        // The open workbench shows this shop: the executor forgets it as it clears.
        m_executor->closeWorkbench(key.userId, key.platform);
        if (MerchantRemarkSessionClearing *clearing = sessionClearing()) {
            auto clearingTask = clearing->clearWorkbench(key.userId, key.platform);
            co_await std::move(clearingTask);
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
    if (isShopBusy())
        co_return;
    QPointer<OrderRemarkViewModel> self(this);
    const MerchantRemarkSessionKey key = keyOf(shopId);
    m_isClearingMerchantSession = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        // The notice promises the login is gone too: delete it while the registry still knows the shop.
        co_await clearWebsiteData(key);
        if (!self)
            co_return;
        auto removing = m_sessionRegistry.removeSession(key);
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        reportError(failure);
    } else {
        refreshBoundShopIdentity();
        showNotice(QStringLiteral("已移除本机店铺及其登录信息"), OrderRemarkNoticeKind::success);
    }
    m_isClearingMerchantSession = false;
    Q_EMIT changed();
}

void OrderRemarkViewModel::setShopRegion(const QString &shopId, const QString &region)
{
    const MerchantRemarkSessionKey key = keyOf(shopId);
    const std::optional<QString> code = m_shopSessions.regionChange(key, region);
    if (!code)
        return;
    m_isClearingMerchantSession = true;
    m_regionChangeRunning = true;
    Q_EMIT changed();
    detach(runRegionChange(key, *code));
}

QCoro::Task<void> OrderRemarkViewModel::runRegionChange(MerchantRemarkSessionKey key, QString region)
{
    QPointer<OrderRemarkViewModel> self(this);
    std::exception_ptr failure;
    try {
        // Only the changed shop's own login goes; another shop's open workbench stays signed in.
        co_await clearWebsiteData(key);
        if (!self)
            co_return;
        co_await MerchantShopSessions::rebindInRegion(&m_sessionRegistry, key, region);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        refreshBoundShopIdentity();
        reportError(failure);
    } else if (currentActiveKey() == key && !m_currentUserId.isEmpty()) {
        refreshBoundShopIdentity();
        openWorkbench();
        showNotice(AppText::fill(QStringLiteral("已切换到 {0} 站点，请完成商家登录"), {region}), OrderRemarkNoticeKind::info);
    }
    m_isClearingMerchantSession = false;
    m_regionChangeRunning = false;
    Q_EMIT changed();
}

void OrderRemarkViewModel::openWorkbench()
{
    if (m_currentUserId.isEmpty()) {
        showNotice(QStringLiteral("缺少当前nimbrel账号"), OrderRemarkNoticeKind::error);
        return;
    }
    if (m_isClearingMerchantSession)
        return;
    const MerchantRemarkSessionKey key = currentActiveKey();
    try {
        m_executor->openWorkbench(key.userId, key.platform);
    } catch (...) {
        refreshBoundShopIdentity();
        reportError(std::current_exception());
        return;
    }
    refreshBoundShopIdentity();
}

QCoro::Task<void> OrderRemarkViewModel::clearCurrentMerchantSessionAndOpen()
{
    if (m_currentUserId.isEmpty() || m_isExecuting || m_isClearingMerchantSession)
        co_return;
    QPointer<OrderRemarkViewModel> self(this);
    const MerchantRemarkSessionKey key = currentActiveKey();
    m_isClearingMerchantSession = true;
    Q_EMIT changed();
    auto fail = [this](const std::exception_ptr &failure) {
        refreshBoundShopIdentity();
        reportError(failure);
        m_isClearingMerchantSession = false;
        Q_EMIT changed();
    };
    m_executor->closeWorkbench(key.userId, key.platform);
    try {
        if (MerchantRemarkSessionClearing *clearing = sessionClearing()) {
            auto clearingTask = clearing->clearWorkbench(key.userId, key.platform);
            co_await std::move(clearingTask);
        }
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    try {
        co_await MerchantShopSessions::rebindForLogin(&m_sessionRegistry, key);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    m_boundShopIdentity.reset();
    if (currentActiveKey() == key && !m_currentUserId.isEmpty()) {
        try {
            m_executor->openWorkbench(key.userId, key.platform);
            showNotice(QStringLiteral("已清除当前店铺会话，请重新登录"), OrderRemarkNoticeKind::info);
        } catch (...) {
            refreshBoundShopIdentity();
            reportError(std::current_exception());
        }
    }
    m_isClearingMerchantSession = false;
    Q_EMIT changed();
}

QCoro::Task<void> OrderRemarkViewModel::reauthorizeShop(QString shopId)
{
    if (isShopBusy())
        co_return;
    // A failed selection must not cost the shop in use its login.
    if (!selectShop(shopId))
        co_return;
    co_await clearCurrentMerchantSessionAndOpen();
}

// ---- run ----

std::optional<MerchantRemarkExecutionDraft> OrderRemarkViewModel::makeExecutionDraft() const
{
    if (!m_selectedBatch || !m_selectedBatch->id)
        return std::nullopt;
    const QString batchId = m_selectedBatch->id->trimmed();
    if (batchId.isEmpty() || m_currentUserId.isEmpty() || m_isExecuting || m_isClearingMerchantSession)
        return std::nullopt;
    MerchantRemarkExecutionDraft draft;
    draft.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    draft.userId = m_currentUserId;
    draft.platform = m_activePlatform;
    draft.batchId = batchId;
    draft.batchName = selectedBatchName();
    draft.fields = m_selectedFields;
    draft.expectedCount = m_executionExpectedBuyerCount;
    draft.updatedWithinDays = m_updatedWithinDays;
    return draft;
}

void OrderRemarkViewModel::startExecution(const MerchantRemarkExecutionDraft &draft)
{
    if (m_isExecuting || m_isClearingMerchantSession)
        return;
    if (draft.userId != m_currentUserId || draft.platform != m_activePlatform || draft.updatedWithinDays != m_updatedWithinDays ||
        !m_selectedBatch || !m_selectedBatch->id || m_selectedBatch->id->trimmed() != draft.batchId)
        return;
    refreshWorkbenchReadiness();
    if (!m_readyShopIdentity) {
        showNotice(staleShopMessage, OrderRemarkNoticeKind::error);
        return;
    }
    const auto lease = m_executionGate.beginRemarkExecution(draft.userId, draft.requestId);
    if (!lease) {
        showNotice(gateBusyMessage, OrderRemarkNoticeKind::error);
        return;
    }
    m_executionGateLease = lease;
    const MerchantRemarkSessionKey key = currentActiveKey();
    m_executionSessionKey = key;
    m_sessionRegistry.beginExecution(key);
    m_isExecuting = true;
    m_hasEnteredMerchantExecution = false;
    m_isExecutionPresented = true;
    m_executionError.clear();
    m_executionResult.reset();
    m_executionProgress = remarkProgress(MerchantRemarkExecutionStage::preparing, draft.expectedCount, 0,
                                         draft.updatedWithinDays
                                             ? AppText::fill(QStringLiteral("正在读取“{0}”的最近 {1} 天扣数用户备注数据"),
                                                             {draft.batchName, QString::number(*draft.updatedWithinDays)})
                                             : AppText::fill(QStringLiteral("正在读取“{0}”的全部扣数用户备注数据"), {draft.batchName}));
    Q_EMIT changed();
    const CancellationToken token;
    m_executionTask = token;
    detach(performExecution(draft, token));
}

QCoro::Task<void> OrderRemarkViewModel::performExecution(MerchantRemarkExecutionDraft draft, CancellationToken token)
{
    QPointer<OrderRemarkViewModel> self(this);
    const std::shared_ptr<bool> alive = m_alive;
    // The run holds the model until it ends; the clean-up below runs on every exit.
    if (!m_dataService) {
        failExecution(noDataServiceMessage);
        cleanUpExecution();
        co_return;
    }
    m_executionProgress = remarkProgress(MerchantRemarkExecutionStage::loadingData, draft.expectedCount, 0,
                                         QStringLiteral("正在读取完整批次数据"));
    Q_EMIT changed();
    const std::shared_ptr<OrderRemarkDataServicing> service = m_dataService;
    std::exception_ptr failure;
    qint64 entryCount = 0;
    std::optional<MerchantRemarkExecutionResult> result;
    try {
        auto reading = service->fetchAllTags(draft.userId, draft.batchId, draft.platform, runPageSize, draft.updatedWithinDays, token);
        const QList<OrderRemarkSourceRow> rows = co_await std::move(reading);
        if (!self)
            co_return;
        token.throwIfCancelled();
        QList<OrderRemarkEntry> entries;
        entries.reserve(rows.size());
        for (const OrderRemarkSourceRow &row : rows) {
            OrderRemarkEntry entry;
            entry.buyer = RemarkComposer::buyerId(row, draft.platform);
            entry.buyerName = row.orderName;
            entry.remark = RemarkComposer::compose(row, draft.fields);
            entry.platform = OrderRemarkPlatforms::toString(draft.platform);
            entry.remarkBuyerId = row.remarkBuyerId;
            entry.shortId = row.shortId;
            entry.orderNameId = row.orderNameId;
            entries.append(entry);
        }
        if (entries.isEmpty())
            throw MerchantRemarkExecutorError::executionFailed(emptyBatchMessage);
        entryCount = entries.size();
        MerchantRemarkExecutionSnapshot snapshot{draft.requestId, draft.userId, draft.platform, draft.batchId,
                                                 draft.batchName, draft.fields, entries};
        token.throwIfCancelled();
        m_hasEnteredMerchantExecution = true;
        const MerchantRemarkProgressHandler onProgress = [self](const MerchantRemarkExecutionProgress &progress) {
            if (!self)
                return;
            self->m_executionProgress = progress;
            Q_EMIT self->changed();
        };
        auto writing = m_executor->execute(snapshot, onProgress);
        result = co_await std::move(writing);
        if (!self)
            co_return;
        token.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (remarkIsExecutorCancel(failure) || AppCancellation::isCancellation(failure)) {
            MerchantRemarkExecutionProgress p =
                m_executionProgress.value_or(remarkProgress(MerchantRemarkExecutionStage::cancelled, draft.expectedCount, 0, {}));
            p.stage = MerchantRemarkExecutionStage::cancelled;
            p.message = cancelledMessage;
            m_executionProgress = p;
            Q_EMIT changed();
        } else {
            failExecution(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText));
        }
    } else {
        m_executionResult = result;
        handleResult(*result, entryCount);
    }
    cleanUpExecution();
}

void OrderRemarkViewModel::handleResult(const MerchantRemarkExecutionResult &result, qint64 n)
{
    const QString s = result.status.trimmed().toLower();
    const qint64 buyers = (s == QLatin1String("completed") && result.summary.buyers == 0) ? n : result.summary.buyers;
    const qint64 p = std::clamp<qint64>(buyers, 0, n);
    bool unconfirmed = result.summary.unknownOrders > 0 || s == QLatin1String("result_unknown");
    for (const MerchantRemarkItemResult &item : result.results)
        unconfirmed = unconfirmed || (item.status && item.status->toLower() == QLatin1String("result_unknown"));
    const MerchantRemarkFailureReasons reasons = resolvedFailureReasons(result);
    MerchantRemarkExecutionStage stage = MerchantRemarkExecutionStage::failed;
    QString message;
    OrderRemarkNoticeKind kind = OrderRemarkNoticeKind::error;
    QString noticeText;
    if (s == QLatin1String("cancelled") || s == QLatin1String("canceled")) {
        stage = MerchantRemarkExecutionStage::cancelled;
        message = AppText::fill(QStringLiteral("已按请求停止，已处理 {0}/{1} 位买家"), {QString::number(p), QString::number(n)});
        kind = OrderRemarkNoticeKind::info;
        noticeText = message;
    } else if (s == QLatin1String("completed") && !unconfirmed) {
        stage = MerchantRemarkExecutionStage::finished;
        message = !result.message.isEmpty() ? result.message : AppText::fill(QStringLiteral("已处理 {0}/{1} 位买家"), {QString::number(p), QString::number(n)});
        kind = OrderRemarkNoticeKind::success;
        noticeText = QStringLiteral("订单备注执行完成");
    } else if (s == QLatin1String("completed")) {
        message = unconfirmedMessage;
    } else if (s == QLatin1String("risk_blocked")) {
        message = !result.message.isEmpty() ? result.message
                                            : AppText::fill(QStringLiteral("商家平台触发风险控制，任务已停止；已处理 {0}/{1} 位买家"), {QString::number(p), QString::number(n)});
    } else if (s == QLatin1String("result_unknown")) {
        message = !result.message.isEmpty() ? result.message : unconfirmedMessage;
    } else if (unconfirmed) {
        // Some write may have reached the seller centre: check there first, never simply retry.
        message = unconfirmedMessage;
    } else {
        message = !result.message.isEmpty()
                      ? result.message
                      : AppText::fill(QStringLiteral("商家平台返回未知终态“{0}”，请先核对订单备注结果"), {result.status});
    }
    if (stage == MerchantRemarkExecutionStage::failed)
        noticeText = message;
    m_executionError = stage == MerchantRemarkExecutionStage::failed ? message : QString();
    MerchantRemarkExecutionProgress progress = remarkProgress(stage, n, p, message);
    progress.summary = result.summary;
    progress.failureReasons = reasons;
    m_executionProgress = progress;
    Q_EMIT changed();
    refreshBoundShopIdentity();
    showNotice(noticeText, kind);
}

void OrderRemarkViewModel::failExecution(const QString &message)
{
    m_executionError = message;
    MerchantRemarkExecutionProgress p = m_executionProgress.value_or(MerchantRemarkExecutionProgress{});
    p.stage = MerchantRemarkExecutionStage::failed;
    p.message = message;
    m_executionProgress = p;
    Q_EMIT changed();
    showNotice(message, OrderRemarkNoticeKind::error);
}

void OrderRemarkViewModel::cleanUpExecution()
{
    if (m_executionSessionKey) {
        m_sessionRegistry.finishExecution(*m_executionSessionKey);
        m_executionSessionKey.reset();
    }
    m_hasEnteredMerchantExecution = false;
    m_isExecuting = false;
    m_executionTask.reset();
    resumePendingAccountActivation();
    if (m_executionGateLease) {
        m_executionGate.finish(*m_executionGateLease);
        m_executionGateLease.reset();
    }
    Q_EMIT changed();
    Q_EMIT executionEnded();
}

void OrderRemarkViewModel::cancelExecution()
{
    if (!m_isExecuting)
        return;
    if (m_hasEnteredMerchantExecution) {
        m_executor->requestCancellation();
        showNotice(QStringLiteral("已请求在当前买家处理完成后停止，请等待最终结果"), OrderRemarkNoticeKind::info);
    } else {
        if (m_executionTask)
            m_executionTask->cancel();
        showNotice(QStringLiteral("正在取消备注数据准备"), OrderRemarkNoticeKind::info);
    }
}

MerchantRemarkFailureReasons OrderRemarkViewModel::resolvedFailureReasons(const MerchantRemarkExecutionResult &result)
{
    const MerchantRemarkFailureReasons &own = result.failureReasons;
    if (own.emptyBuyerId + own.notFound + own.other > 0)
        return own;
    MerchantRemarkFailureReasons counted;
    for (const MerchantRemarkItemResult &item : result.results) {
        if (!item.status)
            continue;
        const QString s = item.status->trimmed().toLower();
        if (s == QLatin1String("empty_buyer") || s == QLatin1String("empty_buyer_id"))
            ++counted.emptyBuyerId;
        else if (s == QLatin1String("not_found"))
            ++counted.notFound;
        else if (s == QLatin1String("buyer_error") || s == QLatin1String("update_error") || s == QLatin1String("risk_blocked") ||
                 s == QLatin1String("result_unknown"))
            ++counted.other;
    }
    return counted;
}

// ---- view ----

void OrderRemarkViewModel::chooseTab(const QString &name)
{
    detach(setTab(name == QLatin1String("history") ? OrderRemarkBatchTab::history : OrderRemarkBatchTab::current));
}

void OrderRemarkViewModel::choosePlatform(const QString &name)
{
    if (const auto platform = OrderRemarkPlatforms::fromString(name))
        detach(setPlatform(*platform));
}

void OrderRemarkViewModel::chooseBatch(int position)
{
    if (position >= 0 && position < m_batches.size())
        detach(selectBatch(m_batches.at(position)));
}

void OrderRemarkViewModel::goToHistoryPage(int page) { detach(changeHistoryPage(page)); }
void OrderRemarkViewModel::chooseHistoryPageSize(int size) { detach(changeHistoryPageSize(size)); }

void OrderRemarkViewModel::toggleFieldNamed(const QString &name)
{
    if (const auto field = RemarkFields::fromString(name))
        toggleField(*field);
}

void OrderRemarkViewModel::toggleDays(int days) { detach(toggleUpdatedWithinDays(days)); }
void OrderRemarkViewModel::startSearch() { detach(applyPreviewSearch()); }
void OrderRemarkViewModel::startRefresh() { detach(refreshPreview()); }
void OrderRemarkViewModel::goToPreviewPage(int page) { detach(changePreviewPage(page)); }
void OrderRemarkViewModel::choosePreviewPageSize(int size) { detach(changePreviewPageSize(size)); }

void OrderRemarkViewModel::openShopPicker()
{
    refreshBoundShopIdentity();
    m_isShopPickerPresented = true;
    Q_EMIT changed();
}

void OrderRemarkViewModel::dismissShopPicker()
{
    if (isShopBusy())
        return;
    m_isShopPickerPresented = false;
    Q_EMIT changed();
}

void OrderRemarkViewModel::reauthorizeFromPicker(const QString &shopId) { detach(reauthorizeShop(shopId)); }
void OrderRemarkViewModel::removeFromPicker(const QString &shopId) { detach(removeShop(shopId)); }

void OrderRemarkViewModel::confirmExecution()
{
    if (!m_readyShopIdentity) {
        AppToastCenter::shared().show(QStringLiteral("请先打开商家后台并完成登录"), AppToastKind::error);
        return;
    }
    const auto draft = makeExecutionDraft();
    if (!draft) {
        AppToastCenter::shared().show(QStringLiteral("请先选择可执行的批次"), AppToastKind::error);
        return;
    }
    QPointer<OrderRemarkViewModel> self(this);
    const MerchantRemarkExecutionDraft request = *draft;
    QTimer::singleShot(0, this, [self, request] {
        if (!self)
            return;
        AppConfirmationCenter::shared().present(QStringLiteral("确认一键备注"), OrderRemarkRules::confirmationMessage(request),
                                                QStringLiteral("开始备注"), QStringLiteral("text.bubble.fill"),
                                                AppConfirmationTone::primary, [self, request] {
                                                    QTimer::singleShot(0, self, [self, request] {
                                                        if (self)
                                                            self->startExecution(request);
                                                    });
                                                });
    });
}

void OrderRemarkViewModel::closeExecutionDialog()
{
    if (m_isExecuting)
        return;
    m_isExecutionPresented = false;
    Q_EMIT changed();
}

QVariantList OrderRemarkViewModel::columnWidths(double totalWidth) const
{
    QVariantList list;
    for (double w : OrderRemarkRules::previewColumnWidths(totalWidth))
        list.append(w);
    return list;
}

QString OrderRemarkViewModel::activeTabName() const
{
    return m_activeTab == OrderRemarkBatchTab::history ? QStringLiteral("history") : QStringLiteral("current");
}

QVariantList OrderRemarkViewModel::shownBatches() const
{
    QVariantList list;
    const bool history = m_activeTab == OrderRemarkBatchTab::history;
    const std::optional<QString> selectedId = m_selectedBatch ? m_selectedBatch->id : std::nullopt;
    for (qsizetype i = 0; i < m_batches.size(); ++i) {
        const SortBatchItem &batch = m_batches.at(i);
        list.append(QVariantMap{
            {QStringLiteral("name"), OrderRemarkRules::batchDisplayName(batch.batchName)},
            {QStringLiteral("time"), OrderRemarkRules::batchTimeText(batch.createdTime)},
            {QStringLiteral("number"), QString::number(OrderRemarkRules::batchOrdinal(history, m_historyPageIndex, m_historyPageSize, i))},
            {QStringLiteral("active"), m_selectedBatch.has_value() ? batch.id == selectedId : !batch.id.has_value()}});
    }
    return list;
}

int OrderRemarkViewModel::historyPageIndexInt() const { return remarkToInt(m_historyPageIndex); }
int OrderRemarkViewModel::historyPageSizeInt() const { return remarkToInt(m_historyPageSize); }
int OrderRemarkViewModel::historyTotalInt() const { return remarkToInt(m_historyTotal); }
int OrderRemarkViewModel::historyTotalPagesInt() const { return remarkToInt(m_historyTotalPages); }
int OrderRemarkViewModel::previewPageIndexInt() const { return remarkToInt(m_previewPageIndex); }
int OrderRemarkViewModel::previewPageSizeInt() const { return remarkToInt(m_previewPageSize); }
int OrderRemarkViewModel::previewTotalInt() const { return remarkToInt(m_previewTotal); }
int OrderRemarkViewModel::previewTotalPagesInt() const { return remarkToInt(m_previewTotalPages); }

QVariantList OrderRemarkViewModel::fieldChips() const
{
    QVariantList list;
    for (RemarkField field : RemarkFields::all)
        list.append(QVariantMap{{QStringLiteral("value"), RemarkFields::toString(field)},
                                {QStringLiteral("title"), OrderRemarkRules::fieldTitle(field)},
                                {QStringLiteral("selected"), m_selectedFields.contains(field)}});
    return list;
}

QString OrderRemarkViewModel::previewCountText() const
{
    if (!m_selectedBatch)
        return QStringLiteral("请选择批次");
    return QStringLiteral("共 ") + QString::number(m_previewTotal) + QStringLiteral(" 条");
}

QString OrderRemarkViewModel::previewEmptyText() const
{
    return m_selectedBatch ? QStringLiteral("暂无标签明细") : QStringLiteral("请选择批次");
}

QVariantList OrderRemarkViewModel::previewTableRows() const
{
    QVariantList list;
    const qint64 offset = previewSequenceOffset();
    for (qsizetype i = 0; i < m_previewRows.size(); ++i) {
        const OrderRemarkPreviewRow &row = m_previewRows.at(i);
        using OrderRemarkRules::cellText;
        list.append(QVariantMap{{QStringLiteral("id"), row.id},
                                {QStringLiteral("number"), QString::number(offset + i + 1)},
                                {QStringLiteral("name"), cellText(row.orderName)},
                                {QStringLiteral("nameTip"), row.orderName},
                                {QStringLiteral("buyer"), cellText(row.buyerId)},
                                {QStringLiteral("orderNumber"), cellText(row.orderNumber)},
                                {QStringLiteral("orderIndex"), cellText(row.orderIndex)},
                                {QStringLiteral("indexTip"), row.orderIndex},
                                {QStringLiteral("orderCount"), cellText(row.orderCount)},
                                {QStringLiteral("amounts"), cellText(row.orderAmounts)},
                                {QStringLiteral("details"), cellText(row.orderAmountDetails)},
                                {QStringLiteral("detailsTip"), row.orderAmountDetails},
                                {QStringLiteral("remark"), cellText(row.remark)},
                                {QStringLiteral("remarkTip"), row.remark}});
    }
    return list;
}

QString OrderRemarkViewModel::shopStatusText() const
{
    return OrderRemarkRules::shopStatusText(m_isClearingMerchantSession, m_boundShopIdentity);
}

QString OrderRemarkViewModel::shopStatusHelp() const { return OrderRemarkRules::shopStatusHelp(m_boundShopIdentity); }

QString OrderRemarkViewModel::shopStatusTone() const
{
    return OrderRemarkRules::shopStatusTone(m_isClearingMerchantSession, m_boundShopIdentity, m_readyShopIdentity);
}

QVariantList OrderRemarkViewModel::shopRows() const
{
    QVariantList list;
    for (const MerchantShopProfile &shop : m_savedShops) {
        list.append(QVariantMap{{QStringLiteral("id"), shop.id},
                                {QStringLiteral("name"), MerchantShopPickerModel::displayName(shop)},
                                {QStringLiteral("region"), shop.region},
                                {QStringLiteral("requiresLogin"), shop.requiresLogin},
                                {QStringLiteral("active"), shop.id == m_activeShopID}});
    }
    return list;
}

QString OrderRemarkViewModel::workbenchStatusText() const
{
    return OrderRemarkRules::workbenchStatusText(m_isClearingMerchantSession, m_boundShopIdentity, m_readyShopIdentity);
}

QString OrderRemarkViewModel::executionStepStatusText() const
{
    OrderRemarkRules::StepInputs in;
    in.isExecuting = m_isExecuting;
    in.progress = m_executionProgress;
    in.ready = m_readyShopIdentity.has_value();
    in.hasSelectedBatch = hasSelectedBatch();
    in.isLoading = m_batchLoad.loading || m_previewLoad.loading;
    in.updatedWithinDays = m_updatedWithinDays;
    in.expectedCount = m_executionExpectedBuyerCount;
    return OrderRemarkRules::executionStepStatusText(in);
}

QString OrderRemarkViewModel::runButtonState() const
{
    if (m_isExecuting)
        return QStringLiteral("running");
    return m_readyShopIdentity ? QStringLiteral("ready") : QStringLiteral("locked");
}

QString OrderRemarkViewModel::runButtonTitle() const
{
    if (m_isExecuting)
        return QStringLiteral("执行中…");
    if (m_readyShopIdentity)
        return OrderRemarkRules::executionButtonTitle(m_executionExpectedBuyerCount);
    return QStringLiteral("登录后可用");
}

bool OrderRemarkViewModel::runButtonEnabled() const
{
    return !m_isExecuting && m_readyShopIdentity && !m_isClearingMerchantSession && !m_batchLoad.loading && !m_previewLoad.loading &&
           hasSelectedBatch();
}

double OrderRemarkViewModel::cardProgress() const
{
    if (!m_isExecuting || !m_executionProgress || m_executionProgress->totalBuyers <= 0)
        return -1;
    return double(std::min(m_executionProgress->completedBuyers, m_executionProgress->totalBuyers)) /
           double(m_executionProgress->totalBuyers);
}

QVariantMap OrderRemarkViewModel::executionDialog() const
{
    const OrderRemarkRules::StageHeader header = OrderRemarkRules::stageHeader(m_executionProgress);
    // Each line once: a failure's text stands in its error box, not again under the title or as
    // the result line.
    const QString progressMessage = m_executionProgress ? m_executionProgress->message : QStringLiteral("正在准备订单备注");
    const QString resultMessage = m_executionResult ? m_executionResult->message : QString();
    QVariantMap map{{QStringLiteral("icon"), header.icon},
                    {QStringLiteral("title"), header.title},
                    {QStringLiteral("tint"), header.tint},
                    {QStringLiteral("message"), progressMessage == m_executionError ? QString() : progressMessage},
                    {QStringLiteral("hasProgress"), m_executionProgress.has_value()},
                    {QStringLiteral("error"), m_executionError},
                    {QStringLiteral("resultMessage"),
                     resultMessage == m_executionError || resultMessage == progressMessage ? QString() : resultMessage}};
    int more = 0;
    const QVariantList unfinished = m_executionResult && !m_isExecuting
                                        ? OrderRemarkRules::unfinishedBuyers(m_executionResult->results, unfinishedBuyerRows, &more)
                                        : QVariantList();
    map.insert(QStringLiteral("unfinished"), unfinished);
    map.insert(QStringLiteral("unfinishedMore"),
               more > 0 ? AppText::fill(QStringLiteral("另有 {0} 位买家"), {QString::number(more)}) : QString());
    if (m_executionProgress) {
        const MerchantRemarkExecutionProgress &p = *m_executionProgress;
        map.insert(QStringLiteral("total"), QString::number(p.totalBuyers));
        map.insert(QStringLiteral("completed"), QString::number(p.completedBuyers));
        map.insert(QStringLiteral("fraction"),
                   p.totalBuyers > 0 ? double(std::min(p.completedBuyers, p.totalBuyers)) / double(p.totalBuyers) : -1.0);
        map.insert(QStringLiteral("tiles"), OrderRemarkRules::summaryTiles(p.summary));
        const MerchantRemarkFailureReasons &r = p.failureReasons;
        map.insert(QStringLiteral("hasReasons"), r.emptyBuyerId + r.notFound + r.other > 0);
        map.insert(QStringLiteral("reasons"), OrderRemarkRules::failureReasonTexts(r));
    }
    return map;
}
