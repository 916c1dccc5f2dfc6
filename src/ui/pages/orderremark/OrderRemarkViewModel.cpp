// The order remark page model: its making, view wiring, notices, activation and account.
#include "OrderRemarkViewModel.h"

#include "OrderRemarkCommon.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "sellercenter/SellerCenterBridge.h"
#include "ui/shell/AppShellController.h"

#include <QTimer>
#include <limits>

using namespace OrderRemarkCommon;

const QString OrderRemarkViewModel::staleShopMessage = QStringLiteral("店铺连接已失效，请重新打开商家授权页完成授权");
const QString OrderRemarkViewModel::gateBusyMessage = QStringLiteral("账号状态正在变更或已有订单备注任务，请稍候再试");
const QString OrderRemarkViewModel::noDataServiceMessage = QStringLiteral("订单备注数据服务尚未就绪");
const QString OrderRemarkViewModel::emptyBatchMessage = QStringLiteral("当前批次没有可执行的备注数据");
const QString OrderRemarkViewModel::cancelledMessage = QStringLiteral("已取消订单备注");
const QString OrderRemarkViewModel::waitForTaskMessage = QStringLiteral("请等待当前打印或订单备注任务完成");
const QString OrderRemarkViewModel::stoppingMessage = QStringLiteral("正在停止：其余买家不再处理，正在写入的买家列为待确认，请等待最终结果");
// Shown by activate() when another account arrives after the run has entered merchant execution.
// Before that point the run is only preparing data, and a different text is used.
const QString OrderRemarkViewModel::stoppingBeforeSwitchMessage =
    QStringLiteral("订单备注正在停止，停止后再切换账号；正在写入的买家列为待确认");
const QString OrderRemarkViewModel::quitTitle = QStringLiteral("订单一键备注任务正在进行");
const QString OrderRemarkViewModel::quitMessage =
    QStringLiteral("现在退出会停止任务：正在写入的买家需要在商家后台核对，其余买家不会处理。已有的结果会保留，下次打开订单备注页面时显示。");
const QString OrderRemarkViewModel::quitConfirm = QStringLiteral("停止并退出");
const QString OrderRemarkViewModel::signOutMessage = QStringLiteral(
    "现在退出登录会停止任务：正在写入的买家需要在商家后台核对，其余买家不会处理。已有的结果会保留，下次登录后打开订单备注页面时显示。");
const QString OrderRemarkViewModel::signOutConfirm = QStringLiteral("停止并退出登录");


QString OrderRemarkNotice::kindName() const
{
    // There is no default case, so a compiler can warn when a new kind is not handled. Info leaves
    // the switch and shares the final return, which also covers values outside the enum.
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

// A null registry or gate means the shared one, and a null executor means the page makes its own.
// The shop manager gets callbacks into this model for its busy test, its wait notice, its errors
// and its refresh.
OrderRemarkViewModel::OrderRemarkViewModel(OrderRemarkPreferenceStore preferenceStore, MerchantRemarkSessionRegistry *sessionRegistry,
                                           MerchantRemarkExecutor *executor, MerchantRemarkExecutionGate *executionGate, QObject *parent)
    : QObject(parent), m_preferenceStore(preferenceStore),
      m_sessionRegistry(sessionRegistry ? *sessionRegistry : MerchantRemarkSessionRegistry::shared()),
      m_shops(m_sessionRegistry, {[this] { return isShopBusy(); }, [this] { showNotice(waitForTaskMessage, OrderRemarkNoticeKind::info); },
                                         [this](std::exception_ptr error) { reportError(error); }, [this] { refreshBoundShopIdentity(); }}),
      m_executionGate(executionGate ? *executionGate : MerchantRemarkExecutionGate::shared())
{
    // A passed executor is not owned and has to outlive this model, which calls it through a plain
    // pointer. m_ownedExecutor then stays null, and refreshWorkbenchReadiness() reads that as a
    // sign not to ask the session store.
    if (executor) {
        m_executor = executor;
    } else {
        m_ownedExecutor = std::make_unique<MerchantRemarkUnavailableExecutor>(&m_sessionRegistry);
        m_executor = m_ownedExecutor.get();
    }
    // Captures nothing and takes the key by value, so everything the coroutine needs across its
    // wait lives in its own frame. clearWebsiteData() uses it for shops the executor does not
    // clear.
    m_remover = [](MerchantRemarkSessionKey key) -> QCoro::Task<void> {
        auto clearing = MerchantSellerCenterSessionStore::shared().clear(key.userId, key.platform, key.localSessionID);
        co_await std::move(clearing);
    };
    // Lets the manager do its work through the page: clearing goes to clearWebsiteData(), and the
    // key test tells it whether a shop is still the one in use by a signed-in account.
    m_shops.setWork({{},
                     [this](MerchantRemarkSessionKey key) { return clearWebsiteData(key); },
                     {},
                     {},
                     [this](const MerchantRemarkSessionKey &key) { return currentActiveKey() == key && !m_currentUserId.isEmpty(); },
                     [this] { openWorkbench(); },
                     [this](const QString &text, bool success) {
                         showNotice(text, success ? OrderRemarkNoticeKind::success : OrderRemarkNoticeKind::info);
                     },
                     [this] { Q_EMIT changed(); }});
    // Connected before the signals passed on below. Qt calls directly connected slots in
    // connection order, so the picker is synced before the shops announce their change.
    connect(this, &OrderRemarkViewModel::changed, this,
            [this] { m_shops.syncPicker(); });
    // The shops' and the run's state follow from the page's (the shops' busy state does), so they
    // change with it.
    connect(this, &OrderRemarkViewModel::changed, &m_shops, &MerchantShopManager::changed);
    connect(this, &OrderRemarkViewModel::changed, &m_run, &OrderRemarkRunState::changed);
    MerchantShopPickerModel *picker = m_shops.picker();
    // The picker only sends requests; the page carries them out. Closing therefore clears the
    // presented flag here and emits changed().
    connect(picker, &MerchantShopPickerModel::closeRequested, this, [this] {
        m_shops.setPickerPresented(false);
        Q_EMIT changed();
    });
    connect(picker, &MerchantShopPickerModel::selectRequested, this, [this](const QString &id) { selectShop(id); });
    connect(picker, &MerchantShopPickerModel::addRequested, this, [this] { addShop(); });
    connect(picker, &MerchantShopPickerModel::reauthorizeRequested, this, [this](const QString &id) { detach(reauthorizeShop(id)); });
    connect(picker, &MerchantShopPickerModel::removeRequested, this, [this](const QString &id) { detach(removeShop(id)); });
    connect(picker, &MerchantShopPickerModel::regionChangeRequested, this,
            [this](const QString &id, const QString &code) { setShopRegion(id, code); });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // A change of identity rereads the shops and the binding, which includes readiness. The
    // readiness notification below needs only the second half of that work.
    center.observe(MerchantSellerCenterNotifications::shopIdentityDidChange, this, [this](const QVariant &) { refreshBoundShopIdentity(); });
    center.observe(MerchantSellerCenterNotifications::workbenchReadinessDidChange, this,
                   [this](const QVariant &) { refreshWorkbenchReadiness(); });
    AppQuitPreparation &quitting = AppQuitPreparation::shared();
    // If the page is gone, proceed() has to be called directly, because a question that never
    // answers would hold up the quit. The sign-out question below does the same.
    quitting.addQuestion(m_quitId, [page = QPointer<OrderRemarkViewModel>(this)](std::function<void()> proceed) {
        if (page)
            page->askBeforeQuitting(std::move(proceed));
        else
            proceed();
    });
    quitting.add(m_quitId, [page = QPointer<OrderRemarkViewModel>(this)] {
        return keepRunAndEndWatching(page);
    });
    // Signing out waits for no run either: the gate would refuse it while one writes.
    AccountLogoutPreparationRegistry::shared().questions.add(
        m_quitId, [page = QPointer<OrderRemarkViewModel>(this)](std::function<void()> proceed) {
            if (page)
                page->askBeforeSigningOut(std::move(proceed));
            else
                proceed();
        });
    // While a run writes, its question is the only one: it says all the shell's would.
    AppShellController::setSignOutAskedByPage(m_quitId, [page = QPointer<OrderRemarkViewModel>(this)] {
        return page && page->m_run.isExecuting;
    });
}

OrderRemarkViewModel::~OrderRemarkViewModel()
{
    // The same id was used for each registration in the constructor, so these calls withdraw the
    // callbacks before the rest of the page is torn down.
    AppQuitPreparation::shared().remove(m_quitId);
    AccountLogoutPreparationRegistry::shared().questions.remove(m_quitId);
    AppShellController::forgetSignOutAskedByPage(m_quitId);
    *m_alive = false;
    // Ends an activation that is still waiting for the first frame.
    m_activationRun.cancel();
}

std::shared_ptr<OrderRemarkDataServicing> OrderRemarkViewModel::makeDataService(const APIClient &client) const
{
    // A factory, when set, takes the place of the real service for each client, both on an account
    // switch and when the same account gets a new client.
    if (m_dataServiceFactory)
        return m_dataServiceFactory(client);
    return std::make_shared<OrderRemarkDataService>(PickService(client));
}

// ---- view wiring ----

void OrderRemarkViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    // Drops only the connections from the old state to this page; other listeners of that state
    // are left alone.
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = state;
    if (state) {
        // Recorded before connecting, so a later sessionChanged for the same user is not taken for
        // a switch. The first activation comes from activationChanged() below.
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
    // setAppState() and this setter may come in either order. Each calls activationChanged(), and
    // runActivation() ends early until both objects are there.
    activationChanged();
}

void OrderRemarkViewModel::activationChanged()
{
    // The old token is cancelled and replaced, so an earlier activation still waiting for its
    // frame gives up and only the newest goes on.
    m_activationRun.cancel();
    m_activationRun = CancellationToken();
    if (!m_pageActivation.isActive()) {
        // Hiding the page stops its loads but leaves a running execution alone.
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
    // The wait may last long enough for the page to be destroyed, hidden or given another app
    // state, so each is checked again before anything is used.
    if (!self || !shown || token.isCancelled() || !m_appState)
        co_return;
    // The user and client are read after the wait, so an account change during it is taken into
    // account.
    auto activating = activate(m_appState->currentUserId(), m_appState->makeAPIClient());
    co_await std::move(activating);
}

void OrderRemarkViewModel::userChanged()
{
    if (!m_appState)
        return;
    const QString userId = m_appState->currentUserId();
    // The session can change without a change of user, and that must not reload the page.
    if (userId == m_lastSeenUserId)
        return;
    m_lastSeenUserId = userId;
    // A hidden page only remembers the new id; runActivation() reads the account itself when the
    // page is next shown.
    if (m_pageActivation.isActive())
        detach(activate(userId, m_appState->makeAPIClient()));
}

QUuid OrderRemarkViewModel::LoadSlot::begin(const CancellationToken &token)
{
    // Starting a load replaces the one before it. The returned id is what the load later hands to
    // end() to show that it is still the current one.
    cancel();
    task = token;
    id = QUuid::createUuid();
    loading = true;
    return *id;
}

bool OrderRemarkViewModel::LoadSlot::end(const QUuid &loadId)
{
    // If load A is replaced by load B, the slot holds B's id: end(A) returns false and leaves
    // loading set for B, and only end(B) clears it.
    if (id != loadId)
        return false;
    forget();
    loading = false;
    return true;
}

void OrderRemarkViewModel::LoadSlot::cancel() const
{
    // Only signals the token. The id and the loading flag stay, so the cancelled load can still
    // finish through end().
    if (task)
        task->cancel();
}

void OrderRemarkViewModel::LoadSlot::forget()
{
    // Without an id, no later end() matches, so a forgotten load cannot touch the slot. The
    // loading flag is not reset here, which is left to the caller.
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
    // Blank texts post nothing and keep the last notice. Others get a new id each time, so the
    // same text posted twice still counts as two notices.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    m_notice = OrderRemarkNotice{QUuid::createUuid(), trimmed, kind};
    Q_EMIT noticePosted(trimmed, m_notice->kindName());
}

void OrderRemarkViewModel::reportFailure(const std::exception_ptr &failure)
{
    // A cancelled operation is not a failure to the user, so it ends silently here. reportError()
    // has no such filter and shows whatever it is given.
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
    // The account is never switched under a running execution. The request is stored, the run is
    // asked to stop, and resumePendingAccountActivation() does the switch later. A newer request
    // overwrites the stored one, and signing out takes this path too, with an empty id.
    if (trimmed != m_currentUserId && m_run.isExecuting) {
        m_pendingAccountActivation = PendingActivation{trimmed, apiClient};
        // Once the run is inside merchant execution the executor has to stop it; before that,
        // cancelling the task's token is enough to end the data preparation.
        if (m_run.hasEnteredMerchantExecution) {
            m_executor->requestCancellation();
            showNotice(stoppingBeforeSwitchMessage, OrderRemarkNoticeKind::info);
        } else {
            if (m_run.task)
                m_run.task->cancel();
            showNotice(QStringLiteral("正在取消备注数据准备，随后切换账号"), OrderRemarkNoticeKind::info);
        }
        co_return;
    }
    if (trimmed.isEmpty()) {
        // Signing out resets the page to an empty account and loads nothing.
        switchAccount(QString(), std::nullopt);
        co_return;
    }
    if (trimmed != m_currentUserId) {
        switchAccount(trimmed, apiClient);
    } else {
        // For the same account only the client and its service are renewed, so the tab, the page
        // numbers and the day filter survive coming back to the page.
        m_apiClient = apiClient;
        m_dataService = apiClient ? makeDataService(*apiClient) : nullptr;
    }
    co_await loadBatches(true);
}

void OrderRemarkViewModel::switchAccount(const QString &userId, std::optional<APIClient> apiClient)
{
    // Kept because both members are overwritten below, while the workbench to close belongs to the
    // old account and platform.
    const QString previousUser = m_currentUserId;
    const OrderRemarkPlatform previousPlatform = m_activePlatform;
    // Comes first so that no load of the old account can report into the state set up for the new
    // one.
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
    // cancelAllTasks() has forgotten both load ids, so no end() will clear these flags any more
    // and they are cleared by hand.
    m_batchLoad.loading = false;
    m_previewLoad.loading = false;
    resetBatchAndPreview();
    // The old account's outcome goes before showKeptRun() is called, so it cannot wipe what that
    // call puts up for the new account.
    m_run.forgetOutcome();
    showKeptRun();
    // Needs the new user id and platform in place, because the shop keys are built from both.
    refreshBoundShopIdentity();
    Q_EMIT changed();
}

void OrderRemarkViewModel::resumePendingAccountActivation()
{
    if (!m_pendingAccountActivation)
        return;
    const PendingActivation pending = *m_pendingAccountActivation;
    // Emptied before the switch, so one stored request is carried out once.
    m_pendingAccountActivation.reset();
    switchAccount(pending.userId, pending.apiClient);
    // A stored sign-out has an empty user id and stops after the switch, since there is nothing to
    // load.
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
    // Makes the same choice as activate(): the executor stops a run in merchant execution, and the
    // token stops one still preparing.
    if (m_run.isExecuting && m_run.hasEnteredMerchantExecution)
        m_executor->requestCancellation();
    else if (m_run.task)
        m_run.task->cancel();
    m_batchLoad.forget();
    m_previewLoad.forget();
    // The task of a run that is still executing is kept, so it can be reached until the run has
    // ended.
    if (!m_run.isExecuting)
        m_run.task.reset();
}
