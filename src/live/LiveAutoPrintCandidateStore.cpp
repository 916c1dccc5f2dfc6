/*
 * Holds comments until their print deadline and hands them out in order of deadline, then arrival.
 * The first ones stay in memory; once that is full, or after a storage error, each new one is
 * written to its own JSON file and indexed in a binary heap whose root is the next due. A comment
 * that cannot be written waits in a blocked list. A storage error stops all handing out until
 * retryStorage() has written the blocked ones or removeAll() has emptied the store.
 */
#include "LiveAutoPrintCandidateStore.h"
#include "platform/PrivateFiles.h"

#include "platform/OwnerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThreadPool>
#include <QUuid>
#include <bit>
#include <cstring>
#include <filesystem>

const QString LiveAutoPrintCandidateStore::spillParentFolder = QStringLiteral("PrintRecovery");
// These messages are also the store's state: while m_storageError holds one, nextDeadline() and
// dequeueNextDue() return nothing.
const QString LiveAutoPrintCandidateStore::saveFailedMessage =
    QStringLiteral("待打印任务保存失败，已暂停接收，请检查磁盘空间后重新连接");
const QString LiveAutoPrintCandidateStore::fileMissingMessage = QStringLiteral("待打印任务文件缺失，已暂停打印");
const QString LiveAutoPrintCandidateStore::readFailedMessage =
    QStringLiteral("待打印任务读取失败，已暂停打印，请保留现场记录");

const QString LiveAutoPrintCandidateStore::ownerFileName = QStringLiteral("owner.json");
// removeAll() renames a folder to this ending before deleting it, and removeStaleSpillFolders()
// knows it by the same ending.
const QString LiveAutoPrintCandidateStore::discardedSuffix = QStringLiteral(".discarded");

namespace {
// Written beside the target, then renamed over it. Spill files serve this store object only and
// are never read after the process ends, so they are not flushed to the disk.
bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, PrivateFiles::fileMode))
        return false;
    // The flush brings a full disk to light here, before the rename could put a short file in the
    // target's place.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    std::error_code error;
    // This rename replaces an existing target, which QFile::rename() refuses to do.
    if (written && file.error() == QFileDevice::NoError)
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString(), error);
    if (!written || file.error() != QFileDevice::NoError || error) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// The process that made a spill folder: a later start leaves it alone while that process runs.
bool writeOwner(const QString &folder)
{
    QJsonObject owner;
    owner.insert(u"pid", qint64(OwnerProcess::currentPid()));
    owner.insert(u"started", OwnerProcess::currentStartTime());
    return writeAtomically(QDir(folder).filePath(LiveAutoPrintCandidateStore::ownerFileName),
                           QJsonDocument(owner).toJson(QJsonDocument::Compact));
}

// A missing, unreadable or malformed owner file counts as no living owner, so the folder may be
// cleaned up.
bool ownerAlive(const QString &folder)
{
    QFile file(QDir(folder).filePath(LiveAutoPrintCandidateStore::ownerFileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject owner = QJsonDocument::fromJson(file.read(4096)).object();
    const QJsonValue pid = owner.value(u"pid");
    const QJsonValue started = owner.value(u"started");
    if (!pid.isDouble() || !started.isDouble())
        return false;
    const qint64 id = pid.toInteger();
    // The range is checked before the cast to 32 bits, which could otherwise turn a large number
    // into some other process's id.
    return id > 0 && id <= INT32_MAX && OwnerProcess::isAlive(qint32(id), started.toDouble());
}

void discardOnPool(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

// Far before any deadline: nothing is released at creation.
const QDateTime kDistantPast = QDateTime::fromMSecsSinceEpoch(-62135596800000LL, Qt::UTC);
} // namespace

// Touches no disk: the folder is made by the first spill. A capacity of zero or less becomes 1.
LiveAutoPrintCandidateStore::LiveAutoPrintCandidateStore(int memoryCapacity, QString directory,
                                                         DiagnosticID diagnosticID)
    : m_directory(std::move(directory)), m_memoryCapacity(std::max(1, memoryCapacity)),
      m_diagnosticID(std::move(diagnosticID)), m_releaseDeadline(kDistantPast), m_discard(discardOnPool)
{
}

bool LiveAutoPrintCandidateStore::ensureDirectory()
{
    // Asked before makeFolder(), after which the folder would exist in either case. The owner file
    // is written just for a folder made here.
    const bool existed = QFileInfo(m_directory).isDir();
    if (!PrivateFiles::makeFolder(m_directory))
        return false;
    return existed || writeOwner(m_directory);
}

// Gives names that sort as text in order of deadline, then sequence. The sequence also keeps two
// comments with the same deadline apart, and its 20 digits hold the largest 64-bit number.
QString LiveAutoPrintCandidateStore::filename(const QDateTime &deadline, quint64 sequence)
{
    const double seconds = LiveTime::toReferenceSeconds(deadline);
    const qint64 bits = std::bit_cast<qint64>(seconds);
    // Makes the bits of a double sort as an unsigned number: a negative value has all its bits
    // flipped, others just the sign bit. So 1.0 (3ff0000000000000) becomes bff0000000000000 and
    // -1.0 (bff0000000000000) becomes 400fffffffffffff, which sorts before it.
    const quint64 key = quint64(bits) ^ (quint64(bits >> 63) | 0x8000000000000000ULL);
    return QString::asprintf("%016llx-%020llu.json", static_cast<unsigned long long>(key),
                             static_cast<unsigned long long>(sequence));
}

// Builds a path only; nothing is created until a comment is spilled there.
QString LiveAutoPrintCandidateStore::newSpillFolder(const QString &printStorageRoot)
{
    return QDir(printStorageRoot).filePath(spillParentFolder + u'/' + newLiveUuid());
}

// Returns how many folders were deleted. The paths in `keep` are compared by their last part
// alone, so they may be written in any form that ends in the folder's name.
int LiveAutoPrintCandidateStore::removeStaleSpillFolders(const QString &printStorageRoot, const QStringList &keep)
{
    const QDir parent(QDir(printStorageRoot).filePath(spillParentFolder));
    if (!parent.exists())
        return 0;
    QStringList kept;
    for (const QString &path : keep)
        kept.append(QFileInfo(path).fileName());
    int removed = 0;
    for (const QString &name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Only folders a store made (named by a UUID), or emptied ones whose deletion was cut short.
        const bool discarded = name.endsWith(discardedSuffix)
            && !QUuid::fromString(QStringView(name).chopped(discardedSuffix.size())).isNull();
        // QUuid::fromString() gives a null id for a name that is no UUID, so foreign folders are
        // passed over.
        if (kept.contains(name) || (!discarded && QUuid::fromString(name).isNull()))
            continue;
        // Another running instance's candidates are its own to print.
        if (!discarded && ownerAlive(parent.filePath(name)))
            continue;
        // A folder that could not be removed completely is not counted and is tried again by the
        // next call.
        if (QDir(parent.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}

// A release covers the entries up to the sequence it was given at, and can only bring a deadline
// forward. After a release at 10:00 through sequence 5, entry 3 due 10:30 counts as due 10:00,
// entry 4 due 9:50 keeps its time, and entry 6 due 10:30 is not covered.
QDateTime LiveAutoPrintCandidateStore::effectiveDeadline(const QDateTime &deadline, quint64 sequence) const
{
    if (m_releasedThrough >= sequence && m_releaseDeadline < deadline)
        return m_releaseDeadline;
    return deadline;
}

// A release gives many entries the same deadline; the sequence then keeps them in order of
// arrival. As no two entries share a sequence, there are no ties.
bool LiveAutoPrintCandidateStore::earlier(const QDateTime &deadlineA, quint64 sequenceA, const QDateTime &deadlineB,
                                          quint64 sequenceB) const
{
    const QDateTime a = effectiveDeadline(deadlineA, sequenceA);
    const QDateTime b = effectiveDeadline(deadlineB, sequenceB);
    if (a != b)
        return a < b;
    return sequenceA < sequenceB;
}

// Takes positions in m_diskEntries, so the answer holds only until the heap is next changed.
bool LiveAutoPrintCandidateStore::diskEarlier(qsizetype a, qsizetype b) const
{
    const DiskEntry &x = m_diskEntries[a];
    const DiskEntry &y = m_diskEntries[b];
    return earlier(x.deadline, x.sequence, y.deadline, y.sequence);
}

// False means the comment was not saved but is still held in m_blocked for retryStorage(). The
// caller must not add it again.
bool LiveAutoPrintCandidateStore::enqueue(const LiveComment &value, const QDateTime &deadline)
{
    ++m_sequence;
    Entry entry{value, deadline, m_sequence};
    // After a storage error new comments go to disk even if memory has room.
    if (m_entries.size() >= m_memoryCapacity || m_storageError) {
        if (!writeToDisk(entry)) {
            m_blocked.append(std::move(entry));
            m_storageError = saveFailedMessage;
            return false;
        }
        return true;
    }
    m_entries.append(std::move(entry));
    return true;
}

std::optional<QDateTime> LiveAutoPrintCandidateStore::oldestArrival() const
{
    std::optional<QDateTime> oldest;
    const auto consider = [&oldest](const QDateTime &arrival) {
        // Comments without a valid arrival time are left out; with none valid the result is empty.
        if (arrival.isValid() && (!oldest || arrival < *oldest))
            oldest = arrival;
    };
    for (const Entry &entry : m_entries)
        consider(entry.value.guardCountedAt);
    for (const DiskEntry &entry : m_diskEntries)
        consider(entry.arrival);
    for (const Entry &entry : m_blocked)
        consider(entry.value.guardCountedAt);
    return oldest;
}

// The file is written first and indexed after, so a failure leaves the heap as it was.
bool LiveAutoPrintCandidateStore::writeToDisk(const Entry &entry)
{
    if (!ensureDirectory())
        return false;
    const QString path = QDir(m_directory).filePath(filename(entry.deadline, entry.sequence));
    QJsonObject object;
    object.insert(u"value", entry.value.toJson());
    object.insert(u"deadline", LiveTime::toReferenceSeconds(entry.deadline));
    object.insert(u"sequence", qint64(entry.sequence));
    if (!writeAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact)))
        return false;
    // The index keeps the id, fan flag, arrival and diagnostic id, so that lookups and removeAll()
    // need not open the files.
    m_diskEntries.append({path, entry.deadline, entry.sequence,
                          m_diagnosticID ? std::optional(m_diagnosticID(entry.value)) : std::nullopt, entry.value.id,
                          entry.value.isFan(), entry.value.guardCountedAt});
    // The new entry climbs from the end while it is due before its parent: from position 4 to 1,
    // then to 0.
    qsizetype i = m_diskEntries.size() - 1;
    while (i > 0) {
        const qsizetype parent = (i - 1) / 2;
        if (!diskEarlier(i, parent))
            break;
        m_diskEntries.swapItemsAt(i, parent);
        i = parent;
    }
    return true;
}

// Every failure gives an empty result and leaves m_storageError alone; the callers decide whether
// to set it.
std::optional<LiveAutoPrintCandidateStore::Entry> LiveAutoPrintCandidateStore::readDiskEntry(const DiskEntry &disk) const
{
    QFile file(disk.path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue deadline = object.value(u"deadline");
    const QJsonValue sequence = object.value(u"sequence");
    const QJsonValue value = object.value(u"value");
    if (!deadline.isDouble() || !sequence.isDouble() || !value.isObject())
        return std::nullopt;
    const auto comment = LiveComment::fromJson(value.toObject());
    if (!comment)
        return std::nullopt;
    // A file that does not belong to its entry counts as corrupt.
    if (deadline.toDouble() != LiveTime::toReferenceSeconds(disk.deadline) || sequence.toDouble() < 0
        || quint64(sequence.toInteger()) != disk.sequence)
        return std::nullopt;
    return Entry{*comment, disk.deadline, disk.sequence};
}

// An empty result means either no spilled entries or a missing file. Callers tell them apart by
// looking at m_storageError afterwards.
std::optional<LiveAutoPrintCandidateStore::Head> LiveAutoPrintCandidateStore::diskHead()
{
    if (m_diskEntries.isEmpty())
        return std::nullopt;
    const DiskEntry &root = m_diskEntries.first();
    if (!QFileInfo::exists(root.path)) {
        m_storageError = fileMissingMessage;
        return std::nullopt;
    }
    return Head{root.path, effectiveDeadline(root.deadline, root.sequence), root.sequence};
}

// Empty when nothing waits and also when storage has failed. The blocked list needs no look here:
// while it holds anything, m_storageError is set.
std::optional<QDateTime> LiveAutoPrintCandidateStore::nextDeadline()
{
    if (m_storageError)
        return std::nullopt;
    const auto head = diskHead();
    if (m_storageError)
        return std::nullopt;
    std::optional<QDateTime> best;
    for (const Entry &entry : std::as_const(m_entries)) {
        const QDateTime deadline = effectiveDeadline(entry.deadline, entry.sequence);
        if (!best || deadline < *best)
            best = deadline;
    }
    if (head && (!best || head->effectiveDeadline < *best))
        best = head->effectiveDeadline;
    return best;
}

// Finds the earliest entry in memory by a plain scan and sets it against the heap's root. Returns
// at most one comment, so a caller that wants all the due ones calls it until it returns nothing.
std::optional<LiveComment> LiveAutoPrintCandidateStore::dequeueNextDue(const QDateTime &now)
{
    if (m_storageError)
        return std::nullopt;
    qsizetype best = -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (best < 0
            || earlier(m_entries[i].deadline, m_entries[i].sequence, m_entries[best].deadline,
                       m_entries[best].sequence))
            best = i;
    }
    const auto head = diskHead();
    if (m_storageError)
        return std::nullopt;
    if (head && head->effectiveDeadline <= now
        && (best < 0
            || earlier(m_diskEntries.first().deadline, head->sequence, m_entries[best].deadline,
                       m_entries[best].sequence))) {
        const auto entry = readDiskEntry(m_diskEntries.first());
        // The file must be gone before its comment is handed out. If reading or deleting fails,
        // the entry stays at the head and the store stops.
        if (!entry || !QFile::remove(head->path)) {
            m_storageError = readFailedMessage;
            return std::nullopt;
        }
        removeDiskHead();
        return entry->value;
    }
    // Also right when a due head lost the comparison: the entry in memory is then due no later
    // than the head, so it is due as well.
    if (best >= 0 && effectiveDeadline(m_entries[best].deadline, m_entries[best].sequence) <= now)
        return m_entries.takeAt(best).value;
    return std::nullopt;
}

void LiveAutoPrintCandidateStore::removeDiskHead()
{
    // A single entry is both first and last; taking it would leave no first place to fill.
    if (m_diskEntries.size() < 2) {
        m_diskEntries.clear();
        return;
    }
    m_diskEntries.first() = m_diskEntries.takeLast();
    siftDiskDown(0);
}

// Expects the heaps below `from` to be in order already. The children of i are at 2i+1 and 2i+2.
void LiveAutoPrintCandidateStore::siftDiskDown(qsizetype from)
{
    qsizetype i = from;
    while (true) {
        const qsizetype left = 2 * i + 1;
        if (left >= m_diskEntries.size())
            return;
        const qsizetype right = left + 1;
        // The earlier child must rise, or it would end up below its later sibling.
        const qsizetype child = right < m_diskEntries.size() && diskEarlier(right, left) ? right : left;
        if (!diskEarlier(child, i))
            return;
        m_diskEntries.swapItemsAt(i, child);
        i = child;
    }
}

void LiveAutoPrintCandidateStore::rebuildDiskHeap()
{
    // Starts at the last entry that has a child and works back to the root: with 7 entries,
    // positions 2, 1, 0. With none or one the loop does not run.
    for (qsizetype i = m_diskEntries.size() / 2 - 1; i >= 0; --i)
        siftDiskDown(i);
}

// Later comments get higher sequences and so keep their own deadlines.
void LiveAutoPrintCandidateStore::releaseDelays(const QDateTime &at)
{
    m_releasedThrough = m_sequence;
    m_releaseDeadline = at;
    // A release can change the order: sequence 1 due 10:30 and sequence 2 due 10:10, both released
    // at 10:00, now go out with 1 first.
    rebuildDiskHeap();
}

// `matches` looks at the whole comment, so each spilled file is read. `onRemoved` must not call
// back into the store, whose lists are partly moved out at that time.
void LiveAutoPrintCandidateStore::remove(const std::function<bool(const LiveComment &)> &matches,
                                         const std::function<void(const LiveComment &)> &onRemoved)
{
    const auto sweep = [&](QList<Entry> &list) {
        QList<Entry> kept;
        for (Entry &entry : list) {
            if (matches(entry.value)) {
                if (onRemoved)
                    onRemoved(entry.value);
            } else {
                kept.append(std::move(entry));
            }
        }
        list = std::move(kept);
    };
    sweep(m_entries);
    sweep(m_blocked);
    QList<DiskEntry> kept;
    for (qsizetype i = 0; i < m_diskEntries.size(); ++i) {
        const DiskEntry &disk = m_diskEntries[i];
        const auto entry = readDiskEntry(disk);
        if (!entry) {
            m_storageError = readFailedMessage;
            // The sweep ends at the first failure. This entry and those after it stay in the index
            // unexamined, while the ones already removed stay removed.
            kept.append(m_diskEntries.mid(i));
            break;
        }
        if (!matches(entry->value)) {
            kept.append(disk);
            continue;
        }
        if (!QFile::remove(disk.path)) {
            m_storageError = readFailedMessage;
            kept.append(m_diskEntries.mid(i));
            break;
        }
        if (onRemoved)
            onRemoved(entry->value);
    }
    m_diskEntries = std::move(kept);
    // Leaving entries out shifts the later positions, so parents and children no longer match.
    rebuildDiskHeap();
}

void LiveAutoPrintCandidateStore::removeComment(const QString &commentId,
                                                const std::function<void(const LiveComment &)> &onRemoved)
{
    removeIndexed([&commentId](const QString &id, bool) { return id == commentId; }, onRemoved);
}

void LiveAutoPrintCandidateStore::removeNonFans(const std::function<void(const LiveComment &)> &onRemoved)
{
    removeIndexed([](const QString &, bool fan) { return !fan; }, onRemoved);
}

// Unlike remove(), it passes over an entry whose file fails and goes on with the others; that
// entry stays in the index and m_storageError is set.
void LiveAutoPrintCandidateStore::removeIndexed(const std::function<bool(const QString &, bool)> &matches,
                                                const std::function<void(const LiveComment &)> &onRemoved)
{
    const auto sweep = [&](QList<Entry> &list) {
        QList<Entry> kept;
        for (Entry &entry : list) {
            if (matches(entry.value.id, entry.value.isFan())) {
                if (onRemoved)
                    onRemoved(entry.value);
            } else {
                kept.append(std::move(entry));
            }
        }
        list = std::move(kept);
    };
    sweep(m_entries);
    sweep(m_blocked);
    // The index alone finds the entries; only theirs are copied and read (a click withdraws one
    // comment among tens of thousands spilled).
    QList<qsizetype> removed;
    for (qsizetype i = m_diskEntries.size() - 1; i >= 0; --i) {
        const DiskEntry &disk = m_diskEntries.at(i);
        if (!matches(disk.commentId, disk.fan))
            continue;
        const auto entry = readDiskEntry(disk);
        if (!entry || !QFile::remove(disk.path)) {
            m_storageError = readFailedMessage;
            continue;
        }
        removed.append(i);
        if (onRemoved)
            onRemoved(entry->value);
    }
    // One removal is mended along a single path of the heap; several are cheaper to mend by one
    // rebuild.
    if (removed.size() == 1) {
        removeDiskAt(removed.first());
    } else if (!removed.isEmpty()) {
        // Descending positions: each removal leaves the earlier ones in place.
        for (const qsizetype i : std::as_const(removed))
            m_diskEntries.removeAt(i);
        rebuildDiskHeap();
    }
}

// Fills the gap with the last entry, so that no other positions shift.
void LiveAutoPrintCandidateStore::removeDiskAt(qsizetype at)
{
    const qsizetype last = m_diskEntries.size() - 1;
    if (at != last)
        m_diskEntries.swapItemsAt(at, last);
    m_diskEntries.removeLast();
    // The removed entry was the last one, so nothing was moved into its place.
    if (at >= m_diskEntries.size())
        return;
    // The entry moved into the gap goes up or down to its place.
    qsizetype i = at;
    // The moved entry may come from another branch and be due before the gap's parent, so going
    // down alone is not enough.
    while (i > 0) {
        const qsizetype parent = (i - 1) / 2;
        if (!diskEarlier(i, parent))
            break;
        m_diskEntries.swapItemsAt(i, parent);
        i = parent;
    }
    siftDiskDown(i);
}

// The ids are gathered before the lists are cleared, and come from the index without reading a
// file. Without m_diagnosticID the callback is not called.
void LiveAutoPrintCandidateStore::removeAll(const std::function<void(const QStringList &)> &onRemovedIDs)
{
    if (onRemovedIDs && m_diagnosticID) {
        QStringList ids;
        for (const Entry &entry : std::as_const(m_entries))
            ids.append(m_diagnosticID(entry.value));
        for (const Entry &entry : std::as_const(m_blocked))
            ids.append(m_diagnosticID(entry.value));
        for (const DiskEntry &disk : std::as_const(m_diskEntries)) {
            if (disk.diagnosticID)
                ids.append(*disk.diagnosticID);
        }
        onRemovedIDs(ids);
    }
    m_entries.clear();
    m_blocked.clear();
    m_diskEntries.clear();
    m_storageError.reset();
    const QString old = m_directory;
    QDir parent = QFileInfo(old).dir();
    // A fresh folder lets new comments spill at once while the old one is still being deleted.
    m_directory = parent.filePath(newLiveUuid());
    // Tens of thousands of spill files take seconds to delete: one rename here, the deletion on a
    // worker. A folder left by a cut-short deletion goes with the next start's clean-up.
    if (!QFileInfo(old).isDir())
        return;
    const QString discarded = old + discardedSuffix;
    // If the rename fails, the folder is deleted under its old name.
    const QString target = QDir().rename(old, discarded) ? discarded : old;
    // The path is captured by value, as the work may run after this call has returned.
    m_discard([target] { QDir(target).removeRecursively(); });
}

// Moves the blocked comments to disk, not to memory, in the order they failed. Each leaves the
// list only after its own write succeeded, so a failure midway loses none.
bool LiveAutoPrintCandidateStore::retryStorage()
{
    bool ok = ensureDirectory();
    while (ok && !m_blocked.isEmpty()) {
        if (!writeToDisk(m_blocked.first())) {
            ok = false;
            break;
        }
        m_blocked.removeFirst();
    }
    if (ok) {
        m_storageError.reset();
        // Only the next due file is tested; a bad file further down shows when its entry is read.
        if (!m_diskEntries.isEmpty() && !readDiskEntry(m_diskEntries.first()))
            ok = false;
    }
    if (!ok) {
        m_storageError = readFailedMessage;
        return false;
    }
    return true;
}
