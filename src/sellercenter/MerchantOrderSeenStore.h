/*
 * Declares the store and its ingest result: the first batch of a scope sets isBaseline and leaves
 * newOrderIDs empty, later ones list just the ids not stored yet.
 */
#pragma once

#include "sellercenter/SellerCenterPlatform.h"

#include <QSet>
#include <QStringList>

class UserDefaults;

struct MerchantOrderSeenIngestResult {
    bool isBaseline = false;
    QSet<QString> newOrderIDs;
    bool operator==(const MerchantOrderSeenIngestResult &) const = default;
};

// Which seller-centre order ids of a shop were already seen, kept across restarts.
class MerchantOrderSeenStore {
public:
    explicit MerchantOrderSeenStore(UserDefaults &defaults, int maximumSeenOrderCount = 2000);
    MerchantOrderSeenIngestResult ingest(const QString &userId, OrderRemarkPlatform platform, const QString &shopKey,
                                         const QStringList &orderIDs);

private:
    static QString storageKey(const QString &userId, OrderRemarkPlatform platform, const QString &shopKey);
    // Held by reference, so the defaults must outlive the store.
    UserDefaults &m_defaults;
    int m_maximumSeenOrderCount;
};
