#pragma once

// Whether the desktop has a program for a file: the default program for the file's type as the
// desktop's own tool (xdg-mime) reports it, which is what xdg-open asks before it opens anything.
// Handing a file to the opener says nothing: it starts even when no program takes the file.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace DesktopOpener {
// The types a file is known by: its MIME type (by name and content), then that type's aliases.
QStringList fileTypes(const QString &path);
// True when a program is set or installed for the file's type; false when none is, when the tool
// is missing, or when it gives no answer within `limitMs`.
QCoro::Task<bool> hasProgramFor(QString path, int limitMs = 5000);
} // namespace DesktopOpener
