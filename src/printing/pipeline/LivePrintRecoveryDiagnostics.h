#pragma once

#include <QString>

// The plain-text log of the stages a live comment's print passes through ("Diagnostics/live-print.log"
// under the print data root). Best effort: never reports an error. Safe from any thread; lines are
// written in order on the print file worker, to a log kept open between them.
class LivePrintRecoveryDiagnostics {
public:
    static void record(const QString &candidateId, const QString &stage);
    // Blocks until every line recorded so far is in the file.
    static void waitForWrites();

    static const QString folder;
    static const QString fileName;
    static const QString previousFileName;
    // A log larger than this is moved aside before the next line.
    static constexpr qint64 rotationBytes = 2 * 1024 * 1024;
};
