#pragma once

// Small builders and synchronous wrappers shared by the history tests.

#include "printing/history/LivePrintHistoryStore.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QProcess>

#include <future>

// A small file system of its own at `mountPoint` (root only), to fill up or make read-only.
inline bool mountSmallFileSystem(const QString &mountPoint)
{
    return QDir().mkpath(mountPoint)
        && QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", mountPoint}) == 0;
}

inline LivePrintHistorySnapshot autoSnapshot()
{
    LivePrintHistorySnapshot snapshot = LivePrintHistorySnapshot::empty();
    snapshot.mode = QStringLiteral("auto");
    snapshot.rules = {QStringLiteral("规则一")};
    snapshot.mappings = {QStringLiteral("映射一")};
    return snapshot;
}

inline LivePrintHistoryRecord makeRecord(const QString &id, const QString &session, double receivedUnix,
                                         const QString &user = QStringLiteral("小明"),
                                         const QString &content = QStringLiteral("1号 两件"),
                                         std::optional<QString> roomID = QStringLiteral("room-1"),
                                         std::optional<QString> roomName = QStringLiteral("一号直播间"))
{
    LivePrintHistoryRecord record;
    record.id = id;
    record.sessionID = session;
    record.received = HistoryTime::fromUnix(receivedUnix);
    record.user = user;
    record.content = content;
    record.fan = true;
    record.roomID = std::move(roomID);
    record.roomName = std::move(roomName);
    return record;
}

inline LivePrintHistoryEvent makeEvent(LivePrintHistoryState state, const QString &reason, double unixTime,
                                       std::optional<QString> attemptID = QStringLiteral("A1"),
                                       const QString &message = QStringLiteral("等待打印。"))
{
    return LivePrintHistoryEvent::make(state, reason, message, autoSnapshot(), std::nullopt, std::nullopt,
                                       std::move(attemptID), std::nullopt, HistoryTime::fromUnix(unixTime));
}

// The record as the store gives it back once it wrote it: each event with the id of its place.
inline LivePrintHistoryRecord withStoredEventIDs(LivePrintHistoryRecord record)
{
    for (qsizetype i = 0; i < record.events.size(); ++i)
        record.events[i].id = LivePrintHistoryRecord::storedEventID(record.id, i);
    return record;
}

// The reads see what was committed when they begin: these first let the writer run what was
// handed to it before (a record's first event is committed at once).
inline LivePrintHistoryStore::LoadResult loadSync(LivePrintHistoryStore &store, const QString &account,
                                                  const LivePrintHistoryStore::Filters &filters = {}, int limit = 1000,
                                                  int offset = 0)
{
    store.waitForIdle();
    return waitForTask(store.loaded(account, filters, limit, offset));
}

inline std::optional<LivePrintHistoryRecord> findSync(LivePrintHistoryStore &store, const QString &account,
                                                      const QString &id)
{
    store.waitForIdle();
    return waitForTask(store.found(account, id));
}

inline bool exportSync(LivePrintHistoryStore &store, const QString &account, const QString &destination,
                       const LivePrintHistoryStore::Filters &filters = {})
{
    std::promise<bool> promise;
    auto future = promise.get_future();
    store.exportHistory(account, filters, destination, [&promise](bool ok) { promise.set_value(ok); });
    return future.get();
}

// Holds the store's thread until released, so appends pile up without a drain in between.
class StoreThreadHold {
public:
    explicit StoreThreadHold(LivePrintHistoryStore &store)
    {
        std::promise<void> entered;
        auto started = entered.get_future();
        auto gate = m_gate.get_future().share();
        store.runOnWriterForTesting([&entered, gate] {
            entered.set_value();
            gate.wait();
        });
        started.wait();
    }
    ~StoreThreadHold() { release(); }
    void release()
    {
        if (!m_released)
            m_gate.set_value();
        m_released = true;
    }

private:
    std::promise<void> m_gate;
    bool m_released = false;
};
