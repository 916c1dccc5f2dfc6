#pragma once

#include "core/AppError.h"

// The comment capture's error, raised by the capture engines and by the live rooms service's
// legacy print road; its message is a complete Chinese text shown unchanged.
class CommentError : public AppError {
public:
    explicit CommentError(QString message) : AppError(std::move(message)) {}
    QString message() const { return userMessage(); }
};
