#include "platform/OwnerProcess.h"

#include <QFile>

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
