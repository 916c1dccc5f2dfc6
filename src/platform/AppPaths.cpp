#include "AppPaths.h"

#include <QDir>
#include <QStandardPaths>

std::optional<QString> AppPaths::applicationSupportDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString AppPaths::cachesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString AppPaths::temporaryDirectory() { return QDir::tempPath(); }
