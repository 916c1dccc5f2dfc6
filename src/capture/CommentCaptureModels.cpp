/*
 * Turns capture events, statuses and failures into the names and texts used elsewhere, and back
 * from names to values. Failures travel as exceptions: an adapter error carries a kind, from which
 * its message is built, and the terminal presentation reads that kind to choose a status and a
 * short text. The exception_ptr overloads unwrap the stored exception and pass it to the overloads
 * that take a reference.
 */
#include "CommentCaptureModels.h"

#include "core/URLError.h"

#include <QUuid>

namespace {
// Indexed by the enumerator's integer value, so the order here must follow CommentEventKind; a new
// kind needs its name at the same position.
const QStringList kindNames = {QStringLiteral("status"), QStringLiteral("chat"),   QStringLiteral("gift"),
                               QStringLiteral("member"), QStringLiteral("like"),   QStringLiteral("social"),
                               QStringLiteral("control"), QStringLiteral("error")};
// Same rule as above, for CommentStatus.
const QStringList statusNames = {QStringLiteral("connecting"), QStringLiteral("living"),
                                 QStringLiteral("stopped"),    QStringLiteral("disconnected"),
                                 QStringLiteral("loginExpired"), QStringLiteral("notStarted"),
                                 QStringLiteral("error")};

QString adapterErrorText(CommentAdapterError::Kind kind, const QString &name)
{
    switch (kind) {
    case CommentAdapterError::Kind::unsupportedPlatform:
        return QStringLiteral("暂不支持连接") + name + QStringLiteral("直播间。");
    case CommentAdapterError::Kind::missingCookie:
        return name + QStringLiteral("直播间尚未完成登录授权，请重新授权后再试。");
    case CommentAdapterError::Kind::loginExpired:
        return name + QStringLiteral("登录信息已过期，请重新授权后再试。");
    case CommentAdapterError::Kind::notStarted:
        return name + QStringLiteral("直播间未开播，请开播后重试。");
    // Leaves the switch for the general text below, which also serves a value outside the cases.
    case CommentAdapterError::Kind::notImplemented:
        break;
    }
    return name + QStringLiteral("弹幕连接功能暂不可用。");
}

// Calls the function with the exception the pointer holds. The return type is the function's own,
// which must accept nullopt: that is the answer for a null pointer and for anything thrown that is
// not a std::exception.
template <typename F>
auto withError(const std::exception_ptr &error, F function) -> decltype(function(std::declval<const std::exception &>()))
{
    // Rethrowing a null exception_ptr is undefined, so it is turned away first.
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

QString CommentRawValues::toString(CommentEventKind kind) { return kindNames.at(int(kind)); }
QString CommentRawValues::toString(CommentStatus status) { return statusNames.at(int(status)); }

// The inverse of toString: "chat" is found at index 1 and becomes the kind with value 1. The match
// is exact and case-sensitive, and an unknown name gives nullopt.
std::optional<CommentEventKind> CommentRawValues::eventKind(const QString &rawValue)
{
    const qsizetype index = kindNames.indexOf(rawValue);
    return index < 0 ? std::nullopt : std::optional(CommentEventKind(index));
}

std::optional<CommentStatus> CommentRawValues::status(const QString &rawValue)
{
    const qsizetype index = statusNames.indexOf(rawValue);
    return index < 0 ? std::nullopt : std::optional(CommentStatus(index));
}

QString CommentEvent::newEventId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

CommentEvent CommentEvent::makeStatus(const QString &platform, CommentStatus status)
{
    CommentEvent event;
    event.eventId = newEventId();
    event.platform = platform;
    event.event = CommentEventKind::status;
    event.status = status;
    event.createdAt = QDateTime::currentDateTimeUtc();
    return event;
}

CommentEvent CommentEvent::makeError(const QString &platform, const QString &message)
{
    // Takes the id, platform, time and error status from makeStatus, then replaces the kind, so an
    // error event carries both markers.
    CommentEvent event = makeStatus(platform, CommentStatus::error);
    event.event = CommentEventKind::error;
    event.content = message;
    return event;
}

// Wraps the one-argument prepare and reports the broadcast as confirmed once that has finished.
// When it throws, the co_await rethrows and the callback does not run.
QCoro::Task<CommentConnectRequest> CommentAdapter::prepare(CommentConnectRequest request,
                                                                       std::function<void()> onBroadcastConfirmed)
{
    auto preparing = prepare(std::move(request));
    CommentConnectRequest prepared = co_await std::move(preparing);
    if (onBroadcastConfirmed)
        onBroadcastConfirmed();
    co_return prepared;
}

// The base is initialized before the members, so the message is built from the name before it is
// moved into m_name.
CommentAdapterError::CommentAdapterError(Kind kind, QString name)
    : AppError(adapterErrorText(kind, name)), m_kind(kind), m_name(std::move(name))
{
}

QCoro::Task<CommentConnectRequest> PendingCommentAdapter::prepare(CommentConnectRequest)
{
    throw CommentAdapterError::notImplemented(m_displayName);
    // Not reached, but the co_return makes this a coroutine: the exception is kept in the task and
    // surfaces where the caller awaits it, not at the call.
    co_return CommentConnectRequest{};
}

QCoro::Task<std::shared_ptr<CommentConnection>> PendingCommentAdapter::connect(CommentConnectRequest,
                                                                                           CommentEventHandler)
{
    throw CommentAdapterError::notImplemented(m_displayName);
    co_return std::shared_ptr<CommentConnection>();
}

// Only a room that is not live and an expired login have a presentation here; other adapter kinds
// and foreign exceptions give nullopt, leaving the caller to decide.
std::optional<CommentTerminalPresentation> CommentTerminalPresentation::resolve(const std::exception &error)
{
    const auto *adapterError = dynamic_cast<const CommentAdapterError *>(&error);
    if (!adapterError)
        return std::nullopt;
    switch (adapterError->kind()) {
    case CommentAdapterError::Kind::notStarted:
        return CommentTerminalPresentation{LiveSocketStatus::Error, QStringLiteral("直播间未开播")};
    case CommentAdapterError::Kind::loginExpired:
        return CommentTerminalPresentation{LiveSocketStatus::Error, QStringLiteral("登录信息已过期")};
    default:
        return std::nullopt;
    }
}

std::optional<CommentTerminalPresentation>
CommentTerminalPresentation::resolveReconnect(const std::exception &error)
{
    // While reconnecting, a room that is not live counts as a broadcast that has ended, so it
    // shows as closed, not as an error. The rest falls through to the ordinary mapping.
    const auto *adapterError = dynamic_cast<const CommentAdapterError *>(&error);
    if (adapterError && adapterError->kind() == CommentAdapterError::Kind::notStarted)
        return CommentTerminalPresentation{LiveSocketStatus::Closed, QStringLiteral("直播已关闭")};
    return resolve(error);
}

std::optional<CommentTerminalPresentation> CommentTerminalPresentation::resolve(const std::exception_ptr &error)
{
    return withError(error, [](const std::exception &e) { return resolve(e); });
}

std::optional<CommentTerminalPresentation>
CommentTerminalPresentation::resolveReconnect(const std::exception_ptr &error)
{
    // The lambda's argument is a std::exception, so this picks the reference overload and does not
    // call itself.
    return withError(error, [](const std::exception &e) { return resolveReconnect(e); });
}

// Prefers the message meant for users, then the network error's localized text; what() is the last
// resort and is read as UTF-8.
QString commentErrorDescription(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->userMessage();
    if (const auto *url = dynamic_cast<const URLError *>(&error))
        return url->localizedDescription();
    return QString::fromUtf8(error.what());
}
