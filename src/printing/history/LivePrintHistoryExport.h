#pragma once

#include "LivePrintHistoryStore.h"

#include <QDeadlineTimer>
#include <QString>

#include <functional>

class QObject;
class QThread;

// The export of the print history: the redacted diagnostics document of an account's records,
// written on a thread of its own through a read-only connection, so that a long export never holds
// the writer. The document goes to a private temporary file beside the destination and is moved
// into place whole; an existing destination stays as it was when anything fails.
//
// Threads: `write` runs on the export thread (work reaches it through `post`); the rest from any
// thread. It keeps no state but its thread.
class LivePrintHistoryExport {
public:
    LivePrintHistoryExport();
    ~LivePrintHistoryExport();
    LivePrintHistoryExport(const LivePrintHistoryExport &) = delete;
    LivePrintHistoryExport &operator=(const LivePrintHistoryExport &) = delete;

    void post(std::function<void()> work);
    // Returns once everything posted so far has run.
    void waitForIdle();
    void quit();
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool isRunning() const;

    struct Result {
        bool ok = false;
        // Bodies that could not be decoded and were left out.
        int undecodable = 0;
    };
    // Export thread: the records of `databaseFile` that `filters` select, newest first. The head
    // says incomplete when `knownIncomplete`, when the file holds a gap or an interrupted run's
    // note, or when a body could not be decoded.
    static Result write(const QString &databaseFile, const LivePrintHistoryStore::Filters &filters,
                        const QString &destination, bool knownIncomplete);

private:
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};
