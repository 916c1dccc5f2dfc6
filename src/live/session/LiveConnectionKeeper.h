#pragma once

// Keeps the running live's comment connection up: connects a prepared capture session, maps what
// the capture reports to the page's connection state, reconnects on a drop (at most three times,
// after 2, 4 and 8 s), refreshes the connection on request with the live's record registered
// afresh, and finishes the live when the platform says the broadcast is over. The teardown and
// the comment road are the session's. UI thread only.

#include "LiveSessionPorts.h"
#include "capture/CommentSessionCoordinator.h"
#include "live/LiveRoomState.h"
#include "services/DomainServices.h"

#include <QObject>

class LiveCommenterContext;
class LiveSessionController;

class LiveConnectionKeeper : public QObject {
    Q_OBJECT
public:
    // Also what every request of one connection attempt may take (see the capture coordinator).
    static constexpr double connectTimeoutSeconds = CommentSessionCoordinator::connectLimitSeconds;
    static constexpr int maximumReconnects = 3;

    LiveConnectionKeeper(LiveRoomState &state, LiveSessionPorts ports, LiveSessionController &session,
                         LiveCommenterContext &commenters, QObject *parent = nullptr);

    // ---- connection ----
    QCoro::Task<QUuid> connectComment(CommentPreparedSession session, bool preserveReconnectState);
    QCoro::Task<> persistResolvedRoomAvatarIfNeeded(RoomListItem original, RoomListItem resolved,
                                                    LiveRoomsService service);

    // ---- keep-alive ----
    void handleCommentEvent(const CommentEvent &event);
    void handleCaptureStatus(std::optional<CommentStatus> status);
    void refreshSocket(bool automatic);
    QCoro::Task<> prepareAndConnectComment(RoomListItem room, QUuid operationGeneration, bool automaticReconnect);
    void scheduleReconnect();
    void closeLiveAfterTerminalStatus(LiveSocketStatus socketStatus, const QString &message);
    void updatePlatformBroadcastStatus(const std::exception_ptr &error);
    // "success", "accent", "danger" or "muted": the theme colour of the status indicator.
    QString socketStatusColorRole() const;

    // ---- print session refresh ----
    QCoro::Task<> refreshPrintSession(RoomListItem room, QUuid operationGeneration);

private:
    void setStatus(LiveSocketStatus socketStatus, const QString &text);
    void toast(const QString &text);
    QCoro::Task<> runReconnect(qint64 delayMs, CancellationToken token, std::optional<QString> roomId);
    QCoro::Task<> runRefresh(QUuid generation, qint64 revision, std::optional<QString> roomId, bool automatic);
    QCoro::Task<> runAutomaticFinish(QString recordId, LiveSocketStatus socketStatus, QString message);

    LiveRoomState &m_state;
    LiveSessionPorts m_ports;
    LiveSessionController &m_session;
    LiveCommenterContext &m_commenters;
};
