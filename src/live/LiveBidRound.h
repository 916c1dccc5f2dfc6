#pragma once

// The bid round of automatic printing: the bids collected while the countdown runs, the ranked
// round being printed once it ends, and what the page shows of it. The decision engine drives it;
// the page's views bind its countdown. UI thread only.

#include "live/LiveComment.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

// The bid round being decided: the ranked bids, the one being printed or tried next, its identity.
struct LiveBidPrintRound {
    QList<LiveBidCandidate> candidates;
    qsizetype index = 0;
    QUuid generation = QUuid::createUuid();
    bool isProcessing = false;
    bool isExhausted() const { return index >= candidates.size(); }
};

class LiveBidRound : public QObject {
    Q_OBJECT
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    Q_PROPERTY(bool running READ isRunning NOTIFY changed)
    Q_PROPERTY(bool finished READ isFinished NOTIFY changed)
public:
    static constexpr int minimumLength = 5;

    explicit LiveBidRound(QObject *parent = nullptr) : QObject(parent) {}

    const QList<LiveBidCandidate> &candidates() const { return m_candidates; }
    std::optional<LiveBidCandidate> top() const;
    const std::optional<QDateTime> &endsAt() const { return m_endsAt; }
    bool isRunning() const { return m_endsAt.has_value(); }
    int countdown() const { return m_countdown; }
    bool isFinished() const { return m_finished; }
    LiveBidPrintRound &printRound() { return m_printRound; }
    const LiveBidPrintRound &printRound() const { return m_printRound; }
    // Bids collected plus those of the printed round not tried yet.
    qsizetype waitingCount() const;

    // A new bid: the countdown starts, or starts again from `length` when it tops the best bid.
    void add(LiveBidCandidate candidate, const QDateTime &now, int length);
    // Takes the collected bids of a comment out (the round being printed keeps its positions).
    QList<LiveComment> withdraw(const QString &commentId);
    // The running countdown waits `seconds` from now (at least 5); false when none runs.
    bool restart(const QDateTime &now, qint64 seconds);
    void showCountdown(int seconds);
    // The countdown ended: nothing runs and it shows `length` again.
    void stopCountdown(int length);
    void setFinished(bool finished);
    // Ranks the collected bids into a new printed round when the last one is done, and marks the
    // round as being printed; its generation, or nothing when there is nothing to print.
    std::optional<QUuid> startPrinting();
    // Drops everything; the bids that were still waiting come back.
    QList<LiveBidCandidate> clear(int length);

Q_SIGNALS:
    void changed();

private:
    QList<LiveBidCandidate> m_candidates;
    LiveBidPrintRound m_printRound;
    std::optional<QDateTime> m_endsAt;
    bool m_finished = false;
    int m_countdown = minimumLength;
};
