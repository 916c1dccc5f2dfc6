/*
 * Turns the session's requests into calls on the capture coordinator, the engine, the pipeline and
 * the history, and the engine's requests into calls on the session. Some session requests are met
 * by editing the engine's LiveRoomState directly; those emit engineChanged once, after the last
 * field is written, so listeners do not see a half-cleared state. The adapter facing the session
 * holds a QPointer and does nothing while it is null.
 */
#include "LiveRoomWiring.h"

// ---- capture ----

QCoro::Task<CommentPreparedSession> LiveCaptureCoordinatorAdapter::prepare(RoomListItem room,
                                                                                 std::function<void()> onBroadcastConfirmed)
{
    auto preparing = m_coordinator.prepare(std::move(room), std::move(onBroadcastConfirmed));
    co_return co_await std::move(preparing);
}

QCoro::Task<std::shared_ptr<CommentConnection>>
LiveCaptureCoordinatorAdapter::connectValidated(CommentPreparedSession preparedSession, double timeoutSeconds,
                                                CommentEventHandler onEvent, CancellationToken cancellation)
{
    auto connecting = m_coordinator.connectValidated(std::move(preparedSession), timeoutSeconds, std::move(onEvent),
                                                     cancellation);
    co_return co_await std::move(connecting);
}

// ---- engine ----

void LiveSessionEngineAdapter::intakeComment(LiveComment comment) { m_engine.intakeComment(std::move(comment)); }

bool LiveSessionEngineAdapter::isHistoryEligible(const LiveComment &comment) const
{
    return m_engine.isHistoryEligible(comment);
}

void LiveSessionEngineAdapter::resetCandidateTracking() { m_engine.resetLiveCommentContextTracking(); }

void LiveSessionEngineAdapter::clearBidRound() { m_engine.clearBidRound(); }

QStringList LiveSessionEngineAdapter::removeAllLightPriority()
{
    LiveRoomState &state = m_engine.state();
    QStringList removed;
    // The ids passed to the callback are gathered into one list for the caller. The count is
    // recomputed before the signal, so a listener reads the figure without the removed entries.
    state.lightPriorityQueue().removeAll([&removed](const QStringList &ids) { removed += ids; });
    state.computeAutoQueueCount();
    Q_EMIT state.engineChanged();
    return removed;
}

void LiveSessionEngineAdapter::resetRounds()
{
    LiveRoomState &state = m_engine.state();
    // The nine-grid round is ended through the engine's own method, while the repeat filter, the
    // last key and the storage pause are reset here as plain state.
    m_engine.endNineGridRound();
    state.repeatFilter.clear();
    state.lastUniqueKey.clear();
    state.autoStoragePaused = false;
    Q_EMIT state.engineChanged();
}

void LiveSessionEngineAdapter::clearPendingAutoPrints()
{
    // Drops only the automatic prints still pending; the marks of comments being printed stay,
    // unlike in clearPrintWork.
    m_engine.state().pendingAutoPrints.clear();
    Q_EMIT m_engine.state().engineChanged();
}

void LiveSessionEngineAdapter::clearPrintWork()
{
    LiveRoomState &state = m_engine.state();
    state.pendingAutoPrints.clear();
    state.printingCommentIds.clear();
    state.printingArrivals.clear();
    state.pendingManualHistoryIDs.clear();
    // Set to zero directly rather than recomputed, and before the signal, so listeners find the
    // count in step with the emptied lists.
    state.autoQueueCount = 0;
    Q_EMIT state.engineChanged();
}

QSet<QString> LiveSessionEngineAdapter::printingCommentIds() const { return m_engine.state().printingCommentIds; }

bool LiveSessionEngineAdapter::autoStoragePaused() const { return m_engine.state().autoStoragePaused; }

bool LiveSessionEngineAdapter::retryStorageAndResume() { return m_engine.retryAutoStorage(); }

QCoro::Task<> LiveSessionEngineAdapter::cancelPendingPrints()
{
    // Nothing is awaited here; the coroutine form only fits the interface. A QCoro task starts
    // running when it is called, so the cancellation has already happened by the time the caller
    // awaits the result.
    m_pipeline.cancelPending();
    co_return;
}

// ---- history ----

LivePrintHistorySnapshot LiveSessionHistoryAdapter::snapshot() const
{
    // Fetched anew for each write that takes settings, so a change made during a live shows in the
    // next record. configure and endSession pass no snapshot.
    return m_engine.historySnapshot();
}

void LiveSessionHistoryAdapter::configure(const QString &account) { m_history.configure(account); }

void LiveSessionHistoryAdapter::cancelWaiting(const QString &batch, const QString &message, const QSet<QString> &excluding)
{
    m_history.cancelWaiting(batch, message, snapshot(), excluding);
}

void LiveSessionHistoryAdapter::markWaiting(const QString &reason, const QString &message, const QSet<QString> &excluding)
{
    m_history.markWaiting(reason, message, snapshot(), excluding);
}

void LiveSessionHistoryAdapter::endSession(const QString &batch) { m_history.endSession(batch); }

void LiveSessionHistoryAdapter::cancelRecordIDs(const QStringList &ids, const QString &message)
{
    m_history.cancelRecordIDs(ids, message, snapshot());
}

// ---- session ----

QCoro::Task<std::optional<LiveCommentUserContextResponse>>
LiveSessionServicesAdapter::refreshLiveCommentUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                                        std::optional<QString> sortBatchId)
{
    // With no controller set, or after the session was destroyed, the lookup ends with no result
    // instead of an error.
    if (!m_controller)
        co_return std::nullopt;
    auto lookup = m_controller->refreshLiveCommentUserContext(std::move(commentId), std::move(dyRoomId),
                                                            std::move(orderNameId), std::move(sortBatchId));
    co_return co_await std::move(lookup);
}

void LiveSessionServicesAdapter::closeSocket(bool clearLiveState, bool preserveReconnectState)
{
    if (m_controller)
        m_controller->closeSocket(clearLiveState, preserveReconnectState);
}

void LiveSessionServicesAdapter::cancelReconnectTask()
{
    if (!m_controller)
        return;
    LiveRoomState &state = m_controller->state();
    // Cancelled before the handle is dropped, because afterwards this state could no longer reach
    // the task. The reset leaves reconnectTask empty whether or not one was held.
    if (state.reconnectTask)
        state.reconnectTask->cancel();
    state.reconnectTask.reset();
}
