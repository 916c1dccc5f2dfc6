#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

class QLocalServer;

// One running application per data folder. The first launch holds a lock on a file in the folder
// for as long as it runs (the system drops it when the process ends, even when killed) and listens
// for later launches; a later launch hands its arguments to the first, which raises its window,
// and ends. Two launches on one folder would each clean up the other's recovery files.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this process holds the lock
        handedOver, // the running instance took the arguments: this process should end
        failed      // neither: failureReason() says why
    };

    static const QString lockFileName;
    static constexpr std::chrono::milliseconds defaultHandOverLimit{5'000};
    // A hand-over message is a JSON array of the arguments; nothing longer is read.
    static constexpr qint64 maxMessageBytes = 64 * 1024;

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder's lock, or hands `arguments` to the instance that holds it.
    Role claim(const QStringList &arguments, std::chrono::milliseconds handOverLimit = defaultHandOverLimit);
    // Localized, for the merchant; empty unless claim() failed.
    QString failureReason() const { return m_failure; }
    // The path of the folder's local socket, in a folder only the user can enter (owned by the
    // user, closed to everyone else): the data folder, or the user's runtime folder when the data
    // folder's path is too long for a socket address. Nothing when neither serves; a shared
    // folder such as /tmp never does. Closing the server on quit removes the socket.
    static std::optional<QString> serverName(const QString &dataFolder);

Q_SIGNALS:
    // A later launch's arguments (primary only, UI thread).
    void activationRequested(const QStringList &arguments);

private:
    bool listen();
    Role handOver(const QStringList &arguments, std::chrono::milliseconds limit);
    void accept();

    QString m_folder;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    QString m_failure;
};
