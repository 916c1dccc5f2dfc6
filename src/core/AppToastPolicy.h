#pragma once

#include <QString>
#include <optional>

enum class AppToastKind { success, error, info };

// The kind a status text gets when its caller does not know it; none means "do not show".
class AppToastPolicy {
public:
    static std::optional<AppToastKind> automaticKind(const QString &text);
    static QString toString(AppToastKind kind);
};
