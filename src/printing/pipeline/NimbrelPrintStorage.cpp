#include "NimbrelPrintStorage.h"

#include "api/ClientConfiguration.h"
#include "platform/AppPaths.h"
#include "platform/OwnerProcess.h"

#include <QDir>
#include <QUuid>

#include <cmath>

const QString NimbrelPrintStorage::recoveryFolder = QStringLiteral("ResolvedPrintRecovery");

std::optional<QString> NimbrelPrintStorage::directory(const QString &path)
{
    std::optional<QString> root = ClientConfiguration::environmentDataDirectory();
    if (!root) {
        const auto support = AppPaths::applicationSupportDirectory();
        if (!support)
            return std::nullopt;
        root = QDir(*support).filePath(QStringLiteral("Nimbrel"));
    }
    return QDir::cleanPath(QDir(*root).filePath(path));
}

QString NimbrelPrintStorage::sessionName(const QString &uuid, qint32 pid, double startedSeconds)
{
    return uuid + u'_' + QString::number(pid) + u'_' + QString::number(qint64(std::llround(startedSeconds * 1000.0)));
}

QString NimbrelPrintStorage::ownedSessionName()
{
    return sessionName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), OwnerProcess::currentPid(),
                       OwnerProcess::currentStartTime());
}

int NimbrelPrintStorage::removeEndedRecoverySessions(const QString &currentSession)
{
    const auto folder = directory(recoveryFolder);
    if (!folder)
        return 0;
    int removed = 0;
    const QDir sessions(*folder);
    for (const QString &name : sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name == currentSession)
            continue;
        // Only folders this store made: a UUID, with its owner's id and start time (folders of
        // older builds have none and their owner is long gone). Anything else is left alone.
        const QStringList parts = name.split(u'_');
        if (QUuid::fromString(parts.first()).isNull() || (parts.size() != 1 && parts.size() != 3))
            continue;
        if (parts.size() == 3) {
            bool pidRead = false, startRead = false;
            const qint32 pid = parts[1].toInt(&pidRead);
            const qint64 startedMs = parts[2].toLongLong(&startRead);
            if (!pidRead || !startRead)
                continue;
            if (OwnerProcess::isAlive(pid, double(startedMs) / 1000.0))
                continue;
        }
        if (QDir(sessions.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}
