/*
 * Finds, downloads, checks and opens new packages of the application, and publishes state, status
 * text and a prompt along the way. A check fetches the feed, picks a newer release, reuses or
 * downloads its package, validates it and ends in applyReadyState, which chooses between deferred,
 * busy and ready. Opening validates the package again while copying it, then hands the copy to the
 * desktop. Checks and openings share one in-flight flag, so neither starts during the other. The
 * automatic loop and the prompt timer are detached coroutines, each stopped through its own
 * cancellation token.
 */
#include "AppUpdateService.h"

#include "AppUpdateBuildSettings.h"
#include "AppUpdateError.h"
#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"
#include "core/AppText.h"
#include "platform/BundleInfo.h"
#include "platform/DesktopOpener.h"
#include "platform/NotificationCenter.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cxxabi.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <typeinfo>

namespace {
// Stored packages start with this, and both cleanups delete only files that do. After a change
// here, packages stored under the old prefix are no longer found by them.
const QString packagePrefix = QStringLiteral("NimbrelClientMac-");
// Lower case, because packagePath compares it with the lower-cased extension of the download
// address.
const QString packageExtension = QStringLiteral("deb");
// Has to stay equal to the suffix in Ed25519MacAppUpdatePackageTrustValidator::signaturePath:
// signatures are moved and removed under this name.
const QString signatureSuffix = QStringLiteral(".sig");
const QString updatesFolder = QStringLiteral("Updates");
// Where the copy handed to the desktop's opener lives, inside the download folder.
const QString openedFolder = QStringLiteral("Opening");
const QString diagnosticsSource = QStringLiteral("MacAppUpdateService");
const QString cachedValidationStage = QStringLiteral("cached-package-validation");

const QString enabledText = QStringLiteral("自动检查更新已开启");
const QString notConfiguredText = QStringLiteral("尚未配置 nimbrel 更新服务");
const QString checkingText = QStringLiteral("正在检查更新…");
const QString latestText = QStringLiteral("当前已是最新版本 ");
// In the templates filled by releaseText, {0} is the version and {1} the build.
const QString foundTemplate = QStringLiteral("发现新版本 {0}（构建 {1}），正在后台下载…");
const QString cancelledText = QStringLiteral("已取消检查更新");
const QString otherFailureText = QStringLiteral("暂时无法完成更新，请检查网络后重试");
const QString labelTemplate = QStringLiteral("新版本 {0}（构建 {1}）");
// The number of hours is plain text and is not computed from snoozeSeconds, so the two have to be
// changed together.
const QString deferredTemplate = QStringLiteral("新版本 {0}（构建 {1}） 已下载，将在 12 小时后再次提醒");
const QString busyReadyTemplate = QStringLiteral("新版本 {0}（构建 {1}） 已下载，业务任务结束后可安装");
const QString readyTemplate = QStringLiteral("新版本 {0}（构建 {1}） 已下载，可打开安装包");
const QString busyOpeningText = QStringLiteral("业务任务正在执行，请结束后再打开更新安装包");
const QString invalidatedText = QStringLiteral("更新安装包已失效，请重新下载");
const QString openedText = QStringLiteral("已打开新版本安装包，请按提示完成安装");
const QString notOpenedText = QStringLiteral("无法打开更新安装包，请稍后重试");
// Here {0} is a whole path, already quoted by shellQuoted.
const QString noOpenerTemplate = QStringLiteral("系统中没有可以打开安装包的程序。请在终端中运行：sudo apt install {0}");
const QString openTitle = QStringLiteral("打开安装包");
const QString checkingTitle = QStringLiteral("正在检查");
const QString downloadingTitle = QStringLiteral("正在下载");
const QString checkTitle = QStringLiteral("检查更新");
const QString promptTitleTemplate = QStringLiteral("新版本 {0}（构建 {1}） 已下载");

// 365 days. Longer waits are cut to this before they are converted to milliseconds.
constexpr double maximumSleepSeconds = 31'536'000;
// Lower bound of the pause between automatic checks, so that an overdue check or a tiny interval
// cannot make the loop spin.
constexpr double minimumLoopDelaySeconds = 60;
// After a failed check the loop comes back in 15 minutes, or sooner if its own interval is
// shorter.
constexpr double failureRetrySeconds = 900;
// While the busy gate reports work, readiness is looked at again every minute, which also covers a
// service without a gate notification.
constexpr double busyRetrySeconds = 60;

// Whole sentences, so that each is one catalog entry in every language.
QString releaseText(const QString &pattern, const AppUpdateRelease &release)
{
    return AppText::fill(pattern, {release.version, release.build});
}

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The path with "." and ".." gone and every symbolic link of its existing part resolved; a part
// that does not exist yet is kept as written.
QString resolvedPath(const QString &path)
{
    // Strips parts from the end until something exists, collecting them in `rest`. With /a/link
    // leading to /b and nothing below it, "/a/link/new/x" ends as existing "/a/link" and rest
    // "/new/x", which gives "/b/new/x".
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        // Nothing below the root exists, so there is no link to resolve and the cleaned path is
        // the answer.
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + rest);
}

// The signature goes with its package, so that none is left behind to be paired with a later file
// of the same name. Needs no member of the service, which lets checkAndDownload call it after the
// service is gone.
void removePackageFiles(const QString &path)
{
    QFile::remove(path); // a failed removal is ignored
    QFile::remove(path + signatureSuffix);
}

QString unqualifiedTypeName(const std::exception &error)
{
    // The name of the error's dynamic type without its namespaces: "std::runtime_error" becomes
    // "runtime_error". If demangling fails, the raw name is used instead.
    int status = 0;
    char *demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(error).name());
    // The demangler allocates the name with malloc, so it is released with free, which also
    // accepts the null pointer of a failure.
    free(demangled);
    return name.section(QStringLiteral("::"), -1);
}

QString describe(const std::exception &error)
{
    // An AppError carries a text meant for the user; other exceptions have only what().
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->userMessage();
    return QString::fromUtf8(error.what());
}

// What the worker thread brings back from AppUpdatePackage::inspect. `inspection` has meaning only
// when `sizeMismatch` is false and `failure` is empty, so packageIsValid looks at those two first.
struct InspectionResult {
    AppUpdatePackage::Inspection inspection;
    bool sizeMismatch = false;
    QString failure;
};

// The path as one word of a shell command line, whatever it holds.
QString shellQuoted(const QString &path)
{
    // Inside single quotes the shell leaves everything alone but the quote itself, so each quote
    // closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

using FolderFault = AppUpdateError::FolderFault;
const QString folderStage = QStringLiteral("folder");

// The refusal, logged with the folder and its fault, as the merchant is told it.
AppUpdateError folderRefusal(AppUpdateError::Code code, const QString &folder, FolderFault fault)
{
    AppDiagnostics::record(QStringLiteral("Unsafe update folder refused: %1 (%2)")
                               .arg(folder.isEmpty() ? QStringLiteral("none") : folder,
                                    AppUpdateError::faultDescription(fault)),
                           diagnosticsSource, folderStage, AppDiagnostics::Level::Error);
    return AppUpdateError(code, folder, fault);
}

[[noreturn]] void refuseDownloadFolder(const QString &folder, FolderFault fault)
{
    throw folderRefusal(AppUpdateError::Code::unsafeDownloadFolder, folder, fault);
}

// Creates the folder 0700 if it is missing; refuses one that is not the user's own or that others
// may write to (someone else could put or swap packages there). A folder of ours readable by
// others is closed.
void ensurePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // An empty path means that no cache location was found; there is no folder to name in the
    // message.
    if (path.isEmpty())
        refuseDownloadFolder(path, FolderFault::none);
    // An entry that already exists is accepted here and judged by the checks below, like a folder
    // made just now. mkdir makes one level only, so the parent has to exist.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        refuseDownloadFolder(path, FolderFault::cannotCreate);
    struct stat status {};
    // stat follows links, so a link to a folder is judged by its target; the folders along the
    // link are the business of unsafeFolderInChain.
    if (::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        refuseDownloadFolder(path, FolderFault::notAFolder);
    if (status.st_uid != ::geteuid())
        refuseDownloadFolder(path, FolderFault::notYours);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refuseDownloadFolder(path, FolderFault::othersMayWrite);
    // Compares the permission bits alone: 0755 is changed to 0700, while a folder already at 0700
    // is left untouched.
    if ((status.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        refuseDownloadFolder(path, FolderFault::cannotClose);
}

// What keeps a file from being a regular file of this user's that nobody else may change.
std::optional<FolderFault> fileFault(const QString &path)
{
    struct stat status {};
    // lstat does not follow links, so a symbolic link is refused as not a regular file even when
    // its target would pass.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return FolderFault::notAFile;
    if (status.st_uid != ::geteuid())
        return FolderFault::notYours;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return FolderFault::othersMayWrite;
    return std::nullopt;
}

// What keeps a folder from being one nobody but this user (or root) can change: owned by one of
// them, and writable by others only when its sticky bit keeps them from renaming or removing what
// is not theirs (as /tmp).
std::optional<FolderFault> folderFault(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return FolderFault::notAFolder;
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return FolderFault::notYours;
    // Mode 1777 passes because of the sticky bit; 0777 and 0775 are refused.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        return FolderFault::othersMayWrite;
    return std::nullopt;
}

// A refused folder with the reason, so that the message can name the folder at fault rather than
// the path that was asked about.
struct FaultyFolder {
    QString path;
    FolderFault fault;
};

// The first folder another user could swap, from the root down, along the path as written and
// along where each of its links leads; none when every one holds safely. A package path is named
// to the merchant (who runs it as root) only without one.
std::optional<FaultyFolder> unsafeFolderInChain(const QString &path)
{
    const QString written = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList checked;
    // Takes one more part of the path in each round: "/home/u/x" is looked at as "/home",
    // "/home/u" and "/home/u/x". The last round finds no further slash, uses the whole path and
    // ends the loop with `end` at -1.
    for (qsizetype end = 0; end >= 0;) {
        end = written.indexOf(u'/', end + 1);
        const QString prefix = end < 0 ? written : written.left(end);
        const QString canonical = QFileInfo(prefix).canonicalFilePath();
        // A part that does not exist, or a link that leads nowhere, has no canonical path; it is
        // refused rather than skipped.
        if (canonical.isEmpty())
            return FaultyFolder{prefix, FolderFault::notAFolder};
        // Climbs from the resolved folder to the root, so the parents of a link's target are
        // judged as well as the parents of the link.
        for (QString folder = canonical;; folder = QFileInfo(folder).path()) {
            // Successive prefixes share their ancestors, and the list saves judging a folder
            // twice.
            if (!checked.contains(folder)) {
                if (const auto fault = folderFault(folder))
                    return FaultyFolder{folder, *fault};
                checked.append(folder);
            }
            if (folder == u"/")
                break;
        }
    }
    return std::nullopt;
}
} // namespace

// Construction

AppUpdateService::Dependencies AppUpdateService::standardDependencies()
{
    // One reading of the dictionary serves the version, the build and the installation test, so
    // the three agree. The feed address, download folder, busy gate and gate notification are not
    // set here: the constructor has fallbacks for the first three, and an empty notification name
    // turns the observing off.
    const QVariantMap info = BundleInfo::infoDictionary();
    Dependencies dependencies;
    dependencies.currentVersion = AppUpdateConfiguration::currentVersion(info);
    dependencies.currentBuild = AppUpdateConfiguration::currentBuild(info);
    dependencies.architecture = AppUpdateArchitectures::running();
    dependencies.isInstalled = AppUpdateConfiguration::isPackagedApplication(
        QCoreApplication::applicationFilePath(), QString::fromUtf8(nimbrel::updates::installedExecutable), info);
    dependencies.transport = std::make_shared<NetworkMacAppUpdateTransport>();
    dependencies.packageTrustValidator = std::make_shared<Ed25519MacAppUpdatePackageTrustValidator>(
        Ed25519MacAppUpdatePackageTrustValidator::builtInPublicKey());
    dependencies.preferences = std::make_shared<UserDefaultsMacAppUpdatePreferences>(
        UserDefaults::standard(), UserDefaultsMacAppUpdatePreferences::standardPrefix);
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    dependencies.openURL = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    dependencies.hasOpener = [](QString path) { return DesktopOpener::hasProgramFor(std::move(path)); };
    dependencies.sleep = &AppUpdateService::systemSleep;
    return dependencies;
}

QString AppUpdateService::defaultDownloadDirectory()
{
    // Without a cache folder there is no download folder: a shared one (under /tmp) could be
    // prepared by someone else.
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The empty result is kept as it is; ensureDownloadFolder refuses it once a check starts.
    if (caches.isEmpty())
        return QString();
    return QDir(caches).filePath(BundleInfo::bundleIdentifier() + u'/' + updatesFolder);
}

QCoro::Task<void> AppUpdateService::systemSleep(double seconds, CancellationToken cancellation)
{
    // QTimer counts in int milliseconds (about 24 days): longer sleeps go in steps of a day.
    constexpr qint64 stepMs = 24LL * 60 * 60 * 1000;
    // Negative input becomes zero and returns at once. A wait of 90,000 seconds (25 hours) takes
    // two rounds, one of 24 hours and one of 1 hour.
    qint64 remainingMs = static_cast<qint64>(std::llround(std::clamp(seconds, 0.0, maximumSleepSeconds) * 1000));
    while (remainingMs > 0 && !cancellation.isCancelled()) {
        const qint64 step = std::min(remainingMs, stepMs);
        QTimer timer;
        timer.setSingleShot(true);
        QPointer<QTimer> guard(&timer);
        // Cancelling does not stop the timer but makes it fire on the next turn of the event loop,
        // so the wait below ends normally and the loop condition sees the cancellation. The call
        // is queued to reach the timer in its own thread, and the guard covers a timer that is
        // gone by then.
        const auto registration = cancellation.onCancel([guard] {
            QMetaObject::invokeMethod(
                guard, [guard] { if (guard) guard->start(0); }, Qt::QueuedConnection);
        });
        timer.start(static_cast<int>(step));
        // The timer's own awaiter: a wait on its timeout signal binds Qt's private-signal tag to a null
        // reference.
        co_await qCoro(&timer).waitForTimeout();
        // Counts the whole step even when a cancellation cut it short, which does no harm because
        // the loop ends then anyway.
        remainingMs -= step;
    }
}

// Takes over the dependencies and fills the gaps: the default feed for the architecture, the
// default download folder, the system clock and sleep, and a gate that is never busy. The opener
// functions and the notification name may stay empty, and the code that uses them checks for that.
// Nothing is fetched until startAutomaticChecks or a check is called.
AppUpdateService::AppUpdateService(Dependencies dependencies, QObject *parent)
    : QObject(parent),
      m_currentVersion(std::move(dependencies.currentVersion)),
      m_currentBuild(std::move(dependencies.currentBuild)),
      m_architecture(dependencies.architecture),
      m_isInstalled(dependencies.isInstalled),
      m_feedURL(dependencies.feedURL.value_or(AppUpdateConfiguration::defaultFeedURL(dependencies.architecture))),
      m_transport(std::move(dependencies.transport)),
      m_packageTrustValidator(std::move(dependencies.packageTrustValidator)),
      m_preferences(std::move(dependencies.preferences)),
      m_downloadDirectory(dependencies.downloadDirectory.value_or(defaultDownloadDirectory())),
      m_now(dependencies.now ? std::move(dependencies.now) : [] { return QDateTime::currentDateTimeUtc(); }),
      m_busyGate(dependencies.busyGate ? std::move(dependencies.busyGate) : [] { return false; }),
      m_openURL(std::move(dependencies.openURL)),
      m_hasOpener(std::move(dependencies.hasOpener)),
      m_sleep(dependencies.sleep ? std::move(dependencies.sleep) : Sleeper(&AppUpdateService::systemSleep)),
      m_businessGateNotification(std::move(dependencies.businessGateNotification))
{
    // Written straight to the fields: the object is still being built, so there is nobody to
    // receive a change signal.
    if (m_isInstalled) {
        m_state = State::idle;
        m_statusText = enabledText;
    } else {
        m_state = State::unsupported;
        m_statusText = AppUpdateError::message(AppUpdateError::Code::unsupportedInstallation);
    }
}

AppUpdateService::~AppUpdateService()
{
    // Wakes the loop and the prompt timer from their sleep so that they end soon. They hold a
    // QPointer and their own copy of the sleeper, so they can finish after the service is gone.
    if (m_automaticChecks)
        m_automaticChecks->cancel();
    if (m_promptSchedule)
        m_promptSchedule->cancel();
}

// Published values

void AppUpdateService::setState(State state, QDateTime deferredUntil)
{
    // The deferral time is part of the state: a second snooze with a later end still signals a
    // change. Callers that give no time clear the old one, so it does not outlive the deferred
    // state.
    if (m_state == state && m_deferredUntil == deferredUntil)
        return;
    m_state = state;
    m_deferredUntil = deferredUntil;
    Q_EMIT stateChanged();
}

void AppUpdateService::setStatusText(const QString &text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    Q_EMIT statusTextChanged();
}

void AppUpdateService::setAvailableRelease(std::optional<AppUpdateRelease> release)
{
    // The setters signal real changes only. This one and setDownloadedPackagePath also signal
    // canSnooze, since a snooze needs both a release and its package.
    if (m_availableRelease == release)
        return;
    m_availableRelease = std::move(release);
    Q_EMIT availableReleaseChanged();
    Q_EMIT canSnoozeChanged();
}

void AppUpdateService::setDownloadedPackagePath(std::optional<QString> path)
{
    if (m_downloadedPackagePath == path)
        return;
    // Stored before the signals go out, so that a receiver reading the property back gets the new
    // value.
    m_downloadedPackagePath = std::move(path);
    Q_EMIT downloadedPackageChanged();
    Q_EMIT canSnoozeChanged();
}

void AppUpdateService::setPrompt(std::optional<AppUpdatePrompt> prompt)
{
    // The comparison covers the problem text too, as failOpening relies on: it puts back the same
    // prompt with a problem added, and that has to reach the view.
    if (m_prompt == prompt)
        return;
    m_prompt = std::move(prompt);
    Q_EMIT promptChanged();
}

void AppUpdateService::setOperationInFlight(bool inFlight)
{
    if (m_operationInFlight == inFlight)
        return;
    m_operationInFlight = inFlight;
    Q_EMIT operationInFlightChanged();
}

QVariant AppUpdateService::availableReleaseValue() const
{
    // No release gives an empty variant, which a view can tell from a map.
    if (!m_availableRelease)
        return {};
    return QVariantMap{{QStringLiteral("version"), m_availableRelease->version},
                       {QStringLiteral("build"), m_availableRelease->build},
                       {QStringLiteral("releaseNotes"), m_availableRelease->releaseNotes}};
}

QVariant AppUpdateService::prompt() const
{
    if (!m_prompt)
        return {};
    return QVariantMap{{QStringLiteral("id"), m_prompt->id},
                       {QStringLiteral("version"), m_prompt->release.version},
                       {QStringLiteral("build"), m_prompt->release.build},
                       {QStringLiteral("releaseNotes"), m_prompt->release.releaseNotes},
                       {QStringLiteral("title"), promptTitle(m_prompt->release)},
                       {QStringLiteral("problem"), m_prompt->problem}};
}

QString AppUpdateService::actionTitle() const
{
    // Lists every state without a default, so that the compiler can warn when a new one has no
    // title. The three states that hold a downloaded package offer to open it.
    switch (m_state) {
    case State::deferred:
    case State::ready:
    case State::busy:
        return openTitle;
    case State::checking:
        return checkingTitle;
    case State::downloading:
        return downloadingTitle;
    case State::idle:
    case State::unsupported:
    case State::latest:
    case State::failed:
        break;
    }
    return checkTitle;
}

QString AppUpdateService::releaseLabel(const AppUpdateRelease &release)
{
    return releaseText(labelTemplate, release);
}

QString AppUpdateService::promptTitle(const AppUpdateRelease &release)
{
    // The filled text is looked up as a whole when drawn.
    return releaseText(promptTitleTemplate, release);
}

// Automatic checks

void AppUpdateService::startAutomaticChecks(double initialDelaySeconds, std::optional<double> intervalSeconds)
{
    // The token stays set once the loop has started, so a second call changes nothing, not even
    // the interval.
    if (m_automaticChecks)
        return;
    // A download that a quit or a crash cut short is never resumed: its partial files go.
    AppUpdateTransport::removeEndedPartials(m_downloadDirectory);
    // Comes after the removal of partial files, which therefore also happens in a copy that cannot
    // update itself.
    if (!m_isInstalled || !ClientConfiguration::isConfigured(m_feedURL))
        return;
    startObservingBusinessGate();
    m_automaticChecks = CancellationToken();
    // The coroutine runs in this call up to its first real wait, so without an initial delay the
    // first check starts right here. Letting go of the task does not stop it; only the token or
    // the end of the service does.
    auto loop = runAutomaticChecks(QPointer<AppUpdateService>(this), initialDelaySeconds,
                                   intervalSeconds.value_or(defaultIntervalSeconds), *m_automaticChecks, m_sleep);
    Q_UNUSED(loop);
}

std::optional<QDateTime> AppUpdateService::pastLastSuccessfulCheck(const QDateTime &now) const
{
    // A time in the future, as after the clock was set back, counts as no check at all. Otherwise
    // automatic checks would be held off until the clock had caught up.
    auto last = m_preferences->lastSuccessfulCheck();
    if (last && *last > now)
        return std::nullopt;
    return last;
}

// Checks, works out the pause and sleeps until cancelled or until the service is gone. It takes
// all it needs by value and reaches the service only through `self`, because the service may be
// destroyed during a wait.
QCoro::Task<void> AppUpdateService::runAutomaticChecks(QPointer<AppUpdateService> self, double initialDelay,
                                                          double interval, CancellationToken cancellation, Sleeper sleep)
{
    if (initialDelay > 0) {
        auto first = sleep(std::min(initialDelay, maximumSleepSeconds), cancellation);
        co_await std::move(first);
    }
    for (;;) {
        // Asked again after each wait: a cancelled sleep returns normally, so this test is what
        // ends the loop.
        if (cancellation.isCancelled() || !self)
            co_return;
        auto check = self->checkAndDownload(false, cancellation);
        co_await std::move(check);
        if (cancellation.isCancelled() || !self)
            co_return;
        double delay = interval;
        if (self->m_state == State::failed) {
            // For an interval of 3600 seconds the retry comes after 900; for one of 300 it stays
            // at 300.
            delay = interval > failureRetrySeconds ? failureRetrySeconds : interval;
        } else {
            const QDateTime now = self->m_now();
            // Counts from the start of the last good check, which may be one the user asked for.
            // With an interval of 3600 seconds and a check begun 600 seconds ago, the pause is
            // 3000. Without such a time the whole interval is used.
            if (const auto last = self->pastLastSuccessfulCheck(now))
                delay = interval - static_cast<double>(last->msecsTo(now)) / 1000.0;
        }
        // An overdue check gives a negative delay, which becomes 60 seconds here.
        delay = std::clamp(delay, minimumLoopDelaySeconds, maximumSleepSeconds);
        auto pause = sleep(delay, cancellation);
        co_await std::move(pause);
    }
}

// Checking and downloading

void AppUpdateService::startCheckAndDownload()
{
    // For callers that cannot await. The check goes on after the task object is dropped, and its
    // outcome shows in the published values.
    auto task = checkAndDownload(true);
    Q_UNUSED(task);
}

QCoro::Task<void> AppUpdateService::checkAndDownload(bool userInitiated, CancellationToken cancellation)
{
    // Runs one check from the feed to a stored package. The outcome is published rather than
    // returned: failures end in the failed state and do not reach the caller. Missing
    // configuration is reported ahead of a missing installation.
    if (!ClientConfiguration::isConfigured(m_feedURL)) {
        setState(State::unsupported);
        setStatusText(notConfiguredText);
        co_return;
    }
    if (!m_isInstalled) {
        setState(State::unsupported);
        setStatusText(AppUpdateError::message(AppUpdateError::Code::unsupportedInstallation));
        co_return;
    }
    // A second call leaves quietly and does not wait for the running one, so state and text remain
    // those of the first.
    if (m_operationInFlight)
        co_return;
    // Set before the first wait, so that no other check or opening can slip in. Every way out
    // below has to clear it, except where the service itself is gone.
    setOperationInFlight(true);
    // This start time is what gets stored on success, so the time a long download takes does not
    // push back the next check.
    const QDateTime started = m_now();
    if (!userInitiated) {
        const auto last = pastLastSuccessfulCheck(started);
        // An automatic check is dropped while the last good one is younger than
        // defaultIntervalSeconds, however short the loop's own interval is. State and text stay as
        // they were. A check the user asked for skips this test.
        if (last && last->msecsTo(started) < static_cast<qint64>(defaultIntervalSeconds * 1000)) {
            setOperationInFlight(false);
            co_return;
        }
    }

    QPointer<AppUpdateService> self(this);
    // The download in hand, until it is stored: every failure removes it with its signature.
    std::optional<QString> download;
    // The exception is kept and handled after the block, so that the download is removed first,
    // even when the service is gone and nothing can be published.
    std::exception_ptr failure;
    try {
        setState(State::checking);
        setStatusText(checkingText);
        // Comes before the fetch, so that an unusable folder is reported without any network
        // traffic.
        ensureDownloadFolder();
        auto fetch = m_transport->fetch(m_feedURL, cancellation);
        const AppUpdateDataResponse answer = co_await std::move(fetch);
        // The service was destroyed during the wait. Its members, the in-flight flag among them,
        // must not be touched any more.
        if (!self)
            co_return;
        // A cancellation may arrive while an answer is already on its way; this keeps such an
        // answer from being used.
        cancellation.throwIfCancelled();
        if (!isSuccessStatus(answer.statusCode))
            throw AppUpdateError(AppUpdateError::Code::invalidResponse);
        const auto releases = AppUpdateFeedParser::releases(answer.data, m_feedURL, m_architecture);
        const auto newest = AppUpdateFeedParser::newestRelease(releases, m_currentVersion, m_currentBuild);

        // Nothing newer is a success too: whatever was held for an earlier release is dropped and
        // the time is stored. Prompt and timer go with the package, as they would otherwise offer
        // a file that the cleanup deletes.
        if (!newest) {
            setAvailableRelease(std::nullopt);
            setDownloadedPackagePath(std::nullopt);
            setPrompt(std::nullopt);
            cancelPromptRefresh();
            cleanupCachedPackages(std::nullopt);
            setState(State::latest);
            setStatusText(latestText + m_currentVersion);
            m_preferences->setLastSuccessfulCheck(started);
            setOperationInFlight(false);
            co_return;
        }
        // Path, prompt and timer belong to the release held so far and must not be carried over to
        // another. They are cleared before the new release is published, so a view does not pair
        // it with the old package.
        if (!m_availableRelease || m_availableRelease->key() != newest->key()) {
            setDownloadedPackagePath(std::nullopt);
            setPrompt(std::nullopt);
            cancelPromptRefresh();
            cleanupCachedPackages(std::nullopt);
        }
        setAvailableRelease(newest);

        const auto cached = packagePath(*newest);
        // A file with the right name proves nothing: it goes through the same validation as a
        // fresh download, and only then is the download skipped.
        if (cached && QFileInfo::exists(*cached)) {
            bool valid = false;
            try {
                auto validation = packageIsValid(*cached, *newest);
                valid = co_await std::move(validation);
            } catch (const CancellationError &) {
                // A cancellation must end the check. Caught as an ordinary error below, it would
                // count as a bad file and start a download.
                throw;
            } catch (const std::exception &error) {
                // A bad cached package is no failure of the check: the reason is logged, `valid`
                // stays false, and the package is fetched anew.
                AppDiagnostics::record(unqualifiedTypeName(error) + u": "_qs + describe(error), diagnosticsSource,
                                       cachedValidationStage, AppDiagnostics::Level::Error);
            }
            if (!self)
                co_return;
            cancellation.throwIfCancelled();
            if (valid) {
                setDownloadedPackagePath(*cached);
                applyReadyState(*newest);
                m_preferences->setLastSuccessfulCheck(started);
                setOperationInFlight(false);
                co_return;
            }
            // Package and signature both go, so the new download is not mixed with remains of the
            // old one.
            removePackageFiles(*cached);
        }

        setState(State::downloading);
        setStatusText(releaseText(foundTemplate, *newest));
        auto transfer = m_transport->download(newest->downloadURL, m_downloadDirectory, newest->size, cancellation);
        const AppUpdateDownloadResponse received = co_await std::move(transfer);
        // Noted before any test, so that from here on a bad status, a cancellation or a failed
        // validation removes the files.
        download = received.temporaryPath;
        if (!self) {
            // Removed here because this return skips the cleanup after the try block.
            removePackageFiles(*download);
            co_return;
        }
        cancellation.throwIfCancelled();
        // Checked before the validation, so that an error page is reported as a bad response and
        // not as a damaged package.
        if (!isSuccessStatus(received.statusCode))
            throw AppUpdateError(AppUpdateError::Code::invalidResponse);
        auto validation = packageIsValid(*download, *newest);
        const bool valid = co_await std::move(validation);
        if (!self) {
            removePackageFiles(*download);
            co_return;
        }
        cancellation.throwIfCancelled();
        if (!valid)
            throw AppUpdateError(AppUpdateError::Code::integrityMismatch);
        const QString stored = persistPackage(*download, *newest);
        // The files now have their final names. The variable is emptied so that an error in the
        // steps below does not count them as a leftover download.
        download.reset();
        setDownloadedPackagePath(stored);
        applyReadyState(*newest);
        m_preferences->setLastSuccessfulCheck(started);
        setOperationInFlight(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    if (download)
        removePackageFiles(*download);
    if (!self)
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        // Cancelling is not a failure: with idle instead of failed, the automatic loop keeps its
        // normal interval rather than the short retry.
        setState(State::idle);
        setStatusText(cancelledText);
    } catch (const AppUpdateError &error) {
        setState(State::failed);
        // These errors bring their own wording for the user; other exceptions get the general text
        // below.
        setStatusText(error.userMessage());
    } catch (...) {
        setState(State::failed);
        setStatusText(otherFailureText);
    }
    setOperationInFlight(false);
}

void AppUpdateService::ensureDownloadFolder() const
{
    // Refuses unless the folder and everything above it can be changed by this user or root alone.
    // The order matters: first the part that exists, then the creation of what is missing, then
    // the whole chain once more with the new folders in it.
    if (m_downloadDirectory.isEmpty())
        refuseDownloadFolder(m_downloadDirectory, FolderFault::none);
    // Nothing is made under a folder another user could swap (the user's own cache folder left
    // open to all by some other program, say).
    QString existing = QDir::cleanPath(QFileInfo(m_downloadDirectory).absoluteFilePath());
    // Climbs to the nearest folder that exists. The root is its own parent, which is what ends the
    // loop there.
    while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    if (const auto unsafe = unsafeFolderInChain(existing))
        refuseDownloadFolder(unsafe->path, unsafe->fault);
    // The application's cache folder holds the download folder: whoever may write in it could put
    // a folder of their own in the download folder's place after the check.
    const QString root = QFileInfo(m_downloadDirectory).path();
    // ensurePrivateFolder makes a single level, so a parent folder that is missing is made by
    // PrivateFiles first.
    if (!QFileInfo::exists(root) && !PrivateFiles::makeFolder(root))
        refuseDownloadFolder(root, FolderFault::cannotCreate);
    ensurePrivateFolder(root);
    ensurePrivateFolder(m_downloadDirectory);
    // Repeated because the first pass could only judge what existed then; this one takes in the
    // folders just made and the places their links lead to.
    if (const auto unsafe = unsafeFolderInChain(m_downloadDirectory))
        refuseDownloadFolder(unsafe->path, unsafe->fault);
}

QString AppUpdateService::persistPackage(const QString &temporaryPath, const AppUpdateRelease &release)
{
    // The folder was checked before the download, which may have taken long, so it is checked
    // again right before files are put in it.
    ensureDownloadFolder();
    const auto destination = packagePath(release);
    // None means that the release gives no usable file name, which is the fault of the feed.
    if (!destination)
        throw AppUpdateError(AppUpdateError::Code::invalidFeed);
    for (const QString &suffix : {QString(), signatureSuffix}) {
        const QString target = *destination + suffix;
        // QFile::rename does not overwrite, so an older file of that name has to go first.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            throw std::runtime_error("cannot replace the cached package");
        const QString source = temporaryPath + suffix;
        if (!QFile::rename(source, target)) {
            // If the file cannot be renamed it is copied and the source removed. Should the copy
            // fail as well, the error leaves the source files to the cleanup in checkAndDownload.
            if (!QFile::copy(source, target))
                throw std::runtime_error("cannot store the package");
            QFile::remove(source);
        }
    }
    // Only after both files are in place, so that older packages are not given up for one that
    // could not be stored.
    cleanupCachedPackages(*destination);
    return *destination;
}

// The package cache

std::optional<QString> AppUpdateService::packagePath(const AppUpdateRelease &release) const
{
    // Builds the name under which a release is stored, from the architecture, version and build,
    // so that a later check finds the same file. The feed supplies version and build, hence the
    // tests before they become part of a path.
    if (!AppSemanticVersion::parse(release.version))
        return std::nullopt;
    // Taken from the path of the address alone, so a query does not count. "App.DEB" passes as
    // "deb"; a name without a dot has an empty extension and is refused.
    const QString fileName = release.downloadURL.path(QUrl::FullyDecoded).section(u'/', -1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (extension != packageExtension)
        return std::nullopt;
    const QString name = packagePrefix + AppUpdateArchitectures::rawValue(m_architecture) + u'-' + release.version +
                         u'-' + release.build + u'.' + extension;
    const QString candidate = m_downloadDirectory + u'/' + name;
    const QString folder = candidate.left(candidate.lastIndexOf(u'/'));
    // The build is not parsed here and could hold a slash. With build "5/6" the last slash falls
    // inside the name, the folder then ends in "-5" and differs from the download folder, so the
    // release is refused.
    if (resolvedPath(folder) != resolvedPath(m_downloadDirectory))
        return std::nullopt;
    return candidate;
}

// Deletes stored packages and signatures apart from `keeping` and its signature; with none,
// everything of ours goes. Other files stay, since a name needs both our prefix and one of the two
// endings.
void AppUpdateService::cleanupCachedPackages(const std::optional<QString> &keeping)
{
    const QDir folder(m_downloadDirectory);
    if (!folder.exists())
        return;
    // With no package to keep, the copies made for opening have no use either.
    if (!keeping)
        removeOpenedCopies();
    const QString kept = keeping ? resolvedPath(*keeping) : QString();
    const auto entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Both sides are resolved, so the kept package is recognised even when the folder is
        // reached through a link.
        const QString path = resolvedPath(entry.absoluteFilePath());
        if (keeping && (path == kept || path == kept + signatureSuffix))
            continue;
        const QString name = entry.fileName();
        const QString lower = name.toLower();
        if (!name.startsWith(packagePrefix))
            continue;
        if (lower.endsWith(u'.' + packageExtension) || lower.endsWith(u'.' + packageExtension + signatureSuffix))
            QFile::remove(entry.absoluteFilePath());
    }
}

// The one test that cached, downloaded and about-to-be-opened packages all pass through: size,
// digest, signature, declared version, and being newer than the running one. False means a wrong
// digest; the other failures throw, so that each can have its own message. With `copyPath` the
// copy stays only if every test passes. The arguments are taken by value because the coroutine
// outlives the call that made it.
QCoro::Task<bool> AppUpdateService::packageIsValid(QString path, AppUpdateRelease release, QString copyPath)
{
    // One pass through one descriptor: the size, digest and declared version are of the same
    // bytes, and so is the copy made on the way.
    auto reading = QtConcurrent::run([path, copyPath, size = release.size]() -> InspectionResult {
        // Runs on a worker thread so that a large file does not block the event loop. Errors come
        // back as fields; std::length_error has to be caught first, as it is a std::exception too,
        // and it alone means a wrong size.
        try {
            return InspectionResult{AppUpdatePackage::inspect(path, size, copyPath), false, QString()};
        } catch (const std::length_error &) {
            return InspectionResult{{}, true, QString()};
        } catch (const std::exception &error) {
            return InspectionResult{{}, false, QString::fromUtf8(error.what())};
        }
    });
    const InspectionResult read = co_await reading;
    if (read.sizeMismatch)
        throw AppUpdateError(AppUpdateError::Code::invalidPackageSize);
    if (!read.failure.isEmpty())
        throw std::runtime_error(read.failure.toStdString());
    try {
        // toHex writes lower-case digits, so the digest from the feed is brought to lower case
        // before the comparison.
        if (QString::fromLatin1(read.inspection.digest.toHex()) != release.sha256.toLower()) {
            if (!copyPath.isEmpty())
                QFile::remove(copyPath);
            co_return false;
        }
        // The signature lies beside `path` and not beside the copy. The digest handed over is the
        // one of the bytes just read, so the validator need not read the package again.
        auto publisher = m_packageTrustValidator->validate(path, read.inspection.digest);
        const bool trusted = co_await std::move(publisher);
        if (!trusted)
            throw AppUpdateError(AppUpdateError::Code::untrustedPublisher);
        // The signature vouches for the bytes, not for the feed's label: an older signed package
        // must not pass as the release offered.
        const auto declared = AppUpdatePackage::declaredVersion(read.inspection.head);
        // Compared as parsed values rather than as text. Anything that does not parse, on either
        // side, counts as a mismatch.
        const auto offeredVersion = AppSemanticVersion::parse(release.version);
        const auto offeredBuild = AppBuildNumber::parse(release.build);
        const auto declaredVersion = declared ? AppSemanticVersion::parse(declared->version) : std::nullopt;
        const auto declaredBuild = declared ? AppBuildNumber::parse(declared->build) : std::nullopt;
        if (!declaredVersion || !declaredBuild || !offeredVersion || !offeredBuild ||
            !(*declaredVersion == *offeredVersion) || !(*declaredBuild == *offeredBuild))
            throw AppUpdateError(AppUpdateError::Code::packageVersionMismatch);
        // Puts this single release through the selection used for the feed, so that "newer" means
        // the same in both places. It matters when a package is opened some time after it was
        // found.
        if (!AppUpdateFeedParser::newestRelease({release}, m_currentVersion, m_currentBuild))
            throw AppUpdateError(AppUpdateError::Code::packageNotNewer);
    } catch (...) {
        // Covers the tests after the reading; when the reading itself fails, inspect leaves no
        // copy behind.
        if (!copyPath.isEmpty())
            QFile::remove(copyPath);
        throw;
    }
    co_return true;
}

// Ready, busy, deferred

void AppUpdateService::applyReadyState(const AppUpdateRelease &release)
{
    const QString key = release.key();
    // A snooze comes ahead of the busy gate, and it is over at the very instant `until`. One hour
    // before that, the timer below is set to 3600 seconds.
    if (const auto until = m_preferences->snoozedUntil(key); until && m_now() < *until) {
        setPrompt(std::nullopt);
        setState(State::deferred, *until);
        setStatusText(releaseText(deferredTemplate, release));
        schedulePromptRefresh(static_cast<double>(m_now().msecsTo(*until)) / 1000.0);
        return;
    }
    // Reached when the snooze has run out or there was none; a snooze of another release is left
    // alone.
    m_preferences->clearSnooze(key);
    if (m_busyGate()) {
        setPrompt(std::nullopt);
        setState(State::busy);
        setStatusText(releaseText(busyReadyTemplate, release));
        // The gate may open without any notice, so this looks again in a minute. Each look that
        // finds it busy sets the next timer.
        schedulePromptRefresh(busyRetrySeconds);
        return;
    }
    // The package can be opened now, so a timer still waiting from the deferred or busy state has
    // nothing left to do.
    cancelPromptRefresh();
    setState(State::ready);
    setStatusText(releaseText(readyTemplate, release));
    // A prompt already shown for this release is kept, and with it the problem text of a failed
    // opening.
    if (!m_prompt || m_prompt->release.key() != key)
        setPrompt(AppUpdatePrompt{key, release});
}

void AppUpdateService::snooze()
{
    // Without both a release and its package there is nothing to put off.
    if (!m_availableRelease || !m_downloadedPackagePath)
        return;
    const QDateTime until = m_now().addMSecs(static_cast<qint64>(snoozeSeconds * 1000));
    // Stored ahead of the state change, so that a refresh triggered by a signal already finds the
    // snooze and does not bring the prompt back.
    m_preferences->snooze(m_availableRelease->key(), until);
    setPrompt(std::nullopt);
    setState(State::deferred, until);
    setStatusText(releaseText(deferredTemplate, *m_availableRelease));
    schedulePromptRefresh(snoozeSeconds);
}

void AppUpdateService::cancelPromptRefresh()
{
    // A refresh that is already under way keeps its copy of the token, so the token is cancelled
    // and not merely dropped.
    if (m_promptSchedule)
        m_promptSchedule->cancel();
    m_promptSchedule.reset();
}

void AppUpdateService::schedulePromptRefresh(double delaySeconds)
{
    // At most one refresh is pending: the previous one is cancelled, and the new one gets a token
    // of its own, since a cancelled token cannot serve again.
    cancelPromptRefresh();
    m_promptSchedule = CancellationToken();
    auto refresh = runPromptRefresh(QPointer<AppUpdateService>(this), delaySeconds, *m_promptSchedule, m_sleep);
    Q_UNUSED(refresh);
}

QCoro::Task<void> AppUpdateService::runPromptRefresh(QPointer<AppUpdateService> self, double delay,
                                                        CancellationToken cancellation, Sleeper sleep)
{
    // Waits at least a second, so a rest of 0.2 seconds cannot turn into a tight loop. A delay cut
    // at the maximum is harmless: applyReadyState finds the snooze still running and sets the next
    // timer.
    auto pause = sleep(std::clamp(delay, 1.0, maximumSleepSeconds), cancellation);
    co_await std::move(pause);
    // A refresh that was replaced wakes up here too and must not act.
    if (cancellation.isCancelled() || !self)
        co_return;
    self->refreshBusyState();
}

void AppUpdateService::refreshBusyState()
{
    // Leaves a running check or opening alone, as it publishes its own result. Otherwise the
    // choice is made anew, which also brings a package back to ready after an opening that failed
    // but kept it.
    if (m_operationInFlight || !m_availableRelease || !m_downloadedPackagePath)
        return;
    applyReadyState(*m_availableRelease);
}

void AppUpdateService::startObservingBusinessGate()
{
    // Observes once at most, and not at all without a notification name; then the timer alone
    // notices the end of the work.
    if (m_observingBusinessGate || m_businessGateNotification.isEmpty())
        return;
    m_observingBusinessGate = true;
    QPointer<AppUpdateService> self(this);
    NotificationCenter::defaultCenter().observe(m_businessGateNotification, this, [self](const QVariant &) {
        // Delivered on the next turn of the event loop, never inside the poster's own call.
        QMetaObject::invokeMethod(
            self, [self] { if (self) self->refreshBusyState(); }, Qt::QueuedConnection);
    });
}

// Opening the installer

void AppUpdateService::enterBusyForOpening()
{
    // Same state as in applyReadyState but with a text that answers the user's click. The refresh
    // offers the package again once the work is done.
    setPrompt(std::nullopt);
    setState(State::busy);
    setStatusText(busyOpeningText);
    schedulePromptRefresh(busyRetrySeconds);
}

void AppUpdateService::startOpeningDownloadedInstaller()
{
    // For callers that cannot await; the result is dropped, and the published values tell the
    // outcome.
    auto task = openDownloadedInstaller();
    Q_UNUSED(task);
}

// True only when the desktop accepted the package. The file is validated anew, because it may have
// lain on disk for long, and each failure ends in a published text. The copy is deleted on the
// failing paths that follow its validation while the service lives.
QCoro::Task<bool> AppUpdateService::openDownloadedInstaller()
{
    // With nothing to open, the click becomes a check. It ends in false even when that check
    // stores a package, which then waits for a click of its own.
    if (!m_availableRelease || !m_downloadedPackagePath) {
        auto check = checkAndDownload(true);
        co_await std::move(check);
        co_return false;
    }
    if (m_operationInFlight)
        co_return false;
    setOperationInFlight(true);
    // Asked before the costly validation, and once more after it, since work may begin during the
    // waits.
    if (m_busyGate()) {
        enterBusyForOpening();
        setOperationInFlight(false);
        co_return false;
    }
    QPointer<AppUpdateService> self(this);
    // Copies, because the members may change or disappear during the waits below.
    const QString path = *m_downloadedPackagePath;
    const AppUpdateRelease release = *m_availableRelease;
    // The opener gets a fresh private copy written from the very bytes that were checked, so
    // nothing can swap the file between the check and the opening.
    const QString openingFolder = m_downloadDirectory + u'/' + openedFolder;
    const QString handedOver = openingFolder + u'/' + QFileInfo(path).fileName();
    bool valid = false;
    std::optional<QString> failureText;
    try {
        ensureDownloadFolder();
        ensurePrivateFolder(openingFolder);
        // inspect does not write over an existing file, so the copy of an earlier opening has to
        // be gone before a new one is made.
        removeOpenedCopies();
        auto validation = packageIsValid(path, release, handedOver);
        valid = co_await std::move(validation);
    } catch (const AppUpdateError &error) {
        // The same folder fault gets another wording here, as it now stops an installation and not
        // a download.
        failureText = error.code() == AppUpdateError::Code::unsafeDownloadFolder
                          ? AppUpdateError::folderMessage(AppUpdateError::Code::unsafeInstallFolder, error.folder(),
                                                          error.fault())
                          : error.userMessage();
    } catch (...) {
        failureText = invalidatedText;
    }
    if (!self)
        co_return false;
    if (failureText || !valid) {
        // Whatever the reason, a package that did not pass is given up, so the next click leads to
        // a new check instead of the same failure.
        discardDownloadedPackage(path);
        setState(State::failed);
        setStatusText(failureText.value_or(AppUpdateError::message(AppUpdateError::Code::integrityMismatch)));
        setOperationInFlight(false);
        co_return false;
    }
    // Without this function the question is skipped and the opening is simply tried.
    if (m_hasOpener) {
        auto asking = m_hasOpener(handedOver);
        const bool openable = co_await std::move(asking);
        if (!self)
            co_return false;
        if (!openable) {
            // The checked download stays: the merchant installs it by hand, with the command the
            // prompt shows.
            QFile::remove(handedOver);
            // The merchant runs this command as root: it names the package only while nobody
            // else can put another file in its place.
            const QString named = QFileInfo(path).canonicalFilePath();
            // An empty canonical path means that the file is gone. The folders are judged from the
            // resolved location, which is also the path shown in the command.
            std::optional<FaultyFolder> unsafe = named.isEmpty() ? FaultyFolder{path, FolderFault::notAFile}
                                                                 : unsafeFolderInChain(QFileInfo(named).path());
            // The file itself is looked at only when its folders have passed, so the first fault
            // found is the one reported.
            if (const auto fault = unsafe ? std::nullopt : fileFault(named))
                unsafe = FaultyFolder{named, *fault};
            if (unsafe) {
                failOpening(folderRefusal(AppUpdateError::Code::unsafeInstallFolder, unsafe->path, unsafe->fault)
                                .userMessage());
                co_return false;
            }
            failOpening(AppText::fill(noOpenerTemplate, {shellQuoted(named)}));
            co_return false;
        }
    }
    if (m_busyGate()) {
        // The copy is not needed while busy; the next attempt validates again and writes a new
        // one.
        QFile::remove(handedOver);
        enterBusyForOpening();
        setOperationInFlight(false);
        co_return false;
    }
    // A missing open function counts as a failed opening. On success the copy stays, because the
    // program started by the desktop still has to read it; a later opening or a cleanup that keeps
    // nothing removes it.
    if (m_openURL && m_openURL(handedOver)) {
        m_preferences->clearSnooze(release.key());
        setPrompt(std::nullopt);
        cancelPromptRefresh();
        // The stored package is kept and the state stays ready, so the user can open it again
        // after closing the installer.
        setState(State::ready);
        setStatusText(openedText);
        setOperationInFlight(false);
        co_return true;
    }
    QFile::remove(handedOver);
    failOpening(notOpenedText);
    co_return false;
}

void AppUpdateService::failOpening(const QString &text)
{
    setState(State::failed);
    setStatusText(text);
    // The text goes to the prompt as well, if one is shown, as the user may be looking at that.
    // Release and package stay in place, so a new attempt is possible.
    if (m_prompt) {
        AppUpdatePrompt shown = *m_prompt;
        shown.problem = text;
        setPrompt(shown);
    }
    setOperationInFlight(false);
}

void AppUpdateService::removeOpenedCopies()
{
    const QDir folder(m_downloadDirectory + u'/' + openedFolder);
    if (!folder.exists())
        return;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Only names with our prefix are removed, whatever else lies in the folder.
        if (entry.fileName().startsWith(packagePrefix))
            QFile::remove(entry.absoluteFilePath());
    }
}

void AppUpdateService::discardDownloadedPackage(const QString &path)
{
    const QString file = resolvedPath(path);
    const QString folder = resolvedPath(m_downloadDirectory);
    // Deletes nothing outside the download folder. The added slash matters: without it
    // "/c/Updates2/x.deb" would count as inside "/c/Updates".
    if (file.startsWith(folder + u'/'))
        removePackageFiles(file);
    // Forgotten even if the file was not deleted. The release stays known, but without a path the
    // next opening starts with a check.
    setDownloadedPackagePath(std::nullopt);
    setPrompt(std::nullopt);
    cancelPromptRefresh();
}
