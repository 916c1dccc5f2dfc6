/*
 * Builds the error values of the API client through static factories, which keep the raw details
 * of a failure apart from the Chinese sentence meant for the user. The private constructor starts
 * with an empty user text, so each factory sets one before it returns. Of the raw texts, only a
 * business message can reach the user, and only as far as UserFacingErrorMapper finds it readable.
 */
#include "APIError.h"

#include "UserFacingErrorMapper.h"

namespace {
QString httpStatusText(int status)
{
    switch (status) {
    case 401: return QStringLiteral("登录状态已失效，请重新登录");
    case 403: return QStringLiteral("当前账号无权执行此操作");
    case 404: return QStringLiteral("请求的服务暂不可用，请稍后重试");
    case 409: return QStringLiteral("数据已在其他位置更新，请刷新后重试");
    case 429: return QStringLiteral("操作过于频繁，请稍后重试");
    default:
        // Codes without a case of their own land here: 502 gets the service text, 418 the generic
        // one below.
        if (status >= 500 && status <= 599)
            return QStringLiteral("服务暂时异常，请稍后重试");
        return QStringLiteral("请求失败，请稍后重试");
    }
}

QString businessText(const QString &message)
{
    // When the mapper gives no value, the generic sentence stands in for the server's message.
    return UserFacingErrorMapper::readableBusinessMessage(message).value_or(QStringLiteral("操作未完成，请稍后重试"));
}
} // namespace

APIError::APIError(Kind kind) : AppError(QString()), m_kind(kind) {}

APIError APIError::httpStatus(int statusCode)
{
    APIError error(Kind::httpStatus);
    error.m_statusCode = statusCode;
    error.setUserMessage(httpStatusText(statusCode));
    return error;
}

APIError APIError::business(std::optional<qint64> code, QString message)
{
    APIError error(Kind::business);
    error.m_code = code;
    error.m_message = std::move(message);
    // Reads the member because the parameter has just been moved from.
    error.setUserMessage(businessText(error.m_message));
    return error;
}

APIError APIError::structuredBusiness(std::optional<qint64> code, QString message, QString errorKey)
{
    APIError error = business(code, std::move(message));
    // business() has already filled in the code, message and user text; changing the kind means a
    // check for Kind::business doesn't match this error.
    error.m_kind = Kind::structuredBusiness;
    error.m_errorKey = std::move(errorKey);
    return error;
}

APIError APIError::decodingResponse(QString message)
{
    APIError error(Kind::decodingResponse);
    error.m_message = std::move(message);
    error.setUserMessage(QStringLiteral("服务数据格式异常，请更新客户端或稍后重试"));
    return error;
}

APIError APIError::network(QString message)
{
    APIError error(Kind::network);
    error.m_message = std::move(message);
    error.setUserMessage(QStringLiteral("网络请求失败，请检查网络后重试"));
    return error;
}

APIError APIError::invalidURL()
{
    APIError error(Kind::invalidURL);
    error.setUserMessage(QStringLiteral("服务地址配置无效，请检查客户端配置"));
    return error;
}

APIError APIError::invalidResponse()
{
    APIError error(Kind::invalidResponse);
    error.setUserMessage(QStringLiteral("服务响应异常，请稍后重试"));
    return error;
}

APIError APIError::emptyData()
{
    APIError error(Kind::emptyData);
    error.setUserMessage(QStringLiteral("服务未返回所需数据，请稍后重试"));
    return error;
}
