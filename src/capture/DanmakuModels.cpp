/*
 * Gives the capture enums their text form and reads it back, builds status and error events, and
 * decides what a failed start or reconnect shows. An adapter error gets its user text when it is
 * built and keeps its kind, so the terminal presentation is chosen by kind, not by text. The
 * exception_ptr overloads unwrap the stored exception and pass it to the reference overloads,
 * which hold the rules. A failure with no terminal presentation yields nothing, which leaves the
 * decision to the caller.
 */
#include "DanmakuModels.h"

#include "core/URLError.h"

#include <QUuid>

namespace {
// Indexed by the enum's integer value, so the order must match DanmakuEventKind: gift is 2 in
// both. An entry added on one side alone shifts the names after it, in both directions of the
// conversion.
const QStringList kindNames = {QStringLiteral("status"), QStringLiteral("chat"),   QStringLiteral("gift"),
                               QStringLiteral("member"), QStringLiteral("like"),   QStringLiteral("social"),
                               QStringLiteral("control"), QStringLiteral("error")};
// Bound to the order of DanmakuStatus in the same way; loginExpired is 4 in both.
const QStringList statusNames = {QStringLiteral("connecting"), QStringLiteral("living"),
                                 QStringLiteral("stopped"),    QStringLiteral("disconnected"),
                                 QStringLiteral("loginExpired"), QStringLiteral("notStarted"),
                                 QStringLiteral("error")};

QString adapterErrorText(DanmakuAdapterError::Kind kind, const QString &name)
{
    switch (kind) {
    case DanmakuAdapterError::Kind::unsupportedPlatform:
        return QStringLiteral("暂不支持连接") + name + QStringLiteral("直播间。");
    case DanmakuAdapterError::Kind::missingCookie:
        return name + QStringLiteral("直播间尚未完成登录授权，请重新授权后再试。");
    case DanmakuAdapterError::Kind::loginExpired:
        return name + QStringLiteral("登录信息已过期，请重新授权后再试。");
    case DanmakuAdapterError::Kind::notStarted:
        return name + QStringLiteral("直播间未开播，请开播后重试。");
    case DanmakuAdapterError::Kind::notImplemented:
        break;
    }
    return name + QStringLiteral("弹幕连接功能暂不可用。");
}

// The function must return an optional, because a null pointer and an exception outside
// std::exception both end as nullopt.
template <typename F>
auto withError(const std::exception_ptr &error, F function) -> decltype(function(std::declval<const std::exception &>()))
{
    if (!error)
        return std::nullopt;
    try {
        // An exception_ptr gives no direct access to its object; rethrowing it is how the handler
        // below gets a typed reference. The function runs inside that handler, while the exception
        // is certain to be alive.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return function(e);
    } catch (...) {
    }
    return std::nullopt;
}
} // namespace

QString DanmakuRawValues::toString(DanmakuEventKind kind) { return kindNames.at(int(kind)); }
QString DanmakuRawValues::toString(DanmakuStatus status) { return statusNames.at(int(status)); }

std::optional<DanmakuEventKind> DanmakuRawValues::eventKind(const QString &rawValue)
{
    // The match is exact and case-sensitive: "chat" gives index 1, while "Chat" gives -1 and so
    // nothing.
    const qsizetype index = kindNames.indexOf(rawValue);
    return index < 0 ? std::nullopt : std::optional(DanmakuEventKind(index));
}

std::optional<DanmakuStatus> DanmakuRawValues::status(const QString &rawValue)
{
    const qsizetype index = statusNames.indexOf(rawValue);
    return index < 0 ? std::nullopt : std::optional(DanmakuStatus(index));
}

QString DanmakuEvent::newEventId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

DanmakuEvent DanmakuEvent::makeStatus(const QString &platform, DanmakuStatus status)
{
    DanmakuEvent event;
    event.eventId = newEventId();
    event.platform = platform;
    event.event = DanmakuEventKind::status;
    event.status = status;
    event.createdAt = QDateTime::currentDateTimeUtc();
    return event;
}

DanmakuEvent DanmakuEvent::makeError(const QString &platform, const QString &message)
{
    // Takes id, platform and time from a status event and then changes the kind. The status stays
    // error, so a receiver that looks at the status alone still sees the failure.
    DanmakuEvent event = makeStatus(platform, DanmakuStatus::error);
    event.event = DanmakuEventKind::error;
    event.content = message;
    return event;
}

// The platform's work is in the one-argument overload. An exception from it leaves through the
// co_await and so skips the callback; on success the callback runs before the caller receives the
// prepared request.
QCoro::Task<DanmakuConnectRequest> DanmakuAdapter::prepare(DanmakuConnectRequest request,
                                                                       std::function<void()> onBroadcastConfirmed)
{
    auto preparing = prepare(std::move(request));
    DanmakuConnectRequest prepared = co_await std::move(preparing);
    if (onBroadcastConfirmed)
        onBroadcastConfirmed();
    co_return prepared;
}

// The base class is initialised before the members, so the text is made from the name before
// m_name moves it away.
DanmakuAdapterError::DanmakuAdapterError(Kind kind, QString name)
    : AppError(adapterErrorText(kind, name)), m_kind(kind), m_name(std::move(name))
{
}

QCoro::Task<DanmakuConnectRequest> PendingDanmakuAdapter::prepare(DanmakuConnectRequest)
{
    throw DanmakuAdapterError::notImplemented(m_displayName);
    // Not reached, but it makes the function a coroutine: the exception is kept in the task and
    // surfaces when the task is awaited, not at the call.
    co_return DanmakuConnectRequest{};
}

QCoro::Task<std::shared_ptr<DanmakuConnection>> PendingDanmakuAdapter::connect(DanmakuConnectRequest,
                                                                                           DanmakuEventHandler)
{
    throw DanmakuAdapterError::notImplemented(m_displayName);
    co_return std::shared_ptr<DanmakuConnection>();
}

std::optional<DanmakuTerminalPresentation> DanmakuTerminalPresentation::resolve(const std::exception &error)
{
    const auto *adapterError = dynamic_cast<const DanmakuAdapterError *>(&error);
    if (!adapterError)
        return std::nullopt;
    switch (adapterError->kind()) {
    case DanmakuAdapterError::Kind::notStarted:
        return DanmakuTerminalPresentation{LiveSocketStatus::Error, QStringLiteral("直播间未开播")};
    case DanmakuAdapterError::Kind::loginExpired:
        return DanmakuTerminalPresentation{LiveSocketStatus::Error, QStringLiteral("登录信息已过期")};
    default:
        return std::nullopt;
    }
}

std::optional<DanmakuTerminalPresentation>
DanmakuTerminalPresentation::resolveReconnect(const std::exception &error)
{
    const auto *adapterError = dynamic_cast<const DanmakuAdapterError *>(&error);
    // While reconnecting, a room that is not live means the broadcast has ended, so it shows as
    // Closed instead of Error. An expired login still gets the Error presentation from resolve.
    if (adapterError && adapterError->kind() == DanmakuAdapterError::Kind::notStarted)
        return DanmakuTerminalPresentation{LiveSocketStatus::Closed, QStringLiteral("直播已关闭")};
    return resolve(error);
}

std::optional<DanmakuTerminalPresentation> DanmakuTerminalPresentation::resolve(const std::exception_ptr &error)
{
    return withError(error, [](const std::exception &e) { return resolve(e); });
}

std::optional<DanmakuTerminalPresentation>
DanmakuTerminalPresentation::resolveReconnect(const std::exception_ptr &error)
{
    return withError(error, [](const std::exception &e) { return resolveReconnect(e); });
}

QString danmakuErrorDescription(const std::exception &error)
{
    // The two known error types carry text meant for display, so they are tried before what(),
    // which is read as UTF-8.
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->userMessage();
    if (const auto *url = dynamic_cast<const URLError *>(&error))
        return url->localizedDescription();
    return QString::fromUtf8(error.what());
}
