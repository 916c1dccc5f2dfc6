#pragma once

// Runs one live of the selected room: the start with its refusals and compensations, the capture
// connection and its keep-alive, the finish and teardown, the comment intake, the commenter
// context lookup and the print session refresh. UI thread only; every wait is guarded by the
// session's generations, so a newer operation, a teardown or a logout makes older work drop
// its results.

#include "LiveSessionPorts.h"
#include "live/LiveRoomState.h"
#include "services/DomainServices.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>

class LiveSessionController : public QObject {
    Q_OBJECT
public:
    struct Ports {
        LiveSessionPage &page;
        LiveCaptureCoordinator &capture;
        LiveSessionEngine &engine;
        LiveSessionHistory &history;
        LiveSessionClock &clock;
    };

    static constexpr double connectTimeoutSeconds = 20;
    static constexpr int maximumReconnects = 3;
    static constexpr qint64 logoutWaitStepMs = 25;
    // A logout waits no longer than this for a running start or finish to settle.
    static constexpr qint64 logoutWaitLimitMs = 30'000;

    LiveSessionController(LiveRoomState &state, Ports ports, QObject *parent = nullptr);

    LiveRoomState &state() const { return m_state; }

    // ---- start ----
    QCoro::Task<> startLive(RoomListItem room, std::optional<LiveStartContext> context = std::nullopt);

    // ---- connection ----
    QCoro::Task<QUuid> connectNativeDanmaku(NativeDanmakuPreparedSession session, bool preserveReconnectState);
    QCoro::Task<> persistResolvedRoomAvatarIfNeeded(RoomListItem original, RoomListItem resolved,
                                                    LiveRoomsService service);

    // ---- keep-alive ----
    void handleNativeDanmakuEvent(const NativeDanmakuEvent &event);
    void handleNativeStatus(std::optional<NativeDanmakuStatus> status);
    void refreshSocket(bool automatic);
    QCoro::Task<> prepareAndConnectNativeDanmaku(RoomListItem room, QUuid operationGeneration, bool automaticReconnect);
    void scheduleReconnect();
    void closeLiveAfterTerminalStatus(const QString &socketStatus, const QString &message);
    void updatePlatformBroadcastStatus(const std::exception_ptr &error);
    // "success", "accent", "danger" or "muted": the theme colour of the status indicator.
    QString socketStatusColorRole() const;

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
    void handleChat(const NativeDanmakuEvent &event);
    void flushPendingComments();

    // ---- commenter context ----
    QCoro::Task<std::optional<LiveDanmuUserContextResponse>>
    refreshLiveDanmuUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId);
    void applyLiveDanmuUserContext(const LiveDanmuUserContextResponse &answer, const QString &commentId);
    void resetLiveDanmuContextTracking();

    // ---- print session refresh ----
    QCoro::Task<> refreshPrintSession(RoomListItem room, QUuid operationGeneration);

    // The start-live body of one registration.
    static StartLiveRequest makeStartLiveRequest(const QString &userId, const RoomListItem &room,
                                                 const QString &roomId, const LiveStartContext &context);

    static const QString startFailedFallback;
    static const QString incompleteRecordMessage;
    static const QString logoutWaitExpiredMessage;

private:
    void setStatus(const QString &socketStatus, const QString &text);
    void toast(const QString &text) { m_ports.page.showToast(text); }
    bool hasCapturePlatform(const RoomListItem &room) const;
    void finishInBackground(LiveRoomsService service, QString recordId);
    struct FinishOutcome {
        std::exception_ptr failure; // null when the record finished
    };
    static QCoro::Task<FinishOutcome> finishLiveOutcome(std::function<LiveRoomsService()> makeService,
                                                        QString recordId);
    QCoro::Task<> runBackgroundFinish(LiveRoomsService service, QString recordId);
    QCoro::Task<> runAutomaticFinish(QString recordId, QString socketStatus, QString message);
    QCoro::Task<> runDisappearFinish(LiveRoomsService service, QString recordId);
    QCoro::Task<> runReconnect(qint64 delayMs, CancellationToken token, std::optional<QString> roomId);
    QCoro::Task<> runRefresh(QUuid generation, qint64 revision, std::optional<QString> roomId, bool automatic);
    QCoro::Task<> runContextLookup(std::shared_ptr<LiveDanmuContextLookup> lookup, LiveDanmuUserContextRequest request);
    QCoro::Task<> runCancelPendingPrints();
    QCoro::Task<> discardContextLookup(QString commentId, QString roomId, QString userId);
    // The common ending of a failed start.
    void endFailedStart(std::exception_ptr error, bool capturePlatform, bool broadcastConfirmed);

    LiveRoomState &m_state;
    Ports m_ports;
};
