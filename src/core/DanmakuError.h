#pragma once

#include "core/AppError.h"

// The comment capture's error, raised by the capture engines and by the live rooms service's
// legacy print road; its message is a complete Chinese text shown unchanged.
class DanmakuError : public AppError {
public:
    explicit DanmakuError(QString message) : AppError(std::move(message)) {}
    QString message() const { return userMessage(); }
};
