#include "LivePrintHistoryFullDisk.h"
#include "LivePrintHistoryIntake.h"
#include "LivePrintHistorySql.h"

#include "core/JsonDecodeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>

using namespace HistorySql;

namespace LivePrintHistoryFullDisk {

namespace {
// Less than this left for the history's folder: a write of a page and its log cannot be relied on.
constexpr qint64 kNearlyFullBytes = 64 * 1024;

std::optional<qint64> freeBytes(const QString &folder)
{
    // The folder itself may be what could not be made.
    QString path = folder;
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    struct statvfs fs {};
    // A read-only file system has no room to give either, but freeing space would not help.
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0 || (fs.f_flag & ST_RDONLY) != 0)
        return std::nullopt;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}
} // namespace

bool isFull(const std::exception &error, const QString &folder)
{
    const auto *store = dynamic_cast<const StoreError *>(&error);
    if (store && (store->code & 0xff) == SQLITE_FULL)
        return true;
    // Busy is passing and damage is the file's own; a full disk also shows as a failed write or
    // a file that cannot be made.
    if (isBusy(error) || isDamage(error))
        return false;
    const auto left = freeBytes(folder);
    return left && *left < kNearlyFullBytes;
}

LivePrintHistoryStore::Interruption readUnsettled(const QString &root, const QString &accountToken,
                                                  const QString &databaseFile,
                                                  const std::function<bool(qint64 pid, double started)> &running,
                                                  const QString &ownRun)
{
    QList<std::pair<double, LivePrintHistoryRecord>> unsettled;
    QSet<QString> listed;
    sqlite3 *db = nullptr;
    // Read-only: nothing is written, not even the log's index (a killed run left it beside the file).
    if (QFileInfo::exists(databaseFile)
        && sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                           nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    if (db) {
        sqlite3_busy_timeout(db, LivePrintHistoryStore::busyTimeoutMs);
        try {
            query(db,
                  QStringLiteral("SELECT r.body,r.id,r.session_id,r.created,s.owner_pid,s.owner_started FROM records r "
                                 "JOIN sessions s ON s.id=r.session_id WHERE r.state='waiting'"),
                  {}, [&](sqlite3_stmt *s) {
                      const qint64 pid = sqlite3_column_int64(s, 4);
                      if (pid > 0 && running(pid, columnTime(s, 5).value_or(0)))
                          return;
                      try {
                          const LivePrintHistoryRecord record = storedRecord(s, 0);
                          unsettled.append({columnTime(s, 3).value_or(0), record});
                          listed.insert(record.id);
                      } catch (const JsonDecodeError &) {
                          // A body that cannot be read names no order.
                      }
                  });
        } catch (const std::exception &) {
            // What the journals hold is still named.
        }
    }
    for (const LivePrintHistoryIntake::Ended &run : LivePrintHistoryIntake::readEnded(root, accountToken, running, ownRun)) {
        for (const LivePrintHistoryRecord &record : run.records) {
            if (listed.contains(record.id))
                continue;
            // One the file holds settled, or waiting for a run still going, is no ended run's loss.
            bool stored = false;
            if (db) {
                try {
                    query(db, QStringLiteral("SELECT 1 FROM records WHERE id=?"), {record.id}, [&](sqlite3_stmt *) { stored = true; });
                } catch (const std::exception &) {
                }
            }
            if (stored)
                continue;
            listed.insert(record.id);
            unsettled.append({record.received.unixSeconds(), record});
        }
    }
    sqlite3_close_v2(db);
    std::stable_sort(unsettled.begin(), unsettled.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    LivePrintHistoryStore::Interruption found;
    for (const auto &[time, record] : std::as_const(unsettled))
        found.note(record);
    return found;
}

} // namespace LivePrintHistoryFullDisk
