#pragma once

#include "printing/PrintEngineError.h"

#include <QString>
#include <functional>

// The user message of the engine error `run` throws, or empty when it succeeds.
inline QString failure(const std::function<void()> &run)
{
    try {
        run();
        return {};
    } catch (const PrintEngineError &error) {
        return error.userMessage();
    }
}
