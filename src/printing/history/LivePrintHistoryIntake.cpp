#include "LivePrintHistoryIntake.h"
#include "LivePrintHistorySql.h"
#include "LivePrintHistoryStore.h"

#include "api/AppDiagnostics.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <optional>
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

// The next entry's body; none at the end, where the entry is cut short (a kill while `note` wrote
// it: the order was not taken in yet), or where it is damaged (`damaged` set).
std::optional<QByteArrayView> nextEntry(Reader &in, qint64 maxBytes, bool &damaged)
{
    if (in.atEnd())
        return std::nullopt;
    const quint32 mark = in.number();
    const quint32 size = in.number();
    if (!in.ok())
        return std::nullopt;
    if (mark != kEntryMark || size > maxBytes) {
        damaged = true;
        return std::nullopt;
    }
    const QByteArrayView body = in.bytes(size);
    const quint32 again = in.number();
    if (!in.ok())
        return std::nullopt;
    if (again != size) {
        damaged = true;
        return std::nullopt;
    }
    return body;
}

int openForAppending(const QString &path, int extraFlags)
{
    // Created 0600: the entries hold buyers' names and comments, whatever the umask.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0600);
}
} // namespace

LivePrintHistoryIntake::LivePrintHistoryIntake(QString root, std::function<std::pair<qint64, double>()> owner)
    : m_root(std::move(root)),
      m_owner(std::move(owner)),
      m_runName(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

LivePrintHistoryIntake::~LivePrintHistoryIntake()
{
    for (const File &file : std::as_const(m_files)) {
        if (file.fd >= 0)
            ::close(file.fd);
    }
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

bool LivePrintHistoryIntake::writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

void LivePrintHistoryIntake::failed(File &file, const char *what)
{
    // Once per file: the history's own writes still go on, and a stall of them still says so.
    if (file.failed)
        return;
    file.failed = true;
    AppDiagnostics::record(QStringLiteral("orders taken in not journaled: ") + QString::fromLatin1(what) + u' '
                               + QString::fromLocal8Bit(std::strerror(errno)),
                           HistorySql::diagnosticsSource, QStringLiteral("intake"), AppDiagnostics::Level::Error);
}

bool LivePrintHistoryIntake::replace(File &file, const QByteArray &bytes)
{
    // Written beside and renamed over: at every moment the name holds every order not yet in the
    // database (the old file or the new one), and never a file without its owner.
    const QString rewrite = file.path + kRewriteSuffix;
    QFile::remove(rewrite);
    const int fd = PrivateFiles::makeFolder(m_root) ? openForAppending(rewrite, O_EXCL) : -1;
    if (fd < 0 || !writeAll(fd, bytes)
        || ::rename(QFile::encodeName(rewrite).constData(), QFile::encodeName(file.path).constData()) != 0) {
        if (fd >= 0)
            ::close(fd);
        QFile::remove(rewrite);
        failed(file, "rewrite");
        return false;
    }
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = fd;
    file.bytes = bytes.size();
    return true;
}

LivePrintHistoryIntake::File &LivePrintHistoryIntake::open(const QString &account)
{
    auto found = m_files.find(account);
    if (found == m_files.end()) {
        found = m_files.insert(account, File{});
        found->path =
            QDir(m_root).filePath(LivePrintHistoryStore::token(account) + kIntakeInfix + m_runName + kIntakeSuffix);
    }
    File &file = *found;
    if (file.fd >= 0)
        return file;
    // A file this run closed while orders in it were unwritten is taken up again as it is.
    if (QFileInfo::exists(file.path)) {
        file.fd = openForAppending(file.path, 0);
        if (file.fd < 0)
            failed(file, "open");
        return file;
    }
    replace(file, header());
    return file;
}

void LivePrintHistoryIntake::note(const QString &account, const LivePrintHistoryRecord &seed,
                                  const LivePrintHistoryEvent &first)
{
    LivePrintHistoryRecord record = seed;
    record.events = {first};
    const QByteArray bytes = entryOf(record);
    QMutexLocker locker(&m_lock);
    File &file = open(account);
    if (file.fd < 0)
        return;
    if (!writeAll(file.fd, bytes))
        failed(file, "write");
    file.bytes += bytes.size();
}

void LivePrintHistoryIntake::trim(const QString &account,
                                  const std::function<QList<LivePrintHistoryRecord>()> &waiting, bool moved)
{
    QMutexLocker locker(&m_lock);
    const auto found = m_files.find(account);
    if (found == m_files.end() || found->fd < 0 || (!moved && found->bytes < trimAfterBytes))
        return;
    QByteArray bytes = header();
    for (const LivePrintHistoryRecord &record : waiting())
        bytes += entryOf(record);
    replace(*found, bytes);
}

void LivePrintHistoryIntake::finish(const std::function<bool(const QString &account)> &allWritten)
{
    QMutexLocker locker(&m_lock);
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->fd < 0)
            continue;
        ::close(it->fd);
        it->fd = -1;
        if (allWritten(it.key()))
            QFile::remove(it->path);
    }
}

QList<LivePrintHistoryIntake::Ended> LivePrintHistoryIntake::readEnded(
    const QString &root, const QString &accountToken, const std::function<bool(qint64, double)> &running)
{
    QList<Ended> ended;
    const QDir folder(root);
    const QStringList names = folder.entryList({accountToken + kIntakeInfix + u'*' + kIntakeSuffix}, QDir::Files);
    for (const QString &name : names) {
        Ended run;
        run.path = folder.filePath(name);
        QFile file(run.path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Read up to the bound; what lies beyond it counts as unreadable.
        const QByteArray bytes = file.read(std::min(file.size(), maxReadBytes));
        if (file.size() > maxReadBytes)
            ++run.unreadable;
        Reader in(bytes);
        bool damaged = false;
        // The owner first: a running owner's file is left alone.
        if (const auto owner = nextEntry(in, maxEntryBytes, damaged)) {
            Reader fields(*owner);
            run.pid = qint64(fields.real());
            run.started = fields.real();
            if (fields.ok() && run.pid > 0 && running(run.pid, run.started))
                continue;
        }
        while (const auto body = nextEntry(in, maxEntryBytes, damaged)) {
            Reader fields(*body);
            LivePrintHistoryRecord record;
            record.id = fields.text();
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
        if (damaged)
            ++run.unreadable;
        ended.append(run);
    }
    return ended;
}

void LivePrintHistoryIntake::remove(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + kRewriteSuffix);
}
