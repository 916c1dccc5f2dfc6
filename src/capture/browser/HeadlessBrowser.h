#pragma once

// A private browser started as a child process with a fresh profile folder and driven over
// the DevTools pipe (--remote-debugging-pipe): no listening port that another local user
// could reach. Commands carry ids and are answered by replies; everything else is an event.

#include "core/AppError.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

class DevToolsPipe;
class QSocketNotifier;

// A DevTools failure: the browser answered a command with an error, or the connection ended
// while the command waited. Callers turn it into their own message.
class DevToolsError : public AppError {
public:
    enum class Kind { commandFailed, disconnected };
    DevToolsError(Kind kind, QString detail, qint64 code = 0)
        : AppError(std::move(detail)), m_kind(kind), m_code(code)
    {
    }
    Kind kind() const { return m_kind; }
    // The error code of the browser's answer (0 when it gave none).
    qint64 code() const { return m_code; }

private:
    Kind m_kind;
    qint64 m_code = 0;
};

class HeadlessBrowser : public QObject {
    Q_OBJECT
public:
    explicit HeadlessBrowser(qint64 maximumMessageBytes, QObject *parent = nullptr);
    // Kills and reaps a browser still running and removes its folder.
    ~HeadlessBrowser() override;

    // Where an installed browser is looked for, in order: Google Chrome's package, then Debian's
    // chromium. PATH is never searched. Tests point it elsewhere to stand for a machine without one.
    static QStringList &installLocations();
    // The development override's name: a browser executable (tests wrap chromium with it).
    static QString overrideKey();
    // The first executable among the override (development builds only) and the install
    // locations; nothing when there is none.
    static std::optional<QString> findExecutable();
    static std::optional<QString> findExecutable(const QString &override, const QStringList &locations);
    static QString profilePrefix();
    // The switches that keep a browser from contacting its maker's services in the background.
    static const QStringList &quietArguments();
    // The proxy switch that keeps the maker's service hosts unreachable and sends every other
    // host by `route`: "DIRECT" or "PROXY host:port".
    static QString quietProxyArgument(const QString &route);
    // Removes the profile folders in the per-user runtime folder whose owning process is gone (a
    // crash, a kill): each folder's name carries its owner's id and start time; with each, the
    // browser's own temporary folders that it links to. Returns how many profiles.
    static int removeEndedProfiles();
    // The browser writes a few files of its profile under the umask and rewrites them in place,
    // keeping the mode of a file already there: made 0600 (and the default profile's folder 0700)
    // before it starts, they stay private while it runs. False when one could not be made.
    static bool prepareProfile(const QString &profileDirectory);
    // Seconds between "Browser.close" and SIGKILL.
    static constexpr int killDelayMs = 2000;
    // How long a quit waits for a killed browser to be gone.
    static constexpr int reapAtQuitWaitMs = 2000;
    // How long a quit waits for the browser's folders to be removed (past it, the next start does).
    static constexpr int removeAtQuitWaitMs = 2000;

    // Makes the profile folder (0700) in the per-user runtime folder and starts the executable
    // with `arguments`, the pipe switch and the folder. Its temporary folder (TMPDIR) is a private
    // one of its own whose path leaves room for the browser's socket names (the runtime folder's,
    // the temporary folder's or /tmp's), removed with the profile. Throws the system's error text
    // as an AppError; on failure nothing is left behind.
    void start(const QString &executable, const QStringList &arguments);

    // Starts a visible browser on a persistent profile folder the caller owns: the folder is
    // never removed, and the browser is never asked to close or killed from here (see detach()).
    void startVisible(const QString &executable, const QStringList &arguments, const QString &profileDirectory);
    // The first page target whose address is exactly `url`, attached in flat mode; nothing while
    // the browser lists none.
    QCoro::Task<std::optional<QString>> attachToPage(QString url = QStringLiteral("about:blank"));
    // Sends a signal to the browser while it runs; false when it has been reaped.
    bool signal(int number);
    // The same for the browser's whole process group (its helpers too).
    bool signalGroup(int number);
    // Stops talking to the browser without ending it: waiting commands fail with
    // CancellationError and the pipe closes. The caller decides when the process has to go.
    // With `askToClose`, "Browser.close" is sent first, so a browser that still reads its pipe
    // ends at once instead of waiting for a signal.
    void detach(bool askToClose = false);

    bool isStarted() const { return m_pid > 0; }
    // True from start until the process has been reaped.
    bool isRunning() const { return m_pid > 0 && !m_reaped; }
    qint64 processId() const { return m_pid; }
    QString profileDirectory() const { return m_profile; }
    // The browser's temporary folder; empty for a visible browser, which keeps the user's.
    QString temporaryDirectory() const { return m_temporary; }
    bool isClosed() const { return m_closed; }

    // Sends one command and waits for its reply's "result" (an empty object when missing).
    // Throws DevToolsError, or CancellationError once the browser is closed.
    QCoro::Task<QJsonObject> command(QString method, QJsonObject params = {}, QString sessionId = {});
    // A new blank page target, attached in flat mode; returns the session id to address it.
    QCoro::Task<QString> openPage(QString url = QStringLiteral("about:blank"));

    // Asks the browser to close, fails every waiting command with CancellationError, and kills
    // the process group 2 s later if it still runs. The process is reaped and the folder removed;
    // `finished` follows. Safe to call more than once and before start.
    void close();

signals:
    // An event, with the session id of the target it came from (empty for the browser's own).
    void eventReceived(const QString &method, const QJsonObject &params, const QString &sessionId);
    // The connection ended by itself (browser gone, oversized or broken message).
    void disconnected(const QString &reason);
    // The process has been reaped and the folder removed.
    void finished();

private:
    struct Pending {
        std::optional<QJsonObject> result;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct PendingAwaiter {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
        QJsonObject await_resume() const
        {
            if (pending->error)
                std::rethrow_exception(pending->error);
            return *pending->result;
        }
    };
    static void settle(const std::shared_ptr<Pending> &pending);
    void failPending(std::exception_ptr error);
    void onMessage(const QJsonObject &message);
    void onPipeEnded(int ending);
    void onProcessEnded();
    // Waits for the killed process; false when it was still held at the deadline.
    bool reap(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    void removeProfile();
    // The same within the deadline, on a thread of its own; false when it was not done by then.
    bool removeProfileWithin(QDeadlineTimer deadline);
    // The application quits: a browser on a folder of ours goes now, with its folder.
    void endForQuit();
    void spawn(const QString &executable, const QStringList &arguments);

    qint64 m_maximum;
    qint64 m_pid = 0;
    int m_pidFd = -1;
    bool m_reaped = false;
    bool m_closed = false;
    QString m_profile;
    // The browser's own temporary folder (started headless only).
    QString m_temporary;
    bool m_ownsProfile = true;
    DevToolsPipe *m_pipe = nullptr;
    QSocketNotifier *m_exitNotifier = nullptr;
    QTimer m_exitPoll;
    QTimer m_killTimer;
    qint64 m_nextID = 0;
    QHash<qint64, std::shared_ptr<Pending>> m_pending;
};
