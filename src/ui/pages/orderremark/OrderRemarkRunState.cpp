#include "OrderRemarkRunState.h"

#include "OrderRemarkRules.h"
#include "core/AppText.h"

#include <algorithm>

void OrderRemarkRunState::forgetOutcome()
{
    progress.reset();
    result.reset();
    error.clear();
    isPresented = false;
    isExecuting = false;
}

double OrderRemarkRunState::cardProgress() const
{
    if (!isExecuting || !progress || progress->totalBuyers <= 0)
        return -1;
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
    QVariantMap map{{QStringLiteral("icon"), header.icon},
                    {QStringLiteral("title"), header.title},
                    {QStringLiteral("tint"), header.tint},
                    {QStringLiteral("message"), progressMessage == error ? QString() : progressMessage},
                    {QStringLiteral("hasProgress"), progress.has_value()},
                    {QStringLiteral("error"), error},
                    {QStringLiteral("resultMessage"),
                     resultMessage == error || resultMessage == progressMessage ? QString() : resultMessage}};
    int more = 0;
    const QVariantList unfinished = result && !isExecuting
                                        ? OrderRemarkRules::unfinishedBuyers(result->results, unfinishedBuyerRows, &more)
                                        : QVariantList();
    map.insert(QStringLiteral("unfinished"), unfinished);
    map.insert(QStringLiteral("unfinishedMore"),
               more > 0 ? AppText::fill(QStringLiteral("另有 {0} 位买家"), {QString::number(more)}) : QString());
    if (progress) {
        const MerchantRemarkExecutionProgress &p = *progress;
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
