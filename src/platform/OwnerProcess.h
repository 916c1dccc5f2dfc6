#pragma once

#include <QString>
#include <optional>

// Who wrote a history session, a snapshot folder or a browser profile, and whether that process
// still runs. A process id alone is not enough (ids are reused), so each owner is also named by its
// launch stamp: one number made of the boot's id and the clock tick at which the process started
// after that boot. The wall clock plays no part in it, so a stepped clock (time sync, a manual
// change, a resumed machine) never makes a running owner look like another launch.
//
// Earlier builds recorded a start time in seconds since 1970 instead; such values still read (see
// isAlive). A stamp is a whole number below 2^52, so it travels exactly through every place
// a start time was kept (a REAL column, a JSON number, a folder name).
namespace OwnerProcess {
// Two recorded values closer than this name the same launch: two ticks for a stamp (a launch's
// stamp never changes), two seconds for an earlier build's start time.
inline constexpr double startTolerance = 2.0;

qint32 currentPid();
// This process's launch stamp; 0 when it cannot be read.
double currentStartTime();
// The launch stamp of the process running as `pid`; absent when none runs or it cannot be read.
std::optional<double> startTime(qint32 pid);
// Whether `value` is a launch stamp rather than an earlier build's start time.
bool isLaunchStamp(double value);
// Alive when the id runs and, for a stamp, its stamp matches within the tolerance. For an earlier
// build's start time, which a stepped clock may have moved, only what is certain counts as ended:
// no process under the id, a process that has exited, this very launch (it records stamps), or a
// process of another program. Otherwise it is taken to run, so nothing of a live owner goes.
bool isAlive(qint32 pid, double recordedStart);

// A folder name that says which launch made it: "<uuid>_<pid>_L<stamp>" (an earlier build's
// "<uuid>_<pid>_<start time in ms>" still reads).
QString stampedName(const QString &uuid, qint32 pid, double startedSeconds);
// A new such name for this process.
QString ownedStampedName();
// What a name made by stampedName says of its owner: not such a name, a bare "<uuid>" (a build
// that named no owner), an owner that runs, or one that is gone.
enum class StampedOwner { notStamped, bare, alive, ended };
StampedOwner ownerOf(const QString &name);
// Removes the folders in `folder` named `prefix` + a stamped name whose owner is gone, leaving
// `keep`, the folders of running owners and every other name alone; a bare "<uuid>" (a folder
// of a build that named no owner) counts as ended when `bareIsEnded`. Returns how many went.
int removeEndedFolders(const QString &folder, const QString &prefix, const QString &keep = {}, bool bareIsEnded = false);

// Where other processes are looked up ("/proc"); tests point it at a tree of their own. Empty
// restores "/proc". This process's own stamp is always read from the real one.
void setProcRoot(const QString &root);
}
