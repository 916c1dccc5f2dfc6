#pragma once

// The page's live print preferences: loads them for the signed-in account, stores every change at
// once, keeps the three special modes exclusive and edits the settings dialog's drafts. The
// decision engine's round state is reached through hooks, so this works without the engine.
// UI thread only.

#include "live/config/LivePrintPreferences.h"

#include <QObject>
#include <functional>

// What the preferences need of the decision engine. An absent hook is skipped.
struct LivePrintEngineHooks {
    // The selected room's comments carry fan badges.
    std::function<bool()> lightPrioritySupported;
    // The repeat filter forgets every user's recent prints.
    std::function<void()> clearRepeatFilter;
    // Ends a running bid round (its candidates, countdown and waiting records).
    std::function<void()> clearBidRound;
    // Ends the nine-grid round: no end time, countdown 0, no printed entries.
    std::function<void()> endNineGridRound;
    std::function<void()> clearLastUniqueKey;
    // Every print light priority holds back becomes due now.
    std::function<void()> releaseLightPriorityDelays;
    // A running round waits the given length from now on; false when none runs.
    std::function<bool(qint64 seconds)> restartBidRoundIfRunning;
    std::function<bool(qint64 seconds)> restartNineGridRoundIfRunning;
    // Manual printing: drop what light priority holds back (cancelling its history records), the
    // commenter lookups, the queue count, the unique key, the repeat filter and both rounds.
    std::function<void()> resetForManualPrinting;
};

// The settings dialog's copies of eight preferences.
struct LivePrintSettingsDraft {
    double commentFontSize = 14;
    bool repeatFilterEnabled = false;
    bool repeatFilterSameNumberOnly = true;
    qint64 repeatFilterSeconds = 5;
    bool lightPriorityModeEnabled = false;
    qint64 lightPriorityDelaySeconds = 3;
    qint64 bidWaitSeconds = 5;
    qint64 nineGridWindowSeconds = 30;

    static LivePrintSettingsDraft from(const LivePrintPreferences &preferences);
    // Turning the filter on also turns "same number only" on; turning it off keeps it.
    void setRepeatFilterEnabled(bool enabled);
    bool operator==(const LivePrintSettingsDraft &) const = default;
};

class LivePrintPreferencesController : public QObject {
    Q_OBJECT
public:
    LivePrintPreferencesController(UserDefaults &defaults, std::function<QString()> currentUserId,
                                   LivePrintEngineHooks hooks, QObject *parent = nullptr);

    const LivePrintPreferences &preferences() const { return m_preferences; }

    // Reads every preference (room id: which older room values may be adopted; with one, all are
    // stored under the account) and resets the engine's round state. Live start, first activation
    // and the reload after an account change call it directly.
    void loadPrintPreferences(const QString &roomId);
    // The room selection and the room list load: loads only when the room or the account differs
    // from the last load, so re-selecting the same room while a live runs keeps its rounds.
    bool loadPrintPreferencesForSelection(const QString &roomId);
    // An account change: the next selection loads whatever it selects.
    void forgetLastLoad();

    void persistPrintPreferences();
    void persistSpecialModes();
    void applyFrequencySettings();

    // What follows a change of the print mode (also one a load made): manual printing resets the
    // engine's automatic state, any other mode brings the round lengths into their bounds.
    void applyPrintMode(const QString &mode);

    // The single-setting writers; each stores its value at once.
    // The print mode control: "auto" exactly prints automatically, anything else manually.
    void setPrintMode(const QString &mode);
    void setManualPrintContentMode(const QString &mode);
    void setManualFormulaResultEnabled(bool enabled);
    void setOnlyPrintFansEnabled(bool enabled);
    void setLightPriorityModeEnabled(bool enabled);
    void setUniqueModeEnabled(bool enabled);
    void setBidModeEnabled(bool enabled);
    void setNineGridModeEnabled(bool enabled);

    // ---- settings dialog ----
    bool showSettingsDialog() const { return m_showSettingsDialog; }
    const LivePrintSettingsDraft &draft() const { return m_draft; }
    LivePrintSettingsDraft &mutableDraft() { return m_draft; }
    void openSettingsDialog();
    void closeSettingsDialog();
    // Commits the drafts with their bounds, stores all fifteen preferences and lets running
    // rounds follow the new lengths. Does nothing once the dialog was closed.
    void applySettingsDialog();

Q_SIGNALS:
    void preferencesChanged();
    void settingsDialogChanged();

private:
    LivePrintPreferenceStore store() const;
    void resetRoundState();
    void call(const std::function<void()> &hook) const;

    UserDefaults &m_defaults;
    std::function<QString()> m_currentUserId;
    LivePrintEngineHooks m_hooks;
    LivePrintPreferences m_preferences;
    LivePrintPreferencesReloadGate m_gate;
    bool m_showSettingsDialog = false;
    LivePrintSettingsDraft m_draft;
};
