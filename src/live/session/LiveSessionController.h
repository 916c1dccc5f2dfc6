#pragma once

// Runs one live of a room from start to finish: the start with its refusals and compensations,
// the finish and teardown, the logout preparation and the comment intake. The connection keeper
// holds the capture connection up meanwhile and the commenter context tells who wrote each
// comment. UI thread only; every wait is guarded by the session's generations, so a newer
// operation, a teardown or a logout makes older work drop its results.

#include "LiveCommenterContext.h"
#include "LiveConnectionKeeper.h"
#include "LiveSessionPorts.h"
#include "live/LiveRoomState.h"
#include "services/DomainServices.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <exception>

class LiveSessionController : public QObject {
    Q_OBJECT
public:
    using Ports = LiveSessionPorts;

    static constexpr double connectTimeoutSeconds = LiveConnectionKeeper::connectTimeoutSeconds;
    static constexpr int maximumReconnects = LiveConnectionKeeper::maximumReconnects;
    static constexpr qint64 logoutWaitStepMs = 25;
    // A logout waits no longer than this for a running start or finish to settle.
    static constexpr qint64 logoutWaitLimitMs = 30'000;
    // Leaving the window (quitting) lets the orders already on their way to the printer finish
    // for at most this long, counted from the leave, within the quit's own limit of 10 s.
    static constexpr qint64 leavePrintsWaitLimitMs = 8'000;

    LiveSessionController(LiveRoomState &state, Ports ports, QObject *parent = nullptr);

    LiveRoomState &state() const { return m_state; }
    LiveConnectionKeeper &connection() { return m_connection; }
    LiveCommenterContext &commenters() { return m_commenters; }

    // ---- start ----
    QCoro::Task<> startLive(RoomListItem room, std::optional<LiveStartContext> context = std::nullopt);

    // ---- finish and teardown ----
    QCoro::Task<> finishLive();
    void closeSocket(bool clearLiveState, bool preserveReconnectState);
    QCoro::Task<> prepareForAccountLogout();
    // The session's part of the page reset on an account change: running operations drop their
    // results and the live's state is cleared (the logout preparation has finished the record).
    void resetForAccountChange();
    void handleLiveRoomsAppear();
    void handleLiveRoomsDisappear();

    // ---- comment intake ----
    void handleChat(const CommentEvent &event);
    void flushPendingComments();

    // What the page and the engine ask of the keeper and the commenter context.
    void refreshSocket(bool automatic) { m_connection.refreshSocket(automatic); }
    void resetLiveCommentContextTracking() { m_commenters.resetLiveCommentContextTracking(); }
    QCoro::Task<std::optional<LiveCommentUserContextResponse>>
    refreshLiveCommentUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId)
    {
        return m_commenters.refreshLiveCommentUserContext(std::move(commentId), std::move(dyRoomId),
                                                        std::move(orderNameId), std::move(sortBatchId));
    }

    // The start-live body of one registration.
    static StartLiveRequest makeStartLiveRequest(const QString &userId, const RoomListItem &room,
                                                 const QString &roomId, const LiveStartContext &context);

    static const QString startFailedFallback;
    static const QString incompleteRecordMessage;
    static const QString logoutWaitExpiredMessage;

private:
    void closeSocket(bool clearLiveState, bool preserveReconnectState, bool recordPause);
    void recordConnectionPaused();
    void setStatus(LiveSocketStatus socketStatus, const QString &text);
    void toast(const QString &text) { m_ports.page.showToast(text); }
    void finishInBackground(LiveRoomsService service, QString recordId);
    QCoro::Task<> runBackgroundFinish(LiveRoomsService service, QString recordId);
    QCoro::Task<> runDisappearFinish(LiveRoomsService service, QString recordId, QDeadlineTimer printsDeadline);
    // Returns once no order is on its way to the printer, or at the deadline.
    QCoro::Task<> printsSettled(QDeadlineTimer deadline);
    QCoro::Task<> runCancelPendingPrints();
    QCoro::Task<> discardContextLookup(QString commentId, QString roomId, QString userId);
    // The common ending of a failed start.
    // `captureFailed`: the capture failed while preparing the room; its reason stays in the status.
    void endFailedStart(std::exception_ptr error, bool capturePlatform, bool broadcastConfirmed, bool captureFailed);

    LiveRoomState &m_state;
    Ports m_ports;
    LiveCommenterContext m_commenters;
    LiveConnectionKeeper m_connection;
};
