#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class MacAppUpdateService;

// What the process does before its window opens.
namespace ApplicationStartup {
// Turns off window restoration of an earlier run and deletes its saved-state folder.
void disableStateRestoration();
QString savedStateFolder();
// Records an uncaught exception in the diagnostics log before the process ends.
void installUncaughtExceptionHandler();
// "<name>: <reason or unknown>\n<stack symbols, one per line>"
QString uncaughtExceptionMessage(const QString &name, const QString &reason, const QStringList &stackSymbols);
// After launch: starts the automatic update checks, unless the window opens the local capture
// test console for these arguments and bundle settings.
void startUpdateChecksAfterLaunch(MacAppUpdateService &updates, const QStringList &arguments,
                                  const QVariantMap &bundleConfiguration);
}
