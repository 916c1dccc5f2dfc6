/*
 * Declares SHA-256 over bytes in memory, raw or as text.
 */
#pragma once

#include <QByteArray>
#include <QString>

namespace Sha256 {
// The raw 32 bytes, also for empty input.
QByteArray digest(const QByteArray &data);
// Lower-case hexadecimal digest.
QString hex(const QByteArray &data);
}
