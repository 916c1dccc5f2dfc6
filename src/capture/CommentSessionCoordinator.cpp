/*
 * Takes a room to a running capture in two steps. The first settles the platform key, picks the
 * adapter and lets it complete the request; the second connects with that completed request.
 * During connecting, each adapter event goes to the caller and also to a one-shot readiness
 * object, which is decided by a status, an error, the timeout or a cancellation. Only a living
 * status hands the connection back; any other decision cancels it and throws.
 */
#include "CommentSessionCoordinator.h"

#include "CommentCookieSessionParser.h"
#include "CommentSupport.h"
#include "core/FlexibleValues.h"
#include "models/LiveType.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
const QString readinessTimeoutText = QStringLiteral("平台弹幕连接校验超时，请检查网络和直播状态后重试");
constexpr double shopeeMinimumSeconds = 70.0;
// Applied in readinessWaitSeconds and again in wait, so a zero or negative limit still leaves one
// second.
constexpr double minimumWaitSeconds = 1.0;
} // namespace

// Decides once, from the event stream of one connection attempt, whether the room proved live.
class CommentConnectionReadiness : public QObject {
    Q_OBJECT
public:
    explicit CommentConnectionReadiness(QString platformName) : m_platformName(std::move(platformName)) {}

    void receive(const CommentEvent &event)
    {
        // Events keep coming after the decision, for as long as the capture runs; they must not
        // alter the outcome.
        if (m_decided)
            return;
        // An error event with a more precise status, such as loginExpired, is not caught here and
        // reaches the switch, which throws the matching error kind.
        const bool errorEvent = event.event == CommentEventKind::error &&
                                (!event.status || *event.status == CommentStatus::error);
        if (errorEvent || (event.status && *event.status == CommentStatus::error)) {
            finish(std::make_exception_ptr(CommentError(
                textOr(event.content, m_platformName + QStringLiteral(" 弹幕连接失败")))));
            return;
        }
        // Chat, gifts and other events without a status do not prove the room live; the wait goes
        // on.
        if (!event.status)
            return;
        switch (*event.status) {
        case CommentStatus::connecting:
        case CommentStatus::error:
            return;
        case CommentStatus::living:
            finish(nullptr);
            return;
        case CommentStatus::stopped:
        case CommentStatus::notStarted:
            finish(std::make_exception_ptr(CommentAdapterError::notStarted(m_platformName)));
            return;
        case CommentStatus::loginExpired:
            finish(std::make_exception_ptr(CommentAdapterError::loginExpired(m_platformName)));
            return;
        case CommentStatus::disconnected:
            finish(std::make_exception_ptr(CommentError(
                textOr(event.content, m_platformName + QStringLiteral(" 弹幕连接在校验完成前已断开")))));
            return;
        }
    }

    // A null failure means success. The first call wins, whether it comes from an event, the timer
    // or a cancellation.
    void finish(std::exception_ptr failure)
    {
        if (m_decided)
            return;
        // Set before the signal goes out, so a call to finish made from a slot of decided is
        // ignored.
        m_decided = true;
        m_failure = std::move(failure);
        m_timer.stop();
        Q_EMIT decided();
    }

    QCoro::Task<void> wait(double timeoutSeconds, CancellationToken cancellation)
    {
        // Events may have decided the outcome while the adapter was still connecting; then there
        // is nothing to wait for and only the stored result counts.
        if (!m_decided) {
            QPointer<CommentConnectionReadiness> self(this);
            auto registration = cancellation.onCancel([self] {
                // Queued so that the coroutine resumes from this object's event loop and not
                // inside the call that cancels. The guarded pointer covers a readiness object that
                // is gone by then.
                QMetaObject::invokeMethod(
                    self, [self] { if (self) self->finish(std::make_exception_ptr(CancellationError())); },
                    Qt::QueuedConnection);
            });
            m_timer.setSingleShot(true);
            connect(&m_timer, &QTimer::timeout, this,
                    [this] { finish(std::make_exception_ptr(CommentError(readinessTimeoutText))); });
            // Rounded up to whole milliseconds after the floor is applied: 0.2 s becomes 1000 ms,
            // 20 s becomes 20000 ms.
            m_timer.start(int(std::ceil(std::max(timeoutSeconds, minimumWaitSeconds) * 1000.0)));
            // The signal is emitted once, so awaiting it after the decision would never resume.
            if (!m_decided)
                co_await qCoro(this, &CommentConnectionReadiness::decided);
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

Q_SIGNALS:
    void decided();

private:
    // A present but empty text cannot be shown; the generic failure text stands in for it.
    static QString textOr(const std::optional<QString> &text, const QString &fallback)
    {
        return text && !trimmedUnicode(*text).isEmpty() ? *text : fallback;
    }

    QString m_platformName;
    bool m_decided = false;
    std::exception_ptr m_failure;
    QTimer m_timer;
};

CommentSessionCoordinator::CommentSessionCoordinator(std::optional<CommentAdapterFactory> adapterFactory)
    : m_adapterFactory(adapterFactory ? std::move(*adapterFactory) : CommentAdapterFactory())
{
}

QString CommentSessionCoordinator::timeoutText() { return readinessTimeoutText; }

QString CommentSessionCoordinator::platformDisplayName(const QString &platformKey)
{
    const std::optional<LiveType::Platform> platform = LiveType::fromCodeOrKey(platformKey);
    // Only the exact client key gets a label; another spelling that LiveType accepts is returned
    // unchanged.
    return platform && LiveType::key(*platform) == platformKey ? LiveType::label(*platform) : platformKey;
}

// With a limit of 20, "shopee" waits 70 s and "tiktok" 20 s; a Shopee limit of 90 stays 90.
double CommentSessionCoordinator::readinessWaitSeconds(const QString &platformKey, double timeoutSeconds)
{
    double seconds = timeoutSeconds;
    if (platformKey == u"shopee")
        seconds = std::max(seconds, shopeeMinimumSeconds);
    return std::max(seconds, minimumWaitSeconds);
}

QCoro::Task<CommentPreparedSession> CommentSessionCoordinator::prepare(RoomListItem room,
                                                                                   std::function<void()> onBroadcastConfirmed)
{
    // Sources are tried in order: the room's own key, the key in its session text, then its live
    // type. A blank value counts as absent.
    QString candidate = trimmedUnicode(room.platformKey.value_or(QString())).toLower();
    if (candidate.isEmpty())
        candidate = trimmedUnicode(CommentCookieSessionParser::platformKey(room.liveSession).value_or(QString())).toLower();
    if (candidate.isEmpty())
        candidate = CommentPlatformRegistry::clientPlatformKey(room.liveType);
    // Normalises whichever source won, since the factory finds an adapter only under its exact
    // key.
    const QString platformKey = CommentPlatformRegistry::clientPlatformKey(candidate);

    const std::shared_ptr<CommentAdapter> adapter = m_adapterFactory.adapter(platformKey);
    if (!adapter)
        throw CommentAdapterError::unsupportedPlatform(platformDisplayName(platformKey));
    const QString cookieHeader = CommentCookieSessionParser::cookieHeader(room.liveSession);
    // The three built-in platforms may go on without a cookie; for another platform with an
    // adapter, a blank header stops here, before the adapter is asked.
    const bool builtIn = platformKey == u"tiktok" || platformKey == u"shopee" || platformKey == u"facebook";
    if (!builtIn && trimmedUnicode(cookieHeader).isEmpty())
        throw CommentAdapterError::missingCookie(platformDisplayName(platformKey));

    CommentConnectRequest request;
    request.platformKey = platformKey;
    request.roomId = room.id;
    request.roomNumber = room.roomNumber;
    if (platformKey == u"shopee")
        request.eid = room.eid;
    request.liveType = room.liveType;
    request.liveSession = room.liveSession;
    request.cookieHeader = cookieHeader;
    request.displayName = room.displayName();

    auto preparing = adapter->prepare(request, std::move(onBroadcastConfirmed));
    CommentConnectRequest prepared = co_await std::move(preparing);

    // A non-blank avatar found by the adapter goes into the returned room; otherwise the room is
    // passed on as it came.
    RoomListItem shown = room;
    if (prepared.roomAvatarURL) {
        const QString avatar = trimmedUnicode(*prepared.roomAvatarURL);
        if (!avatar.isEmpty())
            shown = room.replacingRoomURL(avatar);
    }
    co_return CommentPreparedSession{shown, prepared, adapter};
}

QCoro::Task<std::shared_ptr<CommentConnection>>
CommentSessionCoordinator::connectValidated(CommentPreparedSession prepared, double timeoutSeconds,
                                                  CommentEventHandler onEvent, CancellationToken cancellation)
{
    const std::shared_ptr<CommentAdapter> adapter = prepared.adapter;
    auto readiness = std::make_shared<CommentConnectionReadiness>(adapter->displayName());

    // Sent before the adapter starts, so the caller sees connecting ahead of any adapter event. It
    // does not decide readiness.
    CommentEvent connecting = CommentEvent::makeStatus(prepared.request.platformKey, CommentStatus::connecting);
    connecting.roomId = prepared.request.roomId;
    connecting.platformRoomId = prepared.request.roomNumber;
    if (onEvent)
        onEvent(connecting);
    readiness->receive(connecting);

    // The adapter may hold the handler long after this coroutine ends; a weak pointer lets events
    // still reach the caller without keeping the readiness object alive.
    std::weak_ptr<CommentConnectionReadiness> weakReadiness = readiness;
    auto connecting2 = adapter->connect(prepared.request, [onEvent, weakReadiness](const CommentEvent &event) {
        // The caller comes first, so it has already handled the deciding event when the wait ends.
        if (onEvent)
            onEvent(event);
        if (const auto alive = weakReadiness.lock())
            alive->receive(event);
    });
    const std::shared_ptr<CommentConnection> connection = co_await std::move(connecting2);

    try {
        auto waiting = readiness->wait(readinessWaitSeconds(adapter->platformKey(), timeoutSeconds), cancellation);
        co_await std::move(waiting);
    } catch (...) {
        // Without this, a capture that timed out or was refused would keep running with no one
        // holding its connection.
        connection->cancel();
        throw;
    }
    co_return connection;
}

#include "CommentSessionCoordinator.moc"
