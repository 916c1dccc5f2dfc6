/*
 * Turns danmaku event kinds and statuses into their raw strings and back, builds status and error
 * events, and maps failures to what the user sees. Adapter errors carry a kind: the constructor
 * turns it into a message, and the resolve functions turn some kinds into a final socket status
 * with a short text. Overloads taking an exception_ptr unwrap it and hand over to those taking an
 * exception. The pending adapter fails both of its operations with the notImplemented kind.
 */
#include "NativeDanmakuModels.h"

#include "core/URLError.h"

#include <QUuid>

namespace {
// Position is meaning here: toString indexes by the enum's integer value and eventKind casts the
// index back. A new enumerator needs its name at the same position, or both directions go wrong.
const QStringList kindNames = {QStringLiteral("status"), QStringLiteral("chat"),   QStringLiteral("gift"),
                               QStringLiteral("member"), QStringLiteral("like"),   QStringLiteral("social"),
                               QStringLiteral("control"), QStringLiteral("error")};
// Bound to the order of NativeDanmakuStatus in the same way.
const QStringList statusNames = {QStringLiteral("connecting"), QStringLiteral("living"),
                                 QStringLiteral("stopped"),    QStringLiteral("disconnected"),
                                 QStringLiteral("loginExpired"), QStringLiteral("notStarted"),
                                 QStringLiteral("error")};

QString adapterErrorText(NativeDanmakuAdapterError::Kind kind, const QString &name)
{
    switch (kind) {
    case NativeDanmakuAdapterError::Kind::unsupportedPlatform:
        return QStringLiteral("暂不支持连接") + name + QStringLiteral("直播间。");
    case NativeDanmakuAdapterError::Kind::missingCookie:
        return name + QStringLiteral("直播间尚未完成登录授权，请重新授权后再试。");
    case NativeDanmakuAdapterError::Kind::loginExpired:
        return name + QStringLiteral("登录信息已过期，请重新授权后再试。");
    case NativeDanmakuAdapterError::Kind::notStarted:
        return name + QStringLiteral("直播间未开播，请开播后重试。");
    // Leaves the switch for the general text at the end, which also serves a value outside the
    // listed kinds.
    case NativeDanmakuAdapterError::Kind::notImplemented:
        break;
    }
    return name + QStringLiteral("弹幕连接功能暂不可用。");
}

// Rethrowing is the way to reach the object behind an exception_ptr. The function must return an
// optional by value, since a null pointer or something not derived from std::exception yields
// nullopt, and the exception reference is not to be kept beyond the handler. An exception thrown
// by the function itself is not caught by the catch-all beside it and reaches the caller.
template <typename F>
auto withError(const std::exception_ptr &error, F function) -> decltype(function(std::declval<const std::exception &>()))
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return function(e);
    } catch (...) {
    }
    return std::nullopt;
}
} // namespace

QString NativeDanmakuRawValues::toString(NativeDanmakuEventKind kind) { return kindNames.at(int(kind)); }
QString NativeDanmakuRawValues::toString(NativeDanmakuStatus status) { return statusNames.at(int(status)); }

std::optional<NativeDanmakuEventKind> NativeDanmakuRawValues::eventKind(const QString &rawValue)
{
    // The match is exact and case-sensitive: "gift" is found at index 2, while "Gift" gives -1 and
    // so nullopt.
    const qsizetype index = kindNames.indexOf(rawValue);
    return index < 0 ? std::nullopt : std::optional(NativeDanmakuEventKind(index));
}

std::optional<NativeDanmakuStatus> NativeDanmakuRawValues::status(const QString &rawValue)
{
    const qsizetype index = statusNames.indexOf(rawValue);
    return index < 0 ? std::nullopt : std::optional(NativeDanmakuStatus(index));
}

QString NativeDanmakuEvent::newEventId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

NativeDanmakuEvent NativeDanmakuEvent::makeStatus(const QString &platform, NativeDanmakuStatus status)
{
    NativeDanmakuEvent event;
    event.eventId = newEventId();
    event.platform = platform;
    event.event = NativeDanmakuEventKind::status;
    event.status = status;
    event.createdAt = QDateTime::currentDateTimeUtc();
    return event;
}

NativeDanmakuEvent NativeDanmakuEvent::makeError(const QString &platform, const QString &message)
{
    // Starting from a status event supplies the ID, platform and time; only the kind is then
    // replaced, so an error event also carries the error status.
    NativeDanmakuEvent event = makeStatus(platform, NativeDanmakuStatus::error);
    event.event = NativeDanmakuEventKind::error;
    event.content = message;
    return event;
}

QCoro::Task<NativeDanmakuConnectRequest> NativeDanmakuAdapter::prepare(NativeDanmakuConnectRequest request,
                                                                       std::function<void()> onBroadcastConfirmed)
{
    // The callback runs only after the one-argument prepare has finished; if that throws, the
    // exception passes through and the callback is skipped. It may be empty, hence the check
    // before the call.
    auto preparing = prepare(std::move(request));
    NativeDanmakuConnectRequest prepared = co_await std::move(preparing);
    if (onBroadcastConfirmed)
        onBroadcastConfirmed();
    co_return prepared;
}

// The base class is initialised first, so the message is built from the name before the name is
// moved into the member.
NativeDanmakuAdapterError::NativeDanmakuAdapterError(Kind kind, QString name)
    : AppError(adapterErrorText(kind, name)), m_kind(kind), m_name(std::move(name))
{
}

QCoro::Task<NativeDanmakuConnectRequest> PendingNativeDanmakuAdapter::prepare(NativeDanmakuConnectRequest)
{
    throw NativeDanmakuAdapterError::notImplemented(m_displayName);
    // Never reached, but its presence makes the function a coroutine: the exception is then stored
    // in the task and surfaces when it is awaited, instead of leaving the call itself. The same
    // holds for connect below.
    co_return NativeDanmakuConnectRequest{};
}

QCoro::Task<std::shared_ptr<NativeDanmakuConnection>> PendingNativeDanmakuAdapter::connect(NativeDanmakuConnectRequest,
                                                                                           NativeDanmakuEventHandler)
{
    throw NativeDanmakuAdapterError::notImplemented(m_displayName);
    co_return std::shared_ptr<NativeDanmakuConnection>();
}

// Only notStarted and loginExpired give a presentation. Other adapter kinds, such as
// missingCookie, and foreign exceptions give nullopt.
std::optional<NativeDanmakuTerminalPresentation> NativeDanmakuTerminalPresentation::resolve(const std::exception &error)
{
    const auto *adapterError = dynamic_cast<const NativeDanmakuAdapterError *>(&error);
    if (!adapterError)
        return std::nullopt;
    switch (adapterError->kind()) {
    case NativeDanmakuAdapterError::Kind::notStarted:
        return NativeDanmakuTerminalPresentation{LiveSocketStatus::Error, QStringLiteral("直播间未开播")};
    case NativeDanmakuAdapterError::Kind::loginExpired:
        return NativeDanmakuTerminalPresentation{LiveSocketStatus::Error, QStringLiteral("登录信息已过期")};
    default:
        return std::nullopt;
    }
}

std::optional<NativeDanmakuTerminalPresentation>
NativeDanmakuTerminalPresentation::resolveReconnect(const std::exception &error)
{
    const auto *adapterError = dynamic_cast<const NativeDanmakuAdapterError *>(&error);
    // While reconnecting, notStarted is shown as a closed live instead of an error; everything
    // else, loginExpired included, resolves as on a first connection.
    if (adapterError && adapterError->kind() == NativeDanmakuAdapterError::Kind::notStarted)
        return NativeDanmakuTerminalPresentation{LiveSocketStatus::Closed, QStringLiteral("直播已关闭")};
    return resolve(error);
}

std::optional<NativeDanmakuTerminalPresentation> NativeDanmakuTerminalPresentation::resolve(const std::exception_ptr &error)
{
    return withError(error, [](const std::exception &e) { return resolve(e); });
}

std::optional<NativeDanmakuTerminalPresentation>
NativeDanmakuTerminalPresentation::resolveReconnect(const std::exception_ptr &error)
{
    return withError(error, [](const std::exception &e) { return resolveReconnect(e); });
}

QString nativeDanmakuErrorDescription(const std::exception &error)
{
    // Adapter errors are AppErrors, so they come out with the text built in their constructor. The
    // raw what() text, read as UTF-8, is the last resort.
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->userMessage();
    if (const auto *url = dynamic_cast<const URLError *>(&error))
        return url->localizedDescription();
    return QString::fromUtf8(error.what());
}
