#pragma once

#include "LivePrintHistoryStore.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;
class QThread;
struct sqlite3;

// The reads of the print history: the page loads and single records the history window shows,
// the label keys the decision engine asks about, and the export.
//
// The window's loads and finds run on a thread of their own through connections of their own
// (WAL lets them read beside the writer), so a page of a long history never delays the commit a
// print request waits for. Each read sees what was committed when it began. The label keys stay on
// the writer thread, through its connection: a key the writer has taken from the queue but not
// committed yet is in neither place for any other connection, and a print decided on that would be
// a label printed twice. The export's document is read on the export thread (LivePrintHistoryExport).
//
// Threads: the public functions are called from any thread; the loads and finds run on the reads
// thread, which alone touches m_connections; the label keys on the store's writer thread.
// `opened` and `closed` come from the writer thread.
class LivePrintHistoryReads {
public:
    using LoadResult = LivePrintHistoryStore::LoadResult;
    using Filters = LivePrintHistoryStore::Filters;

    explicit LivePrintHistoryReads(LivePrintHistoryStore &store);
    ~LivePrintHistoryReads();
    LivePrintHistoryReads(const LivePrintHistoryReads &) = delete;
    LivePrintHistoryReads &operator=(const LivePrintHistoryReads &) = delete;

    // Ends the reads thread (within the deadline) and closes its connections once it ended.
    bool stop(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool isRunning() const;
    // Returns once everything handed to the reads thread so far has run.
    void waitForIdle();
    // The writer opened the account's file (by its token), or dropped its connection: connections
    // opened before read a file that may no longer be under that name, and are opened again.
    void opened(const QString &key);
    void closed(const QString &key);
    // Tests: runs on the reads thread as each page load begins.
    void setLoadObserverForTesting(std::function<void()> observer);

    QCoro::Task<std::optional<QHash<QString, bool>>> labels(QString account, QString batch);
    QCoro::Task<std::optional<LivePrintStoredLabelPage>> labelPage(QString account, QString batch,
                                                                   std::optional<qint64> after);
    QCoro::Task<LivePrintStoredLabel> label(QString account, QString batch, QStringList keys);

    void load(const QString &account, const Filters &filters, int limit, int offset,
              std::function<void(LoadResult)> completion);
    void find(const QString &account, const QString &id,
              std::function<void(std::optional<LivePrintHistoryRecord>)> completion);
    QCoro::Task<LoadResult> loaded(QString account, Filters filters, int limit, int offset);
    QCoro::Task<std::optional<LivePrintHistoryRecord>> found(QString account, QString id);
    void exportHistory(const QString &account, const Filters &filters, const QString &destination,
                       std::function<void(bool)> completion);
    static int readRecords(const QString &databaseFile,
                           const std::function<void(const LivePrintHistoryRecord &)> &visit);

private:
    struct Connection {
        sqlite3 *db = nullptr;
        quint64 generation = 0;
    };
    void post(std::function<void()> work);
    // Reads thread: the account's read connection, once the writer has opened (checked, brought up
    // to date) its file. Throws HistorySql::StoreError.
    sqlite3 *connection(const QString &account);
    // Reads thread: a read failed; the connection is opened again for the next read, and a damaged
    // file is set aside by the writer.
    void dropAfter(const QString &account, const std::exception &error);
    // Logged here; the gap flag stored by the writer.
    void noteUndecodable(const QString &account, int count, const QString &where);
    // The generation of the writer's open connection to the account's file; none while it has none.
    std::optional<quint64> writerGeneration(const QString &key) const;

    LivePrintHistoryStore &m_store;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    QHash<QString, Connection> m_connections;

    mutable QMutex m_lock;
    QHash<QString, quint64> m_writerOpen;
    quint64 m_generation = 0;
    std::function<void()> m_loadObserver;
};
