// Records the way the application does, then ends; tst_diagnostics reads what it left behind.
//   uncaught        : an exception nobody catches, with the application's handler installed
//   terminate       : std::terminate without an exception
//   no-data-folder  : one record on a machine without an application support folder
#include "api/AppDiagnostics.h"
#include "app/ApplicationStartup.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <exception>
#include <stdexcept>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    if (mode == u"uncaught" || mode == u"terminate") {
        ApplicationStartup::installUncaughtExceptionHandler();
        if (mode == u"uncaught")
            throw std::runtime_error("helper failure Cookie: sid=abc");
        std::terminate();
    }
    if (mode == u"no-data-folder") {
        AppPaths::overrideApplicationSupportDirectoryForTesting(std::nullopt);
        AppDiagnostics::record(QStringLiteral("recorded without a data folder"), QStringLiteral("Helper"),
                               QStringLiteral("no-data-folder"));
        AppDiagnostics::flush();
        return 0;
    }
    return 2;
}
