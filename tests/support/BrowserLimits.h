#pragma once

// A machine that runs the suite in parallel beside a build may take far longer than a merchant's
// to start Chromium and answer its first commands (seen: over 15 s for one command), so tests that
// drive a real browser give it minutes. The limits themselves are tested with manual clocks.

#include "capture/facebook/FacebookChromiumBootstrap.h"
#include "capture/shopee/LocalChromiumRoomResolver.h"

namespace BrowserLimits {

inline constexpr int patientMs = 180'000;

inline void allowSlowBrowsers()
{
    LocalChromiumRoomResolver::defaultLimits() = {patientMs, patientMs};
    FacebookChromiumBootstrap::defaultLimits() = {patientMs, patientMs};
}

} // namespace BrowserLimits
