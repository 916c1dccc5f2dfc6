/*
 * Works out where print data lives on disk and names and clears session folders there, leaving
 * process ownership to OwnerProcess.
 */
#include "NimbrelPrintStorage.h"

#include "api/ClientConfiguration.h"
#include "platform/AppPaths.h"
#include "platform/OwnerProcess.h"

#include <QDir>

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
    // cleanPath folds "." and ".." and doubled separators, so one folder has one spelling.
    return QDir::cleanPath(QDir(*root).filePath(path));
}

QString NimbrelPrintStorage::sessionName(const QString &uuid, qint32 pid, double startedSeconds)
{
    return OwnerProcess::stampedName(uuid, pid, startedSeconds);
}

QString NimbrelPrintStorage::ownedSessionName() { return OwnerProcess::ownedStampedName(); }

// Without a data root there is nothing to clear and the count is 0. The final argument lets
// folders whose name carries no owner be removed too.
int NimbrelPrintStorage::removeEndedRecoverySessions(const QString &currentSession)
{
    const auto folder = directory(recoveryFolder);
    if (!folder)
        return 0;
    // Folders of older builds name no owner, and their owner is long gone.
    return OwnerProcess::removeEndedFolders(*folder, QString(), currentSession, true);
}
