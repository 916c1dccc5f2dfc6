#include "LivePrintHistoryIntake.h"
#include "LivePrintHistorySql.h"
#include "LivePrintHistoryStore.h"

#include "api/AppDiagnostics.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kIntakeInfix = QStringLiteral(".intake-");
const QString kIntakeSuffix = QStringLiteral(".journal");
const QString kRewriteSuffix = QStringLiteral(".new");
// Each entry: this mark, its length, the entry, its length again (a kill mid-write leaves an entry
// whose lengths do not match or that ends early, and the reading stops there).
constexpr quint32 kEntryMark = 0x4e54414b; // "NTAK"

// Little-endian numbers and length-prefixed UTF-8 texts: cheap to write on the caller's thread (Qt's
// JSON writer took most of the cost of taking an order in).
class Writer {
public:
    void number(quint32 value) { put(&value, sizeof value); }
    void real(double value) { put(&value, sizeof value); }
    void flag(bool value) { bytes.append(char(value ? 1 : 0)); }
    void text(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        number(quint32(utf8.size()));
        bytes.append(utf8);
    }
    void optionalText(const std::optional<QString> &value)
    {
        flag(value.has_value());
        if (value)
            text(*value);
    }
    QByteArray bytes;

private:
    void put(const void *data, size_t size) { bytes.append(static_cast<const char *>(data), qsizetype(size)); }
};

class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at >= m_bytes.size(); }
    qsizetype left() const { return m_bytes.size() - m_at; }
    quint32 number() { return take<quint32>(); }
    double real() { return take<double>(); }
    bool flag() { return take<char>() != 0; }
    QString text()
    {
        // The length is checked against what is there before anything is made of it.
        const quint32 size = number();
        if (!m_ok || size > left())
            return fail<QString>();
        const QString value = QString::fromUtf8(m_bytes.sliced(m_at, size));
        m_at += size;
        return value;
    }
    std::optional<QString> optionalText() { return flag() ? std::optional(text()) : std::nullopt; }
    QByteArrayView bytes(qsizetype size)
    {
        if (!m_ok || size > left())
            return fail<QByteArrayView>();
        const QByteArrayView value = m_bytes.sliced(m_at, size);
        m_at += size;
        return value;
    }

private:
    template <typename T> T take()
    {
        if (!m_ok || left() < qsizetype(sizeof(T)))
            return fail<T>();
        T value;
        std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    template <typename T> T fail()
    {
        m_ok = false;
        return T();
    }
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

QByteArray entry(const QByteArray &body)
{
    Writer out;
    out.number(kEntryMark);
    out.number(quint32(body.size()));
    out.bytes.append(body);
    out.number(quint32(body.size()));
    return out.bytes;
}

constexpr qsizetype kFrameBytes = 3 * sizeof(quint32);

quint32 numberAt(QByteArrayView bytes, qsizetype at)
{
    quint32 value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The body of the whole entry at `at` and where the next one begins; none where no whole entry
// starts, with `cut` set when the bytes end inside what would be one.
std::optional<std::pair<QByteArrayView, qsizetype>> entryAt(QByteArrayView bytes, qsizetype at, qint64 maxBytes,
                                                             bool &cut)
{
    cut = false;
    const qsizetype left = bytes.size() - at;
    if (left < qsizetype(2 * sizeof(quint32))) {
        cut = true;
        return std::nullopt;
    }
    const quint32 size = numberAt(bytes, at + sizeof(quint32));
    if (numberAt(bytes, at) != kEntryMark || size > maxBytes)
        return std::nullopt;
    if (left < kFrameBytes + qsizetype(size)) {
        cut = true;
        return std::nullopt;
    }
    if (numberAt(bytes, at + 2 * sizeof(quint32) + size) != size)
        return std::nullopt;
    return std::pair(bytes.sliced(at + 2 * sizeof(quint32), size), at + kFrameBytes + qsizetype(size));
}

// Where the next whole entry from `from` on begins; -1 when none does.
qsizetype nextWholeEntry(QByteArrayView bytes, qsizetype from, qint64 maxBytes)
{
    const quint32 mark = kEntryMark;
    const QByteArrayView markBytes(reinterpret_cast<const char *>(&mark), sizeof mark);
    for (qsizetype at = bytes.indexOf(markBytes, from); at >= 0; at = bytes.indexOf(markBytes, at + 1)) {
        bool cut = false;
        if (entryAt(bytes, at, maxBytes, cut))
            return at;
    }
    return -1;
}

int openForAppending(const QString &path, int extraFlags)
{
    // Created 0600: the entries hold buyers' names and comments, whatever the umask. A link in its
    // place is not written through.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
}
// A later entry's fields after its empty record id; none when they do not read whole.
std::optional<LivePrintHistoryIntake::Later> readLater(Reader &fields)
{
    using Later = LivePrintHistoryIntake::Later;
    Later later;
    const quint32 kind = fields.number();
    if (kind == quint32(Later::Kind::labels)) {
        later.kind = Later::Kind::labels;
        later.batch = fields.text();
        later.manual = fields.flag();
        later.created = fields.real();
        later.forget = fields.flag();
    } else if (kind == quint32(Later::Kind::events) || kind == quint32(Later::Kind::waitingInSession)
               || kind == quint32(Later::Kind::listed)) {
        later.kind = Later::Kind(kind);
        later.session = fields.text();
        const auto state = LivePrintHistoryStates::fromString(fields.text());
        const QString reason = fields.text();
        const QString message = fields.text();
        const double time = fields.real();
        const std::optional<QString> attempt = fields.optionalText();
        const std::optional<QString> errorType = fields.optionalText();
        if (!state)
            return std::nullopt;
        later.event = LivePrintHistoryEvent::make(*state, reason, message, LivePrintHistorySnapshot::empty(),
                                                  std::nullopt, std::nullopt, attempt, errorType,
                                                  HistoryTime::fromUnix(time));
    } else {
        return std::nullopt;
    }
    // Each item takes at least its length: a count past what is left is damage, not an allocation.
    const quint32 count = fields.number();
    if (!fields.ok() || qsizetype(count) > fields.left() / qsizetype(sizeof(quint32)))
        return std::nullopt;
    QStringList &items = later.kind == Later::Kind::labels ? later.keys : later.ids;
    items.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        items.append(fields.text());
    if (!fields.ok() || !fields.atEnd())
        return std::nullopt;
    return later;
}
} // namespace

LivePrintHistoryIntake::LivePrintHistoryIntake(QString root, std::function<std::pair<qint64, double>()> owner,
                                               Waiting waiting, std::function<void(const QString &)> failingChanged)
    : m_root(std::move(root)),
      m_owner(std::move(owner)),
      m_runName(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_waiting(std::move(waiting)),
      m_failingChanged(std::move(failingChanged)),
      m_write([](int fd, const char *data, size_t size) { return ::write(fd, data, size); })
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("nimbrel.intake-journal"));
    m_thread->start();
}

LivePrintHistoryIntake::~LivePrintHistoryIntake()
{
    {
        QMutexLocker locker(&m_queueLock);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
    for (const File &file : std::as_const(m_files)) {
        if (file.fd >= 0)
            ::close(file.fd);
    }
}

void LivePrintHistoryIntake::setWriteForTesting(Write write)
{
    QMutexLocker locker(&m_queueLock);
    m_write = std::move(write);
}

QByteArray LivePrintHistoryIntake::header() const
{
    const auto [pid, started] = m_owner();
    Writer out;
    out.real(double(pid));
    out.real(started);
    return entry(out.bytes);
}

QByteArray LivePrintHistoryIntake::entryOf(const LivePrintHistoryRecord &record)
{
    // What names the order and its first event; not the settings it was judged by.
    const LivePrintHistoryEvent &first = record.events.first();
    Writer out;
    out.text(record.id);
    out.text(record.sessionID);
    out.real(record.received.unixSeconds());
    out.text(record.user);
    out.text(record.content);
    out.flag(record.fan);
    out.optionalText(record.roomID);
    out.optionalText(record.roomName);
    out.text(LivePrintHistoryStates::toString(first.state));
    out.text(first.reason);
    out.text(first.message);
    out.real(first.time.unixSeconds());
    out.optionalText(first.attemptID);
    return entry(out.bytes);
}

QByteArray LivePrintHistoryIntake::entriesOf(const Later &later)
{
    // An empty record id first: a build that knows only traces skips the entry as unreadable.
    const QStringList &items = later.kind == Later::Kind::labels ? later.keys : later.ids;
    QByteArray bytes;
    qsizetype from = 0;
    // At least one entry: a session's mark that leaves none of its records alone lists none.
    do {
        const QStringList part = items.mid(from, maxLaterItems);
        from += maxLaterItems;
        Writer out;
        out.text(QString());
        out.number(quint32(later.kind));
        if (later.kind == Later::Kind::labels) {
            out.text(later.batch);
            out.flag(later.manual);
            out.real(later.created);
            out.flag(later.forget);
        } else {
            const LivePrintHistoryEvent &event = *later.event;
            out.text(later.session);
            out.text(LivePrintHistoryStates::toString(event.state));
            out.text(event.reason);
            out.text(event.message);
            out.real(event.time.unixSeconds());
            out.optionalText(event.attemptID);
            out.optionalText(event.errorType);
        }
        out.number(quint32(part.size()));
        for (const QString &item : part)
            out.text(item);
        bytes += entry(out.bytes);
    } while (from < items.size());
    return bytes;
}

bool LivePrintHistoryIntake::writeAll(int fd, const QByteArray &bytes, qsizetype *done) const
{
    qsizetype at = 0;
    const auto ending = qScopeGuard([&] {
        if (done)
            *done = at;
    });
    while (at < bytes.size()) {
        const ssize_t written = m_write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
    }
    return true;
}

void LivePrintHistoryIntake::keepRoom(File &file)
{
    if (file.fd < 0 || file.allocated - file.bytes >= roomAhead / 2)
        return;
    // Fails on a full disk: the room left from before is what the entries then fill.
    if (PrivateFiles::reserveRoom(file.fd, file.bytes + roomAhead))
        file.allocated = file.bytes + roomAhead;
}

void LivePrintHistoryIntake::noteTrimDue(const QString &account, const File &file)
{
    const bool due = file.rewrite || file.bytes >= trimAfterBytes;
    QMutexLocker locker(&m_queueLock);
    if (due)
        m_trimDue.insert(account);
    else
        m_trimDue.remove(account);
}

void LivePrintHistoryIntake::setFailing(const QString &account, bool failing, const char *what)
{
    // No space even in the room kept ahead: orders are no longer traced.
    const bool full = failing && (errno == ENOSPC || errno == EDQUOT);
    const bool notWritable = failing && (errno == EROFS || errno == EACCES || errno == EPERM);
    const QString reason = what ? QString::fromLatin1(what) + u' ' + QString::fromLocal8Bit(std::strerror(errno))
                                : QString();
    {
        QMutexLocker locker(&m_queueLock);
        const bool wasFailing = m_failing.contains(account);
        if (wasFailing == failing && m_roomUsedUp.contains(account) == full
            && m_notWritable.contains(account) == notWritable)
            return;
        if (failing)
            m_failing.insert(account);
        else
            m_failing.remove(account);
        if (full)
            m_roomUsedUp.insert(account);
        else
            m_roomUsedUp.remove(account);
        if (notWritable)
            m_notWritable.insert(account);
        else
            m_notWritable.remove(account);
        if (wasFailing == failing) {
            locker.unlock();
            if (m_failingChanged)
                m_failingChanged(account);
            return;
        }
    }
    // Once per failing spell: the history's own writes still go on, and a stall of them still says so.
    if (failing)
        AppDiagnostics::record(QStringLiteral("orders taken in not journaled: ") + reason, HistorySql::diagnosticsSource,
                               QStringLiteral("intake"), AppDiagnostics::Level::Error);
    else
        AppDiagnostics::record(QStringLiteral("orders taken in journaled again"), HistorySql::diagnosticsSource,
                               QStringLiteral("intake"), AppDiagnostics::Level::Info);
    if (m_failingChanged)
        m_failingChanged(account);
}

bool LivePrintHistoryIntake::isFailing(const QString &account) const
{
    QMutexLocker locker(&m_queueLock);
    return m_failing.contains(account);
}

bool LivePrintHistoryIntake::isRoomUsedUp(const QString &account) const
{
    QMutexLocker locker(&m_queueLock);
    return m_roomUsedUp.contains(account);
}

bool LivePrintHistoryIntake::isNotWritable(const QString &account) const
{
    QMutexLocker locker(&m_queueLock);
    return m_notWritable.contains(account);
}

LivePrintHistoryIntake::Replaced LivePrintHistoryIntake::replace(File &file, const QString &account,
                                                                 const QByteArray &bytes, bool mayKeepOld)
{
    // Written beside and renamed over: at every moment the name holds every order not yet in the
    // database (the old file or the new one), and never a file without its owner.
    const QString rewrite = file.path + kRewriteSuffix;
    QFile::remove(rewrite);
    File made{PrivateFiles::makeFolder(m_root) ? openForAppending(rewrite, O_EXCL) : -1, file.path, 0, 0, false};
    const bool roomy = made.fd >= 0 && PrivateFiles::reserveRoom(made.fd, bytes.size() + roomAhead);
    // The old file, whole, keeps what room it has left rather than trade it for a file with none.
    const bool keepOld = mayKeepOld && !roomy && file.fd >= 0 && !file.rewrite && file.allocated > file.bytes;
    if (made.fd < 0 || keepOld || !writeAll(made.fd, bytes)
        || ::rename(QFile::encodeName(rewrite).constData(), QFile::encodeName(file.path).constData()) != 0) {
        const int error = errno;
        if (made.fd >= 0)
            ::close(made.fd);
        QFile::remove(rewrite);
        if (keepOld)
            return Replaced::kept;
        errno = error;
        file.rewrite = true;
        setFailing(account, true, "rewrite");
        return Replaced::failed;
    }
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = made.fd;
    file.bytes = bytes.size();
    file.allocated = roomy ? bytes.size() + roomAhead : bytes.size();
    file.rewrite = false;
    return Replaced::yes;
}

LivePrintHistoryIntake::File &LivePrintHistoryIntake::open(const QString &account)
{
    auto found = m_files.find(account);
    if (found == m_files.end()) {
        found = m_files.insert(account, File{});
        found->path =
            QDir(m_root).filePath(LivePrintHistoryStore::token(account) + kIntakeInfix + m_runName + kIntakeSuffix);
        found->rewrite = true;
    }
    File &file = *found;
    if (file.fd >= 0 || file.rewrite)
        return file;
    // A file this run closed while orders in it were unwritten is taken up again as it is.
    file.fd = openForAppending(file.path, 0);
    if (file.fd < 0) {
        file.rewrite = true;
        setFailing(account, true, "open");
    } else {
        file.bytes = qint64(::lseek(file.fd, 0, SEEK_END));
        file.allocated = file.bytes;
        keepRoom(file);
    }
    return file;
}

void LivePrintHistoryIntake::note(const QString &account, const LivePrintHistoryRecord &seed,
                                  const LivePrintHistoryEvent &first)
{
    LivePrintHistoryRecord record = seed;
    record.events = {first};
    Queued queued{account, seed.id, entryOf(record)};
    bool idle = false;
    {
        QMutexLocker locker(&m_queueLock);
        // Held by the store now: its waiting orders name it from here on.
        dropUnheldLocked(account, {seed.id});
        m_queue.append(std::move(queued));
        // A busy thread takes it with its next batch; a sleeping one is woken once the lock is
        // free, so neither switches the caller out.
        idle = !m_busy && m_queue.size() == 1;
    }
    if (idle)
        m_wake.wakeOne();
}

bool LivePrintHistoryIntake::noteUnheld(const QString &account, const LivePrintHistoryRecord &seed,
                                        const LivePrintHistoryEvent &first)
{
    LivePrintHistoryRecord record = seed;
    record.events = {first};
    QByteArray bytes = entryOf(record);
    bool idle = false;
    {
        QMutexLocker locker(&m_queueLock);
        Unheld &unheld = m_unheld[account];
        // Its first event is the trace; later ones the store could not hold add nothing.
        if (unheld.entries.contains(seed.id))
            return true;
        if (m_roomUsedUp.contains(account) || unheld.bytes + bytes.size() > maxUnheldBytes) {
            if (unheld.entries.isEmpty())
                m_unheld.remove(account);
            return false;
        }
        unheld.bytes += bytes.size();
        unheld.entries.insert(seed.id, bytes);
        m_queue.append(Queued{account, seed.id, std::move(bytes)});
        idle = !m_busy && m_queue.size() == 1;
    }
    if (idle)
        m_wake.wakeOne();
    return true;
}

void LivePrintHistoryIntake::noteLater(const QString &account, qint64 seq, const Later &later)
{
    if (later.kind != Later::Kind::labels && !later.event)
        return;
    bool idle = false;
    {
        QMutexLocker locker(&m_queueLock);
        // The database may hold it already (a commit came between the store's queueing and this):
        // the file still takes it, a rewrite need not.
        if (seq >= m_laterWritten.value(account) || m_laterKept.value(account).contains(seq))
            m_later[account].insert(seq, later);
        m_queue.append(Queued{account, QString(), QByteArray(), later});
        idle = !m_busy && m_queue.size() == 1;
    }
    if (idle)
        m_wake.wakeOne();
}

void LivePrintHistoryIntake::laterWritten(const QString &account, qint64 seq)
{
    QMutexLocker locker(&m_queueLock);
    qint64 &below = m_laterWritten[account];
    below = std::max(below, seq);
    const auto found = m_later.find(account);
    if (found == m_later.end())
        return;
    const QSet<qint64> kept = m_laterKept.value(account);
    for (auto it = found->begin(); it != found->end() && it.key() < below;)
        it = kept.contains(it.key()) ? std::next(it) : found->erase(it);
    if (found->isEmpty())
        m_later.erase(found);
}

void LivePrintHistoryIntake::keepLaters(const QString &account, const QList<qint64> &seqs)
{
    QMutexLocker locker(&m_queueLock);
    QSet<qint64> &kept = m_laterKept[account];
    for (const qint64 seq : seqs)
        kept.insert(seq);
}

void LivePrintHistoryIntake::dropUnheldLocked(const QString &account, const QSet<QString> &ids)
{
    const auto found = m_unheld.find(account);
    if (found == m_unheld.end())
        return;
    for (const QString &id : ids) {
        if (const auto entry = found->entries.constFind(id); entry != found->entries.cend()) {
            found->bytes -= entry->size();
            found->entries.erase(entry);
        }
    }
    if (found->entries.isEmpty())
        m_unheld.erase(found);
}

void LivePrintHistoryIntake::prepare(const QString &account)
{
    bool idle = false;
    {
        QMutexLocker locker(&m_queueLock);
        m_prepares.insert(account);
        idle = !m_busy;
    }
    if (idle)
        m_wake.wakeOne();
}

void LivePrintHistoryIntake::written(const QString &account, const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    QMutexLocker locker(&m_queueLock);
    m_queue.removeIf([&](const Queued &queued) { return queued.account == account && ids.contains(queued.id); });
    dropUnheldLocked(account, ids);
    // Nothing left for the journal's thread, which then writes nothing and says nothing: whoever
    // waits for the traces is told here.
    if (m_queue.isEmpty() && m_trims.isEmpty() && m_prepares.isEmpty() && !m_busy)
        m_idle.wakeAll();
}

void LivePrintHistoryIntake::trim(const QString &account, bool moved)
{
    bool idle = false;
    {
        QMutexLocker locker(&m_queueLock);
        // Most commits leave a short file that needs nothing.
        if (!moved && !m_trimDue.contains(account))
            return;
        bool &trim = m_trims[account];
        trim = trim || moved;
        idle = !m_busy && m_queue.isEmpty() && m_trims.size() == 1;
    }
    if (idle)
        m_wake.wakeOne();
}

bool LivePrintHistoryIntake::waitForWrites(QDeadlineTimer deadline)
{
    QMutexLocker locker(&m_queueLock);
    while (!m_queue.isEmpty() || !m_trims.isEmpty() || !m_prepares.isEmpty() || m_busy) {
        if (!m_idle.wait(&m_queueLock, deadline))
            return false;
    }
    return true;
}

void LivePrintHistoryIntake::run()
{
    QMutexLocker locker(&m_queueLock);
    for (;;) {
        while (m_queue.isEmpty() && m_trims.isEmpty() && m_prepares.isEmpty() && !m_stopping)
            m_wake.wait(&m_queueLock);
        if (m_queue.isEmpty() && m_trims.isEmpty() && m_prepares.isEmpty())
            return;
        // Everything noted meanwhile goes in one write per file.
        const QList<Queued> batch = std::exchange(m_queue, {});
        const QHash<QString, bool> trims = std::exchange(m_trims, {});
        const QSet<QString> prepares = std::exchange(m_prepares, {});
        m_busy = true;
        locker.unlock();
        writeBatch(batch, trims, prepares);
        locker.relock();
        m_busy = false;
        m_idle.wakeAll();
    }
}

void LivePrintHistoryIntake::writeBatch(const QList<Queued> &batch, const QHash<QString, bool> &trims,
                                        const QSet<QString> &prepares)
{
    QHash<QString, QByteArray> entries;
    QStringList accounts;
    QList<qsizetype> sizes;
    sizes.reserve(batch.size());
    for (const Queued &queued : batch) {
        if (!entries.contains(queued.account))
            accounts.append(queued.account);
        const QByteArray bytes = queued.later ? entriesOf(*queued.later) : queued.entry;
        sizes.append(bytes.size());
        entries[queued.account] += bytes;
    }
    // A commit trims only a file this run made.
    for (auto it = trims.cbegin(); it != trims.cend(); ++it) {
        if (!entries.contains(it.key()) && m_files.contains(it.key()))
            accounts.append(it.key());
    }
    // A file made ahead is written once, as the first order's would be; one whose write failed is
    // tried again (the disk may have room now) without waiting for the next order.
    for (const QString &account : prepares) {
        const auto file = m_files.constFind(account);
        if (!entries.contains(account) && (file == m_files.cend() || file->rewrite) && !accounts.contains(account))
            accounts.append(account);
    }
    for (const QString &account : std::as_const(accounts)) {
        File &file = open(account);
        const auto noting = qScopeGuard([this, &account, &file] { noteTrimDue(account, file); });
        const bool moved = trims.value(account);
        if (file.rewrite || moved || (trims.contains(account) && file.bytes >= trimAfterBytes)) {
            // Every order still waiting, those of this batch among them (the store holds an order
            // before it is noted here); those the database took meanwhile need no trace here.
            QByteArray bytes = header();
            for (const LivePrintHistoryRecord &record : m_waiting(account))
                bytes += entryOf(record);
            // The orders the store could not hold are traced here alone.
            QMap<qint64, Later> laters;
            {
                QMutexLocker locker(&m_queueLock);
                for (const QByteArray &unheld : m_unheld.value(account).entries)
                    bytes += unheld;
                laters = m_later.value(account);
            }
            // Then what was said of the orders since, in the order it was said.
            for (const Later &later : std::as_const(laters))
                bytes += entriesOf(later);
            const Replaced replaced = replace(file, account, bytes, !moved);
            if (replaced == Replaced::yes)
                setFailing(account, false);
            if (replaced != Replaced::kept)
                continue;
        }
        const QByteArray &bytes = entries[account];
        if (bytes.isEmpty())
            continue;
        qsizetype done = 0;
        if (writeAll(file.fd, bytes, &done)) {
            file.bytes += bytes.size();
            file.allocated = std::max(file.allocated, file.bytes);
            keepRoom(file);
            setFailing(account, false);
            continue;
        }
        // A write cut short (the room ahead used up on a full disk) keeps the whole entries it
        // wrote and leaves the file at the last of them, so later entries follow a whole one; the
        // next write puts back what this one lost.
        const int error = errno;
        qint64 kept = 0;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (batch[i].account != account)
                continue;
            if (kept + sizes[i] > done)
                break;
            kept += sizes[i];
        }
        if (::ftruncate(file.fd, file.bytes + kept) != 0) {
            ::close(file.fd);
            file.fd = -1;
        } else {
            file.bytes += kept;
            file.allocated = file.bytes;
        }
        errno = error;
        file.rewrite = true;
        setFailing(account, true, "write");
    }
}

bool LivePrintHistoryIntake::finish(const std::function<bool(const QString &account)> &allWritten,
                                    QDeadlineTimer deadline)
{
    {
        QMutexLocker locker(&m_queueLock);
        m_stopping = true;
        m_wake.wakeAll();
    }
    // A write held in the disk keeps its files: the orders in them are named at the next start.
    if (!m_thread->wait(deadline))
        return false;
    QSet<QString> unheld;
    {
        QMutexLocker locker(&m_queueLock);
        for (auto it = m_unheld.cbegin(); it != m_unheld.cend(); ++it)
            unheld.insert(it.key());
        for (auto it = m_later.cbegin(); it != m_later.cend(); ++it)
            unheld.insert(it.key());
    }
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->fd >= 0)
            ::close(it->fd);
        it->fd = -1;
        // Orders the store could not hold are in no database: the next start names them.
        if (allWritten(it.key()) && !unheld.contains(it.key()))
            remove(it->path);
    }
    return true;
}

QList<LivePrintHistoryIntake::Ended> LivePrintHistoryIntake::readEnded(
    const QString &root, const QString &accountToken, const std::function<bool(qint64, double)> &running,
    const QString &ownRun)
{
    QList<Ended> ended;
    const QDir folder(root);
    QStringList names = folder.entryList({accountToken + kIntakeInfix + u'*' + kIntakeSuffix}, QDir::Files);
    // A run killed during its very first write left only the file being written: it stands for
    // the journal (whole, it names what that write held; empty, it goes).
    for (const QString &name :
         folder.entryList({accountToken + kIntakeInfix + u'*' + kIntakeSuffix + kRewriteSuffix}, QDir::Files)) {
        if (!folder.exists(name.chopped(kRewriteSuffix.size())))
            names.append(name);
    }
    for (const QString &name : std::as_const(names)) {
        if (!ownRun.isEmpty() && name.contains(kIntakeInfix + ownRun + kIntakeSuffix))
            continue;
        Ended run;
        run.path = folder.filePath(name);
        QFile file(run.path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Read up to the bound; what lies beyond it counts as unreadable.
        const QByteArray bytes = file.read(std::min(file.size(), maxReadBytes));
        if (file.size() > maxReadBytes)
            ++run.unreadable;
        qsizetype at = 0;
        bool cut = false;
        // The owner first: a running owner's file is left alone.
        if (const auto owner = entryAt(bytes, 0, maxEntryBytes, cut)) {
            Reader fields(owner->first);
            run.pid = qint64(fields.real());
            run.started = fields.real();
            if (fields.ok() && run.pid > 0 && running(run.pid, run.started))
                continue;
            at = owner->second;
        }
        while (at < bytes.size()) {
            const auto entry = entryAt(bytes, at, maxEntryBytes, cut);
            if (!entry) {
                // A damaged entry is skipped; a last one cut short was not written yet.
                at = nextWholeEntry(bytes, at + 1, maxEntryBytes);
                if (at >= 0 || !cut)
                    ++run.unreadable;
                if (at < 0)
                    break;
                continue;
            }
            at = entry->second;
            Reader fields(entry->first);
            LivePrintHistoryRecord record;
            record.id = fields.text();
            if (fields.ok() && record.id.isEmpty()) {
                if (const auto later = readLater(fields))
                    run.later.append(*later);
                else
                    ++run.unreadable;
                continue;
            }
            record.sessionID = fields.text();
            record.received = HistoryTime::fromUnix(fields.real());
            record.user = fields.text();
            record.content = fields.text();
            record.fan = fields.flag();
            record.roomID = fields.optionalText();
            record.roomName = fields.optionalText();
            const auto state = LivePrintHistoryStates::fromString(fields.text());
            const QString reason = fields.text();
            const QString message = fields.text();
            const double time = fields.real();
            const std::optional<QString> attempt = fields.optionalText();
            if (!fields.ok() || !state || record.id.isEmpty() || record.sessionID.isEmpty()) {
                ++run.unreadable;
                continue;
            }
            record.events = {LivePrintHistoryEvent::make(*state, reason, message, LivePrintHistorySnapshot::empty(),
                                                         std::nullopt, std::nullopt, attempt, std::nullopt,
                                                         HistoryTime::fromUnix(time))};
            run.records.append(record);
        }
        ended.append(run);
    }
    return ended;
}

void LivePrintHistoryIntake::remove(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + kRewriteSuffix);
}
