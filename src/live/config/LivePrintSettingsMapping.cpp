/*
 * Copies stored print preferences field by field into the settings struct, clamping the second
 * counts and normalizing the manual content mode on the way. The print mode takes a separate path
 * through the state's own setter. Following a controller runs the same apply step once directly
 * and then on each change signal, so the state is filled before any change arrives.
 */
#include "LivePrintSettingsMapping.h"

#include "live/config/LivePrintPreferencesController.h"

#include <algorithm>
#include <limits>

namespace {
int seconds(qint64 value)
{
    // A bare cast would wrap: 4294967297 seconds would turn into 1, while the clamp gives
    // 2147483647. Negative counts that fit an int pass through unchanged.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

LivePrintSettings livePrintSettings(const LivePrintPreferences &p)
{
    LivePrintSettings s;
    s.onlyPrintFans = p.onlyPrintFans;
    s.lightPriorityModeEnabled = p.lightPriorityModeEnabled;
    s.lightPriorityDelaySeconds = seconds(p.lightPriorityDelaySeconds);
    s.uniqueMode = p.uniqueMode;
    s.bidModeEnabled = p.bidModeEnabled;
    s.bidWaitSeconds = seconds(p.bidWaitSeconds);
    s.nineGridModeEnabled = p.nineGridModeEnabled;
    s.nineGridWindowSeconds = seconds(p.nineGridWindowSeconds);
    s.repeatFilterEnabled = p.repeatFilterEnabled;
    s.repeatFilterSameNumberOnly = p.repeatFilterSameNumberOnly;
    s.repeatFilterSeconds = seconds(p.repeatFilterSeconds);
    s.manualPrintContentMode = LiveManualPrintContentModes::normalized(p.manualPrintContentMode);
    s.manualFormulaResultEnabled = p.manualFormulaResultEnabled;
    return s;
}

void applyLivePrintPreferences(LiveRoomState &state, const LivePrintPreferences &preferences)
{
    state.settings = livePrintSettings(preferences);
    state.setPrintMode(LivePrintModes::fromString(preferences.printMode));
}

void followPrintPreferences(LiveRoomState &state, LivePrintPreferencesController &controller)
{
    applyLivePrintPreferences(state, controller.preferences());
    // The state is the connection's context object, so destroying either side drops the connection
    // and the captured references are not used afterwards.
    QObject::connect(&controller, &LivePrintPreferencesController::preferencesChanged, &state,
                     [&state, &controller] { applyLivePrintPreferences(state, controller.preferences()); });
}
