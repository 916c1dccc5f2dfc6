#include "LiveRoomWiring.h"

#include "core/AppError.h"
#include "core/JsonDecodeError.h"

#include <cxxabi.h>
#include <typeinfo>

namespace {
// The module-qualified name of an error's type, as the history's error type column keeps it.
QString typeNameOf(const std::exception &error)
{
    int status = 0;
    const char *raw = typeid(error).name();
    char *demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : raw);
    std::free(demangled);
    return QStringLiteral("Nimbrel.") + name;
}

QString userMessageOf(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->userMessage();
    return {};
}

// Fills text, user message and type name from one error; false when it is not a std::exception.
bool describeInto(LivePrintPipelineError &report, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        report.userMessage = userMessageOf(e);
        report.text = report.userMessage.isEmpty() ? QString::fromUtf8(e.what()) : report.userMessage;
        report.typeName = typeNameOf(e);
        return true;
    } catch (...) {
    }
    return false;
}
} // namespace

LivePrintHistorySnapshot LiveRoomWiring::historySnapshot(const LiveHistorySnapshot &s)
{
    LivePrintHistorySnapshot snapshot;
    snapshot.mode = s.mode;
    snapshot.manualMode = s.manualMode;
    snapshot.onlyFans = s.onlyFans;
    snapshot.lightPriority = s.lightPriority;
    snapshot.delaySeconds = s.delaySeconds;
    snapshot.unique = s.unique;
    snapshot.bid = s.bid;
    snapshot.bidSeconds = s.bidSeconds;
    snapshot.nineGrid = s.nineGrid;
    snapshot.nineGridSeconds = s.nineGridSeconds;
    snapshot.repeatFilter = s.repeatFilter;
    snapshot.sameNumberOnly = s.sameNumberOnly;
    snapshot.repeatSeconds = s.repeatSeconds;
    snapshot.rules = s.rules;
    snapshot.mappings = s.mappings;
    return snapshot;
}

LivePrintHistoryState LiveRoomWiring::historyState(LiveHistoryState state)
{
    switch (state) {
    case LiveHistoryState::sent:
        return LivePrintHistoryState::sent;
    case LiveHistoryState::skipped:
        return LivePrintHistoryState::skipped;
    case LiveHistoryState::waiting:
        return LivePrintHistoryState::waiting;
    case LiveHistoryState::failed:
        return LivePrintHistoryState::failed;
    case LiveHistoryState::unknown:
        break;
    }
    return LivePrintHistoryState::unknown;
}

std::optional<LiveHistoryState> LiveRoomWiring::liveHistoryState(std::optional<LivePrintHistoryState> state)
{
    if (!state)
        return std::nullopt;
    switch (*state) {
    case LivePrintHistoryState::sent:
        return LiveHistoryState::sent;
    case LivePrintHistoryState::skipped:
        return LiveHistoryState::skipped;
    case LivePrintHistoryState::waiting:
        return LiveHistoryState::waiting;
    case LivePrintHistoryState::failed:
        return LiveHistoryState::failed;
    case LivePrintHistoryState::unknown:
        break;
    }
    return LiveHistoryState::unknown;
}

LivePrintPipelineError LiveRoomWiring::pipelineError(const std::exception_ptr &error)
{
    using Kind = LivePrintPipelineError::Kind;
    LivePrintPipelineError report;
    try {
        std::rethrow_exception(error);
    } catch (const NativeLivePrintFailure &failure) {
        report.kind = Kind::printFailure;
        report.outcome = failure.outcome();
        if (!failure.underlying() || !describeInto(report, failure.underlying()))
            describeInto(report, error);
        return report;
    } catch (const CancellationError &) {
        report.kind = Kind::cancellation;
    } catch (const PrintTransportError &transport) {
        report.message = transport.message();
        report.written = transport.written();
        report.total = transport.total();
        if (transport.errorCase() == PrintTransportError::Case::driverSubmissionUncertain)
            report.kind = Kind::driverSubmissionUncertain;
        else if (transport.errorCase() == PrintTransportError::Case::transportFailed)
            report.kind = Kind::transportFailed;
    } catch (...) {
    }
    describeInto(report, error);
    return report;
}

PrintLiveTagV3Request LiveRoomWiring::printRequest(const LiveTagPrintRequest &request)
{
    PrintLiveTagV3Request body;
    body.userId = request.userId;
    body.userRoomId = request.userRoomId;
    body.liveRecordId = request.liveRecordId;
    body.sortBatchId = request.sortBatchId;
    for (const LiveTagPrintOrder &order : request.orderTagList) {
        PrintOrderTagV3Request item;
        item.orderNameId = order.orderNameId;
        item.shortId = order.shortId;
        item.orderName = order.orderName;
        item.amount = order.amount;
        item.amountCount = order.amountCount;
        item.danmuUserName = order.danmuUserName;
        body.orderTagList.append(item);
    }
    body.tagSizeWidth = request.tagSizeWidth;
    body.tagSizeHeight = request.tagSizeHeight;
    body.dyRoomId = request.dyRoomId;
    body.printEngineVersion = request.printEngineVersion;
    // The comment's origin object was checked when the comment was built; throws when it is unusable.
    if (request.facebookSource)
        body.facebookSource = DesktopFacebookSource::fromJson(*request.facebookSource);
    return body;
}

// ---- capture ----

QCoro::Task<NativeDanmakuPreparedSession> LiveCaptureCoordinatorAdapter::prepare(RoomListItem room,
                                                                                 std::function<void()> onBroadcastConfirmed)
{
    auto preparing = m_coordinator.prepare(std::move(room), std::move(onBroadcastConfirmed));
    co_return co_await std::move(preparing);
}

QCoro::Task<std::shared_ptr<NativeDanmakuConnection>>
LiveCaptureCoordinatorAdapter::connectValidated(NativeDanmakuPreparedSession preparedSession, double timeoutSeconds,
                                                NativeDanmakuEventHandler onEvent, CancellationToken cancellation)
{
    auto connecting = m_coordinator.connectValidated(std::move(preparedSession), timeoutSeconds, std::move(onEvent),
                                                     cancellation);
    co_return co_await std::move(connecting);
}

// ---- engine ----

void LiveSessionEngineAdapter::intakeComment(LiveDanmuComment comment) { m_engine.intakeComment(std::move(comment)); }

bool LiveSessionEngineAdapter::isHistoryEligible(const LiveDanmuComment &comment) const
{
    return m_engine.isHistoryEligible(comment);
}

void LiveSessionEngineAdapter::resetCandidateTracking() { m_engine.resetLiveDanmuContextTracking(); }

void LiveSessionEngineAdapter::clearBidRound() { m_engine.clearBidRound(); }

QStringList LiveSessionEngineAdapter::removeAllLightPriority()
{
    LiveRoomState &state = m_engine.state();
    QStringList removed;
    state.lightPriorityQueue().removeAll([&removed](const QStringList &ids) { removed += ids; });
    state.computeAutoQueueCount();
    Q_EMIT state.engineChanged();
    return removed;
}

void LiveSessionEngineAdapter::resetRounds()
{
    LiveRoomState &state = m_engine.state();
    m_engine.endNineGridRound();
    state.repeatPrintFilter = {};
    state.lastUniqueKey.clear();
    state.autoStoragePaused = false;
    Q_EMIT state.engineChanged();
}

void LiveSessionEngineAdapter::clearPendingAutoPrints()
{
    m_engine.state().pendingAutoPrints.clear();
    Q_EMIT m_engine.state().engineChanged();
}

void LiveSessionEngineAdapter::clearPrintWork()
{
    LiveRoomState &state = m_engine.state();
    state.pendingAutoPrints.clear();
    state.printingCommentIds.clear();
    state.pendingManualHistoryIDs.clear();
    state.autoQueueCount = 0;
    Q_EMIT state.engineChanged();
}

QSet<QString> LiveSessionEngineAdapter::printingCommentIds() const { return m_engine.state().printingCommentIds; }

bool LiveSessionEngineAdapter::autoStoragePaused() const { return m_engine.state().autoStoragePaused; }

bool LiveSessionEngineAdapter::retryStorageAndResume() { return m_engine.retryAutoStorage(); }

QCoro::Task<> LiveSessionEngineAdapter::cancelPendingPrints()
{
    m_pipeline.cancelPending();
    co_return;
}

// ---- history ----

LivePrintHistorySnapshot LiveSessionHistoryAdapter::snapshot() const
{
    return LiveRoomWiring::historySnapshot(m_engine.historySnapshot());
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

// ---- engine history ----

namespace {
HistoryTime historyTime(const QDateTime &time) { return HistoryTime::fromUnix(double(time.toMSecsSinceEpoch()) / 1000.0); }
} // namespace

std::optional<QString> LivePrintHistoryRecorder::visibleRecordID(const QString &commentId) const
{
    return m_history.visibleRecordID(commentId);
}

void LivePrintHistoryRecorder::openRecord(const QString &historyKey, const QString &commentId, const LiveHistorySeed &seed,
                                          const std::optional<QString> &attemptID, bool forgetLatestEvent)
{
    LivePrintHistoryRecord record;
    record.id = seed.id;
    record.sessionID = seed.sessionID;
    record.received = historyTime(seed.received);
    record.user = seed.user;
    record.content = seed.content;
    record.fan = seed.fan;
    record.roomID = seed.roomID;
    record.roomName = seed.roomName;
    record.hasSent = seed.hasSent;
    record.relatedRecordID = seed.relatedRecordID;
    m_history.openRecord(historyKey, commentId, record, attemptID);
    if (forgetLatestEvent)
        m_history.forgetLatestEvent(historyKey);
}

void LivePrintHistoryRecorder::setAttemptID(const QString &historyKey, const std::optional<QString> &attemptID)
{
    m_history.setAttemptID(historyKey, attemptID);
}

std::optional<LiveHistoryState> LivePrintHistoryRecorder::rowState(const QString &commentId) const
{
    const QVariantMap row = m_history.rowState(commentId);
    if (row.isEmpty())
        return std::nullopt;
    return LiveRoomWiring::liveHistoryState(LivePrintHistoryStates::fromString(row.value(QStringLiteral("state")).toString()));
}

void LivePrintHistoryRecorder::markRowSentBefore(const QString &commentId, const QString &message,
                                                 const LiveHistorySnapshot &snapshot)
{
    m_history.markRowSentBefore(commentId, message, LiveRoomWiring::historySnapshot(snapshot));
}

void LivePrintHistoryRecorder::transition(const QString &id, LiveHistoryState state, const QString &reason,
                                          const QString &message, const LiveHistorySnapshot &snapshot,
                                          std::optional<QDateTime> deadline, std::optional<QString> related,
                                          std::optional<QString> errorType, bool manual)
{
    m_history.transition(id, LiveRoomWiring::historyState(state), reason, message, LiveRoomWiring::historySnapshot(snapshot),
                         deadline ? std::optional(historyTime(*deadline)) : std::nullopt, std::move(related),
                         std::move(errorType), manual);
}

LivePrintHistoryRecording::Recorder LivePrintHistoryRecorder::recorder(const QString &commentId,
                                                                       const LiveHistorySnapshot &snapshot)
{
    LivePrintHistoryController::Recorder record = m_history.recorder(commentId, LiveRoomWiring::historySnapshot(snapshot));
    if (!record)
        return {};
    return [record](LiveHistoryState state, const QString &reason, const QString &message,
                    const std::optional<QString> &errorType) {
        record(LiveRoomWiring::historyState(state), reason, message, errorType);
    };
}

LivePrintHistoryRecording::StageObserver LivePrintHistoryRecorder::transportObserver(const QString &commentId,
                                                                                     const LiveHistorySnapshot &snapshot)
{
    return m_history.transportObserver(commentId, LiveRoomWiring::historySnapshot(snapshot));
}

void LivePrintHistoryRecorder::noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                                            const QString &normalized)
{
    m_history.noteAccepted(commentId, user, amount, normalized);
}

std::optional<QString> LivePrintHistoryRecorder::related(const QString &key, std::optional<qint64> seconds) const
{
    return m_history.related(key, seconds);
}

void LivePrintHistoryRecorder::markWaiting(const QString &reason, const QString &message,
                                           const LiveHistorySnapshot &snapshot, const QSet<QString> &excluding)
{
    m_history.markWaiting(reason, message, LiveRoomWiring::historySnapshot(snapshot), excluding);
}

void LivePrintHistoryRecorder::cancelRecordIDs(const QStringList &keys, const QString &message,
                                               const LiveHistorySnapshot &snapshot)
{
    m_history.cancelRecordIDs(keys, message, LiveRoomWiring::historySnapshot(snapshot));
}

// ---- print pipeline ----

QCoro::Task<std::optional<LivePrintPipelineError>>
LivePrintPipelineSubmitter::submit(LiveTagPrintRequest request, QString printerId, QString printerName,
                                   QString templateInstructionType, qint64 templateDpi,
                                   NativePrinterOutputMode templateOutputMode, QString candidateID,
                                   LivePrintHistoryRecording::StageObserver onStage)
{
    std::exception_ptr failure;
    try {
        auto submitting = m_pipeline.submit(LiveRoomWiring::printRequest(request), m_client(), printerId, printerName,
                                            templateInstructionType, templateDpi, templateOutputMode, candidateID, {},
                                            std::move(onStage));
        co_await std::move(submitting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return std::nullopt;
    co_return LiveRoomWiring::pipelineError(failure);
}

// ---- session ----

QCoro::Task<std::optional<LiveDanmuUserContextResponse>>
LiveSessionServicesAdapter::refreshLiveDanmuUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                                        std::optional<QString> sortBatchId)
{
    if (!m_controller)
        co_return std::nullopt;
    auto lookup = m_controller->refreshLiveDanmuUserContext(std::move(commentId), std::move(dyRoomId),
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
    if (state.reconnectTask)
        state.reconnectTask->cancel();
    state.reconnectTask.reset();
}
