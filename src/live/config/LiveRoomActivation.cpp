/*
 * Turns visibility, reactivation and account events into coroutines that call the page's actions
 * in a fixed order, printers before rooms. The first load can be cancelled and is tried again on
 * each visibility change until the room list has loaded. The refresh and reload coroutines pass no
 * cancellation and run to their end once started.
 */
#include "LiveRoomActivation.h"

#include <QPointer>

LiveRoomActivation::LiveRoomActivation(LiveRoomActivationActions actions, QObject *parent)
    : QObject(parent), m_actions(std::move(actions))
{
}

// A first load still waiting for its frame ends at the next event rather than staying suspended.
LiveRoomActivation::~LiveRoomActivation() { m_firstLoadCancellation.cancel(); }

void LiveRoomActivation::pageAppeared(bool isActive) { startFirstLoad(isActive); }

void LiveRoomActivation::activeChanged(bool isActive)
{
    // The first load follows every change of the page's visibility: a page hidden during its
    // wait loads when it is shown again.
    startFirstLoad(isActive);
    // Until the room list has loaded, the attempt started above is the page's only reaction.
    if (isActive && m_actions.hasLoaded()) {
        m_actions.flushPendingComments();
        refreshShownAgain();
    }
}

void LiveRoomActivation::reactivated(bool isActive)
{
    if (isActive && m_actions.hasLoaded())
        refreshReactivated();
}

void LiveRoomActivation::accountChanged(bool isActive, const QString &currentUserId)
{
    // Unlike the other reactions, this one does not ask hasLoaded, so a new account's data is
    // fetched even when the first load has not finished.
    if (isActive && !currentUserId.isEmpty())
        reloadForAccount();
}

void LiveRoomActivation::startFirstLoad(bool isActive)
{
    // The order matters: the waiting coroutine holds the old token, so it is cancelled before a
    // fresh one replaces it. Otherwise hiding and showing the page during the wait could leave two
    // first loads running.
    m_firstLoadCancellation.cancel();
    m_firstLoadCancellation = CancellationToken();
    if (isActive && !m_actions.hasLoaded())
        firstLoad(m_firstLoadCancellation);
}

QCoro::Task<void> LiveRoomActivation::firstLoad(CancellationToken cancellation)
{
    // This coroutine reaches the actions through the member, so the guarded pointer is checked
    // after a suspension before the member is used again. The token came in by value and stays
    // readable in the coroutine's frame even after startFirstLoad has replaced the member.
    QPointer<LiveRoomActivation> self(this);
    auto wait = m_actions.waitForFirstInteractiveFrame(firstFrameWaitNanoseconds, cancellation);
    const bool ready = co_await std::move(wait);
    if (!self || !ready || cancellation.isCancelled())
        co_return;
    m_actions.loadPrintPreferences(QString());
    auto printers = m_actions.refreshPrinters();
    co_await std::move(printers);
    if (!self || cancellation.isCancelled())
        co_return;
    auto rooms = m_actions.loadRooms(true, cancellation);
    co_await std::move(rooms);
}

QCoro::Task<void> LiveRoomActivation::refreshShownAgain()
{
    // The actions outlive this object's reactions: the page owns both.
    const LiveRoomActivationActions actions = m_actions;
    auto printers = actions.refreshPrinters();
    co_await std::move(printers);
    auto rooms = actions.loadRooms(true, CancellationToken::none());
    co_await std::move(rooms);
    // Read after the room load has finished, so a selection changed meanwhile is the one whose
    // configuration is loaded. No selection, or an empty id, ends the refresh here.
    const auto roomId = actions.selectedRoomId();
    if (roomId && !roomId->isEmpty()) {
        auto config = actions.loadRoomPrintConfig(*roomId);
        co_await std::move(config);
    }
}

QCoro::Task<void> LiveRoomActivation::refreshReactivated()
{
    // The copy lives in the coroutine's frame, so the steps after each wait do not touch this
    // object's members.
    const LiveRoomActivationActions actions = m_actions;
    auto printers = actions.refreshPrinters();
    co_await std::move(printers);
    auto rooms = actions.loadRooms(true, CancellationToken::none());
    co_await std::move(rooms);
    // Waits for the forced room load, so a pending selection is not applied before that load has
    // finished.
    auto pending = actions.applyPendingLiveRoomSelection();
    co_await std::move(pending);
}

QCoro::Task<void> LiveRoomActivation::reloadForAccount()
{
    const LiveRoomActivationActions actions = m_actions;
    actions.loadPrintPreferences(QString());
    auto printers = actions.refreshPrinters();
    co_await std::move(printers);
    auto rooms = actions.loadRooms(true, CancellationToken::none());
    co_await std::move(rooms);
}
