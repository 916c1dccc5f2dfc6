#pragma once

// The one road from the merchant's stored preferences to the settings the decision engine reads.

#include "live/LiveRoomState.h"
#include "live/config/LivePrintPreferences.h"

class LivePrintPreferencesController;

// Every engine setting from its preference; second counts beyond an int are held at its largest.
LivePrintSettings livePrintSettings(const LivePrintPreferences &preferences);
// The settings and the print mode into the page's state.
void applyLivePrintPreferences(LiveRoomState &state, const LivePrintPreferences &preferences);
// Applies the controller's preferences to the state now and after every change, for as long as
// both live.
void followPrintPreferences(LiveRoomState &state, LivePrintPreferencesController &controller);
