/*
 * Takes a room from the choice of platform to a connection that has shown itself to be live.
 * prepare settles the platform key, finds the adapter and has it complete the request;
 * connectValidated then starts the capture through that same adapter, carried in the prepared
 * session. Capture events go to the caller's handler and to a readiness object, which settles on
 * the first deciding event, the timeout or a cancellation. The connection is handed out after a
 * living status and is cancelled when the wait fails.
 */
#include "DanmakuSessionCoordinator.h"

#include "DanmakuCookieSessionParser.h"
#include "DanmakuSupport.h"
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
constexpr double minimumWaitSeconds = 1.0;
} // namespace

// Decides once, from the event stream of one connection attempt, whether the room proved live.
class DanmakuConnectionReadiness : public QObject {
    Q_OBJECT
public:
    explicit DanmakuConnectionReadiness(QString platformName) : m_platformName(std::move(platformName)) {}

    // Events can arrive before wait() begins, so the verdict is stored as well as signalled.
    void receive(const DanmakuEvent &event)
    {
        if (m_decided)
            return;
        // An error event with a more specific status is left to the switch below. One with
        // loginExpired therefore becomes a login error of its own kind, which the terminal
        // presentation can recognise, instead of a general failure.
        const bool errorEvent = event.event == DanmakuEventKind::error &&
                                (!event.status || *event.status == DanmakuStatus::error);
        if (errorEvent || (event.status && *event.status == DanmakuStatus::error)) {
            finish(std::make_exception_ptr(DanmakuError(
                textOr(event.content, m_platformName + QStringLiteral(" 弹幕连接失败")))));
            return;
        }
        // Events without a status, such as plain comments, leave the verdict open.
        if (!event.status)
            return;
        switch (*event.status) {
        case DanmakuStatus::connecting:
        case DanmakuStatus::error:
            return;
        case DanmakuStatus::living:
            finish(nullptr);
            return;
        // Before the room has proved live, a stopped broadcast is reported in the same way as one
        // that has not started.
        case DanmakuStatus::stopped:
        case DanmakuStatus::notStarted:
            finish(std::make_exception_ptr(DanmakuAdapterError::notStarted(m_platformName)));
            return;
        case DanmakuStatus::loginExpired:
            finish(std::make_exception_ptr(DanmakuAdapterError::loginExpired(m_platformName)));
            return;
        case DanmakuStatus::disconnected:
            finish(std::make_exception_ptr(DanmakuError(
                textOr(event.content, m_platformName + QStringLiteral(" 弹幕连接在校验完成前已断开")))));
            return;
        }
    }

    void finish(std::exception_ptr failure)
    {
        // The first verdict stands: a timeout or disconnect after living changes nothing here.
        if (m_decided)
            return;
        // The verdict is complete before the signal goes out, because the waiter may resume inside
        // the emit and read m_failure at once.
        m_decided = true;
        m_failure = std::move(failure);
        m_timer.stop();
        Q_EMIT decided();
    }

    QCoro::Task<void> wait(double timeoutSeconds, CancellationToken cancellation)
    {
        // The adapter may have reported living while it was still connecting. Awaiting a signal
        // that has already been emitted would not resume, so a settled verdict skips the wait.
        if (!m_decided) {
            QPointer<DanmakuConnectionReadiness> self(this);
            // The queued call runs finish in this object's thread and outside the canceller's call
            // stack. By then the object may be gone, hence the QPointer and the test inside the
            // inner lambda.
            auto registration = cancellation.onCancel([self] {
                QMetaObject::invokeMethod(
                    self, [self] { if (self) self->finish(std::make_exception_ptr(CancellationError())); },
                    Qt::QueuedConnection);
            });
            m_timer.setSingleShot(true);
            connect(&m_timer, &QTimer::timeout, this,
                    [this] { finish(std::make_exception_ptr(DanmakuError(readinessTimeoutText))); });
            // Rounds up to whole milliseconds with a floor of one second: 0.2 s waits 1000 ms.
            m_timer.start(int(std::ceil(std::max(timeoutSeconds, minimumWaitSeconds) * 1000.0)));
            if (!m_decided)
                co_await qCoro(this, &DanmakuConnectionReadiness::decided);
        }
        // A null failure means the room proved live; otherwise the stored exception goes to
        // whoever awaits.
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

DanmakuSessionCoordinator::DanmakuSessionCoordinator(std::optional<DanmakuAdapterFactory> adapterFactory)
    : m_adapterFactory(adapterFactory ? std::move(*adapterFactory) : DanmakuAdapterFactory())
{
}

QString DanmakuSessionCoordinator::timeoutText() { return readinessTimeoutText; }

QString DanmakuSessionCoordinator::platformDisplayName(const QString &platformKey)
{
    // The label is used when the text is exactly the platform's own key. Text that resolves in
    // some other way, or not at all, is shown unchanged.
    const std::optional<LiveType::Platform> platform = LiveType::fromCodeOrKey(platformKey);
    return platform && LiveType::key(*platform) == platformKey ? LiveType::label(*platform) : platformKey;
}

// The limits are floors, not replacements: for Shopee 30 s becomes 70 s and 90 s stays, while
// another platform given 0 s gets 1 s.
double DanmakuSessionCoordinator::readinessWaitSeconds(const QString &platformKey, double timeoutSeconds)
{
    double seconds = timeoutSeconds;
    if (platformKey == u"shopee")
        seconds = std::max(seconds, shopeeMinimumSeconds);
    return std::max(seconds, minimumWaitSeconds);
}

QCoro::Task<DanmakuPreparedSession> DanmakuSessionCoordinator::prepare(RoomListItem room,
                                                                                   std::function<void()> onBroadcastConfirmed)
{
    // The platform is taken from the first source that is not blank: the room's own key, then the
    // live session, then the live type.
    QString candidate = trimmedUnicode(room.platformKey.value_or(QString())).toLower();
    if (candidate.isEmpty())
        candidate = trimmedUnicode(DanmakuCookieSessionParser::platformKey(room.liveSession).value_or(QString())).toLower();
    if (candidate.isEmpty())
        candidate = DanmakuPlatformRegistry::clientPlatformKey(room.liveType);
    // The first two sources may hold a code or alias, so the candidate is normalised here: "6"
    // becomes "shopee". A key derived from the live type comes through unchanged.
    const QString platformKey = DanmakuPlatformRegistry::clientPlatformKey(candidate);

    const std::shared_ptr<DanmakuAdapter> adapter = m_adapterFactory.adapter(platformKey);
    if (!adapter)
        throw DanmakuAdapterError::unsupportedPlatform(platformDisplayName(platformKey));
    const QString cookieHeader = DanmakuCookieSessionParser::cookieHeader(room.liveSession);
    const bool builtIn = platformKey == u"tiktok" || platformKey == u"shopee" || platformKey == u"facebook";
    // The three built-in platforms may go on without a cookie; an adapter filed under another key
    // needs one.
    if (!builtIn && trimmedUnicode(cookieHeader).isEmpty())
        throw DanmakuAdapterError::missingCookie(platformDisplayName(platformKey));

    DanmakuConnectRequest request;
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
    DanmakuConnectRequest prepared = co_await std::move(preparing);

    // A non-blank avatar address found during preparation goes into the room returned with the
    // session. Otherwise the room is returned as it came.
    RoomListItem shown = room;
    if (prepared.roomAvatarURL) {
        const QString avatar = trimmedUnicode(*prepared.roomAvatarURL);
        if (!avatar.isEmpty())
            shown = room.replacingRoomURL(avatar);
    }
    co_return DanmakuPreparedSession{shown, prepared, adapter};
}

QCoro::Task<std::shared_ptr<DanmakuConnection>>
DanmakuSessionCoordinator::connectValidated(DanmakuPreparedSession prepared, double timeoutSeconds,
                                                  DanmakuEventHandler onEvent, CancellationToken cancellation)
{
    const std::shared_ptr<DanmakuAdapter> adapter = prepared.adapter;
    auto readiness = std::make_shared<DanmakuConnectionReadiness>(adapter->displayName());

    // Sent before the adapter starts, so the caller's handler sees connecting ahead of the
    // adapter's events.
    DanmakuEvent connecting = DanmakuEvent::makeStatus(prepared.request.platformKey, DanmakuStatus::connecting);
    connecting.roomId = prepared.request.roomId;
    connecting.platformRoomId = prepared.request.roomNumber;
    if (onEvent)
        onEvent(connecting);
    readiness->receive(connecting);

    // The capture handler outlives this function on success. The weak pointer lets the readiness
    // object end with the function, while later events still reach onEvent.
    std::weak_ptr<DanmakuConnectionReadiness> weakReadiness = readiness;
    auto connecting2 = adapter->connect(prepared.request, [onEvent, weakReadiness](const DanmakuEvent &event) {
        if (onEvent)
            onEvent(event);
        if (const auto alive = weakReadiness.lock())
            alive->receive(event);
    });
    // An exception from connect itself leaves here, before there is a connection to cancel.
    const std::shared_ptr<DanmakuConnection> connection = co_await std::move(connecting2);

    try {
        auto waiting = readiness->wait(readinessWaitSeconds(adapter->platformKey(), timeoutSeconds), cancellation);
        co_await std::move(waiting);
    } catch (...) {
        // The caller gets no handle when the wait fails, so the capture has to be stopped here
        // before the error is passed on.
        connection->cancel();
        throw;
    }
    co_return connection;
}

#include "DanmakuSessionCoordinator.moc"
