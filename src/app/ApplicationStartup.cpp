/*
 * Prepares the process before its window opens and times work around the window's first frames.
 * The early steps turn off window restoration, tighten the modes of the private folders, keep
 * compiled QML off disk and install a terminate handler that logs an uncaught exception before
 * aborting. The folder walk is skipped when a marker file already holds the installed version and
 * build. The later helpers hang on the window's `frameSwapped` signal, to postpone work or to
 * print timing marks in development builds.
 */
#include "ApplicationStartup.h"

#include "SubsystemEntryPoints.h"
#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <typeinfo>

namespace {
const QString quitKeepsWindowsKey = QStringLiteral("NSQuitAlwaysKeepsWindows");
const QString persistenceIgnoreKey = QStringLiteral("ApplePersistenceIgnoreState");
const char *const timingSwitch = "NIMBREL_STARTUP_TIMING";

// Captures at most 64 frames, innermost first, so the list starts with this function and the
// terminate handler.
QStringList stackSymbols()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    if (symbols) {
        for (int i = 0; i < count; ++i)
            lines.append(QString::fromLocal8Bit(symbols[i]));
        // `backtrace_symbols` allocates one block for the array and its strings, so only the array
        // is freed.
        free(symbols);
    }
    return lines;
}

QString currentExceptionName()
{
    const std::type_info *type = abi::__cxa_current_exception_type();
    // There is no current exception when `std::terminate` was reached another way, for example by
    // destroying a thread that is still joinable.
    if (!type)
        return QStringLiteral("std::terminate");
    int status = 0;
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    // If demangling fails, the mangled name is used: `St13runtime_error` would stay as it is
    // instead of becoming `std::runtime_error`.
    const QString name = QString::fromLocal8Bit(status == 0 && demangled ? demangled : type->name());
    free(demangled);
    return name;
}

[[noreturn]] void uncaughtExceptionHandler()
{
    QString reason;
    if (auto error = std::current_exception()) {
        try {
            // Rethrowing is the way to reach `what()` from an exception pointer. A type not
            // derived from `std::exception` leaves the reason empty, which the message shows as
            // "unknown".
            std::rethrow_exception(error);
        } catch (const std::exception &exception) {
            reason = QString::fromUtf8(exception.what());
        } catch (...) {
        }
    }
    // The record has to be complete before `std::abort`, which runs no destructors or exit
    // handlers; anything still queued would be lost.
    AppDiagnostics::recordSynchronously(
        ApplicationStartup::uncaughtExceptionMessage(currentExceptionName(), reason, stackSymbols()),
        QStringLiteral("Application"), QStringLiteral("uncaught-exception"), AppDiagnostics::Level::Error);
    std::abort();
}
} // namespace

QString ApplicationStartup::savedStateFolder()
{
    return QDir::homePath() + QStringLiteral("/Library/Saved Application State/") + BundleInfo::bundleIdentifier() +
           QStringLiteral(".savedState");
}

// The order matters: `privateModesMarker` puts its marker in the first folder. A location the
// system does not give is left out, so without an application support folder a later entry takes
// that place.
QStringList ApplicationStartup::privateFolders()
{
    QStringList folders;
    if (const auto support = AppPaths::applicationSupportDirectory()) {
        const QDir data(*support);
        // Print storage, recovery and the browser profiles; the development data root; seller centres.
        folders << data.filePath(QStringLiteral("Nimbrel")) << data.filePath(QStringLiteral("NimbrelClientMac"))
                << data.filePath(QStringLiteral("SellerCenter"));
    }
    // The data root may be one of the folders already listed; adding it twice would walk it twice.
    if (const auto root = ClientConfiguration::dataRootDirectory(); root && !folders.contains(*root))
        folders << *root;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty())
        folders << QDir(config).filePath(QStringLiteral("Nimbrel"));
    const QString caches = AppPaths::cachesDirectory();
    if (!caches.isEmpty())
        folders << QDir(caches).filePath(BundleInfo::bundleIdentifier());
    return folders;
}

QString ApplicationStartup::privateModesMarker()
{
    const QStringList folders = privateFolders();
    // Without a folder the marker is empty, and `protectPrivateFolders` then neither reads nor
    // writes a stamp.
    return folders.isEmpty() ? QString() : QDir(folders.first()).filePath(QStringLiteral(".private-modes"));
}

bool ApplicationStartup::protectPrivateFolders(const QStringList &folders, const QString &marker,
                                               const QString &installVersion)
{
    const QByteArray stamp = installVersion.toUtf8() + '\n';
    if (!marker.isEmpty()) {
        QFile done(marker);
        // Reads one byte more than the stamp, so a file that merely begins with it does not match.
        // For version 1.4 build 210 the file must hold exactly "1.4-210" and a newline.
        if (done.open(QIODevice::ReadOnly) && done.read(stamp.size() + 1) == stamp)
            return false;
    }
    PrivateFiles::tighten(folders);
    // Written only after a whole walk: a start that ends half way walks again next time.
    if (!marker.isEmpty() && PrivateFiles::makeFolder(QFileInfo(marker).path()) && PrivateFiles::prepareFile(marker)) {
        // When the marker cannot be prepared or opened, no current stamp is left and the next
        // start walks again. The result is still true, since the walk took place.
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(stamp);
    }
    return true;
}

void ApplicationStartup::protectPrivateFolders()
{
    const QVariantMap info = BundleInfo::infoDictionary();
    // The build is part of the stamp, so a new build of the same version walks again. A missing
    // key counts as empty text.
    const QString version = BundleInfo::stringValue(info, BundleInfo::versionKey).value_or(QString()) + u'-' +
                            BundleInfo::stringValue(info, BundleInfo::buildKey).value_or(QString());
    protectPrivateFolders(privateFolders(), privateModesMarker(), version);
}

void ApplicationStartup::disableStateRestoration()
{
    UserDefaults::standard().setValue(quitKeepsWindowsKey, false);
    UserDefaults::standard().setValue(persistenceIgnoreKey, true);
    // With an empty identifier the path would end in a bare ".savedState", a folder not named for
    // this application, so nothing is deleted then.
    if (!BundleInfo::bundleIdentifier().isEmpty())
        QDir(savedStateFolder()).removeRecursively(); // a missing folder is fine
}

void ApplicationStartup::keepCompiledQmlOffDisk()
{
    // Units compiled into the program are still used; only the cache folder is left alone. The
    // few documents compiled at run time are small. Forcing the cache would undo this.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    qunsetenv("QML_FORCE_DISK_CACHE");
}

// The handler is process-wide and replaces any set before. It also runs for an exception that
// leaves a `noexcept` function or a thread's entry function.
void ApplicationStartup::installUncaughtExceptionHandler() { std::set_terminate(uncaughtExceptionHandler); }

QString ApplicationStartup::uncaughtExceptionMessage(const QString &name, const QString &reason,
                                                     const QStringList &stackSymbols)
{
    QString message = name + QStringLiteral(": ") + (reason.isEmpty() ? QStringLiteral("unknown") : reason);
    message += u'\n';
    message += stackSymbols.join(u'\n');
    return message;
}

void ApplicationStartup::startUpdateChecksAfterLaunch(AppUpdateService &updates, const QStringList &arguments,
                                                      const QVariantMap &bundleConfiguration)
{
    if (ClientConfiguration::shouldOpenLocalLiveTest(arguments, bundleConfiguration))
        return;
    updates.startAutomaticChecks(5);
}

void ApplicationStartup::afterFirstFrame(QQuickWindow *window, std::function<void()> work)
{
    if (!window) {
        // Without a window the work runs before this function returns, on the caller's thread.
        work();
        return;
    }
    // The frame may be swapped on a render thread: the work is queued to the window's own.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, std::move(work),
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

bool ApplicationStartup::timingEnabled()
{
    // Evaluated once, so changing the variable later has no effect. The value must read as the
    // number 1: "true" converts to 0 and leaves timing off.
    static const bool enabled = !BundleInfo::isProduction() && qEnvironmentVariableIntValue(timingSwitch) == 1;
    return enabled;
}

void ApplicationStartup::markTiming(const char *mark)
{
    if (!timingEnabled())
        return;
    std::fprintf(stderr, "startup %s %lld\n", mark, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stderr);
}

void ApplicationStartup::markFramesOf(QQuickWindow *window, const QString &itemName, std::chrono::milliseconds patience)
{
    if (!timingEnabled() || !window)
        return;
    // The search walks the whole item tree after each frame: where the item never shows (a
    // remembered session opens Home) it would do so for the rest of the session.
    auto named = std::make_shared<QMetaObject::Connection>();
    // Each slot has to disconnect itself, but its connection handle exists only after `connect`
    // returns. The lambdas therefore share a handle that is filled in afterwards.
    auto first = std::make_shared<QMetaObject::Connection>();
    *first = QObject::connect(window, &QQuickWindow::frameSwapped, window, [first, named, window, itemName, patience] {
        // This slot is connected before the search below, so when the item is already in the first
        // frame, "first-frame" is still written ahead of its "drawn-" mark.
        markTiming("first-frame");
        QObject::disconnect(*first);
        QTimer::singleShot(patience, window, [named, itemName] {
            // The disconnect doubles as the test: it returns false when the search has already
            // ended itself, and otherwise stops the search here.
            if (!QObject::disconnect(*named))
                return; // drawn in time
            const QByteArray mark = QByteArrayLiteral("never-drawn-") + itemName.toUtf8();
            markTiming(mark.constData());
        });
    });
    *named = QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, itemName, named] {
        // The visual tree: what a loader made hangs below it there, whoever owns it.
        QList<QQuickItem *> pending{window->contentItem()};
        bool shown = false;
        while (!pending.isEmpty() && !shown) {
            QQuickItem *item = pending.takeLast();
            // `isVisible` also takes the parents into account, so an item under a hidden parent
            // does not count as shown.
            shown = item->objectName() == itemName && item->isVisible();
            pending.append(item->childItems());
        }
        if (!shown)
            return;
        const QByteArray mark = QByteArrayLiteral("drawn-") + itemName.toUtf8();
        markTiming(mark.constData());
        // Ends the search, so later frames no longer walk the tree, and tells the patience timer
        // that the item was found.
        QObject::disconnect(*named);
    });
}
