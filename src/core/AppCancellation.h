#pragma once

#include <exception>

class AppCancellation {
public:
    // True for the cancellation error and for a transfer that was cancelled.
    static bool isCancellation(const std::exception &error);
    static bool isCancellation(const std::exception_ptr &error);
};
