#pragma once

#include "core/AppError.h"

#include <QString>

// Raised before any request when an id cannot stand as one path segment.
class InvalidPathSegmentError : public AppError {
public:
    InvalidPathSegmentError() : AppError(QStringLiteral("请求参数无效，请刷新后重试")) {}
};

namespace APIPath {
// Percent-encodes an id that is joined into a request path so that it stays one segment
// ("/" and every other reserved character are encoded). Throws InvalidPathSegmentError for
// an empty id, "." or "..".
QString segment(const QString &id);
}
