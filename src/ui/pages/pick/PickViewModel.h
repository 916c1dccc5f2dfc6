#pragma once

#include "PickRules.h"
#include "app/AppState.h"
#include "core/CancellationToken.h"
#include "models/DashboardModels.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The tag rows of the shown page, as the table draws them.
class QQuickItem;
class PickTagTableModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the pick page's view model owns its rows")
public:
    enum Role {
        NumberRole = Qt::UserRole + 1,
        OrderNameRole,
        OrderNumberRole,
        OrderIndexRole,
        OrderCountRole,
        OrderAmountsRole,
        AmountDetailsRole,
        CreatedTextRole,
        UpdatedTextRole,
        IndexTooltipRole,
        DetailsTooltipRole,
        IsBlacklistedRole,
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<LiveTagItem> rows, qint64 firstNumber);
    const QList<LiveTagItem> &rows() const { return m_rows; }
    // The first row's number, (page - 1) * size + 1, saturated.
    qint64 firstNumber() const { return m_firstNumber; }

private:
    QList<LiveTagItem> m_rows;
    qint64 m_firstNumber = 1;
    // The zone the times are shown in, read once per page of rows.
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

// The add-to-blacklist form.
struct PickBlacklistDraft {
    std::optional<LiveTagItem> row;
    QString type = BlackType::runaway;
    QString runNumber;
    QString comment;
};

// The sorting batch page: the batches of one platform, the tag rows of the chosen batch, the
// export, the completion and the blacklist form. Every decision lives here; the view binds.
class PickViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(QString activeTab READ activeTabName NOTIFY batchesChanged)
    Q_PROPERTY(QString liveType READ liveType NOTIFY batchesChanged)
    Q_PROPERTY(QVariantList tabOptions READ tabOptions CONSTANT)
    Q_PROPERTY(QVariantList platformOptions READ platformOptions CONSTANT)
    // [{id, name, nameTooltip, createdText, number, active}] of the shown list.
    Q_PROPERTY(QVariantList shownBatches READ shownBatches NOTIFY batchesChanged)
    Q_PROPERTY(QString batchColumnTitle READ batchColumnTitle NOTIFY batchesChanged)
    Q_PROPERTY(bool hasSelectedBatch READ hasSelectedBatch NOTIFY batchesChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY batchesChanged)
    Q_PROPERTY(bool canCompleteSelectedBatch READ canCompleteSelectedBatch NOTIFY batchesChanged)
    Q_PROPERTY(bool isCompletingBatch READ isCompletingBatch NOTIFY batchesChanged)
    Q_PROPERTY(bool isLoadingBatches READ isLoadingBatches NOTIFY batchesChanged)
    Q_PROPERTY(int historyPageIndex READ historyPageIndexInt NOTIFY batchesChanged)
    Q_PROPERTY(int historyPageSize READ historyPageSizeInt NOTIFY batchesChanged)
    Q_PROPERTY(int historyTotal READ historyTotalInt NOTIFY batchesChanged)
    Q_PROPERTY(int historyTotalPages READ historyTotalPagesInt NOTIFY batchesChanged)
    Q_PROPERTY(PickTagTableModel *rows READ rowsModel CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(QString searchKey READ searchKey WRITE setSearchKey NOTIFY searchKeyChanged)
    Q_PROPERTY(int pageIndex READ pageIndexInt NOTIFY rowsChanged)
    Q_PROPERTY(int pageSize READ pageSizeInt NOTIFY rowsChanged)
    Q_PROPERTY(int total READ totalInt NOTIFY rowsChanged)
    Q_PROPERTY(int totalPages READ totalPagesInt NOTIFY rowsChanged)
    Q_PROPERTY(bool isLoadingRows READ isLoadingRows NOTIFY rowsChanged)
    // "table", "noBatch" ("请选择批次") or "noRows" ("暂无标签明细").
    Q_PROPERTY(QString tableContent READ tableContent NOTIFY rowsChanged)
    Q_PROPERTY(QString emptyTableText READ emptyTableText NOTIFY rowsChanged)
    Q_PROPERTY(bool refreshIndexNumber READ refreshIndexNumber NOTIFY refreshIndexNumberChanged)
    Q_PROPERTY(bool isExportingBatch READ isExportingBatch NOTIFY exportingChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY batchesChanged)
    Q_PROPERTY(bool isBlacklistDialogOpen READ isBlacklistDialogOpen NOTIFY draftChanged)
    Q_PROPERTY(QString draftOrderName READ draftOrderName NOTIFY draftChanged)
    Q_PROPERTY(QString draftType READ draftType NOTIFY draftChanged)
    // The draft type that asks for the skipped amount.
    Q_PROPERTY(QString runawayType READ runawayType CONSTANT)
    Q_PROPERTY(QString draftRunNumber READ draftRunNumber NOTIFY draftChanged)
    Q_PROPERTY(QString draftComment READ draftComment NOTIFY draftChanged)
    Q_PROPERTY(bool isSubmittingBlacklist READ isSubmittingBlacklist NOTIFY draftChanged)
    Q_PROPERTY(QVariantList blacklistTypeOptions READ blacklistTypeOptions CONSTANT)
public:
    using Tab = PickRules::BatchTab;

    // What the page needs from outside; every member has a default.
    struct Hooks {
        // Shows a text with the kind "success", "error" or "info"; default: the toast centre.
        std::function<void(QString text, QString kind)> toast;
        // Asks where to save an export; absent when the merchant cancelled. Default: the view's
        // file dialog, reached through saveLocationRequested / answerSaveLocation.
        std::function<QCoro::Task<std::optional<QString>>(QString proposedName)> chooseSaveLocation;
        std::function<QDateTime()> localNow;
        std::function<QTimeZone()> timeZone;
        std::function<QString()> language;
    };

    static const QString missingUserMessage;      // "缺少用户信息，请重新登录"
    static const QString selectBatchToExportMessage; // "请先选择要导出的批次"
    static const QString exportedMessage;         // "批次数据已导出"
    static const QString exportedToPattern;       // "批次数据已导出到 {0}": the file's place
    static const QString completedMessage;        // "批次已完成，跑单记录已清空"
    static const QString remarkTooLongMessage;    // "备注不能超过 1000 字"
    static const QString enterAmountMessage;      // "请输入跑单金额"
    static const QString amountNotNumberMessage;  // "跑单金额必须为非负数字"
    static const QString amountAboveTotalMessage; // "跑单金额不可超过总金额"
    static const QString missingTagIdMessage;     // "缺少标签 ID"
    static const QString blacklistedMessage;      // "已加入黑名单"
    static constexpr qsizetype maxRemarkCharacters = 1000;
    static constexpr quint64 firstFrameWaitNs = 120'000'000;

    explicit PickViewModel(QObject *parent = nullptr);
    ~PickViewModel() override;

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    PageActivationState *pageActivation() const { return m_pageActivation.state(); }
    void setPageActivation(PageActivationState *activation);
    void setHooks(Hooks hooks);

    // State
    Tab activeTab() const { return m_activeTab; }
    QString activeTabName() const { return PickRules::tabName(m_activeTab); }
    QString liveType() const { return m_liveType; }
    const QList<SortBatchItem> &currentBatches() const { return m_currentBatches; }
    const QList<SortBatchItem> &historyBatches() const { return m_historyBatches; }
    const std::optional<SortBatchItem> &selectedBatch() const { return m_selectedBatch; }
    const QList<LiveTagItem> &rows() const { return m_rows.rows(); }
    QString searchKey() const { return m_searchKey; }
    void setSearchKey(const QString &text);
    qint64 pageIndex() const { return m_pageIndex; }
    qint64 pageSize() const { return m_pageSize; }
    qint64 total() const { return m_total; }
    qint64 totalPages() const { return PickRules::totalPages(m_total, m_pageSize); }
    qint64 historyPageIndex() const { return m_historyPageIndex; }
    qint64 historyPageSize() const { return m_historyPageSize; }
    qint64 historyTotal() const { return m_historyTotal; }
    qint64 historyTotalPages() const { return m_historyTotalPages; }
    bool refreshIndexNumber() const { return m_refreshIndexNumber; }
    const PickBlacklistDraft &blacklistDraft() const { return m_draft; }
    bool isSubmittingBlacklist() const { return m_isSubmittingBlacklist; }
    bool isLoadingBatches() const { return m_isLoadingBatches; }
    bool isLoadingRows() const { return m_isLoadingRows; }
    bool hasLoaded() const { return m_hasLoaded; }
    bool isExportingBatch() const { return m_isExportingBatch; }
    bool isCompletingBatch() const { return m_isCompletingBatch; }
    bool canCompleteSelectedBatch() const;
    QString batchRequestKey() const;
    QString rowsRequestKey() const;

    // Loads; none throws.
    QCoro::Task<void> loadSortSetting(CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<void> loadBatches(CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<void> loadRows();
    // Actions; none throws.
    QCoro::Task<void> setBatchTab(Tab tab);
    QCoro::Task<void> setLiveType(QString code);
    QCoro::Task<void> changeBatchPage(qint64 page);
    QCoro::Task<void> selectBatch(qint64 position);
    QCoro::Task<void> search();
    QCoro::Task<void> changePage(qint64 page);
    QCoro::Task<void> changePageSize(qint64 size);
    QCoro::Task<void> exportSelectedBatch();
    QCoro::Task<void> completeBatch(SortBatchItem batch);
    QCoro::Task<void> submitBlacklist();
    // The first-load run of one activation (also started by the activation itself).
    QCoro::Task<void> runFirstLoad();

    // For the view: each starts its task and returns.
    Q_INVOKABLE void chooseTab(const QString &name);
    Q_INVOKABLE void choosePlatform(const QString &code);
    Q_INVOKABLE void chooseBatch(int position);
    Q_INVOKABLE void goToHistoryPage(int page);
    Q_INVOKABLE void startSearch();
    Q_INVOKABLE void goToPage(int page);
    Q_INVOKABLE void choosePageSize(int size);
    Q_INVOKABLE void startExport();
    Q_INVOKABLE void toggleRefreshIndexNumber();
    // Asks the merchant to confirm the completion of the selected batch.
    Q_INVOKABLE void requestCompletion();
    Q_INVOKABLE void openBlacklistDialog(int row);
    Q_INVOKABLE void closeBlacklistDialog();
    Q_INVOKABLE void setDraftType(const QString &type);
    Q_INVOKABLE void setDraftRunNumber(const QString &text);
    Q_INVOKABLE void setDraftComment(const QString &text);
    Q_INVOKABLE void startBlacklistSubmission();
    // The file dialog's answer: a local file URL or path (one without a scheme too); empty when
    // it was cancelled.
    Q_INVOKABLE void answerSaveLocation(const QVariant &location);
    // `minimums`: what each data column's header needs in the language shown.
    Q_INVOKABLE QVariantList columnWidths(double tableWidth, const QVariantList &minimums = {}) const;
    Q_INVOKABLE QVariantMap tableGeometry(double width, double height, const QVariantList &minimums = {},
                                          double buttonNeed = 0) const;
    Q_INVOKABLE QString exportFilenameFor(int position) const;
    // Where the save dialog starts: the proposed name in the merchant's documents folder.
    Q_INVOKABLE QUrl proposedSaveUrl(const QString &proposedName) const;

    // View properties
    QVariantList tabOptions() const;
    QVariantList platformOptions() const;
    QVariantList shownBatches() const;
    QString batchColumnTitle() const;
    bool hasSelectedBatch() const { return m_selectedBatch.has_value(); }
    bool canExport() const;
    int historyPageIndexInt() const;
    int historyPageSizeInt() const;
    int historyTotalInt() const;
    int historyTotalPagesInt() const;
    PickTagTableModel *rowsModel() { return &m_rows; }
    int rowCount() const { return int(m_rows.rows().size()); }
    int pageIndexInt() const;
    int pageSizeInt() const;
    int totalInt() const;
    int totalPagesInt() const;
    QString tableContent() const;
    QString emptyTableText() const;
    bool isBlacklistDialogOpen() const { return m_draft.row.has_value(); }
    QString draftOrderName() const;
    QString runawayType() const { return BlackType::runaway; }
    QString draftType() const { return m_draft.type; }
    QString draftRunNumber() const { return m_draft.runNumber; }
    QString draftComment() const { return m_draft.comment; }
    QVariantList blacklistTypeOptions() const;

Q_SIGNALS:
    void appStateChanged();
    void pageActivationChanged();
    void batchesChanged();
    void rowsChanged();
    void searchKeyChanged();
    void refreshIndexNumberChanged();
    void exportingChanged();
    void draftChanged();
    // The view opens its save dialog with this proposed name and answers through answerSaveLocation.
    void saveLocationRequested(const QString &proposedName);
    void saveLocationAnswered(const QString &path);

private:
    // The batch list again from its first page, nothing selected (a new tab or platform).
    QCoro::Task<void> reloadBatchesFromStart();
    struct Session {
        quint64 generation = 0;
        QString key;
        QString userId;
    };
    bool canApplyBatches(const Session &session) const;
    bool canApplyRows(const Session &session) const;
    bool isActive() const;
    void reportError(const QString &text);
    void reportFailure(const std::exception_ptr &failure);
    void toast(const QString &text, const QString &kind);
    void toastAutomatic(const QString &text);
    void setLoadingBatches(bool loading);
    void setLoadingRows(bool loading);
    void setRows(QList<LiveTagItem> rows, qint64 total);
    void resetDraft();
    void activationChanged();
    bool selectedBatchIsCurrent() const;
    APIClient makeClient() const;
    QCoro::Task<std::optional<QString>> askSaveLocation(QString proposedName);
    QCoro::Task<void> writeExport(SortBatchItem batch, QString path);

    QPointer<AppState> m_appState;
    PageActivationFollower m_pageActivation{this, [this] { activationChanged(); }};
    Hooks m_hooks;
    Tab m_activeTab = Tab::current;
    QString m_liveType = QStringLiteral("0");
    QList<SortBatchItem> m_currentBatches;
    QList<SortBatchItem> m_historyBatches;
    std::optional<SortBatchItem> m_selectedBatch;
    PickTagTableModel m_rows;
    QString m_searchKey;
    qint64 m_pageIndex = 1;
    qint64 m_pageSize = 10;
    qint64 m_total = 0;
    qint64 m_historyPageIndex = 1;
    qint64 m_historyPageSize = 10;
    qint64 m_historyTotal = 0;
    qint64 m_historyTotalPages = 1;
    bool m_refreshIndexNumber = false;
    PickBlacklistDraft m_draft;
    bool m_isSubmittingBlacklist = false;
    quint64 m_batchGuard = 0;
    quint64 m_rowsGuard = 0;
    bool m_isLoadingBatches = false;
    bool m_isLoadingRows = false;
    bool m_hasLoaded = false;
    bool m_isExportingBatch = false;
    bool m_isCompletingBatch = false;
    CancellationToken m_firstLoad;
    bool m_wasActive = false;
};
