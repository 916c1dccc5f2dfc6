/*
 * Lets one process at a time own a data folder, and passes the arguments of later launches to it.
 * An advisory lock on a file in the folder decides the role; a local socket carries the messages.
 * The holder of the lock listens, while a launch that finds the lock taken connects, sends its
 * arguments as one line of JSON and waits for a short acknowledgement. Both sides derive the
 * socket path from the folder by the same function, and both check that the peer runs under the
 * same user.
 */
#include "SingleInstance.h"

#include "api/AppDiagnostics.h"
#include "app/Localization.h"
#include "platform/PrivateFiles.h"
#include "platform/Sha256.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

const QString SingleInstance::lockFileName = QStringLiteral("instance.lock");

namespace {
const QString kLockFailed = QStringLiteral("无法锁定数据文件夹，请检查访问权限：{0}");
const QString kNotAnswering =
    QStringLiteral("同一数据文件夹已有一个程序在运行，但它没有响应。请先关闭它，再重新打开。");
const QString kNoPrivateFolder = QStringLiteral(
    "同一数据文件夹已有一个程序在运行。数据文件夹的路径过长，且没有只属于当前用户的运行文件夹，无法通知它，请切换到已打开的窗口。");
const QString kServerPrefix = QStringLiteral("nimbrel-");
const QByteArray kAccepted = QByteArrayLiteral("ok\n");
const QString kDiagnosticsSource = QStringLiteral("app");
constexpr int kRetryPauseMs = 50;
const QString kSocketName = QStringLiteral("instance.socket");

// Only the user's own processes may hand over or take arguments.
bool peerIsThisUser(qintptr descriptor)
{
    // The kernel supplies these credentials, so the peer cannot choose what they say. A descriptor
    // of -1, a failed query or a short answer counts as another user.
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && size == sizeof peer && peer.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject *parent) : QObject(parent), m_folder(std::move(dataFolder)) {}

// The server closes before the lock is dropped, so this object is done with the socket name by the
// time another process can become the holder.
SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd); // also drops the lock
}

// Both sides must arrive at the same name, so the folder is made absolute and cleaned before it is
// used or hashed.
std::optional<QString> SingleInstance::serverName(const QString &dataFolder)
{
    // Only in a folder that no other user can enter: nobody else can take the name first.
    const auto usable = [](const QString &folder, const QString &name) -> std::optional<QString> {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !PrivateFiles::isPrivateFolder(folder))
            return std::nullopt;
        const QString path = QDir(folder).filePath(name);
        // The size is counted in encoded bytes, and equality is refused to leave room for the
        // terminating zero. With the 108-byte field on Linux, 107 bytes fit and 108 do not.
        if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
            return std::nullopt;
        return path;
    };
    const QString folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
    if (const auto inFolder = usable(folder, kSocketName))
        return inFolder;
    // Too long for a socket address: the user's runtime folder, if it is the user's alone. Read
    // as set: Qt would put a folder in the shared temporary folder in its place.
    return usable(QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")),
                  kServerPrefix + Sha256::hex(folder.toUtf8()).left(32));
}

SingleInstance::Role SingleInstance::claim(const QStringList &arguments, std::chrono::milliseconds handOverLimit)
{
    m_failure.clear();
    const QString path = QDir(m_folder).filePath(lockFileName);
    if (!PrivateFiles::makeFolder(m_folder)) {
        // The text is looked up with {0} still in it, because that form is the catalog key; the
        // folder goes into the translation.
        m_failure = L10n::tr(kLockFailed).replace(QStringLiteral("{0}"), m_folder);
        return Role::failed;
    }
    // No O_TRUNC, since the file may belong to a running holder whose process number must stay.
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
    // lock after this process ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_failure = L10n::tr(kLockFailed).replace(QStringLiteral("{0}"), m_folder);
        AppDiagnostics::record(QStringLiteral("instance lock cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno)),
                               kDiagnosticsSource, QStringLiteral("single-instance"), AppDiagnostics::Level::Error);
        return Role::failed;
    }
    // Returns at once instead of waiting. The kernel drops the lock when the holder dies, so a
    // file left behind blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        // Informational only: the lock, not the text, decides.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        // Emptied first, so that a shorter number leaves no digits of a longer one: "99" over
        // "12345" would otherwise keep its tail.
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
        }
        // A failure to listen does not cost the role, because the lock alone protects the folder.
        if (!listen())
            AppDiagnostics::record(QStringLiteral("later launches cannot reach this one"), kDiagnosticsSource,
                                   QStringLiteral("single-instance"), AppDiagnostics::Level::Error);
        return Role::primary;
    }
    // Saved before close(), which may overwrite errno.
    const int lockError = errno;
    ::close(fd);
    // Only EWOULDBLOCK means that another process holds the lock; other errors say nothing about a
    // running instance, so no hand-over is tried.
    if (lockError != EWOULDBLOCK) {
        m_failure = L10n::tr(kLockFailed).replace(QStringLiteral("{0}"), m_folder);
        return Role::failed;
    }
    return handOver(arguments, handOverLimit);
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // The access option has to be set before listen(), as it applies when the socket is created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    const auto name = serverName(m_folder);
    if (!name) {
        AppDiagnostics::record(QStringLiteral("no private folder for the instance socket: the data folder's path is too "
                                              "long and the runtime folder is missing or open to others"),
                               kDiagnosticsSource, QStringLiteral("single-instance"), AppDiagnostics::Level::Error);
        return false;
    }
    // A socket left by a killed holder of the lock is stale: the lock is ours now.
    QLocalServer::removeServer(*name);
    if (!m_server->listen(*name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A message can arrive in pieces, so the bytes gather in a buffer that the connection's
        // handler keeps alive between calls.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            // Reads up to one byte beyond the limit. That extra byte tells a message that is too
            // long from one that just fills the limit and still lacks its newline.
            buffer->append(socket->read(maxMessageBytes + 1 - buffer->size()));
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > maxMessageBytes)
                    socket->abort();
                return;
            }
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(buffer->left(end), &error);
            if (error.error != QJsonParseError::NoError || !document.isArray()) {
                socket->abort();
                return;
            }
            QStringList arguments;
            // An element that is not a string becomes an empty string, so later arguments keep
            // their positions: ["a",1,"b"] gives "a", "" and "b".
            for (const QJsonValue &value : document.array())
                arguments.append(value.toString());
            // The answer goes out before the signal, so the waiting launch does not depend on how
            // long the receivers take. disconnectFromServer() lets pending bytes leave first,
            // where abort() would discard them.
            socket->write(kAccepted);
            socket->disconnectFromServer();
            Q_EMIT activationRequested(arguments);
        });
    }
}

SingleInstance::Role SingleInstance::handOver(const QStringList &arguments, std::chrono::milliseconds limit)
{
    const auto name = serverName(m_folder);
    if (!name) {
        m_failure = L10n::tr(kNoPrivateFolder);
        AppDiagnostics::record(QStringLiteral("no private folder for the instance socket"), kDiagnosticsSource,
                               QStringLiteral("single-instance"), AppDiagnostics::Level::Error);
        return Role::failed;
    }
    // One deadline covers all the waits together: with a limit of 3000 ms, a connection made after
    // 1000 ms leaves at most 2000 ms for sending and the answer.
    const QDeadlineTimer deadline(limit);
    // Compact JSON escapes line breaks inside strings, so the only raw newline is the one ending
    // the message. The arguments a and b become ["a","b"] and a newline, 10 bytes.
    const QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
    // The holder may have taken the lock a moment ago and not listen yet: try again until the limit.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(*name);
        if (!socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            // A refused or absent socket fails at once, and the pause keeps the loop from
            // spinning.
            QThread::msleep(kRetryPauseMs);
            continue;
        }
        // Checked before anything is written, so the arguments do not reach another user's
        // process. From here on a failure ends the attempt instead of retrying, since the holder
        // may already have acted on the message.
        if (!peerIsThisUser(socket.socketDescriptor()))
            break;
        socket.write(message);
        if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        QByteArray answer;
        // The answer may come split, such as "o" and then "k\n". The loop also ends when the
        // holder disconnects or the time runs out, and the exact comparison below then refuses a
        // partial answer.
        while (!answer.contains('\n') && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            answer += socket.read(kAccepted.size() - answer.size());
        if (answer == kAccepted)
            return Role::handedOver;
        break;
    }
    m_failure = L10n::tr(kNotAnswering);
    AppDiagnostics::record(QStringLiteral("the running instance did not take the arguments"), kDiagnosticsSource,
                           QStringLiteral("single-instance"), AppDiagnostics::Level::Error);
    return Role::failed;
}
