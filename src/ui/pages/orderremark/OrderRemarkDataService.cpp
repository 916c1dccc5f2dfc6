/*
 * Reads sorting batches and their tag rows through the API client, and keeps each user's platform
 * and field choice in the user defaults. A fetch builds a request body, awaits the answer and
 * turns it into rows with a total and a page count. Reading a whole batch takes the number of
 * pages from the first answer and either refuses there or appends the remaining pages in order.
 * The preference store builds its keys from a prefix and the trimmed user id; with a blank id it
 * reads defaults and writes nothing.
 */
#include "OrderRemarkDataService.h"

#include "platform/UserDefaults.h"

const QString OrderRemarkDataService::tooLargeMessage =
    QStringLiteral("批次数据过多，无法一次完成备注，请先按最近天数筛选后再执行");
const QString OrderRemarkPreferenceStore::platformPrefix = QStringLiteral("nimbrel.remark-platform");
const QString OrderRemarkPreferenceStore::fieldsPrefix = QStringLiteral("nimbrel.remark-fields");

namespace {
const QString kRemarkBatchListPath = QStringLiteral("/app/cvSortBatch/getAllCvSortBatchList");
const QString kRemarkTagPagePath = QStringLiteral("/app/cvLiveTag/getCvLiveTagPage");
const QString kRemarkPost = QStringLiteral("POST");

// Keeps the order of the answer, which fetchAllTags needs when it joins pages by appending.
QList<OrderRemarkSourceRow> remarkRowsOf(const PageResponse<LiveTagItem> &answer)
{
    QList<OrderRemarkSourceRow> rows;
    const QList<LiveTagItem> items = answer.rows();
    rows.reserve(items.size());
    for (const LiveTagItem &item : items)
        rows.append(OrderRemarkSourceRow::fromLiveTagItem(item));
    return rows;
}
} // namespace

OrderRemarkBatchTooLargeError::OrderRemarkBatchTooLargeError() : AppError(OrderRemarkDataService::tooLargeMessage) {}

QString OrderRemarkDataService::liveType(OrderRemarkPlatform platform)
{
    // Shopee is the only platform with its own code here; another value is sent as "0".
    return platform == OrderRemarkPlatform::shopee ? QStringLiteral("6") : QStringLiteral("0");
}

qint64 OrderRemarkDataService::totalPages(const PageCounters &counters, qint64 pageSize)
{
    return counters.resolvedPageCount(pageSize);
}

OrderRemarkTagPage OrderRemarkDataService::makeTagPage(const PageResponse<LiveTagItem> &answer, qint64 pageSize)
{
    // The page size must be the one that was asked for, as the page count is worked out from it.
    return {remarkRowsOf(answer), answer.resolvedTotal(), totalPages(answer, pageSize)};
}

LiveTagPageRequest OrderRemarkDataService::tagRequest(const QString &userId, const QString &batchId, OrderRemarkPlatform platform,
                                                      qint64 pageIndex, qint64 pageSize, const QString &searchKey,
                                                      std::optional<qint64> updatedWithinDays)
{
    LiveTagPageRequest body;
    body.pageIndex = pageIndex;
    body.pageSize = pageSize;
    body.userId = userId;
    body.sortBatchId = batchId;
    body.searchKey = searchKey;
    // A fixed sort makes the pages slices of one sequence. Without it, pages read one after
    // another could repeat some rows and miss others.
    body.orderColumnKey = QStringLiteral("orderNumber");
    body.orderType = QStringLiteral("ASC");
    body.remarkPlatform = OrderRemarkPlatforms::toString(platform);
    body.updatedWithinDays = updatedWithinDays;
    return body;
}

// The strings and the token are taken by value because the coroutine suspends: a reference could
// outlive the caller's object before the answer arrives.
QCoro::Task<OrderRemarkBatchPage> OrderRemarkDataService::fetchBatchPage(QString userId, OrderRemarkPlatform platform,
                                                                         OrderRemarkBatchTab tab, qint64 pageIndex, qint64 pageSize,
                                                                         CancellationToken cancellation) const
{
    SortBatchListRequest body;
    // Only the history tab is paged. The current tab asks for page 1 whatever index the caller
    // still holds from the other tab.
    body.pageIndex = tab == OrderRemarkBatchTab::history ? pageIndex : 1;
    body.pageSize = pageSize;
    body.userId = userId;
    body.liveType = liveType(platform);
    auto asking = pickService.apiClient.request<SortBatchAggregate>(kRemarkBatchListPath, kRemarkPost, body.toJson(), {}, cancellation);
    const SortBatchAggregate answer = co_await std::move(asking);
    OrderRemarkBatchPage page;
    // The current tab shows at most one batch, the unfinished one. Without it the page keeps its
    // defaults: no batches, a total of 0 and one page.
    if (tab == OrderRemarkBatchTab::current) {
        if (answer.notComplete) {
            page.batches = {*answer.notComplete};
            page.total = 1;
        }
        co_return page;
    }
    // An answer without a history part counts as an empty history, not as an error.
    if (!answer.historyCompletedPage)
        co_return page;
    page.batches = answer.historyCompletedPage->rows();
    page.total = answer.historyCompletedPage->resolvedTotal();
    page.totalPages = totalPages(*answer.historyCompletedPage, pageSize);
    co_return page;
}

QCoro::Task<OrderRemarkTagPage> OrderRemarkDataService::fetchTagPage(QString userId, QString batchId, OrderRemarkPlatform platform,
                                                                     qint64 pageIndex, qint64 pageSize, QString searchKey,
                                                                     std::optional<qint64> updatedWithinDays,
                                                                     CancellationToken cancellation) const
{
    const LiveTagPageRequest body = tagRequest(userId, batchId, platform, pageIndex, pageSize, searchKey, updatedWithinDays);
    auto asking = pickService.apiClient.request<PageResponse<LiveTagItem>>(kRemarkTagPagePath, kRemarkPost, body.toJson(), {},
                                                                          cancellation);
    const auto answer = co_await std::move(asking);
    co_return makeTagPage(answer, pageSize);
}

QCoro::Task<QList<OrderRemarkSourceRow>> OrderRemarkDataService::fetchAllTags(QString userId, QString batchId,
                                                                              OrderRemarkPlatform platform, qint64 pageSize,
                                                                              std::optional<qint64> updatedWithinDays,
                                                                              CancellationToken cancellation) const
{
    // A size of 0 or less becomes 1, so the requests and the page count below work with a positive
    // size.
    const qint64 size = std::max<qint64>(pageSize, 1);
    auto asking = pickService.apiClient.request<PageResponse<LiveTagItem>>(
        kRemarkTagPagePath, kRemarkPost, tagRequest(userId, batchId, platform, 1, size, {}, updatedWithinDays).toJson(), {},
        cancellation);
    const auto first = co_await std::move(asking);
    QList<OrderRemarkSourceRow> rows = remarkRowsOf(first);
    // Fixed by the first answer; later totals are not read. A service that caps its pages below
    // the size asked for answers a short first page while its total says more: counting pages of
    // the asked size would leave the rest of the batch without remarks, so the pages are counted
    // in the rows the service really gives.
    qint64 pages = totalPages(first, size);
    const qint64 total = first.resolvedTotal();
    // For example, 500 rows are asked for, the total is 450 and 100 rows come back: counting by
    // 500 gives 1 page, counting by 100 gives 5, and the larger is taken. An empty first page is
    // left out because it gives no size to count by.
    if (!rows.isEmpty() && rows.size() < size && total > rows.size())
        pages = std::max(pages, totalPages(first, rows.size()));
    // Exactly 200 pages still pass and 201 throw. The check stands before the loop, so a refused
    // batch costs one request.
    if (pages > maxRunPages)
        throw OrderRemarkBatchTooLargeError();
    // Page 1 is already in the rows, so a batch of one page skips the loop.
    for (qint64 page = 2; page <= pages; ++page) {
        // Stops between pages without sending another request. The exception leaves the coroutine,
        // so the caller gets no partial list that could pass for the whole batch.
        cancellation.throwIfCancelled();
        // The size stays the one of the first request even when the service gives fewer rows.
        // Changing it midway could move the page borders and skip or repeat rows.
        auto next = pickService.apiClient.request<PageResponse<LiveTagItem>>(
            kRemarkTagPagePath, kRemarkPost, tagRequest(userId, batchId, platform, page, size, {}, updatedWithinDays).toJson(), {},
            cancellation);
        const auto answer = co_await std::move(next);
        rows.append(remarkRowsOf(answer));
    }
    co_return rows;
}

// ---- preferences ----

std::optional<QString> OrderRemarkPreferenceStore::scopedKey(const QString &prefix, const QString &userId)
{
    // Trimming lets " 42" and "42" share one entry. A blank id gets no key, so preferences saved
    // without a user cannot leak into an account.
    const QString trimmed = userId.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // User 42 gets "nimbrel.remark-platform.42" for the platform.
    return prefix + u'.' + trimmed;
}

OrderRemarkPlatform OrderRemarkPreferenceStore::platform(const QString &userId) const
{
    const auto key = scopedKey(platformPrefix, userId);
    if (!key)
        return OrderRemarkPlatform::tiktok;
    // A missing or unknown value falls back to TikTok, so savePlatform and this comparison must
    // agree on the spelling "shopee".
    return defaults->string(*key) == QStringLiteral("shopee") ? OrderRemarkPlatform::shopee : OrderRemarkPlatform::tiktok;
}

void OrderRemarkPreferenceStore::savePlatform(OrderRemarkPlatform platform, const QString &userId) const
{
    if (const auto key = scopedKey(platformPrefix, userId))
        defaults->setValue(*key, OrderRemarkPlatforms::toString(platform));
}

QList<RemarkField> OrderRemarkPreferenceStore::fields(const QString &userId) const
{
    const auto key = scopedKey(fieldsPrefix, userId);
    if (!key)
        return RemarkFields::defaultSelection;
    // A list that was never saved gives the default selection. A saved one, even an empty one,
    // goes through sanitizeSelection instead.
    const std::optional<QStringList> names = defaults->stringList(*key);
    if (!names)
        return RemarkFields::defaultSelection;
    return RemarkComposer::sanitizeSelection(*names);
}

void OrderRemarkPreferenceStore::saveFields(const QList<RemarkField> &fields, const QString &userId) const
{
    const auto key = scopedKey(fieldsPrefix, userId);
    if (!key)
        return;
    QStringList names;
    for (RemarkField field : fields)
        names.append(RemarkFields::toString(field));
    // The sanitizer takes names and returns fields, hence the way from fields to names and back.
    // Cleaning happens on saving as well as on loading, so the stored list already follows the
    // composer's rules.
    QStringList sanitized;
    for (RemarkField field : RemarkComposer::sanitizeSelection(names))
        sanitized.append(RemarkFields::toString(field));
    defaults->setValue(*key, sanitized);
}
