#pragma once

// One DevTools connection over a pair of pipes: JSON objects, each ended by a NUL byte. The
// browser writes on its fd 4 and reads on its fd 3; this end holds the other two ends.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QSocketNotifier;

class DevToolsPipe : public QObject {
    Q_OBJECT
public:
    // Takes ownership of both descriptors. A message longer than `maximumMessageBytes` (NUL
    // excluded) ends the connection before its bytes are kept.
    DevToolsPipe(int readFd, int writeFd, qint64 maximumMessageBytes, QObject *parent = nullptr);
    ~DevToolsPipe() override;

    // False when the connection is closed or the object cannot be written.
    bool send(const QJsonObject &message);
    // Closes both ends at once; no signal follows.
    void close();
    bool isOpen() const { return m_readFd >= 0; }
    qint64 maximumMessageBytes() const { return m_maximum; }

    // Why a connection ended by itself.
    enum class Ending { peerClosed, messageTooLarge, notJSON };
    Q_ENUM(Ending)

signals:
    void messageReceived(const QJsonObject &message);
    // Emitted once, after which the pipe is closed.
    void disconnected(DevToolsPipe::Ending ending);

private:
    void onReadable();
    void onWritable();
    void flush();
    void end(Ending ending);

    int m_readFd = -1;
    int m_writeFd = -1;
    qint64 m_maximum = 0;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_incoming;
    QByteArray m_outgoing;
};
