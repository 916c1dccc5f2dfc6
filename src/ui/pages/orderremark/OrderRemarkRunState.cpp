/*
 * Holds the state of one remark run and turns it into the values the dialog and the card bar show.
 * begin and beginLoading set the opening progress, entries builds the buyers to write, and the run
 * ends through cancel, fail or settle. When a run is cut short, keptResult reconstructs an outcome
 * for each handed buyer from the result or the last progress. cardProgress and dialog only read
 * this state. No function here emits changed, so whoever alters the state has to do so afterwards.
 */
#include "OrderRemarkRunState.h"

#include "OrderRemarkCommon.h"
#include "OrderRemarkKeptRun.h"
#include "OrderRemarkRules.h"
#include "core/AppText.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"

#include <algorithm>

using OrderRemarkCommon::remarkProgress;

// What the last run left must go first: an old stoppedBy would give this run the wrong headline,
// and old handedEntries would make a stop during reading look like one with buyers to keep.
void OrderRemarkRunState::begin(const MerchantRemarkExecutionDraft &draft)
{
    isExecuting = true;
    hasEnteredMerchantExecution = false;
    isPresented = true;
    showsKeptRun = false;
    stoppedBy.clear();
    handedEntries.clear();
    error.clear();
    result.reset();
    progress = remarkProgress(MerchantRemarkExecutionStage::preparing, draft.expectedCount, 0,
                              draft.updatedWithinDays
                                  ? AppText::fill(QStringLiteral("正在读取“{0}”的最近 {1} 天扣数用户备注数据"),
                                                  {draft.batchName, QString::number(*draft.updatedWithinDays)})
                                  : AppText::fill(QStringLiteral("正在读取“{0}”的全部扣数用户备注数据"), {draft.batchName}));
}

void OrderRemarkRunState::beginLoading(const MerchantRemarkExecutionDraft &draft)
{
    progress = remarkProgress(MerchantRemarkExecutionStage::loadingData, draft.expectedCount, 0, QStringLiteral("正在读取完整批次数据"));
}

// Each row gives exactly one entry, in row order, with no merging or skipping. The number of
// entries is therefore the number of rows, and a position in the list identifies the buyer's place
// in the run.
QList<OrderRemarkEntry> OrderRemarkRunState::entries(const QList<OrderRemarkSourceRow> &rows, const MerchantRemarkExecutionDraft &draft)
{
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
    return entries;
}

void OrderRemarkRunState::cancel(const MerchantRemarkExecutionDraft &draft, const QString &message)
{
    // The counts reached so far are kept. Only when there is no progress at all does a blank one
    // with the draft's expected count stand in.
    MerchantRemarkExecutionProgress p =
        progress.value_or(remarkProgress(MerchantRemarkExecutionStage::cancelled, draft.expectedCount, 0, {}));
    p.stage = MerchantRemarkExecutionStage::cancelled;
    p.message = message;
    progress = p;
}

void OrderRemarkRunState::fail(const QString &message)
{
    // The same text goes into the error and the progress, and dialog relies on the two being equal
    // to show it only once.
    error = message;
    MerchantRemarkExecutionProgress p = progress.value_or(MerchantRemarkExecutionProgress{});
    p.stage = MerchantRemarkExecutionStage::failed;
    p.message = message;
    progress = p;
}

// Here n is the number of entries handed over and must not be negative, since it is the upper
// bound of the clamp. The status decides the stage, the dialog's message and the notice, and the
// first matching branch wins.
OrderRemarkRunState::Notice OrderRemarkRunState::settle(const MerchantRemarkExecutionResult &result, qint64 n)
{
    const QString s = result.status.trimmed().toLower();
    // A completed result that counts no buyers is taken to cover them all: with n = 12 and buyers
    // = 0, p becomes 12. A cancelled result with 0 stays at 0.
    const qint64 buyers = (s == QLatin1String("completed") && result.summary.buyers == 0) ? n : result.summary.buyers;
    // A count above the entries is cut back, so 15 of 12 is shown as 12 of 12.
    const qint64 p = std::clamp<qint64>(buyers, 0, n);
    // One sign of an unknown outcome is enough: the summary's count, the overall status or a
    // single item. A run reported as completed is then not shown as a success.
    bool unconfirmed = result.summary.unknownOrders > 0 || s == QLatin1String("result_unknown");
    for (const MerchantRemarkItemResult &item : result.results)
        unconfirmed = unconfirmed || (item.status && item.status->toLower() == QLatin1String("result_unknown"));
    const MerchantRemarkFailureReasons reasons = resolvedFailureReasons(result);
    // Failure is the starting assumption. Branches that leave the stage alone get their notice
    // text from the message further down.
    MerchantRemarkExecutionStage stage = MerchantRemarkExecutionStage::failed;
    QString message;
    OrderRemarkNoticeKind kind = OrderRemarkNoticeKind::error;
    QString noticeText;
    // The stops are tested before unconfirmed, so a cancelled run with unknown orders is still
    // headed as stopped. Those orders remain visible through the summary.
    if (s == QLatin1String("cancelled") || s == QLatin1String("canceled")) {
        stage = MerchantRemarkExecutionStage::cancelled;
        // The headline says which stop it was: the merchant's, or the application's own at a quit
        // or a sign-out, whether the run ends now or is shown again from what was kept.
        const QString why = stoppedBy.isEmpty() ? result.message : stoppedBy;
        const QString headline = why == keptMessage           ? QStringLiteral("应用退出时已停止，已处理 {0}/{1} 位买家")
                                 : why == keptAtSignOutMessage ? QStringLiteral("退出登录时已停止，已处理 {0}/{1} 位买家")
                                                               : QStringLiteral("已按请求停止，已处理 {0}/{1} 位买家");
        message = AppText::fill(headline, {QString::number(p), QString::number(n)});
        kind = OrderRemarkNoticeKind::info;
        noticeText = message;
    } else if (s == MerchantRemarkUnavailableExecutor::signedOutStatus || s == MerchantRemarkUnavailableExecutor::shopChangedStatus) {
        // The seller centre stopped the run: headed as stopped, as the merchant's own stop is, with
        // why and what to do under the title; the notice says it too.
        stage = MerchantRemarkExecutionStage::cancelled;
        message = !result.message.isEmpty() ? result.message
                  : s == MerchantRemarkUnavailableExecutor::signedOutStatus ? MerchantRemarkUnavailableExecutor::signedOutText(p, n)
                                                                             : MerchantRemarkUnavailableExecutor::shopChangedText(p, n);
        // The kind is left at error, so the notice appears as an error, while the cancelled stage
        // keeps the dialog's error text empty.
        noticeText = message;
    } else if (s == QLatin1String("completed") && !unconfirmed) {
        stage = MerchantRemarkExecutionStage::finished;
        message = !result.message.isEmpty() ? result.message : AppText::fill(QStringLiteral("已处理 {0}/{1} 位买家"), {QString::number(p), QString::number(n)});
        kind = OrderRemarkNoticeKind::success;
        noticeText = QStringLiteral("订单备注执行完成");
    } else if (s == QLatin1String("completed")) {
        // The result's own message is passed over here, because it may speak of completion while
        // some outcomes are unknown.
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
        // An unrecognised status is quoted in its original spelling, not in the trimmed lower-case
        // form used for comparing.
        message = !result.message.isEmpty()
                      ? result.message
                      : AppText::fill(QStringLiteral("商家平台返回未知终态“{0}”，请先核对订单备注结果"), {result.status});
    }
    if (stage == MerchantRemarkExecutionStage::failed)
        noticeText = message;
    // The error is cleared for the other stages, so a text set earlier does not stay beside a
    // finished or stopped run.
    error = stage == MerchantRemarkExecutionStage::failed ? message : QString();
    // The progress is built anew rather than adjusted, so the total changes from the draft's
    // expected count to the real number of entries.
    MerchantRemarkExecutionProgress shown;
    shown.stage = stage;
    shown.totalBuyers = n;
    shown.completedBuyers = p;
    shown.currentBuyer = p;
    shown.message = message;
    shown.summary = result.summary;
    shown.failureReasons = reasons;
    progress = shown;
    return {noticeText, kind};
}

// The result's own counts win as soon as one is above zero, and the two sources are never added
// together. With own counts of zero and items not_found, not_found and buyer_error, the answer is
// notFound 2 and other 1.
MerchantRemarkFailureReasons OrderRemarkRunState::resolvedFailureReasons(const MerchantRemarkExecutionResult &result)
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
        // An unknown outcome is no failure: it stands under "to check", never under "other".
        else if (s == QLatin1String("buyer_error") || s == QLatin1String("update_error") || s == QLatin1String("risk_blocked"))
            ++counted.other;
    }
    return counted;
}


// Changes nothing in the run, so it can be called while the run is still writing. Example: 10
// buyers handed, currentBuyer and completedBuyers both 4, stage executing. Buyers 1 to 4 and the
// possibly started fifth are marked to check, and 6 to 10 are added as never tried.
MerchantRemarkExecutionResult OrderRemarkRunState::keptResult(const QString &message, const QString &status) const
{
    MerchantRemarkExecutionResult kept;
    // A stored result is used only once the run has ended, because it holds the outcome of each
    // buyer, which progress does not.
    if (result && !isExecuting) {
        kept = *result;
    } else if (progress) {
        // The run had not said how each buyer went: every buyer it reached is to check.
        kept.summary = progress->summary;
        kept.failureReasons = progress->failureReasons;
        // The clamp keeps the index within handedEntries, whatever position the progress reports.
        qint64 reached = std::clamp<qint64>(progress->currentBuyer, 0, handedEntries.size());
        for (qint64 i = 0; i < reached; ++i)
            kept.results << MerchantRemarkItemResult{handedEntries[i].buyer, handedEntries[i].buyerName, QStringLiteral("result_unknown"), QString(),
                                                     std::nullopt, std::nullopt, std::nullopt};
        // A run still writing may have the next buyer's write out already: to check, never "not
        // processed, nothing written".
        if (isExecuting && progress->stage == MerchantRemarkExecutionStage::executing && reached == progress->completedBuyers
            && reached < handedEntries.size()) {
            // This applies only when no buyer beyond the completed ones has been reported. Had
            // currentBuyer been 5 with 4 completed, the loop above would have included the fifth
            // already.
            kept.results << MerchantRemarkItemResult{handedEntries[reached].buyer, handedEntries[reached].buyerName,
                                                     QStringLiteral("result_unknown"), MerchantRemarkUnavailableExecutor::interruptedReason,
                                                     std::nullopt, std::nullopt, std::nullopt};
            ++reached;
        }
        // In the example of 10 buyers, reached is 5 and completed is 4, so at least 1 unknown
        // order is recorded. A higher count already in the summary is kept.
        kept.summary.unknownOrders = std::max<qint64>(kept.summary.unknownOrders, reached - progress->completedBuyers);
    }
    // Status and message are overwritten even on a copied result, so the caller's reason for the
    // stop is what gets shown.
    kept.status = status;
    kept.message = message;
    // Everything but the never-tried items is counted, so an item without a status counts as
    // reached. In the example this gives 5.
    kept.summary.buyers = std::count_if(kept.results.cbegin(), kept.results.cend(), [](const MerchantRemarkItemResult &item) {
        return item.status != OrderRemarkKeptRun::notTriedStatus;
    });
    // Filling up starts at the number of results already there. This relies on them being in run
    // order from the first buyer, without gaps.
    for (qsizetype i = kept.results.size(); i < handedEntries.size(); ++i)
        kept.results << MerchantRemarkItemResult{handedEntries[i].buyer, handedEntries[i].buyerName, OrderRemarkKeptRun::notTriedStatus, QString(),
                                                 std::nullopt, std::nullopt, std::nullopt};
    return kept;
}

// Clears what is shown, but leaves the task, the gate lease and the session key alone. Releasing
// those is the job of the page's cleanUpExecution.
void OrderRemarkRunState::forgetOutcome()
{
    showsKeptRun = false;
    progress.reset();
    result.reset();
    error.clear();
    isPresented = false;
    isExecuting = false;
}

double OrderRemarkRunState::cardProgress() const
{
    // A total of zero would mean dividing by zero, so it is treated like no run and gives -1.
    if (!isExecuting || !progress || progress->totalBuyers <= 0)
        return -1;
    // With 3 of 12 buyers done this is 0.25. The smaller value is taken so that the bar cannot
    // pass 1.
    return double(std::min(progress->completedBuyers, progress->totalBuyers)) /
           double(progress->totalBuyers);
}

QVariantMap OrderRemarkRunState::dialog() const
{
    const OrderRemarkRules::StageHeader header = OrderRemarkRules::stageHeader(progress);
    // Each line once: a failure's text stands in its error box, not again under the title or as
    // the result line.
    const QString progressMessage = progress ? progress->message : QStringLiteral("正在准备订单备注");
    const QString resultMessage = result ? result->message : QString();
    // The texts are compared in pairs and a repeat is sent as an empty string. After settle has
    // used the result's own message, for instance, resultMessage is empty because the progress
    // already carries it.
    QVariantMap map{{QStringLiteral("icon"), header.icon},
                    {QStringLiteral("title"), header.title},
                    {QStringLiteral("tint"), header.tint},
                    {QStringLiteral("message"), progressMessage == error ? QString() : progressMessage},
                    {QStringLiteral("hasProgress"), progress.has_value()},
                    {QStringLiteral("error"), error},
                    {QStringLiteral("resultMessage"),
                     resultMessage == error || resultMessage == progressMessage ? QString() : resultMessage}};
    int more = 0;
    // The list waits until the run has ended and a result is stored. While it writes, and after a
    // stop that left no result, the list is empty.
    const QVariantList unfinished = result && !isExecuting
                                        ? OrderRemarkRules::unfinishedBuyers(result->results, unfinishedBuyerRows, &more)
                                        : QVariantList();
    map.insert(QStringLiteral("unfinished"), unfinished);
    // With 1005 unfinished buyers and the limit of 1000, more is 5 and the line names those 5. At
    // zero the text is empty.
    map.insert(QStringLiteral("unfinishedMore"),
               more > 0 ? AppText::fill(QStringLiteral("另有 {0} 位买家"), {QString::number(more)}) : QString());
    // Without progress the keys below are missing from the map, so the view has to look at
    // hasProgress before reading them.
    if (progress) {
        const MerchantRemarkExecutionProgress &p = *progress;
        map.insert(QStringLiteral("total"), QString::number(p.totalBuyers));
        map.insert(QStringLiteral("completed"), QString::number(p.completedBuyers));
        // Unlike cardProgress, this does not depend on isExecuting, so the dialog still has its
        // fraction after the run has ended. It is -1 when the total is zero.
        map.insert(QStringLiteral("fraction"),
                   p.totalBuyers > 0 ? double(std::min(p.completedBuyers, p.totalBuyers)) / double(p.totalBuyers) : -1.0);
        map.insert(QStringLiteral("tiles"), OrderRemarkRules::summaryTiles(p.summary));
        const MerchantRemarkFailureReasons &r = p.failureReasons;
        map.insert(QStringLiteral("hasReasons"), r.emptyBuyerId + r.notFound + r.other > 0);
        map.insert(QStringLiteral("reasons"), OrderRemarkRules::failureReasonTexts(r));
    }
    return map;
}
