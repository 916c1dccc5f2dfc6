#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <optional>

// What the application keeps under the user's folders holds buyers' names, comments, sessions
// and print files: only the user may read it, whatever the user's umask. Folders are 0700 and
// files 0600. (Not a process umask: the files the merchant saves elsewhere, and the programs the
// application opens, such as the browser, keep the user's usual modes.)
namespace PrivateFiles {
// For QFile::open of a new file.
inline constexpr QFileDevice::Permissions fileMode{QFileDevice::ReadOwner | QFileDevice::WriteOwner};

// Makes the folder and any missing parents; each one made here, and the folder itself, ends 0700.
bool makeFolder(const QString &path);
// Creates the file empty and 0600 when it is missing, else takes its mode down to 0600. A SQLite
// database prepared so gives its journal, WAL and shared-memory files the same mode.
bool prepareFile(const QString &path);
// Replaces the file with `bytes`, whole or not at all: written 0600 beside it under a fresh name,
// synced, read back, then renamed over it. A link at the path is replaced, never followed, and a
// kill mid-write leaves the earlier file or none.
bool writeWhole(const QString &path, const QByteArray &bytes);
// The whole of a small file, read without following a link. `present` false when the path is
// missing; `bytes` none when something is there that is not a file (a link, a folder) or that holds
// more than `maxBytes`. (A pipe is read as a file whose disk answers late.)
struct SmallFile {
    bool present = false;
    std::optional<QByteArray> bytes;
};
SmallFile readSmall(const QString &path, qint64 maxBytes);
// Folders 0700 and files 0600 throughout each tree, links neither followed nor changed: what an
// earlier version made under the user's umask.
void tighten(const QStringList &roots);
// True when the path is a folder (not a link to one) owned by this user that nobody else may
// enter or list.
bool isPrivateFolder(const QString &path);
// The user's usual mode (0666 less the umask) for a file the merchant saved outside these folders.
void giveUserMode(const QString &path);
// Allocates the open file's blocks up to `length` bytes without changing its size: writes that
// append up to there need no free space, even on a full disk. False where it could not (no room,
// or a file system that cannot).
bool reserveRoom(int fd, qint64 length);
} // namespace PrivateFiles
