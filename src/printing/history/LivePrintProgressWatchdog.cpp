/*
 * Tracks live prints by message id, with the time of their latest progress stage, in one hash
 * under one mutex. Stage reports add, refresh or remove entries, and the stall query compares each
 * entry's time with the caller's `now` and marks what it returns, so one silence is returned once.
 */
#include "LivePrintProgressWatchdog.h"

#include <QSet>

#include <algorithm>

namespace {
// Waiting for a slot is not a stall: these end the tracking until the slot is obtained.
const QSet<QString> &stopStages()
{
    static const QSet<QString> stages = {QStringLiteral("pipeline_enter"), QStringLiteral("queue_enter"),
                                         QStringLiteral("batch_complete")};
    return stages;
}

const QSet<QString> &progressStages()
{
    static const QSet<QString> stages = {
        QStringLiteral("pipeline_acquired"), QStringLiteral("api_started"),      QStringLiteral("api_completed"),
        QStringLiteral("queue_acquired"),    QStringLiteral("encode_started"),   QStringLiteral("encoded"),
        QStringLiteral("usb_send_started"),  QStringLiteral("usb_sent"),         QStringLiteral("driver_sent")};
    return stages;
}
} // namespace

void LivePrintProgressWatchdog::stage(const QString &stage, const QString &id, const std::optional<QString> &attemptID,
                                      HistoryTime now)
{
    QMutexLocker locker(&m_lock);
    if (stopStages().contains(stage)) {
        m_active.remove(id);
        return;
    }
    if (!progressStages().contains(stage))
        return;
    const auto existing = m_active.constFind(id);
    const bool exists = existing != m_active.constEnd();
    // The mark carries over only within the same attempt: a late stage of a reported attempt
    // refreshes its time but does not get it reported again, while a new attempt id starts
    // unmarked. It is read before insert(), which may invalidate the iterator.
    const bool reported = exists && existing->attemptID == attemptID ? existing->reported : false;
    // At 1200 entries a new id is dropped; tracked ids still refresh.
    if (!exists && m_active.size() >= capacity)
        return;
    m_active.insert(id, Progress{attemptID, now, reported});
}

QList<LivePrintProgressWatchdog::Stalled> LivePrintProgressWatchdog::stalled(HistoryTime now)
{
    QMutexLocker locker(&m_lock);
    QList<Stalled> result;
    for (auto it = m_active.begin(); it != m_active.end(); ++it) {
        // A silence of exactly 180 s already counts as a stall.
        if (it->reported || now.secondsSince(it->time) < stallSeconds)
            continue;
        it->reported = true;
        result.append({it.key(), it->attemptID});
    }
    return result;
}

void LivePrintProgressWatchdog::clear(const QString &id)
{
    QMutexLocker locker(&m_lock);
    m_active.remove(id);
}

void LivePrintProgressWatchdog::restartClocks(HistoryTime now)
{
    QMutexLocker locker(&m_lock);
    // std::max keeps a later time, so no clock moves backwards. Reported marks stay set.
    for (Progress &progress : m_active)
        progress.time = std::max(progress.time, now);
}

void LivePrintProgressWatchdog::reset()
{
    QMutexLocker locker(&m_lock);
    m_active.clear();
}

int LivePrintProgressWatchdog::trackedCount() const
{
    QMutexLocker locker(&m_lock);
    return int(m_active.size());
}
