/*
 * Remembers the order ids seen per user, platform and shop in UserDefaults and reports which ids
 * of a batch are new. ingest loads the stored list, adds the unknown ids, cuts the list to its
 * maximum and writes it back with a baseline flag.
 */
#include "sellercenter/MerchantOrderSeenStore.h"

#include "platform/Sha256.h"
#include "platform/UserDefaults.h"

namespace {
const QString kSeenPrefix = QStringLiteral("nimbrel.merchant-order-seen.");
const QString kBaselineSuffix = QStringLiteral(".baseline");
} // namespace

MerchantOrderSeenStore::MerchantOrderSeenStore(UserDefaults &defaults, int maximumSeenOrderCount)
    : m_defaults(defaults), m_maximumSeenOrderCount(maximumSeenOrderCount)
{
}

QString MerchantOrderSeenStore::storageKey(const QString &userId, OrderRemarkPlatform platform, const QString &shopKey)
{
    // The line breaks keep the three parts apart, so that "ab" + "c" and "a" + "bc" hash
    // differently. Only the shop key ignores case.
    const QString scope = userId.trimmed() + QLatin1Char('\n') + OrderRemarkPlatforms::toString(platform) + QLatin1Char('\n')
                        + shopKey.trimmed().toLower();
    return kSeenPrefix + Sha256::hex(scope.toUtf8());
}

MerchantOrderSeenIngestResult MerchantOrderSeenStore::ingest(const QString &userId, OrderRemarkPlatform platform,
                                                             const QString &shopKey, const QStringList &orderIDs)
{
    QStringList ids;
    for (const QString &id : orderIDs) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            ids << trimmed;
    }
    const QString key = storageKey(userId, platform, shopKey);
    const bool hadBaseline = m_defaults.boolValue(key + kBaselineSuffix);
    QStringList list = m_defaults.stringList(key).value_or(QStringList());
    QSet<QString> seen(list.cbegin(), list.cend());
    MerchantOrderSeenIngestResult result;
    result.isBaseline = !hadBaseline;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        // The first batch of a scope is only recorded; otherwise orders that existed before would
        // be reported as new.
        if (hadBaseline)
            result.newOrderIDs.insert(id);
        list << id;
        seen.insert(id);
    }
    // New ids are appended, so the front holds the oldest: 2002 ids with a maximum of 2000 lose
    // the first two.
    if (list.size() > m_maximumSeenOrderCount)
        list.erase(list.begin(), list.begin() + (list.size() - m_maximumSeenOrderCount));
    m_defaults.setValue(key, list);
    m_defaults.setValue(key + kBaselineSuffix, true);
    return result;
}
