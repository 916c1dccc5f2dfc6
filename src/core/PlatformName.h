#pragma once

#include <QString>

namespace AppText {
// The name of the operating system the application runs on, as texts name it ("Linux").
QString platformName();
// The template with "{0}" filled by platformName(): texts about the system's print queues and
// drivers say which system they mean.
QString onPlatform(const QString &pattern);
} // namespace AppText
