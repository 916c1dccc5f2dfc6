/*
 * Turns a caught error into the text a page can show, testing from the specific to the general. A
 * cancellation gives an empty text, an APIError supplies its own, and a URLError gets fixed
 * wording by its code. Whatever is left must pass readableBusinessMessage() or the caller's
 * fallback is used; the exception_ptr overload only unwraps and delegates.
 */
#include "UserFacingErrorMapper.h"

#include "APIError.h"
#include "core/AppCancellation.h"
#include "core/FlexibleValues.h"
#include "core/URLError.h"

#include <array>

namespace {
// Texts that give away a technical report rather than a message for a person. "std::" stands for
// the runtime's qualified type names.
constexpr std::array<const char16_t *, 17> technicalMarkers = {
    u"http ", u"json", u"decode", u"encoding", u"websocket", u"cookie", u"endpoint", u"nsurl", u"std::",
    u"stack", u"exception", u"invalid api", u"response data", u"protobuf", u"wss://", u"https://", u"token=",
};
} // namespace

std::optional<QString> UserFacingErrorMapper::readableBusinessMessage(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString stripped = trimmedUnicode(*text);
    if (stripped.isEmpty())
        return std::nullopt;
    const QString lower = stripped.toLower();
    // Plain substring search on the lower-cased copy: "JSON 解析失败" contains "json" and is refused
    // although it has Chinese text.
    for (const char16_t *marker : technicalMarkers) {
        if (lower.contains(QStringView(marker)))
            return std::nullopt;
    }
    if (!containsIdeograph(stripped))
        return std::nullopt;
    return stripped;
}

QString UserFacingErrorMapper::message(const std::exception &error, const QString &fallback)
{
    // An empty result differs from the fallback: it means there is nothing to tell the user.
    if (AppCancellation::isCancellation(error))
        return {};
    // This text skips the marker filter, unlike the description built below.
    if (auto api = dynamic_cast<const APIError *>(&error))
        return api->userFacingMessage();
    if (auto url = dynamic_cast<const URLError *>(&error)) {
        switch (url->code()) {
        case URLError::Code::notConnectedToInternet: return QStringLiteral("网络未连接，请检查网络后重试");
        case URLError::Code::timedOut: return QStringLiteral("请求超时，请稍后重试");
        case URLError::Code::cannotFindHost:
        case URLError::Code::cannotConnectToHost:
        case URLError::Code::dnsLookupFailed: return QStringLiteral("暂时无法连接服务，请稍后重试");
        default: return QStringLiteral("网络请求失败，请稍后重试");
        }
    }
    QString description;
    if (auto app = dynamic_cast<const AppError *>(&error))
        description = app->userMessage();
    else
        description = QString::fromUtf8(error.what());
    return readableBusinessMessage(description).value_or(fallback);
}

QString UserFacingErrorMapper::message(const std::exception_ptr &error, const QString &fallback)
{
    if (!error)
        return fallback;
    try {
        // Rethrowing is the way to reach the object behind an exception_ptr; one not derived from
        // std::exception ends in the fallback.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return message(e, fallback);
    } catch (...) {
        return fallback;
    }
}
