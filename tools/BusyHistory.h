// A busy merchant's print history, written through the application's own store: one order a
// second, 1 in 100 failed; half of those printed again from their row (a record of its own naming
// the failed one), one in five of them through a retry that failed first. Shared by the history
// benchmark and the fill tool, so the walked history is the measured one.
#pragma once

#include "printing/history/LivePrintHistoryStore.h"

namespace BusyHistory {

inline LivePrintHistorySnapshot snapshot()
{
    LivePrintHistorySnapshot s = LivePrintHistorySnapshot::empty();
    s.mode = QStringLiteral("auto");
    s.lightPriority = true;
    s.delaySeconds = 5;
    s.rules = {QStringLiteral("1号 两件"), QStringLiteral("2号 三件")};
    return s;
}

inline LivePrintHistoryEvent outcome(LivePrintHistoryState state, const QString &reason, HistoryTime time)
{
    return LivePrintHistoryEvent::make(state, reason, QStringLiteral("已处理。"), snapshot(), std::nullopt, std::nullopt,
                                       QStringLiteral("ATTEMPT-1"), std::nullopt, time);
}

// The order `index` of `orders`, received `orders - index` seconds before `end`.
inline LivePrintHistoryRecord record(const QString &id, int index, int orders, HistoryTime end)
{
    LivePrintHistoryRecord r;
    r.id = id;
    r.sessionID = QStringLiteral("session-%1").arg(index / 5000);
    r.received = end.addSeconds(-double(orders - index));
    r.user = QStringLiteral("观众%1").arg(index);
    r.content = QStringLiteral("%1号 两件").arg(index % 97);
    r.fan = index % 3 == 0;
    r.roomID = QStringLiteral("room-1");
    r.roomName = QStringLiteral("一号直播间");
    return r;
}

// The sessions are numbered `session-<index / 5000>`.
inline void write(LivePrintHistoryStore &store, const QString &account, int orders)
{
    const HistoryTime end = HistoryTime::now();
    const auto append = [&](const LivePrintHistoryRecord &r, LivePrintHistoryState state, const QString &reason) {
        store.append(account, r, outcome(LivePrintHistoryState::waiting, QStringLiteral("received"), r.received));
        store.append(account, r, outcome(state, reason, r.received.addSeconds(0.5)));
    };
    int failed = 0;
    for (int i = 0; i < orders; ++i) {
        const LivePrintHistoryRecord r = record(QStringLiteral("o%1").arg(i), i, orders, end);
        if (i % 100 != 37) {
            append(r, LivePrintHistoryState::sent, QStringLiteral("sent"));
        } else {
            append(r, LivePrintHistoryState::failed, QStringLiteral("print_failed"));
            if (failed++ % 2 == 0) {
                QString related = r.id;
                if (failed % 5 == 1) {
                    LivePrintHistoryRecord first = record(QStringLiteral("retry-a-%1").arg(i), i, orders, end);
                    first.received = r.received.addSeconds(0.7);
                    first.relatedRecordID = related;
                    append(first, LivePrintHistoryState::failed, QStringLiteral("print_failed"));
                    related = first.id;
                }
                LivePrintHistoryRecord retry = record(QStringLiteral("retry-%1").arg(i), i, orders, end);
                retry.received = r.received.addSeconds(0.9);
                retry.relatedRecordID = related;
                append(retry, LivePrintHistoryState::sent, QStringLiteral("sent"));
            }
        }
        // The store's buffer is bounded: the writer catches up now and then.
        if (i % 2000 == 1999)
            store.flush();
    }
    store.flush();
}

} // namespace BusyHistory
