#pragma once

// The nine-grid round of automatic printing: the first successful print starts a shared window in
// which the same content (in any order of its parts) prints only once; when the window ends every
// content may print again. The decision engine drives it; the page's views bind its countdown.
// UI thread only.

#include "live/LiveComment.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <optional>

class LiveNineGridRound : public QObject {
    Q_OBJECT
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    Q_PROPERTY(bool running READ isRunning NOTIFY changed)
    Q_PROPERTY(int printedCount READ printedCount NOTIFY changed)
public:
    explicit LiveNineGridRound(QObject *parent = nullptr) : QObject(parent) {}

    const QList<LiveNineGridEntry> &entries() const { return m_entries; }
    int printedCount() const { return int(m_entries.size()); }
    const std::optional<QDateTime> &endsAt() const { return m_endsAt; }
    bool isRunning() const { return m_endsAt.has_value(); }
    int countdown() const { return m_countdown; }
    // The content (normalized key) was printed in this round.
    bool contains(const QString &normalizedKey) const;

    // A printed content joins the round; the first one starts a window of `windowSeconds` (at least 1).
    void markPrinted(const QString &key, const QString &normalizedKey, const QDateTime &now, int windowSeconds);
    void end();
    // Ends the round when its window is over; true when it ended.
    bool expireIfDue(const QDateTime &now);
    // The running window lasts `seconds` from now (at least 1); false when none runs.
    bool restart(const QDateTime &now, qint64 seconds);
    void showCountdown(int seconds);

Q_SIGNALS:
    void changed();

private:
    QList<LiveNineGridEntry> m_entries;
    std::optional<QDateTime> m_endsAt;
    int m_countdown = 0;
};
