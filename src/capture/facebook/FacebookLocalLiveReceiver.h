#pragma once

// The Facebook capture engine: takes a confirmed subscription from its bootstrap, opens the
// application's own connection to the comment gateway with the page's cookies and headers,
// replays the page's handshake and subscription, acknowledges what the gateway asks for and
// emits each new comment once. A keep-alive beside it pings, notices silence and, while the
// comments may print, confirms the live again every 240 s and holds comments meanwhile.

#include "FacebookCapture.h"
#include "FacebookClock.h"
#include "FacebookEndpoints.h"
#include "FacebookProtocol.h"
#include "capture/LocalLiveReceiver.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

class QWebSocket;

// Supplies a confirmed subscription: the browser driver, or the adapter's one-shot holder.
class FacebookBootstrapping {
public:
    virtual ~FacebookBootstrapping() = default;
    virtual QCoro::Task<FacebookSession> prepare(QString input) = 0;
    virtual void cancel() = 0;
};

// The comment ids seen on one connection, the oldest forgotten beyond `limit`.
class FacebookSeenComments {
public:
    explicit FacebookSeenComments(qsizetype limit = 10'000) : m_limit(limit) {}
    // False when the id was seen among the last `limit` distinct ids.
    bool insert(const QString &id);
    void clear();
    qsizetype size() const { return m_ids.size(); }

private:
    qsizetype m_limit;
    QSet<QString> m_ids;
    std::deque<QString> m_order;
};

class FacebookLocalLiveReceiver : public QObject, public LocalLiveReceiver {
    Q_OBJECT
public:
    using Revalidate = std::function<QCoro::Task<void>()>;

    FacebookLocalLiveReceiver(std::shared_ptr<FacebookBootstrapping> bootstrap, bool businessPrinting,
                              Revalidate revalidate = {}, FacebookEndpoints endpoints = FacebookEndpoints::current(),
                              std::shared_ptr<FacebookClock> clock = FacebookClock::system());
    ~FacebookLocalLiveReceiver() override;

    QCoro::Task<LocalLiveRoom> inspect(QString input) override;
    QCoro::Task<void> run(QString input, LocalLiveEmit emitUpdate) override;
    void cancel() override;

    static constexpr qsizetype seenLimit = 10'000;
    static constexpr qsizetype heldLimit = 4'096;
    static constexpr qint64 tickMs = 1'000;
    static constexpr qint64 subscriptionLimitMs = 20'000;
    static constexpr qint64 silenceLimitMs = 20'000;
    static constexpr qint64 pingAfterMs = 10'000;
    static constexpr qint64 pingSpacingMs = 10'000;
    static constexpr qint64 reconfirmAfterMs = 240'000;
    static constexpr qint64 noticeAfterMs = 300'000;
    static constexpr qint64 maximumMessageBytes = 12'582'918;

private:
    struct Inbox {
        FacebookLocalLiveReceiver *receiver;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { receiver->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    struct Message {
        bool binary = true;
        QByteArray data;
    };

    void wake();
    bool send(const QByteArray &bytes);
    void closeSocket();
    void failConnection(std::exception_ptr failure);
    QCoro::Task<void> keepAlive(CancellationToken token);
    QCoro::Task<void> revalidation(CancellationToken token);
    void handle(const FacebookProtocol::Packet &packet);
    std::exception_ptr mapped(std::exception_ptr error) const;

    std::shared_ptr<FacebookBootstrapping> m_bootstrap;
    bool m_businessPrinting;
    Revalidate m_revalidate;
    FacebookEndpoints m_endpoints;
    std::shared_ptr<FacebookClock> m_clock;
    QWebSocket *m_socket = nullptr;
    bool m_cancelled = false;

    // One run.
    LocalLiveEmit m_emit;
    FacebookSession m_session;
    QDateTime m_connectionStartedAt;
    QDateTime m_lastFrameAt;
    // How long the thread was held up since the last frame and since the connection began: what
    // the gateway sent meanwhile waits unread, so that time is no silence of the gateway's.
    qint64 m_heldUpSinceFrameMs = 0;
    qint64 m_heldUpSinceStartMs = 0;
    QDateTime m_lastPingAt;
    QDateTime m_confirmedAt;
    bool m_commentsStarted = false;
    std::exception_ptr m_keepAliveFailure;
    bool m_liveStateUnconfirmed = false;
    bool m_holdingComments = false;
    QList<LocalLiveComment> m_heldComments;
    bool m_subscribed = false;
    FacebookSeenComments m_seen{seenLimit};
    CancellationToken m_keepAliveToken;
    CancellationToken m_revalidationToken;

    bool m_socketOpen = false;
    bool m_socketClosed = false;
    std::deque<Message> m_inbox;
    std::coroutine_handle<> m_waiter;
    bool m_wakePending = false;
};
