/*
 * Creates, reads, replaces and tightens files and folders so that group and others have no access,
 * apart from giveUserMode, which hands a file back to the umask. The functions share no state and
 * report failure through their results, except tighten and giveUserMode, which do what they can
 * silently. writeWhole relies on readSmall to check its temporary file before the rename, and
 * tighten applies tightenEntry to each entry of a tree.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Looks at the entry itself with lstat, so a link matches neither branch and is left as it is.
void tightenEntry(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        if ((info.st_mode & 07777) != kFolderMode)
            ::chmod(path.constData(), kFolderMode);
    } else if (S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode)) {
        // Masks rather than sets, keeping the owner's own bits: 0644 becomes 0600 and 0755 becomes
        // 0700.
        if ((info.st_mode & 0077) != 0)
            ::chmod(path.constData(), info.st_mode & 0700);
    }
}
} // namespace

bool PrivateFiles::makeFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Gathered before mkpath, since afterwards new folders look like old ones. For /a/b/c with
    // only /a present, this holds /a/b/c and /a/b, and the mode of /a stays untouched.
    QStringList missing;
    for (QString at = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(at);) {
        missing.append(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    if (!QDir().mkpath(path))
        return false;
    for (const QString &made : std::as_const(missing))
        ::chmod(QFile::encodeName(made).constData(), kFolderMode);
    // Repeated for a folder that already existed and so is not in the list. This call alone
    // decides the result once the path exists.
    return ::chmod(QFile::encodeName(path).constData(), kFolderMode) == 0;
}

bool PrivateFiles::isPrivateFolder(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

PrivateFiles::SmallFile PrivateFiles::readSmall(const QString &path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // The open also fails on a link or a file without read permission. lstat tells these,
        // which are present, from a path that is missing.
        struct stat info {};
        return {::lstat(name.constData(), &info) == 0, std::nullopt};
    }
    SmallFile file{true, std::nullopt};
    struct stat info {};
    // The size check applies to regular files only; a pipe has no meaningful size, so the loop's
    // bound has to catch an oversized one.
    if (::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))
        && (!S_ISREG(info.st_mode) || info.st_size <= maxBytes)) {
        // Read to its end, one byte past the bound at most: what grew past it is not read as whole.
        QByteArray bytes(qsizetype(maxBytes + 1), Qt::Uninitialized);
        qsizetype done = 0;
        bool failed = false;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            failed = n < 0;
            if (n <= 0 || (done += n) == bytes.size())
                break;
        }
        // With maxBytes 10 the buffer holds 11 bytes. Content of 10 ends on a zero read and is
        // returned; an eleventh byte fills the buffer, and the file counts as too large.
        if (!failed && done <= maxBytes) {
            bytes.truncate(done);
            file.bytes = bytes;
        }
    }
    ::close(fd);
    return file;
}

bool PrivateFiles::writeWhole(const QString &path, const QByteArray &bytes)
{
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(path);
    // Beside the file, so the rename stays in one file system; a fresh name, made here and nowhere
    // else, so nothing planted under it is written through.
    const QByteArray temporary = QFile::encodeName(
        target.dir().filePath(u'.' + target.fileName() + u'.' + QUuid::createUuid().toString(QUuid::Id128) + u".new"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return false;
    // The umask may have taken bits from the mode given to open, so it is set again on the
    // descriptor.
    bool ok = ::fchmod(fd, kFileMode) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop goes on from done. A zero return
        // counts as failure, or the loop might never end.
        ok = n > 0;
        if (ok)
            done += n;
    }
    // Synced before the rename, so the name does not come to point at data that has not reached
    // the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    // A full disk can leave an empty file behind writes that reported success: the bytes are read
    // back before they take the name.
    if (ok) {
        const SmallFile written = readSmall(QFile::decodeName(temporary), bytes.size());
        ok = written.bytes && *written.bytes == bytes;
    }
    ok = ok && ::rename(temporary.constData(), name.constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

bool PrivateFiles::prepareFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // No O_TRUNC, so an existing file keeps its content.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && (info.st_mode & 0077) != 0)
        ok = ::fchmod(fd, info.st_mode & 0700) == 0;
    ::close(fd);
    return ok;
}

void PrivateFiles::tighten(const QStringList &roots)
{
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        const QByteArray top = QFile::encodeName(root);
        struct stat info {};
        if (::lstat(top.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // Done before the listing: a folder whose owner bits were missing becomes readable in time
        // for its entries to be found.
        tightenEntry(top);
        QList<QString> folders{root};
        while (!folders.isEmpty()) {
            const QDir folder(folders.takeLast());
            const QFileInfoList entries =
                folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &entry : entries) {
                // chmod follows links, and descending through one could leave the tree or go round
                // in a loop.
                if (entry.isSymLink())
                    continue;
                tightenEntry(QFile::encodeName(entry.filePath()));
                if (entry.isDir())
                    folders.append(entry.filePath());
            }
        }
    }
}

void PrivateFiles::giveUserMode(const QString &path)
{
    // Read, not set and put back: another thread may be creating a file meanwhile.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The field is octal text: "0022" reads as 022, and 0666 less that gives 0644. If
                // nothing can be read, the same 022 stands.
                const uint read = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(read) & 0777;
            }
        }
    }
    ::chmod(QFile::encodeName(path).constData(), 0666 & ~mask);
}

// The length counts from the start of the file, so blocks it already has are part of it.
bool PrivateFiles::reserveRoom(int fd, qint64 length)
{
#ifdef Q_OS_LINUX
    // Kept beyond the end: a plain append fills these blocks and readers never see them.
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length)) == 0;
#else
    Q_UNUSED(fd)
    Q_UNUSED(length)
    return false;
#endif
}
