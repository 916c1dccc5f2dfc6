/*
 * Resolves the application's folders through QStandardPaths and QDir; nothing is created on disk
 * here. Only the application support folder can be replaced: a flag and a path shared by the whole
 * process, guarded by one mutex, stay in force until they are cleared.
 */
#include "AppPaths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex overrideMutex;
// Kept apart from the path because an empty replacement is itself an answer: the path alone could
// not tell "no such folder" from "not replaced".
bool overridden = false;
std::optional<QString> overrideDirectory;
} // namespace

std::optional<QString> AppPaths::applicationSupportDirectory()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (overridden)
            return overrideDirectory;
    }
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString AppPaths::cachesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString AppPaths::temporaryDirectory()
{
    // Qt gives an empty path for a TMPDIR that does not exist; files would then land in "/".
    const QString path = QDir::tempPath();
    return path.isEmpty() ? QStringLiteral("/tmp") : path;
}

void AppPaths::overrideApplicationSupportDirectoryForTesting(std::optional<QString> directory)
{
    QMutexLocker lock(&overrideMutex);
    overridden = true;
    overrideDirectory = std::move(directory);
}

void AppPaths::clearOverrideForTesting()
{
    QMutexLocker lock(&overrideMutex);
    overridden = false;
    overrideDirectory.reset();
}
