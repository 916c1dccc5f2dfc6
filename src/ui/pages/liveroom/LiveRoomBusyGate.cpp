/*
 * Computes two busy flags from the live room's state, one for the connection and one for print
 * work, and writes them to the application's shared update gate under separate source names. State
 * signals rerun the computation, while destruction of either the state or this object clears both
 * flags.
 */
#include "LiveRoomBusyGate.h"

#include "app/ExecutionGates.h"
#include "live/LiveRoomState.h"

const QString LiveRoomBusyGate::connectionSource = QStringLiteral("live-room.connection");
const QString LiveRoomBusyGate::printQueueSource = QStringLiteral("live-room.print-queue");

LiveRoomBusyGate::LiveRoomBusyGate(LiveRoomState &state, std::function<bool()> liveOperationBusy, QObject *parent)
    : QObject(parent), m_state(&state), m_liveOperationBusy(std::move(liveOperationBusy))
{
    connect(&state, &LiveRoomState::commentsChanged, this, &LiveRoomBusyGate::update);
    connect(&state, &LiveRoomState::sessionChanged, this, &LiveRoomBusyGate::update);
    connect(&state, &LiveRoomState::engineChanged, this, &LiveRoomBusyGate::update);
    connect(&state, &QObject::destroyed, this, &LiveRoomBusyGate::release);
    // The signals report only later changes, so a live already running at construction is written
    // here.
    update();
}

LiveRoomBusyGate::~LiveRoomBusyGate() { release(); }

// An unset callback counts as not busy, so the state's own fields then decide alone.
bool LiveRoomBusyGate::connectionBusy() const
{
    if (!m_state)
        return false;
    // The state's own start and finish flags count at once, before the page has mirrored them.
    return !m_state->liveRecordId.isEmpty() || m_state->socketStatus == LiveSocketStatus::Connecting || m_state->isStarting ||
           m_state->isFinishingTerminal || (m_liveOperationBusy && m_liveOperationBusy());
}

bool LiveRoomBusyGate::printQueueBusy() const
{
    // A destroyed state leaves no print work to wait for.
    if (!m_state)
        return false;
    return m_state->autoQueueCount >= 1 || !m_state->pendingAutoPrints.isEmpty() ||
           !m_state->printingCommentIds.isEmpty();
}

void LiveRoomBusyGate::update()
{
    AppUpdateBusinessGate &gate = AppUpdateBusinessGate::shared();
    gate.setBusy(connectionBusy(), connectionSource);
    gate.setBusy(printQueueBusy(), printQueueSource);
}

// Clears both flags without looking at the state; a later update() can set them again.
void LiveRoomBusyGate::release()
{
    AppUpdateBusinessGate &gate = AppUpdateBusinessGate::shared();
    gate.setBusy(false, connectionSource);
    gate.setBusy(false, printQueueSource);
}
