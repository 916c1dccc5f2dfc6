#pragma once

#include <QString>
#include <optional>

// Who wrote a history session, and whether that process still runs. A process id alone is not
// enough (ids are reused), so each owner is also identified by its start time.
namespace OwnerProcess {
// Two start times within this many seconds belong to the same launch.
inline constexpr double startTolerance = 2.0;

qint32 currentPid();
// This process's start time in seconds since 1970; 0 when it cannot be read.
double currentStartTime();
// A process's start time in seconds since 1970 from /proc/<pid>/stat; absent when it is gone or
// cannot be read.
std::optional<double> startTime(qint32 pid);
// Alive only when the id runs and its start time matches the recorded one within the tolerance.
bool isAlive(qint32 pid, double recordedStart);
}
