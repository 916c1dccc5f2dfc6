#pragma once

// The deadline-ordered queue in which automatic print candidates wait until they are due. A bounded
// number waits in memory; every further candidate is written to a JSON file of its own in a private
// spill folder. A storage failure never loses a candidate: the store records the error, hands out
// nothing and keeps what it could not write until a retry succeeds or it is emptied.
// UI thread only. Each spilled candidate is indexed in memory by its comment, so withdrawing one
// touches only its own file; emptying the store hands the old folder's deletion to a worker.

#include "live/LiveComment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class LiveAutoPrintCandidateStore {
public:
    using DiagnosticID = std::function<QString(const LiveComment &)>;
    // Runs slow file work (deleting an emptied folder) away from the caller's thread.
    using Discard = std::function<void(std::function<void()>)>;

    // `directory` is the spill folder; it is created by the first spill or retry.
    LiveAutoPrintCandidateStore(int memoryCapacity, QString directory, DiagnosticID diagnosticID = {});
    LiveAutoPrintCandidateStore(const LiveAutoPrintCandidateStore &) = delete;
    LiveAutoPrintCandidateStore &operator=(const LiveAutoPrintCandidateStore &) = delete;

    bool enqueue(const LiveComment &value, const QDateTime &deadline);
    std::optional<LiveComment> dequeueNextDue(const QDateTime &now);
    std::optional<QDateTime> nextDeadline();
    void releaseDelays(const QDateTime &at);
    void remove(const std::function<bool(const LiveComment &)> &matches,
                const std::function<void(const LiveComment &)> &onRemoved = {});
    // Removes every waiting copy of one comment, reading only that comment's spill files.
    void removeComment(const QString &commentId, const std::function<void(const LiveComment &)> &onRemoved = {});
    // Removes every waiting candidate that is not a fan's, reading only those candidates' files.
    void removeNonFans(const std::function<void(const LiveComment &)> &onRemoved = {});
    // The worker that deletes emptied folders; a thread-pool task unless a test sets its own.
    void setDiscard(Discard discard) { m_discard = std::move(discard); }
    void removeAll(const std::function<void(const QStringList &)> &onRemovedIDs = {});
    bool retryStorage();

    const std::optional<QString> &storageError() const { return m_storageError; }
    qsizetype count() const { return m_entries.size() + m_diskEntries.size() + m_blocked.size(); }
    qsizetype memoryCount() const { return m_entries.size(); }
    qsizetype spilledCount() const { return m_diskEntries.size(); }
    qsizetype blockedCount() const { return m_blocked.size(); }
    // When the longest-waiting candidate's comment arrived; nothing when none waits. Reads no file.
    std::optional<QDateTime> oldestArrival() const;
    const QString &directory() const { return m_directory; }
    int memoryCapacity() const { return m_memoryCapacity; }

    // The spill file name of an entry: deadline sort key and sequence, so names sort by both.
    static QString filename(const QDateTime &deadline, quint64 sequence);
    // A new spill folder ("PrintRecovery/<UUID>") under the print storage root.
    static QString newSpillFolder(const QString &printStorageRoot);
    // Removes the spill folders of earlier runs under the print storage root, except `keep` and
    // folders whose owning process (pid and start time in the folder's owner file) still runs.
    // Spill files are working storage of one store object only, and they hold buyer names and comments.
    static int removeStaleSpillFolders(const QString &printStorageRoot, const QStringList &keep = {});
    static const QString ownerFileName;
    static const QString discardedSuffix;

    static const QString spillParentFolder;
    static const QString saveFailedMessage;
    static const QString fileMissingMessage;
    static const QString readFailedMessage;

private:
    struct Entry {
        LiveComment value;
        QDateTime deadline;
        quint64 sequence = 0;
    };
    struct DiskEntry {
        QString path;
        QDateTime deadline;
        quint64 sequence = 0;
        std::optional<QString> diagnosticID;
        QString commentId;
        bool fan = false;
        QDateTime arrival; // the comment's, for the oldest wait without reading the file
    };
    struct Head {
        QString path;
        QDateTime effectiveDeadline;
        quint64 sequence = 0;
    };

    QDateTime effectiveDeadline(const QDateTime &deadline, quint64 sequence) const;
    bool earlier(const QDateTime &deadlineA, quint64 sequenceA, const QDateTime &deadlineB, quint64 sequenceB) const;
    bool diskEarlier(qsizetype a, qsizetype b) const;
    bool writeToDisk(const Entry &entry);
    std::optional<Head> diskHead();
    void removeDiskHead();
    void siftDiskDown(qsizetype from);
    // Takes one entry out of the heap, keeping the heap's order.
    void removeDiskAt(qsizetype at);
    void rebuildDiskHeap();
    std::optional<Entry> readDiskEntry(const DiskEntry &disk) const;
    bool ensureDirectory();
    void removeIndexed(const std::function<bool(const QString &commentId, bool fan)> &matches,
                       const std::function<void(const LiveComment &)> &onRemoved);

    QList<Entry> m_entries;
    quint64 m_sequence = 0;
    QString m_directory;
    int m_memoryCapacity = 1;
    DiagnosticID m_diagnosticID;
    QList<DiskEntry> m_diskEntries;
    QList<Entry> m_blocked;
    quint64 m_releasedThrough = 0;
    QDateTime m_releaseDeadline;
    std::optional<QString> m_storageError;
    Discard m_discard;
};
