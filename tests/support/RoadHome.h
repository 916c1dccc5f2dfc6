#pragma once

// A road test's home for the process-wide objects: user defaults, the application folder and the
// print jobs' folder, all under the test's own temporary folder. Call it before the process-wide
// print objects are made: they read these on first use. Header-only: the programs that include
// it link the printing layer.

#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterService.h"

#include <QDir>
#include <QTemporaryDir>

// False when the jobs' folder could not be made.
[[nodiscard]] inline bool useRoadHome(const QTemporaryDir &home)
{
    UserDefaults::standard().useFileForTesting(home.filePath(QStringLiteral("defaults.ini")));
    AppPaths::overrideApplicationSupportDirectoryForTesting(home.filePath(QStringLiteral("support")));
    const QString jobs = home.filePath(QStringLiteral("jobs"));
    if (!QDir().mkpath(jobs))
        return false;
    static_cast<CupsPrinterService *>(PrinterService::shared().driverService())->setTemporaryFolderForTesting(jobs);
    return true;
}
