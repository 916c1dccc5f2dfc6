#pragma once

// The merchant's live print preferences: fifteen values kept in the user defaults per account.
// Values are written only under the account key; a room key ("<base>:<room id>") and the bare
// base key of older versions are still read, never written or removed.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>

class UserDefaults;

struct LivePrintPreferences {
    QString printMode = manualPrintMode;
    // "original", "single" or "formula".
    QString manualPrintContentMode = QStringLiteral("single");
    bool manualFormulaResultEnabled = false;
    double commentFontSize = 14;
    bool repeatFilterEnabled = false;
    bool repeatFilterSameNumberOnly = true;
    qint64 repeatFilterSeconds = 5;
    bool onlyPrintFans = false;
    bool lightPriorityModeEnabled = false;
    qint64 lightPriorityDelaySeconds = 3;
    bool uniqueMode = false;
    bool bidModeEnabled = false;
    bool nineGridModeEnabled = false;
    qint64 bidWaitSeconds = 5;
    qint64 nineGridWindowSeconds = 30;

    static const QString manualPrintMode;
    static const QString automaticPrintMode;

    // Brings the four second counts into their bounds for automatic printing; stores nothing.
    void applyFrequencySettings();
    // At most one special mode: nine grid wins over bid, bid over unique.
    void enforceSpecialModeExclusivity();

    bool operator==(const LivePrintPreferences &) const = default;
};

namespace LivePrintPreferenceKeys {
extern const QString printMode;
extern const QString manualPrintContentMode;
extern const QString manualFormulaResultEnabled;
extern const QString commentFontSize;
extern const QString repeatFilterEnabled;
extern const QString repeatFilterSameNumberOnly;
extern const QString repeatFilterSeconds;
extern const QString onlyPrintFans;
extern const QString lightPriorityMode;
extern const QString lightPriorityDelaySeconds;
extern const QString uniqueMode;
extern const QString bidMode;
extern const QString nineGridMode;
extern const QString bidWaitSeconds;
extern const QString nineGridWindowSeconds;
// All fifteen, in load order.
const QStringList &all();
} // namespace LivePrintPreferenceKeys

// Reads and writes the preferences of one account in the user defaults. UI thread only.
class LivePrintPreferenceStore {
public:
    // `userId`: the signed-in account (trimmed here; empty means nobody signed in).
    explicit LivePrintPreferenceStore(UserDefaults &defaults, QString userId);

    // "<base>:account:<trimmed user id>", or "…:account:anonymous" without a user.
    QString accountPrintPreferenceKey(const QString &baseKey) const;
    static QString accountPrintPreferenceKey(const QString &baseKey, const QString &userId);
    // "<base>:<room id>"; the base key itself for an empty room id.
    static QString legacyRoomPrintPreferenceKey(const QString &baseKey, const QString &roomId);
    // The first key form that holds a value for this account and room: account, room, bare.
    std::optional<QString> storedKey(const QString &baseKey, const QString &roomId) const;

    // Every preference from its first stored key form, else its default, bounded, with the
    // special modes made exclusive. A load with a room id also stores the result under the
    // account keys, so values found under the older forms move there.
    LivePrintPreferences load(const QString &roomId) const;
    // All fifteen under the account keys, as held (no bounds).
    void persistPrintPreferences(const LivePrintPreferences &preferences) const;
    // Unique, bid and nine grid.
    void persistSpecialModes(const LivePrintPreferences &preferences) const;
    // One value under its account key (the single-setting writers).
    void persistValue(const QString &baseKey, const QVariant &value) const;

    // The stored text of a manual print content mode read leniently: the three names, the older
    // "extract" (single) and "multiply" (formula); anything else is single.
    static QString normalizedManualPrintContentMode(const std::optional<QString> &stored);

private:
    UserDefaults &m_defaults;
    QString m_userId;
};

// Decides when the page reloads the preferences. A load resets the engine's round state (repeat
// filter, bid and nine-grid rounds), so showing the page again and re-selecting the same room
// while a live runs must not reload: only a new selection or another account does.
class LivePrintPreferencesReloadGate {
public:
    // True (and remembered) when the account or the room differs from the last load.
    bool shouldLoad(const QString &userId, const QString &roomId);
    // Records a load that happened regardless of the gate (first activation, live start).
    void noteLoaded(const QString &userId, const QString &roomId);
    // Forgets the last load (account change): the next selection loads.
    void reset();

private:
    std::optional<std::pair<QString, QString>> m_last;
};
