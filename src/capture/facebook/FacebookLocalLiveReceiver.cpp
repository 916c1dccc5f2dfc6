/*
 * Receives the comments of a Facebook live over a WebSocket and passes them on through m_emit.
 * run() prepares the session, opens the socket and works through m_inbox, which the socket's
 * signal handlers fill before calling wake() to resume it. keepAlive() runs beside it on a clock
 * tick, sends pings and closes a connection that stays silent or unsubscribed, leaving its reason
 * for mapped() to report. When comments may be printed, it also starts revalidation() once the
 * live confirmation is too old, and handle() holds new comments until that succeeds.
 */
#include "FacebookLocalLiveReceiver.h"
#include "core/AppText.h"

#include "capture/LocalLiveHTTP.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

#include <algorithm>

namespace {
const QString preparingText = QStringLiteral("正在复用本机 Facebook 登录并连接直播评论…");
const QString confirmedText = QStringLiteral("Facebook 登录及直播订阅参数已确认，正在连接本机弹幕。");
const QString printingConnectedText = QStringLiteral("Facebook 弹幕已连接。");
const QString displayConnectedText = QStringLiteral("Facebook 已由本机直连；评论仅供显示，暂不接单打印。");
const QString backlogText = QStringLiteral("弹幕处理积压，请重新连接。");
const QString reconfirmNeededText = QStringLiteral("Facebook 直播状态需要重新确认，请重新连接。");
const QString unconfirmedNoticeText = QStringLiteral("Facebook 评论仍由本机接收；直播开播状态需要重新确认。");
const QString refererKey = QStringLiteral("x-dgw-app-XRSS-http_referer");

// A line break inside a value would end its header early and start another one, so run() leaves
// such values out of the handshake request.
bool isHeaderSafe(const QByteArray &bytes)
{
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

// A failed re-confirmation still never prints what it held, but it says how much that was.
std::exception_ptr withDropped(std::exception_ptr failure, qsizetype dropped)
{
    if (dropped == 0)
        return failure;
    const auto noted = [dropped](const QString &message) {
        return CommentError(
            AppText::fill(QStringLiteral("{0}（确认期间收到的 {1} 条评论未打印）"), {message, QString::number(dropped)}));
    };
    // Rethrowing is the way to learn the type behind an exception_ptr. A CommentError keeps its
    // text and gains the count, a cancellation passes unchanged, and anything else gets the
    // general interrupted text with the count.
    try {
        std::rethrow_exception(failure);
    } catch (const CommentError &error) {
        return std::make_exception_ptr(noted(error.message()));
    } catch (const CancellationError &) {
        return failure;
    } catch (...) {
        return std::make_exception_ptr(noted(FacebookProtocol::interruptedText()));
    }
}
} // namespace

// The set answers whether an id is known, while the queue remembers arrival order; both must
// change together. At the limit the oldest id is forgotten: with a limit of 3 holding a, b and c,
// adding d drops a, and a would then count as new again.
bool FacebookSeenComments::insert(const QString &id)
{
    if (m_ids.contains(id))
        return false;
    if (qsizetype(m_order.size()) >= m_limit) {
        m_ids.remove(m_order.front());
        m_order.pop_front();
    }
    m_ids.insert(id);
    m_order.push_back(id);
    return true;
}

void FacebookSeenComments::clear()
{
    m_ids.clear();
    m_order.clear();
}

FacebookLocalLiveReceiver::FacebookLocalLiveReceiver(std::shared_ptr<FacebookBootstrapping> bootstrap,
                                                     bool businessPrinting, Revalidate revalidate,
                                                     FacebookEndpoints endpoints, std::shared_ptr<FacebookClock> clock)
    : m_bootstrap(std::move(bootstrap)), m_businessPrinting(businessPrinting), m_revalidate(std::move(revalidate)),
      m_endpoints(std::move(endpoints)), m_clock(std::move(clock))
{
}

FacebookLocalLiveReceiver::~FacebookLocalLiveReceiver()
{
    // Both coroutines may still be suspended; the cancelled tokens tell them to stop when they
    // resume.
    m_keepAliveToken.cancel();
    m_revalidationToken.cancel();
    if (m_socket) {
        // Disconnected before the abort so that no socket signal reaches a handler of an object
        // being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

QCoro::Task<LocalLiveRoom> FacebookLocalLiveReceiver::inspect(QString input)
{
    auto preparing = m_bootstrap->prepare(input);
    const FacebookSession session = co_await std::move(preparing);
    co_return session.room;
}

void FacebookLocalLiveReceiver::cancel()
{
    // Set before the socket closes, because closing wakes run(), and mapped() must then see a
    // cancellation and not an interrupted connection.
    m_cancelled = true;
    m_bootstrap->cancel();
    closeSocket();
}

void FacebookLocalLiveReceiver::wake()
{
    // Without a waiter nothing is lost, since run() checks the inbox and the socket flags before
    // it suspends. Several signals in a row share one queued resume, after which run() drains the
    // inbox itself.
    if (m_wakePending || !m_waiter)
        return;
    m_wakePending = true;
    // Resumed from the event loop, never from inside the socket's own signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared and the handle taken out before resuming, because run() may go
            // on to its next wait inside resume() and store a new handle.
            m_wakePending = false;
            if (auto waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

bool FacebookLocalLiveReceiver::send(const QByteArray &bytes)
{
    if (!m_socket || !m_socketOpen || m_socketClosed)
        return false;
    return m_socket->sendBinaryMessage(bytes) >= bytes.size();
}

void FacebookLocalLiveReceiver::closeSocket()
{
    if (!m_socket)
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    else
        m_socket->abort();
    // Marks the socket closed without waiting for its disconnected signal, so a suspended run()
    // ends promptly. A repeated call skips this part.
    if (!m_socketClosed) {
        m_socketClosed = true;
        wake();
    }
}

void FacebookLocalLiveReceiver::failConnection(std::exception_ptr failure)
{
    // The reason must be stored before closing: run() only notices a closed socket and would
    // otherwise report the general interrupted text.
    m_keepAliveFailure = std::move(failure);
    closeSocket();
}

std::exception_ptr FacebookLocalLiveReceiver::mapped(std::exception_ptr error) const
{
    // The order decides what the caller sees: a cancellation outranks the failure stored by
    // failConnection(), which outranks the error run() met itself. Unknown exception types become
    // the general interrupted text.
    if (m_cancelled)
        return std::make_exception_ptr(CancellationError());
    if (m_keepAliveFailure)
        return m_keepAliveFailure;
    try {
        std::rethrow_exception(error);
    } catch (const CommentError &) {
        return error;
    } catch (const CancellationError &) {
        return error;
    } catch (...) {
        return std::make_exception_ptr(CommentError(FacebookProtocol::interruptedText()));
    }
}

QCoro::Task<void> FacebookLocalLiveReceiver::run(QString input, LocalLiveEmit emitUpdate)
{
    m_emit = std::move(emitUpdate);
    m_emit(LocalLiveUpdate::makeStatus(preparingText));
    try {
        auto preparing = m_bootstrap->prepare(input);
        m_session = co_await std::move(preparing);
    } catch (...) {
        cancel();
        throw;
    }
    // A cancel may have arrived while the session was being prepared; checking here keeps the room
    // from being announced and the socket from being opened.
    if (m_cancelled) {
        cancel();
        throw CancellationError();
    }
    m_emit(LocalLiveUpdate::makeRoom(m_session.room));
    m_emit(LocalLiveUpdate::makeStatus(confirmedText));
    // keepAlive() measures the subscription limit from this moment, and handle() hands it to the
    // comment parser.
    m_connectionStartedAt = m_clock->now();

    QNetworkRequest request(m_session.endpoint);
    request.setTransferTimeout(15'000);
    const QJsonValue referer = m_session.metadata.value(refererKey);
    if (referer.isString() && isHeaderSafe(referer.toString().toUtf8()))
        request.setRawHeader("Referer", referer.toString().toUtf8());
    if (isHeaderSafe(m_session.userAgent.toUtf8()))
        request.setRawHeader("User-Agent", m_session.userAgent.toUtf8());
    QByteArrayList pairs;
    for (const QNetworkCookie &cookie : std::as_const(m_session.cookies)) {
        // An unsuitable cookie is left out on its own and the others still go. The rest share one
        // header, such as "a=1; b=2".
        if (isHeaderSafe(cookie.name()) && isHeaderSafe(cookie.value()))
            pairs.append(cookie.name() + '=' + cookie.value());
    }
    if (!pairs.isEmpty())
        request.setRawHeader("Cookie", pairs.join("; "));

    if (m_socket) {
        // Late signals of an earlier socket would otherwise change the flags and fill the inbox of
        // the new connection.
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = new QWebSocket(m_endpoints.origin(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(maximumMessageBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(maximumMessageBytes));
    m_socket->setSslConfiguration(LocalLiveHTTP::sslConfiguration());
    m_socketOpen = false;
    m_socketClosed = false;
    m_inbox.clear();
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_socketOpen = true;
        wake();
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        m_socketClosed = true;
        wake();
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &message) {
        m_inbox.push_back({true, message});
        wake();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
        m_inbox.push_back({false, message.toUtf8()});
        wake();
    });
    m_socket->open(request);
    m_lastFrameAt = m_clock->now();
    m_heldUpSinceFrameMs = 0;
    m_heldUpSinceStartMs = 0;

    // The epoch lies so far back that the spacing rule cannot delay the first ping.
    m_lastPingAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // The age of the confirmation counts from when the session was captured, not from when the
    // socket opened.
    m_confirmedAt = m_session.capturedAt;
    m_commentsStarted = false;
    m_keepAliveFailure = nullptr;
    m_liveStateUnconfirmed = false;
    m_holdingComments = false;
    m_heldComments.clear();
    m_subscribed = false;
    m_seen.clear();
    // New tokens for this connection; finish() cancels them when it ends.
    m_keepAliveToken = CancellationToken();
    m_revalidationToken = CancellationToken();
    // Started but not awaited: it runs to its first sleep at once and then continues from the
    // event loop beside run(), until its token is cancelled or it fails the connection.
    auto keeping = keepAlive(m_keepAliveToken);
    Q_UNUSED(keeping);

    const auto finish = [this] {
        // The tokens are cancelled first so that keepAlive() and revalidation() stop at their next
        // check. Comments still held are discarded, not printed.
        m_keepAliveToken.cancel();
        m_revalidationToken.cancel();
        m_heldComments.clear();
        cancel();
    };
    std::exception_ptr failure;
    try {
        // A wake does not say what happened, so the condition is tested again after each one.
        while (!m_socketOpen && !m_socketClosed)
            co_await Inbox{this};
        if (m_socketClosed)
            throw CommentError(FacebookProtocol::interruptedText());
        const QByteArray metadata = QJsonDocument(m_session.metadata).toJson(QJsonDocument::Compact);
        if (!send(FacebookProtocol::frame(15, metadata, 0)))
            throw CommentError(FacebookProtocol::interruptedText());
        if (m_cancelled) {
            finish();
            co_return;
        }
        m_subscribed = false;
        for (;;) {
            // Messages that arrived before the socket closed are still taken from the queue; the
            // close ends the loop only once the inbox is empty.
            while (m_inbox.empty() && !m_socketClosed)
                co_await Inbox{this};
            if (m_inbox.empty())
                throw CommentError(FacebookProtocol::interruptedText());
            const Message message = std::move(m_inbox.front());
            m_inbox.pop_front();
            if (!message.binary)
                FacebookProtocol::fail();
            // Any binary message proves the connection is alive, so the silence count and its
            // allowance for delays both start over.
            m_lastFrameAt = m_clock->now();
            m_heldUpSinceFrameMs = 0;
            const FacebookProtocol::Parts split = FacebookProtocol::parts(message.data);
            // Tells a cancel that came while a frame was being handled, after which run() returns
            // normally, from one that came during a wait, which ends in a CancellationError.
            bool quiet = false;
            // Type 9 is answered with the single byte 10. keepAlive() sends the same 9 in the
            // other direction, and the type 10 that comes back needs no work beyond the time noted
            // above.
            if (split.type == 9) {
                if (!send(QByteArray(1, char(10))))
                    throw CommentError(FacebookProtocol::interruptedText());
                quiet = m_cancelled;
            } else if (split.type == 10) {
                quiet = m_cancelled;
            } else if (split.stream != 0) {
                FacebookProtocol::fail();
            } else if (split.type == 15) {
                QJsonParseError error;
                const QJsonDocument answer = QJsonDocument::fromJson(split.payload, &error);
                if (error.error != QJsonParseError::NoError)
                    throw FacebookJsonError(error.errorString());
                if (!answer.isObject())
                    FacebookProtocol::fail();
                const QJsonValue code = answer.object().value(QStringLiteral("code"));
                // The opening metadata frame must be answered exactly once, with the number 200. A
                // second answer, a missing code or the text "200" ends the connection.
                if (m_subscribed || answer.object().isEmpty() || !code.isDouble() || code.toDouble() != 200.0)
                    throw CommentError(FacebookProtocol::unconfirmedSubscriptionText());
                // The subscription goes out only after that confirmation, and m_subscribed then
                // admits frames of types 12 and 13.
                if (!send(FacebookProtocol::subscription(m_session.variables)))
                    throw CommentError(FacebookProtocol::interruptedText());
                quiet = m_cancelled;
                m_subscribed = true;
            } else if (split.type == 12) {
                if (!m_subscribed || split.payload.size() != 2)
                    throw CommentError(FacebookProtocol::interruptedText());
                quiet = m_cancelled;
            } else if (split.type == 13) {
                if (!m_subscribed)
                    throw CommentError(FacebookProtocol::interruptedText());
                const FacebookProtocol::Packet packet = FacebookProtocol::response(message.data);
                // Comments are handled before the acknowledgements go out, so a packet that makes
                // handle() throw is not acknowledged. A failed send is tolerated after a cancel,
                // because the socket is then closed on purpose.
                handle(packet);
                if (packet.transportAck && !send(*packet.transportAck) && !m_cancelled)
                    throw CommentError(FacebookProtocol::interruptedText());
                if (packet.deviceAck && !send(FacebookProtocol::deviceAck(*packet.deviceAck)) && !m_cancelled)
                    throw CommentError(FacebookProtocol::interruptedText());
                quiet = m_cancelled;
            } else {
                throw CommentError(FacebookProtocol::interruptedText());
            }
            if (quiet) {
                finish();
                co_return;
            }
            if (m_cancelled)
                throw CancellationError();
        }
    } catch (...) {
        // Must be mapped before finish(), which calls cancel() and sets m_cancelled; afterwards
        // every failure would look like a cancellation.
        failure = mapped(std::current_exception());
    }
    finish();
    std::rethrow_exception(failure);
}

void FacebookLocalLiveReceiver::handle(const FacebookProtocol::Packet &packet)
{
    // Connected is reported once per connection. One packet may carry both the start and comments,
    // but comments before any start are a protocol failure.
    if (packet.started && !m_commentsStarted) {
        m_commentsStarted = true;
        m_emit(LocalLiveUpdate::makeConnected(m_businessPrinting ? printingConnectedText : displayConnectedText));
    }
    if (!packet.data.isEmpty() && !m_commentsStarted)
        FacebookProtocol::fail();
    for (const QJsonObject &object : packet.data) {
        LocalLiveComment comment =
            FacebookProtocol::comment(object, m_session.room.id, m_connectionStartedAt, m_clock->now());
        // Printing needs the printing mode, a comment not marked initial, and both a user id and a
        // name. A comment without a name is still passed on, with canPrint false.
        comment.canPrint = m_businessPrinting && !comment.initial && !comment.userID.isEmpty() && !comment.userName.isEmpty();
        // Duplicates are dropped before the holding step, so a repeated comment takes no place in
        // the held list.
        if (!m_seen.insert(comment.id))
            continue;
        if (m_businessPrinting && m_holdingComments) {
            // A full list ends the connection with a visible error instead of silently losing
            // comments. Without printing, nothing is held.
            if (m_heldComments.size() >= heldLimit)
                throw CommentError(backlogText);
            m_heldComments.append(std::move(comment));
        } else {
            m_emit(LocalLiveUpdate::makeComment(std::move(comment)));
        }
    }
}

QCoro::Task<void> FacebookLocalLiveReceiver::keepAlive(CancellationToken token)
{
    // The receiver may be destroyed during a sleep, so members are read only after self is
    // checked. The local shared pointer keeps the clock alive for that sleep.
    QPointer<FacebookLocalLiveReceiver> self(this);
    const std::shared_ptr<FacebookClock> clock = m_clock;
    for (;;) {
        if (token.isCancelled())
            co_return;
        const QDateTime tickStarted = clock->now();
        // Named, not a temporary inside co_await: GCC 12 destroys those twice.
        auto sleeping = clock->sleep(tickMs, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept || !self || token.isCancelled())
            co_return;
        const QDateTime now = clock->now();
        // A tick far behind its time means the thread was held up (a long layout, a busy machine);
        // judged on that time, a slow machine would drop a live connection and its comments.
        const qint64 late = tickStarted.msecsTo(now) - tickMs;
        if (late > tickMs) {
            // Only a tick that took more than twice its time counts as held up. If tickMs were
            // 1000 and the tick took 4000, 3000 would be credited. The cap at the time since the
            // last frame keeps quietMs from going below zero.
            m_heldUpSinceFrameMs = std::min(m_heldUpSinceFrameMs + late, m_lastFrameAt.msecsTo(now));
            m_heldUpSinceStartMs = std::min(m_heldUpSinceStartMs + late, m_connectionStartedAt.msecsTo(now));
        }
        const qint64 quietMs = m_lastFrameAt.msecsTo(now) - m_heldUpSinceFrameMs;
        // Applies until the first start packet arrives, even if other frames keep coming, with the
        // held-up time taken off.
        if (!m_commentsStarted && m_connectionStartedAt.msecsTo(now) - m_heldUpSinceStartMs > subscriptionLimitMs) {
            failConnection(std::make_exception_ptr(CommentError(FacebookProtocol::unconfirmedSubscriptionText())));
            co_return;
        }
        if (quietMs > silenceLimitMs) {
            failConnection(std::make_exception_ptr(CommentError(FacebookProtocol::interruptedText())));
            co_return;
        }
        // Pings go out only on a quiet line and no closer together than pingSpacingMs. A reply
        // resets m_lastFrameAt and so ends the silence.
        if (quietMs > pingAfterMs && m_lastPingAt.msecsTo(now) >= pingSpacingMs) {
            m_lastPingAt = now;
            send(QByteArray(1, char(9)));
        }
        // The two flags keep a later tick from starting a second confirmation while one is
        // running, and from repeating the notice.
        if (!m_commentsStarted || m_liveStateUnconfirmed || m_holdingComments)
            continue;
        const qint64 age = m_confirmedAt.msecsTo(now);
        if (m_businessPrinting && age > reconfirmAfterMs) {
            // Set before the call, because revalidation() runs at once up to its first wait and
            // may already clear the flag or fail the connection. run() keeps receiving meanwhile,
            // and handle() stores the comments.
            m_holdingComments = true;
            auto confirming = revalidation(m_revalidationToken);
            Q_UNUSED(confirming);
        } else if (!m_businessPrinting && age > noticeAfterMs) {
            // Without printing an old confirmation is no reason to stop: the room state becomes
            // unknown, one notice follows, and comments keep flowing.
            m_liveStateUnconfirmed = true;
            LocalLiveRoom room = m_session.room;
            room.state = LocalLiveRoom::LiveState::unknown;
            m_emit(LocalLiveUpdate::makeRoom(room));
            // The receiver of the update may have cancelled or destroyed this object, so both are
            // checked before m_emit is used again.
            if (!self || token.isCancelled())
                co_return;
            m_emit(LocalLiveUpdate::makeStatus(unconfirmedNoticeText));
        }
    }
}

QCoro::Task<void> FacebookLocalLiveReceiver::revalidation(CancellationToken token)
{
    QPointer<FacebookLocalLiveReceiver> self(this);
    // With no way to confirm the live again, printing cannot go on, so the connection fails and
    // asks for a reconnect.
    if (!m_revalidate) {
        failConnection(withDropped(std::make_exception_ptr(CommentError(reconfirmNeededText)), m_heldComments.size()));
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto confirming = m_revalidate();
        co_await std::move(confirming);
    } catch (...) {
        failure = std::current_exception();
    }
    // Once run() has ended, the answer no longer matters, and finish() has already emptied the
    // held list.
    if (!self || token.isCancelled())
        co_return;
    if (failure) {
        // The count is taken here, while the list is still filled; closing the socket leads run()
        // to finish(), which clears it. With 3 comments held, the message names 3.
        failConnection(withDropped(failure, m_heldComments.size()));
        co_return;
    }
    if (m_cancelled)
        co_return;
    // The age starts again from now, so the next confirmation is due only after another
    // reconfirmAfterMs.
    m_confirmedAt = m_clock->now();
    m_holdingComments = false;
    // Holding ends and the list is moved out before anything is emitted, so the loop walks a list
    // that nothing else changes. The comments go out in the order they arrived.
    const QList<LocalLiveComment> held = std::exchange(m_heldComments, {});
    for (const LocalLiveComment &comment : held)
        m_emit(LocalLiveUpdate::makeComment(comment));
}
