/*
 * Turns the state of the remark page into what it shows: column widths, row numbers, status lines,
 * the confirmation text, the stage header, the summary tiles and the buyers left to look at. The
 * functions keep no state and work from their arguments and a few fixed tables, so the same input
 * gives the same text. Several conditions can hold at once in the status functions, and there the
 * order of the checks decides which text wins. The tiles and the list of unfinished buyers both
 * keep uncertain outcomes apart from failures.
 */
#include "OrderRemarkRules.h"

#include "OrderRemarkKeptRun.h"
#include "core/AppText.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"

#include <QVariantMap>
#include <algorithm>
#include <array>
#include <limits>

namespace {
// The base widths add up to 924. The two tables are read by the same index, so a column added to
// one needs an entry in the other.
constexpr std::array<double, 8> kRemarkColumnBase{44, 150, 112, 142, 58, 78, 150, 190};
// The shares add up to 1, so the spare width is handed out in full. A share of 0 keeps a column at
// its base width.
constexpr std::array<double, 8> kRemarkColumnShare{0, 0.18, 0.10, 0.13, 0, 0.03, 0.24, 0.32};
// Seven gaps of 12 between eight columns, 84 in all; this must follow the number of columns.
constexpr double kRemarkColumnGaps = 7 * 12;

// An overflow is taken as a large positive product. That holds because both callers pass factors
// of at least 0.
qint64 remarkSaturatingMul(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return std::numeric_limits<qint64>::max();
    return result;
}

QString identityText(const MerchantRemarkShopIdentity &identity) { return identity.displayText(); }
} // namespace

namespace OrderRemarkRules {

// Takes 18% of the viewport less 48, held between 248 and 280: a viewport of 1500 gives 261.36,
// one of 1200 would give 207.36 and gets 248.
double batchColumnWidth(double viewportWidth) { return std::min(std::max((viewportWidth - 48) * 0.18, 248.0), 280.0); }

// Below a viewport height of 808 the content stays at 760 and no longer shrinks with it.
double contentHeight(double viewportHeight) { return std::max(viewportHeight - 48, 760.0); }

// The position counts from 0 and the result from 1. On page 3 of the history with 20 per page,
// position 4 gives 40 + 4 + 1 = 45. The current tab ignores the page and its size.
qint64 batchOrdinal(bool historyTab, qint64 pageIndex, qint64 pageSize, qint64 position)
{
    const qint64 base = historyTab ? remarkSaturatingMul(std::max<qint64>(pageIndex - 1, 0), std::max<qint64>(pageSize, 1)) : 0;
    return base + position + 1;
}

qint64 previewSequenceOffset(qint64 pageIndex, qint64 pageSize)
{
    // The number of rows before this page: page 3 with 50 per page gives 100. Indexes below 2,
    // zero and negative ones included, count as the first page.
    return remarkSaturatingMul(std::max<qint64>(pageSize, 1), pageIndex < 2 ? 0 : pageIndex - 1);
}

QList<double> previewColumnWidths(double totalWidth)
{
    double base = 0;
    for (double w : kRemarkColumnBase)
        base += w;
    // At a width of 1208 there are 1208 - 924 - 84 = 200 to share, so the second column gets 150 +
    // 0.18 * 200 = 186. Below 1008 nothing is shared and the columns keep their base widths, which
    // together are then wider than the space given.
    const double extra = std::max(0.0, totalWidth - base - kRemarkColumnGaps);
    QList<double> widths;
    for (size_t i = 0; i < kRemarkColumnBase.size(); ++i)
        widths.append(kRemarkColumnBase[i] + kRemarkColumnShare[i] * extra);
    return widths;
}

QString fieldTitle(RemarkField field)
{
    // There is no default case, so a compiler that checks switches can point out a new field
    // without a title. A value outside the enum falls through to an empty title.
    switch (field) {
    case RemarkField::orderName:
        return QStringLiteral("下单昵称");
    case RemarkField::orderNumber:
        return QStringLiteral("用户唯一编号");
    case RemarkField::orderIndex:
        return QStringLiteral("流水号");
    case RemarkField::orderCount:
        return QStringLiteral("数量");
    case RemarkField::orderAmounts:
        return QStringLiteral("总金额");
    case RemarkField::orderAmountDetails:
        return QStringLiteral("扣数明细");
    }
    return {};
}

QString batchDisplayName(const std::optional<QString> &name)
{
    const QString trimmed = name.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("未命名批次") : trimmed;
}

QString batchTimeText(const std::optional<QString> &createdTime)
{
    const QString trimmed = createdTime.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("-") : trimmed;
}

QString cellText(const QString &value)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("-") : trimmed;
}

QString shopStatusText(bool clearing, const std::optional<MerchantRemarkShopIdentity> &bound)
{
    // Clearing is asked first: a shop may still be bound while its session is being cleared, and
    // the text should tell what is going on.
    if (clearing)
        return QStringLiteral("正在清理店铺会话…");
    if (bound)
        return QStringLiteral("已绑定店铺：") + identityText(*bound);
    return QStringLiteral("尚未绑定店铺");
}

QString shopStatusHelp(const std::optional<MerchantRemarkShopIdentity> &bound)
{
    if (!bound)
        return {};
    return QStringLiteral("已保存店铺绑定；当前登录状态以“一键备注操作”中的工作台状态为准。店铺标识：") + bound->shopKey;
}

// Ready is asked first here, ahead of clearing, unlike in workbenchStatusText. A saved binding
// alone gives only the accent tone, because it does not prove a login.
QString shopStatusTone(bool clearing, const std::optional<MerchantRemarkShopIdentity> &bound,
                       const std::optional<MerchantRemarkShopIdentity> &ready)
{
    if (ready)
        return QStringLiteral("success");
    if (bound || clearing)
        return QStringLiteral("accent");
    return QStringLiteral("muted");
}

// The checks run from clearing over ready to the problem, so a problem left from earlier does not
// hide a shop that is ready. The name of the bound shop appears only when there is no problem to
// tell.
QString workbenchStatusText(bool clearing, const std::optional<MerchantRemarkShopIdentity> &bound,
                            const std::optional<MerchantRemarkShopIdentity> &ready, const QString &problem)
{
    if (clearing)
        return QStringLiteral("正在清理当前店铺会话");
    if (ready)
        return QStringLiteral("已登录并就绪：") + identityText(*ready);
    if (!problem.isEmpty())
        return problem;
    if (bound)
        return QStringLiteral("请打开后台并完成登录；已绑定 ") + identityText(*bound);
    return QStringLiteral("请打开后台并完成登录");
}

// A run in progress hides the other states. Otherwise the first missing condition is named, in the
// order the merchant has to meet them: workbench, batch, loaded data. Only then does the text tell
// whom the run will cover.
QString executionStepStatusText(const StepInputs &in)
{
    if (in.isExecuting) {
        if (!in.progress)
            return QStringLiteral("正在准备订单备注");
        // Without a known total the counter would read "0/0", so the message stands alone.
        if (in.progress->totalBuyers < 1)
            return in.progress->message;
        // The executor's own count says it already: never "8/40 buyers done · 8/40 buyers".
        if (in.progress->message == MerchantRemarkUnavailableExecutor::processedText(in.progress->completedBuyers, in.progress->totalBuyers))
            return in.progress->message;
        return AppText::fill(QStringLiteral("{0} · {1}/{2} 位买家"), {in.progress->message, QString::number(in.progress->completedBuyers),
                                                                   QString::number(in.progress->totalBuyers)});
    }
    if (!in.ready)
        return QStringLiteral("完成步骤 1 后即可执行");
    if (!in.hasSelectedBatch)
        return QStringLiteral("请先从左侧选择批次");
    if (in.isLoading)
        return QStringLiteral("正在准备批次数据");
    // Both conditions are tested together first, since the plain count check below would match as
    // well and drop the number of days.
    if (in.expectedCount > 0 && in.updatedWithinDays)
        return AppText::fill(QStringLiteral("预计处理最近 {0} 天扣数的 {1} 位买家"),
                             {QString::number(*in.updatedWithinDays), QString::number(in.expectedCount)});
    if (in.expectedCount > 0)
        return AppText::fill(QStringLiteral("预计处理 {0} 位买家"), {QString::number(in.expectedCount)});
    if (in.updatedWithinDays)
        return AppText::fill(QStringLiteral("将读取所选批次的最近 {0} 天扣数的全部买家"), {QString::number(*in.updatedWithinDays)});
    return QStringLiteral("将读取所选批次的全部买家");
}

QString executionButtonTitle(qint64 expectedCount)
{
    // A count below 1 means the number is not known yet, so the title leaves it out instead of
    // offering to remark 0 buyers.
    if (expectedCount < 1)
        return QStringLiteral("一键备注");
    return AppText::fill(QStringLiteral("一键备注 {0} 位买家"), {QString::number(expectedCount)});
}

QString scopeText(std::optional<qint64> updatedWithinDays)
{
    if (!updatedWithinDays)
        return QStringLiteral("全部扣数用户");
    return AppText::fill(QStringLiteral("最近 {0} 天扣数用户"), {QString::number(*updatedWithinDays)});
}

QString confirmationMessage(const MerchantRemarkExecutionDraft &draft)
{
    QStringList titles;
    // The titles keep the order of the draft's fields.
    for (RemarkField field : draft.fields)
        titles.append(fieldTitle(field));
    QStringList lines;
    lines << QStringLiteral("平台：") + (draft.platform == OrderRemarkPlatform::shopee ? QStringLiteral("Shopee") : QStringLiteral("TikTok"));
    // The batch's name is the merchant's: shown as written, whatever templates it resembles.
    lines << QStringLiteral("批次：") + AppText::verbatim(draft.batchName);
    lines << QStringLiteral("筛选：") + scopeText(draft.updatedWithinDays);
    // As in the step text, a count below 1 is shown as the whole batch.
    lines << QStringLiteral("范围：") + (draft.expectedCount < 1 ? QStringLiteral("该批次全部买家")
                                                                : AppText::fill(QStringLiteral("{0} 位买家"), {QString::number(draft.expectedCount)}));
    lines << QStringLiteral("规则：") + titles.join(QStringLiteral("、"));
    return lines.join(u'\n') + QStringLiteral("\n\n") + QStringLiteral("执行后将直接更新商家后台中的订单备注。");
}

StageHeader stageHeader(const std::optional<MerchantRemarkExecutionProgress> &progress)
{
    const QString bubble = QStringLiteral("text.bubble.fill");
    const QString accent = QStringLiteral("accent");
    // Without progress no run has been started, and the header shows the page's plain title. A
    // stage outside the enum ends with the same header below.
    if (!progress)
        return {bubble, QStringLiteral("订单一键备注"), accent};
    switch (progress->stage) {
    case MerchantRemarkExecutionStage::preparing:
    case MerchantRemarkExecutionStage::loadingData:
        return {bubble, QStringLiteral("准备备注数据"), accent};
    case MerchantRemarkExecutionStage::waitingForWorkbench:
        return {bubble, QStringLiteral("等待商家后台"), accent};
    case MerchantRemarkExecutionStage::executing:
        return {bubble, QStringLiteral("正在执行订单备注"), accent};
    case MerchantRemarkExecutionStage::finished:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("订单备注已完成"), QStringLiteral("success")};
    case MerchantRemarkExecutionStage::failed:
        // Orders already written stay written: such a run ended with some not done, it did not fail.
        if (progress->summary.updatedOrders > 0)
            return {QStringLiteral("exclamationmark.triangle.fill"), partialTitle, QStringLiteral("warning")};
        return {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("订单备注执行失败"), QStringLiteral("danger")};
    case MerchantRemarkExecutionStage::cancelled:
        return {QStringLiteral("stop.circle.fill"), QStringLiteral("订单备注已停止"), accent};
    }
    return {bubble, QStringLiteral("订单一键备注"), accent};
}

qint64 failedCount(const MerchantRemarkExecutionSummary &s)
{
    // Orders of unknown outcome have a tile of their own and are taken out here, so that they are
    // not shown twice. With 1 failed buyer, 4 failed orders and 3 unknown ones the result is 2.
    // The floor keeps the tile from going negative when the unknown ones outnumber the rest.
    return std::max<qint64>(0, s.failedBuyers + s.failedOrders - s.unknownOrders);
}

QVariantList summaryTiles(const MerchantRemarkExecutionSummary &s)
{
    auto tile = [](const QString &title, qint64 value, const QString &tone) {
        return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("value"), QString::number(value)}, {QStringLiteral("tone"), tone}};
    };
    // Worked out once, so the number on the tile and its tone cannot disagree.
    const qint64 failed = failedCount(s);
    return {tile(QStringLiteral("买家"), s.buyers, QStringLiteral("text")),
            tile(QStringLiteral("匹配订单"), s.matchedOrders, QStringLiteral("text")),
            tile(QStringLiteral("已更新"), s.updatedOrders, QStringLiteral("success")),
            tile(QStringLiteral("已跳过"), s.skippedOrders, QStringLiteral("text")),
            tile(QStringLiteral("待确认"), s.unknownOrders, s.unknownOrders == 0 ? QStringLiteral("muted") : QStringLiteral("warning")),
            tile(QStringLiteral("失败"), failed, failed == 0 ? QStringLiteral("muted") : QStringLiteral("danger"))};
}

QStringList failureReasonTexts(const MerchantRemarkFailureReasons &r)
{
    return {QStringLiteral("缺少买家编号 ") + QString::number(r.emptyBuyerId), QStringLiteral("未找到订单 ") + QString::number(r.notFound),
            QStringLiteral("其他 ") + QString::number(r.other)};
}

// Works in two passes: the first drops finished buyers and sorts the others into three groups, the
// second turns the groups into rows up to the limit. What does not fit is counted for the caller.
QVariantList unfinishedBuyers(const QList<MerchantRemarkItemResult> &results, int limit, int *more)
{
    // The outcomes to check first (the merchant must look at those before anything is retried),
    // then the refusals, each in run order.
    QList<const MerchantRemarkItemResult *> toCheck;
    // The groups hold pointers into the caller's results, which must stay unchanged until the rows
    // are built.
    QList<const MerchantRemarkItemResult *> refused;
    QList<const MerchantRemarkItemResult *> notTried;
    for (const MerchantRemarkItemResult &item : results) {
        const QString s = item.status.value_or(QString()).trimmed().toLower();
        const qint64 matched = item.matchedOrders.value_or(0);
        // The status alone is not enough: a buyer with 3 matched orders of which 2 were updated
        // stays on the list, and so does one marked updated without a matched order.
        if (s == QLatin1String("updated") && matched >= 1 && item.updatedOrders.value_or(0) >= matched)
            continue;
        // A blank status counts as unknown, because it does not rule out that the remark was
        // written.
        const bool unknown = s == QLatin1String("result_unknown") || s == QLatin1String("waiting") || s.isEmpty();
        (unknown ? toCheck : s == OrderRemarkKeptRun::notTriedStatus ? notTried : refused) << &item;
    }
    QVariantList rows;
    int left = 0;
    // The limit cuts from the end, so buyers never tried are the first to be left out and outcomes
    // to check the last.
    for (const MerchantRemarkItemResult *item : toCheck + refused + notTried) {
        // The loop goes on past the limit only to count: 12 buyers with a limit of 10 give 10 rows
        // and 2 left.
        if (rows.size() >= limit) {
            ++left;
            continue;
        }
        const QString s = item->status.value_or(QString()).trimmed().toLower();
        // A blank name falls back to the buyer value of the result, so the row can still be told
        // apart.
        const QString buyer = item->buyerName && !item->buyerName->trimmed().isEmpty() ? *item->buyerName : item->buyer.value_or(QString());
        QString reason = item->reason.value_or(QString()).trimmed();
        // The executor's own words: a buyer it never sent. An unknown outcome carries no seller
        // centre's words (only the browser's or the bridge's own), so it says what it means.
        bool own = s == QLatin1String("empty_buyer_id") || s == QLatin1String("empty_buyer");
        // A write still "waiting" when the run stopped asking carries the executor's reason too.
        if (s == QLatin1String("result_unknown")
            || (s == QLatin1String("waiting") && MerchantRemarkUnavailableExecutor::explainsUnknownOutcome(reason))) {
            own = true;
            // Stopped by the application while written: said so, not as an answer that never came.
            if (!MerchantRemarkUnavailableExecutor::explainsUnknownOutcome(reason))
                reason = unknownOutcomeReason;
        } else if (s == OrderRemarkKeptRun::notTriedStatus) {
            own = true;
            // Replaces whatever reason the item carries, so untried buyers all read the same.
            reason = notTriedReason;
        } else if (reason.isEmpty()) {
            // Reached by a refusal without a reason, or by a waiting or blank status without one.
            // The wording follows the grouping above: waiting and blank read as to be confirmed,
            // not as failed.
            own = true;
            reason = s == QLatin1String("not_found") ? QStringLiteral("未找到订单")
                     : (s == QLatin1String("waiting") || s.isEmpty()) ? QStringLiteral("待确认")
                                                                       : QStringLiteral("失败");
        }
        // A reason that passed through unchanged from a refusal has own set to false, which lets
        // the page tell outside text from the application's own.
        rows.append(QVariantMap{{QStringLiteral("buyer"), buyer}, {QStringLiteral("reason"), reason}, {QStringLiteral("own"), own}});
    }
    // The count is optional for the caller, and it is written even when it is 0, so an old value
    // does not remain.
    if (more)
        *more = left;
    return rows;
}
} // namespace OrderRemarkRules
