#include "HeadlessBrowser.h"

#include "DevToolsPipe.h"
#include "api/ClientConfiguration.h"
#include "platform/BundleInfo.h"
#include "platform/OwnerProcess.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QThread>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ftw.h>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
// The browser's own temporary folder, and the link to it in the profile by which a later start
// finds it when this launch could not remove it.
constexpr const char *temporaryPrefix = "nimbrel-tmp-";
constexpr const char *temporaryLinkName = "NimbrelTemporaryFolder";

AppError systemError(const QString &what, int error)
{
    return AppError(what + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(error)));
}

// A descriptor above the three standard ones and the two the browser expects, close-on-exec.
int highDescriptor(int fd)
{
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

bool makePipe(int fds[2])
{
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    fds[0] = highDescriptor(raw[0]);
    fds[1] = highDescriptor(raw[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
        return false;
    }
    return true;
}

// The browser keeps a folder of its own in the temporary folder (its singleton socket and a
// cookie link), which only its orderly close removes; the profile links to the socket in it. The
// folder is found through that link, and only a folder of the browser's own naming, ours, counts.
// Plain system calls: the quit's bounded removal runs this on a thread that may outlive the statics.
std::optional<std::string> singletonFolder(const std::string &profile)
{
    char target[4096];
    const ssize_t length = ::readlink((profile + "/SingletonSocket").c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return std::nullopt;
    const std::string socket(target, size_t(length));
    const std::string::size_type slash = socket.rfind('/');
    if (socket.front() != '/' || socket.find("/..") != std::string::npos || slash == std::string::npos
        || socket.compare(slash, std::string::npos, "/SingletonSocket") != 0)
        return std::nullopt;
    const std::string folder = socket.substr(0, slash);
    const std::string name = folder.substr(folder.rfind('/') + 1);
    if (name.rfind("org.chromium.Chromium.", 0) != 0 && name.rfind("com.google.Chrome.", 0) != 0)
        return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    return folder;
}

// Its two names, then the folder; anything else in it keeps the folder.
void removeSingletonFolder(const std::string &folder)
{
    ::unlink((folder + "/SingletonSocket").c_str());
    ::unlink((folder + "/SingletonCookie").c_str());
    ::rmdir(folder.c_str());
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

// The browser's own temporary folder, named by the profile's link to it: only an absolute path to
// a folder of our naming that is this user's and not a link counts.
std::optional<std::string> temporaryFolder(const std::string &profile)
{
    char target[4096];
    const ssize_t length = ::readlink((profile + '/' + temporaryLinkName).c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return std::nullopt;
    const std::string folder(target, size_t(length));
    const std::string::size_type slash = folder.rfind('/');
    if (folder.front() != '/' || folder.find("/..") != std::string::npos || slash == std::string::npos
        || folder.compare(slash + 1, std::strlen(temporaryPrefix), temporaryPrefix) != 0
        || folder.size() - slash - 1 != std::strlen(temporaryPrefix) + 6)
        return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    return folder;
}

void removeTree(const std::string &folder) { ::nftw(folder.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The profile and the browser's temporary folders, links neither followed nor kept.
void removeProfileTree(const std::string &profile)
{
    if (const auto temporary = temporaryFolder(profile))
        removeTree(*temporary);
    if (const auto singleton = singletonFolder(profile))
        removeSingletonFolder(*singleton);
    removeTree(profile);
}

// Chromium puts its singleton socket in a folder it makes in the temporary folder
// ("org.chromium.Chromium.XXXXXX/SingletonSocket", Chrome's name is shorter) and stops at start
// when that path does not fit a socket address: a temporary folder longer than this is not one the
// browser can use.
constexpr size_t browserSocketTail = sizeof "/org.chromium.Chromium.XXXXXX/SingletonSocket" - 1;
constexpr size_t longestTemporaryPath = sizeof(sockaddr_un::sun_path) - 1 - browserSocketTail;

// A private folder (0700, made new: never one that was there, nor a link) for the browser's
// temporary files and sockets, in the first of the runtime folder, the temporary folder and /tmp
// whose path leaves room for the browser's socket name; linked from the profile. Throws when
// there is none.
QString makeTemporaryFolder(const QString &runtime, const QString &profile)
{
    QStringList tried;
    int error = ENAMETOOLONG;
    for (const QString &base : {runtime, QDir::tempPath(), QStringLiteral("/tmp")}) {
        const QString parent = QDir::cleanPath(base);
        if (parent.isEmpty() || tried.contains(parent))
            continue;
        tried.append(parent);
        QByteArray pattern = QFile::encodeName(parent) + '/' + temporaryPrefix + "XXXXXX";
        if (size_t(pattern.size()) > longestTemporaryPath)
            continue;
        if (!::mkdtemp(pattern.data())) {
            error = errno;
            continue;
        }
        const QByteArray link = QFile::encodeName(profile) + '/' + temporaryLinkName;
        if (::symlink(pattern.constData(), link.constData()) != 0) {
            error = errno;
            ::rmdir(pattern.constData());
            break;
        }
        return QFile::decodeName(pattern);
    }
    throw AppError(QStringLiteral("no temporary folder short enough for the browser's sockets (%1): %2")
                       .arg(tried.join(QStringLiteral(", ")), QString::fromLocal8Bit(::strerror(error))));
}

int openProcessHandle(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}
} // namespace

HeadlessBrowser::HeadlessBrowser(qint64 maximumMessageBytes, QObject *parent)
    : QObject(parent), m_maximum(maximumMessageBytes)
{
    m_killTimer.setSingleShot(true);
    m_killTimer.setInterval(killDelayMs);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (isRunning()) {
            ::kill(pid_t(-m_pid), SIGKILL);
            ::kill(pid_t(m_pid), SIGKILL);
        }
    });
    m_exitPoll.setInterval(100);
    connect(&m_exitPoll, &QTimer::timeout, this, &HeadlessBrowser::onProcessEnded);
    // The event loop stops after the quit: a browser asked to close would never be reaped, and
    // its folder (the site's cookies) would stay behind.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HeadlessBrowser::endForQuit);
}

void HeadlessBrowser::endForQuit()
{
    if (!m_ownsProfile)
        return;
    m_closed = true;
    // Its commands end as cancelled: whatever awaits them unwinds, and frees itself, as soon as
    // events run again, instead of staying suspended for good.
    failPending(std::make_exception_ptr(CancellationError()));
    if (isRunning()) {
        ::kill(pid_t(-m_pid), SIGKILL);
        ::kill(pid_t(m_pid), SIGKILL);
        // Not reaped in time: the folder stays for the next start to remove.
        if (!reap(QDeadlineTimer(reapAtQuitWaitMs)))
            return;
    }
    removeProfileWithin(QDeadlineTimer(removeAtQuitWaitMs));
}

HeadlessBrowser::~HeadlessBrowser()
{
    m_closed = true;
    failPending(std::make_exception_ptr(CancellationError()));
    bool reaped = true;
    if (isRunning()) {
        ::kill(pid_t(-m_pid), SIGKILL);
        ::kill(pid_t(m_pid), SIGKILL);
        reaped = reap(QDeadlineTimer(reapAtQuitWaitMs));
    }
    // Not reaped in time: the folder stays for the next start to remove.
    if (reaped)
        removeProfileWithin(QDeadlineTimer(removeAtQuitWaitMs));
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

QStringList &HeadlessBrowser::installLocations()
{
    static QStringList locations = {QStringLiteral("/opt/google/chrome/google-chrome"),
                                          QStringLiteral("/usr/bin/chromium")};
    return locations;
}

const QStringList &HeadlessBrowser::quietArguments()
{
    static const QStringList arguments = {
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-domain-reliability"), QStringLiteral("--disable-breakpad"),
        QStringLiteral("--disable-client-side-phishing-detection"), QStringLiteral("--metrics-recording-only"),
        QStringLiteral("--no-pings"),
        QStringLiteral("--disable-features=OptimizationHints,MediaRouter,Translate,NetworkTimeServiceQuerying"),
    };
    return arguments;
}

QString HeadlessBrowser::quietProxyArgument(const QString &route)
{
    // No switch stops the account check and the on-demand component install of a fresh profile:
    // the proxy script sends the maker's service hosts to a closed local port instead, and every
    // other host the way `route` says ("DIRECT", or "PROXY host:port").
    QString script = QStringLiteral(
        "function FindProxyForURL(url, host) {\n"
        "  host = host.toLowerCase();\n"
        "  var exact = ['accounts.google.com', 'clients.google.com', 'android.clients.google.com',\n"
        "               'mtalk.google.com', 'clients1.google.com', 'clients2.google.com', 'clients3.google.com',\n"
        "               'clients4.google.com', 'clients5.google.com', 'clients6.google.com'];\n"
        "  var domains = ['googleapis.com', 'gvt1.com', 'gvt2.com'];\n"
        "  for (var i = 0; i < exact.length; i++) if (host === exact[i]) return 'PROXY 127.0.0.1:9';\n"
        "  for (var j = 0; j < domains.length; j++)\n"
        "    if (host === domains[j] || dnsDomainIs(host, '.' + domains[j])) return 'PROXY 127.0.0.1:9';\n"
        "  return '@ROUTE@';\n"
        "}\n");
    script.replace(QStringLiteral("@ROUTE@"), route);
    return QStringLiteral("--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64,") +
           QString::fromLatin1(script.toUtf8().toBase64());
}

QString HeadlessBrowser::overrideKey() { return QStringLiteral("NIMBREL_BROWSER"); }
QString HeadlessBrowser::profilePrefix() { return QStringLiteral("nimbrel-chromium-"); }

bool HeadlessBrowser::prepareProfile(const QString &profileDirectory)
{
    const QDir profile(profileDirectory);
    bool ok = PrivateFiles::makeFolder(profile.filePath(QStringLiteral("Default")));
    for (const QString &file : {QStringLiteral("Last Version"), QStringLiteral("Variations"),
                                QStringLiteral("Default/PreferredApps"), QStringLiteral("Default/README")})
        ok = PrivateFiles::prepareFile(profile.filePath(file)) && ok;
    return ok;
}

int HeadlessBrowser::removeEndedProfiles()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return 0;
    // Read before the profiles go: their links name the browsers' temporary folders.
    struct Leftovers {
        QString profile;
        std::optional<std::string> temporary;
        std::optional<std::string> singleton;
    };
    QList<Leftovers> leftovers;
    const QDir folder(runtime);
    for (const QString &name : folder.entryList({profilePrefix() + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const std::string profile = QFile::encodeName(folder.filePath(name)).toStdString();
        leftovers.append({folder.filePath(name), temporaryFolder(profile), singletonFolder(profile)});
    }
    const int removed = OwnerProcess::removeEndedFolders(runtime, profilePrefix());
    for (const Leftovers &left : std::as_const(leftovers)) {
        if (QFileInfo::exists(left.profile))
            continue;
        if (left.temporary)
            removeTree(*left.temporary);
        if (left.singleton)
            removeSingletonFolder(*left.singleton);
    }
    return removed;
}

std::optional<QString> HeadlessBrowser::findExecutable(const QString &override, const QStringList &locations)
{
    QStringList candidates;
    if (!override.isEmpty())
        candidates << override;
    candidates << locations;
    for (const QString &path : candidates) {
        // Only absolute paths: a bare name would be looked up relative to the working folder.
        const QFileInfo info(path);
        if (info.isAbsolute() && info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> HeadlessBrowser::findExecutable()
{
    QString override;
    if (!BundleInfo::isProduction())
        override = ClientConfiguration::configuredValue(overrideKey(), QString(),
                                                        ClientConfiguration::processEnvironment(overrideKey()),
                                                        BundleInfo::infoDictionary());
    return findExecutable(override.trimmed(), installLocations());
}

void HeadlessBrowser::startVisible(const QString &executable, const QStringList &arguments,
                                   const QString &profileDirectory)
{
    if (m_closed || isStarted())
        throw CancellationError();
    m_ownsProfile = false;
    m_profile = profileDirectory;
    spawn(executable, arguments);
}

bool HeadlessBrowser::signal(int number)
{
    if (!isRunning())
        return false;
    return ::kill(pid_t(m_pid), number) == 0;
}

void HeadlessBrowser::detach(bool askToClose)
{
    if (m_closed)
        return;
    m_closed = true;
    failPending(std::make_exception_ptr(CancellationError()));
    if (askToClose && isRunning() && m_pipe && m_pipe->isOpen())
        m_pipe->send({{QStringLiteral("id"), ++m_nextID}, {QStringLiteral("method"), QStringLiteral("Browser.close")},
                      {QStringLiteral("params"), QJsonObject()}});
    if (m_pipe)
        m_pipe->close();
}

bool HeadlessBrowser::signalGroup(int number)
{
    if (!isRunning())
        return false;
    const bool group = ::kill(pid_t(-m_pid), number) == 0;
    return ::kill(pid_t(m_pid), number) == 0 || group;
}

QCoro::Task<std::optional<QString>> HeadlessBrowser::attachToPage(QString url)
{
    QPointer<HeadlessBrowser> self(this);
    auto listing = command(QLatin1String("Target.getTargets"));
    const QJsonObject listed = co_await std::move(listing);
    if (!self || m_closed)
        throw CancellationError();
    QString targetId;
    const QJsonArray targets = listed.value(QLatin1String("targetInfos")).toArray();
    for (const QJsonValue &target : targets) {
        const QJsonObject info = target.toObject();
        if (info.value(QLatin1String("type")).toString() == QLatin1String("page") &&
            info.value(QLatin1String("url")).toString() == url) {
            targetId = info.value(QLatin1String("targetId")).toString();
            break;
        }
    }
    if (targetId.isEmpty())
        co_return std::nullopt;
    QJsonObject attachParams;
    attachParams.insert(QLatin1String("targetId"), targetId);
    attachParams.insert(QLatin1String("flatten"), true);
    auto attaching = command(QLatin1String("Target.attachToTarget"), attachParams);
    const QJsonObject attached = co_await std::move(attaching);
    const QString sessionId = attached.value(QLatin1String("sessionId")).toString();
    if (sessionId.isEmpty())
        throw DevToolsError(DevToolsError::Kind::commandFailed, QLatin1String("no session"));
    co_return sessionId;
}

void HeadlessBrowser::start(const QString &executable, const QStringList &arguments)
{
    if (m_closed || isStarted())
        throw CancellationError();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        throw AppError(QStringLiteral("no per-user runtime folder"));
    // Named after this launch, so that a later start can tell a folder whose owner is gone.
    const QString profile = runtime + u'/' + profilePrefix() + OwnerProcess::ownedStampedName();
    const QByteArray profilePath = QFile::encodeName(profile);
    if (::mkdir(profilePath.constData(), 0700) != 0)
        throw systemError(profile, errno);
    ::chmod(profilePath.constData(), 0700);
    m_profile = profile;
    prepareProfile(profile); // failing that, the folder is still the browser's alone
    try {
        m_temporary = makeTemporaryFolder(runtime, profile);
    } catch (...) {
        removeProfile();
        throw;
    }
    spawn(executable, arguments);
}

void HeadlessBrowser::spawn(const QString &executable, const QStringList &arguments)
{
    const QByteArray profilePath = QFile::encodeName(m_profile);

    int toBrowser[2];
    int fromBrowser[2];
    if (!makePipe(toBrowser)) {
        const int error = errno;
        removeProfile();
        throw systemError(QStringLiteral("pipe"), error);
    }
    if (!makePipe(fromBrowser)) {
        const int error = errno;
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        removeProfile();
        throw systemError(QStringLiteral("pipe"), error);
    }

    std::vector<QByteArray> argumentBytes;
    argumentBytes.push_back(QFile::encodeName(executable));
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    argumentBytes.push_back("--remote-debugging-pipe");
    argumentBytes.push_back("--user-data-dir=" + profilePath);
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The browser's temporary files and sockets go to its own folder, whatever the user's
    // temporary folder is.
    std::vector<QByteArray> environmentBytes;
    for (char **entry = environ; *entry; ++entry) {
        if (m_temporary.isEmpty() || std::strncmp(*entry, "TMPDIR=", 7) != 0)
            environmentBytes.emplace_back(*entry);
    }
    if (!m_temporary.isEmpty())
        environmentBytes.push_back("TMPDIR=" + QFile::encodeName(m_temporary));
    std::vector<char *> envp;
    for (QByteArray &entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own process group, so that a kill reaches the helpers it forks as well.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argumentBytes.front().constData(), &actions, &attributes,
                                      argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    if (spawned != 0) {
        ::close(toBrowser[1]);
        ::close(fromBrowser[0]);
        removeProfile();
        throw systemError(executable, spawned);
    }
    m_pid = pid;

    m_pipe = new DevToolsPipe(fromBrowser[0], toBrowser[1], m_maximum, this);
    connect(m_pipe, &DevToolsPipe::messageReceived, this, &HeadlessBrowser::onMessage);
    connect(m_pipe, &DevToolsPipe::disconnected, this,
            [this](DevToolsPipe::Ending ending) { onPipeEnded(int(ending)); });

    m_pidFd = openProcessHandle(pid);
    if (m_pidFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &HeadlessBrowser::onProcessEnded);
    } else {
        m_exitPoll.start();
    }
}

void HeadlessBrowser::settle(const std::shared_ptr<Pending> &pending)
{
    pending->done = true;
    if (const auto waiter = std::exchange(pending->waiter, {})) {
        // Resumed from the event loop, never from inside the handler that settled it.
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
}

void HeadlessBrowser::failPending(std::exception_ptr error)
{
    const auto pending = std::exchange(m_pending, {});
    for (const auto &entry : pending) {
        entry->error = error;
        settle(entry);
    }
}

QCoro::Task<QJsonObject> HeadlessBrowser::command(QString method, QJsonObject params, QString sessionId)
{
    if (m_closed || !m_pipe)
        throw CancellationError();
    if (!m_pipe->isOpen())
        throw DevToolsError(DevToolsError::Kind::disconnected, QLatin1String("connection closed"));
    const qint64 id = ++m_nextID;
    QJsonObject message{{QLatin1String("id"), id}, {QLatin1String("method"), method},
                        {QLatin1String("params"), params}};
    if (!sessionId.isEmpty())
        message.insert(QLatin1String("sessionId"), sessionId);
    auto pending = std::make_shared<Pending>();
    m_pending.insert(id, pending);
    if (!m_pipe->send(message)) {
        m_pending.remove(id);
        throw DevToolsError(DevToolsError::Kind::disconnected, QLatin1String("connection closed"));
    }
    // Every awaited value is made in a statement of its own: GCC 12 destroys the temporaries of
    // a co_await expression twice.
    auto step1 = PendingAwaiter{pending};
    co_return co_await std::move(step1);
}

QCoro::Task<QString> HeadlessBrowser::openPage(QString url)
{
    QPointer<HeadlessBrowser> self(this);
    // Parameters are built before each co_await: GCC 12 miscompiles string literals in braced
    // lists inside a coroutine.
    QJsonObject createParams;
    createParams.insert(QLatin1String("url"), url);
    auto step2 = command(QLatin1String("Target.createTarget"), createParams);
    const QJsonObject created = co_await std::move(step2);
    const QString targetId = created.value(QLatin1String("targetId")).toString();
    if (!self || m_closed)
        throw CancellationError();
    if (targetId.isEmpty())
        throw DevToolsError(DevToolsError::Kind::commandFailed, QLatin1String("no target"));
    QJsonObject attachParams;
    attachParams.insert(QLatin1String("targetId"), targetId);
    attachParams.insert(QLatin1String("flatten"), true);
    auto step3 = command(QLatin1String("Target.attachToTarget"), attachParams);
    const QJsonObject attached = co_await std::move(step3);
    const QString sessionId = attached.value(QLatin1String("sessionId")).toString();
    if (sessionId.isEmpty())
        throw DevToolsError(DevToolsError::Kind::commandFailed, QLatin1String("no session"));
    co_return sessionId;
}

void HeadlessBrowser::onMessage(const QJsonObject &message)
{
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (id.isDouble()) {
        const auto pending = m_pending.take(id.toInteger());
        if (!pending)
            return;
        if (message.contains(QStringLiteral("error"))) {
            const QJsonObject error = message.value(QStringLiteral("error")).toObject();
            const QString detail = error.value(QStringLiteral("message")).toString();
            const QJsonValue code = error.value(QStringLiteral("code"));
            pending->error = std::make_exception_ptr(DevToolsError(
                DevToolsError::Kind::commandFailed, detail, code.isDouble() ? code.toInteger() : 0));
        } else {
            pending->result = message.value(QStringLiteral("result")).toObject();
        }
        settle(pending);
        return;
    }
    const QJsonValue method = message.value(QStringLiteral("method"));
    if (!method.isString())
        return;
    emit eventReceived(method.toString(), message.value(QStringLiteral("params")).toObject(),
                       message.value(QStringLiteral("sessionId")).toString());
}

void HeadlessBrowser::onPipeEnded(int ending)
{
    if (m_closed)
        return;
    QString reason;
    switch (DevToolsPipe::Ending(ending)) {
    case DevToolsPipe::Ending::peerClosed:
        reason = QStringLiteral("browser closed the connection");
        break;
    case DevToolsPipe::Ending::messageTooLarge:
        reason = QStringLiteral("message too large");
        break;
    case DevToolsPipe::Ending::notJSON:
        reason = QStringLiteral("message not JSON");
        break;
    }
    failPending(std::make_exception_ptr(DevToolsError(DevToolsError::Kind::disconnected, reason)));
    emit disconnected(reason);
}

void HeadlessBrowser::onProcessEnded()
{
    if (!isRunning())
        return;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return;
    // Helpers of the group that outlived the browser go with it while its id is still held.
    ::kill(pid_t(-m_pid), SIGKILL);
    reap();
    // The pipe's own end of file reports the loss to waiting commands.
    removeProfile();
    emit finished();
}

bool HeadlessBrowser::reap(QDeadlineTimer deadline)
{
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid_t(m_pid), &status, WNOHANG);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 0)
            break;
        // Killed, yet still held (a disk that does not answer): the quit does not wait for it.
        if (deadline.hasExpired())
            return false;
        if (m_pidFd >= 0) {
            pollfd ended{m_pidFd, POLLIN, 0};
            ::poll(&ended, 1, deadline.isForever() ? -1 : int(std::min<qint64>(deadline.remainingTime(), 1000)));
        } else {
            QThread::msleep(5);
        }
    }
    m_reaped = true;
    m_killTimer.stop();
    m_exitPoll.stop();
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    return true;
}

void HeadlessBrowser::removeProfile()
{
    if (m_ownsProfile && !m_profile.isEmpty() && QFileInfo::exists(m_profile))
        removeProfileTree(QFile::encodeName(m_profile).toStdString());
}

bool HeadlessBrowser::removeProfileWithin(QDeadlineTimer deadline)
{
    if (!m_ownsProfile || m_profile.isEmpty() || !QFileInfo::exists(m_profile))
        return true;
    struct Removal {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto removal = std::make_shared<Removal>();
    try {
        std::thread([removal, profile = QFile::encodeName(m_profile).toStdString()] {
            removeProfileTree(profile);
            const std::lock_guard<std::mutex> locked(removal->lock);
            removal->finished = true;
            removal->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    std::unique_lock<std::mutex> locked(removal->lock);
    // Past the deadline (a disk that does not answer) the quit goes on; the next start removes it.
    return removal->done.wait_for(locked, std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())),
                                  [&removal] { return removal->finished; });
}

void HeadlessBrowser::close()
{
    if (m_closed)
        return;
    m_closed = true;
    failPending(std::make_exception_ptr(CancellationError()));
    if (!isRunning()) {
        if (m_pipe)
            m_pipe->close();
        removeProfile();
        return;
    }
    if (m_pipe && m_pipe->isOpen())
        m_pipe->send({{QStringLiteral("id"), ++m_nextID}, {QStringLiteral("method"), QStringLiteral("Browser.close")},
                      {QStringLiteral("params"), QJsonObject()}});
    if (m_pipe)
        m_pipe->close();
    m_killTimer.start();
}
