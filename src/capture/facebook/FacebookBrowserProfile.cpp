#include "FacebookBrowserProfile.h"
#include "platform/PrivateFiles.h"

#include "api/ClientConfiguration.h"
#include "capture/browser/HeadlessBrowser.h"
#include "core/CommentError.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString busyText = QStringLiteral("已有 Facebook 登录窗口，请先完成或关闭。");
const QString signOutBusyText = QStringLiteral("请先断开 Facebook 并关闭登录窗口，再退出登录。");
const QString sessionWillClear = QStringLiteral("nimbrel.account-session-will-clear");
// A browser's command line is a few kilobytes; what is read of it is bounded all the same.
constexpr qint64 maximumCommandLineBytes = 256 * 1024;

bool &gateTaken()
{
    static bool taken = false;
    return taken;
}

bool &gateClosing()
{
    static bool closing = false;
    return closing;
}

// Accounts that signed out while a browser was still shutting down.
QSet<QString> &pendingClears()
{
    static QSet<QString> accounts;
    return accounts;
}

QString &accountStore()
{
    static QString account;
    return account;
}

// A file-system failure, carried with the system's own text.
[[noreturn]] void throwSystem(const QString &what, int error)
{
    throw std::runtime_error(QString(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

void makeOwnerOnlyFolder(const QString &path)
{
    if (!PrivateFiles::makeFolder(path))
        throwSystem(path, errno ? errno : EACCES);
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        throwSystem(path, errno);
}
} // namespace

std::optional<QString> FacebookBrowserProfile::baseRoot()
{
    std::optional<QString> data = ClientConfiguration::environmentDataDirectory();
    if (!data) {
        const auto support = AppPaths::applicationSupportDirectory();
        if (!support)
            return std::nullopt;
        data = QDir(*support).filePath(QStringLiteral("Nimbrel/local-mac"));
    }
    return QDir(*data).filePath(QStringLiteral("Facebook"));
}

std::optional<QString> FacebookBrowserProfile::root(const QString &accountID)
{
    const auto base = baseRoot();
    if (!base)
        return std::nullopt;
    const QString key = accountID.isEmpty() ? QStringLiteral("anonymous") : accountID;
    return QDir(*base).filePath(Sha256::hex(key.toUtf8()));
}

std::optional<QString> FacebookBrowserProfile::root() { return root(account()); }

void FacebookBrowserProfile::setAccount(const QString &accountID) { accountStore() = accountID; }
QString FacebookBrowserProfile::account() { return accountStore(); }

FacebookBrowserProfile::FacebookBrowserProfile(const QString &root)
    : m_directory(QDir(root).filePath(QStringLiteral("Browser")))
{
    makeOwnerOnlyFolder(root);
    const QByteArray lockPath = QFile::encodeName(QDir(root).filePath(QStringLiteral("browser.lock")));
    const int descriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw CommentError(busyText);
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        throw CommentError(busyText);
    }
    m_descriptor = descriptor;
    try {
        makeOwnerOnlyFolder(m_directory);
        // The browser writes its files under the user's umask: what it left last time is closed now.
        PrivateFiles::tighten({m_directory});
        // And what it writes under the umask while it runs is private before it starts (failing
        // that, it is closed when the browser is done).
        HeadlessBrowser::prepareProfile(m_directory);
    } catch (...) {
        release();
        throw;
    }
}

FacebookBrowserProfile::~FacebookBrowserProfile() { release(); }

void FacebookBrowserProfile::release()
{
    if (m_descriptor == -1)
        return;
    // The browser is done with the profile: what it wrote under the user's umask is closed now,
    // not only at the next start.
    PrivateFiles::tighten({m_directory});
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
    m_descriptor = -1;
}

void FacebookBrowserProfile::clear()
{
    QDir directory(m_directory);
    if (!QFileInfo::exists(m_directory) && !QFileInfo(m_directory).isSymLink())
        return;
    if (QFileInfo(m_directory).isSymLink()) {
        if (!QFile::remove(m_directory))
            throwSystem(m_directory, EACCES);
        return;
    }
    if (!directory.removeRecursively())
        throwSystem(m_directory, EACCES);
}

void FacebookBrowserProfile::configureChromium(const QString &profileDirectory)
{
    const QString path = QDir(profileDirectory).filePath(QStringLiteral("Preferences"));
    QJsonObject preferences;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(error.errorString().toStdString());
        if (document.isObject())
            preferences = document.object();
    }
    preferences.insert(QStringLiteral("credentials_enable_service"), false);
    QJsonObject profile = preferences.value(QStringLiteral("profile")).toObject();
    profile.insert(QStringLiteral("password_manager_enabled"), false);
    preferences.insert(QStringLiteral("profile"), profile);
    QJsonObject intl = preferences.value(QStringLiteral("intl")).toObject();
    intl.insert(QStringLiteral("accept_languages"), QStringLiteral("en-US,en"));
    preferences.insert(QStringLiteral("intl"), intl);
    QSaveFile out(path);
    // Private whatever the umask, as the browser's own copy of it will be.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(PrivateFiles::fileMode) ||
        out.write(QJsonDocument(preferences).toJson(QJsonDocument::Compact)) < 0 || !out.commit())
        throw std::runtime_error(out.errorString().toStdString());
}

namespace FacebookBrowserGate {
bool isTaken() { return gateTaken(); }

bool take()
{
    if (gateTaken())
        return false;
    gateTaken() = true;
    return true;
}

void setClosing(bool closing) { gateClosing() = closing && gateTaken(); }

bool isClosing() { return gateTaken() && gateClosing(); }

void release()
{
    gateTaken() = false;
    gateClosing() = false;
    const QSet<QString> accounts = std::exchange(pendingClears(), {});
    for (const QString &account : accounts) {
        try {
            FacebookBrowserProfile::clearLogin(account);
        } catch (...) {
            // Another process holds the profile; its login goes at the next sign-out.
        }
    }
}
} // namespace FacebookBrowserGate

bool FacebookBrowserProfile::browserStillRuns(const QString &profileDirectory, const QString &procRoot)
{
    const QString target = QFile::symLinkTarget(QDir(profileDirectory).filePath(QStringLiteral("SingletonLock")));
    if (target.isEmpty())
        return false;
    const QString name = QFileInfo(target).fileName();
    const qsizetype dash = name.lastIndexOf(u'-');
    if (dash <= 0)
        return false;
    bool ok = false;
    const int pid = name.mid(dash + 1).toInt(&ok);
    if (!ok || pid <= 0 || name.left(dash) != QSysInfo::machineHostName())
        return false;
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    const QString executable =
        QFileInfo(QFile::symLinkTarget(procRoot + u'/' + QString::number(pid) + QStringLiteral("/exe"))).fileName().toLower();
    static const QStringList browsers = {QStringLiteral("chrome"), QStringLiteral("chromium"),
                                         QStringLiteral("chromium-browser"), QStringLiteral("google chrome"),
                                         QStringLiteral("google-chrome"), QStringLiteral("chromium.app")};
    if (!browsers.contains(executable))
        return false;
    // Process numbers wrap quickly on a busy machine, and browsers run many processes: the number
    // of a lock left by a killed browser can belong to another browser by now.
    QFile arguments(procRoot + u'/' + QString::number(pid) + QStringLiteral("/cmdline"));
    if (!arguments.open(QIODevice::ReadOnly))
        return true;
    const QList<QByteArray> words = arguments.read(maximumCommandLineBytes).split('\0');
    if (words.size() < 2)
        return true; // between two programs, or unreadable: counted as still running
    const QString folder = QDir::cleanPath(QDir(profileDirectory).absolutePath());
    const auto sameFolder = [&folder](const QByteArray &path) {
        return QDir::cleanPath(QDir(QFile::decodeName(path)).absolutePath()) == folder;
    };
    static const QByteArray option = QByteArrayLiteral("--user-data-dir");
    static const QByteArray optionWithValue = option + '=';
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QByteArray &word = words.at(i);
        if (word.startsWith(optionWithValue) && sameFolder(word.mid(optionWithValue.size())))
            return true;
        if (word == option && i + 1 < words.size() && sameFolder(words.at(i + 1)))
            return true;
    }
    return false;
}

void FacebookBrowserProfile::clearLogin(const QString &accountID)
{
    if (FacebookBrowserGate::isTaken())
        throw CommentError(signOutBusyText);
    const auto folder = root(accountID);
    if (!folder)
        return;
    FacebookBrowserProfile profile(*folder);
    std::exception_ptr failure;
    try {
        profile.clear();
    } catch (...) {
        failure = std::current_exception();
    }
    profile.release();
    if (failure)
        std::rethrow_exception(failure);
}

void FacebookBrowserProfile::clearLoginOnSignOut()
{
    static QObject context;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    NotificationCenter::defaultCenter().observe(sessionWillClear, &context, [](const QVariant &object) {
        // The folder in use when no account was named goes as well: no login outlives a sign-out.
        QStringList accounts{object.toString()};
        if (accountStore().isEmpty() && !accounts.contains(QString()))
            accounts.append(QString());
        if (accountStore() == object.toString())
            accountStore().clear();
        for (const QString &account : accounts) {
            if (FacebookBrowserGate::isTaken()) {
                pendingClears().insert(account);
                continue;
            }
            try {
                clearLogin(account);
            } catch (...) {
                // Another application process holds the profile; nothing to delete from here.
            }
        }
    });
}
