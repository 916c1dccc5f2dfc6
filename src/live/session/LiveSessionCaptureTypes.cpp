/*
 * Turns capture errors into the status and message shown when a live cannot go on, maps live types
 * to platform keys, and flattens a comment event into a key-value payload. The functions keep no
 * state, and both error resolvers share adapterErrorKind.
 */
#include "LiveSessionCaptureTypes.h"

#include "core/FlexibleValues.h"

namespace {
std::optional<NativeDanmakuAdapterError::Kind> adapterErrorKind(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined, so no error is answered first, just like an error of
    // a foreign type.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const NativeDanmakuAdapterError &adapterError) {
        return adapterError.kind();
    } catch (...) {
    }
    return std::nullopt;
}
} // namespace

std::optional<NativeDanmakuTerminalPresentation> NativeDanmakuTerminalPresentation::resolve(const std::exception_ptr &error)
{
    // An error without a kind is treated as notImplemented, which falls to the default and gives
    // no presentation.
    switch (adapterErrorKind(error).value_or(NativeDanmakuAdapterError::Kind::notImplemented)) {
    case NativeDanmakuAdapterError::Kind::loginExpired:
        return NativeDanmakuTerminalPresentation{QStringLiteral("error"), QStringLiteral("登录信息已过期")};
    case NativeDanmakuAdapterError::Kind::notStarted:
        return NativeDanmakuTerminalPresentation{QStringLiteral("error"), QStringLiteral("直播间未开播")};
    default:
        return std::nullopt;
    }
}

std::optional<NativeDanmakuTerminalPresentation>
NativeDanmakuTerminalPresentation::resolveReconnect(const std::exception_ptr &error)
{
    switch (adapterErrorKind(error).value_or(NativeDanmakuAdapterError::Kind::notImplemented)) {
    case NativeDanmakuAdapterError::Kind::loginExpired:
        return NativeDanmakuTerminalPresentation{QStringLiteral("error"), QStringLiteral("登录信息已过期")};
    // During a reconnect the broadcast had been running, so not started now means closed, where
    // resolve reports an error.
    case NativeDanmakuAdapterError::Kind::notStarted:
        return NativeDanmakuTerminalPresentation{QStringLiteral("closed"), QStringLiteral("直播已关闭")};
    default:
        return std::nullopt;
    }
}

QString DanmakuPlatformRegistry::clientPlatformKey(const std::optional<QString> &liveType)
{
    // " TK " becomes "tk" and then "tiktok", as does a missing type. Unknown types come back
    // trimmed and in lower case.
    const QString key = trimmedUnicode(liveType.value_or(QString())).toLower();
    if (key.isEmpty() || key == u"0" || key == u"tiktok" || key == u"tk")
        return QStringLiteral("tiktok");
    if (key == u"6" || key == u"shopee")
        return QStringLiteral("shopee");
    if (key == u"7" || key == u"facebook")
        return QStringLiteral("facebook");
    return key;
}

QVariantMap LegacyDanmakuPayloadAssembler::payload(const NativeDanmakuEvent &event)
{
    // Starts from the raw payload; a missing or blank field leaves the raw value under that key
    // standing.
    QVariantMap map = event.rawPayload;
    const auto put = [&map](const char *key, const std::optional<QString> &value) {
        if (value && !trimmedUnicode(*value).isEmpty())
            map.insert(QLatin1String(key), *value);
    };
    put("msgId", event.messageId);
    put("danmuUserId", event.userId);
    put("danmuUserName", event.userName);
    put("danmuContent", event.content);
    put("roomId", event.platformRoomId ? event.platformRoomId : event.roomId);
    return map;
}
