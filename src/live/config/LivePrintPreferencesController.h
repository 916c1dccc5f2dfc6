#pragma once

// The page's live print preferences: loads them for the signed-in account, stores every change at
// once, keeps the three special modes exclusive and edits the settings dialog's drafts. The
// decision engine's round state is reached through hooks, so this works without the engine.
// UI thread only.

#include "live/LivePrintModeLogic.h"
#include "live/config/LivePrintPreferences.h"

#include <QObject>
#include <QVariantList>
#include <algorithm>
#include <limits>
#include <functional>

// What the preferences need of the live's decision engine: its rounds, filters and light
// priority, as the engine's own methods. The page answers (forwarding to the running live's
// engine); without one nothing runs that could be reset.
class LivePrintRoundControl {
public:
    virtual ~LivePrintRoundControl() = default;
    // The selected room's comments carry fan badges.
    virtual bool lightPrioritySupported() const = 0;
    // The repeat filter forgets every user's recent prints.
    virtual void clearRepeatFilter() = 0;
    // Ends a running bid round (its candidates, countdown and waiting records).
    virtual void clearBidRound() = 0;
    // Ends the nine-grid round: no end time, countdown 0, no printed entries.
    virtual void endNineGridRound() = 0;
    virtual void clearLastUniqueKey() = 0;
    // Every print light priority holds back becomes due now.
    virtual void releaseLightPriorityDelays() = 0;
    // A running round waits the given length from now on; false when none runs.
    virtual bool restartBidRoundIfRunning(qint64 seconds) = 0;
    virtual bool restartNineGridRoundIfRunning(qint64 seconds) = 0;
    // Manual printing: drop what light priority holds back (cancelling its history records), the
    // commenter lookups, the queue count, the unique key, the repeat filter and both rounds.
    virtual void resetForManualPrinting() = 0;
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
    // The print mode row: the merchant's stored choice.
    Q_PROPERTY(LivePrint::Mode printMode READ chosenPrintMode WRITE choosePrintMode NOTIFY preferencesChanged)
    Q_PROPERTY(QVariantList printModeOptions READ printModeOptions CONSTANT)
    // The settings dialog: which cards it shows follows the live values, the rest are drafts.
    Q_PROPERTY(bool showSettingsDialog READ showSettingsDialog NOTIFY settingsDialogChanged)
    Q_PROPERTY(bool lightPrioritySupported READ lightPrioritySupported NOTIFY settingsDialogChanged)
    Q_PROPERTY(bool bidModeEnabled READ bidModeEnabled NOTIFY preferencesChanged)
    Q_PROPERTY(bool nineGridModeEnabled READ nineGridModeEnabled NOTIFY preferencesChanged)
    Q_PROPERTY(double draftCommentFontSize READ draftCommentFontSize WRITE setDraftCommentFontSize NOTIFY settingsDialogChanged)
    Q_PROPERTY(bool draftRepeatFilterEnabled READ draftRepeatFilterEnabled WRITE setDraftRepeatFilterEnabled NOTIFY settingsDialogChanged)
    Q_PROPERTY(bool draftRepeatFilterSameNumberOnly READ draftRepeatFilterSameNumberOnly WRITE setDraftRepeatFilterSameNumberOnly NOTIFY settingsDialogChanged)
    Q_PROPERTY(int draftRepeatFilterSeconds READ draftRepeatFilterSeconds WRITE setDraftRepeatFilterSeconds NOTIFY settingsDialogChanged)
    Q_PROPERTY(bool draftLightPriorityModeEnabled READ draftLightPriorityModeEnabled WRITE setDraftLightPriorityMode NOTIFY settingsDialogChanged)
    Q_PROPERTY(int draftLightPriorityDelaySeconds READ draftLightPriorityDelaySeconds WRITE setDraftLightPriorityDelaySeconds NOTIFY settingsDialogChanged)
    Q_PROPERTY(int draftBidWaitSeconds READ draftBidWaitSeconds WRITE setDraftBidWaitSeconds NOTIFY settingsDialogChanged)
    Q_PROPERTY(int draftNineGridWindowSeconds READ draftNineGridWindowSeconds WRITE setDraftNineGridWindowSeconds NOTIFY settingsDialogChanged)
    Q_PROPERTY(QString sameNumberExplanation READ sameNumberExplanation NOTIFY settingsDialogChanged)
    Q_PROPERTY(QString lightPriorityExplanation READ lightPriorityExplanation NOTIFY settingsDialogChanged)
public:
    static const QString sameNumberOnlyExplanation;
    static const QString differentNumbersExplanation;
    static const QString lightPriorityExplanationTemplate;
    // The dialog's steppers: name -> {lower, upper}.
    struct StepperRange {
        int lower;
        int upper;
    };
    static constexpr StepperRange repeatFilterSecondsRange{5, 300};
    static constexpr StepperRange lightPriorityDelayRange{1, 60};
    static constexpr StepperRange bidWaitSecondsRange{5, 300};
    static constexpr StepperRange nineGridWindowSecondsRange{1, 600};
    static constexpr StepperRange commentFontSizeRange{10, 40};

    // `rounds` may be null (nothing to reset) and must outlive the controller.
    LivePrintPreferencesController(UserDefaults &defaults, std::function<QString()> currentUserId,
                                   LivePrintRoundControl *rounds, QObject *parent = nullptr);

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
    Q_INVOKABLE void setPrintMode(const QString &mode);
    void setManualPrintContentMode(const QString &mode);
    void setManualFormulaResultEnabled(bool enabled);
    void setOnlyPrintFansEnabled(bool enabled);
    void setLightPriorityModeEnabled(bool enabled);
    void setUniqueModeEnabled(bool enabled);
    void setBidModeEnabled(bool enabled);
    void setNineGridModeEnabled(bool enabled);

    QString printMode() const { return m_preferences.printMode; }
    LivePrintMode chosenPrintMode() const { return LivePrintModes::fromString(m_preferences.printMode); }
    void choosePrintMode(LivePrintMode mode) { setPrintMode(LivePrintModes::toString(mode)); }
    // [{label, value}] of the print mode row: manual, then automatic; the values are LivePrintMode's.
    static QVariantList printModeOptions();
    bool bidModeEnabled() const { return m_preferences.bidModeEnabled; }
    bool nineGridModeEnabled() const { return m_preferences.nineGridModeEnabled; }
    bool lightPrioritySupported() const;

    // ---- settings dialog ----
    bool showSettingsDialog() const { return m_showSettingsDialog; }
    double draftCommentFontSize() const { return m_draft.commentFontSize; }
    bool draftRepeatFilterEnabled() const { return m_draft.repeatFilterEnabled; }
    bool draftRepeatFilterSameNumberOnly() const { return m_draft.repeatFilterSameNumberOnly; }
    int draftRepeatFilterSeconds() const { return clampedInt(m_draft.repeatFilterSeconds); }
    bool draftLightPriorityModeEnabled() const { return m_draft.lightPriorityModeEnabled; }
    int draftLightPriorityDelaySeconds() const { return clampedInt(m_draft.lightPriorityDelaySeconds); }
    int draftBidWaitSeconds() const { return clampedInt(m_draft.bidWaitSeconds); }
    int draftNineGridWindowSeconds() const { return clampedInt(m_draft.nineGridWindowSeconds); }
    void setDraftCommentFontSize(double size);
    // Turning the filter on also turns "same number only" on.
    void setDraftRepeatFilterEnabled(bool enabled);
    void setDraftRepeatFilterSameNumberOnly(bool enabled);
    void setDraftRepeatFilterSeconds(int seconds);
    void setDraftLightPriorityMode(bool enabled);
    void setDraftLightPriorityDelaySeconds(int seconds);
    void setDraftBidWaitSeconds(int seconds);
    void setDraftNineGridWindowSeconds(int seconds);
    QString sameNumberExplanation() const;
    // "非灯牌用户延迟 12 秒打印"
    QString lightPriorityExplanation() const;
    // A stepper's buttons: one less but not below the lower end, one more but not above the upper
    // end; a value already beyond an end is kept until it is moved back.
    Q_INVOKABLE int stepDown(int value, int lower) const { return value > lower ? value - 1 : value; }
    Q_INVOKABLE int stepUp(int value, int upper) const { return value < upper ? value + 1 : value; }
    Q_INVOKABLE bool canStepDown(int value, int lower) const { return value > lower; }
    Q_INVOKABLE bool canStepUp(int value, int upper) const { return value < upper; }
    const LivePrintSettingsDraft &draft() const { return m_draft; }
    LivePrintSettingsDraft &mutableDraft() { return m_draft; }
    Q_INVOKABLE void openSettingsDialog();
    Q_INVOKABLE void closeSettingsDialog();
    // Commits the drafts with their bounds, stores all fifteen preferences and lets running
    // rounds follow the new lengths. Does nothing once the dialog was closed.
    Q_INVOKABLE void applySettingsDialog();

Q_SIGNALS:
    void preferencesChanged();
    void settingsDialogChanged();

private:
    static int clampedInt(qint64 value) { return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max())); }
    void editDraft(const std::function<void(LivePrintSettingsDraft &)> &edit);
    LivePrintPreferenceStore store() const;
    void resetRoundState();
    void call(void (LivePrintRoundControl::*step)()) const;

    UserDefaults &m_defaults;
    std::function<QString()> m_currentUserId;
    LivePrintRoundControl *m_rounds = nullptr;
    LivePrintPreferences m_preferences;
    LivePrintPreferencesReloadGate m_gate;
    bool m_showSettingsDialog = false;
    LivePrintSettingsDraft m_draft;
};
