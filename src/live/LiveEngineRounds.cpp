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

bool LiveDecisionEngine::shouldSkipRepeatFilter(const LiveDanmuComment &comment, const QString &amount)
{
    const LivePrintSettings &s = m_state.settings;
    if (!s.repeatFilterEnabled)
        return false;
    return m_state.repeatPrintFilter.shouldFilter(comment.danmuUserId, amount, s.repeatFilterSameNumberOnly,
                                                  double(s.repeatFilterSeconds), m_services.clock.now());
}

void LiveDecisionEngine::markRecentPrinted(const LiveDanmuComment &comment, const QString &amount)
{
    if (m_state.settings.repeatFilterEnabled)
        m_state.repeatPrintFilter.record(comment.danmuUserId, amount, m_services.clock.now());
}

void LiveDecisionEngine::markNineGridPrinted(const QString &key, const QString &normalizedKey)
{
    LiveRoomState &state = m_state;
    if (!state.settings.nineGridModeEnabled || key.isEmpty() || normalizedKey.isEmpty())
        return;
    expireNineGridRoundIfNeeded();
    const QDateTime now = m_services.clock.now();
    if (!state.nineGridRoundEndsAt) {
        const int window = std::max(1, state.settings.nineGridWindowSeconds);
        state.nineGridPrintedEntries.clear();
        state.nineGridRoundEndsAt = now.addSecs(window);
        state.nineGridCountdownValue = window;
    }
    const bool known = std::any_of(state.nineGridPrintedEntries.begin(), state.nineGridPrintedEntries.end(),
                                   [&](const LiveNineGridEntry &entry) { return entry.normalizedKey == normalizedKey; });
    if (!known)
        state.nineGridPrintedEntries.append({QUuid::createUuid(), key, normalizedKey, now});
    Q_EMIT state.engineChanged();
}

void LiveDecisionEngine::endNineGridRound()
{
    m_state.nineGridRoundEndsAt.reset();
    m_state.nineGridCountdownValue = 0;
    m_state.nineGridPrintedEntries.clear();
    Q_EMIT m_state.engineChanged();
}

void LiveDecisionEngine::expireNineGridRoundIfNeeded()
{
    if (m_state.nineGridRoundEndsAt && *m_state.nineGridRoundEndsAt <= m_services.clock.now())
        endNineGridRound();
}

// ---------------------------------------------------------------- bids and the ticker

void LiveDecisionEngine::addBidCandidate(const LiveDanmuComment &comment, double value)
{
    LiveRoomState &state = m_state;
    const auto previous = state.bidTopCandidate();
    state.bidCandidates.append({QUuid::createUuid(), comment, value, TextRules::trimmed(comment.content)});
    state.bidRoundFinished = false;
    if (!state.bidRoundEndsAt || !previous || value > previous->value) {
        const int w = state.bidRoundLength();
        state.bidRoundEndsAt = m_services.clock.now().addSecs(w);
        state.bidCountdownView = w;
    }
    Q_EMIT state.engineChanged();
    recordDecision(comment, State::waiting, rBidWaiting, mBidWaiting);
}

QString LiveDecisionEngine::autoModeTickerKey() const
{
    const LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    return QStringList{LivePrintModes::toString(state.printMode),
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
    if (m_tickerTask && key == m_tickerKey)
        return;
    stopAutoModeTicker();
    m_tickerKey = key;
    CancellationToken token;
    m_tickerTask = token;
    auto task = runAutoModeTicker(token);
}

void LiveDecisionEngine::stopAutoModeTicker()
{
    if (m_tickerTask) {
        m_tickerTask->cancel();
        m_tickerTask.reset();
    }
}

QCoro::Task<> LiveDecisionEngine::runAutoModeTicker(CancellationToken token)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    const auto running = [&] {
        return state.isAutomatic() && state.socketStatus == LiveSocketStatus::open
            && (state.settings.bidModeEnabled || state.settings.nineGridModeEnabled);
    };
    if (!running())
        co_return;
    if (state.settings.bidModeEnabled && !state.bidRoundEndsAt)
        state.bidCountdownView = state.bidRoundLength();
    if (state.settings.nineGridModeEnabled && !state.nineGridRoundEndsAt)
        state.nineGridCountdownValue = 0;
    Q_EMIT state.engineChanged();
    while (!token.isCancelled() && running()) {
        auto wait = m_services.clock.sleep(kTickMs, token);
        const bool slept = co_await std::move(wait);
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
    auto task = finalizeBidRound();
}

QCoro::Task<> LiveDecisionEngine::tickAutoMode()
{
    LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    const QDateTime now = m_services.clock.now();
    if (s.bidModeEnabled && !state.bidPrintRound.isExhausted()) {
        if (canDrainAutomaticPrint() && !state.bidPrintRound.isProcessing)
            startFinalizeBidRound();
        co_return;
    }
    if (s.bidModeEnabled && state.bidRoundEndsAt) {
        const qint64 r = secondsUntil(now, *state.bidRoundEndsAt);
        if (r >= 1) {
            state.bidCountdownView = int(r);
        } else if (canDrainAutomaticPrint()) {
            state.bidRoundEndsAt.reset();
            state.bidCountdownView = state.bidRoundLength();
            startFinalizeBidRound();
        } else {
            state.bidCountdownView = 0;
        }
        Q_EMIT state.engineChanged();
        co_return;
    }
    if (s.nineGridModeEnabled && state.nineGridRoundEndsAt) {
        const qint64 r = secondsUntil(now, *state.nineGridRoundEndsAt);
        if (r < 1) {
            endNineGridRound();
        } else {
            state.nineGridCountdownValue = int(r);
            Q_EMIT state.engineChanged();
        }
    }
}

QCoro::Task<> LiveDecisionEngine::finalizeBidRound()
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    if (!state.settings.bidModeEnabled || !state.isAutomatic() || state.bidPrintRound.isProcessing)
        co_return;
    const bool wasExhausted = state.bidPrintRound.isExhausted();
    if (wasExhausted) {
        QList<LiveBidCandidate> ranked = state.bidCandidates;
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const LiveBidCandidate &a, const LiveBidCandidate &b) { return a.value > b.value; });
        state.bidPrintRound = LiveBidPrintRound{ranked, 0, QUuid::createUuid(), false};
    }
    if (state.bidPrintRound.isExhausted())
        co_return;
    state.bidPrintRound.isProcessing = true;
    const QUuid token = state.bidPrintRound.generation;
    if (wasExhausted)
        state.bidCandidates.clear();
    Q_EMIT state.engineChanged();
    while (true) {
        LiveBidPrintRound &round = state.bidPrintRound;
        if (round.isExhausted() || round.generation != token) {
            state.bidRoundFinished = true;
            if (round.generation == token)
                round.isProcessing = false;
            Q_EMIT state.engineChanged();
            co_return;
        }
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
        LiveBidPrintRound &after = state.bidPrintRound;
        if (after.generation != token)
            co_return;
        if (labelMayExist(outcome)) {
            const QString related = m_services.history.recordID(candidate.comment.id);
            for (qsizetype i = after.index + 1; i < after.candidates.size(); ++i)
                recordDecision(after.candidates[i].comment, State::skipped, rBidRoundDecided, mBidRoundDecided,
                               std::nullopt, related);
            after.candidates.clear();
            after.index = 0;
            state.bidRoundFinished = true;
            after.isProcessing = false;
            Q_EMIT state.engineChanged();
            co_return;
        }
        if (outcome == Outcome::deferred) {
            state.bidRoundFinished = false;
            after.isProcessing = false;
            Q_EMIT state.engineChanged();
            co_return;
        }
        ++after.index;
    }
}

void LiveDecisionEngine::clearBidRound()
{
    LiveRoomState &state = m_state;
    QList<LiveBidCandidate> pending = state.bidCandidates;
    for (qsizetype i = state.bidPrintRound.index; i < state.bidPrintRound.candidates.size(); ++i)
        pending.append(state.bidPrintRound.candidates[i]);
    for (const LiveBidCandidate &bid : std::as_const(pending)) {
        if (state.printingCommentIds.contains(bid.comment.id))
            continue;
        if (m_services.history.visibleState(bid.comment.id) == State::waiting)
            recordDecision(bid.comment, State::skipped, rCancelled, mBidCancelled);
    }
    state.bidCandidates.clear();
    state.bidPrintRound = LiveBidPrintRound{};
    state.bidRoundEndsAt.reset();
    state.bidCountdownView = state.bidRoundLength();
    state.bidRoundFinished = false;
    Q_EMIT state.engineChanged();
}

void LiveDecisionEngine::applySettingsChange()
{
    LiveRoomState &state = m_state;
    restartBidRoundIfRunning(state.bidRoundLength());
    restartNineGridRoundIfRunning(state.settings.nineGridWindowSeconds);
    if (!state.settings.repeatFilterEnabled)
        state.repeatPrintFilter = {};
    if (!state.settings.lightPriorityModeEnabled)
        state.lightPriorityQueue().releaseDelays(m_services.clock.now());
    Q_EMIT state.engineChanged();
    refreshAutoModeTicker();
}

void LiveDecisionEngine::releaseLightPriorityDelays()
{
    m_state.lightPriorityQueue().releaseDelays(m_services.clock.now());
    Q_EMIT m_state.engineChanged();
    scheduleLightPriorityPrintsIfNeeded();
}

bool LiveDecisionEngine::restartBidRoundIfRunning(qint64 seconds)
{
    LiveRoomState &state = m_state;
    if (!state.bidRoundEndsAt)
        return false;
    const int length = int(std::clamp<qint64>(seconds, 5, std::numeric_limits<int>::max()));
    state.bidRoundEndsAt = m_services.clock.now().addSecs(length);
    state.bidCountdownView = length;
    Q_EMIT state.engineChanged();
    refreshAutoModeTicker();
    return true;
}

bool LiveDecisionEngine::restartNineGridRoundIfRunning(qint64 seconds)
{
    LiveRoomState &state = m_state;
    if (!state.nineGridRoundEndsAt)
        return false;
    const int window = int(std::clamp<qint64>(seconds, 1, std::numeric_limits<int>::max()));
    state.nineGridRoundEndsAt = m_services.clock.now().addSecs(window);
    state.nineGridCountdownValue = window;
    Q_EMIT state.engineChanged();
    refreshAutoModeTicker();
    return true;
}

void LiveDecisionEngine::clearRepeatFilter() { m_state.repeatPrintFilter.recentByUser.clear(); }

void LiveDecisionEngine::clearLastUniqueKey() { m_state.lastUniqueKey.clear(); }

void LiveDecisionEngine::resetForManualPrinting()
{
    cancelPendingLightPriorityPrints();
    resetLiveDanmuContextTracking();
    LiveRoomState &state = m_state;
    state.lastUniqueKey.clear();
    state.repeatPrintFilter.recentByUser.clear();
    clearBidRound();
    endNineGridRound();
    state.autoQueueCount = state.computeAutoQueueCount();
    Q_EMIT state.engineChanged();
}
