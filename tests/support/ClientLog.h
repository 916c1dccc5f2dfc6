#pragma once
// The client log the application writes in the test's home, read and cleared by API tests.
#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace ClientLog {
inline QString path() { return QDir(*ClientConfiguration::dataRootDirectory()).filePath(QStringLiteral("Logs/client.log")); }

// What the log holds once every line written so far is on disk.
inline QString read()
{
    AppDiagnostics::flush();
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline void clear() { QFile::remove(path()); }
} // namespace ClientLog
