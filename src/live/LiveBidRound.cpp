/*
 * Holds one bid round from collection to printing and emits changed() so that bound views follow.
 * add() gathers bids and moves the end time, and startPrinting() turns the collected bids into a
 * ranked round, which then lives apart from bids that arrive later. No timer runs here: the end
 * time is only stored, and the countdown shown moves only when a method is called.
 */
#include "LiveBidRound.h"

#include <algorithm>
#include <limits>

std::optional<LiveBidCandidate> LiveBidRound::top() const
{
    std::optional<LiveBidCandidate> best;
    for (const LiveBidCandidate &candidate : m_candidates) {
        // Strictly greater, so the earliest of equal bids stays on top, the same order
        // startPrinting() gives them.
        if (!best || candidate.value > best->value)
            best = candidate;
    }
    return best;
}

qsizetype LiveBidRound::waitingCount() const
{
    qsizetype count = m_candidates.size();
    if (m_printRound.index < m_printRound.candidates.size())
        count += m_printRound.candidates.size() - m_printRound.index;
    return count;
}

void LiveBidRound::add(LiveBidCandidate candidate, const QDateTime &now, int length)
{
    // Read before the append, or the new bid would be compared with itself. While a countdown runs
    // with a best of 50, another 50 leaves the end time alone and 51 moves it to now plus length.
    const auto previous = top();
    const double value = candidate.value;
    m_candidates.append(std::move(candidate));
    m_finished = false;
    if (!m_endsAt || !previous || value > previous->value) {
        m_endsAt = now.addSecs(length);
        m_countdown = length;
    }
    Q_EMIT changed();
}

QList<LiveComment> LiveBidRound::withdraw(const QString &commentId)
{
    QList<LiveComment> removed;
    // Backwards, so that takeAt() shifts no position still to be visited; the result is newest
    // first.
    for (qsizetype i = m_candidates.size() - 1; i >= 0; --i) {
        if (m_candidates[i].comment.id == commentId)
            removed.append(m_candidates.takeAt(i).comment);
    }
    if (!removed.isEmpty())
        Q_EMIT changed();
    return removed;
}

bool LiveBidRound::restart(const QDateTime &now, qint64 seconds)
{
    if (!m_endsAt)
        return false;
    const int length = int(std::clamp<qint64>(seconds, minimumLength, std::numeric_limits<int>::max()));
    m_endsAt = now.addSecs(length);
    m_countdown = length;
    Q_EMIT changed();
    return true;
}

void LiveBidRound::showCountdown(int seconds)
{
    m_countdown = seconds;
    Q_EMIT changed();
}

void LiveBidRound::stopCountdown(int length)
{
    m_endsAt.reset();
    m_countdown = length;
    Q_EMIT changed();
}

void LiveBidRound::setFinished(bool finished)
{
    m_finished = finished;
    Q_EMIT changed();
}

std::optional<QUuid> LiveBidRound::startPrinting()
{
    // A round still holding untried bids is resumed under its generation, and newer bids keep
    // waiting in m_candidates.
    const bool wasExhausted = m_printRound.isExhausted();
    if (wasExhausted) {
        QList<LiveBidCandidate> ranked = m_candidates;
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const LiveBidCandidate &a, const LiveBidCandidate &b) { return a.value > b.value; });
        m_printRound = LiveBidPrintRound{ranked, 0, QUuid::createUuid(), false};
    }
    if (m_printRound.isExhausted())
        return std::nullopt;
    m_printRound.isProcessing = true;
    if (wasExhausted)
        m_candidates.clear();
    Q_EMIT changed();
    return m_printRound.generation;
}

QList<LiveBidCandidate> LiveBidRound::clear(int length)
{
    QList<LiveBidCandidate> pending = m_candidates;
    for (qsizetype i = m_printRound.index; i < m_printRound.candidates.size(); ++i)
        pending.append(m_printRound.candidates[i]);
    m_candidates.clear();
    // The fresh round has a new generation, so one handed out earlier no longer matches.
    m_printRound = LiveBidPrintRound{};
    m_endsAt.reset();
    m_countdown = length;
    m_finished = false;
    Q_EMIT changed();
    return pending;
}
