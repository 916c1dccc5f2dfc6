#pragma once

#include "LivePrintHistoryStore.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The reads of the print history: the page loads and single records the history window shows,
// the label keys the decision engine asks about, and the export. Each read runs on the store's
// writer thread, through the connection the writer keeps, so it sees every commit; what still
// waits for a write (label keys whose write failed and waits for the next try) counts as stored.
//
// Threads: the public functions are called from any thread; their work runs on the store's
// writer thread (the export's document on the export thread). It keeps no state of its own.
class LivePrintHistoryReads {
public:
    using LoadResult = LivePrintHistoryStore::LoadResult;
    using Filters = LivePrintHistoryStore::Filters;

    explicit LivePrintHistoryReads(LivePrintHistoryStore &store);
    LivePrintHistoryReads(const LivePrintHistoryReads &) = delete;
    LivePrintHistoryReads &operator=(const LivePrintHistoryReads &) = delete;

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
    LivePrintHistoryStore &m_store;
};
