#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>

class AppUpdateService;
class QQuickWindow;

// What the process does before its window opens.
namespace ApplicationStartup {
// Turns off window restoration of an earlier run and deletes its saved-state folder.
void disableStateRestoration();
QString savedStateFolder();
// The folders the application keeps under the user's data, configuration and cache folders.
QStringList privateFolders();
// Takes what an earlier version left in them under the user's umask down to 0700 folders and
// 0600 files, once per installed version and build: this version makes every file private
// itself, and walking a large history on every start would keep the window waiting.
void protectPrivateFolders();
// The same for given folders: walks them unless the marker file names `installVersion`, then
// writes it there (0600). True when it walked.
bool protectPrivateFolders(const QStringList &folders, const QString &marker, const QString &installVersion);
// The marker of the application's folders, in the first of them.
QString privateModesMarker();
// Before any QML engine: compiled QML is never read from or written to disk. The application's
// own QML is compiled into the program; a compiled file from a cache folder would run as the
// application's code, and that folder is made under the user's umask, by whoever got there first.
void keepCompiledQmlOffDisk();
// Records an uncaught exception in the diagnostics log before the process ends.
void installUncaughtExceptionHandler();
// "<name>: <reason or unknown>\n<stack symbols, one per line>"
QString uncaughtExceptionMessage(const QString &name, const QString &reason, const QStringList &stackSymbols);
// After launch: starts the automatic update checks, unless the window opens the local capture
// test console for these arguments and bundle settings.
void startUpdateChecksAfterLaunch(AppUpdateService &updates, const QStringList &arguments,
                                  const QVariantMap &bundleConfiguration);

// Runs `work` once on the window's thread after the window's first frame, so that what the
// first sight of the window does not need stays off its way; at once without a window.
void afterFirstFrame(QQuickWindow *window, std::function<void()> work);

// Development builds with NIMBREL_STARTUP_TIMING=1: writes "startup <mark> <ms>" lines on standard
// error, the wall clock in milliseconds since 1970, so a measuring script can time the launch.
bool timingEnabled();
void markTiming(const char *mark);
// Marks the window's first frame, and the first frame that shows the item named `itemName`; when
// none has shown it `patience` after the first frame, marks "never-drawn-<name>" and stops looking.
// The default outlasts the measuring script's own wait (12 s) even on a loaded machine.
void markFramesOf(QQuickWindow *window, const QString &itemName,
                  std::chrono::milliseconds patience = std::chrono::seconds(30));
}
