/*
 * Serves the batch picking page: a table model for one page of tags, and a view model that loads
 * batches and tags, exports or completes a batch and blacklists a buyer. Activation starts the
 * first load, which reads the sort setting, then the batch lists, then the tags of the first batch
 * when none is selected. The view's calls start coroutines that change the shared selection, page
 * indexes and search text before they send a request. Each batch or tag load records a generation
 * number, a request key and the user, and its answer is applied only while these still match.
 * Coroutines hold the page weakly and must test that pointer after a wait before they touch a
 * member.
 */
#include "PickViewModel.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "app/ServerDateTimeDisplay.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "models/TextRules.h"
#include "platform/PrivateFiles.h"
#include "services/DomainServices.h"
#include "ui/ExportDestination.h"
#include "ui/controls/SaveDialogName.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QQuickItem>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <limits>

const QString PickViewModel::missingUserMessage = QStringLiteral("缺少用户信息，请重新登录");
const QString PickViewModel::selectBatchToExportMessage = QStringLiteral("请先选择要导出的批次");
const QString PickViewModel::exportedMessage = QStringLiteral("批次数据已导出");
// The pattern is translated first and filled afterwards, so a translation has to keep {0}, where
// the path goes.
const QString PickViewModel::exportedToPattern = QStringLiteral("批次数据已导出到 {0}");
const QString PickViewModel::completedMessage = QStringLiteral("批次已完成，跑单记录已清空");
const QString PickViewModel::remarkTooLongMessage = QStringLiteral("备注不能超过 1000 字");
const QString PickViewModel::enterAmountMessage = QStringLiteral("请输入跑单金额");
const QString PickViewModel::amountNotNumberMessage = QStringLiteral("跑单金额必须为非负数字");
const QString PickViewModel::amountAboveTotalMessage = QStringLiteral("跑单金额不可超过总金额");
const QString PickViewModel::missingTagIdMessage = QStringLiteral("缺少标签 ID");
const QString PickViewModel::blacklistedMessage = QStringLiteral("已加入黑名单");

namespace {
const QString kSortSettingPath = QStringLiteral("/app/cvSortSetting/getCvSortSetting");
const QString kBatchListPath = QStringLiteral("/app/cvSortBatch/getAllCvSortBatchList");
const QString kTagPagePath = QStringLiteral("/app/cvLiveTag/getCvLiveTagPage");
const QString kAddBlackPath = QStringLiteral("/app/cvBlack/addCvBlack");
const QString kPost = QStringLiteral("POST");
// Compared with a batch's sortStatus, both when the current list is built and when completion is
// offered.
const QString kStatusOpen = QStringLiteral("0");
// The service's own codes, which the blacklist page and the dashboard read back.
const QString kTypeRunaway = BlackType::runaway;
const QString kTypeMalicious = BlackType::malicious;
const QString kDash = QStringLiteral("-");
const QString kCompletionTitle = QStringLiteral("重置批次编号");
const QString kCompletionMessage =
    QStringLiteral("完成该批次后，将停止并清空该批次全部跑单检查记录（包括等待中和已移除记录）。此操作无法撤销，请确认是否继续。");
const QString kCompletionConfirm = QStringLiteral("确认重置");
const QString kCompletionIcon = QStringLiteral("arrow.triangle.2.circlepath");
const QString kUnnamedBatch = QStringLiteral("未命名批次");

// Counts from the service may be anything; the view's page numbers are ints.
int toInt(qint64 value)
{
    // Clamps before the cast, so a count of 3000000000 becomes 2147483647 and not a negative
    // number.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Adds without wrapping: a sum out of range stops at the nearest limit of qint64.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 result = 0;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which limit was
    // passed.
    if (__builtin_add_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return result;
}

// Two unset ids count as equal, and an unset id differs from an empty one.
bool sameId(const std::optional<QString> &a, const std::optional<QString> &b) { return a == b; }
} // namespace

// ---- rows ----

int PickTagTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Turns a tag into display text for one role. Missing names and details show as a dash and missing
// counts and amounts as 0, while the two tooltip roles give an empty text.
QVariant PickTagTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LiveTagItem &row = m_rows.at(index.row());
    const QTimeZone &zone = m_zone;
    switch (role) {
    case NumberRole:
        // Numbers run on across pages: with 20 rows a page, the third page starts at 41, so its
        // row index 4 shows 45.
        return QString::number(saturatingAdd(m_firstNumber, index.row()));
    case OrderNameRole:
        return row.orderName.value_or(kDash);
    case OrderNumberRole:
        return row.orderNumber.value_or(kDash);
    case OrderIndexRole:
        return row.orderIndex.value_or(kDash);
    case OrderCountRole:
        return row.orderCount.value_or(QStringLiteral("0"));
    case OrderAmountsRole:
        return row.orderAmounts.value_or(QStringLiteral("0"));
    case AmountDetailsRole:
        return row.orderAmountDetails.value_or(kDash);
    case CreatedTextRole:
        return ServerDateTimeDisplay::format(row.createdTime, kDash, zone);
    case UpdatedTextRole:
        return ServerDateTimeDisplay::format(row.updatedTime, kDash, zone);
    case IndexTooltipRole:
        return row.orderIndex.value_or(QString());
    case DetailsTooltipRole:
        return row.orderAmountDetails.value_or(QString());
    case IsBlacklistedRole:
        return row.isBackList.value_or(false);
    default:
        return {};
    }
}

// The delegates in the view read cells by these names, so renaming one here means renaming it
// there as well.
QHash<int, QByteArray> PickTagTableModel::roleNames() const
{
    return {{NumberRole, "number"},
            {OrderNameRole, "orderName"},
            {OrderNumberRole, "orderNumber"},
            {OrderIndexRole, "orderIndex"},
            {OrderCountRole, "orderCount"},
            {OrderAmountsRole, "orderAmounts"},
            {AmountDetailsRole, "amountDetails"},
            {CreatedTextRole, "createdText"},
            {UpdatedTextRole, "updatedText"},
            {IndexTooltipRole, "indexTooltip"},
            {DetailsTooltipRole, "detailsTooltip"},
            {IsBlacklistedRole, "isBlacklisted"}};
}

// Replaces the whole page at once. The rows, the number of the first one and the time zone have to
// change between the begin and end calls, because attached views read the model again after the
// end.
void PickTagTableModel::reset(QList<LiveTagItem> rows, qint64 firstNumber)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_firstNumber = firstNumber;
    // The zone is taken once per reset, so all times of one page use the same zone, and a change
    // of the system zone shows with the next reset.
    m_zone = QTimeZone::systemTimeZone();
    endResetModel();
}

// ---- page ----

PickViewModel::PickViewModel(QObject *parent) : QObject(parent)
{
    // Fills in the defaults at construction, so the hooks can be called without a null check from
    // then on.
    setHooks({});
}

PickViewModel::~PickViewModel()
{
    // Stops a first load that is still waiting. The coroutines themselves notice the destruction
    // through their QPointer.
    m_firstLoad.cancel();
}

// Replaces the whole set of hooks, with a default for each one left empty. A hook set by an
// earlier call and left out of this one therefore goes back to its default.
void PickViewModel::setHooks(Hooks hooks)
{
    if (!hooks.toast)
        hooks.toast = [](QString text, QString kind) { AppToastCenter::shared().show(text, kind); };
    if (!hooks.chooseSaveLocation)
        hooks.chooseSaveLocation = [this](QString name) { return askSaveLocation(std::move(name)); };
    if (!hooks.localNow)
        hooks.localNow = [] { return QDateTime::currentDateTime(); };
    if (!hooks.timeZone)
        hooks.timeZone = [] { return QTimeZone::systemTimeZone(); };
    if (!hooks.language)
        hooks.language = [] { return PickService::defaultLanguage(); };
    m_hooks = std::move(hooks);
}

// Changing the state starts no load by itself. Answers requested for another user are dropped by
// canApplyBatches and canApplyRows, which compare the user id.
void PickViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    Q_EMIT appStateChanged();
}

void PickViewModel::setPageActivation(PageActivationState *activation)
{
    if (!m_pageActivation.follow(activation))
        return;
    Q_EMIT pageActivationChanged();
    activationChanged();
}

bool PickViewModel::isActive() const { return m_pageActivation.isActive(); }

// Runs on a change of activation. It gives up the first load in progress, marks the data as not
// loaded when the page goes from active to inactive, and then starts a first load, which returns
// at once unless the page is active and still unloaded.
void PickViewModel::activationChanged()
{
    const bool active = isActive();
    // The old token has to be cancelled before it is replaced: runFirstLoad keeps its own copy and
    // sees the cancellation through that, while the next load gets a fresh token.
    m_firstLoad.cancel();
    m_firstLoad = CancellationToken();
    if (!active && m_wasActive) {
        // Every load in flight becomes stale; the next activation loads again.
        ++m_batchGuard;
        ++m_rowsGuard;
        m_hasLoaded = false;
        // The loads made stale above will not lift their covers, since their sessions no longer
        // match, so both are lifted here.
        setLoadingBatches(false);
        setLoadingRows(false);
    }
    m_wasActive = active;
    detach(runFirstLoad());
}

// Loads in sequence, with a check after each wait that the page still exists and that this
// activation was not replaced. Leaving early keeps m_hasLoaded false, so a later activation tries
// again.
QCoro::Task<void> PickViewModel::runFirstLoad()
{
    if (!isActive() || m_hasLoaded)
        co_return;
    QPointer<PickViewModel> self(this);
    // A copy, because activationChanged puts a new token into m_firstLoad while this coroutine is
    // suspended.
    const CancellationToken token = m_firstLoad;
    auto waiting = m_pageActivation.state()->waitForFirstInteractiveFrame(firstFrameWaitNs, token);
    const bool ready = co_await std::move(waiting);
    if (!self || !ready || token.isCancelled())
        co_return;
    auto setting = loadSortSetting(token);
    co_await std::move(setting);
    if (!self || token.isCancelled())
        co_return;
    auto batches = loadBatches(token);
    co_await std::move(batches);
    if (!self || token.isCancelled())
        co_return;
    // Set once loadBatches has returned, even if it reported an error, so a failed load is not
    // repeated within the same activation.
    m_hasLoaded = true;
    Q_EMIT batchesChanged();
}

APIClient PickViewModel::makeClient() const
{
    return m_appState ? m_appState->makeAPIClient() : APIClient(QUrl());
}

QString PickViewModel::batchRequestKey() const
{
    return PickRules::batchRequestKey(m_activeTab, m_liveType, m_historyPageIndex, m_historyPageSize);
}

// Contains the batch key, so a change of tab, platform or history page also makes a tag answer
// stale, besides a change of batch, page, page size or search text.
QString PickViewModel::rowsRequestKey() const
{
    return PickRules::rowsRequestKey(batchRequestKey(), m_selectedBatch ? m_selectedBatch->id : std::nullopt,
                                     m_pageIndex, m_pageSize, m_searchKey);
}

// The generation catches a newer load with the same parameters, the key catches parameters changed
// since the request, and the user id catches a change of account. An answer that fails one of
// these tests is dropped.
bool PickViewModel::canApplyBatches(const Session &session) const
{
    return isActive() && session.generation == m_batchGuard && session.key == batchRequestKey() &&
           session.userId == (m_appState ? m_appState->currentUserId() : QString());
}

bool PickViewModel::canApplyRows(const Session &session) const
{
    return isActive() && session.generation == m_rowsGuard && session.key == rowsRequestKey() &&
           session.userId == (m_appState ? m_appState->currentUserId() : QString());
}

void PickViewModel::toast(const QString &text, const QString &kind) { m_hooks.toast(text, kind); }

// The kind of toast is worked out from the text itself, and a text that gets no kind shows
// nothing. Rewording a message passed here can therefore change how it appears.
void PickViewModel::toastAutomatic(const QString &text)
{
    if (const auto kind = AppToastPolicy::automaticKind(text))
        toast(text, AppToastPolicy::toString(*kind));
}

void PickViewModel::reportError(const QString &text)
{
    // The page's error channel: shown as an error toast and emptied at once.
    if (!text.isEmpty())
        toast(text, AppToastPolicy::toString(AppToastKind::error));
}

void PickViewModel::reportFailure(const std::exception_ptr &failure)
{
    // A cancelled request is an expected end, not an error to show.
    if (AppCancellation::isCancellation(failure))
        return;
    reportError(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText));
}

void PickViewModel::setLoadingBatches(bool loading)
{
    if (m_isLoadingBatches == loading)
        return;
    m_isLoadingBatches = loading;
    Q_EMIT batchesChanged();
}

void PickViewModel::setLoadingRows(bool loading)
{
    if (m_isLoadingRows == loading)
        return;
    m_isLoadingRows = loading;
    Q_EMIT rowsChanged();
}

// Installs a page of tags with its total and works out the number of its first row from the
// current page index and size, so both must already be set.
void PickViewModel::setRows(QList<LiveTagItem> rows, qint64 total)
{
    // The number is (page - 1) * size + 1: page 3 with 20 rows gives 2 * 20 + 1 = 41. The division
    // tests for overflow before multiplying; a product that would not fit becomes the maximum less
    // one, so that adding 1 lands on the maximum.
    const qint64 first = saturatingAdd(
        (m_pageIndex - 1) > 0 && m_pageSize > std::numeric_limits<qint64>::max() / (m_pageIndex - 1)
            ? std::numeric_limits<qint64>::max() - 1
            : (m_pageIndex - 1) * m_pageSize,
        1);
    m_rows.reset(std::move(rows), first);
    m_total = total;
    Q_EMIT rowsChanged();
}

// Reads whether completing a batch should refresh the index numbers. A failed request counts as no
// and shows no error, so the batch lists still load after it.
QCoro::Task<void> PickViewModel::loadSortSetting(CancellationToken cancellation)
{
    QPointer<PickViewModel> self(this);
    bool refresh = false;
    try {
        const APIClient client = makeClient();
        auto request = client.request<SortSettingResponse>(kSortSettingPath, kPost, std::nullopt, {}, cancellation);
        const SortSettingResponse setting = co_await std::move(request);
        refresh = setting.refreshesIndexNumber();
    } catch (...) {
        refresh = false;
    }
    if (!self)
        co_return;
    if (m_refreshIndexNumber != refresh) {
        m_refreshIndexNumber = refresh;
        Q_EMIT refreshIndexNumberChanged();
    }
}

// Loads the batch lists for the current tab, platform and history page, then selects a first batch
// if there is no selection. Starting it makes earlier batch and tag loads stale.
QCoro::Task<void> PickViewModel::loadBatches(CancellationToken cancellation)
{
    const QString userId = m_appState ? m_appState->currentUserId() : QString();
    if (userId.isEmpty()) {
        reportError(missingUserMessage);
        co_return;
    }
    QPointer<PickViewModel> self(this);
    ++m_batchGuard;
    // The key is taken after the increment and before the requests go out, so it describes exactly
    // what this load asks for.
    const Session session{m_batchGuard, batchRequestKey(), userId};
    // The tag page in flight belongs to the old lists; its cover goes with it.
    ++m_rowsGuard;
    setLoadingRows(false);
    const qint64 historyPage = m_historyPageIndex;
    const qint64 historySize = m_historyPageSize;
    setLoadingBatches(true);
    const APIClient client = makeClient();

    const QStringList liveTypes{m_liveType};
    QList<SortBatchAggregate> answers;
    std::exception_ptr failure;
    {
        // One request per platform, all in flight at once; the first failure cancels the rest.
        const CancellationToken group;
        // Passes a cancellation by the caller on to the group, whose token is the one the requests
        // carry.
        const auto forward = cancellation.onCancel([group] { group.cancel(); });
        std::vector<QCoro::Task<SortBatchAggregate>> requests;
        for (const QString &type : liveTypes) {
            SortBatchListRequest body;
            body.pageIndex = historyPage;
            body.pageSize = historySize;
            body.userId = userId;
            body.liveType = type;
            requests.push_back(client.request<SortBatchAggregate>(kBatchListPath, kPost, body.toJson(), {}, group));
        }
        // Waits for every request, even after a failure, so none is left running. Just the first
        // failure is kept, since the later ones may be no more than the result of cancelling the
        // group. The loop uses local data alone, which is why the page's existence is checked
        // after it.
        for (auto &request : requests) {
            try {
                auto answer = co_await std::move(request);
                if (!failure)
                    answers.append(std::move(answer));
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                    group.cancel();
                }
            }
        }
    }
    if (!self)
        co_return;

    if (failure) {
        // A stale or cancelled load leaves the lists as they are; a real failure empties both, so
        // batches from an earlier request are not shown as the answer to this one.
        if (canApplyBatches(session) && !AppCancellation::isCancellation(failure)) {
            m_currentBatches.clear();
            m_historyBatches.clear();
            Q_EMIT batchesChanged();
            reportFailure(failure);
        }
    } else if (canApplyBatches(session)) {
        QList<SortBatchItem> current;
        QList<SortBatchItem> history;
        qint64 historyTotal = 0;
        qint64 reportedPages = 0;
        for (const SortBatchAggregate &answer : answers) {
            // An open batch with no status is left out here, whereas canCompleteSelectedBatch
            // reads a missing status as open.
            if (answer.notComplete && answer.notComplete->sortStatus == kStatusOpen)
                current.append(*answer.notComplete);
            if (answer.historyCompletedPage) {
                // A negative total counts as zero, so it cannot reduce the sum.
                historyTotal = saturatingAdd(historyTotal, std::max<qint64>(0, answer.historyCompletedPage->resolvedTotal()));
                history.append(answer.historyCompletedPage->rows());
                reportedPages = std::max(reportedPages, PickRules::reportedPageCount(*answer.historyCompletedPage));
            }
        }
        PickRules::sortLatestFirst(current);
        PickRules::sortLatestFirst(history);
        // Merged answers, or a service that sends more than was asked for, can exceed one page;
        // after sorting, the surplus at the end is cut.
        if (history.size() > historySize)
            history.resize(std::max<qint64>(0, historySize));
        m_currentBatches = current;
        m_historyBatches = history;
        m_historyTotal = historyTotal;
        // Takes the larger of the computed and the reported page count, and at least 1: with 3
        // computed and 4 reported, 4 stands. An empty history still has page 1, which
        // changeBatchPage relies on when it clamps.
        m_historyTotalPages = std::max({qint64(1), PickRules::totalPages(historyTotal, historySize), reportedPages});
        Q_EMIT batchesChanged();

        // With page 5 asked for and 3 left, page 3 is loaded. The index falls with each repeat and
        // the page count is at least 1, so the repeats come to an end. The nested load raises the
        // generation, which leaves lifting the cover to it.
        if (m_historyTotalPages < m_historyPageIndex) {
            // The page asked for is gone: load the last one that exists instead.
            m_historyPageIndex = m_historyTotalPages;
            Q_EMIT batchesChanged();
            auto again = loadBatches(cancellation);
            co_await std::move(again);
            if (!self)
                co_return;
        } else if (!m_selectedBatch) {
            // Reached without a selection only. A batch that is already selected stays so, even
            // when the new lists no longer contain it.
            const QList<SortBatchItem> &shown = m_activeTab == Tab::current ? m_currentBatches : m_historyBatches;
            if (!shown.isEmpty()) {
                m_selectedBatch = shown.first();
                m_pageIndex = 1;
                Q_EMIT batchesChanged();
                Q_EMIT rowsChanged();
                // The batch cover stays on until these tags have arrived, because the wait comes
                // before the last step of this method.
                auto rows = loadRows();
                co_await std::move(rows);
                if (!self)
                    co_return;
            }
        }
    }
    // A load that was replaced in the meantime must not lift the cover, which now belongs to the
    // newer one.
    if (canApplyBatches(session))
        setLoadingBatches(false);
}

// Loads the tag page for the current selection, page and search text. Without a usable batch id it
// empties the table and sends nothing.
QCoro::Task<void> PickViewModel::loadRows()
{
    if (!m_selectedBatch || m_selectedBatch->id.value_or(QString()).isEmpty()) {
        setRows({}, 0);
        co_return;
    }
    QPointer<PickViewModel> self(this);
    // No cancellation token goes with this request: an older one runs to its end, and its answer
    // is then refused by canApplyRows because of this number.
    ++m_rowsGuard;
    const Session session{m_rowsGuard, rowsRequestKey(), m_appState ? m_appState->currentUserId() : QString()};
    setLoadingRows(true);

    LiveTagPageRequest body;
    body.pageIndex = m_pageIndex;
    body.pageSize = m_pageSize;
    body.userId = session.userId;
    // The test at the top lets only a set, non-empty id through, so the optional can be read
    // directly.
    body.sortBatchId = *m_selectedBatch->id;
    body.searchKey = TextRules::trimmed(m_searchKey);
    body.orderColumnKey = QString();
    body.orderType = QStringLiteral("DESC");
    // Kept for the cut below, so the answer is measured against the size that was requested.
    const qint64 pageSize = m_pageSize;

    std::optional<PageResponse<LiveTagItem>> page;
    std::exception_ptr failure;
    try {
        const APIClient client = makeClient();
        auto request = client.request<PageResponse<LiveTagItem>>(kTagPagePath, kPost, body.toJson());
        page = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A stale answer changes nothing, not even the cover. An accepted one lifts it whatever the
    // result, while a cancellation leaves the rows in place.
    if (canApplyRows(session)) {
        if (page) {
            QList<LiveTagItem> rows = page->rows();
            if (rows.size() > pageSize)
                rows.resize(pageSize);
            setRows(std::move(rows), std::max<qint64>(0, page->resolvedTotal()));
        } else if (!AppCancellation::isCancellation(failure)) {
            setRows({}, 0);
            reportFailure(failure);
        }
        setLoadingRows(false);
    }
}

// ---- batch column ----

QCoro::Task<void> PickViewModel::setBatchTab(Tab tab)
{
    m_activeTab = tab;
    return reloadBatchesFromStart();
}

QCoro::Task<void> PickViewModel::setLiveType(QString code)
{
    m_liveType = code;
    return reloadBatchesFromStart();
}

// Common start after a change of tab or platform: selection, both page indexes and the table are
// reset first, because they refer to lists that no longer apply. With the selection gone,
// loadBatches picks the first batch of the new list.
QCoro::Task<void> PickViewModel::reloadBatchesFromStart()
{
    // Answers still on their way belong to the batches listed before.
    ++m_batchGuard;
    ++m_rowsGuard;
    m_selectedBatch.reset();
    m_pageIndex = 1;
    m_historyPageIndex = 1;
    setRows({}, 0);
    Q_EMIT batchesChanged();
    auto loading = loadBatches();
    co_await std::move(loading);
}

QCoro::Task<void> PickViewModel::changeBatchPage(qint64 page)
{
    // Clamps to the known pages: 9 of 4 becomes 4, and 0 becomes 1. If that is the page already
    // shown, no request is sent.
    const qint64 target = std::min(std::max<qint64>(page, 1), m_historyTotalPages);
    if (target == m_historyPageIndex)
        co_return;
    m_historyPageIndex = target;
    Q_EMIT batchesChanged();
    auto loading = loadBatches();
    co_await std::move(loading);
}

// The position counts within the list of the active tab, and one outside it is ignored. Selecting
// the same batch again loads its first page afresh.
QCoro::Task<void> PickViewModel::selectBatch(qint64 position)
{
    const QList<SortBatchItem> &shown = m_activeTab == Tab::current ? m_currentBatches : m_historyBatches;
    if (position < 0 || position >= shown.size())
        co_return;
    m_selectedBatch = shown.at(position);
    m_pageIndex = 1;
    Q_EMIT batchesChanged();
    auto loading = loadRows();
    co_await std::move(loading);
}

// Searches with the text stored by setSearchKey, from page 1, since the old page number may lie
// beyond the new result.
QCoro::Task<void> PickViewModel::search()
{
    m_pageIndex = 1;
    auto loading = loadRows();
    co_await std::move(loading);
}

QCoro::Task<void> PickViewModel::changePage(qint64 page)
{
    // Clamped like the history page, but the current page is loaded again when it is chosen, so
    // this also works as a refresh.
    m_pageIndex = std::min(std::max<qint64>(page, 1), totalPages());
    auto loading = loadRows();
    co_await std::move(loading);
}

QCoro::Task<void> PickViewModel::changePageSize(qint64 size)
{
    // Refuses zero and negative sizes, which would give meaningless row numbers in setRows.
    if (size <= 0)
        co_return;
    m_pageSize = size;
    // The old index would point at other rows: page 3 holds rows 41 to 60 at 20 a page, but 101 to
    // 150 at 50.
    m_pageIndex = 1;
    Q_EMIT rowsChanged();
    auto loading = loadRows();
    co_await std::move(loading);
}

// Stores the text without searching; search sends it. The text is part of the rows key, so an
// answer still on its way is dropped from here on.
void PickViewModel::setSearchKey(const QString &text)
{
    if (m_searchKey == text)
        return;
    m_searchKey = text;
    Q_EMIT searchKeyChanged();
    // The tag page in flight no longer matches the text; nothing will lift its cover otherwise.
    setLoadingRows(false);
}

// Looks the selection up by id in the latest current list, because m_selectedBatch is a copy that
// new lists do not update.
bool PickViewModel::selectedBatchIsCurrent() const
{
    if (!m_selectedBatch)
        return false;
    for (const SortBatchItem &batch : m_currentBatches) {
        if (batch.id == m_selectedBatch->id)
            return true;
    }
    return false;
}

// Requires the current tab, a non-empty id and an open status, where a missing status counts as
// open. The id test comes before the lookup, in which two unset ids would match.
bool PickViewModel::canCompleteSelectedBatch() const
{
    if (m_activeTab != Tab::current || !m_selectedBatch || m_selectedBatch->id.value_or(QString()).isEmpty())
        return false;
    if (m_selectedBatch->sortStatus.value_or(kStatusOpen) != kStatusOpen)
        return false;
    // A batch kept selected from an older list may have been completed since.
    return selectedBatchIsCurrent();
}

bool PickViewModel::canExport() const
{
    return m_selectedBatch && !m_selectedBatch->id.value_or(QString()).isEmpty() && !m_isExportingBatch;
}

// The default for the chooseSaveLocation hook: asks the view for a location through one signal and
// waits for the answer through another. An empty answer means no location was chosen.
QCoro::Task<std::optional<QString>> PickViewModel::askSaveLocation(QString proposedName)
{
    QPointer<PickViewModel> self(this);
    // The request is put off to the next turn of the event loop so that the wait below is
    // connected first. Emitted directly, a view that answers at once would do so before anyone
    // listens, and the export would wait on.
    QTimer::singleShot(0, this, [this, proposedName] { Q_EMIT saveLocationRequested(proposedName); });
    const auto answer = co_await qCoro(this, &PickViewModel::saveLocationAnswered);
    if (!self || answer.isEmpty())
        co_return std::nullopt;
    co_return answer;
}

// Wakes the waiting askSaveLocation. An empty text ends the export without a message.
void PickViewModel::answerSaveLocation(const QVariant &location)
{
    // Anything else is passed on as it came: the write then says why it failed.
    const QString path = SaveDialogName::pathOf(location);
    Q_EMIT saveLocationAnswered(path.isEmpty() ? location.toString() : path);
}

// Asks where to save, then writes directly or after a confirmed replacement. The flag for a
// running export is raised in writeExport, not while the dialog is open.
QCoro::Task<void> PickViewModel::exportSelectedBatch()
{
    if (m_isExportingBatch || !m_selectedBatch || m_selectedBatch->id.value_or(QString()).isEmpty()) {
        reportError(selectBatchToExportMessage);
        co_return;
    }
    QPointer<PickViewModel> self(this);
    // A copy, because the selection can change while the dialog is open and the export has to be
    // of the batch it was opened for.
    const SortBatchItem batch = *m_selectedBatch;
    auto asking = m_hooks.chooseSaveLocation(PickRules::exportFilename(batch, m_hooks.localNow()));
    const std::optional<QString> path = co_await std::move(asking);
    if (!self || !path || path->isEmpty())
        co_return;
    // The save dialog writes over a file of the same name without asking: an earlier, larger export
    // was lost that way. Only a confirmed replacement writes.
    if (ExportDestination::asksBeforeReplacing(*path, [self, batch, target = *path] {
            // May run after this coroutine has returned, so it works on its own copies of batch
            // and path and tests the page again.
            if (self)
                detach(self->writeExport(batch, target));
        }))
        co_return;
    // Reached when no question about replacing a file had to be asked.
    co_await writeExport(batch, *path);
}

// Downloads the batch and writes it to the path. The caller must pass a batch whose id is set, as
// exportSelectedBatch has checked.
QCoro::Task<void> PickViewModel::writeExport(SortBatchItem batch, QString path)
{
    // A second export confirmed while one runs would write the same file twice.
    if (m_isExportingBatch) {
        reportError(selectBatchToExportMessage);
        co_return;
    }
    QPointer<PickViewModel> self(this);
    m_isExportingBatch = true;
    Q_EMIT exportingChanged();
    Q_EMIT batchesChanged();

    std::exception_ptr failure;
    QString writeError;
    try {
        const PickService service(makeClient());
        auto download = service.exportSortBatch(*batch.id, m_hooks.language(), m_hooks.timeZone());
        const APIDownload file = co_await std::move(download);
        if (self) {
            // QSaveFile writes to a temporary file and puts it in place at commit, so a failure
            // before that leaves an earlier file untouched. Permissions are set before the data is
            // written, and a short write counts as a failure.
            QSaveFile out(path);
            // Owner-only, as every file the app writes: the sheet holds buyers' nicknames.
            if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(PrivateFiles::fileMode) ||
                out.write(file.data) != file.data.size() || !out.commit())
                writeError = ExportDestination::refusalMessage(path, file.data.size());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        reportFailure(failure);
    else if (!writeError.isEmpty())
        reportError(writeError);
    else
        toast(AppText::fill(L10n::tr(exportedToPattern), {QDir::toNativeSeparators(path)}),
              AppToastPolicy::toString(AppToastKind::success));
    // Exceptions from the download were caught above, so success, failure and refusal all come
    // through here and the flag cannot stay raised while the page exists.
    m_isExportingBatch = false;
    Q_EMIT exportingChanged();
    Q_EMIT batchesChanged();
}

// Asks before completing. The batch is copied now, so the confirmation applies to the one selected
// when the question was put, whatever is selected later.
void PickViewModel::requestCompletion()
{
    if (!canCompleteSelectedBatch() || m_isCompletingBatch)
        return;
    QPointer<PickViewModel> self(this);
    const SortBatchItem batch = *m_selectedBatch;
    AppConfirmationCenter::shared().present(kCompletionTitle, kCompletionMessage, kCompletionConfirm, kCompletionIcon,
                                            AppConfirmationTone::destructive, [self, batch] {
                                                if (self)
                                                    detach(self->completeBatch(batch));
                                            });
}

// Completes the confirmed batch and reloads the lists. The conditions are tested again because
// time has passed since the question, and another completion may have started.
QCoro::Task<void> PickViewModel::completeBatch(SortBatchItem batch)
{
    // One completion at a time: a second one would reset the numbers again.
    if (batch.id.value_or(QString()).isEmpty() || m_isCompletingBatch || !m_appState)
        co_return;
    QPointer<PickViewModel> self(this);
    m_isCompletingBatch = true;
    Q_EMIT batchesChanged();
    std::exception_ptr failure;
    try {
        auto completing = m_appState->completeSortBatch(*batch.id, m_refreshIndexNumber);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_isCompletingBatch = false;
    Q_EMIT batchesChanged();
    // After a failure the selection and its rows stay, so the completion can be tried again.
    if (failure) {
        reportFailure(failure);
        co_return;
    }
    // The completed batch must not stay selected: with no selection, loadBatches chooses the first
    // one in the list shown.
    m_selectedBatch.reset();
    setRows({}, 0);
    Q_EMIT batchesChanged();
    toastAutomatic(completedMessage);
    auto loading = loadBatches();
    co_await std::move(loading);
}

// ---- blacklist ----

void PickViewModel::resetDraft()
{
    m_draft = PickBlacklistDraft();
    Q_EMIT draftChanged();
}

// Starts a fresh draft for a row of the shown page. An index outside the page or a row already
// blacklisted is ignored.
void PickViewModel::openBlacklistDialog(int row)
{
    if (row < 0 || row >= m_rows.rows().size())
        return;
    const LiveTagItem &item = m_rows.rows().at(row);
    if (item.isBackList.value_or(false))
        return;
    m_draft = PickBlacklistDraft();
    // The draft keeps its own copy of the tag, so paging or reloading the table does not change
    // whom the dialog is about.
    m_draft.row = item;
    Q_EMIT draftChanged();
}

void PickViewModel::closeBlacklistDialog()
{
    // While a submission runs the draft stays, so a failure leaves the input there to send again.
    if (m_isSubmittingBlacklist)
        return;
    resetDraft();
}

void PickViewModel::setDraftType(const QString &type)
{
    // Accepts the two codes offered by blacklistTypeOptions and ignores other values.
    if (type != kTypeRunaway && type != kTypeMalicious)
        return;
    m_draft.type = type;
    Q_EMIT draftChanged();
}

void PickViewModel::setDraftRunNumber(const QString &text)
{
    if (m_draft.runNumber == text)
        return;
    m_draft.runNumber = text;
    Q_EMIT draftChanged();
}

void PickViewModel::setDraftComment(const QString &text)
{
    if (m_draft.comment == text)
        return;
    m_draft.comment = text;
    Q_EMIT draftChanged();
}

QString PickViewModel::draftOrderName() const
{
    return m_draft.row ? m_draft.row->orderName.value_or(kDash) : kDash;
}

// Checks the draft in the order remark, amount, tag id, and stops at the first problem with a
// toast. After that it sends the entry, clears the draft and loads the rows again.
QCoro::Task<void> PickViewModel::submitBlacklist()
{
    // The checks and the request use this copy, so edits made while the request runs do not affect
    // it.
    const PickBlacklistDraft draft = m_draft;
    if (!draft.row)
        co_return;
    const QString remark = TextRules::trimmed(draft.comment);
    // Cheap bound first: more UTF-16 units than any 1000 characters can take is never counted.
    if (remark.size() > maxRemarkCharacters && TextRules::graphemeCount(remark) > maxRemarkCharacters) {
        toastAutomatic(remarkTooLongMessage);
        co_return;
    }
    // Stays 0 for a type other than runaway, for which no amount is asked or checked.
    QString skipBillAmount = QStringLiteral("0");
    if (draft.type == kTypeRunaway) {
        if (TextRules::trimmed(draft.runNumber).isEmpty()) {
            toastAutomatic(enterAmountMessage);
            co_return;
        }
        const auto amount = PickBlacklistAmountPolicy::nonnegativeValue(draft.runNumber);
        if (!amount) {
            toastAutomatic(amountNotNumberMessage);
            co_return;
        }
        const Decimal total = PickBlacklistAmountPolicy::totalOf(draft.row->orderAmounts);
        // An amount equal to the total is allowed: with a total of 120, 120 passes and 121 is
        // refused.
        if (PickBlacklistAmountPolicy::compare(total, *amount) < 0) {
            toastAutomatic(amountAboveTotalMessage);
            co_return;
        }
        skipBillAmount = amount->toString();
    }
    // The row's own id stands in only when tagId is unset. A tagId that is set but empty is not
    // replaced and is refused below.
    const std::optional<QString> tagId = draft.row->tagId ? draft.row->tagId : draft.row->id;
    if (!tagId || tagId->isEmpty()) {
        toastAutomatic(missingTagIdMessage);
        co_return;
    }
    if (!m_appState)
        co_return;
    QPointer<PickViewModel> self(this);
    m_isSubmittingBlacklist = true;
    Q_EMIT draftChanged();

    AddBlackRequest body;
    body.userId = m_appState->currentUserId();
    // The platform of the selected batch goes first, and the one chosen on the page is used when
    // the batch names none.
    const QString batchLiveType = m_selectedBatch ? m_selectedBatch->liveType.value_or(QString()) : QString();
    body.liveType = batchLiveType.isEmpty() ? m_liveType : batchLiveType;
    body.tagId = *tagId;
    body.blackType = draft.type;
    body.blackRemark = remark;
    body.skipBillAmount = skipBillAmount;

    std::exception_ptr failure;
    try {
        const APIClient client = makeClient();
        auto sending = client.requestVoid(kAddBlackPath, kPost, body.toJson());
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The draft is kept here, so the user's input survives a failed request.
        reportFailure(failure);
    } else {
        resetDraft();
        toastAutomatic(blacklistedMessage);
        // Fetches the page again so that the row comes back with its new blacklist state. The
        // submitting flag stays raised until this is done.
        auto reload = loadRows();
        co_await std::move(reload);
        if (!self)
            co_return;
    }
    m_isSubmittingBlacklist = false;
    Q_EMIT draftChanged();
}

// ---- view entry points ----

void PickViewModel::chooseTab(const QString &name)
{
    // Any name other than history selects the current tab.
    detach(setBatchTab(name == u"history" ? Tab::history : Tab::current));
}

void PickViewModel::choosePlatform(const QString &code)
{
    // Only the platforms of the switch exist on this page.
    for (const QVariant &option : platformOptions()) {
        if (option.toMap().value(QStringLiteral("value")).toString() == code) {
            detach(setLiveType(code));
            return;
        }
    }
}

// This and the entry points after it return to the view at once. The coroutine runs on by itself,
// and its results arrive through signals and toasts.
void PickViewModel::chooseBatch(int position) { detach(selectBatch(position)); }
void PickViewModel::goToHistoryPage(int page) { detach(changeBatchPage(page)); }
void PickViewModel::startSearch() { detach(search()); }
void PickViewModel::goToPage(int page) { detach(changePage(page)); }
void PickViewModel::choosePageSize(int size) { detach(changePageSize(size)); }
void PickViewModel::startExport() { detach(exportSelectedBatch()); }
void PickViewModel::startBlacklistSubmission() { detach(submitBlacklist()); }

// Changes the choice on this page and sends nothing. completeBatch reads it when the completion is
// confirmed, and loadSortSetting overwrites it on the next first load.
void PickViewModel::toggleRefreshIndexNumber()
{
    m_refreshIndexNumber = !m_refreshIndexNumber;
    Q_EMIT refreshIndexNumberChanged();
}

namespace {
// An entry that cannot be converted to a number becomes 0, so the list keeps its length and each
// width stays with its column.
QList<double> numbers(const QVariantList &values)
{
    QList<double> list;
    for (const QVariant &value : values)
        list.append(value.toDouble());
    return list;
}
} // namespace

QVariantList PickViewModel::columnWidths(double tableWidth, const QVariantList &minimums) const
{
    QVariantList widths;
    for (double width : PickTableLayout::dataColumnWidths(tableWidth, numbers(minimums)))
        widths.append(width);
    return widths;
}

// Gives the view one map of sizes computed together, so that the action column and the scrolling
// part are based on the same width and height.
QVariantMap PickViewModel::tableGeometry(double width, double height, const QVariantList &minimums, double buttonNeed) const
{
    const auto g = PickTableLayout::geometry(width, height, numbers(minimums), buttonNeed);
    return {{QStringLiteral("actionWidth"), g.actionWidth},     {QStringLiteral("viewportWidth"), g.viewportWidth},
            {QStringLiteral("tableWidth"), g.tableWidth},       {QStringLiteral("bodyHeight"), g.bodyHeight},
            {QStringLiteral("buttonWidth"), g.buttonWidth},     {QStringLiteral("showsIndicator"), g.showsHorizontalIndicator}};
}

// Names the file for a batch by its position in the active tab's list, with an empty text for a
// position outside it.
QString PickViewModel::exportFilenameFor(int position) const
{
    const QList<SortBatchItem> &shown = m_activeTab == Tab::current ? m_currentBatches : m_historyBatches;
    if (position < 0 || position >= shown.size())
        return {};
    return PickRules::exportFilename(shown.at(position), m_hooks.localNow());
}

QUrl PickViewModel::proposedSaveUrl(const QString &proposedName) const
{
    return SaveDialogName::proposedLocation(proposedName);
}

// The values are the names chooseTab understands; the labels are for display.
QVariantList PickViewModel::tabOptions() const
{
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("当前批次")}, {QStringLiteral("value"), QStringLiteral("current")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("历史批次")}, {QStringLiteral("value"), QStringLiteral("history")}}};
}

// The values are the codes sent as liveType, and choosePlatform accepts no others, so a platform
// added here becomes selectable as well.
QVariantList PickViewModel::platformOptions() const
{
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("TikTok")}, {QStringLiteral("value"), QStringLiteral("0")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Shopee")}, {QStringLiteral("value"), QStringLiteral("6")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Facebook")}, {QStringLiteral("value"), QStringLiteral("7")}}};
}

QVariantList PickViewModel::blacklistTypeOptions() const
{
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("恶意下单")}, {QStringLiteral("value"), kTypeMalicious}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("跑单")}, {QStringLiteral("value"), kTypeRunaway}}};
}

// Builds the list for the active tab anew on each call, from the stored batches and the selection,
// with the times in the system zone of that moment.
QVariantList PickViewModel::shownBatches() const
{
    const QList<SortBatchItem> &shown = m_activeTab == Tab::current ? m_currentBatches : m_historyBatches;
    const std::optional<QString> selectedId = m_selectedBatch ? m_selectedBatch->id : std::nullopt;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QVariantList list;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const SortBatchItem &batch = shown.at(i);
        const QString name = batch.batchName.value_or(QString());
        // A missing id becomes an empty text for the view. The row number comes from the tab, the
        // history page and its size, not from the position alone.
        list.append(QVariantMap{
            {QStringLiteral("id"), batch.id.value_or(QString())},
            {QStringLiteral("name"), name.isEmpty() ? kUnnamedBatch : name},
            // An unnamed batch's name is a catalog text; a merchant's name is shown as written.
            {QStringLiteral("nameIsCatalogText"), name.isEmpty()},
            {QStringLiteral("createdText"), ServerDateTimeDisplay::format(batch.createdTime, kDash, zone)},
            {QStringLiteral("number"),
             QString::number(PickRules::batchRowNumber(m_activeTab, m_historyPageIndex, m_historyPageSize, i))},
            {QStringLiteral("active"), m_selectedBatch.has_value() ? sameId(selectedId, batch.id) : !batch.id.has_value()}});
    }
    return list;
}

QString PickViewModel::batchColumnTitle() const
{
    return m_activeTab == Tab::current ? QStringLiteral("当前批次") : QStringLiteral("历史批次");
}

// These getters hand the view clamped ints, while paging and requests go on using the full 64-bit
// values.
int PickViewModel::historyPageIndexInt() const { return toInt(m_historyPageIndex); }
int PickViewModel::historyPageSizeInt() const { return toInt(m_historyPageSize); }
int PickViewModel::historyTotalInt() const { return toInt(m_historyTotal); }
int PickViewModel::historyTotalPagesInt() const { return toInt(m_historyTotalPages); }
int PickViewModel::pageIndexInt() const { return toInt(m_pageIndex); }
int PickViewModel::pageSizeInt() const { return toInt(m_pageSize); }
int PickViewModel::totalInt() const { return toInt(m_total); }
int PickViewModel::totalPagesInt() const { return toInt(totalPages()); }

// Tells the view which of three states to show. Rows take precedence; without them the selection
// decides between an empty batch and no batch chosen.
QString PickViewModel::tableContent() const
{
    if (!m_rows.rows().isEmpty())
        return QStringLiteral("table");
    return m_selectedBatch ? QStringLiteral("noRows") : QStringLiteral("noBatch");
}

// Follows the same distinction as tableContent for a table without rows.
QString PickViewModel::emptyTableText() const
{
    return m_selectedBatch ? QStringLiteral("暂无标签明细") : QStringLiteral("请选择批次");
}
