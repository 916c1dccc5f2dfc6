#pragma once

#include <QString>
#include <exception>

class AppCancellation {
public:
    // True for the cancellation error and for a transfer that was cancelled.
    static bool isCancellation(const std::exception &error);
    static bool isCancellation(const std::exception_ptr &error);
    // True when the text only reports a cancelled operation, request or task; such texts are never
    // shown to the merchant.
    static bool isTechnicalMessage(const QString &text);
};
