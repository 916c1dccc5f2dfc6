#pragma once

#include "LivePrintHistoryModels.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

// The intake journal: every order this run takes in is on disk before the order is acted on, so a
// kill at any moment, even while the database is locked or its write hangs and before the stall
// mark is written, leaves its name for the next start. The history's writes stay batched on the
// writer thread; what goes to the journal at once is one short entry per order (what names it and
// its first event, not the settings it was judged by), appended to a small file of this run beside
// the database. It is not synced: a killed process's writes survive in the system's cache.
//
// The file starts with its owner (process id and start) and is written again, short, once it has
// grown and the orders it names are in the database. The next start takes the files of runs that
// ended into the database before it recovers their sessions, so those orders are named with the
// rest of the interrupted run; a file goes once its orders are in.
//
// Threads: `note` from any thread; `trim` from the writer thread; `readEnded` on the writer thread
// as the file is opened. Lock order: the journal's lock before the store's pending lock (`trim`
// asks for the orders still waiting under both).
class LivePrintHistoryIntake {
public:
    // The file grows to this size before it is written again with only the orders still waiting.
    static constexpr qint64 trimAfterBytes = 256 * 1024;
    // A file of an ended run is read up to this size (and each entry up to the second), the rest
    // counted as unreadable.
    static constexpr qint64 maxReadBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxEntryBytes = 1024 * 1024;

    LivePrintHistoryIntake(QString root, std::function<std::pair<qint64, double>()> owner);
    ~LivePrintHistoryIntake();
    LivePrintHistoryIntake(const LivePrintHistoryIntake &) = delete;
    LivePrintHistoryIntake &operator=(const LivePrintHistoryIntake &) = delete;

    // Any thread: the order's first trace, on disk when this returns (or logged when it cannot be).
    void note(const QString &account, const LivePrintHistoryRecord &seed, const LivePrintHistoryEvent &first);
    // Writer thread, after a commit of the account: once the file has grown past `trimAfterBytes`,
    // it keeps only the first traces `waiting` gives (called under the journal's lock). When
    // `moved` (the history folder was removed or renamed under the running store), at once, under
    // its name in the folder the store put back.
    void trim(const QString &account, const std::function<QList<LivePrintHistoryRecord>()> &waiting,
              bool moved = false);
    // The store ends: the files of accounts whose orders are all in the database go.
    void finish(const std::function<bool(const QString &account)> &allWritten);

    struct Ended {
        QString path;
        qint64 pid = 0;
        double started = 0;
        QList<LivePrintHistoryRecord> records;
        // Entries that could not be read (damaged, or past the bounds); a last entry a kill cut
        // short is none: its order was not taken in yet.
        int unreadable = 0;
    };
    // The files of the account (by its token) in `root` of runs for which `running` is false, read.
    // A file cut short by a kill mid-write reads up to the cut entry.
    static QList<Ended> readEnded(const QString &root, const QString &accountToken,
                                  const std::function<bool(qint64 pid, double started)> &running);
    // The file of an ended run, once its orders are in the database.
    static void remove(const QString &path);

private:
    struct File {
        int fd = -1;
        QString path;
        qint64 bytes = 0;
        bool failed = false;
    };
    // Under m_lock.
    File &open(const QString &account);
    // Puts `bytes` in place of the file's content; false (logged) when it could not.
    bool replace(File &file, const QByteArray &bytes);
    static bool writeAll(int fd, const QByteArray &bytes);
    void failed(File &file, const char *what);
    QByteArray header() const;
    static QByteArray entryOf(const LivePrintHistoryRecord &record);

    const QString m_root;
    const std::function<std::pair<qint64, double>()> m_owner;
    const QString m_runName;
    QMutex m_lock;
    QHash<QString, File> m_files;
};
