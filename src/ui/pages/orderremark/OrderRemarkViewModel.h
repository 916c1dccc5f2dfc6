#pragma once

#include "OrderRemarkDataService.h"
#include "OrderRemarkRules.h"
#include "OrderRemarkRunState.h"
#include "app/AppState.h"
#include "app/ExecutionGates.h"
#include "app/Navigation.h"
#include "ui/pages/merchantorder/MerchantShopPickerModel.h"
#include "ui/pages/merchantorder/MerchantShopManager.h"
#include "core/CancellationToken.h"
#include "sellercenter/MerchantRemarkRunRecords.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

// One notice of the page; every notice is new, even when its text repeats.
struct OrderRemarkNotice {
    QUuid id;
    QString text;
    OrderRemarkNoticeKind kind = OrderRemarkNoticeKind::info;
    bool operator==(const OrderRemarkNotice &other) const { return id == other.id; }
    QString kindName() const;
};

// The order remark page: batches, remark fields and preview, the shop and its seller-centre
// workbench, and the remark run with its gate lease and busy mark. Every rule lives here.
class OrderRemarkViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(QString activePlatform READ activePlatformName NOTIFY changed)
    Q_PROPERTY(QString activeTab READ activeTabName NOTIFY changed)
    // [{id, name, time, number, active}]
    Q_PROPERTY(QVariantList shownBatches READ shownBatches NOTIFY changed)
    Q_PROPERTY(bool isLoadingBatches READ isLoadingBatches NOTIFY changed)
    Q_PROPERTY(bool isLoadingPreview READ isLoadingPreview NOTIFY changed)
    Q_PROPERTY(bool hasSelectedBatch READ hasSelectedBatch NOTIFY changed)
    Q_PROPERTY(int historyPageIndex READ historyPageIndexInt NOTIFY changed)
    Q_PROPERTY(int historyPageSize READ historyPageSizeInt NOTIFY changed)
    Q_PROPERTY(int historyTotal READ historyTotalInt NOTIFY changed)
    Q_PROPERTY(int historyTotalPages READ historyTotalPagesInt NOTIFY changed)
    Q_PROPERTY(int previewPageIndex READ previewPageIndexInt NOTIFY changed)
    Q_PROPERTY(int previewPageSize READ previewPageSizeInt NOTIFY changed)
    Q_PROPERTY(int previewTotal READ previewTotalInt NOTIFY changed)
    Q_PROPERTY(int previewTotalPages READ previewTotalPagesInt NOTIFY changed)
    Q_PROPERTY(int updatedWithinDays READ updatedWithinDaysInt NOTIFY changed)
    Q_PROPERTY(QString previewSearchInput READ previewSearchInput WRITE setPreviewSearchInput NOTIFY changed)
    // [{value, title, selected}] in the fixed field order.
    Q_PROPERTY(QVariantList fieldChips READ fieldChips NOTIFY changed)
    Q_PROPERTY(QString previewCountText READ previewCountText NOTIFY changed)
    Q_PROPERTY(QString previewEmptyText READ previewEmptyText NOTIFY changed)
    // [{id, number, name, nameTip, buyer, orderNumber, orderIndex, indexTip, orderCount, amounts, details, detailsTip, remark, remarkTip}]
    Q_PROPERTY(QVariantList previewTableRows READ previewTableRows NOTIFY changed)
    Q_PROPERTY(QString shopStatusText READ shopStatusText NOTIFY changed)
    Q_PROPERTY(QString shopStatusHelp READ shopStatusHelp NOTIFY changed)
    Q_PROPERTY(QString shopStatusTone READ shopStatusTone NOTIFY changed)
    // [{id, name, region, requiresLogin, active}]
    Q_PROPERTY(QVariantList shopRows READ shopRows NOTIFY changed)
    Q_PROPERTY(bool isWorkbenchReady READ isWorkbenchReady NOTIFY changed)
    Q_PROPERTY(QString workbenchStatusText READ workbenchStatusText NOTIFY changed)
    // The workbench shows a shop the session cannot take: its status line warns.
    Q_PROPERTY(bool workbenchWarns READ workbenchWarns NOTIFY changed)
    Q_PROPERTY(QString executionStepStatusText READ executionStepStatusText NOTIFY changed)
    // "running", "ready" or "locked"
    Q_PROPERTY(QString runButtonState READ runButtonState NOTIFY changed)
    Q_PROPERTY(QString runButtonTitle READ runButtonTitle NOTIFY changed)
    Q_PROPERTY(bool runButtonEnabled READ runButtonEnabled NOTIFY changed)
    Q_PROPERTY(MerchantShopManager *shops READ shops CONSTANT)
    Q_PROPERTY(OrderRemarkRunState *run READ run CONSTANT)
public:
    using Remover = std::function<QCoro::Task<void>(MerchantRemarkSessionKey)>;
    using DataServiceFactory = std::function<std::shared_ptr<OrderRemarkDataServicing>(const APIClient &)>;

    static const QString staleShopMessage;      // "店铺连接已失效，请重新打开商家授权页完成授权"
    static const QString gateBusyMessage;       // "账号状态正在变更或已有订单备注任务，请稍候再试"
    static const QString noDataServiceMessage;  // "订单备注数据服务尚未就绪"
    static const QString emptyBatchMessage;     // "当前批次没有可执行的备注数据"
    static const QString cancelledMessage;      // "已取消订单备注"
    static inline const QString &unconfirmedMessage = OrderRemarkRunState::unconfirmedMessage;
    // The run dialog lists at most this many buyers the run did not complete.
    static constexpr int unfinishedBuyerRows = OrderRemarkRunState::unfinishedBuyerRows;
    static const QString waitForTaskMessage;    // "请等待当前打印或订单备注任务完成"
    // A stop after the hand-over: no other buyer is tried and a write in flight ends to check.
    static const QString stoppingMessage;
    // The same stop, asked for by an account switch that waits for it.
    static const QString stoppingBeforeSwitchMessage;
    // The question quitting asks while a run writes.
    static const QString quitTitle;
    static const QString quitMessage;
    static const QString quitConfirm;
    // The question signing out asks while a run writes (its title is the quit question's).
    static const QString signOutMessage;
    static const QString signOutConfirm;
    // How long quitting waits for a stopped run to end before it keeps what it knows.
    static constexpr std::chrono::milliseconds quitStopWait{5000};
    static constexpr qint64 runPageSize = 500;
    static constexpr quint64 firstFrameWaitNs = 120'000'000;

    // The page's own: shared registry, gate and store, a new seller-centre executor.
    explicit OrderRemarkViewModel(QObject *parent = nullptr);
    // `executor` must outlive the model; absent parts take the shared ones.
    OrderRemarkViewModel(OrderRemarkPreferenceStore preferenceStore, MerchantRemarkSessionRegistry *sessionRegistry,
                         MerchantRemarkExecutor *executor, MerchantRemarkExecutionGate *executionGate, QObject *parent = nullptr);
    ~OrderRemarkViewModel() override;

    // Deletes a shop session's seller-centre login; default: the seller-centre session store.
    void setWebsiteDataRemover(Remover remover) { m_remover = std::move(remover); }
    void setDataServiceFactory(DataServiceFactory factory) { m_dataServiceFactory = std::move(factory); }

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    PageActivationState *pageActivation() const { return m_pageActivation.state(); }
    void setPageActivation(PageActivationState *activation);

    // ---- state ----
    OrderRemarkPlatform activePlatform() const { return m_activePlatform; }
    OrderRemarkBatchTab activeTab() const { return m_activeTab; }
    const QList<SortBatchItem> &batches() const { return m_batches; }
    const std::optional<SortBatchItem> &selectedBatch() const { return m_selectedBatch; }
    const QList<OrderRemarkPreviewRow> &previewRows() const { return m_previewRows; }
    const QList<RemarkField> &selectedFields() const { return m_selectedFields; }
    qint64 historyPageIndex() const { return m_historyPageIndex; }
    qint64 historyPageSize() const { return m_historyPageSize; }
    qint64 historyTotal() const { return m_historyTotal; }
    qint64 historyTotalPages() const { return m_historyTotalPages; }
    qint64 previewPageIndex() const { return m_previewPageIndex; }
    qint64 previewPageSize() const { return m_previewPageSize; }
    qint64 previewTotal() const { return m_previewTotal; }
    qint64 previewTotalPages() const { return m_previewTotalPages; }
    qint64 executionExpectedBuyerCount() const { return m_executionExpectedBuyerCount; }
    std::optional<qint64> updatedWithinDays() const { return m_updatedWithinDays; }
    QString previewSearchInput() const { return m_previewSearchInput; }
    void setPreviewSearchInput(const QString &text);
    QString previewSearchKey() const { return m_previewSearchKey; }
    bool isLoadingBatches() const { return m_batchLoad.loading; }
    bool isLoadingPreview() const { return m_previewLoad.loading; }
    // The remark run: its progress, outcome and dialog.
    OrderRemarkRunState *run() { return &m_run; }
    const std::optional<MerchantRemarkShopIdentity> &readyShopIdentity() const { return m_readyShopIdentity; }
    // The shops of the account and platform, their picker and the shop work.
    MerchantShopManager *shops() { return &m_shops; }
    const std::optional<OrderRemarkNotice> &notice() const { return m_notice; }
    QString currentUserId() const { return m_currentUserId; }
    bool hasSelectedBatch() const;
    QString selectedBatchName() const;
    qint64 previewSequenceOffset() const;
    bool hasDataService() const { return m_dataService != nullptr; }

    // ---- activation and account ----
    QCoro::Task<void> activate(QString userId, std::optional<APIClient> apiClient);
    bool hasPendingAccountActivation() const { return m_pendingAccountActivation.has_value(); }
    QString pendingUserId() const { return m_pendingAccountActivation ? m_pendingAccountActivation->userId : QString(); }
    // Stops the batch and preview loads (the page went away); a run goes on.
    void cancelLoads();

    // ---- batches and preview ----
    QCoro::Task<void> setTab(OrderRemarkBatchTab tab);
    QCoro::Task<void> setPlatform(OrderRemarkPlatform platform);
    QCoro::Task<void> changeHistoryPage(qint64 page);
    QCoro::Task<void> changeHistoryPageSize(qint64 size);
    QCoro::Task<void> selectBatch(SortBatchItem batch);
    void toggleField(RemarkField field);
    QCoro::Task<void> applyPreviewSearch();
    QCoro::Task<void> toggleUpdatedWithinDays(qint64 days);
    QCoro::Task<void> changePreviewPage(qint64 page);
    QCoro::Task<void> changePreviewPageSize(qint64 size);
    QCoro::Task<void> refreshPreview();
    QCoro::Task<void> loadBatches(bool preserveSelection);
    QCoro::Task<void> loadPreview(bool clearOnFailure, bool refreshExecutionCount);

    // ---- shops and workbench ----
    void refreshBoundShopIdentity();
    void refreshWorkbenchReadiness();
    bool selectShop(const QString &shopId);
    void addShop();
    QCoro::Task<void> removeShop(QString shopId);
    void setShopRegion(const QString &shopId, const QString &region);
    void openWorkbench();
    QCoro::Task<void> clearCurrentMerchantSessionAndOpen();
    // The picker's "log in again": the shop's login is cleared only once it is the selected one.
    QCoro::Task<void> reauthorizeShop(QString shopId);

    // ---- run ----
    std::optional<MerchantRemarkExecutionDraft> makeExecutionDraft() const;
    void startExecution(const MerchantRemarkExecutionDraft &draft);
    void cancelExecution();

    // ---- for the view ----
    Q_INVOKABLE void chooseTab(const QString &name);
    Q_INVOKABLE void choosePlatform(const QString &name);
    Q_INVOKABLE void chooseBatch(int position);
    Q_INVOKABLE void goToHistoryPage(int page);
    Q_INVOKABLE void chooseHistoryPageSize(int size);
    Q_INVOKABLE void toggleFieldNamed(const QString &name);
    Q_INVOKABLE void toggleDays(int days);
    Q_INVOKABLE void startSearch();
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void goToPreviewPage(int page);
    Q_INVOKABLE void choosePreviewPageSize(int size);
    Q_INVOKABLE void openWorkbenchFromCard() { openWorkbench(); }
    // The shop switch button: fresh shop facts, then the picker.
    Q_INVOKABLE void openShopPicker();
    // Asks the merchant to confirm a run; toasts when none can start.
    Q_INVOKABLE void confirmExecution();
    Q_INVOKABLE void stopExecution() { cancelExecution(); }
    Q_INVOKABLE void closeExecutionDialog();
    Q_INVOKABLE QVariantList columnWidths(double totalWidth) const;
    Q_INVOKABLE double batchColumnWidth(double viewportWidth) const { return OrderRemarkRules::batchColumnWidth(viewportWidth); }
    Q_INVOKABLE double contentHeight(double viewportHeight) const { return OrderRemarkRules::contentHeight(viewportHeight); }

    QString activePlatformName() const { return OrderRemarkPlatforms::toString(m_activePlatform); }
    QString activeTabName() const;
    QVariantList shownBatches() const;
    int historyPageIndexInt() const;
    int historyPageSizeInt() const;
    int historyTotalInt() const;
    int historyTotalPagesInt() const;
    int previewPageIndexInt() const;
    int previewPageSizeInt() const;
    int previewTotalInt() const;
    int previewTotalPagesInt() const;
    int updatedWithinDaysInt() const { return m_updatedWithinDays ? int(*m_updatedWithinDays) : 0; }
    QVariantList fieldChips() const;
    QString previewCountText() const;
    QString previewEmptyText() const;
    QVariantList previewTableRows() const;
    QString shopStatusText() const;
    QString shopStatusHelp() const;
    QString shopStatusTone() const;
    QVariantList shopRows() const;
    bool isWorkbenchReady() const { return m_readyShopIdentity.has_value(); }
    QString workbenchStatusText() const;
    bool workbenchWarns() const { return !m_readyShopIdentity && !m_workbenchProblem.isEmpty() && !m_shops.isWorking(); }
    QString executionStepStatusText() const;
    QString runButtonState() const;
    QString runButtonTitle() const;
    bool runButtonEnabled() const;

Q_SIGNALS:
    void appStateChanged();
    void pageActivationChanged();
    void changed();
    // Each new notice; the view shows it as a toast of its kind ("success", "error", "info").
    void noticePosted(const QString &text, const QString &kind);
    // A run ended and its clean-up is done.
    void executionEnded();

private:
    struct PendingActivation {
        QString userId;
        std::optional<APIClient> apiClient;
    };

    void showNotice(const QString &text, OrderRemarkNoticeKind kind);
    // What the shop manager counts as busy.
    bool isShopBusy() const;
    void reportFailure(const std::exception_ptr &failure);
    void switchAccount(const QString &userId, std::optional<APIClient> apiClient);
    void resumePendingAccountActivation();
    void cancelAllTasks();
    void resetBatchAndPreview();
    void clearPreview();
    void rebuildPreviewRows();
    MerchantRemarkSessionKey keyOf(const QString &shopId) const;
    MerchantRemarkSessionKey currentActiveKey() const;
    void reportError(const std::exception_ptr &failure);
    QCoro::Task<void> performExecution(MerchantRemarkExecutionDraft draft, CancellationToken token);
    void failExecution(const QString &message);
    void handleResult(const MerchantRemarkExecutionResult &result, qint64 entryCount);
    void cleanUpExecution();
    // Quitting and signing out: a run in progress is not ended without the merchant's word; once
    // agreed, it stops and what it knows is kept for the account, which the page shows next time.
    void askBeforeQuitting(std::function<void()> proceed);
    void askBeforeSigningOut(std::function<void()> proceed);
    // Stops a run in progress and keeps what it knows, saying `message` when it is shown.
    static QCoro::Task<void> keepRun(QPointer<OrderRemarkViewModel> page, QString message);
    // At quit: the run kept, and nothing of the seller-centre work left waiting.
    static QCoro::Task<void> keepRunAndEndWatching(QPointer<OrderRemarkViewModel> page);
    static QCoro::Task<void> keepRunThenSignOut(QPointer<OrderRemarkViewModel> page, std::function<void()> proceed);
    void showKeptRun();
    QCoro::Task<void> clearWebsiteData(MerchantRemarkSessionKey key);
    MerchantRemarkWorkbenchStatusProviding *statusProvider() const;
    MerchantRemarkSessionClearing *sessionClearing() const;
    void activationChanged();
    QCoro::Task<void> runActivation(CancellationToken token);
    void userChanged();
    std::shared_ptr<OrderRemarkDataServicing> makeDataService(const APIClient &client) const;

    // published
    OrderRemarkPlatform m_activePlatform = OrderRemarkPlatform::tiktok;
    OrderRemarkBatchTab m_activeTab = OrderRemarkBatchTab::current;
    QList<SortBatchItem> m_batches;
    std::optional<SortBatchItem> m_selectedBatch;
    QList<OrderRemarkPreviewRow> m_previewRows;
    QList<RemarkField> m_selectedFields = RemarkFields::defaultSelection;
    qint64 m_historyPageIndex = 1;
    qint64 m_historyPageSize = 10;
    qint64 m_historyTotal = 0;
    qint64 m_historyTotalPages = 1;
    qint64 m_previewPageIndex = 1;
    qint64 m_previewPageSize = 10;
    qint64 m_previewTotal = 0;
    qint64 m_executionExpectedBuyerCount = 0;
    qint64 m_previewTotalPages = 1;
    std::optional<qint64> m_updatedWithinDays;
    QString m_previewSearchInput;
    QString m_previewSearchKey;
    // The remark run: its progress, outcome and dialog, and what it holds while it works.
    OrderRemarkRunState m_run;
    std::optional<MerchantRemarkShopIdentity> m_readyShopIdentity;
    // Why the workbench is not ready although signed in (another shop than the bound one).
    QString m_workbenchProblem;
    std::optional<OrderRemarkNotice> m_notice;
    // private
    OrderRemarkPreferenceStore m_preferenceStore;
    MerchantRemarkSessionRegistry &m_sessionRegistry;
    // The shops of the account and platform, their picker and the shop work.
    MerchantShopManager m_shops;
    std::unique_ptr<MerchantRemarkExecutor> m_ownedExecutor;
    MerchantRemarkExecutor *m_executor = nullptr;
    MerchantRemarkExecutionGate &m_executionGate;
    std::shared_ptr<OrderRemarkDataServicing> m_dataService;
    std::optional<APIClient> m_apiClient;
    QString m_currentUserId;
    QList<OrderRemarkSourceRow> m_previewSourceRows;
    // One load of each kind at a time: a new one cancels the one before it, and only the newest
    // one ends the loading state.
    struct LoadSlot {
        std::optional<CancellationToken> task;
        std::optional<QUuid> id;
        bool loading = false;
        QUuid begin(const CancellationToken &token);
        // False when a newer load has begun since `loadId`.
        bool end(const QUuid &loadId);
        void cancel() const;
        void forget();
    };
    LoadSlot m_batchLoad;
    LoadSlot m_previewLoad;
    std::optional<PendingActivation> m_pendingAccountActivation;
    Remover m_remover;
    DataServiceFactory m_dataServiceFactory;
    // view wiring
    QPointer<AppState> m_appState;
    PageActivationFollower m_pageActivation{this, [this] { activationChanged(); }};
    CancellationToken m_activationRun;
    QString m_lastSeenUserId;
    QUuid m_quitId = QUuid::createUuid();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
