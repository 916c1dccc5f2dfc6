#include "NimbrelPrintStorage.h"

#include "api/ClientConfiguration.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QUuid>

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

int NimbrelPrintStorage::removeEndedRecoverySessions(const QString &currentSession)
{
    const auto folder = directory(recoveryFolder);
    if (!folder)
        return 0;
    int removed = 0;
    const QDir sessions(*folder);
    for (const QString &name : sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Only folders this store made (named by a UUID); anything else is left alone.
        if (name == currentSession || QUuid::fromString(name).isNull())
            continue;
        if (QDir(sessions.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}
