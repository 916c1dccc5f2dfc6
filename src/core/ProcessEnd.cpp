/*
 * Ends the process through _exit after giving the registered settings sync one bounded chance to
 * run. now() waits for that sync, flushes the C streams itself because _exit doesn't, and leaves
 * with the stored code. The code and the sync pointer are atomics, so one thread may set them
 * while another ends the process.
 */
#include "ProcessEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> endCode{1};
// Trivially destroyed: `now` may run from an exit handler, after other statics are gone.
std::atomic<ProcessEnd::Sync> settingsSync{nullptr};

// Held by shared_ptr on both sides: after a timeout the waiter is gone, and a late sync still
// writes into live memory.
struct Synced {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::string unsynced;
};

// What the sync reported, or that it did not finish in time (a disk that does not answer).
std::optional<std::string> syncSettings()
{
    const ProcessEnd::Sync sync = settingsSync.load();
    if (!sync)
        return std::string();
    auto state = std::make_shared<Synced>();
    try {
        std::thread([state, sync] {
            // Runs before the lock is taken; holding it here would keep the waiter from returning
            // at its time limit.
            std::string unsynced = sync();
            const std::lock_guard<std::mutex> locked(state->lock);
            state->unsynced = std::move(unsynced);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    std::unique_lock<std::mutex> locked(state->lock);
    // The predicate covers a sync that finished before the wait began, as well as spurious
    // wake-ups.
    if (!state->done.wait_for(locked, std::chrono::milliseconds(ProcessEnd::syncWaitMs), [&] { return state->finished; }))
        return std::nullopt;
    return state->unsynced;
}
} // namespace

void ProcessEnd::setExitCode(int code) { endCode = code; }

int ProcessEnd::exitCode() { return endCode; }

void ProcessEnd::setSync(Sync sync) { settingsSync = sync; }

void ProcessEnd::now(const char *why)
{
    std::fprintf(stderr, "ending the process at once: %s\n", why);
    const std::optional<std::string> unsynced = syncSettings();
    if (!unsynced)
        std::fprintf(stderr, "the settings were not written within %d ms\n", syncWaitMs);
    std::fflush(nullptr);
#ifndef NDEBUG
    if (unsynced && !unsynced->empty()) {
        std::fprintf(stderr, "settings written after the quit began were never synced by the quit: %s\n",
                     unsynced->c_str());
        // abort() need not flush the streams, so the message is pushed out first.
        std::fflush(nullptr);
        std::abort();
    }
#endif
    ::_exit(endCode);
}
