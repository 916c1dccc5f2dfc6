#pragma once

#include "LivePrintHistoryModels.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <optional>

// Notices live prints that stop making progress: a key that saw no progress stage for 180 s
// while its print holds a pipeline or queue slot is reported once. It never reads the clock;
// every time comes from the caller. Safe from any thread.
class LivePrintProgressWatchdog {
public:
    struct Stalled {
        QString messageID;
        std::optional<QString> attemptID;
        bool operator==(const Stalled &) const = default;
    };

    static constexpr double stallSeconds = 180;
    static constexpr int capacity = 1200;

    void stage(const QString &stage, const QString &id, const std::optional<QString> &attemptID, HistoryTime now);
    QList<Stalled> stalled(HistoryTime now);
    void clear(const QString &id);
    void reset();
    // Every print still tracked starts its wait again at `now` (a time it could not progress, such
    // as while its history could not be written, is not its own stall).
    void restartClocks(HistoryTime now);
    // Tests.
    int trackedCount() const;

private:
    struct Progress {
        std::optional<QString> attemptID;
        HistoryTime time;
        bool reported = false;
    };
    mutable QMutex m_lock;
    QHash<QString, Progress> m_active;
};
