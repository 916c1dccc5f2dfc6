// The order remark page model: the batch list and the remark preview.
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
#include <limits>

using namespace OrderRemarkCommon;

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
    // This is only the typed text. Loads use the search key, which applyPreviewSearch takes from
    // it.
    if (m_previewSearchInput == text)
        return;
    m_previewSearchInput = text;
    Q_EMIT changed();
}

// Empties rows and counts but leaves the selected batch, search, day filter and page size alone.
// Page index and page count go to 1, not 0, because pages count from 1.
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
    // Loads are cancelled before the state is emptied, so that a late answer is not meant to fill
    // it again. The day filter and the history page index stay; callers that need the first page
    // set it themselves.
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
    // Works from the rows already fetched, so a change of remark fields needs no request. The
    // offset continues the numbering from earlier pages.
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
    // A running execution works on the present batch and preview, so the methods that would change
    // them return early while it lasts.
    if (tab == m_activeTab || m_run.isExecuting)
        co_return;
    m_activeTab = tab;
    m_historyPageIndex = 1;
    resetBatchAndPreview();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::setPlatform(OrderRemarkPlatform platform)
{
    if (platform == m_activePlatform || m_run.isExecuting || m_shops.isWorking())
        co_return;
    // Must come before the assignment below: it closes the workbench of the platform being left,
    // which is still the active one here.
    m_executor->closeWorkbench(m_currentUserId, m_activePlatform);
    m_activePlatform = platform;
    m_preferenceStore.savePlatform(platform, m_currentUserId);
    // A platform change starts over on the first page of the current tab; the bound shop is
    // refreshed before the batches load.
    m_activeTab = OrderRemarkBatchTab::current;
    m_historyPageIndex = 1;
    resetBatchAndPreview();
    refreshBoundShopIdentity();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::changeHistoryPage(qint64 page)
{
    if (page == m_historyPageIndex || m_run.isExecuting)
        co_return;
    // Kept within the known pages: with 4 pages, 9 becomes 4 and 0 becomes 1. The load then
    // selects the first batch of that page.
    m_historyPageIndex = std::min(std::max<qint64>(page, 1), m_historyTotalPages);
    Q_EMIT changed();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::changeHistoryPageSize(qint64 size)
{
    if (m_run.isExecuting)
        co_return;
    m_historyPageSize = size;
    m_historyPageIndex = 1;
    Q_EMIT changed();
    co_await loadBatches(false);
}

QCoro::Task<void> OrderRemarkViewModel::selectBatch(SortBatchItem batch)
{
    if (m_run.isExecuting)
        co_return;
    // Everything of the former batch goes before the load starts, so its rows never stand under
    // the new name. The day filter is kept and applies to the new batch too.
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
    if (m_run.isExecuting)
        return;
    if (m_selectedFields.contains(field)) {
        // The last field cannot be switched off, so a remark always has at least one.
        if (m_selectedFields.size() == 1)
            return;
        m_selectedFields.removeAll(field);
    } else {
        // A field that returns goes to the end: from A, B, switching A off and on again gives B,
        // A.
        m_selectedFields.append(field);
    }
    m_preferenceStore.saveFields(m_selectedFields, m_currentUserId);
    rebuildPreviewRows();
}

QCoro::Task<void> OrderRemarkViewModel::applyPreviewSearch()
{
    if (m_run.isExecuting)
        co_return;
    // A search starts on page 1, because the old page may not exist among the matches. The
    // expected buyer count is not asked for anew, since the search does not narrow it.
    m_previewSearchKey = m_previewSearchInput.trimmed();
    m_previewPageIndex = 1;
    Q_EMIT changed();
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::toggleUpdatedWithinDays(qint64 days)
{
    if ((days != 1 && days != 3) || m_run.isExecuting || !hasSelectedBatch())
        co_return;
    // Choosing the active filter again switches it off; choosing the other one replaces it.
    if (m_updatedWithinDays == days)
        m_updatedWithinDays.reset();
    else
        m_updatedWithinDays = days;
    m_previewPageIndex = 1;
    // The day filter changes how many buyers are expected, so the old count is void until the load
    // brings a new one. The second argument below asks for it even while a search is active.
    m_executionExpectedBuyerCount = 0;
    Q_EMIT changed();
    co_await loadPreview(false, true);
}

QCoro::Task<void> OrderRemarkViewModel::changePreviewPage(qint64 page)
{
    if (page == m_previewPageIndex || m_run.isExecuting)
        co_return;
    // The upper limit is the page count of the last load; should the batch have shrunk since,
    // loadPreview moves back by itself.
    m_previewPageIndex = std::min(std::max<qint64>(page, 1), m_previewTotalPages);
    Q_EMIT changed();
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::changePreviewPageSize(qint64 size)
{
    if (m_run.isExecuting)
        co_return;
    m_previewPageSize = size;
    m_previewPageIndex = 1;
    Q_EMIT changed();
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::refreshPreview()
{
    if (m_run.isExecuting)
        co_return;
    co_await loadPreview(false, false);
}

QCoro::Task<void> OrderRemarkViewModel::loadBatches(bool preserveSelection)
{
    if (!m_dataService || m_currentUserId.isEmpty())
        co_return;
    // The model can be destroyed while the coroutine is suspended, so after each wait this pointer
    // is tested before a member is touched.
    QPointer<OrderRemarkViewModel> self(this);
    // The request's inputs are copied, both to survive the wait and to be compared with the
    // members afterwards.
    const QString userId = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    const OrderRemarkBatchTab tab = m_activeTab;
    const qint64 pageIndex = m_historyPageIndex;
    const qint64 pageSize = m_historyPageSize;
    const std::optional<QString> preservedId = preserveSelection && m_selectedBatch ? m_selectedBatch->id : std::nullopt;
    const CancellationToken token;
    const QUuid loadId = m_batchLoad.begin(token);
    Q_EMIT changed();

    // A reference of its own keeps the service alive during the wait, even if the member is
    // replaced.
    const std::shared_ptr<OrderRemarkDataServicing> service = m_dataService;
    std::optional<OrderRemarkBatchPage> page;
    std::exception_ptr failure;
    try {
        auto fetching = service->fetchBatchPage(userId, platform, tab, pageIndex, pageSize, token);
        page = co_await std::move(fetching);
    } catch (...) {
        // The error is only kept here, because reporting it uses the model, whose existence is
        // tested first.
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
    // An answer counts only if user, platform, tab and paging are still those it was asked for;
    // otherwise it is dropped without a message.
    if (token.isCancelled() || userId != m_currentUserId || platform != m_activePlatform || tab != m_activeTab ||
        pageIndex != m_historyPageIndex || pageSize != m_historyPageSize) {
        finish();
        co_return;
    }
    // The history may have shrunk: if page 5 was asked for and only 3 remain, page 3 is loaded
    // instead.
    if (tab == OrderRemarkBatchTab::history && page->totalPages < pageIndex) {
        m_historyPageIndex = page->totalPages;
        co_await loadBatches(false);
        if (self)
            finish();
        co_return;
    }
    m_batches = page->batches;
    // Only the history tab is paged; the other shows no total and a single page.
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
    // If the kept batch is not on this page, or none was to be kept, the first one is selected.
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
    // When the same batch is reloaded and its preview fails, the old rows may stay, as they still
    // belong to it. For another batch they must be cleared.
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
        // The expected count covers the batch under the day filter but without the search. With no
        // search, the page's own total is that count. With one, a second request for a single row
        // fetches just the total: 4 matches among 120 buyers give a preview total of 4 and a count
        // of 120.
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
        // A cancelled load is no error: it leaves the rows and shows nothing.
        if (!AppCancellation::isCancellation(failure)) {
            if (clearOnFailure)
                clearPreview();
            reportError(failure);
        }
        finish();
        co_return;
    }
    // The test for an empty id comes first and guards the access to the selected batch behind it.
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
    // Without a fresh count, as on turning a page within a search, the earlier one remains valid.
    if (count)
        m_executionExpectedBuyerCount = *count;
    m_previewTotalPages = page->totalPages;
    // Runs after the source rows and page index are settled, and uses the fields selected now, so
    // a field toggled during the load is respected.
    rebuildPreviewRows();
    finish();
}
