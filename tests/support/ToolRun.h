#pragma once

// Runs a command-line tool of the system (the print scheduler's lpadmin, lpstat, pdfinfo…) and
// keeps its exit code and merged output; a tool that hangs is killed after a minute.

#include "support/ScaledWaits.h"

#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolResult {
    int exitCode = -1;
    QString output;
};

inline ToolResult runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(scaledWaitMs(60000))) {
        process.kill();
        process.waitForFinished(scaledWaitMs(5000));
        return {-1, QStringLiteral("timed out")};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}
