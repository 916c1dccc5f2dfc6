// The page's side of its lifecycle: the route host's activation, the live state a room or tab
// switch starts afresh, and the dialogs that never outlive the account they were opened for.

#include "LiveRoomViewModel.h"

#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"

void LiveRoomViewModel::setPageActivation(PageActivationState *activation)
{
    if (m_pageActivation == activation)
        return;
    if (m_pageActivation)
        disconnect(m_pageActivation, nullptr, this, nullptr);
    m_pageActivation = activation;
    if (activation) {
        connect(activation, &PageActivationState::reactivationRevisionChanged, this, [this] {
            // Shown again by the route host: a room another page asked for opens now.
            m_activation->reactivated(m_pageActive);
        });
    }
    Q_EMIT pageActivationChanged();
}

QCoro::Task<bool> LiveRoomViewModel::waitForFirstInteractiveFrame(qint64 nanoseconds, CancellationToken cancellation)
{
    QPointer<LiveRoomViewModel> self(this);
    QPointer<PageActivationState> activation(m_pageActivation ? m_pageActivation.data() : m_ownActivation);
    auto waiting = activation->waitForFirstInteractiveFrame(quint64(nanoseconds), cancellation);
    const bool ready = co_await std::move(waiting);
    // The page may have been hidden through the view model alone.
    co_return ready && self && self->m_pageActive;
}

void LiveRoomViewModel::resetRoomLiveState()
{
    if (!m_runtime)
        return;
    LiveRoomState &state = m_runtime->state();
    state.platformBroadcastStatus.reset();
    state.socketStatus = LiveSocketStatus::Idle;
    state.reconnectCount = 0;
    state.roomStatusText = LiveRoomState::selectedNotConnectedText;
    state.comments.clear();
    state.pendingComments.clear();
    m_runtime->session().resetLiveCommentContextTracking();
    state.lastUniqueKey.clear();
    state.notifyChanged();
}

void LiveRoomViewModel::resetLiveRounds()
{
    if (!m_runtime)
        return;
    LiveDecisionEngine &engine = m_runtime->engine();
    engine.clearBidRound();
    engine.endNineGridRound();
}

void LiveRoomViewModel::resetTabLiveState()
{
    if (!m_runtime)
        return;
    LiveRoomState &state = m_runtime->state();
    state.platformBroadcastStatus.reset();
    state.comments.clear();
    state.pendingComments.clear();
    m_runtime->session().resetLiveCommentContextTracking();
    state.notifyChanged();
}

void LiveRoomViewModel::clearPlatformBroadcastStatus()
{
    if (!m_runtime || !m_runtime->state().platformBroadcastStatus)
        return;
    m_runtime->state().platformBroadcastStatus.reset();
    Q_EMIT m_runtime->state().sessionChanged();
}

void LiveRoomViewModel::followCurrentUser()
{
    m_seenUserId = m_appState ? m_appState->currentUserId() : QString();
    if (!m_appState)
        return;
    connect(m_appState, &AppState::sessionChanged, this, [this] {
        const QString userId = m_appState ? m_appState->currentUserId() : QString();
        if (userId == m_seenUserId)
            return;
        m_seenUserId = userId;
        // A dialog opened for one account never stays open for the next.
        if (m_preferences->showSettingsDialog())
            m_preferences->closeSettingsDialog();
    });
}
