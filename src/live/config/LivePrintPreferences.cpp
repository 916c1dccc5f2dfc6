/*
 * Loads, corrects and saves the print settings, keyed by account. Each setting is looked up on its
 * own, first under the account's key, then the room's, then the bare one, while writes go only to
 * the account's key. Loading for a room also writes the corrected result back, which carries older
 * values over to the account. The small gate at the end remembers the last user and room, so that
 * a repeated request does not load again.
 */
#include "LivePrintPreferences.h"

#include "models/TextRules.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <limits>

const QString LivePrintPreferences::manualPrintMode = QStringLiteral("manual");
const QString LivePrintPreferences::automaticPrintMode = QStringLiteral("auto");

namespace LivePrintPreferenceKeys {
// These texts name values already stored on users' machines; changing one makes the saved setting
// unreachable.
const QString printMode = QStringLiteral("live.printMode");
const QString manualPrintContentMode = QStringLiteral("live.manualPrintContentMode");
const QString manualFormulaResultEnabled = QStringLiteral("live.manualFormulaResultEnabled");
const QString commentFontSize = QStringLiteral("live.commentFontSize");
const QString repeatFilterEnabled = QStringLiteral("live.repeatFilterEnabled");
const QString repeatFilterSameNumberOnly = QStringLiteral("live.repeatFilterSameNumberOnly");
const QString repeatFilterSeconds = QStringLiteral("live.repeatFilterSeconds");
const QString onlyPrintFans = QStringLiteral("live.onlyPrintFans");
const QString lightPriorityMode = QStringLiteral("live.lightPriorityMode");
const QString lightPriorityDelaySeconds = QStringLiteral("live.lightPriorityDelaySeconds");
const QString uniqueMode = QStringLiteral("live.uniqueMode");
const QString bidMode = QStringLiteral("live.bidMode");
const QString nineGridMode = QStringLiteral("live.nineGridMode");
const QString bidWaitSeconds = QStringLiteral("live.bidWaitSeconds");
const QString nineGridWindowSeconds = QStringLiteral("live.nineGridWindowSeconds");

// Lists the base keys only, without account or room suffix. A new key has to be added here by
// hand.
const QStringList &all()
{
    static const QStringList keys{printMode,           manualPrintContentMode, manualFormulaResultEnabled,
                                  commentFontSize,     repeatFilterEnabled,    repeatFilterSameNumberOnly,
                                  repeatFilterSeconds, onlyPrintFans,          lightPriorityMode,
                                  lightPriorityDelaySeconds, uniqueMode,       bidMode,
                                  nineGridMode,        bidWaitSeconds,         nineGridWindowSeconds};
    return keys;
}
} // namespace LivePrintPreferenceKeys

namespace {
const QString kAccountInfix = QStringLiteral(":account:");
const QString kAnonymousAccount = QStringLiteral("anonymous");
const QString kOriginal = QStringLiteral("original");
const QString kSingle = QStringLiteral("single");
const QString kFormula = QStringLiteral("formula");
// Accepted on reading as another word for the formula mode; saving writes "formula" instead.
const QString kMultiply = QStringLiteral("multiply");

// The typed getters of the defaults: a value of another kind converts as the getter converts it,
// and one that does not convert reads as zero.
qint64 integerOf(const QVariant &stored)
{
    bool ok = false;
    const qint64 integer = stored.toLongLong(&ok);
    if (ok)
        return integer;
    // Text such as "7.9" fails as an integer but reads as a double and becomes 7, while "abc"
    // fails both ways and gives 0.
    const double number = stored.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0;
    // Truncated like an integer read, kept inside the 64-bit range.
    constexpr double limit = 9.2e18;
    // The limit lies just under the largest 64-bit integer, about 9.22e18, because casting a
    // double outside the range is undefined. A stored "1e30" thus becomes 9.2e18.
    return static_cast<qint64>(std::clamp(std::trunc(number), -limit, limit));
}

double doubleOf(const QVariant &stored)
{
    bool ok = false;
    const double number = stored.toDouble(&ok);
    // Infinity and NaN become zero too, since NaN has no order and would break the clamping in
    // load.
    return ok && std::isfinite(number) ? number : 0.0;
}
} // namespace

// Brings edited numbers into the allowed ranges, in place and without saving. The limits match
// those of load except for a nine-grid window of zero or less, which becomes 1 here and 30 there.
void LivePrintPreferences::applyFrequencySettings()
{
    repeatFilterSeconds = std::max<qint64>(repeatFilterSeconds, 5);
    lightPriorityDelaySeconds = std::clamp<qint64>(lightPriorityDelaySeconds, 1, 60);
    bidWaitSeconds = std::max<qint64>(bidWaitSeconds, 5);
    nineGridWindowSeconds = std::max<qint64>(nineGridWindowSeconds, 1);
}

// At most one of the three modes survives: nine-grid wins over bid, and bid over unique. With all
// three on, only nine-grid stays on.
void LivePrintPreferences::enforceSpecialModeExclusivity()
{
    if (nineGridModeEnabled) {
        uniqueMode = false;
        bidModeEnabled = false;
    } else if (bidModeEnabled) {
        uniqueMode = false;
    }
}

LivePrintPreferenceStore::LivePrintPreferenceStore(UserDefaults &defaults, QString userId)
    : m_defaults(defaults), m_userId(std::move(userId))
{
}

QString LivePrintPreferenceStore::accountPrintPreferenceKey(const QString &baseKey, const QString &userId)
{
    const QString account = TextRules::trimmed(userId);
    // For the base "live.printMode", the user id " 42 " gives "live.printMode:account:42", and a
    // blank id gives "live.printMode:account:anonymous", so all use without an account shares one
    // set.
    return baseKey + kAccountInfix + (account.isEmpty() ? kAnonymousAccount : account);
}

QString LivePrintPreferenceStore::accountPrintPreferenceKey(const QString &baseKey) const
{
    return accountPrintPreferenceKey(baseKey, m_userId);
}

QString LivePrintPreferenceStore::legacyRoomPrintPreferenceKey(const QString &baseKey, const QString &roomId)
{
    // Room "7" gives "live.printMode:7". Such keys are only read here, never written.
    return roomId.isEmpty() ? baseKey : baseKey + u':' + roomId;
}

std::optional<QString> LivePrintPreferenceStore::storedKey(const QString &baseKey, const QString &roomId) const
{
    QStringList candidates{accountPrintPreferenceKey(baseKey)};
    const QString roomKey = legacyRoomPrintPreferenceKey(baseKey, roomId);
    // For an empty room id the room key equals the base key, which is added below anyway.
    if (roomKey != baseKey)
        candidates.append(roomKey);
    candidates.append(baseKey);
    for (const QString &key : std::as_const(candidates)) {
        // The first key present wins, even if its value later turns out not to convert; the search
        // does not go on to the next one.
        if (m_defaults.contains(key))
            return key;
    }
    return std::nullopt;
}

QString LivePrintPreferenceStore::normalizedManualPrintContentMode(const std::optional<QString> &stored)
{
    const QString text = TextRules::trimmed(stored.value_or(QString()));
    if (text == kOriginal)
        return kOriginal;
    if (text == kFormula || text == kMultiply)
        return kFormula;
    // "single", the older "extract" and anything unknown.
    return kSingle;
}

// Although const, this writes to the defaults when a room is given. Settings found nowhere are
// then saved with their default values as well, so after the first such load the account's keys
// answer for every room.
LivePrintPreferences LivePrintPreferenceStore::load(const QString &roomId) const
{
    namespace K = LivePrintPreferenceKeys;
    auto stored = [&](const QString &baseKey) -> std::optional<QVariant> {
        if (const auto key = storedKey(baseKey, roomId))
            return m_defaults.value(*key);
        return std::nullopt;
    };
    auto text = [&](const QString &baseKey) -> std::optional<QString> {
        const auto key = storedKey(baseKey, roomId);
        return key ? m_defaults.string(*key) : std::nullopt;
    };
    auto flag = [&](const QString &baseKey, bool fallback) {
        const auto key = storedKey(baseKey, roomId);
        // The fallback counts only when no key exists. A stored false therefore stays false even
        // for a setting that is on by default.
        return key ? m_defaults.boolValue(*key, false) : fallback;
    };
    auto integer = [&](const QString &baseKey, qint64 fallback) {
        const auto value = stored(baseKey);
        return value ? integerOf(*value) : fallback;
    };

    LivePrintPreferences p;
    // Only the exact text "auto" prints automatically.
    p.printMode = text(K::printMode) == LivePrintPreferences::automaticPrintMode ? LivePrintPreferences::automaticPrintMode
                                                                                : LivePrintPreferences::manualPrintMode;
    p.manualPrintContentMode = normalizedManualPrintContentMode(text(K::manualPrintContentMode));
    p.manualFormulaResultEnabled = flag(K::manualFormulaResultEnabled, false);
    const auto fontSize = stored(K::commentFontSize);
    // The size 14 applies only when nothing is stored. A stored value that does not convert reads
    // as 0 and is raised to 10.
    p.commentFontSize = std::clamp(fontSize ? doubleOf(*fontSize) : 14.0, 10.0, 40.0);
    p.repeatFilterEnabled = flag(K::repeatFilterEnabled, false);
    p.repeatFilterSameNumberOnly = flag(K::repeatFilterSameNumberOnly, true);
    p.repeatFilterSeconds = std::max<qint64>(integer(K::repeatFilterSeconds, 5), 5);
    p.onlyPrintFans = flag(K::onlyPrintFans, false);
    p.lightPriorityModeEnabled = flag(K::lightPriorityMode, false);
    p.lightPriorityDelaySeconds = std::clamp<qint64>(integer(K::lightPriorityDelaySeconds, 3), 1, 60);
    p.uniqueMode = flag(K::uniqueMode, false);
    p.bidModeEnabled = flag(K::bidMode, false);
    p.nineGridModeEnabled = flag(K::nineGridMode, false);
    p.bidWaitSeconds = std::max<qint64>(integer(K::bidWaitSeconds, 5), 5);
    const qint64 window = integer(K::nineGridWindowSeconds, 30);
    // Zero and negative windows return to the default instead of being raised to the minimum; 1 is
    // kept as it is.
    p.nineGridWindowSeconds = window <= 0 ? 30 : window;
    // This has to come before the save below, or conflicting modes would be written back.
    p.enforceSpecialModeExclusivity();

    // Without a room nothing is saved. Otherwise the account's keys would be filled first and hide
    // the room's older values from a later load with that room.
    if (!roomId.isEmpty())
        persistPrintPreferences(p);
    return p;
}

void LivePrintPreferenceStore::persistValue(const QString &baseKey, const QVariant &value) const
{
    // Older room and bare keys are left untouched; the account's key simply takes precedence over
    // them.
    m_defaults.setValue(accountPrintPreferenceKey(baseKey), value);
}

// Numbers and mode flags are written as given, so limits and exclusivity must be applied
// beforehand. Only the content mode is normalized on the way.
void LivePrintPreferenceStore::persistPrintPreferences(const LivePrintPreferences &p) const
{
    namespace K = LivePrintPreferenceKeys;
    persistValue(K::printMode, p.printMode);
    persistValue(K::manualPrintContentMode, normalizedManualPrintContentMode(p.manualPrintContentMode));
    persistValue(K::manualFormulaResultEnabled, p.manualFormulaResultEnabled);
    persistValue(K::commentFontSize, p.commentFontSize);
    persistValue(K::repeatFilterEnabled, p.repeatFilterEnabled);
    persistValue(K::repeatFilterSameNumberOnly, p.repeatFilterSameNumberOnly);
    persistValue(K::repeatFilterSeconds, p.repeatFilterSeconds);
    persistValue(K::onlyPrintFans, p.onlyPrintFans);
    persistValue(K::lightPriorityMode, p.lightPriorityModeEnabled);
    persistValue(K::lightPriorityDelaySeconds, p.lightPriorityDelaySeconds);
    persistValue(K::bidWaitSeconds, p.bidWaitSeconds);
    persistValue(K::nineGridWindowSeconds, p.nineGridWindowSeconds);
    persistSpecialModes(p);
}

// The three flags are saved together because switching one mode on can switch the others off;
// writing only the changed one could leave two on in storage.
void LivePrintPreferenceStore::persistSpecialModes(const LivePrintPreferences &p) const
{
    namespace K = LivePrintPreferenceKeys;
    persistValue(K::uniqueMode, p.uniqueMode);
    persistValue(K::bidMode, p.bidModeEnabled);
    persistValue(K::nineGridMode, p.nineGridModeEnabled);
}

bool LivePrintPreferencesReloadGate::shouldLoad(const QString &userId, const QString &roomId)
{
    const std::pair<QString, QString> wanted{TextRules::trimmed(userId), roomId};
    if (m_last == wanted)
        return false;
    // The pair is remembered as soon as the answer is given, so a caller that gets true must load,
    // or reset the gate if it does not. Only the last pair is kept: going from room A to B and
    // back to A loads three times.
    m_last = wanted;
    return true;
}

void LivePrintPreferencesReloadGate::noteLoaded(const QString &userId, const QString &roomId)
{
    // For a load made without asking first. The id is trimmed as in shouldLoad, otherwise the same
    // user could look like a new one.
    m_last = std::pair<QString, QString>{TextRules::trimmed(userId), roomId};
}

// With no pair remembered, the next question is answered with true, even for empty ids.
void LivePrintPreferencesReloadGate::reset() { m_last.reset(); }
