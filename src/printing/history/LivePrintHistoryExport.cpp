/*
 * Runs posted work in order on one low-priority thread, and turns stored history rows into a JSON
 * document there. An export first settles whether the history is known to have holes, since that
 * answer stands at the head of the document. It then streams the matching rows behind the head and
 * renames the result over the destination. A failed step throws to a single handler, and success
 * and failure share the cleanup at the end.
 */
#include "LivePrintHistoryExport.h"
#include "LivePrintHistorySql.h"

#include "api/AppDiagnostics.h"
#include "core/JsonDecodeError.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>

using namespace HistorySql;

namespace {
const QString kExportPrefix = QStringLiteral(".nimbrel-export-");
const QString kExportSuffix = QStringLiteral(".json");
const QByteArray kDocumentHead = QByteArrayLiteral("{\"format\":\"nimbrel-print-diagnostics-v1\",\"incomplete\":");
const QByteArray kDocumentRecords = QByteArrayLiteral(",\"records\":[\n");
const QByteArray kDocumentSeparator = QByteArrayLiteral(",\n");
const QByteArray kDocumentTail = QByteArrayLiteral("\n]}\n");

// "false" is one byte longer than "true", so a head already written cannot simply be overwritten
// in place. The length of this result also tells write() where the body starts.
QByteArray documentHead(bool incomplete)
{
    return kDocumentHead + (incomplete ? QByteArrayLiteral("true") : QByteArrayLiteral("false")) + kDocumentRecords;
}
} // namespace

LivePrintHistoryExport::LivePrintHistoryExport()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("nimbrel.print-history-export"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
}

LivePrintHistoryExport::~LivePrintHistoryExport()
{
    // The loop has to stop before the context is deleted: nothing can then be running on it, and
    // calls still queued are discarded with it.
    quit();
    m_thread->wait();
    delete m_context;
    delete m_thread;
}

void LivePrintHistoryExport::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void LivePrintHistoryExport::waitForIdle()
{
    // Calls run in posting order, so the release comes only after earlier work. Calling this on
    // the export thread, or once its loop has quit, would block forever.
    QSemaphore done;
    post([&done] { done.release(); });
    done.acquire();
}

void LivePrintHistoryExport::quit() { m_thread->quit(); }

bool LivePrintHistoryExport::wait(QDeadlineTimer deadline) { return m_thread->wait(deadline); }

bool LivePrintHistoryExport::isRunning() const { return m_thread->isRunning(); }

LivePrintHistoryExport::Result LivePrintHistoryExport::write(const QString &databaseFile,
                                                             const LivePrintHistoryStore::Filters &filters,
                                                             const QString &destination, bool knownIncomplete)
{
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    // Placed in the destination's folder because a rename works only within one file system.
    const QString temporary = QDir(folder).filePath(kExportPrefix + newUpperUuid() + kExportSuffix);
    sqlite3 *db = nullptr;
    QFile out(temporary);
    bool created = false;
    bool ok = false;
    int undecodable = 0;
    bool incomplete = false;
    try {
        const QByteArray path = HistorySql::openPath(databaseFile);
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK
            || !db)
            throw StoreError("open for export");
        sqlite3_busy_timeout(db, LivePrintHistoryStore::busyTimeoutMs);
        HistorySql::addSearch(db);
        incomplete = knownIncomplete;
        query(db, QString::fromLatin1(readGap), {}, [&](sqlite3_stmt *) { incomplete = true; });
        // A run that ended abruptly lost the events it had not written yet.
        query(db, QString::fromLatin1(readInterruption), {}, [&](sqlite3_stmt *) { incomplete = true; });

        // Owner-only from its creation: it holds buyers' nicknames.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly, PrivateFiles::fileMode))
            throw StoreError("create temporary file");
        // Set only after the exclusive create succeeds, so the cleanup never deletes a file this
        // call did not make.
        created = true;
        auto write = [&out](const QByteArray &bytes) {
            if (out.write(bytes) != bytes.size())
                throw StoreError("write");
        };
        write(documentHead(incomplete));
        QList<Value> params;
        const QString where = whereClause(filters, params);
        bool first = true;
        query(db, QStringLiteral("SELECT body,id,session_id FROM records WHERE ") + where + newestFirst(filters),
              params, [&](sqlite3_stmt *s) {
                  // A null body aborts the whole export, whereas one that fails to decode is
                  // counted and skipped.
                  if (sqlite3_column_type(s, 0) == SQLITE_NULL)
                      throw StoreError("null body");
                  LivePrintHistoryRecord record;
                  try {
                      record = storedRecord(s, 0);
                  } catch (const JsonDecodeError &) {
                      ++undecodable;
                      return;
                  }
                  if (!first)
                      write(kDocumentSeparator);
                  // Cleared only once a record has decoded, so a skipped row leaves no stray
                  // separator: bad, A, B gives A, separator, B.
                  first = false;
                  write(record.redacted().toJsonBytes());
              });
        write(kDocumentTail);
        if (!out.flush())
            throw StoreError("flush");
        out.close();
        // Closing can surface a late write error, which must stop the file from replacing the
        // destination.
        if (out.error() != QFileDevice::NoError)
            throw StoreError("close");

        // With three rows, one undecodable, and no known gap, the head says false while
        // undecodable is 1, so the document is rewritten. A head that already says true needs no
        // change.
        if (undecodable > 0 && !incomplete) {
            // The head already said complete: copy the body behind a corrected head.
            const QString corrected = QDir(folder).filePath(kExportPrefix + newUpperUuid() + kExportSuffix);
            QFile in(temporary);
            QFile fixed(corrected);
            if (!in.open(QIODevice::ReadOnly) || !fixed.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::fileMode))
                throw StoreError("rewrite");
            in.seek(documentHead(false).size());
            bool copied = fixed.write(documentHead(true)) >= 0;
            while (copied && !in.atEnd()) {
                const QByteArray chunk = in.read(64 * 1024);
                copied = fixed.write(chunk) == chunk.size();
            }
            copied = copied && fixed.flush();
            fixed.close();
            in.close();
            QFile::remove(temporary);
            if (!copied) {
                QFile::remove(corrected);
                // Both temporaries are gone by now, so the final cleanup has nothing left to
                // remove.
                created = false;
                throw StoreError("rewrite");
            }
            // The rename, and the cleanup if it fails, now act on the corrected file.
            out.setFileName(corrected);
        }
        // rename(2) swaps the content in one step, replacing an existing file.
        if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(destination).constData()) != 0)
            throw StoreError("move into place");
        created = false;
        ok = true;
    } catch (const std::exception &error) {
        AppDiagnostics::record(QStringLiteral("history export failed: ") + QString::fromUtf8(error.what()),
                               diagnosticsSource, QStringLiteral("export"), AppDiagnostics::Level::Error);
    }
    if (out.isOpen())
        out.close();
    if (created)
        QFile::remove(out.fileName());
    // SQLite can hand back a handle even when opening fails, and that handle still has to be
    // closed.
    if (db)
        sqlite3_close_v2(db);
    return {ok, undecodable};
}
