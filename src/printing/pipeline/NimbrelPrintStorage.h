#pragma once

#include <QString>
#include <optional>

// The print data root and its sub-folders (recovery snapshots, the live print log, print history,
// candidate spill files). Creates nothing; each user makes the folders it writes into.
class NimbrelPrintStorage {
public:
    // The root followed by `path` ("A/B" names nested folders). The root is the production data
    // folder, else "Nimbrel" in the application support folder; absent when neither exists.
    static std::optional<QString> directory(const QString &path);

    // The folder that holds one folder of recovery snapshots per live print session.
    static const QString recoveryFolder;
    // Deletes every session folder of recovery snapshots but `currentSession` whose owning process
    // is gone: they hold buyer names and comments. A folder of a process that still runs (another
    // launch on the same data folder) is left alone. Returns how many were removed.
    static int removeEndedRecoverySessions(const QString &currentSession = {});

    // A new session folder's name: a UUID, then this process's id and start time (milliseconds),
    // so that clean-up can tell whether its owner still runs.
    static QString ownedSessionName();
    static QString sessionName(const QString &uuid, qint32 pid, double startedSeconds);
};
