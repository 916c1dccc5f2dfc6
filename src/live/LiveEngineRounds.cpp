// The engine's rounds: the repeat filter, the nine-grid round, the bid round and the ticker that
// drives them, and the settings dialog's restarts.

#include "LiveDecisionEngine.h"
#include "LiveEngineInternal.h"

#include "platform/Sha256.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QScopeGuard>
#include <algorithm>
#include <limits>

using namespace LiveEngineTexts;
using namespace LiveEngineRules;

// The filter compares amounts as the merchant reads them: rows that differ only by what draws
// nothing are the same number.
bool LiveDecisionEngine::shouldSkipRepeatFilter(const LiveComment &comment, const QString &amount)
{
    const LivePrintSettings &s = m_state.settings;
    if (!s.repeatFilterEnabled)
        return false;
    // The amount must be normalized here exactly as in markRecentPrinted; otherwise a repeat would
    // not be recognized by its number.
    return m_state.repeatFilter.shouldFilter(comment.danmuUserId, TextRules::asRead(amount),
                                             s.repeatFilterSameNumberOnly, double(s.repeatFilterSeconds),
                                             m_services.clock.now());
}

void LiveDecisionEngine::markRecentPrinted(const LiveComment &comment, const QString &amount)
{
    // Nothing is remembered while the filter is off, so turning it on does not hold back orders
    // for labels printed before that.
    if (m_state.settings.repeatFilterEnabled)
        m_state.repeatFilter.record(comment.danmuUserId, TextRules::asRead(amount), m_services.clock.now());
}

QString LiveDecisionEngine::repeatRefusedKey(const QString &commentId)
{
    // The fixed prefix keeps these keys apart from hashes of the bare comment id. Changing it
    // changes each key, and marks noted under the old keys would no longer be found.
    return Sha256::hex((u"mark:repeat:c:"_qs + commentId).toUtf8());
}

void LiveDecisionEngine::markNineGridPrinted(const QString &key, const QString &normalizedKey)
{
    LiveRoomState &state = m_state;
    if (!state.settings.nineGridModeEnabled || key.isEmpty() || normalizedKey.isEmpty())
        return;
    // Ends an overdue round first. Without this, a label printed after the window closed but
    // before the next tick would be counted into the old round.
    expireNineGridRoundIfNeeded();
    state.nineGridRound.markPrinted(key, normalizedKey, m_services.clock.now(), state.settings.nineGridWindowSeconds);
    Q_EMIT state.engineChanged();
}

void LiveDecisionEngine::endNineGridRound()
{
    m_state.nineGridRound.end();
    Q_EMIT m_state.engineChanged();
}

void LiveDecisionEngine::expireNineGridRoundIfNeeded()
{
    // Announces a change only when a round really ended, so the check can be made often without
    // redrawing anything.
    if (m_state.nineGridRound.expireIfDue(m_services.clock.now()))
        Q_EMIT m_state.engineChanged();
}

// ---------------------------------------------------------------- bids and the ticker

void LiveDecisionEngine::addBidCandidate(const LiveComment &comment, double value)
{
    LiveRoomState &state = m_state;
    state.bidRound.add({QUuid::createUuid(), comment, value, TextRules::trimmed(comment.content)},
                       m_services.clock.now(), state.bidRoundLength());
    Q_EMIT state.engineChanged();
    // The waiting state matters later: dropBidRound records a cancellation only for bids whose
    // visible state is still waiting.
    recordDecision(comment, State::waiting, rBidWaiting, mBidWaiting);
}

// Decides whether a bid may enter the round, by asking first for its stored label and then for its
// mark. The merchant can answer, switch modes or change rooms during each wait, so the conditions
// are tested again once both answers are in. The comment is taken by value because the coroutine
// outlives the caller's expression.
QCoro::Task<bool> LiveDecisionEngine::isNewBid(LiveComment comment)
{
    // The engine may be destroyed while this is suspended. The guard is therefore tested after
    // each wait, before any member or the state reference is used.
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    // Taken before the first wait and compared afterwards: a different value means the comment
    // belongs to a context that has since been replaced.
    const QUuid generation = state.liveCommentContextGeneration;
    auto loading = loadLabels(comment.printBatchId);
    const bool loaded = co_await std::move(loading);
    if (!guard)
        co_return false;
    auto knowing = knownLabel(comment, loaded);
    const LivePrintStoredLabel label = co_await std::move(knowing);
    if (!guard)
        co_return false;
    auto marking = knownMark(comment, loaded);
    const std::optional<OrderMark> mark = co_await std::move(marking);
    if (!guard)
        co_return false;
    // The merchant's "don't print" came meanwhile.
    if (m_withdrawn.contains(comment.id)) {
        m_awaitingHistory.remove(comment.id);
        recordDecision(comment, State::skipped, rCancelled, mNotPrintedAsAnswered);
        co_return false;
    }
    if (state.liveCommentContextGeneration != generation || !state.isAutomatic() || !state.settings.bidModeEnabled
        || !state.batchMatches(comment)) {
        m_awaitingHistory.remove(comment.id);
        recordDecision(comment, State::skipped, rCancelled, mIntakeCancelled);
        co_return false;
    }
    // When the history cannot say, the bid is neither accepted nor refused but put aside to be
    // asked about again. Treating it as new could print a second label.
    if (label == LivePrintStoredLabel::unreadable || mark == OrderMark::unknown) {
        waitForHistory(comment, false);
        co_return false;
    }
    m_awaitingHistory.remove(comment.id);
    // A platform that sends its last messages again after a reconnect sends the last round's bids
    // with them: such a bid neither tops the new round nor starts its countdown again.
    co_return nameEarlierDecision(comment, label, mark) == Earlier::none;
}

// Joins all the settings that matter to the ticker into one string, so a single comparison tells
// whether the running one still fits. A new setting that the ticker depends on has to be added
// here, or changing it will not restart the loop.
QString LiveDecisionEngine::autoModeTickerKey() const
{
    const LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    return QStringList{LivePrintModes::toString(state.printMode()),
                       QString::number(int(state.socketStatus)),
                       s.uniqueMode ? u"unique"_qs : u"normal"_qs,
                       s.bidModeEnabled ? u"bid"_qs : u"no-bid"_qs,
                       s.nineGridModeEnabled ? u"nine"_qs : u"no-nine"_qs,
                       s.lightPriorityModeEnabled ? u"light-priority"_qs : u"no-light-priority"_qs,
                       QString::number(s.lightPriorityDelaySeconds),
                       QString::number(s.bidWaitSeconds),
                       QString::number(s.nineGridWindowSeconds)}
        .join(u'|');
}

void LiveDecisionEngine::refreshAutoModeTicker()
{
    const QString key = autoModeTickerKey();
    // Calling this repeatedly is harmless: with an unchanged key the running loop keeps its
    // rhythm. A loop that ended by itself leaves its token behind, but the socket status and both
    // round modes are part of the key, so their next change starts a new one.
    if (m_tickerTask && key == m_tickerKey)
        return;
    stopAutoModeTicker();
    m_tickerKey = key;
    CancellationToken token;
    m_tickerTask = token;
    // The task is not awaited. With QCoro, dropping the task object does not stop the coroutine;
    // the token is what ends it.
    auto task = runAutoModeTicker(token);
}

void LiveDecisionEngine::stopAutoModeTicker()
{
    if (m_tickerTask) {
        m_tickerTask->cancel();
        // Forgetting the token lets the next refresh start a loop even when the key is the same.
        m_tickerTask.reset();
    }
}

QCoro::Task<> LiveDecisionEngine::runAutoModeTicker(CancellationToken token)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    // Evaluated anew on each lap, so the loop also ends when the connection drops or both round
    // modes are turned off, without being cancelled.
    const auto running = [&] {
        return state.isAutomatic() && state.socketStatus == LiveSocketStatus::Open
            && (state.settings.bidModeEnabled || state.settings.nineGridModeEnabled);
    };
    if (!running())
        co_return;
    // With no round running the display shows the full length a bid round would have, while the
    // nine-grid display below shows 0.
    if (state.settings.bidModeEnabled && !state.bidRound.isRunning())
        state.bidRound.showCountdown(state.bidRoundLength());
    if (state.settings.nineGridModeEnabled && !state.nineGridRound.isRunning())
        state.nineGridRound.showCountdown(0);
    Q_EMIT state.engineChanged();
    while (!token.isCancelled() && running()) {
        auto wait = m_services.clock.sleep(kTickMs, token);
        const bool slept = co_await std::move(wait);
        // The guard comes first, because after the engine's destruction neither the state nor the
        // services may be touched.
        if (!guard || !slept || token.isCancelled())
            co_return;
        auto tick = tickAutoMode();
        co_await std::move(tick);
        if (!guard)
            co_return;
    }
}

void LiveDecisionEngine::startFinalizeBidRound()
{
    // Started without waiting, so the countdown goes on while a label prints. The isProcessing
    // flag keeps a later tick from starting a second pass.
    auto task = finalizeBidRound();
}

QCoro::Task<> LiveDecisionEngine::tickAutoMode()
{
    LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    const QDateTime now = m_services.clock.now();
    LiveBidRound &bids = state.bidRound;
    // Bids left over from an interrupted or deferred print round come first. Until they are used
    // up, each tick tries them again and returns early, so neither a newer bid countdown nor the
    // nine-grid one is handled.
    if (s.bidModeEnabled && !bids.printRound().isExhausted()) {
        if (canDrainAutomaticPrint() && !bids.printRound().isProcessing)
            startFinalizeBidRound();
        co_return;
    }
    if (s.bidModeEnabled && bids.endsAt()) {
        const qint64 r = secondsUntil(now, *bids.endsAt());
        // With 2300 ms left the countdown shows 3; from 0 ms on the round is due.
        if (r >= 1) {
            bids.showCountdown(int(r));
        } else if (canDrainAutomaticPrint()) {
            bids.stopCountdown(state.bidRoundLength());
            startFinalizeBidRound();
        } else {
            // The round is over but nothing can be printed yet. The display stays at 0 and the
            // next tick asks again.
            bids.showCountdown(0);
        }
        Q_EMIT state.engineChanged();
        co_return;
    }
    LiveNineGridRound &nineGrid = state.nineGridRound;
    if (s.nineGridModeEnabled && nineGrid.endsAt()) {
        const qint64 r = secondsUntil(now, *nineGrid.endsAt());
        if (r < 1) {
            // endNineGridRound announces the change itself, so the signal is sent explicitly just
            // in the other branch.
            endNineGridRound();
        } else {
            nineGrid.showCountdown(int(r));
            Q_EMIT state.engineChanged();
        }
    }
}

// Prints the bids of a finished round one after another until one of them has, or may have, a
// label. A refused bid gives way to the next, a deferred one pauses the round for a later tick,
// and the remaining bids are recorded as lost once the round is decided.
QCoro::Task<> LiveDecisionEngine::finalizeBidRound()
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveBidRound &bids = state.bidRound;
    if (!state.settings.bidModeEnabled || !state.isAutomatic() || bids.printRound().isProcessing)
        co_return;
    const std::optional<QUuid> started = bids.startPrinting();
    if (!started)
        co_return;
    // Identifies this round. Each lap and each return from a wait compares it with the current
    // generation, so a pass whose round was replaced does not change the new one.
    const QUuid token = *started;
    Q_EMIT state.engineChanged();
    while (true) {
        LiveBidPrintRound &round = bids.printRound();
        if (round.isExhausted() || round.generation != token) {
            // The flag is released by the pass that owns the round; clearing it for a newer
            // generation would let two passes run at once.
            if (round.generation == token)
                round.isProcessing = false;
            bids.setFinished(true);
            Q_EMIT state.engineChanged();
            co_return;
        }
        // Copied, because the candidate list may be cleared while the print below is awaited, and
        // a reference into it would dangle.
        const LiveBidCandidate candidate = round.candidates[round.index];
        if (!state.batchMatches(candidate.comment) || !state.settings.bidModeEnabled || !state.isAutomatic()) {
            if (round.generation == token)
                round.isProcessing = false;
            co_return;
        }
        auto accepting = tryAcceptAutoPrint(candidate.comment, candidate.rawAmount, candidate.rawAmount, false, token);
        const Outcome outcome = co_await std::move(accepting);
        if (!guard)
            co_return;
        LiveBidPrintRound &after = bids.printRound();
        if (after.generation != token)
            co_return;
        // Only a print of this round decides it: a bid decided before takes no part in it (see
        // isNewBid), and one refused now for an earlier label gives way to the next bid.
        if (labelMayExist(outcome)) {
            // The record of the winning bid, linked from each losing one so the history can show
            // what decided the round.
            const QString related = m_services.history.recordID(candidate.comment.id);
            // Marked with their batch's label keys, so that a lost bid sent again never prints by itself.
            QHash<QString, QStringList> lost;
            // Starts just after the deciding bid. With four candidates and the one at index 1
            // printed, those at 2 and 3 are recorded as lost, while the one at 0 keeps the refusal
            // it got earlier.
            for (qsizetype i = after.index + 1; i < after.candidates.size(); ++i) {
                const LiveComment &bid = after.candidates[i].comment;
                recordDecision(bid, State::skipped, rBidRoundDecided, mBidRoundDecided, std::nullopt, related);
                lost[bid.printBatchId].append(bid.id);
            }
            for (auto it = lost.cbegin(); it != lost.cend(); ++it)
                noteMarks(it.value(), it.key(), OrderMark::lostRound);
            // An empty list counts as exhausted, so tickAutoMode does not take the round up again.
            after.candidates.clear();
            after.index = 0;
            after.isProcessing = false;
            bids.setFinished(true);
            Q_EMIT state.engineChanged();
            co_return;
        }
        // The index stays where it is, so the round is not exhausted and tickAutoMode starts it
        // again with this same bid once printing is possible.
        if (outcome == Outcome::deferred) {
            after.isProcessing = false;
            bids.setFinished(false);
            Q_EMIT state.engineChanged();
            co_return;
        }
        ++after.index;
    }
}

void LiveDecisionEngine::clearBidRound() { dropBidRound(false); }

// Empties the round and tells the history why. With `declined` the merchant refused the bids, so
// they are withdrawn and marked not to print; without it the round just ended, as on a change of
// mode, and no mark is left.
void LiveDecisionEngine::dropBidRound(bool declined)
{
    LiveRoomState &state = m_state;
    const QList<LiveBidCandidate> pending = state.bidRound.clear(state.bidRoundLength());
    QHash<QString, QStringList> dropped;
    for (const LiveBidCandidate &bid : pending) {
        m_awaitingHistory.remove(bid.comment.id);
        // A bid already being printed is left alone here, because its record has to follow what
        // becomes of the label.
        if (state.printingCommentIds.contains(bid.comment.id))
            continue;
        // A bid that already has a decision keeps it; overwriting it would turn a printed or
        // refused order into a cancelled one.
        if (m_services.history.visibleState(bid.comment.id) != State::waiting)
            continue;
        if (!declined) {
            recordDecision(bid.comment, State::skipped, rCancelled, mBidCancelled);
            continue;
        }
        // The merchant's answer, not a changed mode: the winner still being decided ends so too.
        m_withdrawn.insert(bid.comment.id);
        recordDecision(bid.comment, State::skipped, rCancelled, mNotPrintedAsAnswered);
        dropped[bid.comment.printBatchId].append(bid.comment.id);
    }
    // Marks are noted once per batch, after the loop, since each batch has its own label keys.
    for (auto it = dropped.cbegin(); it != dropped.cend(); ++it)
        noteMarks(it.value(), it.key(), OrderMark::notToPrint);
    Q_EMIT state.engineChanged();
}

void LiveDecisionEngine::applySettingsChange()
{
    LiveRoomState &state = m_state;
    // Running rounds start over with the new lengths before the ticker is refreshed, so its next
    // tick counts towards the new end.
    restartBidRoundIfRunning(state.bidRoundLength());
    restartNineGridRoundIfRunning(state.settings.nineGridWindowSeconds);
    // Clearing the memory on switching off keeps old prints from filtering orders when the filter
    // is turned on again.
    if (!state.settings.repeatFilterEnabled)
        state.repeatFilter.clear();
    if (!state.settings.lightPriorityModeEnabled)
        state.lightPriorityQueue().releaseDelays(m_services.clock.now());
    Q_EMIT state.engineChanged();
    refreshAutoModeTicker();
}

void LiveDecisionEngine::releaseLightPriorityDelays()
{
    m_state.lightPriorityQueue().releaseDelays(m_services.clock.now());
    Q_EMIT m_state.engineChanged();
    // Runs after the release, so that the scheduling sees the orders as due now.
    scheduleLightPriorityPrintsIfNeeded();
}

bool LiveDecisionEngine::restartBidRoundIfRunning(qint64 seconds)
{
    // Changes nothing and returns false when no round is running; a new length then applies from
    // the next round.
    if (!m_state.bidRound.restart(m_services.clock.now(), seconds))
        return false;
    Q_EMIT m_state.engineChanged();
    refreshAutoModeTicker();
    return true;
}

bool LiveDecisionEngine::restartNineGridRoundIfRunning(qint64 seconds)
{
    if (!m_state.nineGridRound.restart(m_services.clock.now(), seconds))
        return false;
    Q_EMIT m_state.engineChanged();
    refreshAutoModeTicker();
    return true;
}

void LiveDecisionEngine::clearRepeatFilter() { m_state.repeatFilter.clear(); }

void LiveDecisionEngine::clearLastUniqueKey() { m_state.lastUniqueKey.clear(); }

// Ends what automatic printing still had pending. The bids are dropped through clearBidRound, so
// they are recorded as cancelled and not marked as refused by the merchant.
void LiveDecisionEngine::resetForManualPrinting()
{
    cancelPendingLightPriorityPrints();
    resetLiveCommentContextTracking();
    LiveRoomState &state = m_state;
    state.lastUniqueKey.clear();
    state.repeatFilter.clear();
    clearBidRound();
    endNineGridRound();
    // Counted last, after the queue and the rounds have been emptied; earlier it could still
    // include orders that are dropped here.
    state.autoQueueCount = state.computeAutoQueueCount();
    Q_EMIT state.engineChanged();
}
