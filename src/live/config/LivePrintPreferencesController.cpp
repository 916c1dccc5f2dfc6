/*
 * Holds one account's print preferences in memory and passes changes on to storage, to the running
 * rounds and to the bound views. Most setters change the held values first, then make the round
 * hooks follow, then store and finally signal, so listeners read settled state. The settings
 * dialog works on a separate draft that reaches the held values only when it is applied. A load
 * replaces all held values and is remembered by the reload gate, which later selections ask before
 * loading again.
 */
#include "LivePrintPreferencesController.h"

#include "core/AppText.h"

namespace K = LivePrintPreferenceKeys;

LivePrintSettingsDraft LivePrintSettingsDraft::from(const LivePrintPreferences &p)
{
    // Positional initialisation: the order must match the fields of LivePrintSettingsDraft, since
    // swapping two neighbours of the same type would still compile.
    return {p.commentFontSize,           p.repeatFilterEnabled, p.repeatFilterSameNumberOnly, p.repeatFilterSeconds,
            p.lightPriorityModeEnabled, p.lightPriorityDelaySeconds, p.bidWaitSeconds,     p.nineGridWindowSeconds};
}

void LivePrintSettingsDraft::setRepeatFilterEnabled(bool enabled)
{
    // Only the step from off to on resets the choice. If the filter is already on with "same
    // number only" off, a repeated true leaves it off.
    if (enabled && !repeatFilterEnabled)
        repeatFilterSameNumberOnly = true;
    repeatFilterEnabled = enabled;
}

// Nothing is read here; the preferences stay at their defaults until the first load.
LivePrintPreferencesController::LivePrintPreferencesController(UserDefaults &defaults,
                                                               std::function<QString()> currentUserId,
                                                               LivePrintRoundControl *rounds, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_currentUserId(std::move(currentUserId)), m_rounds(rounds)
{
}

LivePrintPreferenceStore LivePrintPreferencesController::store() const
{
    // Built anew for every use, so a write after an account change goes to the new account. An
    // empty function counts as nobody signed in.
    return LivePrintPreferenceStore(m_defaults, m_currentUserId ? m_currentUserId() : QString());
}

// Runs one hook, or nothing without rounds. It fits only steps that take no argument and return
// nothing; the others test m_rounds themselves.
void LivePrintPreferencesController::call(void (LivePrintRoundControl::*step)()) const
{
    if (m_rounds)
        (m_rounds->*step)();
}

void LivePrintPreferencesController::resetRoundState()
{
    call(&LivePrintRoundControl::clearRepeatFilter);
    call(&LivePrintRoundControl::clearBidRound);
    call(&LivePrintRoundControl::endNineGridRound);
}

// Does not run applyPrintMode; what follows from the loaded print mode is a separate step for the
// caller.
void LivePrintPreferencesController::loadPrintPreferences(const QString &roomId)
{
    m_preferences = store().load(roomId);
    // Noted for direct loads too, so selecting the same room right afterwards does not load again
    // and end its rounds.
    m_gate.noteLoaded(m_currentUserId ? m_currentUserId() : QString(), roomId);
    resetRoundState();
    Q_EMIT preferencesChanged();
}

bool LivePrintPreferencesController::loadPrintPreferencesForSelection(const QString &roomId)
{
    if (!m_gate.shouldLoad(m_currentUserId ? m_currentUserId() : QString(), roomId))
        return false;
    loadPrintPreferences(roomId);
    return true;
}

void LivePrintPreferencesController::forgetLastLoad() { m_gate.reset(); }

void LivePrintPreferencesController::persistPrintPreferences() { store().persistPrintPreferences(m_preferences); }

void LivePrintPreferencesController::persistSpecialModes() { store().persistSpecialModes(m_preferences); }

// Changes the held values only; they reach the defaults with the next persistPrintPreferences.
void LivePrintPreferencesController::applyFrequencySettings()
{
    m_preferences.applyFrequencySettings();
    Q_EMIT preferencesChanged();
}

// The automatic branch signals through applyFrequencySettings, while the manual branch leaves the
// signal to the caller.
void LivePrintPreferencesController::applyPrintMode(const QString &mode)
{
    if (mode != LivePrintPreferences::manualPrintMode) {
        applyFrequencySettings();
        return;
    }
    call(&LivePrintRoundControl::resetForManualPrinting);
}

void LivePrintPreferencesController::setPrintMode(const QString &mode)
{
    const QString normalized = mode == LivePrintPreferences::automaticPrintMode ? LivePrintPreferences::automaticPrintMode
                                                                               : LivePrintPreferences::manualPrintMode;
    // Choosing the current mode again must not reset the engine's state in the middle of a live.
    if (normalized == m_preferences.printMode)
        return;
    // Set before applyPrintMode, which may signal: listeners would otherwise still read the old
    // mode.
    m_preferences.printMode = normalized;
    applyPrintMode(normalized);
    // Stores the mode alone, not the second counts that applyPrintMode may have brought into
    // bounds.
    store().persistValue(K::printMode, normalized);
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::setManualPrintContentMode(const QString &mode)
{
    // Held and stored values are both the normalized name: "multiply" becomes "formula", an
    // unknown text "single".
    m_preferences.manualPrintContentMode = LivePrintPreferenceStore::normalizedManualPrintContentMode(mode);
    store().persistValue(K::manualPrintContentMode, m_preferences.manualPrintContentMode);
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::setManualFormulaResultEnabled(bool enabled)
{
    m_preferences.manualFormulaResultEnabled = enabled;
    store().persistValue(K::manualFormulaResultEnabled, enabled);
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::setOnlyPrintFansEnabled(bool enabled)
{
    m_preferences.onlyPrintFans = enabled;
    store().persistValue(K::onlyPrintFans, enabled);
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::setLightPriorityModeEnabled(bool enabled)
{
    if (enabled) {
        // Only rooms whose comments carry fan badges can prioritise by them.
        m_preferences.lightPriorityModeEnabled = lightPrioritySupported();
        // Stores the outcome, not the request: where light priority is unsupported, or without
        // rounds, asking for it writes false.
        store().persistValue(K::lightPriorityMode, m_preferences.lightPriorityModeEnabled);
    } else {
        m_preferences.lightPriorityModeEnabled = false;
        store().persistValue(K::lightPriorityMode, false);
        call(&LivePrintRoundControl::releaseLightPriorityDelays);
    }
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::setUniqueModeEnabled(bool enabled)
{
    m_preferences.uniqueMode = enabled;
    // Turning unique mode on ends the rounds of the two modes it replaces; turning it off touches
    // no round.
    if (enabled) {
        m_preferences.bidModeEnabled = false;
        m_preferences.nineGridModeEnabled = false;
        call(&LivePrintRoundControl::clearLastUniqueKey);
        call(&LivePrintRoundControl::clearBidRound);
        call(&LivePrintRoundControl::endNineGridRound);
    }
    // Writes all three modes, because switching one on may have switched another off.
    persistSpecialModes();
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::setBidModeEnabled(bool enabled)
{
    if (enabled) {
        m_preferences.bidModeEnabled = true;
        m_preferences.uniqueMode = false;
        m_preferences.nineGridModeEnabled = false;
        call(&LivePrintRoundControl::clearLastUniqueKey);
        call(&LivePrintRoundControl::endNineGridRound);
    } else {
        m_preferences.bidModeEnabled = false;
    }
    // Runs both ways: switching on starts without an old round, switching off ends the current
    // one. Enabling it again while on also ends a running round.
    call(&LivePrintRoundControl::clearBidRound);
    persistSpecialModes();
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::setNineGridModeEnabled(bool enabled)
{
    m_preferences.nineGridModeEnabled = enabled;
    if (enabled) {
        m_preferences.uniqueMode = false;
        m_preferences.bidModeEnabled = false;
        call(&LivePrintRoundControl::clearLastUniqueKey);
        call(&LivePrintRoundControl::clearBidRound);
    }
    // As with bid mode, the mode's own round ends whether it is switched on or off.
    call(&LivePrintRoundControl::endNineGridRound);
    persistSpecialModes();
    Q_EMIT preferencesChanged();
}

void LivePrintPreferencesController::openSettingsDialog()
{
    // Copied afresh at each opening, so edits left from a cancelled dialog are dropped.
    m_draft = LivePrintSettingsDraft::from(m_preferences);
    m_showSettingsDialog = true;
    Q_EMIT settingsDialogChanged();
}

void LivePrintPreferencesController::closeSettingsDialog()
{
    m_showSettingsDialog = false;
    Q_EMIT settingsDialogChanged();
}

void LivePrintPreferencesController::applySettingsDialog()
{
    if (!m_showSettingsDialog)
        return;
    // Read before the drafts overwrite it; the release of held prints below depends on the change
    // from on to off.
    const bool lightPriorityWasOn = m_preferences.lightPriorityModeEnabled;
    const bool supported = lightPrioritySupported();
    LivePrintPreferences &p = m_preferences;
    // Drafts are bounded only here: a font size of 50 becomes 40 and a light priority delay of 90
    // becomes 60. The repeat filter, bid and nine-grid seconds have just a lower bound, so 2
    // filter seconds become 5 but 400 stay 400.
    p.commentFontSize = std::clamp(m_draft.commentFontSize, 10.0, 40.0);
    p.repeatFilterEnabled = m_draft.repeatFilterEnabled;
    p.repeatFilterSameNumberOnly = m_draft.repeatFilterSameNumberOnly;
    p.repeatFilterSeconds = std::max<qint64>(m_draft.repeatFilterSeconds, 5);
    p.lightPriorityModeEnabled = supported && m_draft.lightPriorityModeEnabled;
    p.lightPriorityDelaySeconds = std::clamp<qint64>(m_draft.lightPriorityDelaySeconds, 1, 60);
    p.bidWaitSeconds = std::max<qint64>(m_draft.bidWaitSeconds, 5);
    p.nineGridWindowSeconds = std::max<qint64>(m_draft.nineGridWindowSeconds, 1);
    persistPrintPreferences();
    // Called after the values are bounded, so running rounds get the same lengths that were
    // stored. The results are ignored, as false only means no round was running.
    if (m_rounds) {
        m_rounds->restartBidRoundIfRunning(p.bidWaitSeconds);
        m_rounds->restartNineGridRoundIfRunning(p.nineGridWindowSeconds);
    }
    // Forgets recent prints while the filter is off, so they cannot count when it is turned on
    // later.
    if (!p.repeatFilterEnabled)
        call(&LivePrintRoundControl::clearRepeatFilter);
    if (lightPriorityWasOn && !p.lightPriorityModeEnabled)
        call(&LivePrintRoundControl::releaseLightPriorityDelays);
    // Cleared before the signals, so a listener that applies again finds the dialog closed and
    // returns at once.
    m_showSettingsDialog = false;
    Q_EMIT preferencesChanged();
    Q_EMIT settingsDialogChanged();
}

// ---- what the print mode row and the settings dialog bind to ----

const QString LivePrintPreferencesController::sameNumberOnlyExplanation =
    QStringLiteral("同一用户在过滤时间内，不同数字可打印。");
const QString LivePrintPreferencesController::differentNumbersExplanation =
    QStringLiteral("同一用户在过滤时间内，不同数字也过滤。");
// lightPriorityExplanation fills {0} with the draft's seconds.
const QString LivePrintPreferencesController::lightPriorityExplanationTemplate = QStringLiteral("非灯牌用户延迟 {0} 秒打印");

QVariantList LivePrintPreferencesController::printModeOptions()
{
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("手动")}, {QStringLiteral("value"), int(LivePrintMode::Manual)}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("全自动")}, {QStringLiteral("value"), int(LivePrintMode::Automatic)}}};
}

// False without rounds. The bound property is read again on settingsDialogChanged, which opening
// the dialog emits.
bool LivePrintPreferencesController::lightPrioritySupported() const
{
    return m_rounds && m_rounds->lightPrioritySupported();
}

// Edits a copy and signals only on a real difference, so a control writing back the value it was
// just given causes no further round of updates. Edits through mutableDraft bypass this and do not
// signal.
void LivePrintPreferencesController::editDraft(const std::function<void(LivePrintSettingsDraft &)> &edit)
{
    LivePrintSettingsDraft draft = m_draft;
    edit(draft);
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT settingsDialogChanged();
}

void LivePrintPreferencesController::setDraftCommentFontSize(double size)
{
    editDraft([size](LivePrintSettingsDraft &d) { d.commentFontSize = size; });
}

void LivePrintPreferencesController::setDraftRepeatFilterEnabled(bool enabled)
{
    // Uses the draft's own setter, so the filter and "same number only" change together under one
    // signal.
    editDraft([enabled](LivePrintSettingsDraft &d) { d.setRepeatFilterEnabled(enabled); });
}

void LivePrintPreferencesController::setDraftRepeatFilterSameNumberOnly(bool enabled)
{
    editDraft([enabled](LivePrintSettingsDraft &d) { d.repeatFilterSameNumberOnly = enabled; });
}

void LivePrintPreferencesController::setDraftRepeatFilterSeconds(int seconds)
{
    editDraft([seconds](LivePrintSettingsDraft &d) { d.repeatFilterSeconds = seconds; });
}

void LivePrintPreferencesController::setDraftLightPriorityMode(bool enabled)
{
    editDraft([enabled](LivePrintSettingsDraft &d) { d.lightPriorityModeEnabled = enabled; });
}

void LivePrintPreferencesController::setDraftLightPriorityDelaySeconds(int seconds)
{
    editDraft([seconds](LivePrintSettingsDraft &d) { d.lightPriorityDelaySeconds = seconds; });
}

void LivePrintPreferencesController::setDraftBidWaitSeconds(int seconds)
{
    editDraft([seconds](LivePrintSettingsDraft &d) { d.bidWaitSeconds = seconds; });
}

void LivePrintPreferencesController::setDraftNineGridWindowSeconds(int seconds)
{
    editDraft([seconds](LivePrintSettingsDraft &d) { d.nineGridWindowSeconds = seconds; });
}

// Follows the draft, so the text changes while the dialog is edited, before anything is applied.
QString LivePrintPreferencesController::sameNumberExplanation() const
{
    return m_draft.repeatFilterSameNumberOnly ? sameNumberOnlyExplanation : differentNumbersExplanation;
}

QString LivePrintPreferencesController::lightPriorityExplanation() const
{
    // Shows the draft's number unbounded: 90 reads as 90 until applying turns it into 60.
    return AppText::fill(lightPriorityExplanationTemplate, {QString::number(m_draft.lightPriorityDelaySeconds)});
}
