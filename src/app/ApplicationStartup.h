#pragma once

#include <QString>
#include <QStringList>

// What the process does before its window opens.
namespace ApplicationStartup {
// Turns off window restoration of an earlier run and deletes its saved-state folder.
void disableStateRestoration();
QString savedStateFolder();
// Records an uncaught exception in the diagnostics log before the process ends.
void installUncaughtExceptionHandler();
// "<name>: <reason or unknown>\n<stack symbols, one per line>"
QString uncaughtExceptionMessage(const QString &name, const QString &reason, const QStringList &stackSymbols);
}
