#pragma once

#include "LivePrintHistoryStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// What the print history store and its parts (the opening, the reads, the bulk marks, the stall
// watch, the carry-over of a damaged file, the export) share of the database: names, statements, errors and column readers. Every function
// works on the connection it is given, on the caller's thread.
namespace HistorySql {

inline const QString diagnosticsSource = QStringLiteral("print-history");
inline const QString databaseSuffix = QStringLiteral(".sqlite");
inline constexpr const char *storeGap = "INSERT OR REPLACE INTO metadata(key,value) VALUES('coverage_gap','1')";
inline constexpr const char *readGap = "SELECT value FROM metadata WHERE key='coverage_gap'";
// What the recovery of a run that ended without closing its sessions found, until the merchant saw it.
inline constexpr const char *readInterruption = "SELECT value FROM metadata WHERE key='interrupted_run'";
// The merchant saw the notices: the gap flag and the note of an interrupted run go.
inline constexpr const char *clearNotices = "DELETE FROM metadata WHERE key IN ('coverage_gap','interrupted_run')";
// Whether a stored body names the record it retries, and which. The pointer is indexed under
// exactly these expressions (only the few bodies that name one): the reads below spell them the
// same way, and a body that does not parse points nowhere rather than failing the read.
#define NIMBREL_HISTORY_NAMES_RELATED(body) "instr(" body ",'\"relatedRecordID\"')>0"
#define NIMBREL_HISTORY_RELATED(body) "(CASE WHEN json_valid(" body ") THEN json_extract(" body ",'$.relatedRecordID') END)"
inline constexpr const char *indexRelated =
    "CREATE INDEX IF NOT EXISTS ix_records_related ON records(state," NIMBREL_HISTORY_RELATED("body") ") WHERE "
    NIMBREL_HISTORY_NAMES_RELATED("body");
// The ids of the records a printed retry points back to, through any retries between: a retry
// from the row is a record of its own naming the one it follows, the original never changes.
// Each step looks its record up by id (never a pass over every record).
inline constexpr const char *printedByRetry =
    "WITH RECURSIVE back(id) AS (SELECT " NIMBREL_HISTORY_RELATED("body") " FROM records WHERE "
    NIMBREL_HISTORY_NAMES_RELATED("body") " AND state='sent' UNION SELECT (SELECT " NIMBREL_HISTORY_RELATED("r.body")
    " FROM records r WHERE r.id=back.id AND " NIMBREL_HISTORY_NAMES_RELATED("r.body")
    ") FROM back WHERE back.id IS NOT NULL) SELECT id FROM back WHERE id IS NOT NULL";
#undef NIMBREL_HISTORY_NAMES_RELATED
#undef NIMBREL_HISTORY_RELATED
// The body with the columns that stand in for what a stored body leaves out.
inline constexpr const char *selectBody = "SELECT body,id,session_id FROM records WHERE id=?";

using Value = std::variant<QString, double, qint64>;

struct StoreError : std::exception {
    explicit StoreError(QByteArray detail, int code = 1 /* SQLITE_ERROR */, bool moved = false)
        : detail(std::move(detail)), code(code), moved(moved)
    {
    }
    const char *what() const noexcept override { return detail.constData(); }
    // The file itself is damaged, not the disk busy or full.
    bool damaged() const;
    QByteArray detail;
    int code = 1;
    // The open file no longer has its name.
    bool moved = false;
};

[[noreturn]] void fail(sqlite3 *db, const char *what, int code = 0 /* SQLITE_OK */);
bool isDamage(const std::exception &error);
bool hasMovedError(const std::exception &error);
// Another connection holds the database: passing, unlike damage or a missing disk.
bool isBusy(const std::exception &error);
qint64 steadyMs();
// SQLite, told not to follow a link, refuses a link anywhere on the path, not only the file: a
// home reached through a link is an ordinary set-up. The folder is resolved first, so only a link
// in the file's own place is refused.
QByteArray openPath(const QString &file);
// The folder with every link on its way resolved, missing folders below the deepest one that
// exists kept as named: the one folder the database, its marks and its journal all live in.
QString resolvedFolder(const QString &folder);
// The open was refused because the database file is a link: no retry gets past that by itself.
bool isLinkedFile(const std::exception &error);

// Runs one statement to its end. `progress`, when given, takes the steady time at which it ended.
void execute(sqlite3 *db, const char *sql, const QList<Value> &parameters = {},
             std::atomic<qint64> *progress = nullptr);
// Runs one query; `row` sees each result row.
void query(sqlite3 *db, const QString &sql, const QList<Value> &parameters,
           const std::function<void(sqlite3_stmt *)> &row);

QString columnText(sqlite3_stmt *statement, int column);
QByteArray columnBytes(sqlite3_stmt *statement, int column);
// A time column as seconds since 1970; rows written by older builds may hold text.
std::optional<double> columnTime(sqlite3_stmt *statement, int column);
// A stored body read with its row's id and session (columns `column`, +1 and +2).
LivePrintHistoryRecord storedRecord(sqlite3_stmt *statement, int column);

// Gives a reading connection the search's test of many texts at once (`whereClause` uses it).
void addSearch(sqlite3 *db);
// The filter clause, shared by the page load and the export.
QString whereClause(const LivePrintHistoryStore::Filters &filters, QList<Value> &params);
// Newest first, for the same filters.
QString newestFirst(const LivePrintHistoryStore::Filters &filters);

} // namespace HistorySql
