#pragma once

#include <QString>
#include <optional>

// Reads a room's stored live-session text: empty, a bare Cookie header, or a JSON object with
// a cookie header, map or list and sometimes the platform key.
class CommentCookieSessionParser {
public:
    // Never carries CR, LF or NUL: such a text gives the empty header.
    static QString cookieHeader(const std::optional<QString> &liveSession);
    static std::optional<QString> platformKey(const std::optional<QString> &liveSession);
};
