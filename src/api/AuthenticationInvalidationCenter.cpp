#include "AuthenticationInvalidationCenter.h"

AuthenticationInvalidationCenter &AuthenticationInvalidationCenter::shared()
{
    static AuthenticationInvalidationCenter center;
    return center;
}

bool AuthenticationInvalidationCenter::report(const QString &rejectedToken)
{
    if (handler && handler(rejectedToken)) {
        lastHandledRejectedToken = rejectedToken;
        return true;
    }
    return lastHandledRejectedToken && *lastHandledRejectedToken == rejectedToken;
}
