/*
 * Carries JSON messages over two pipe descriptors without blocking the event loop. Outgoing
 * messages are queued and written as far as the pipe accepts them, with a notifier resuming the
 * rest. Incoming bytes are collected until a NUL completes a message, which is then parsed and
 * emitted. Both directions share one open state, held in the read descriptor: once it is -1,
 * sending and reading stop.
 */
#include "DevToolsPipe.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The read and write loops go on until the kernel answers EAGAIN; on a blocking descriptor they
// would hang the thread instead.
void makeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A write to a pipe whose reader died would otherwise end the whole application.
void ignoreBrokenPipes()
{
    static const bool done = [] {
        struct sigaction current {};
        // Only the default action is replaced, so a handler installed elsewhere in the process
        // stays. With the signal ignored, such a write fails with EPIPE, which flush handles.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    Q_UNUSED(done);
}
} // namespace

DevToolsPipe::DevToolsPipe(int readFd, int writeFd, qint64 maximumMessageBytes, QObject *parent)
    : QObject(parent), m_readFd(readFd), m_writeFd(writeFd), m_maximum(maximumMessageBytes)
{
    ignoreBrokenPipes();
    makeNonBlocking(m_readFd);
    makeNonBlocking(m_writeFd);
    m_readNotifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &DevToolsPipe::onReadable);
    m_writeNotifier = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
    // A pipe with room is writable nearly all the time, so the notifier would fire without pause;
    // flush enables it only while bytes are waiting.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &DevToolsPipe::onWritable);
}

DevToolsPipe::~DevToolsPipe() { close(); }

void DevToolsPipe::close()
{
    // Makes a second close harmless, for instance the destructor's after an explicit one.
    if (m_readFd < 0)
        return;
    // The notifiers stop before the descriptors are closed, since the system may hand the same
    // numbers to another file right away.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_readFd);
    ::close(m_writeFd);
    m_readFd = -1;
    m_writeFd = -1;
    m_incoming.clear();
    m_outgoing.clear();
}

void DevToolsPipe::end(Ending ending)
{
    if (!isOpen())
        return;
    // Closed before the signal, so slots already see isOpen() as false. No member is touched after
    // the emit, because a slot may delete this object.
    close();
    emit disconnected(ending);
}

bool DevToolsPipe::send(const QJsonObject &message)
{
    if (!isOpen())
        return false;
    m_outgoing += QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_outgoing += '\0';
    // Tries to write at once; whatever the pipe cannot take stays queued, so a true result does
    // not mean the message has left.
    flush();
    return isOpen();
}

void DevToolsPipe::flush()
{
    while (!m_outgoing.isEmpty()) {
        const ssize_t written = ::write(m_writeFd, m_outgoing.constData(), size_t(m_outgoing.size()));
        if (written > 0) {
            // A write may take only part of the queue; the remainder goes out on the next round or
            // when the notifier fires.
            m_outgoing.remove(0, qsizetype(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        // The browser no longer reads: its messages may still be pending, the reader ends it.
        m_outgoing.clear();
        break;
    }
    m_writeNotifier->setEnabled(false);
}

void DevToolsPipe::onWritable()
{
    if (isOpen())
        flush();
}

void DevToolsPipe::onReadable()
{
    // Slots run inside this loop and may delete the object; the guarded pointer tells whether
    // members may still be used.
    QPointer<DevToolsPipe> self(this);
    char chunk[65536];
    while (self && isOpen()) {
        const ssize_t count = ::read(m_readFd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero means the other end closed its side; a message still missing its NUL is dropped
        // with the buffer.
        if (count <= 0) {
            end(Ending::peerClosed);
            return;
        }
        qsizetype start = 0;
        while (start < count) {
            const char *nul = static_cast<const char *>(::memchr(chunk + start, '\0', size_t(count - start)));
            // One read can hold several messages or a part of one. With the six bytes {} NUL {"a
            // the first round takes length 2 and emits, the second takes length 3 and keeps it for
            // the next read.
            const qsizetype length = (nul ? nul - chunk : count) - start;
            // The bound is checked before a byte of the message is kept.
            if (m_incoming.size() + length > m_maximum) {
                end(Ending::messageTooLarge);
                return;
            }
            m_incoming.append(chunk + start, length);
            start += length;
            if (!nul)
                break;
            ++start;
            // The buffer is emptied before parsing, so the next message starts clean.
            const QByteArray text = std::exchange(m_incoming, {});
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            if (error.error != QJsonParseError::NoError) {
                end(Ending::notJSON);
                return;
            }
            // Valid JSON that is not an object, such as an array, is skipped and the connection
            // goes on.
            if (!document.isObject())
                continue;
            emit messageReceived(document.object());
            // The pointer is tested first, as isOpen() must not be called on a deleted object.
            // After a close the rest of the chunk is dropped.
            if (!self || !isOpen())
                return;
        }
    }
}
