/*
 * Answers history questions on a low-priority thread that holds its own read-only connection for
 * each account it reads. load() and find() run there, while label lookups and exports start on the
 * writer's thread, where waiting writes are taken into account. A connection is reused only while
 * its generation matches the one noted by opened(), so the writer has to open an account first,
 * and connection() asks for that when needed. m_connections belongs to the reads thread; m_lock
 * guards the generations and the observer.
 */
#include "LivePrintHistoryReads.h"
#include "LivePrintHistoryExport.h"
#include "LivePrintHistoryOpening.h"
#include "LivePrintHistorySql.h"

#include "core/JsonDecodeError.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFutureInterface>
#include <QMutexLocker>
#include <QObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <memory>

#include <sqlite3.h>

#include <limits>

using namespace HistorySql;

LivePrintHistoryReads::LivePrintHistoryReads(LivePrintHistoryStore &store) : m_store(store)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("nimbrel.print-history-reads"));
    m_context = new QObject;
    // Only an object without a parent can be moved to another thread, so the destructor has to
    // delete it. Living on m_thread, it makes that thread run whatever post() queues.
    m_context->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
}

LivePrintHistoryReads::~LivePrintHistoryReads()
{
    stop();
    delete m_context;
    delete m_thread;
}

// Ends the event loop once the running work returns, and waits until the deadline. On false the
// connections stay open, since the thread may still be using them. Work still queued may never
// run, so its completion may never be called.
bool LivePrintHistoryReads::stop(QDeadlineTimer deadline)
{
    m_thread->quit();
    if (!m_thread->wait(deadline))
        return false;
    // The thread has ended: nothing else touches its connections.
    for (const Connection &connection : std::as_const(m_connections))
        sqlite3_close_v2(connection.db);
    m_connections.clear();
    return true;
}

bool LivePrintHistoryReads::isRunning() const { return m_thread->isRunning(); }

void LivePrintHistoryReads::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

// Queues a marker behind the work already posted and blocks until it is reached. Called on the
// reads thread, it would block the very thread that has to release the semaphore.
void LivePrintHistoryReads::waitForIdle()
{
    if (!m_thread->isRunning())
        return;
    QSemaphore done;
    post([&done] { done.release(); });
    done.acquire();
}

void LivePrintHistoryReads::opened(const QString &key)
{
    QMutexLocker locker(&m_lock);
    // The counter is shared by all accounts and only grows, so a reopened file gets a number no
    // earlier connection carries. A reader connected at 4 finds 5 after a reopening, and
    // connection() then replaces its handle.
    m_writerOpen.insert(key, ++m_generation);
}

void LivePrintHistoryReads::closed(const QString &key)
{
    QMutexLocker locker(&m_lock);
    m_writerOpen.remove(key);
}

std::optional<quint64> LivePrintHistoryReads::writerGeneration(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_writerOpen.constFind(key);
    return found == m_writerOpen.cend() ? std::nullopt : std::optional(*found);
}

void LivePrintHistoryReads::setLoadObserverForTesting(std::function<void()> observer)
{
    QMutexLocker locker(&m_lock);
    m_loadObserver = std::move(observer);
}

// Must run on the reads thread, since m_connections has no lock of its own. Failures are thrown as
// StoreError, so callers need no check for null.
sqlite3 *LivePrintHistoryReads::connection(const QString &account)
{
    if (account.isEmpty())
        throw StoreError("empty account");
    const QString key = LivePrintHistoryStore::token(account);
    std::optional<quint64> generation = writerGeneration(key);
    if (!generation) {
        // The writer opens the file first: it checks it, brings its tables up to date and takes in
        // what ended runs left, none of which a read may see half done. Only the first read of an
        // account waits for the writer, and no longer than a busy database would hold it.
        struct Opening {
            QSemaphore done;
            std::optional<StoreError> failure;
        };
        // Shared, because the wait below can time out and leave before the writer reaches this
        // work, which still needs a place for its answer.
        auto opening = std::make_shared<Opening>();
        LivePrintHistoryStore &store = m_store;
        m_store.post([&store, account, opening] {
            // The failure is stored before the semaphore is released, so the waiting read can
            // throw it again on its own thread.
            try {
                store.database(account);
            } catch (const StoreError &error) {
                opening->failure = error;
            } catch (const std::exception &error) {
                opening->failure = StoreError(error.what());
            }
            opening->done.release();
        });
        // A timeout counts as SQLITE_BUSY, not as damage. The posted opening is not cancelled, so
        // a later read may find the file open.
        if (!opening->done.tryAcquire(1, LivePrintHistoryStore::busyTimeoutMs))
            throw StoreError("the history file is still being opened", SQLITE_BUSY);
        if (opening->failure)
            throw *opening->failure;
        generation = writerGeneration(key);
        if (!generation)
            throw StoreError("the history file was closed meanwhile", SQLITE_BUSY);
    }
    if (const auto found = m_connections.constFind(key); found != m_connections.cend()) {
        if (found->generation == *generation)
            return found->db;
        // The writer has reopened the file since, and this handle may still refer to one set aside
        // or moved. It is closed before remove() invalidates the iterator.
        sqlite3_close_v2(found->db);
        m_connections.remove(key);
    }
    sqlite3 *db = nullptr;
    // Read-only beside the writer's connection, which made the file, its log and its shared memory
    // private; WAL lets this one read while the writer commits.
    const QByteArray path = HistorySql::openPath(m_store.databasePath(account));
    // Read-only, a missing file is an error instead of being created, and NOFOLLOW refuses
    // symbolic links. SQLite can hand back a handle even when opening fails, so the failure path
    // has to close it.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK
        || !db) {
        // The message and the code belong to the handle, so they are copied before it is closed. A
        // null handle means SQLite could not allocate one; closing null does nothing.
        const QByteArray detail = db ? QByteArray(sqlite3_errmsg(db)) : QByteArrayLiteral("out of memory");
        const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
        sqlite3_close_v2(db);
        throw StoreError("open for reading: " + detail, code);
    }
    sqlite3_busy_timeout(db, LivePrintHistoryStore::busyTimeoutMs);
    HistorySql::addSearch(db);
    // Keeps the generation read before opening: if the writer reopened the file meanwhile, the
    // numbers differ and the next read connects again.
    m_connections.insert(key, Connection{db, *generation});
    return db;
}

// Closes the account's connection whatever the failure was, so the next read starts with a fresh
// one. Only damage goes further, and setting the file aside is left to the writer's thread.
void LivePrintHistoryReads::dropAfter(const QString &account, const std::exception &error)
{
    const QString key = LivePrintHistoryStore::token(account);
    if (const auto found = m_connections.constFind(key); found != m_connections.cend()) {
        sqlite3_close_v2(found->db);
        m_connections.remove(key);
    }
    if (isDamage(error)) {
        LivePrintHistoryStore &store = m_store;
        m_store.post([&store, account] { store.m_opening->discardDamaged(account); });
    }
}

// Copies of a QFutureInterface share one state, so the callback completes the future this
// coroutine is suspended on. The parameters are taken by value because the coroutine can outlive
// the caller's arguments.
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

// Each page is separate work on the writer's thread, so other work can run between two pages of a
// large batch.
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

// A page can hold more keys than the limit, as waiting keys come on top of the rows, or fewer, as
// stored rows of waiting keys are left out.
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
            // Backwards, so the first write met for a key is its latest and older ones are
            // skipped.
            for (auto write = writes.crbegin(); write != writes.crend(); ++write) {
                if (write->account != account || write->batch != batchToken)
                    continue;
                for (const QString &key : write->keys) {
                    if (waiting.contains(key))
                        continue;
                    waiting.insert(key);
                    // Later pages use the waiting keys only to hide their stored rows. A key
                    // waiting to be forgotten is not listed, but still hides its row.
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
            // With a page size of 2 and rows 9, 7 and 4, the first page reads 9 and 7 and sets
            // next to 7; the second asks for rowid<7, reads 4 and ends.
            query(m_store.database(account),
                  QStringLiteral("SELECT rowid,key,manual FROM labels WHERE +batch=? AND rowid<? "
                                 "ORDER BY rowid DESC LIMIT ?"),
                  {batchToken, after.value_or(std::numeric_limits<qint64>::max()), qint64(limit)},
                  [&](sqlite3_stmt *s) {
                      // Rows hidden by a waiting key count too: otherwise a full page with one
                      // hidden row would pass for the last, and the rows after it would be lost.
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
        // A full page may happen to be the last; the following one then finds no rows and leaves
        // next empty, which ends the walk.
        if (rows == limit)
            page.next = last;
        done.reportResult(std::optional(std::move(page)));
        done.reportFinished();
    });
    co_return co_await future;
}

// Gives one answer for several keys. The stored flags are read first and the waiting writes laid
// over them, so the order of the two steps decides which one wins.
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
            // Forwards here, so a later write for the same key replaces an earlier one. A write
            // that forgets puts in an empty flag, which hides the one from the file.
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
        // One manual key is enough: false and true give manual, false alone gives automatic. Keys
        // without a flag change nothing.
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
    post([this, account, filters, limit, offset, completion = std::move(completion)] {
        LoadResult result;
        sqlite3 *db = nullptr;
        try {
            db = connection(account);
            // One snapshot for the sessions, the page and what retries printed.
            HistorySql::execute(db, "BEGIN");
            // Runs when a query throws as well, and before the catch block, so the transaction has
            // ended by the time dropAfter() closes the connection.
            const auto ending = qScopeGuard([db] { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); });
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
            std::function<void()> observer;
            {
                QMutexLocker locker(&m_lock);
                observer = m_loadObserver;
            }
            // Called between the two reads and outside the lock, so an observer can commit a write
            // here, or set another observer without a deadlock.
            if (observer)
                observer();
            QList<Value> params;
            const QString where = whereClause(filters, params);
            // Bound after the filter's values, in the order of the placeholders. SQLite takes a
            // negative LIMIT as no limit, so 0 and -1 both become 1; a negative offset becomes 0.
            params.append(qint64(std::max(limit, 1)));
            params.append(qint64(std::max(offset, 0)));
            int undecodable = 0;
            query(db, QStringLiteral("SELECT body,id,session_id FROM records WHERE ") + where + newestFirst(filters)
                          + QStringLiteral(" LIMIT ? OFFSET ?"),
                  params, [&](sqlite3_stmt *s) {
                      // Caught per row, so one bad body does not cost the page. With a limit of 50
                      // and 2 such rows, 48 records come back: a short page does not prove the
                      // end.
                      try {
                          result.records.append(storedRecord(s, 0));
                      } catch (const JsonDecodeError &) {
                          ++undecodable;
                      }
                  });
            // Only failed records can be marked as printed by a retry, so a page without one skips
            // this query.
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
            if (undecodable > 0)
                noteUndecodable(account, undecodable, QStringLiteral("load"));
        } catch (const std::exception &error) {
            // Replaces the whole result, so sessions or records read before the failure are not
            // passed on as complete.
            result = LoadResult{{}, {}, {}, QString::fromUtf8(error.what()), isBusy(error)};
            dropAfter(account, error);
        }
        completion(std::move(result));
    });
}

// The gap is noted in the store before the writer is asked to save the flag, so the posted work
// comes after it.
void LivePrintHistoryReads::noteUndecodable(const QString &account, int count, const QString &where)
{
    m_store.noteUndecodable(account, count, where);
    m_store.noteGap(account);
    // The flag in the file is the writer's to store.
    LivePrintHistoryStore &store = m_store;
    m_store.post([&store, account] { store.storeGapFlag(account); });
}

void LivePrintHistoryReads::find(const QString &account, const QString &id,
                                 std::function<void(std::optional<LivePrintHistoryRecord>)> completion)
{
    post([this, account, id, completion = std::move(completion)] {
        std::optional<LivePrintHistoryRecord> record;
        try {
            sqlite3 *db = connection(account);
            std::optional<QByteArray> body;
            QString session;
            query(db, QString::fromLatin1(selectBody), {id}, [&](sqlite3_stmt *s) {
                if (!body) {
                    body = columnBytes(s, 0);
                    session = columnText(s, 2);
                }
            });
            if (body) {
                // A body that cannot be decoded is only counted and the connection kept; the outer
                // catch, for database errors, drops it.
                try {
                    record = LivePrintHistoryRecord::fromStoredJsonBytes(*body, id, session);
                } catch (const JsonDecodeError &) {
                    noteUndecodable(account, 1, QStringLiteral("find"));
                }
            }
        } catch (const std::exception &error) {
            if (!account.isEmpty())
                dropAfter(account, error);
        }
        completion(std::move(record));
    });
}

// Goes through two queues, the writer's for draining and opening, then m_export's for the export
// itself. The completion is called from whichever ends the job, so it must not rely on one thread.
void LivePrintHistoryReads::exportHistory(const QString &account, const Filters &filters, const QString &destination,
                                          std::function<void(bool)> completion)
{
    m_store.post([this, account, filters, destination, completion = std::move(completion)] {
        m_store.drain(LivePrintHistoryStore::exportFlushBatch);
        try {
            // Called for the opening, not for the handle: the export gets a path, and its file has
            // to be checked and up to date by then.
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

// Needs only a file path: it uses its own connection and the calling thread, and visits the oldest
// records first. It returns how many could not be decoded, and throws when the file cannot be
// opened.
int LivePrintHistoryReads::readRecords(const QString &databaseFile,
                                       const std::function<void(const LivePrintHistoryRecord &)> &visit)
{
    sqlite3 *db = nullptr;
    const QByteArray path = HistorySql::openPath(databaseFile);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK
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
        // Outside the try, so a JsonDecodeError thrown by visit() itself is not counted as an
        // undecodable record.
        visit(record);
    });
    return undecodable;
}
