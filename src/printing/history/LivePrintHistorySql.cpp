#include "LivePrintHistorySql.h"

#include "core/JsonDecodeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace HistorySql {

namespace {
// Whether a text holds any of several byte strings, in one pass over it however many they are
// (an Aho-Corasick automaton): a search also looks for each stored text that shows its words.
// The bytes no needle holds share one column, and a found needle ends the pass, so the table of
// moves stays small enough for the cache and each byte costs two reads.
class AnyOf {
public:
    explicit AnyOf(const QList<QByteArray> &needles)
    {
        m_class.fill(0);
        for (const QByteArray &needle : needles) {
            for (const char c : needle) {
                if (m_class[quint8(c)] == 0)
                    m_class[quint8(c)] = quint8(std::min(m_classes++, 255));
            }
        }
        // More distinct bytes than columns: every byte its own column.
        if (m_classes > 256) {
            for (int byte = 0; byte < 256; ++byte)
                m_class[byte] = quint8(byte);
            m_classes = 256;
        }
        const auto at = [this](int state, quint8 byte) { return size_t(state) * size_t(m_classes) + m_class[byte]; };
        m_next.assign(size_t(m_classes), 0);
        std::vector<bool> found{false};
        for (const QByteArray &needle : needles) {
            if (needle.isEmpty())
                continue;
            int state = 0;
            for (const char c : needle) {
                if (m_next[at(state, quint8(c))] == 0) {
                    m_next[at(state, quint8(c))] = int(found.size());
                    found.push_back(false);
                    m_next.resize(m_next.size() + size_t(m_classes), 0);
                }
                state = m_next[at(state, quint8(c))];
            }
            found[size_t(state)] = true;
        }
        // Breadth first: each state's missing moves are those of its longest proper suffix.
        const size_t columns = size_t(m_classes);
        std::vector<int> fallback(found.size(), 0);
        std::vector<int> order;
        for (size_t column = 0; column < columns; ++column) {
            if (const int child = m_next[column])
                order.push_back(child);
        }
        for (size_t i = 0; i < order.size(); ++i) {
            const int state = order[i];
            found[size_t(state)] = found[size_t(state)] || found[size_t(fallback[size_t(state)])];
            for (size_t column = 0; column < columns; ++column) {
                int &child = m_next[size_t(state) * columns + column];
                const int inherited = m_next[size_t(fallback[size_t(state)]) * columns + column];
                if (child == 0) {
                    child = inherited;
                    continue;
                }
                fallback[size_t(child)] = inherited;
                order.push_back(child);
            }
        }
        for (int &target : m_next) {
            if (target > 0 && found[size_t(target)])
                target = kFound;
        }
        m_byPairs = true;
        for (const QByteArray &needle : needles) {
            if (needle.isEmpty())
                continue;
            m_byPairs = m_byPairs && needle.size() >= 2;
            m_longest = std::max(m_longest, int(needle.size()));
        }
        if (m_byPairs) {
            m_pairs.assign(65536, 0);
            for (const QByteArray &needle : needles) {
                if (!needle.isEmpty())
                    m_pairs[size_t(quint8(needle[0])) << 8 | quint8(needle[1])] = 1;
            }
        }
    }

    bool in(const unsigned char *text, int size) const
    {
        if (m_longest == 0)
            return false;
        if (!m_byPairs)
            return from(text, size, false);
        // The automaton is run only where a needle's first two bytes stand, from there: a test of
        // each byte on its own rather than a chain of moves each waiting for the one before.
        for (int i = 0; i + 1 < size; ++i) {
            if (m_pairs[size_t(text[i]) << 8 | text[i + 1]] && from(text + i, std::min(size - i, m_longest), true))
                return true;
        }
        return false;
    }

private:
    static constexpr int kFound = -1;
    // `fromStart`: stops once back at the root (no needle starting there can end later).
    bool from(const unsigned char *text, int size, bool fromStart) const
    {
        const size_t columns = size_t(m_classes);
        int state = 0;
        for (int i = 0; i < size; ++i) {
            state = m_next[size_t(state) * columns + m_class[text[i]]];
            if (state == kFound)
                return true;
            if (fromStart && state == 0)
                return false;
        }
        return false;
    }
    // The first two bytes of every needle, when none is shorter.
    std::vector<quint8> m_pairs;
    bool m_byPairs = false;
    int m_longest = 0;
    std::array<quint8, 256> m_class{};
    int m_classes = 1;
    // Per state, its move for each column; kFound where a needle ends.
    std::vector<int> m_next;
};

// contains_any(text, json array of texts): 1 when the text holds any of them.
void containsAny(sqlite3_context *context, int, sqlite3_value **values)
{
    // Built once a statement: the list is a bound parameter.
    auto *matcher = static_cast<AnyOf *>(sqlite3_get_auxdata(context, 1));
    if (!matcher) {
        const QByteArray list(reinterpret_cast<const char *>(sqlite3_value_text(values[1])), sqlite3_value_bytes(values[1]));
        QList<QByteArray> needles;
        for (const QJsonValue &needle : QJsonDocument::fromJson(list).array())
            needles.append(needle.toString().toUtf8());
        sqlite3_set_auxdata(context, 1, new AnyOf(needles), [](void *made) { delete static_cast<AnyOf *>(made); });
        matcher = static_cast<AnyOf *>(sqlite3_get_auxdata(context, 1));
        if (!matcher) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    const unsigned char *text = sqlite3_value_text(values[0]);
    sqlite3_result_int(context, text && matcher->in(text, sqlite3_value_bytes(values[0])) ? 1 : 0);
}
} // namespace

void addSearch(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "contains_any", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               containsAny, nullptr, nullptr, nullptr);
}

bool StoreError::damaged() const { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }

void fail(sqlite3 *db, const char *what, int code)
{
    QByteArray detail(what);
    if (db)
        detail += QByteArrayLiteral(": ") + sqlite3_errmsg(db);
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    throw StoreError(detail, code);
}

bool isDamage(const std::exception &error)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && store->damaged();
}

bool hasMovedError(const std::exception &error)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && store->moved;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray openPath(const QString &file)
{
    const QFileInfo info(file);
    const QString folder = info.absoluteDir().canonicalPath();
    // A missing folder fails the open as it is.
    return QFile::encodeName(folder.isEmpty() ? file : QDir(folder).filePath(info.fileName()));
}

QString resolvedFolder(const QString &folder)
{
    QString at = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList below;
    for (;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty()) {
            QString resolved = real;
            for (auto name = below.crbegin(); name != below.crend(); ++name)
                resolved = QDir(resolved).filePath(*name);
            return resolved;
        }
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            return QDir::cleanPath(QDir(folder).absolutePath());
        below.append(QFileInfo(at).fileName());
        at = parent;
    }
}

bool isLinkedFile(const std::exception &error)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && store->code == SQLITE_CANTOPEN_SYMLINK;
}

bool isBusy(const std::exception &error)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && ((store->code & 0xff) == SQLITE_BUSY || (store->code & 0xff) == SQLITE_LOCKED);
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

QByteArray columnBytes(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QByteArray(text, sqlite3_column_bytes(statement, column)) : QByteArray();
}

std::optional<double> columnTime(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    default: {
        bool ok = false;
        const double value = columnText(statement, column).toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    }
}

LivePrintHistoryRecord storedRecord(sqlite3_stmt *statement, int column)
{
    return LivePrintHistoryRecord::fromStoredJsonBytes(columnBytes(statement, column), columnText(statement, column + 1),
                                                       columnText(statement, column + 2));
}

QString whereClause(const LivePrintHistoryStore::Filters &filters, QList<Value> &params)
{
    QStringList conditions{QStringLiteral("1=1")};
    if (filters.session) {
        conditions.append(QStringLiteral("session_id=?"));
        params.append(*filters.session);
    }
    // A failed order printed by a retry from its row is listed with the orders printed by hand.
    const bool byHand = filters.skipKind == LivePrintHistoryKinds::printedByHand;
    if (filters.state && !byHand) {
        conditions.append(QStringLiteral("state=?"));
        params.append(LivePrintHistoryStates::toString(*filters.state));
        if (*filters.state == LivePrintHistoryState::failed)
            conditions.append(QStringLiteral("id NOT IN (") + QLatin1String(printedByRetry) + u')');
    }
    if (byHand) {
        conditions.append(QStringLiteral("((state='skipped' AND COALESCE(json_extract(body,'$.events[#-1].r'),"
                                         "json_extract(body,'$.events[#-1].reason'),'')=?) OR (state='failed' AND id IN (")
                          + QLatin1String(printedByRetry) + QStringLiteral(")))"));
        params.append(LivePrintHistoryKinds::printedByHand);
    } else if (filters.skipKind) {
        // The latest event names its reason under "r" in the stored form, under "reason" when whole.
        QStringList reasons = LivePrintHistoryKinds::reasonsOf(*filters.skipKind);
        const bool only = !reasons.isEmpty();
        if (!only) {
            for (const QString &kind : LivePrintHistoryKinds::skipKinds())
                reasons += LivePrintHistoryKinds::reasonsOf(kind);
        }
        conditions.append(QStringLiteral("(COALESCE(json_extract(body,'$.events[#-1].r'),json_extract(body,"
                                         "'$.events[#-1].reason'),'') IN (%1))=?")
                              .arg(QStringList(reasons.size(), QStringLiteral("?")).join(u',')));
        for (const QString &reason : std::as_const(reasons))
            params.append(reason);
        params.append(qint64(only ? 1 : 0));
    }
    if (filters.room) {
        // Read off the newest-first index (unary plus): sorting every record of the room's
        // sessions for each page costs more the further the page.
        conditions.append(QStringLiteral("+session_id IN (SELECT id FROM sessions WHERE room_id=?)"));
        params.append(*filters.room);
    }
    if (!filters.search.isEmpty()) {
        if (filters.shownMatches.isEmpty()) {
            conditions.append(QStringLiteral("instr(search_text,?)>0"));
            params.append(filters.search.toLower());
        } else {
            // Its own text, or a stored text whose words as shown hold it: all in one pass a record.
            const QStringList texts = QStringList{filters.search.toLower()} + filters.shownMatches;
            conditions.append(QStringLiteral("contains_any(search_text,?)"));
            params.append(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact)));
        }
    }
    return conditions.join(QStringLiteral(" AND "));
}

QString newestFirst(const LivePrintHistoryStore::Filters &filters)
{
    // A search reads every record's text whatever the order: through the table and then sorted
    // it reads less than through the newest-first index, one lookup a record. A session or a
    // state narrows the records first and keeps its index.
    if (!filters.search.isEmpty() && !filters.session && !filters.state)
        return QStringLiteral(" ORDER BY +created DESC");
    return QStringLiteral(" ORDER BY created DESC");
}

namespace {
void bindAll(sqlite3 *db, sqlite3_stmt *statement, const QList<Value> &parameters)
{
    int index = 1;
    for (const auto &parameter : parameters) {
        int result = SQLITE_OK;
        if (const auto *text = std::get_if<QString>(&parameter)) {
            const QByteArray utf8 = text->toUtf8();
            result = sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (const auto *number = std::get_if<double>(&parameter)) {
            // Times are bound as numbers: a text would sort after every number in MIN().
            result = sqlite3_bind_double(statement, index, *number);
        } else {
            result = sqlite3_bind_int64(statement, index, std::get<qint64>(parameter));
        }
        if (result != SQLITE_OK) {
            sqlite3_finalize(statement);
            fail(db, "bind");
        }
        ++index;
    }
}
} // namespace

void execute(sqlite3 *db, const char *sql, const QList<Value> &parameters, std::atomic<qint64> *progress)
{
    sqlite3_stmt *statement = nullptr;
    if (const int prepared = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); prepared != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        fail(db, "prepare", prepared);
    }
    bindAll(db, statement, parameters);
    int result = sqlite3_step(statement);
    while (result == SQLITE_ROW)
        result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (progress)
        progress->store(steadyMs(), std::memory_order_relaxed);
    if (result != SQLITE_DONE)
        fail(db, "step", result);
}

void query(sqlite3 *db, const QString &sql, const QList<Value> &parameters,
           const std::function<void(sqlite3_stmt *)> &row)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (const int prepared = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr);
        prepared != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        fail(db, "prepare", prepared);
    }
    bindAll(db, statement, parameters);
    int result = SQLITE_ROW;
    try {
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        fail(db, "step", result);
}

} // namespace HistorySql
