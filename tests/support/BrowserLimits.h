#pragma once

// A machine that runs the suite in parallel beside a build may take far longer than a merchant's
// to start Chromium and answer its first commands (seen: over 15 s for one command), so tests that
// drive a real browser give it minutes. The limits themselves are tested with manual clocks.

#include "capture/facebook/FacebookChromiumBootstrap.h"
#include "capture/shopee/LocalChromiumRoomResolver.h"

#include <QtGlobal>

namespace BrowserLimits {

inline constexpr int patientMs = 180'000;

inline void allowSlowBrowsers()
{
    LocalChromiumRoomResolver::defaultLimits() = {patientMs, patientMs};
    FacebookChromiumBootstrap::defaultLimits() = {patientMs, patientMs};
}

// Facebook's sign-in opens a visible Chromium window, which needs a display (the private Xvfb of
// scripts/with-test-services); without one the browser never answers, and a test would see only
// the application's "connection failed" text.
inline bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}
inline constexpr const char *noDisplayText =
    "a visible Chromium window needs a display: run this test through scripts/with-test-services (Xvfb)";

} // namespace BrowserLimits
