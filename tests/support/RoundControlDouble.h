/*
 * Forwards each override of LivePrintRoundControl to a public std::function member named like it
 * with a trailing underscore, which a test assigns directly.
 */
#pragma once

// The live's round control for tests of the preferences: each step runs what the test gives it
// and does nothing otherwise; fan badges are off unless the test says so.

#include "live/config/LivePrintPreferencesController.h"

#include <functional>

class RoundControlDouble : public LivePrintRoundControl {
public:
    // Asked afresh on every call, so a lambda reading a captured flag lets a test change the
    // answer midway.
    std::function<bool()> lightPrioritySupported_;
    std::function<void()> clearRepeatFilter_;
    std::function<void()> clearBidRound_;
    std::function<void()> endNineGridRound_;
    std::function<void()> clearLastUniqueKey_;
    std::function<void()> releaseLightPriorityDelays_;
    std::function<bool(qint64)> restartBidRoundIfRunning_;
    std::function<bool(qint64)> restartNineGridRoundIfRunning_;
    std::function<void()> resetForManualPrinting_;

    bool lightPrioritySupported() const override { return lightPrioritySupported_ && lightPrioritySupported_(); }
    void clearRepeatFilter() override { run(clearRepeatFilter_); }
    void clearBidRound() override { run(clearBidRound_); }
    void endNineGridRound() override { run(endNineGridRound_); }
    void clearLastUniqueKey() override { run(clearLastUniqueKey_); }
    void releaseLightPriorityDelays() override { run(releaseLightPriorityDelays_); }
    bool restartBidRoundIfRunning(qint64 seconds) override
    {
        // The emptiness check must come first, since calling an empty std::function throws
        // std::bad_function_call. Unset, the answer is false; set, the function gets the seconds
        // unchanged, so 30 arrives as 30, and its result is returned.
        return restartBidRoundIfRunning_ && restartBidRoundIfRunning_(seconds);
    }
    bool restartNineGridRoundIfRunning(qint64 seconds) override
    {
        return restartNineGridRoundIfRunning_ && restartNineGridRoundIfRunning_(seconds);
    }
    void resetForManualPrinting() override { run(resetForManualPrinting_); }

private:
    static void run(const std::function<void()> &step)
    {
        // Serves the void steps only; those returning bool make the same check inline.
        if (step)
            step();
    }
};
