#pragma once

// The live room's real neighbours behind the narrow interfaces of the live session and the
// decision engine: the capture coordinator, the engine with the live print pipeline, the print
// history controller and the session itself. Each adapter only forwards; all of them run on the
// UI thread and must not outlive what they refer to.

#include "capture/NativeDanmakuSessionCoordinator.h"
#include "live/LiveDecisionEngine.h"
#include "live/LiveEngineServices.h"
#include "live/session/LiveSessionController.h"
#include "live/session/LiveSessionPorts.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/pipeline/NativeLivePrintPipeline.h"

#include <functional>

namespace LiveRoomWiring {
LivePrintHistorySnapshot historySnapshot(const LiveHistorySnapshot &snapshot);
LivePrintHistoryState historyState(LiveHistoryState state);
std::optional<LiveHistoryState> liveHistoryState(std::optional<LivePrintHistoryState> state);
// What a failed submission of the live print pipeline reports to the engine.
LivePrintPipelineError pipelineError(const std::exception_ptr &error);
PrintLiveTagV3Request printRequest(const LiveTagPrintRequest &request);
}

class LiveCaptureCoordinatorAdapter : public LiveCaptureCoordinator {
public:
    explicit LiveCaptureCoordinatorAdapter(NativeDanmakuSessionCoordinator &coordinator) : m_coordinator(coordinator) {}
    QCoro::Task<NativeDanmakuPreparedSession> prepare(RoomListItem room, std::function<void()> onBroadcastConfirmed) override;
    QCoro::Task<std::shared_ptr<NativeDanmakuConnection>>
    connectValidated(NativeDanmakuPreparedSession preparedSession, double timeoutSeconds,
                     NativeDanmakuEventHandler onEvent, CancellationToken cancellation) override;

private:
    NativeDanmakuSessionCoordinator &m_coordinator;
};

class LiveSessionEngineAdapter : public LiveSessionEngine {
public:
    LiveSessionEngineAdapter(LiveDecisionEngine &engine, NativeLivePrintPipeline &pipeline)
        : m_engine(engine), m_pipeline(pipeline) {}
    void intakeComment(LiveDanmuComment comment) override;
    bool isHistoryEligible(const LiveDanmuComment &comment) const override;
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
    NativeLivePrintPipeline &m_pipeline;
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

// The engine's history bookkeeping on the print history controller.
class LivePrintHistoryRecorder : public LivePrintHistoryRecording {
public:
    explicit LivePrintHistoryRecorder(LivePrintHistoryController &history) : m_history(history) {}
    QString account() const override { return m_history.account(); }
    QString runID() const override { return m_history.runID(); }
    void configure(const QString &account) override { m_history.configure(account); }
    bool contains(const QString &historyKey) const override { return m_history.contains(historyKey); }
    std::optional<QString> visibleRecordID(const QString &commentId) const override;
    void openRecord(const QString &historyKey, const QString &commentId, const LiveHistorySeed &seed,
                    const std::optional<QString> &attemptID, bool forgetLatestEvent) override;
    void setAttemptID(const QString &historyKey, const std::optional<QString> &attemptID) override;
    std::optional<LiveHistoryState> rowState(const QString &commentId) const override;
    void markRowSentBefore(const QString &commentId, const QString &message, const LiveHistorySnapshot &snapshot) override;
    void transition(const QString &id, LiveHistoryState state, const QString &reason, const QString &message,
                    const LiveHistorySnapshot &snapshot, std::optional<QDateTime> deadline,
                    std::optional<QString> related, std::optional<QString> errorType, bool manual) override;
    Recorder recorder(const QString &commentId, const LiveHistorySnapshot &snapshot) override;
    StageObserver transportObserver(const QString &commentId, const LiveHistorySnapshot &snapshot) override;
    QString recordID(const QString &commentId) const override { return m_history.recordID(commentId); }
    void noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                      const QString &normalized) override;
    std::optional<QString> related(const QString &key, std::optional<qint64> seconds) const override;
    void markWaiting(const QString &reason, const QString &message, const LiveHistorySnapshot &snapshot,
                     const QSet<QString> &excluding) override;
    void cancelRecordIDs(const QStringList &keys, const QString &message, const LiveHistorySnapshot &snapshot) override;

private:
    LivePrintHistoryController &m_history;
};

// The engine's submission road: the live print pipeline with the signed-in account's client.
class LivePrintPipelineSubmitter : public LivePrintSubmitting {
public:
    using ClientSource = std::function<APIClient()>;
    LivePrintPipelineSubmitter(NativeLivePrintPipeline &pipeline, ClientSource client)
        : m_pipeline(pipeline), m_client(std::move(client)) {}
    QCoro::Task<std::optional<LivePrintPipelineError>>
    submit(LiveTagPrintRequest request, QString printerId, QString printerName, QString templateInstructionType,
           qint64 templateDpi, NativePrinterOutputMode templateOutputMode, QString candidateID,
           LivePrintHistoryRecording::StageObserver onStage) override;

private:
    NativeLivePrintPipeline &m_pipeline;
    ClientSource m_client;
};

// The engine's view of the live session. Set the controller once both exist.
class LiveSessionServicesAdapter : public LiveSessionServices {
public:
    void setController(LiveSessionController *controller) { m_controller = controller; }
    QCoro::Task<std::optional<LiveDanmuUserContextResponse>>
    refreshLiveDanmuUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId) override;
    void closeSocket(bool clearLiveState, bool preserveReconnectState) override;
    void cancelReconnectTask() override;

private:
    QPointer<LiveSessionController> m_controller;
};
