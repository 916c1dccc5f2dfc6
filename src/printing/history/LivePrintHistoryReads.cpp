#include "LivePrintHistoryReads.h"
#include "LivePrintHistoryExport.h"
#include "LivePrintHistoryOpening.h"
#include "LivePrintHistorySql.h"

#include "core/JsonDecodeError.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFutureInterface>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

#include <sqlite3.h>

#include <limits>

using namespace HistorySql;

LivePrintHistoryReads::LivePrintHistoryReads(LivePrintHistoryStore &store) : m_store(store) {}

QCoro::Task<LivePrintHistoryReads::LoadResult> LivePrintHistoryReads::loaded(QString account, Filters filters,
                                                                             int limit, int offset)
{
    QFutureInterface<LoadResult> done;
    done.reportStarted();
    QFuture<LoadResult> future = done.future();
    load(account, filters, limit, offset, [done](LoadResult result) mutable {
        done.reportResult(std::move(result));
        done.reportFinished();
    });
    co_return co_await future;
}

QCoro::Task<std::optional<LivePrintHistoryRecord>> LivePrintHistoryReads::found(QString account, QString id)
{
    QFutureInterface<std::optional<LivePrintHistoryRecord>> done;
    done.reportStarted();
    QFuture<std::optional<LivePrintHistoryRecord>> future = done.future();
    find(account, id, [done](std::optional<LivePrintHistoryRecord> record) mutable {
        done.reportResult(std::move(record));
        done.reportFinished();
    });
    co_return co_await future;
}

QCoro::Task<std::optional<QHash<QString, bool>>> LivePrintHistoryReads::labels(QString account, QString batch)
{
    QHash<QString, bool> result;
    std::optional<qint64> after;
    do {
        auto reading = labelPage(account, batch, after);
        const std::optional<LivePrintStoredLabelPage> page = co_await std::move(reading);
        // Unread is unknown, not empty: the caller asks again.
        if (!page)
            co_return std::nullopt;
        // Newest first: a key noted again keeps its latest flag.
        for (const auto &[key, manual] : page->keys)
            if (!result.contains(key))
                result.insert(key, manual);
        after = page->next;
    } while (after);
    co_return result;
}

QCoro::Task<std::optional<LivePrintStoredLabelPage>> LivePrintHistoryReads::labelPage(QString account, QString batch,
                                                                                     std::optional<qint64> after)
{
    QFutureInterface<std::optional<LivePrintStoredLabelPage>> done;
    done.reportStarted();
    QFuture<std::optional<LivePrintStoredLabelPage>> future = done.future();
    const QString batchToken = m_store.token(batch);
    const int limit = m_store.labelPageSize();
    m_store.post([this, account, batchToken, after, limit, done]() mutable {
        LivePrintStoredLabelPage page;
        // Keys still waiting for a write (a failed one is tried again) count as stored, their
        // latest write saying how; they are newer than any stored row, so they lead the first page.
        QSet<QString> waiting;
        {
            QMutexLocker locker(&m_store.m_pendingLock);
            const QList<LivePrintHistoryStore::LabelWrite> &writes = m_store.m_pendingLabels;
            for (auto write = writes.crbegin(); write != writes.crend(); ++write) {
                if (write->account != account || write->batch != batchToken)
                    continue;
                for (const QString &key : write->keys) {
                    if (waiting.contains(key))
                        continue;
                    waiting.insert(key);
                    if (!after && !write->forget)
                        page.keys.append({key, write->manual});
                }
            }
        }
        // By rowid, not by the (batch, key) index: a key noted again gets a new row, so the
        // newest come first, and each page starts where the last ended instead of sorting the batch.
        int rows = 0;
        qint64 last = 0;
        try {
            query(m_store.database(account),
                  QStringLiteral("SELECT rowid,key,manual FROM labels WHERE +batch=? AND rowid<? "
                                 "ORDER BY rowid DESC LIMIT ?"),
                  {batchToken, after.value_or(std::numeric_limits<qint64>::max()), qint64(limit)},
                  [&](sqlite3_stmt *s) {
                      ++rows;
                      last = sqlite3_column_int64(s, 0);
                      QString key = columnText(s, 1);
                      if (!waiting.contains(key))
                          page.keys.append({std::move(key), sqlite3_column_int64(s, 2) != 0});
                  });
        } catch (const std::exception &) {
            done.reportResult(std::nullopt);
            done.reportFinished();
            return;
        }
        if (rows == limit)
            page.next = last;
        done.reportResult(std::optional(std::move(page)));
        done.reportFinished();
    });
    co_return co_await future;
}

QCoro::Task<LivePrintStoredLabel> LivePrintHistoryReads::label(QString account, QString batch, QStringList keys)
{
    QFutureInterface<LivePrintStoredLabel> done;
    done.reportStarted();
    QFuture<LivePrintStoredLabel> future = done.future();
    const QString batchToken = m_store.token(batch);
    m_store.post([this, account, batchToken, keys, done]() mutable {
        QHash<QString, std::optional<bool>> found; // a key's stored flag; none once forgotten
        bool unread = false;
        try {
            for (const QString &key : std::as_const(keys)) {
                query(m_store.database(account), QStringLiteral("SELECT manual FROM labels WHERE batch=? AND key=?"),
                      {batchToken, key}, [&](sqlite3_stmt *s) { found.insert(key, sqlite3_column_int64(s, 0) != 0); });
            }
        } catch (const std::exception &) {
            // Unread is unknown, neither printed nor not: only a key waiting to be written still says.
            found.clear();
            unread = true;
        }
        {
            // Keys still waiting for a write (a failed one is tried again) count as stored.
            QMutexLocker locker(&m_store.m_pendingLock);
            for (const LivePrintHistoryStore::LabelWrite &write : std::as_const(m_store.m_pendingLabels)) {
                if (write.account != account || write.batch != batchToken)
                    continue;
                for (const QString &key : write.keys) {
                    if (keys.contains(key))
                        found.insert(key, write.forget ? std::nullopt : std::optional(write.manual));
                }
            }
        }
        std::optional<bool> manual;
        for (const QString &key : std::as_const(keys)) {
            if (const std::optional<bool> flag = found.value(key))
                manual = manual.value_or(false) || *flag;
        }
        const LivePrintStoredLabel result = manual ? (*manual ? LivePrintStoredLabel::manual : LivePrintStoredLabel::automatic)
                                                   : unread ? LivePrintStoredLabel::unreadable
                                                            : LivePrintStoredLabel::none;
        done.reportResult(result);
        done.reportFinished();
    });
    co_return co_await future;
}

void LivePrintHistoryReads::load(const QString &account, const Filters &filters, int limit, int offset,
                                 std::function<void(LoadResult)> completion)
{
    m_store.post([this, account, filters, limit, offset, completion = std::move(completion)] {
        LoadResult result;
        try {
            sqlite3 *db = m_store.database(account);
            query(db, QStringLiteral("SELECT id,started,ended,room_id,room_name FROM sessions ORDER BY started DESC"),
                  {}, [&](sqlite3_stmt *s) {
                      LivePrintHistorySession session;
                      session.id = columnText(s, 0);
                      session.started = HistoryTime::fromUnix(columnTime(s, 1).value_or(0));
                      if (const auto ended = columnTime(s, 2))
                          session.ended = HistoryTime::fromUnix(*ended);
                      session.roomID = columnText(s, 3);
                      session.roomName = columnText(s, 4);
                      result.sessions.append(session);
                  });
            QList<Value> params;
            const QString where = whereClause(filters, params);
            params.append(qint64(std::max(limit, 1)));
            params.append(qint64(std::max(offset, 0)));
            int undecodable = 0;
            query(db, QStringLiteral("SELECT body,id,session_id FROM records WHERE ") + where
                          + QStringLiteral(" ORDER BY created DESC LIMIT ? OFFSET ?"),
                  params, [&](sqlite3_stmt *s) {
                      try {
                          result.records.append(storedRecord(s, 0));
                      } catch (const JsonDecodeError &) {
                          ++undecodable;
                      }
                  });
            if (std::any_of(result.records.cbegin(), result.records.cend(), [](const LivePrintHistoryRecord &record) {
                    return record.latest().state == LivePrintHistoryState::failed;
                })) {
                QSet<QString> printed;
                query(db, QString::fromLatin1(printedByRetry), {},
                      [&](sqlite3_stmt *s) { printed.insert(columnText(s, 0)); });
                for (const LivePrintHistoryRecord &record : std::as_const(result.records)) {
                    if (record.latest().state == LivePrintHistoryState::failed && printed.contains(record.id))
                        result.printedByRetry.insert(record.id);
                }
            }
            if (undecodable > 0) {
                m_store.noteUndecodable(account, undecodable, QStringLiteral("load"));
                m_store.storeGapFlag(account);
            }
        } catch (const std::exception &error) {
            result = LoadResult{{}, {}, {}, QString::fromUtf8(error.what()), isBusy(error)};
            if (isDamage(error))
                m_store.m_opening->discardDamaged(account);
        }
        completion(std::move(result));
    });
}

void LivePrintHistoryReads::find(const QString &account, const QString &id,
                                 std::function<void(std::optional<LivePrintHistoryRecord>)> completion)
{
    m_store.post([this, account, id, completion = std::move(completion)] {
        std::optional<LivePrintHistoryRecord> record;
        try {
            sqlite3 *db = m_store.database(account);
            std::optional<QByteArray> body;
            QString session;
            query(db, QString::fromLatin1(selectBody), {id}, [&](sqlite3_stmt *s) {
                if (!body) {
                    body = columnBytes(s, 0);
                    session = columnText(s, 2);
                }
            });
            if (body) {
                try {
                    record = LivePrintHistoryRecord::fromStoredJsonBytes(*body, id, session);
                } catch (const JsonDecodeError &) {
                    m_store.noteUndecodable(account, 1, QStringLiteral("find"));
                    m_store.storeGapFlag(account);
                }
            }
        } catch (const std::exception &) {
        }
        completion(std::move(record));
    });
}

void LivePrintHistoryReads::exportHistory(const QString &account, const Filters &filters, const QString &destination,
                                          std::function<void(bool)> completion)
{
    m_store.post([this, account, filters, destination, completion = std::move(completion)] {
        m_store.drain(LivePrintHistoryStore::exportFlushBatch);
        try {
            m_store.database(account);
        } catch (const std::exception &) {
            completion(false);
            return;
        }
        const QString file = m_store.databasePath(account);
        m_store.m_export->post([this, account, filters, file, destination, completion] {
            const auto exported = LivePrintHistoryExport::write(file, filters, destination, m_store.hasCoverageGap(account));
            if (exported.undecodable > 0) {
                m_store.noteUndecodable(account, exported.undecodable, QStringLiteral("export"));
                m_store.post([this, account] { m_store.storeGapFlag(account); });
            }
            completion(exported.ok);
        });
    });
}

int LivePrintHistoryReads::readRecords(const QString &databaseFile,
                                       const std::function<void(const LivePrintHistoryRecord &)> &visit)
{
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(databaseFile);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK
        || !db) {
        const QByteArray detail = db ? QByteArray(sqlite3_errmsg(db)) : QByteArrayLiteral("out of memory");
        sqlite3_close_v2(db);
        throw StoreError("open for reading: " + detail);
    }
    const auto closing = qScopeGuard([db] { sqlite3_close_v2(db); });
    // The application may be committing meanwhile.
    sqlite3_busy_timeout(db, LivePrintHistoryStore::busyTimeoutMs);
    int undecodable = 0;
    query(db, QStringLiteral("SELECT body,id,session_id FROM records ORDER BY created"), {}, [&](sqlite3_stmt *s) {
        LivePrintHistoryRecord record;
        try {
            record = storedRecord(s, 0);
        } catch (const JsonDecodeError &) {
            ++undecodable;
            return;
        }
        visit(record);
    });
    return undecodable;
}
