/*
 * Builds a room page's session, engine, history and print submission inside one object and keeps
 * the calls between them in order. Page operations go to the session or the engine, which both
 * work on the shared m_state; its change signals come back here, refresh the ticker and go out
 * again as stateChanged. The m_inWindow flag gates the ticker, so it is set before a refresh and
 * cleared before a stop.
 */
#include "LiveRoomRuntime.h"

#include "printing/pipeline/PrintRuntime.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace {
// Yields a reference in both cases, so a part handed in is not owned and has to outlive the
// runtime.
template <typename T> T &orDefault(T *given, T &fallback) { return given ? *given : fallback; }
} // namespace

// Members are initialised in the order the header declares them, not the order written here. The
// system clocks come before the references that may bind to them, and the engine comes before the
// session, so the engine receives m_services while that adapter still has no controller.
LiveRoomRuntime::LiveRoomRuntime(LiveRoomHost &host, Parts parts, QObject *parent)
    : QObject(parent), m_host(host),
      m_engineClock(orDefault(parts.engineClock, static_cast<LiveClock &>(m_systemEngineClock))),
      m_sessionClock(orDefault(parts.sessionClock, static_cast<LiveSessionClock &>(m_systemSessionClock))),
      m_pipeline(parts.pipeline ? *parts.pipeline : PrintRuntime::livePipeline()),
      m_state(parts.printStorageRoot.isEmpty() ? LiveRoomState::defaultPrintStorageRoot() : parts.printStorageRoot),
      m_history(parts.historyStore ? *parts.historyStore : LivePrintHistoryStore::shared()),
      m_submitter(m_pipeline, [this] { return m_host.makeAPIClient(); }),
      m_engine(m_state, {m_engineClock, m_history, m_submitter, m_services, *this}),
      m_coordinator(std::move(parts.adapters)),
      m_session(m_state, {*this, m_capture, m_engineAdapter, m_historyAdapter, m_sessionClock})
{
    // Closes the loop between engine and session: until this call the services adapter answers the
    // engine with nothing.
    m_services.setController(&m_session);
    m_state.currentUserId = m_host.currentUserId();
    // The page calls the ticker whenever its state changes; the key says whether it restarts.
    const auto changes = {&LiveRoomState::commentsChanged, &LiveRoomState::sessionChanged,
                          &LiveRoomState::engineChanged};
    for (const auto signal : changes)
        connect(&m_state, signal, this, [this] {
            refreshTicker();
            Q_EMIT stateChanged();
        });
}

LiveRoomRuntime::~LiveRoomRuntime()
{
    // The ticker stops before the signals are blocked and the socket is closed. Without the
    // blocker, a state change made by closeSocket would run the lambda from the constructor, which
    // could restart the ticker and emit stateChanged from an object being destroyed.
    m_engine.stopAutoModeTicker();
    m_host.removeLogoutPreparation(m_state.logoutPreparationID);
    QSignalBlocker blocker(&m_state);
    m_session.closeSocket(true, false);
}

QCoro::Task<> LiveRoomRuntime::startLive(RoomListItem room, std::optional<LiveStartContext> context)
{
    m_state.currentUserId = m_host.currentUserId();
    auto starting = m_session.startLive(std::move(room), std::move(context));
    co_await std::move(starting);
}

QCoro::Task<> LiveRoomRuntime::finishLive()
{
    auto finishing = m_session.finishLive();
    co_await std::move(finishing);
}

void LiveRoomRuntime::manualPrint(const QString &commentId) { m_engine.requestManualPrint(commentId); }

void LiveRoomRuntime::setPrintMode(LivePrintMode mode) { m_state.setPrintMode(mode); }

void LiveRoomRuntime::setAutomatic(bool automatic)
{
    setPrintMode(automatic ? LivePrintMode::Automatic : LivePrintMode::Manual);
}

void LiveRoomRuntime::requestLeavingAutomatic()
{
    // The question may be answered after the runtime is gone; the guard is then null and nothing
    // is emitted.
    QPointer<LiveRoomRuntime> guard(this);
    m_engine.confirmLeavingAutomatic([guard] {
        if (guard)
            Q_EMIT guard->leavingAutomaticConfirmed();
    });
}

void LiveRoomRuntime::confirmQuitting(std::function<void()> proceed)
{
    m_engine.confirmLeavingAutomatic(std::move(proceed), LiveDecisionEngine::Leaving::quitting);
}

void LiveRoomRuntime::confirmEndingLive(std::function<void()> proceed)
{
    m_engine.confirmLeavingAutomatic(std::move(proceed), LiveDecisionEngine::Leaving::endingLive);
}

void LiveRoomRuntime::pageAppeared()
{
    m_inWindow = true;
    m_state.currentUserId = m_host.currentUserId();
    m_session.handleLiveRoomsAppear();
    refreshTicker();
}

void LiveRoomRuntime::pageDisappeared()
{
    // Cleared first, so that a state change made while the session winds down cannot start the
    // ticker again through refreshTicker.
    m_inWindow = false;
    m_engine.stopAutoModeTicker();
    m_session.handleLiveRoomsDisappear();
}

QCoro::Task<> LiveRoomRuntime::leaveWindow()
{
    if (!m_inWindow)
        co_return;
    pageDisappeared();
    // The finish runs as the session's own task; its end clears the flag.
    QPointer<LiveRoomRuntime> self(this);
    // Polls every 25 ms, and checks self again after each sleep because the runtime may be
    // destroyed while this coroutine is suspended.
    while (self && self->m_state.isFinishingTerminal) {
        auto step = QCoro::sleepFor(std::chrono::milliseconds(25));
        co_await std::move(step);
    }
}

void LiveRoomRuntime::roomSelected(const std::optional<RoomListItem> &room)
{
    m_state.selectedRoom = room;
    // selectedRoom is a plain field that announces nothing, so the signal is emitted by hand.
    Q_EMIT m_state.sessionChanged();
}

void LiveRoomRuntime::setPageActive(bool active)
{
    // An unchanged value returns early, so the held comments are flushed only on a real change
    // from hidden to shown.
    if (m_pageActive == active)
        return;
    m_pageActive = active;
    m_state.pageActive = active;
    if (active)
        m_session.flushPendingComments();
}

void LiveRoomRuntime::accountChanged()
{
    // The session is reset before the new account's id is copied into the state and the history is
    // switched to it.
    m_session.resetForAccountChange();
    m_state.currentUserId = m_host.currentUserId();
    m_history.configure(m_state.currentUserId);
}

QCoro::Task<> LiveRoomRuntime::prepareForAccountLogout()
{
    auto preparing = m_session.prepareForAccountLogout();
    co_await std::move(preparing);
}

void LiveRoomRuntime::refreshTicker()
{
    if (m_inWindow)
        m_engine.refreshAutoModeTicker();
}

void LiveRoomRuntime::registerLogoutPreparation(const QUuid &id, std::function<QCoro::Task<>()> handler)
{
    // Signing out ends the live: the orders its question counted are dropped at once, before the
    // live's end is awaited, so none of them prints meanwhile.
    m_host.registerLogoutPreparation(id, [guard = QPointer<LiveRoomRuntime>(this), handler = std::move(handler)] {
        if (guard)
            guard->m_engine.withdrawWaitingPrints();
        // Runs even when the runtime is gone; only the withdrawal above depends on the guard.
        return handler();
    });
}

void LiveRoomRuntime::setErrorText(const QString &text)
{
    m_state.setErrorText(text);
    m_host.errorTextChanged(text);
}

void LiveRoomRuntime::setSelectedRoom(const std::optional<RoomListItem> &room)
{
    // Written before the host is told, so whatever the host does in response already finds the new
    // room in the state.
    m_state.selectedRoom = room;
    m_host.setSelectedRoom(room);
}

QCoro::Task<bool> LiveRoomRuntime::loadRoomPrintConfig(QString roomId)
{
    auto loading = m_host.loadRoomPrintConfig(std::move(roomId));
    co_return co_await std::move(loading);
}
