#include "AuthenticationInvalidationCenter.h"

AuthenticationInvalidationCenter &AuthenticationInvalidationCenter::shared()
{
    static AuthenticationInvalidationCenter center;
    return center;
}

bool AuthenticationInvalidationCenter::report(const QString &rejectedToken)
{
    if (m_tokenBeingHandled == rejectedToken)
        return true;
    if (handler) {
        m_tokenBeingHandled = rejectedToken;
        const bool ended = handler(rejectedToken);
        m_tokenBeingHandled.reset();
        if (ended) {
            lastHandledRejectedToken = rejectedToken;
            return true;
        }
    }
    return lastHandledRejectedToken && *lastHandledRejectedToken == rejectedToken;
}
