#pragma once

#include <QString>
#include <exception>
#include <optional>

class UserFacingErrorMapper {
public:
    // The text a page shows for an error; empty for a cancellation.
    static QString message(const std::exception &error, const QString &fallback);
    static QString message(const std::exception_ptr &error, const QString &fallback);
    // The trimmed text when it reads as a Chinese message meant for a person, else absent.
    static std::optional<QString> readableBusinessMessage(const std::optional<QString> &text);
};
