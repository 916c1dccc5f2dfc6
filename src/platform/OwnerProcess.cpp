#include "platform/OwnerProcess.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <sys/types.h>
#include <unistd.h>

namespace {
std::optional<double> bootTime()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report size 0: read to the end rather than by size.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const double value = line.mid(6).trimmed().toDouble(&ok);
            return ok ? std::optional<double>(value) : std::nullopt;
        }
    }
    return std::nullopt;
}
} // namespace

qint32 OwnerProcess::currentPid() { return qint32(::getpid()); }

double OwnerProcess::currentStartTime()
{
    static const double started = startTime(currentPid()).value_or(0);
    return started;
}

std::optional<double> OwnerProcess::startTime(qint32 pid)
{
    if (pid < 1)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // The command name may hold blanks and parentheses: the fields follow its last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // Field 22 of the line (start time in clock ticks after boot) is the 20th after the name.
    constexpr int startField = 19;
    if (fields.size() <= startField)
        return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields.at(startField).toULongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    const auto boot = bootTime();
    if (!ok || perSecond <= 0 || !boot)
        return std::nullopt;
    return *boot + double(ticks) / double(perSecond);
}

bool OwnerProcess::isAlive(qint32 pid, double recordedStart)
{
    if (pid < 1)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const auto started = startTime(pid);
    if (!started || recordedStart <= 0)
        return false;
    return std::fabs(*started - recordedStart) < startTolerance;
}

QString OwnerProcess::stampedName(const QString &uuid, qint32 pid, double startedSeconds)
{
    return uuid + u'_' + QString::number(pid) + u'_' + QString::number(qint64(std::llround(startedSeconds * 1000.0)));
}

QString OwnerProcess::ownedStampedName()
{
    return stampedName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), currentPid(), currentStartTime());
}

int OwnerProcess::removeEndedFolders(const QString &folder, const QString &prefix, const QString &keep, bool bareIsEnded)
{
    int removed = 0;
    const QDir parent(folder);
    const QStringList filters{prefix + u'*'};
    for (const QString &name : parent.entryList(filters, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        if (name == keep || !name.startsWith(prefix))
            continue;
        // Only folders named this way: a UUID, with its owner's id and start time. Anything else is
        // left alone.
        const QStringList parts = name.mid(prefix.size()).split(u'_');
        if (QUuid::fromString(parts.first()).isNull() || (parts.size() != 1 && parts.size() != 3))
            continue;
        if (parts.size() == 1 && !bareIsEnded)
            continue;
        if (parts.size() == 3) {
            bool pidRead = false, startRead = false;
            const qint32 pid = parts[1].toInt(&pidRead);
            const qint64 startedMs = parts[2].toLongLong(&startRead);
            if (!pidRead || !startRead)
                continue;
            if (isAlive(pid, double(startedMs) / 1000.0))
                continue;
        }
        if (QDir(parent.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}
