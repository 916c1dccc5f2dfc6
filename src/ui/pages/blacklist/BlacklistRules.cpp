/*
 * Stateless helpers that turn a blacklist entry's raw fields into labels, tones, page counts and
 * event orders. Labels feed the tones, since typeTone() matches the text blackTypeLabel() returns,
 * and sortedDetails() builds on timelineOrder(), so both give the same order.
 */
#include "BlacklistRules.h"

#include <algorithm>
#include <numeric>
#include <cmath>

namespace BlacklistRules {
QString blackTypeLabel(const std::optional<QString> &kind)
{
    if (!kind)
        return QStringLiteral("-");
    if (*kind == BlackType::runaway)
        return QStringLiteral("跑单");
    if (*kind == BlackType::malicious)
        return QStringLiteral("恶意");
    return *kind;
}

int shownLevel(const std::optional<qint64> &level)
{
    // The clamp runs on 64 bits before the cast to int, so a huge value ends at 5 instead of
    // wrapping; 0 gives 1.
    return level ? int(std::clamp<qint64>(*level, 1, 5)) : 1;
}

QString levelTone(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("accent");
    case 2:
        return QStringLiteral("green");
    case 3:
        return QStringLiteral("orange");
    case 4:
        return QStringLiteral("deepOrange");
    default:
        return QStringLiteral("red");
    }
}

QString typeTone(const QString &label)
{
    if (label == u"跑单")
        return QStringLiteral("orange");
    if (label == u"恶意")
        return QStringLiteral("red");
    return QStringLiteral("accent");
}

qint64 totalPages(qint64 total, qint64 pageSize)
{
    if (pageSize <= 0 || total <= 0)
        return 1;
    // 21 entries at 10 a page give ceil(2.1), so 3 pages.
    return std::max<qint64>(1, qint64(std::ceil(double(total) / double(pageSize))));
}

qint64 rowNumber(qint64 pageIndex, qint64 pageSize, qint64 position)
{
    // Pages count from 1 and positions from 0: the first row of page 3 at 10 a page is 21.
    return (pageIndex - 1) * pageSize + position + 1;
}

QList<qsizetype> timelineOrder(const QList<BlacklistDetailItem> &details, bool newestFirst)
{
    // Static, so the lambda below can return a reference to it.
    static const QString none;
    QList<qsizetype> order(details.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    const auto time = [&details](qsizetype i) -> const QString & {
        const std::optional<QString> &text = details.at(i).updatedTime;
        return text ? *text : none;
    };
    // Each direction has its own strict comparison; reversing an ascending result would also
    // reverse events with equal times.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return newestFirst ? time(a) > time(b) : time(a) < time(b);
    });
    return order;
}

QList<BlacklistDetailItem> sortedDetails(const QList<BlacklistDetailItem> &details, bool newestFirst)
{
    QList<BlacklistDetailItem> sorted;
    sorted.reserve(details.size());
    for (const qsizetype i : timelineOrder(details, newestFirst))
        sorted.append(details.at(i));
    return sorted;
}

qsizetype runDetailCount(const QList<BlacklistDetailItem> &details)
{
    return std::count_if(details.begin(), details.end(),
                         [](const BlacklistDetailItem &detail) { return detail.blackType == BlackType::runaway; });
}
} // namespace BlacklistRules
