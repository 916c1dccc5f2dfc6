#pragma once

// The TikTok capture engine: resolves a streamer to a room over the web endpoints, then reads
// the anonymous push connection with its enter-room frame, heartbeat and silence watchdog.

#include "TikTokEndpoints.h"
#include "capture/CommentSessionCoordinator.h"
#include "capture/LocalLiveHTTP.h"
#include "capture/LocalLiveReceiver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <memory>

class QWebSocket;

// The connection's rhythm; tests shorten it.
struct TikTokReceiverTiming {
    int heartbeatMs = 3000;
    int watchdogTickMs = 1000;
    qint64 silenceLimitMs = 12'000;
    int connectTimeoutMs = 8000; // the opening handshake of the push connection
    // The most any one request may wait: a host that accepts and never answers must not outlast
    // the live room's connect limit, or the reconnect ladder stalls on it.
    int requestLimitMs = int(CommentSessionCoordinator::connectLimitSeconds * 1000);
};

class TikTokLocalLiveReceiver : public QObject, public LocalLiveReceiver {
    Q_OBJECT
public:
    using Timing = TikTokReceiverTiming;

    TikTokLocalLiveReceiver();
    TikTokLocalLiveReceiver(TikTokEndpoints endpoints, Timing timing);
    ~TikTokLocalLiveReceiver() override;

    QCoro::Task<LocalLiveRoom> inspect(QString input) override;
    QCoro::Task<void> run(QString input, LocalLiveEmit emitUpdate) override;
    void cancel() override;

    // The streamer id a merchant's text names; throws CommentError when it names none.
    static QString streamerID(const QString &input);
    static QString browserIdentity();
    static QByteArray enterRoomPayload(quint64 roomID);
    static QByteArray heartbeatPayload(quint64 roomID, quint64 sequence);
    QUrl pushAddress(quint64 roomID) const;
    // The default rhythm, or the one tests set for receivers made from now on.
    static Timing &defaultTiming();

private:
    // Suspends the run until the inbox or the socket changes; resumed from the event loop.
    struct InboxAwaiter {
        TikTokLocalLiveReceiver *receiver;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { receiver->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    void wake();

    struct Message {
        bool binary = true;
        QByteArray data;
    };
    bool sendBinary(const QByteArray &frame);
    void closeSocket();
    void onHeartbeat();
    void onWatchdog();
    void heard();

    TikTokEndpoints m_endpoints;
    Timing m_timing;
    std::shared_ptr<LocalLiveHTTPSession> m_http;
    QWebSocket *m_socket = nullptr;
    QTimer m_heartbeat;
    QTimer m_watchdog;
    bool m_cancelled = false;
    QString m_failure;
    QElapsedTimer m_lastFrame;
    QElapsedTimer m_lastTick;
    // How long the thread was held up since the last frame: no silence of the platform's.
    qint64 m_heldUpMs = 0;
    // Per run.
    quint64 m_roomID = 0;
    quint64 m_heartbeatCounter = 1;
    bool m_socketOpen = false;
    bool m_socketClosed = false;
    // The closing handshake has begun (sent or received): the close says why the run ends.
    bool m_socketClosing = false;
    QString m_socketError;
    std::deque<Message> m_inbox;
    std::coroutine_handle<> m_waiter;
    bool m_wakePending = false;
};
