#pragma once

#include <string>

// The end of a process whose own threads may still run. Once main's event loop has returned, the
// exit destroys statics (texts, lists, log categories) that a thread held in the disk would still
// use when the disk answers; such a process ends at once instead, as a kill would end it, and what
// was on disk stays as the kill would leave it (the history's database is whole after a kill).
namespace ProcessEnd {
// The code the process ends with: main's, once its event loop returned. Until it is set, 1: a
// process cut short (a test run among others) never claims a success it may not have had.
void setExitCode(int code);
int exitCode();
// Ends the process now: no destructor, exit handler or other thread runs after this, so the
// settings' sync (set below) runs first, on a thread of its own, within `syncWaitMs`. The standard
// streams are flushed first; `why` goes to the standard error. In a debug build a setting written
// after the quit began and not synced by the quit's own code ends it loudly (abort), naming it.
[[noreturn]] void now(const char *why);
inline constexpr int syncWaitMs = 1000;
// Writes the user's settings that are not on disk yet. Returns, in a debug build, what was written
// after the quit began without a sync of its own (empty when nothing). Null: none to sync (their
// owner is gone).
using Sync = std::string (*)();
void setSync(Sync sync);
} // namespace ProcessEnd
