#pragma once

#include <QString>
#include <QTimeZone>
#include <optional>

// Server timestamps in one display form, "yyyy-MM-dd HH:mm:ss", in the caller's time zone.
// Texts that cannot be read are returned as they came.
namespace ServerDateTimeDisplay {
QString format(const std::optional<QString> &text, const QString &fallback, const QTimeZone &timeZone);
}
