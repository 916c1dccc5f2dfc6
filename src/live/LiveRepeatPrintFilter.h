#pragma once

// Recent accepted prints per commenter, so a repeated order within the filter's window is skipped.
// The decision engine asks it before a print and tells it after one. UI thread only.

#include <QDateTime>
#include <QHash>
#include <QString>

class LiveRepeatPrintFilter {
public:
    // Forgets the prints older than `interval` seconds, then: has this commenter printed (the
    // same amount, when `onlySameNumber`) within it?
    bool shouldFilter(const QString &userID, const QString &amount, bool onlySameNumber, double interval,
                      const QDateTime &now);
    void record(const QString &userID, const QString &amount, const QDateTime &now);
    void clear() { m_recentByUser.clear(); }
    // The commenters with a print still remembered.
    qsizetype userCount() const { return m_recentByUser.size(); }

private:
    // user id → trimmed amount → time of its last print
    QHash<QString, QHash<QString, QDateTime>> m_recentByUser;
};
