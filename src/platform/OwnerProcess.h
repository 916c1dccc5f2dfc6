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

// A folder name that says which launch made it: "<uuid>_<pid>_<start time in ms>".
QString stampedName(const QString &uuid, qint32 pid, double startedSeconds);
// A new such name for this process.
QString ownedStampedName();
// Removes the folders in `folder` named `prefix` + a stamped name whose owner is gone, leaving
// `keep`, the folders of running owners and every other name alone; a bare "<uuid>" (a folder
// of a build that named no owner) counts as ended when `bareIsEnded`. Returns how many went.
int removeEndedFolders(const QString &folder, const QString &prefix, const QString &keep = {}, bool bareIsEnded = false);
}
