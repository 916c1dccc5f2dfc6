#include "LivePrintRecoveryDiagnostics.h"
#include "platform/PrivateFiles.h"

#include "printing/pipeline/NimbrelPrintStorage.h"
#include "printing/pipeline/PrintFileWorker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

const QString LivePrintRecoveryDiagnostics::folder = QStringLiteral("Diagnostics");
const QString LivePrintRecoveryDiagnostics::fileName = QStringLiteral("live-print.log");
const QString LivePrintRecoveryDiagnostics::previousFileName = QStringLiteral("live-print.previous.log");

namespace {
// The log as the file worker keeps it open between lines; touched on the worker thread only.
struct OpenLog {
    QString path;
    QFile file;

    void append(const QByteArray &line)
    {
        const auto directory = NimbrelPrintStorage::directory(LivePrintRecoveryDiagnostics::folder);
        if (!directory) {
            file.close();
            return;
        }
        const QDir dir(*directory);
        const QString wanted = dir.filePath(LivePrintRecoveryDiagnostics::fileName);
        // Reopened when the data root moved, or the file was moved aside or deleted under us.
        if (file.isOpen() && (path != wanted || !QFileInfo::exists(wanted)))
            file.close();
        if (!file.isOpen() && !open(wanted))
            return;
        // The size of the open file itself: someone else may have written to it.
        if (file.size() > LivePrintRecoveryDiagnostics::rotationBytes) {
            file.close();
            QFile::remove(dir.filePath(LivePrintRecoveryDiagnostics::previousFileName));
            if (!QFile::rename(wanted, dir.filePath(LivePrintRecoveryDiagnostics::previousFileName)) || !open(wanted))
                return;
        }
        if (file.write(line) != line.size() || !file.flush())
            file.close();
    }

    bool open(const QString &wanted)
    {
        path = wanted;
        if (!PrivateFiles::makeFolder(QFileInfo(wanted).path()))
            return false;
        if (!QFileInfo::exists(wanted)) {
            // A new log appears whole or not at all.
            QSaveFile created(wanted);
            if (!created.open(QIODevice::WriteOnly) || !created.commit())
                return false;
        }
        PrivateFiles::prepareFile(wanted);
        file.setFileName(wanted);
        return file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
};

// Never destroyed: the worker may still hold lines while statics go away at exit.
OpenLog &openLog()
{
    static OpenLog *log = new OpenLog;
    return *log;
}
} // namespace

void LivePrintRecoveryDiagnostics::record(const QString &candidateId, const QString &stage)
{
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    OpenLog &log = openLog();
    // Nobody waits for a line: it never holds up a snapshot write, and it is written out on the
    // worker, not on the print's own thread.
    PrintFileWorker::shared().postBackground([&log, at, candidateId, stage] {
        const QString time = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODate);
        log.append((time + QStringLiteral(" candidate=") + candidateId + QStringLiteral(" stage=") + stage + u'\n').toUtf8());
    });
}

void LivePrintRecoveryDiagnostics::waitForWrites() { PrintFileWorker::shared().waitForIdle(); }
