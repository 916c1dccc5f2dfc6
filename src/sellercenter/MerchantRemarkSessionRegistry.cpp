/*
 * Keeps a merchant's local shop sessions in the user defaults and guards which shop each one is
 * bound to. A session begins in createSession, becomes current through selectSession and gets its
 * shop when validateAndBind accepts the identity it is given; markExpired, clearForRebinding and
 * removeSession take that back to growing degrees. Running executions and clearings live in memory
 * only and block changes of selection through isBusy. Apart from sessionWillClear, a notification
 * is posted after the state it reports has been written, so a listener that reads back finds the
 * new values. Sessions the registry drops by itself go through scheduleRemoval.
 */
#include "sellercenter/MerchantRemarkSessionRegistry.h"

#include "core/AppText.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

namespace {
const QString kSelectedPrefix = QStringLiteral("nimbrel.merchant-shops.selected.");
const QString kSessionsPrefix = QStringLiteral("nimbrel.merchant-shops.sessions.");
const QString kRegionPrefix = QStringLiteral("nimbrel.merchant-shops.region.");
const QString kBindingPrefix = QStringLiteral("nimbrel.remark-shop-binding.");
// Both suffixes are appended to a binding's storage key, so one bound session can own three
// entries, and clearing it has to remove all three.
const QString kVerifiedSuffix = QStringLiteral(".verified");
const QString kExpiredSuffix = QStringLiteral(".expired");
const QString kDefaultRegion = QStringLiteral("SG");

QString newSessionID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// NFKC, white-space runs collapsed to one blank, lower case.
QString normalizedShopText(const QString &text)
{
    // Built once and reused. Skipping empty parts also drops blanks at both ends: a full-width
    // "Ａcme", two blanks, "Shop" and a trailing blank become "acme shop".
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return text.normalized(QString::NormalizationForm_KC).split(whiteSpace, Qt::SkipEmptyParts).join(QLatin1Char(' ')).toLower();
}
} // namespace

// Covers the same three fields that operator== compares, so equal keys hash alike. A field added
// to the key but left out here would only cost collisions, not correctness.
size_t qHash(const MerchantRemarkSessionKey &key, size_t seed)
{
    return qHashMulti(seed, key.userId, static_cast<int>(key.platform), key.localSessionID);
}

// The two member names are the storage format that fromJsonData reads back; renaming one would
// make saved bindings unreadable, and their sessions would then count as unbound.
QByteArray MerchantRemarkShopIdentity::toJsonData() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("shopName"), shopName}, {QStringLiteral("shopKey"), shopKey}})
        .toJson(QJsonDocument::Compact);
}

// Data that is no JSON object, or that lacks either text, gives nullopt: an object with only
// shopName is rejected as a whole. Empty texts are accepted here.
std::optional<MerchantRemarkShopIdentity> MerchantRemarkShopIdentity::fromJsonData(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("shopName"));
    const QJsonValue key = object.value(QStringLiteral("shopKey"));
    if (!name.isString() || !key.isString())
        return std::nullopt;
    return MerchantRemarkShopIdentity{name.toString(), key.toString()};
}

MerchantRemarkSessionError MerchantRemarkSessionError::shopMismatch(const MerchantRemarkShopIdentity &expected,
                                                                    const MerchantRemarkShopIdentity &actual)
{
    // With equal display texts the usual message would name the same shop twice, so the shop keys
    // are shown instead. Two shops called "Acme" with keys ending in 1 and 2 are told apart only
    // this way.
    if (expected.displayText() == actual.displayText()) {
        return {Kind::shopMismatch, AppText::fill(QStringLiteral("店铺名称相同，但当前店铺编号（{0}）与本机记录（{1}）不同，请检查所选国家和店铺"),
                                                  {actual.shopKey, expected.shopKey})};
    }
    return {Kind::shopMismatch, AppText::fill(QStringLiteral("当前店铺“{0}”与本账号已绑定店铺“{1}”不一致，请先切换店铺"),
                                              {actual.displayText(), expected.displayText()})};
}

MerchantRemarkSessionError MerchantRemarkSessionError::duplicateShop(const QString &shopDisplayText)
{
    return {Kind::duplicateShop, AppText::fill(QStringLiteral("本机已保存店铺“{0}”，已切换到已有店铺"), {shopDisplayText})};
}

MerchantRemarkSessionError MerchantRemarkSessionError::missingUser()
{
    return {Kind::missingUser, QStringLiteral("缺少当前nimbrel账号，无法建立商家店铺连接")};
}

MerchantRemarkSessionError MerchantRemarkSessionError::missingShopIdentity()
{
    return {Kind::missingShopIdentity, QStringLiteral("正在识别当前商家店铺，请等待商家后台加载完成")};
}

// Also thrown while a session of the same user and platform is being cleared, because isBusy does
// not separate that from a running execution.
MerchantRemarkSessionError MerchantRemarkSessionError::sessionInUse()
{
    return {Kind::sessionInUse, QStringLiteral("订单打印或备注任务执行期间不能清除或切换店铺")};
}

MerchantRemarkSessionError MerchantRemarkSessionError::sessionClearing()
{
    return {Kind::sessionClearing, QStringLiteral("正在清理当前店铺连接，请稍候")};
}

MerchantRemarkSessionError MerchantRemarkSessionError::missingSession()
{
    return {Kind::missingSession, QStringLiteral("本机店铺记录不存在，请重新添加店铺")};
}

MerchantRemarkSessionRegistry::MerchantRemarkSessionRegistry(UserDefaults &defaults) : m_defaults(defaults) {}

// Callers have to share this instance for isBusy to mean anything: a second registry on the same
// defaults would see the same shops but none of the executions begun here.
MerchantRemarkSessionRegistry &MerchantRemarkSessionRegistry::shared()
{
    static MerchantRemarkSessionRegistry registry(UserDefaults::standard());
    return registry;
}

QString MerchantRemarkSessionRegistry::selectionStorageKey(const QString &userId, OrderRemarkPlatform platform)
{
    return kSelectedPrefix + userId + QLatin1Char('.') + OrderRemarkPlatforms::toString(platform);
}

QString MerchantRemarkSessionRegistry::sessionIDsStorageKey(const QString &userId, OrderRemarkPlatform platform)
{
    return kSessionsPrefix + userId + QLatin1Char('.') + OrderRemarkPlatforms::toString(platform);
}

// The legacy session's key ends after the platform, while other sessions add their id. Adding
// "legacy" here would lose the bindings saved under the short key. regionStorageKey, in contrast,
// includes the id for the legacy session too.
QString MerchantRemarkSessionRegistry::bindingStorageKey(const MerchantRemarkSessionKey &key)
{
    QString storageKey = kBindingPrefix + key.userId + QLatin1Char('.') + OrderRemarkPlatforms::toString(key.platform);
    if (key.localSessionID != kLegacySessionID)
        storageKey += QLatin1Char('.') + key.localSessionID;
    return storageKey;
}

QString MerchantRemarkSessionRegistry::regionStorageKey(const MerchantRemarkSessionKey &key)
{
    return kRegionPrefix + key.userId + QLatin1Char('.') + OrderRemarkPlatforms::toString(key.platform) + QLatin1Char('.')
         + key.localSessionID;
}

// Trims and upper-cases before the lookup, so " sg " gives "SG". A code outside
// kSellerCenterRegions falls back to the default region instead of failing.
QString MerchantRemarkSessionRegistry::normalizeRegion(const QString &region)
{
    const QString code = region.trimmed().toUpper();
    return kSellerCenterRegions.contains(code) ? code : kDefaultRegion;
}

void MerchantRemarkSessionRegistry::post(const QString &name, const MerchantRemarkSessionKey &key) const
{
    NotificationCenter::defaultCenter().post(name, QVariant::fromValue(key));
}

// Without a stored selection the legacy session is the active one. The user id is trimmed but not
// checked: a blank one gives a key with an empty userId, which validateAndBind refuses.
MerchantRemarkSessionKey MerchantRemarkSessionRegistry::activeKey(const QString &userId, OrderRemarkPlatform platform) const
{
    const QString user = userId.trimmed();
    const std::optional<QString> selected = m_defaults.string(selectionStorageKey(user, platform));
    return {user, platform, selected.value_or(kLegacySessionID)};
}

std::optional<MerchantRemarkShopIdentity> MerchantRemarkSessionRegistry::storedBinding(const MerchantRemarkSessionKey &key) const
{
    const QVariant value = m_defaults.value(bindingStorageKey(key));
    // A value of another type is treated as no binding rather than converted.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return MerchantRemarkShopIdentity::fromJsonData(value.toByteArray());
}

// The record in memory wins over the stored binding. A record may exist without an identity, left
// by a refused bind, and then the stored binding still answers.
std::optional<MerchantRemarkShopIdentity> MerchantRemarkSessionRegistry::identity(const MerchantRemarkSessionKey &key) const
{
    const auto record = m_records.value(key);
    if (record && record->identity)
        return record->identity;
    return storedBinding(key);
}

// The legacy session is listed as long as no list is stored. createSession appends to this result,
// so the first added id X stores "legacy" and X, and the legacy session stays in the list.
QStringList MerchantRemarkSessionRegistry::sessionIDs(const QString &userId, OrderRemarkPlatform platform) const
{
    return m_defaults.stringList(sessionIDsStorageKey(userId, platform)).value_or(QStringList{kLegacySessionID});
}

QList<MerchantShopProfile> MerchantRemarkSessionRegistry::shops(const QString &userId, OrderRemarkPlatform platform) const
{
    const QString user = userId.trimmed();
    QList<MerchantShopProfile> profiles;
    for (const QString &id : sessionIDs(user, platform)) {
        const MerchantRemarkSessionKey key{user, platform, id};
        MerchantShopProfile profile;
        profile.id = id;
        profile.identity = identity(key).value_or(MerchantRemarkShopIdentity{kUnboundShopName, QString()});
        profile.region = region(key);
        const QString binding = bindingStorageKey(key);
        const QVariant verified = m_defaults.value(binding + kVerifiedSuffix);
        if (verified.typeId() == QMetaType::QDateTime)
            profile.lastVerifiedAt = verified.toDateTime();
        // Two cases need a login: no shop is bound, which leaves the shop key empty, or the
        // binding is kept but marked expired.
        profile.requiresLogin = profile.identity.shopKey.isEmpty() || m_defaults.boolValue(binding + kExpiredSuffix);
        profiles << profile;
    }
    return profiles;
}

// Answers for the user and platform as a whole: an execution in session A also blocks switching to
// session B. The user id is compared as given, so pass it trimmed, as activeKey puts it into keys.
bool MerchantRemarkSessionRegistry::isBusy(const QString &userId, OrderRemarkPlatform platform) const
{
    for (auto it = m_activeExecutionKeys.cbegin(); it != m_activeExecutionKeys.cend(); ++it) {
        if (it.key().userId == userId && it.key().platform == platform && it.value() > 0)
            return true;
    }
    for (const MerchantRemarkSessionKey &key : m_clearingKeys) {
        if (key.userId == userId && key.platform == platform)
            return true;
    }
    return false;
}

MerchantRemarkSessionKey MerchantRemarkSessionRegistry::createSession(const QString &userId, OrderRemarkPlatform platform)
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        throw MerchantRemarkSessionError::missingUser();
    // Checked before the list is written. selectSession would refuse too, but by then the new id
    // would already be stored without being selected.
    if (isBusy(user, platform))
        throw MerchantRemarkSessionError::sessionInUse();
    const QString id = newSessionID();
    QStringList ids = sessionIDs(user, platform);
    ids << id;
    // The id must be in the stored list first, since selectSession throws missingSession for an id
    // it cannot find there.
    m_defaults.setValue(sessionIDsStorageKey(user, platform), ids);
    const MerchantRemarkSessionKey key{user, platform, id};
    selectSession(key);
    return key;
}

// Switches the active session. Selecting the one already active rewrites the same value and posts
// nothing.
void MerchantRemarkSessionRegistry::selectSession(const MerchantRemarkSessionKey &key)
{
    if (isBusy(key.userId, key.platform))
        throw MerchantRemarkSessionError::sessionInUse();
    if (!sessionIDs(key.userId, key.platform).contains(key.localSessionID))
        throw MerchantRemarkSessionError::missingSession();
    // Read before the selection is overwritten; it decides whether anything changed and which
    // session may have to be discarded.
    const MerchantRemarkSessionKey previous = activeKey(key.userId, key.platform);
    m_defaults.setValue(selectionStorageKey(key.userId, key.platform), key.localSessionID);
    if (previous == key)
        return;
    post(MerchantSellerCenterNotifications::selectionDidChange, key);
    post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
    // A session that was added but never bound is discarded when the merchant switches away.
    if (previous.localSessionID != kLegacySessionID && !identity(previous))
        scheduleRemoval(previous);
}

// Defers the removal to a later turn of the event loop, so that the caller, which may be about to
// throw, finishes first. The pending count rises at once and falls only when the removal and the
// website data deletion have ended.
void MerchantRemarkSessionRegistry::scheduleRemoval(const MerchantRemarkSessionKey &key)
{
    ++m_pendingRemovals;
    // The timer has no context object to cancel it, so the callback may fire after the registry is
    // gone. The weak pointer expires with the registry and is tested before this is used.
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [this, alive, key] {
        if (alive.expired())
            return;
        // A lambda's captures die with the lambda object, while this coroutine may still be
        // suspended. Passing everything as parameters by value keeps it in the coroutine's own
        // frame.
        [](MerchantRemarkSessionRegistry *self, std::weak_ptr<bool> alive, MerchantRemarkSessionKey key) -> QCoro::Task<void> {
            // Nobody awaits this task, so an exception has no one to reach and is dropped here.
            try {
                auto removal = self->removeSession(key);
                co_await std::move(removal);
            } catch (...) {
            }
            // The registry may have been destroyed during the await, so the check is repeated
            // after each one before self is touched.
            if (alive.expired())
                co_return;
            // Its login must not stay on disk either.
            if (self->m_websiteDataRemover) {
                try {
                    auto removal = self->m_websiteDataRemover(key);
                    co_await std::move(removal);
                } catch (...) {
                }
            }
            if (!alive.expired())
                --self->m_pendingRemovals;
        }(this, alive, key);
    });
}

// Unbinds the shop but keeps the session's id, region and place in the list, so the same session
// can be bound to another shop.
QCoro::Task<void> MerchantRemarkSessionRegistry::clearForRebinding(MerchantRemarkSessionKey key)
{
    if (isBusy(key.userId, key.platform))
        throw MerchantRemarkSessionError::sessionInUse();
    if (m_clearingKeys.contains(key))
        throw MerchantRemarkSessionError::sessionClearing();
    // Until the key is taken out again, isBusy holds for its user and platform, and
    // validateAndBind refuses this key, so no bind can slip in between the deletions.
    m_clearingKeys.insert(key);
    post(MerchantSellerCenterNotifications::sessionWillClear, key);
    // Has to be read before the record and the stored binding go, since identity() finds nothing
    // afterwards.
    const bool hadBinding = identity(key).has_value();
    m_records.remove(key);
    const QString binding = bindingStorageKey(key);
    m_defaults.remove(binding);
    m_defaults.remove(binding + kVerifiedSuffix);
    m_defaults.remove(binding + kExpiredSuffix);
    if (hadBinding)
        post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
    m_clearingKeys.remove(key);
    co_return;
}

// Clears the binding first, then drops the region and the list entry, which clearForRebinding
// leaves alone. If the removed session was active, another takes its place.
QCoro::Task<void> MerchantRemarkSessionRegistry::removeSession(MerchantRemarkSessionKey key)
{
    if (isBusy(key.userId, key.platform))
        throw MerchantRemarkSessionError::sessionInUse();
    auto clearing = clearForRebinding(key);
    co_await std::move(clearing);
    m_defaults.remove(regionStorageKey(key));
    QStringList remaining = sessionIDs(key.userId, key.platform);
    remaining.removeAll(key.localSessionID);
    m_defaults.setValue(sessionIDsStorageKey(key.userId, key.platform), remaining);
    if (activeKey(key.userId, key.platform) == key) {
        // With "legacy" and A stored, removing an active "legacy" selects A. If nothing remains, a
        // fresh id is stored and selected, so the user still has a session to log in with.
        const QString next = remaining.isEmpty() ? newSessionID() : remaining.first();
        if (!remaining.contains(next)) {
            remaining.prepend(next);
            m_defaults.setValue(sessionIDsStorageKey(key.userId, key.platform), remaining);
        }
        selectSession({key.userId.trimmed(), key.platform, next});
    }
    // Posted even if no shop was bound, because the list of shops has changed as well.
    post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
}

// Keeps the binding and only flags it, so the shop stays listed as needing a login. Unbound and
// already expired sessions are left alone, so repeated calls post one notification; a successful
// validateAndBind lifts the flag.
void MerchantRemarkSessionRegistry::markExpired(const MerchantRemarkSessionKey &key)
{
    if (!identity(key))
        return;
    const QString expired = bindingStorageKey(key) + kExpiredSuffix;
    if (m_defaults.boolValue(expired))
        return;
    m_defaults.setValue(expired, true);
    post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
}

// Accepts a changed shop key only where the old key was merely the shop's name. Old name "Acme
// Shop" with key "acme shop" may become "ACME shop" with a key made of the platform, a colon and
// an id; an old key that already holds an id fails the comparison. An empty name is refused, as
// two empty texts would match.
bool MerchantRemarkSessionRegistry::canUpgradeLegacyBinding(const MerchantRemarkShopIdentity &existing,
                                                            const MerchantRemarkShopIdentity &identity, OrderRemarkPlatform platform)
{
    const QString name = normalizedShopText(existing.shopName);
    return !name.isEmpty() && normalizedShopText(existing.shopKey) == name && normalizedShopText(identity.shopName) == name
        && identity.shopKey.toLower().startsWith(OrderRemarkPlatforms::toString(platform) + QLatin1Char(':'));
}

// Binds the session to the given shop or throws. The same shop in another session is looked for
// first, then a different shop already bound to this one; only after both checks is anything
// saved.
MerchantRemarkShopIdentity MerchantRemarkSessionRegistry::validateAndBind(const MerchantRemarkShopIdentity &identity,
                                                                          const MerchantRemarkSessionKey &key)
{
    if (key.userId.isEmpty())
        throw MerchantRemarkSessionError::missingUser();
    if (m_clearingKeys.contains(key))
        throw MerchantRemarkSessionError::sessionClearing();
    if (identity.shopKey.isEmpty())
        throw MerchantRemarkSessionError::missingShopIdentity();
    // Added sessions need a key with the platform, a colon and at least one more character; the
    // platform and colon alone are refused. The legacy session is exempt and may carry a key of
    // another form.
    if (key.localSessionID != kLegacySessionID) {
        const QString prefix = OrderRemarkPlatforms::toString(key.platform) + QLatin1Char(':');
        const QString lower = identity.shopKey.toLower();
        if (!lower.startsWith(prefix) || lower.size() <= prefix.size())
            throw MerchantRemarkSessionError::missingShopIdentity();
    }
    for (const MerchantShopProfile &profile : shops(key.userId, key.platform)) {
        // Unbound sessions have an empty shop key and cannot match, since the given key is known
        // to be non-empty here.
        if (profile.id == key.localSessionID || profile.identity.shopKey != identity.shopKey)
            continue;
        // A new session without a shop gives way to the one that already has it. One that is bound
        // or busy stays selected and, if bound, is only marked expired.
        if (!this->identity(key) && !isBusy(key.userId, key.platform)) {
            selectSession({key.userId.trimmed(), key.platform, profile.id});
            scheduleRemoval(key);
        }
        markExpired(key);
        throw MerchantRemarkSessionError::duplicateShop(profile.identity.displayText());
    }
    // The reference points into the hash, so no record may be added or removed until its last use
    // below. If the bind is refused, the record stays without an identity.
    std::shared_ptr<Record> &record = m_records[key];
    if (!record)
        record = std::make_shared<Record>();
    const std::optional<MerchantRemarkShopIdentity> existing = record->identity ? record->identity : storedBinding(key);
    // On a mismatch the old binding survives, flagged as expired, so the merchant can return to
    // that shop.
    if (existing && existing->shopKey != identity.shopKey && !canUpgradeLegacyBinding(*existing, identity, key.platform)) {
        markExpired(key);
        throw MerchantRemarkSessionError::shopMismatch(*existing, identity);
    }
    record->identity = identity;
    const QString binding = bindingStorageKey(key);
    m_defaults.setValue(binding, identity.toJsonData());
    // Read before the flag is reset below, because a session that stops being expired has to be
    // announced even if its shop is unchanged.
    const bool wasExpired = m_defaults.boolValue(binding + kExpiredSuffix);
    m_defaults.setValue(binding + kVerifiedSuffix, QDateTime::currentDateTimeUtc());
    m_defaults.setValue(binding + kExpiredSuffix, false);
    // A repeated check of the same shop renews only the time and stays silent. A renamed shop with
    // the same key is saved and announced, since the comparison includes the name.
    if (existing && *existing == identity && !wasExpired)
        return identity;
    post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
    return identity;
}

void MerchantRemarkSessionRegistry::setRegion(const QString &region, const MerchantRemarkSessionKey &key)
{
    m_defaults.setValue(regionStorageKey(key), normalizeRegion(region));
    post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
}

// Normalised on reading too, so a stored text outside the known regions also comes back as the
// default.
QString MerchantRemarkSessionRegistry::region(const MerchantRemarkSessionKey &key) const
{
    return normalizeRegion(m_defaults.string(regionStorageKey(key)).value_or(kDefaultRegion));
}

// Counts instead of setting a flag, so overlapping executions in one session are allowed; the
// first creates the entry, starting from zero.
void MerchantRemarkSessionRegistry::beginExecution(const MerchantRemarkSessionKey &key)
{
    m_activeExecutionKeys[key] += 1;
    post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
}

// From 2 the count drops to 1 and the session stays busy; from 1 the entry goes. A call without a
// matching begin finds 0 and cannot push the count below zero.
void MerchantRemarkSessionRegistry::finishExecution(const MerchantRemarkSessionKey &key)
{
    const int count = m_activeExecutionKeys.value(key, 0);
    if (count <= 1)
        m_activeExecutionKeys.remove(key);
    else
        m_activeExecutionKeys[key] = count - 1;
    post(MerchantSellerCenterNotifications::shopIdentityDidChange, key);
}

// Writes the stored binding alone: no checks, no verified time, no change of the expired flag and
// no notification. An identity already held in memory still takes precedence in identity().
void MerchantRemarkSessionRegistry::saveBinding(const MerchantRemarkShopIdentity &identity, const MerchantRemarkSessionKey &key)
{
    m_defaults.setValue(bindingStorageKey(key), identity.toJsonData());
}
