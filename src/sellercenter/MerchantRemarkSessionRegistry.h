/*
 * Declares the registry of local shop sessions and the key, identity, profile and error types that
 * pass between it and its callers. A session key addresses whatever is kept for a session and also
 * travels as the payload of the notifications named here. Refusals are thrown as
 * MerchantRemarkSessionError, whose kind lets a caller tell a wrong shop from a busy or missing
 * session. Work that relies on the selected shop is bracketed by beginExecution and
 * finishExecution, which keeps the selection from changing meanwhile.
 */
#pragma once

#include "core/AppError.h"
#include "sellercenter/SellerCenterPlatform.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// One local shop session: user, platform and a UUID text (or "legacy").
struct MerchantRemarkSessionKey {
    // Expected without surrounding blanks, since keys are compared and stored by the exact text.
    QString userId;
    OrderRemarkPlatform platform = OrderRemarkPlatform::tiktok;
    QString localSessionID;
    bool operator==(const MerchantRemarkSessionKey &) const = default;
};
size_t qHash(const MerchantRemarkSessionKey &key, size_t seed = 0);
// Lets the key be wrapped in a QVariant, which is how notifications carry it.
Q_DECLARE_METATYPE(MerchantRemarkSessionKey)

inline const QString kLegacySessionID = QStringLiteral("legacy");
// The shop name of a session no shop is bound to yet; shown in the merchant's language.
inline const QString kUnboundShopName = QStringLiteral("待登录店铺");

// The shop key decides whether two shops are the same; the name serves display and the upgrade of
// old bindings.
struct MerchantRemarkShopIdentity {
    QString shopName;
    QString shopKey;
    // The shop name, else the shop key.
    QString displayText() const { return shopName.isEmpty() ? shopKey : shopName; }
    QByteArray toJsonData() const;
    static std::optional<MerchantRemarkShopIdentity> fromJsonData(const QByteArray &data);
    // Includes the name, so a renamed shop counts as a change although its key is the same.
    bool operator==(const MerchantRemarkShopIdentity &) const = default;
};

// A snapshot put together by shops(); it does not follow later changes.
struct MerchantShopProfile {
    QString id;
    MerchantRemarkShopIdentity identity;
    QString region;
    // Empty until a bind succeeds, and again after the session is cleared.
    std::optional<QDateTime> lastVerifiedAt;
    bool requiresLogin = false;
    bool operator==(const MerchantShopProfile &) const = default;
};

// Made only through the factories, which pair each kind with its message. Branch on kind(), as the
// texts are meant for the merchant.
class MerchantRemarkSessionError : public AppError {
public:
    enum class Kind { shopMismatch, duplicateShop, missingUser, missingShopIdentity, sessionInUse, sessionClearing, missingSession };
    // The bound shop comes first, the shop now shown second; swapped arguments would tell the
    // merchant the reverse.
    static MerchantRemarkSessionError shopMismatch(const MerchantRemarkShopIdentity &expected, const MerchantRemarkShopIdentity &actual);
    static MerchantRemarkSessionError duplicateShop(const QString &shopDisplayText);
    static MerchantRemarkSessionError missingUser();
    static MerchantRemarkSessionError missingShopIdentity();
    static MerchantRemarkSessionError sessionInUse();
    static MerchantRemarkSessionError sessionClearing();
    static MerchantRemarkSessionError missingSession();
    Kind kind() const { return m_kind; }

private:
    MerchantRemarkSessionError(Kind kind, const QString &message) : AppError(message), m_kind(kind) {}
    Kind m_kind;
};

namespace MerchantSellerCenterNotifications {
inline const QString selectionDidChange = QStringLiteral("nimbrel.merchant-shop-selection-did-change");
// Posted for more than the identity: selection, region, expiry, removal and the start or end of an
// execution use it too, so listeners should reread whatever they show.
inline const QString shopIdentityDidChange = QStringLiteral("nimbrel.merchant-remark-shop-identity-did-change");
// Posted while the binding is still stored, before clearing deletes it.
inline const QString sessionWillClear = QStringLiteral("nimbrel.merchant-shop-session-will-clear");
inline const QString workbenchReadinessDidChange = QStringLiteral("nimbrel.merchant-remark-workbench-readiness-did-change");
} // namespace MerchantSellerCenterNotifications

// The merchant's shop sessions per user and platform, kept in the user defaults. UI thread only.
class MerchantRemarkSessionRegistry {
public:
    // Keeps a reference to the defaults, which must outlive the registry.
    explicit MerchantRemarkSessionRegistry(UserDefaults &defaults);
    static MerchantRemarkSessionRegistry &shared();

    // Deletes a session's website data; called after the registry removed a session by itself
    // (an unbound one left on selection, a duplicate shop's new one), so no login stays on disk.
    using WebsiteDataRemover = std::function<QCoro::Task<void>(MerchantRemarkSessionKey)>;
    // Optional: without a remover, automatic removals delete only the registry's own entries.
    void setWebsiteDataRemover(WebsiteDataRemover remover) { m_websiteDataRemover = std::move(remover); }

    MerchantRemarkSessionKey activeKey(const QString &userId, OrderRemarkPlatform platform) const;
    QList<MerchantShopProfile> shops(const QString &userId, OrderRemarkPlatform platform) const;
    std::optional<MerchantRemarkShopIdentity> identity(const MerchantRemarkSessionKey &key) const;
    bool isBusy(const QString &userId, OrderRemarkPlatform platform) const;
    MerchantRemarkSessionKey createSession(const QString &userId, OrderRemarkPlatform platform);
    void selectSession(const MerchantRemarkSessionKey &key);
    // The key is taken by value because a coroutine may outlive its caller's argument. Refusals
    // surface when the task is awaited, not at the call.
    QCoro::Task<void> removeSession(MerchantRemarkSessionKey key);
    QCoro::Task<void> clearForRebinding(MerchantRemarkSessionKey key);
    void markExpired(const MerchantRemarkSessionKey &key);
    MerchantRemarkShopIdentity validateAndBind(const MerchantRemarkShopIdentity &identity, const MerchantRemarkSessionKey &key);
    void setRegion(const QString &region, const MerchantRemarkSessionKey &key);
    QString region(const MerchantRemarkSessionKey &key) const;
    // Each call needs its finishExecution, on failure too; otherwise sessions of this user and
    // platform can no longer be created, selected, cleared or removed while the registry lives.
    void beginExecution(const MerchantRemarkSessionKey &key);
    void finishExecution(const MerchantRemarkSessionKey &key);
    void saveBinding(const MerchantRemarkShopIdentity &identity, const MerchantRemarkSessionKey &key);
    static QString normalizeRegion(const QString &region);

    // The removals the registry started by itself and has not finished (tests await them).
    int pendingRemovals() const { return m_pendingRemovals; }

private:
    // Looks at the user defaults only; use identity() to include what is held in memory.
    std::optional<MerchantRemarkShopIdentity> storedBinding(const MerchantRemarkSessionKey &key) const;
    QStringList sessionIDs(const QString &userId, OrderRemarkPlatform platform) const;
    static bool canUpgradeLegacyBinding(const MerchantRemarkShopIdentity &existing, const MerchantRemarkShopIdentity &identity,
                                        OrderRemarkPlatform platform);
    static QString selectionStorageKey(const QString &userId, OrderRemarkPlatform platform);
    static QString sessionIDsStorageKey(const QString &userId, OrderRemarkPlatform platform);
    static QString bindingStorageKey(const MerchantRemarkSessionKey &key);
    static QString regionStorageKey(const MerchantRemarkSessionKey &key);
    void post(const QString &name, const MerchantRemarkSessionKey &key) const;
    void scheduleRemoval(const MerchantRemarkSessionKey &key);

    UserDefaults &m_defaults;
    struct Record {
        std::optional<MerchantRemarkShopIdentity> identity;
    };
    QHash<MerchantRemarkSessionKey, std::shared_ptr<Record>> m_records;
    // Holds entries with a positive count only and is not saved, so a restart begins with nothing
    // busy.
    QHash<MerchantRemarkSessionKey, int> m_activeExecutionKeys;
    QSet<MerchantRemarkSessionKey> m_clearingKeys;
    WebsiteDataRemover m_websiteDataRemover;
    int m_pendingRemovals = 0;
    // Only weak copies are handed out, so they expire together with the registry; the bool's value
    // is never read.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
