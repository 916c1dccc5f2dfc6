/*
 * Asks xdg-mime for the default program of each type name in turn, the MIME type before its
 * aliases, and stops at the first that has one. The queries run one after another as awaited
 * processes under a single time limit.
 */
#include "platform/DesktopOpener.h"

#include <QCoro/QCoroProcess>
#include <QDeadlineTimer>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

QStringList DesktopOpener::fileTypes(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The default type means that nothing specific was recognised; the empty list then makes
    // hasProgramFor() answer false without starting a process.
    if (!type.isValid() || type.isDefault())
        return {};
    return QStringList{type.name()} + type.aliases();
}

QCoro::Task<bool> DesktopOpener::hasProgramFor(QString path, int limitMs)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        co_return false;
    const QDeadlineTimer deadline(limitMs);
    const QStringList types = fileTypes(path);
    for (const QString &type : types) {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        auto starting = qCoro(process).start(tool, {QStringLiteral("query"), QStringLiteral("default"), type});
        const bool started = co_await std::move(starting);
        if (!started)
            co_return false;
        // The limit covers all the queries together: of 5000 ms, a first one that took 3000 leaves
        // 2000 for the next.
        auto finishing = qCoro(process).waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())));
        const bool finished = co_await std::move(finishing);
        if (!finished) {
            process.kill();
            process.waitForFinished(1000);
            co_return false;
        }
        // Success alone is not enough: the tool must also have printed a program's name.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
            !process.readAllStandardOutput().trimmed().isEmpty())
            co_return true;
    }
    co_return false;
}
