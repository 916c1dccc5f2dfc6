#include "platform/OwnerProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <sys/types.h>
#include <unistd.h>

namespace {
const QString kRealProcRoot = QStringLiteral("/proc");

// A stamp: the mark bit, 18 bits of the boot's id, 33 bits of the start tick (994 days at the
// usual 100 ticks a second; a longer uptime wraps, and would need the same id at the same wrapped
// tick to be mistaken). Below 2^52, so a double holds it exactly with halves to spare: a stamp
// moved by a fraction of the tolerance stays that far from it.
constexpr int kTickBits = 33;
constexpr int kBootBits = 18;
constexpr quint64 kStampMark = quint64(1) << (kTickBits + kBootBits);
static_assert(kTickBits + kBootBits + 1 <= 52);

QMutex rootLock;
QString configuredRoot;

QString procRoot()
{
    QMutexLocker locker(&rootLock);
    return configuredRoot.isEmpty() ? kRealProcRoot : configuredRoot;
}

std::optional<QByteArray> readSmall(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report size 0: read up to a bound rather than by size.
    return file.read(limit);
}

struct ProcessFacts {
    QByteArray name;
    quint64 startTicks = 0;
    bool exited = false;
};

// From <root>/<pid>/stat: the program's name (field 2), its state (field 3) and its start in clock
// ticks after boot (field 22).
std::optional<ProcessFacts> readProcess(const QString &root, qint32 pid)
{
    if (pid < 1)
        return std::nullopt;
    const auto stat = readSmall(root + u'/' + QString::number(pid) + QStringLiteral("/stat"), 4096);
    if (!stat)
        return std::nullopt;
    // The name may hold blanks and parentheses: the fields follow its last ')'.
    const qsizetype open = stat->indexOf('(');
    const qsizetype close = stat->lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat->mid(close + 1).simplified().split(' ');
    constexpr int stateField = 0;
    constexpr int startField = 19;
    if (fields.size() <= startField)
        return std::nullopt;
    bool ok = false;
    ProcessFacts facts;
    facts.startTicks = fields.at(startField).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    facts.name = stat->mid(open + 1, close - open - 1);
    // A zombie has exited; only its parent has yet to collect it.
    facts.exited = fields.at(stateField) == "Z" || fields.at(stateField) == "X";
    return facts;
}

quint64 bootTag(const QString &root)
{
    // Unreadable, every boot shares one tag: launches of different boots then only differ by their
    // id and tick, which errs towards keeping an owner alive.
    const QByteArray id = readSmall(root + QStringLiteral("/sys/kernel/random/boot_id"), 64).value_or(QByteArray()).trimmed();
    const QByteArray digest = QCryptographicHash::hash(id, QCryptographicHash::Sha256);
    const quint64 bits = (quint64(quint8(digest[0])) << 16) | (quint64(quint8(digest[1])) << 8) | quint8(digest[2]);
    return bits & ((quint64(1) << kBootBits) - 1);
}

double stamp(quint64 tag, quint64 ticks)
{
    return double(kStampMark | (tag << kTickBits) | (ticks & ((quint64(1) << kTickBits) - 1)));
}

struct OwnLaunch {
    double stamp = 0;
    QByteArray name;
};

const OwnLaunch &ownLaunch()
{
    static const OwnLaunch own = [] {
        OwnLaunch launch;
        if (const auto facts = readProcess(kRealProcRoot, OwnerProcess::currentPid())) {
            launch.stamp = stamp(bootTag(kRealProcRoot), facts->startTicks);
            launch.name = facts->name;
        }
        return launch;
    }();
    return own;
}

// A process the real /proc does not show (mounted to hide other users' processes) may still run.
bool hiddenButRunning(const QString &root, qint32 pid)
{
    return root == kRealProcRoot && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
} // namespace

qint32 OwnerProcess::currentPid() { return qint32(::getpid()); }

double OwnerProcess::currentStartTime() { return ownLaunch().stamp; }

std::optional<double> OwnerProcess::startTime(qint32 pid)
{
    const QString root = procRoot();
    const auto facts = readProcess(root, pid);
    if (!facts || facts->exited)
        return std::nullopt;
    return stamp(bootTag(root), facts->startTicks);
}

bool OwnerProcess::isLaunchStamp(double value)
{
    return value >= double(kStampMark) && value < double(kStampMark) * 2.0;
}

bool OwnerProcess::isAlive(qint32 pid, double recordedStart)
{
    if (pid < 1 || !(recordedStart > 0))
        return false;
    const QString root = procRoot();
    const auto facts = readProcess(root, pid);
    if (!facts)
        return hiddenButRunning(root, pid);
    if (facts->exited)
        return false;
    if (isLaunchStamp(recordedStart))
        return std::fabs(stamp(bootTag(root), facts->startTicks) - recordedStart) < startTolerance;
    // An earlier build's start time was the boot time plus the start tick, and the boot time moves
    // with every clock step: a difference proves nothing. Only what is certain ends the owner.
    if (pid == currentPid())
        return false;
    return facts->name == ownLaunch().name;
}

QString OwnerProcess::stampedName(const QString &uuid, qint32 pid, double startedSeconds)
{
    const QString launch = isLaunchStamp(startedSeconds)
        ? u'L' + QString::number(quint64(startedSeconds))
        : QString::number(qint64(std::llround(startedSeconds * 1000.0)));
    return uuid + u'_' + QString::number(pid) + u'_' + launch;
}

QString OwnerProcess::ownedStampedName()
{
    return stampedName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), currentPid(), currentStartTime());
}

OwnerProcess::StampedOwner OwnerProcess::ownerOf(const QString &name)
{
    // Only names made this way: a UUID, with its owner's id and launch.
    const QStringList parts = name.split(u'_');
    if (QUuid::fromString(parts.first()).isNull() || (parts.size() != 1 && parts.size() != 3))
        return StampedOwner::notStamped;
    if (parts.size() == 1)
        return StampedOwner::bare;
    bool pidRead = false, startRead = false;
    const qint32 pid = parts[1].toInt(&pidRead);
    double started = 0;
    if (parts[2].startsWith(u'L')) {
        started = double(parts[2].mid(1).toULongLong(&startRead));
        startRead = startRead && isLaunchStamp(started);
    } else {
        started = double(parts[2].toLongLong(&startRead)) / 1000.0;
    }
    if (!pidRead || !startRead)
        return StampedOwner::notStamped;
    return isAlive(pid, started) ? StampedOwner::alive : StampedOwner::ended;
}

int OwnerProcess::removeEndedFolders(const QString &folder, const QString &prefix, const QString &keep, bool bareIsEnded)
{
    int removed = 0;
    const QDir parent(folder);
    const QStringList filters{prefix + u'*'};
    for (const QString &name : parent.entryList(filters, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        if (name == keep || !name.startsWith(prefix))
            continue;
        // Anything not named this way is left alone.
        const StampedOwner owner = ownerOf(name.mid(prefix.size()));
        if (owner != StampedOwner::ended && !(owner == StampedOwner::bare && bareIsEnded))
            continue;
        if (QDir(parent.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}

void OwnerProcess::setProcRoot(const QString &root)
{
    QMutexLocker locker(&rootLock);
    configuredRoot = root;
}
