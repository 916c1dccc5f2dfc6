/*
 * Carries live comments from arrival to an automatic print, recording a decision when one waits,
 * is skipped or is refused. A comment goes into the inbox, where one coroutine looks up the
 * buyer's context, and then into a queue ordered by deadline, from which a second coroutine takes
 * due orders one at a time for the final checks and the print. Both work on the shared
 * LiveRoomState, which can change at any co_await. After a suspension they therefore test that the
 * engine still exists, and compare generation, batch and mode before acting. A storage failure in
 * either store pauses the whole path until retryAutoStorage succeeds.
 */
#include "LiveDecisionEngine.h"
#include "LiveEngineInternal.h"

#include "models/TextRules.h"
#include "platform/Sha256.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

const QString &LiveDecisionEngine::printEngineVersion = kPrintEngineVersion;
const QString LiveDecisionEngine::printWriteBusyPrefix = QStringLiteral("live-room.print-write.");
const QString LiveDecisionEngine::manualHistorySuffix = QStringLiteral(":manual");

using namespace LiveEngineTexts;
using namespace LiveEngineRules;

// Keeps a reference to the state but its own copy of the services struct, so the state has to
// outlive the engine.
LiveDecisionEngine::LiveDecisionEngine(LiveRoomState &state, Services services, QObject *parent)
    : QObject(parent), m_state(state), m_services(services)
{
    // Spill folders of earlier runs hold buyer names and comments and are never read again.
    // The page creates its engine once, at start-up; only its own two stores' folders are kept.
    LiveAutoPrintCandidateStore::removeStaleSpillFolders(
        state.printStorageRoot(), {state.autoCandidateInbox().directory(), state.lightPriorityQueue().directory()});
    // These three signals cover what a scheduler was started for. The slot compares the present
    // values itself, so an unrelated change costs one comparison and does not disturb a running
    // scheduler.
    for (auto changed : {&LiveRoomState::sessionChanged, &LiveRoomState::printModeChanged, &LiveRoomState::engineChanged})
        connect(&state, changed, this, &LiveDecisionEngine::endSchedulerOfEndedLive);
    connect(&state, &LiveRoomState::engineChanged, this, &LiveDecisionEngine::followWaitingOrderCount);
}

LiveDecisionEngine::~LiveDecisionEngine()
{
    // Cancelling does not destroy a suspended coroutine. It resumes later, finds its QPointer
    // empty and returns without touching members, which is why the coroutines here test the guard
    // after a co_await.
    for (auto *task : {&m_autoInboxTask, &m_lightPrioritySchedulerTask, &m_tickerTask}) {
        if (*task)
            (*task)->cancel();
    }
}

QString LiveDecisionEngine::tokenOf(const QString &text) const { return Sha256::hex(text.toUtf8()); }

// ---------------------------------------------------------------- intake

bool LiveDecisionEngine::isHistoryEligible(const LiveComment &comment) const
{
    // In bid mode the room's formats and mappings play no part, only whether the text is a number.
    // "12.5", ".5" and "-3" count as bids, while "12." does not, because the pattern has to end in
    // a digit.
    if (m_state.settings.bidModeEnabled)
        return LiveCommentRules::bidValue(comment.content).has_value();
    return m_state.rules().printableAmount(comment.content).has_value();
}

// Runs once per arriving comment, in manual mode too: listing, history and the blocked keyword
// decision come before the test for automatic printing. Only what remains after that test goes
// into the inbox.
void LiveDecisionEngine::intakeComment(LiveComment comment)
{
    // Filled in before the comment is listed and its history begun, so that both see the account,
    // the eligibility and the keyword hit.
    comment.printHistoryAccount = m_state.currentUserId;
    if (isHistoryEligible(comment))
        comment.printHistoryEligible = true;
    const auto blocked = m_state.rules().blockedKeyword(comment.content);
    if (blocked)
        comment.blockedKeyword = *blocked;
    m_state.appendCommentForCurrentVisibility(comment);
    beginHistory(comment, false, true);
    if (blocked)
        recordDecision(comment, State::skipped, rBlockedKeyword, mBlockedKeyword.arg(*blocked));
    // Without a live record there is no live to print for, so the comment stays in the list and
    // the history but is not queued.
    if (!m_state.isAutomatic() || m_state.liveRecordId.isEmpty())
        return;
    if (!m_state.rules().isPrintableAutoCandidate(comment, m_state.settings.bidModeEnabled))
        return;
    // While storage is paused the comment is not queued. Its decision is recorded as unknown, so
    // it does not look like an order that will still print by itself.
    if (m_state.autoStoragePaused) {
        recordDecision(comment, State::unknown, rStoragePaused, mStoragePaused);
        return;
    }
    LiveAutoPrintCandidateStore &inbox = m_state.autoCandidateInbox();
    // Due now on the engine's own clock: the arrival stamp is calendar time, which may step.
    if (!inbox.enqueue(comment, m_services.clock.now())) {
        // The decision goes first, because the pause then marks the waiting history as a whole.
        // The calls below still run, but the drain returns at once now that autoStoragePaused is
        // set.
        recordDecision(comment, State::waiting, rStorageFailed, mStorageFailedIntake);
        pauseForAutoStorageFailure(inbox.storageError());
    }
    m_state.computeAutoQueueCount();
    drainAutoCandidateInbox();
}

// ---------------------------------------------------------------- automatic intake

void LiveDecisionEngine::drainAutoCandidateInbox()
{
    // A token in m_autoInboxTask means a drain is running. That drain loops until the inbox is
    // empty, so it also picks up comments added meanwhile and a second one is not needed.
    if (m_autoInboxTask || m_state.autoStoragePaused)
        return;
    const QUuid generation = m_state.liveCommentContextGeneration;
    CancellationToken token;
    // Set before the coroutine is called, since a QCoro task runs at once up to its first
    // suspension. A drain that ends without suspending clears this member itself; setting it
    // afterwards would leave it set and block later drains.
    m_autoInboxTask = token;
    auto task = runDrain(generation, token);
}

// Takes comments in passes of up to kDrainPassSize, starts their context lookups together and then
// awaits them in order. Lookups overlap, yet handleAutoPrint receives the comments in the order
// they were taken.
QCoro::Task<> LiveDecisionEngine::runDrain(QUuid generation, CancellationToken token)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveAutoPrintCandidateStore &inbox = state.autoCandidateInbox();
    // The generation is replaced when tracking is reset. A drain of the old generation must
    // neither hand comments on nor clear m_autoInboxTask, which may by then belong to a newer
    // drain.
    const auto generationChanged = [&] { return state.liveCommentContextGeneration != generation; };
    while (true) {
        if (token.isCancelled() || state.autoStoragePaused || generationChanged() || inbox.count() == 0)
            break;
        struct Taken {
            LiveComment comment;
            bool missingIds = false;
            std::optional<QCoro::Task<std::optional<LiveCommentUserContextResponse>>> lookup;
        };
        std::vector<Taken> taken;
        while (int(taken.size()) < kDrainPassSize) {
            auto next = inbox.dequeueNextDue(m_services.clock.now());
            if (!next)
                break;
            Taken item{*next, false, std::nullopt};
            // Without both ids the lookup can never succeed; go on without the context.
            item.missingIds = TextRules::trimmed(next->danmuUserId).isEmpty() || TextRules::trimmed(next->roomId).isEmpty();
            // The lookup is started here but awaited further down, so a slow answer for one
            // comment does not delay sending the requests for the others in the pass.
            if (!item.missingIds)
                item.lookup = m_services.session.refreshLiveCommentUserContext(next->id, next->roomId, next->danmuUserId,
                                                                             next->printBatchId);
            taken.push_back(std::move(item));
        }
        // The inbox can hold entries and still give none, for instance when none is due. Leaving
        // the loop here avoids spinning on a count that does not fall.
        if (taken.empty())
            break;
        // Taken from the inbox but not yet decided: still waiting orders for the questions that
        // count them (leaving automatic printing, quitting).
        qsizetype inHand = qsizetype(taken.size());
        // inHand is this pass's share of m_candidatesInHand. Both fall by one as a comment is
        // handed over, so the scope guard subtracts just the rest: with 5 taken and 2 handed over,
        // it takes off 3.
        m_candidatesInHand += inHand;
        for (const Taken &item : taken)
            m_inHand.insert(item.comment.id);
        const auto handOver = qScopeGuard([&] {
            // The guard runs on every exit from the pass, including the returns after the engine
            // has gone, when the members must not be touched.
            if (!guard)
                return;
            m_candidatesInHand -= inHand;
            for (const Taken &item : taken)
                m_inHand.remove(item.comment.id);
        });
        const auto cancelPass = [&] {
            QStringList ids;
            for (const Taken &item : taken)
                ids.append(item.comment.id);
            m_services.history.cancelRecordIDs(ids, mDrainCancelled, historySnapshot());
            // After a generation change the member has been reset already and may hold the token
            // of a new drain, so it is left alone.
            if (!generationChanged())
                m_autoInboxTask.reset();
        };
        for (Taken &item : taken) {
            std::optional<LiveCommentUserContextResponse> context;
            if (item.missingIds) {
                recordDecision(item.comment, State::waiting, rContextMissingIds, mContextMissingIds);
            } else {
                auto lookup = std::move(*item.lookup);
                context = co_await std::move(lookup);
                if (!guard)
                    co_return;
                // Retries for as long as the lookup fails, pausing kContextRetryMs between
                // attempts. The comment stays waiting and is not dropped, and the later ones of
                // the pass wait behind it to keep their order.
                while (!context) {
                    // The listed row may have received its context by another route while this
                    // waited. The copy made below starts from that row, so no further lookup is
                    // needed.
                    const auto listed = state.currentComment(item.comment.id);
                    if (listed && listed->hasLiveDanmuContext)
                        break;
                    if (token.isCancelled() || generationChanged()) {
                        cancelPass();
                        co_return;
                    }
                    recordDecision(item.comment, State::waiting, rContextUnavailable, mContextUnavailable);
                    auto wait = m_services.clock.sleep(kContextRetryMs, token);
                    const bool slept = co_await std::move(wait);
                    if (!guard)
                        co_return;
                    // Leaves only the retry loop. The check after it then sees the cancelled token
                    // or the new generation and cancels the pass.
                    if (!slept || generationChanged())
                        break;
                    auto again = m_services.session.refreshLiveCommentUserContext(
                        item.comment.id, item.comment.roomId, item.comment.danmuUserId, item.comment.printBatchId);
                    context = co_await std::move(again);
                    if (!guard)
                        co_return;
                }
            }
            if (token.isCancelled() || generationChanged()) {
                cancelPass();
                co_return;
            }
            // Starts from the row as it is now, since it may have changed during the awaits. If it
            // is no longer listed, the copy taken from the inbox is used.
            LiveComment copy = state.currentComment(item.comment.id).value_or(item.comment);
            if (context)
                copy.applyContext(*context, state.currentUserId);
            // Lowered before handleAutoPrint, which may queue the comment. Otherwise the same
            // order would count both as in hand and as queued.
            --inHand;
            --m_candidatesInHand;
            m_inHand.remove(item.comment.id);
            handleAutoPrint(copy);
        }
    }
    if (const auto error = inbox.storageError())
        pauseForAutoStorageFailure(error);
    if (!generationChanged())
        m_autoInboxTask.reset();
}

// Settles what can be decided without the print history, then puts the comment in the deadline
// queue. Room settings may have changed during the context lookup, so the intake conditions are
// tested again here.
void LiveDecisionEngine::handleAutoPrint(LiveComment comment)
{
    LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    if (!state.batchMatches(comment) || !state.isAutomatic()) {
        recordDecision(comment, State::skipped, rCancelled, mIntakeCancelled);
        return;
    }
    if (!state.rules().isPrintableAutoCandidate(comment, s.bidModeEnabled)) {
        // Separates the two reasons a comment stops being printable, so the history says whether a
        // keyword or a format change was responsible.
        if (const auto keyword = state.rules().blockedKeyword(comment.content))
            recordDecision(comment, State::skipped, rBlockedKeyword, mBlockedKeyword.arg(*keyword));
        else
            recordDecision(comment, State::skipped, rFormatChanged, mFormatChanged);
        return;
    }
    // Both conditions are needed: a black level alone, without isMyBlack, does not stop the print.
    if (comment.blackLevel > 0 && comment.isMyBlack) {
        state.updateComment(comment.id, std::nullopt,
                            [](LiveComment &row) { LiveCommentRowUpdates::blacklistBackground(row, true); });
        recordDecision(comment, State::skipped, rBlacklist, mBlacklist);
        return;
    }
    const bool fanRules = state.lightPrioritySupported();
    if (fanRules && s.onlyPrintFans && !comment.isFan()) {
        recordDecision(comment, State::skipped, rOnlyFans, mOnlyFans);
        return;
    }
    // Non-fans wait so that a fan's order can overtake them. The delay is held between 1 and 60
    // seconds, so a setting of 0 waits 1 second and 90 waits 60; fans, and rooms without the mode,
    // get 0 and are due at once.
    const int delay = fanRules && s.lightPriorityModeEnabled && !comment.isFan()
        ? std::clamp(s.lightPriorityDelaySeconds, 1, 60)
        : 0;
    const QDateTime deadline = m_services.clock.now().addSecs(delay);
    if (delay > 0)
        recordDecision(comment, State::waiting, rLightDelay,
                       mLightDelay.arg(s.lightPriorityDelaySeconds), deadline);
    else
        recordDecision(comment, State::waiting, rQueued, mQueued, deadline);
    LiveAutoPrintCandidateStore &queue = state.lightPriorityQueue();
    // The scheduler is started only after the order is stored, because it declines to start on an
    // empty queue.
    if (queue.enqueue(comment, deadline)) {
        state.computeAutoQueueCount();
        m_services.feedback.recordPrintDiagnostics(comment.printAttemptID, kDiagnosticsQueued);
        scheduleLightPriorityPrintsIfNeeded();
    } else {
        pauseForAutoStorageFailure(queue.storageError());
    }
}

// Starts the one scheduler if there is work for it. It can be called after any change: with a
// scheduler running, no live, manual mode or an empty queue it does nothing.
void LiveDecisionEngine::scheduleLightPriorityPrintsIfNeeded()
{
    LiveRoomState &state = m_state;
    if (m_lightPrioritySchedulerTask || !state.isAutomatic() || state.liveRecordId.isEmpty()
        || state.lightPriorityQueue().count() == 0)
        return;
    // The ID tells one run from the next. A scheduler that was replaced while suspended finds
    // another ID in the member and leaves its successor's token alone.
    const QUuid id = QUuid::createUuid();
    m_lightPrioritySchedulerID = id;
    m_lightPrioritySchedulerBatch = state.sortBatchId;
    m_lightPrioritySchedulerGeneration = state.liveCommentContextGeneration;
    CancellationToken token;
    m_lightPrioritySchedulerTask = token;
    auto task = runScheduler(id, state.sortBatchId, state.liveCommentContextGeneration, token);
}

// Ends a scheduler whose live, batch or generation is no longer the present one. With automatic
// printing on and all three unchanged it returns early and the scheduler goes on.
void LiveDecisionEngine::endSchedulerOfEndedLive()
{
    const LiveRoomState &state = m_state;
    // The orders that waited for the history went with the live, and so did those a "don't print"
    // dropped from it.
    if (!state.isAutomatic() || state.liveRecordId.isEmpty()) {
        m_awaitingHistory.clear();
        // Those still being decided read the answer as they resume, not as orders of an ended live.
        m_withdrawn.intersect(m_deciding);
    }
    if (!m_lightPrioritySchedulerTask
        || (state.isAutomatic() && !state.liveRecordId.isEmpty() && state.sortBatchId == m_lightPrioritySchedulerBatch
            && state.liveCommentContextGeneration == m_lightPrioritySchedulerGeneration))
        return;
    m_lightPrioritySchedulerTask->cancel();
    m_lightPrioritySchedulerTask.reset();
    // Clearing the token and the ID together lets a new scheduler start below, and keeps the
    // cancelled one from clearing that scheduler's token when it resumes.
    m_lightPrioritySchedulerID = QUuid();
    // Orders of a new batch or generation still queued get a scheduler of their own.
    scheduleLightPriorityPrintsIfNeeded();
}

// Loops over the queue: stop if the live, batch or generation changed, sleep until the next
// deadline, then process one due order. State is read afresh on each turn, so nothing found before
// a sleep is relied on after it.
QCoro::Task<> LiveDecisionEngine::runScheduler(QUuid id, QString batch, QUuid generation, CancellationToken token)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveAutoPrintCandidateStore &queue = state.lightPriorityQueue();
    bool cancelled = false;
    while (true) {
        if (state.liveCommentContextGeneration != generation || state.sortBatchId != batch || !state.isAutomatic()
            || state.liveRecordId.isEmpty())
            break;
        const auto next = queue.nextDeadline();
        if (!next)
            break;
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        qint64 waitMs = 0;
        const QDateTime now = m_services.clock.now();
        // Not ready to print means polling, so orders stay in the queue while the socket or
        // printer is away. A deadline still ahead is waited for in steps of at most
        // kSchedulerPollMs, which lets a nearer deadline added meanwhile, such as a fan's order,
        // be noticed.
        if (!canDrainAutomaticPrint())
            waitMs = kSchedulerPollMs;
        else if (*next > now)
            waitMs = std::clamp<qint64>(now.msecsTo(*next), 1, kSchedulerPollMs);
        if (waitMs > 0) {
            auto wait = m_services.clock.sleep(waitMs, token);
            const bool slept = co_await std::move(wait);
            if (!guard)
                co_return;
            if (!slept) {
                cancelled = true;
                break;
            }
            continue;
        }
        const auto candidate = queue.dequeueNextDue(now);
        if (!candidate)
            continue;
        // Awaited to the end before the next order is taken, so each order is checked against the
        // unique key, round and history left by the one before.
        auto processing = processImmediateAutoPrint(*candidate);
        co_await std::move(processing);
        if (!guard)
            co_return;
        auto yielding = m_services.clock.yield();
        co_await std::move(yielding);
        if (!guard)
            co_return;
    }
    // A cancelled run leaves storage errors to whoever cancelled it. The other exits report them
    // here, since an empty answer from the queue may come from a failure and not from a lack of
    // orders.
    if (!cancelled && queue.storageError())
        pauseForAutoStorageFailure(queue.storageError());
    if (m_lightPrioritySchedulerID == id) {
        m_lightPrioritySchedulerTask.reset();
        // Orders may have been queued while this run was ending, when scheduling was refused
        // because the token was still set. With a storage error it must not restart, or it would
        // fail again at once.
        if (!queue.storageError())
            scheduleLightPriorityPrintsIfNeeded();
    }
}

// Empties the deadline queue and marks the removed orders as cancelled in the history, so that
// none is left there as waiting. Comments still in the inbox are not touched.
void LiveDecisionEngine::cancelPendingLightPriorityPrints()
{
    m_awaitingHistory.clear();
    m_state.lightPriorityQueue().removeAll([this](const QStringList &ids) {
        m_services.history.cancelRecordIDs(ids, mQueueCancelled, historySnapshot());
    });
    m_state.computeAutoQueueCount();
}

// The order matters. The drain's token is cleared before the generation changes, because the old
// drain will no longer clear it itself, and the scheduler is checked last, because it is found
// outdated only by comparison with the new generation.
void LiveDecisionEngine::resetLiveCommentContextTracking()
{
    if (m_autoInboxTask) {
        m_autoInboxTask->cancel();
        m_autoInboxTask.reset();
    }
    m_state.autoCandidateInbox().removeAll([this](const QStringList &ids) {
        m_services.history.cancelRecordIDs(ids, mTrackingReset, historySnapshot());
    });
    m_state.liveCommentContextGeneration = QUuid::createUuid();
    m_state.computeAutoQueueCount();
    endSchedulerOfEndedLive();
}

// Returns true when storage works, also if it was never paused. Both stores have to recover; if
// the inbox fails, the queue is not tried and the pause stays.
bool LiveDecisionEngine::retryAutoStorage()
{
    LiveRoomState &state = m_state;
    if (!state.autoStoragePaused)
        return true;
    if (!state.autoCandidateInbox().retryStorage() || !state.lightPriorityQueue().retryStorage()) {
        state.setErrorText(tStorageStillFailing);
        return false;
    }
    // Cleared before the two starts below, since drainAutoCandidateInbox refuses to run while the
    // flag is set.
    state.autoStoragePaused = false;
    Q_EMIT state.engineChanged();
    drainAutoCandidateInbox();
    scheduleLightPriorityPrintsIfNeeded();
    return true;
}

// ---------------------------------------------------------------- final checks and acceptance

bool LiveDecisionEngine::canDrainAutomaticPrint() const
{
    const LiveRoomState &state = m_state;
    return !state.autoStoragePaused && state.socketStatus == LiveSocketStatus::Open
        && !state.isRefreshingSocket && !state.liveRecordId.isEmpty() && state.printerConnected();
}

// Returns true when the comment was blocked, with its row and decision already updated, so the
// caller only has to stop. Asked again at each stage because keywords may be added while an order
// waits.
bool LiveDecisionEngine::filterBlockedKeyword(const LiveComment &comment)
{
    const auto word = m_state.rules().blockedKeyword(comment.content);
    if (!word)
        return false;
    m_state.updateComment(comment.id, std::nullopt,
                          [&](LiveComment &row) { LiveCommentRowUpdates::blocked(row, *word); });
    recordDecision(comment, State::skipped, rBlockedKeyword, mBlockedKeyword.arg(*word));
    return true;
}

// Puts an order back with a deadline afterMs from now. The scheduler has already taken it out of
// the queue, so an order not put back would be lost.
void LiveDecisionEngine::requeueNow(const LiveComment &comment, qint64 afterMs)
{
    LiveAutoPrintCandidateStore &queue = m_state.lightPriorityQueue();
    if (!queue.enqueue(comment, m_services.clock.now().addMSecs(afterMs)))
        pauseForAutoStorageFailure(queue.storageError());
}

// Decides one order taken from the queue. An ordinary order goes on to tryAcceptAutoPrint, while a
// bid only joins its round and is not printed from here.
QCoro::Task<> LiveDecisionEngine::processImmediateAutoPrint(LiveComment comment)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    // Marks the order as being decided until this coroutine ends. endSchedulerOfEndedLive keeps
    // withdrawals of such orders, so a "don't print" given during an await is still seen on
    // resuming.
    m_deciding.insert(comment.id);
    const auto finish = qScopeGuard([guard, &state, id = comment.id] {
        if (!guard)
            return;
        guard->m_deciding.remove(id);
        state.computeAutoQueueCount();
    });
    // It waited for the history to answer, and its row says so already; asked again below.
    const bool waitedForHistory = m_awaitingHistory.remove(comment.id);
    if (!state.batchMatches(comment)) {
        recordDecision(comment, State::skipped, rCancelled, mBatchEnded);
        co_return;
    }
    if (filterBlockedKeyword(comment))
        co_return;
    if (!waitedForHistory)
        recordDecision(comment, State::waiting, rDequeued, mDequeued);
    // The scheduler tested this just before, but the state may have changed since. The order goes
    // back into the queue and is not dropped.
    if (!canDrainAutomaticPrint()) {
        recordDecision(comment, State::waiting, rAutomaticNotReady, mAutomaticNotReady);
        requeueNow(comment);
        co_return;
    }
    const bool fanRules = state.lightPrioritySupported();
    if (fanRules && s.onlyPrintFans && !comment.isFan()) {
        recordDecision(comment, State::skipped, rOnlyFans, mOnlyFans);
        co_return;
    }
    if (s.bidModeEnabled) {
        const QString trimmed = TextRules::trimmed(comment.content);
        const auto bid = LiveCommentRules::bidValue(trimmed);
        if (!bid) {
            recordDecision(comment, State::skipped, rFormatChanged, mBidFormatChanged);
            co_return;
        }
        if (waitedForHistory)
            m_awaitingHistory.insert(comment.id);
        // Can suspend, so the engine is tested afterwards. A bid that is not new ends here without
        // a further decision from this method.
        auto asking = isNewBid(comment);
        const bool fresh = co_await std::move(asking);
        if (!guard || !fresh)
            co_return;
        if (shouldSkipRepeatFilter(comment, trimmed)) {
            historyRepeated(comment, trimmed);
            co_return;
        }
        if (state.lightPrioritySupported() && s.lightPriorityModeEnabled && comment.isFan())
            removeNonFanHistory(comment);
        addBidCandidate(comment, *bid);
        co_return;
    }
    const auto amount = state.rules().printableAmount(comment.content);
    if (!amount) {
        recordDecision(comment, State::skipped, rFormatChanged, mFormatChanged);
        co_return;
    }
    // The ID was taken out above to learn whether the order had waited. It is put back so that
    // waitForHistory, if the history still gives no answer, does not record the same waiting
    // again.
    if (waitedForHistory)
        m_awaitingHistory.insert(comment.id);
    // The amount serves both as the text to print and as the unique key. No round token is passed,
    // so an order that cannot print yet is requeued by the callee.
    auto accepting = tryAcceptAutoPrint(comment, *amount, *amount, true, std::nullopt);
    co_await std::move(accepting);
}

// Looks only at the listed row. An unknown print result counts as printed, because a label may
// exist and a second one would be a duplicate.
bool LiveDecisionEngine::printedElsewhere(const LiveComment &comment) const
{
    const auto listed = m_state.currentComment(comment.id);
    return listed && (listed->printed || listed->printUnknown);
}

// Last checks and the print, for queued orders and for bid winners, which come with bidRoundToken.
// Returns deferred when the order should be tried again: a queued order has then been requeued
// here, except when its batch ended, while a bid is left to its round.
QCoro::Task<LivePrintSubmissionOutcome> LiveDecisionEngine::tryAcceptAutoPrint(LiveComment comment, QString amount,
                                                                               QString uniqueKey, bool notifyUnique,
                                                                               std::optional<QUuid> bidRoundToken)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    const QUuid generation = state.liveCommentContextGeneration;
    // Captures the generation by value, so it compares the state at the time of the call with that
    // at the start. For a bid it also requires the same round. submitPrint receives it too, to ask
    // during its own work.
    const auto stillCurrent = [&state, generation, bidRoundToken] {
        return state.liveCommentContextGeneration == generation && state.isAutomatic()
            && (!bidRoundToken
                || (state.settings.bidModeEnabled && state.bidRound.printRound().generation == *bidRoundToken));
    };
    // One submission at a time. Without the gate, two orders with the same unique key could both
    // pass the repeat checks before either had recorded its print.
    auto turn = state.autoSubmissionGate.acquire();
    co_await turn;
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    // The gate lives with the page's state: an engine gone while this waited took both with it.
    const auto release = qScopeGuard([&state, &guard] {
        if (guard)
            state.autoSubmissionGate.release();
    });
    // Labels of this batch printed by an earlier run of the application count as well.
    auto loading = loadLabels(comment.printBatchId);
    const bool loaded = co_await std::move(loading);
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    // Asked before the checks below, so that nothing is awaited between them and the print.
    auto knowing = knownLabel(comment, loaded);
    const LivePrintStoredLabel label = co_await std::move(knowing);
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    auto marking = knownMark(comment, loaded);
    const std::optional<OrderMark> mark = co_await std::move(marking);
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    const LivePrintSettings &s = state.settings;
    // Tested before the checks for a changed live, so that an order the merchant dropped is
    // recorded with that reason and not as a plain cancellation.
    if (m_withdrawn.contains(comment.id)) {
        m_awaitingHistory.remove(comment.id);
        recordDecision(comment, State::skipped, rCancelled, mNotPrintedAsAnswered);
        co_return Outcome::rejectedBeforeBusiness;
    }
    if (!stillCurrent() || !state.batchMatches(comment)) {
        m_awaitingHistory.remove(comment.id);
        recordDecision(comment, State::skipped, rCancelled, mIntakeCancelled);
        co_return Outcome::rejectedBeforeBusiness;
    }
    // Unknown is neither printed nor not: the order waits until the history answers, and the gate
    // goes to the next order meanwhile.
    if (label == LivePrintStoredLabel::unreadable || mark == OrderMark::unknown) {
        waitForHistory(comment, bidRoundToken.has_value());
        co_return Outcome::deferred;
    }
    m_awaitingHistory.remove(comment.id);
    // Decided before, maybe in an earlier run. A printed winner still holds its unique key and its
    // nine-grid position: the round it decided stays decided when its comments come again.
    const Earlier earlier = nameEarlierDecision(comment, label, mark);
    // Restores the modes after a restart. If "66" was printed in an earlier run and its comment
    // comes again, "66" becomes the last unique key once more, and another buyer's "66" is then
    // refused as a repeat.
    if (earlier == Earlier::labelled && (s.uniqueMode || s.nineGridModeEnabled))
        noteModesPrint(comment, amount, uniqueKey);
    if (earlier != Earlier::none)
        co_return Outcome::rejectedBeforeBusiness;
    if (filterBlockedKeyword(comment))
        co_return Outcome::rejectedBeforeBusiness;
    // Readiness may have been lost during the awaits. A bid winner is not requeued, since its
    // round tries it again and a queued copy would compete with it.
    if (!canDrainAutomaticPrint()) {
        recordDecision(comment, State::waiting, rAutomaticNotReady, mAutomaticNotReady);
        if (!bidRoundToken && state.batchMatches(comment))
            requeueNow(comment);
        co_return Outcome::deferred;
    }
    if (shouldSkipRepeatFilter(comment, amount)) {
        historyRepeated(comment, amount);
        m_services.feedback.recordPrintDiagnostics(comment.printAttemptID, kDiagnosticsFilteredRepeat);
        co_return Outcome::rejectedBeforeBusiness;
    }
    // Has to come before the contains test, or a round whose time is up would still refuse its old
    // keys.
    expireNineGridRoundIfNeeded();
    const QString normalized = LivePrintModeLogic::normalizeNineGridKey(uniqueKey);
    if (s.nineGridModeEnabled && state.nineGridRound.isRunning() && state.nineGridRound.contains(normalized)) {
        recordDecision(comment, State::skipped, rNineGridRepeat, mNineGridRepeat, std::nullopt,
                       m_services.history.related(u"grid:"_qs + normalized, s.nineGridWindowSeconds));
        // Marked, so that it never prints by itself when it comes again, in this run or a later one.
        noteMarks({comment.id}, comment.printBatchId, OrderMark::nineGridRepeat);
        co_return Outcome::rejectedBeforeBusiness;
    }
    // Compared as the merchant reads it: a row that differs only by what draws nothing is the same item.
    const QString uniqueRead = TextRules::asRead(uniqueKey);
    // Only the last key is remembered, so just a direct repeat is refused: after "66", another
    // "66" is skipped, but once "88" has printed, "66" can print again. An empty key is never
    // treated as a repeat.
    if (s.uniqueMode && !uniqueRead.isEmpty() && uniqueRead == state.lastUniqueKey) {
        recordDecision(comment, State::skipped, rUniqueRepeat, mUniqueRepeat, std::nullopt,
                       m_services.history.related(u"unique"_qs, std::nullopt));
        noteMarks({comment.id}, comment.printBatchId, OrderMark::uniqueRepeat);
        if (notifyUnique)
            m_services.feedback.showToast(tUniqueRepeat);
        co_return Outcome::rejectedBeforeBusiness;
    }
    auto submitting = submitPrint(comment, amount, 1, false, stillCurrent);
    const Outcome outcome = co_await std::move(submitting);
    if (!guard)
        co_return outcome;
    // Dropped by the merchant's "don't print": recorded so, never queued again.
    if (m_withdrawn.contains(comment.id))
        co_return outcome;
    // A rejection that coincides with lost readiness is taken as temporary: the order is put back
    // to wait. Any other rejection is final here.
    if (outcome == Outcome::rejectedBeforeBusiness && stillCurrent() && state.batchMatches(comment)
        && !canDrainAutomaticPrint()) {
        recordDecision(comment, State::waiting, rAutomaticNotReady, mAutomaticNotReady);
        if (!bidRoundToken)
            requeueNow(comment);
        co_return Outcome::deferred;
    }
    m_services.feedback.recordPrintDiagnostics(comment.printAttemptID, kDiagnosticsOutcomePrefix + toString(outcome));
    // The unique key, the nine-grid position and the repeat filter change only for an outcome that
    // labelMayExist accepts. A rejected order must not use up a key that the next buyer could
    // still win.
    if (stillCurrent() && state.batchMatches(comment) && labelMayExist(outcome)) {
        noteModesPrint(comment, amount, uniqueKey);
        markRecentPrinted(comment, amount);
        if (state.lightPrioritySupported() && s.lightPriorityModeEnabled && comment.isFan()
            && (s.uniqueMode || s.nineGridModeEnabled))
            removeNonFanHistory(comment);
    }
    co_return outcome;
}

// Finds whether an order was settled before, records that reason and tells the caller to stop. The
// first match wins, so the order of the tests decides which reason is shown. Only an automatic
// label gives labelled, which lets the caller restore the modes; the other findings give refused.
LiveDecisionEngine::Earlier LiveDecisionEngine::nameEarlierDecision(const LiveComment &comment,
                                                                  LivePrintStoredLabel label,
                                                                  std::optional<OrderMark> mark)
{
    // Its label failed and is still the merchant's to print (the failure kept its keys; a click
    // since would have taken the mark away).
    if (mark == OrderMark::failed) {
        recordDecision(comment, State::failed, rFailed, mFailedBefore);
        return Earlier::refused;
    }
    // A comment printed by hand meanwhile must not print a second time from its automatic copy,
    // whether or not its row is still listed; nor a comment whose message the platform sent again.
    if (label == LivePrintStoredLabel::manual) {
        recordDecision(comment, State::skipped, rManualPrinted, mManualPrinted);
        return Earlier::refused;
    }
    // The merchant chose not to print it, maybe in an earlier run.
    if (mark == OrderMark::notToPrint) {
        recordDecision(comment, State::skipped, rCancelled, mChosenNotToPrint);
        return Earlier::refused;
    }
    if (label == LivePrintStoredLabel::automatic) {
        recordDecision(comment, State::skipped, rLabelExists, mLabelExists);
        return Earlier::labelled;
    }
    if (printedElsewhere(comment)) {
        recordDecision(comment, State::skipped, rManualPrinted, mManualPrinted);
        return Earlier::refused;
    }
    // Another bid won its round, or the modes refused it as a repeat, maybe in an earlier run.
    if (mark == OrderMark::lostRound) {
        recordDecision(comment, State::skipped, rBidRoundDecided, mLostRoundBefore);
        return Earlier::refused;
    }
    if (mark == OrderMark::uniqueRepeat) {
        recordDecision(comment, State::skipped, rUniqueRepeat, mUniqueRepeatBefore);
        return Earlier::refused;
    }
    if (mark == OrderMark::nineGridRepeat) {
        recordDecision(comment, State::skipped, rNineGridRepeat, mNineGridRepeatBefore);
        return Earlier::refused;
    }
    return Earlier::none;
}

// Enters a print into the history and the active modes. The text is stored as TextRules::asRead
// gives it, the form in which tryAcceptAutoPrint compares the unique key.
void LiveDecisionEngine::noteModesPrint(const LiveComment &comment, const QString &amount, const QString &uniqueKey)
{
    LiveRoomState &state = m_state;
    const QString normalized = LivePrintModeLogic::normalizeNineGridKey(uniqueKey);
    m_services.history.noteAccepted(comment.id, comment.danmuUserId, TextRules::asRead(amount), normalized);
    const QString uniqueRead = TextRules::asRead(uniqueKey);
    if (state.settings.uniqueMode && !uniqueRead.isEmpty())
        state.lastUniqueKey = uniqueRead;
    markNineGridPrinted(uniqueKey, normalized);
}

void LiveDecisionEngine::waitForHistory(const LiveComment &comment, bool inBidRound)
{
    // The decision is recorded on the first wait only. Later attempts find the ID in the set, so
    // repeated retries do not fill the history with the same entry.
    if (!m_awaitingHistory.contains(comment.id)) {
        m_awaitingHistory.insert(comment.id);
        recordDecision(comment, State::waiting, rHistoryUnreadable, mHistoryUnreadable);
    }
    // A bid round tries its winner again at its next tick; a queued order comes back after a
    // pause, as a write that failed is tried again.
    if (!inBidRound)
        requeueNow(comment, kHistoryRetryMs);
}

// A fan's order has won, so the non-fans still queued are dropped. Each one's decision refers to
// the winner's history record, which shows the merchant what displaced it.
void LiveDecisionEngine::removeNonFanHistory(const LiveComment &winner)
{
    const QString related = m_services.history.recordID(winner.id);
    QList<LiveComment> removed;
    // Collected first and recorded afterwards, so that no decision is recorded while the queue is
    // still removing entries.
    m_state.lightPriorityQueue().removeNonFans([&](const LiveComment &c) { removed.append(c); });
    for (const LiveComment &c : std::as_const(removed))
        recordDecision(c, State::skipped, rFanCompetitionRemoved, mFanCompetitionRemoved, std::nullopt, related);
    m_state.computeAutoQueueCount();
}

void LiveDecisionEngine::historyRepeated(const LiveComment &comment, const QString &amount)
{
    const LivePrintSettings &s = m_state.settings;
    // The key follows the filter setting. For user 42 and amount 66 it is "user:42:66" when only
    // the same number counts as a repeat, and "user:42" when any amount does.
    QString key = u"user:"_qs + comment.danmuUserId;
    if (s.repeatFilterSameNumberOnly)
        key += u':' + TextRules::asRead(amount);
    const auto related = m_services.history.related(key, s.repeatFilterSeconds);
    const QString seconds = QString::number(s.repeatFilterSeconds);
    const QString message = s.repeatFilterSameNumberOnly
        ? mSameUserSameAmount.arg(seconds)
        : mSameUserAnyAmount.arg(seconds);
    recordDecision(comment, State::skipped, rSameUserRepeat, message, std::nullopt, related);
}

// Stops the automatic path after a store failed. Waiting history is marked with the reason, except
// for comments being printed now, and the socket is closed with its reconnect cancelled, so that
// no further orders arrive that could not be stored.
void LiveDecisionEngine::pauseForAutoStorageFailure(const std::optional<QString> &error)
{
    LiveRoomState &state = m_state;
    // Set before the signal and the calls below, so that whatever they trigger already finds the
    // path paused.
    state.autoStoragePaused = true;
    Q_EMIT state.engineChanged();
    m_services.history.markWaiting(rStorageFailed, mStorageFailedPause, historySnapshot(), state.printingCommentIds);
    m_services.session.closeSocket(false, true);
    m_services.session.cancelReconnectTask();
    state.setErrorText(error.value_or(tStorageDefault));
    m_services.feedback.showToast(state.errorText());
}
