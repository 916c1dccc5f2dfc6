#pragma once

#include "sellercenter/MerchantRemarkRunRecords.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// The remark page's texts, colours by role, widths and numbering: pure functions the view binds to.
namespace OrderRemarkRules {
// Batch column: 18 % of (viewport − 48), within 248…280.
double batchColumnWidth(double viewportWidth);
// At least 760.
double contentHeight(double viewportHeight);
// Ordinal of a batch row (from 1); history pages count on from the pages before.
qint64 batchOrdinal(bool historyTab, qint64 pageIndex, qint64 pageSize, qint64 position);
// Rows before the shown preview page.
qint64 previewSequenceOffset(qint64 pageIndex, qint64 pageSize);
QList<double> previewColumnWidths(double totalWidth);
inline constexpr double previewTableMinimumWidth = 1060;

QString fieldTitle(RemarkField field);
QString batchDisplayName(const std::optional<QString> &name);
QString batchTimeText(const std::optional<QString> &createdTime);
// A cell's value trimmed, "-" when nothing is left.
QString cellText(const QString &value);

// Shop status in the action card's header.
QString shopStatusText(bool clearing, const std::optional<MerchantRemarkShopIdentity> &bound);
QString shopStatusHelp(const std::optional<MerchantRemarkShopIdentity> &bound);
// "success", "accent" or "muted".
QString shopStatusTone(bool clearing, const std::optional<MerchantRemarkShopIdentity> &bound,
                       const std::optional<MerchantRemarkShopIdentity> &ready);

// `problem`: why a signed-in workbench is not ready (the registry's refusal of the shop it shows).
QString workbenchStatusText(bool clearing, const std::optional<MerchantRemarkShopIdentity> &bound,
                            const std::optional<MerchantRemarkShopIdentity> &ready, const QString &problem = {});
struct StepInputs {
    bool isExecuting = false;
    std::optional<MerchantRemarkExecutionProgress> progress;
    bool ready = false;
    bool hasSelectedBatch = false;
    bool isLoading = false;
    std::optional<qint64> updatedWithinDays;
    qint64 expectedCount = 0;
};
QString executionStepStatusText(const StepInputs &inputs);
QString executionButtonTitle(qint64 expectedCount);
QString scopeText(std::optional<qint64> updatedWithinDays);
QString confirmationMessage(const MerchantRemarkExecutionDraft &draft);

struct StageHeader {
    QString icon, title, tint; // tint: "accent", "success", "warning" or "danger"
};
// The title of a failed run that had written some orders before it ended.
inline const QString partialTitle = QStringLiteral("订单备注已结束，部分未完成");
// A buyer whose write may have reached the seller centre but whose answer never came.
inline const QString unknownOutcomeReason = QStringLiteral("未收到答复，结果未知：请先在商家后台核对，再决定是否重试");
// A buyer the run never reached before it stopped.
inline const QString notTriedReason = QStringLiteral("未处理：任务在此之前已停止，没有写入备注");
StageHeader stageHeader(const std::optional<MerchantRemarkExecutionProgress> &progress);
// Six tiles {title, value, tone}; tone "text", "muted", "success", "warning" or "danger".
QVariantList summaryTiles(const MerchantRemarkExecutionSummary &summary);
qint64 failedCount(const MerchantRemarkExecutionSummary &summary);
QStringList failureReasonTexts(const MerchantRemarkFailureReasons &reasons);
// The buyers a run did not complete, at most `limit`: those to check first, then the refusals,
// then those never tried, each in run order; maps {buyer, reason, own}, the
// reason in the seller centre's own words where it gave any (own false: shown as written), else
// the application's text (own true: looked up). `more` receives how many were left out.
QVariantList unfinishedBuyers(const QList<MerchantRemarkItemResult> &results, int limit, int *more);
} // namespace OrderRemarkRules
