#pragma once

// The live session's real neighbours behind its narrow interfaces, and the session behind the
// engine's: the capture coordinator, the engine with the live print pipeline, the print history
// controller and the session itself. Each adapter only forwards; all of them run on the
// UI thread and must not outlive what they refer to.

#include "capture/CommentSessionCoordinator.h"
#include "live/LiveDecisionEngine.h"
#include "live/LiveEngineServices.h"
#include "live/session/LiveSessionController.h"
#include "live/session/LiveSessionPorts.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/pipeline/LivePrintPipeline.h"

#include <QPointer>

class LiveCaptureCoordinatorAdapter : public LiveCaptureCoordinator {
public:
    explicit LiveCaptureCoordinatorAdapter(CommentSessionCoordinator &coordinator) : m_coordinator(coordinator) {}
    QCoro::Task<CommentPreparedSession> prepare(RoomListItem room, std::function<void()> onBroadcastConfirmed) override;
    QCoro::Task<std::shared_ptr<CommentConnection>>
    connectValidated(CommentPreparedSession preparedSession, double timeoutSeconds,
                     CommentEventHandler onEvent, CancellationToken cancellation) override;

private:
    CommentSessionCoordinator &m_coordinator;
};

class LiveSessionEngineAdapter : public LiveSessionEngine {
public:
    LiveSessionEngineAdapter(LiveDecisionEngine &engine, LivePrintPipeline &pipeline)
        : m_engine(engine), m_pipeline(pipeline) {}
    void intakeComment(LiveComment comment) override;
    bool isHistoryEligible(const LiveComment &comment) const override;
    void resetCandidateTracking() override;
    void clearBidRound() override;
    QStringList removeAllLightPriority() override;
    void resetRounds() override;
    void clearPendingAutoPrints() override;
    void clearPrintWork() override;
    QSet<QString> printingCommentIds() const override;
    bool autoStoragePaused() const override;
    bool retryStorageAndResume() override;
    QCoro::Task<> cancelPendingPrints() override;

private:
    LiveDecisionEngine &m_engine;
    LivePrintPipeline &m_pipeline;
};

// Every write carries the engine's current settings snapshot.
class LiveSessionHistoryAdapter : public LiveSessionHistory {
public:
    LiveSessionHistoryAdapter(LivePrintHistoryController &history, LiveDecisionEngine &engine)
        : m_history(history), m_engine(engine) {}
    void configure(const QString &account) override;
    void cancelWaiting(const QString &batch, const QString &message, const QSet<QString> &excluding) override;
    void markWaiting(const QString &reason, const QString &message, const QSet<QString> &excluding) override;
    void endSession(const QString &batch) override;
    void cancelRecordIDs(const QStringList &ids, const QString &message) override;

private:
    LivePrintHistorySnapshot snapshot() const;
    LivePrintHistoryController &m_history;
    LiveDecisionEngine &m_engine;
};

// The engine's view of the live session. Set the controller once both exist.
class LiveSessionServicesAdapter : public LiveSessionServices {
public:
    void setController(LiveSessionController *controller) { m_controller = controller; }
    QCoro::Task<std::optional<LiveCommentUserContextResponse>>
    refreshLiveCommentUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId) override;
    void closeSocket(bool clearLiveState, bool preserveReconnectState) override;
    void cancelReconnectTask() override;

private:
    QPointer<LiveSessionController> m_controller;
};
