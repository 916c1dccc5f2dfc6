#include "LivePrintPipeline.h"

#include "api/APICallThread.h"
#include "api/APIError.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/JsonArrays.h"
#include "core/JsonDecodeError.h"
#include "core/WriteHold.h"
#include "printing/PrintEngineError.h"
#include "printing/pipeline/LabelEncodingThread.h"
#include "printing/pipeline/LegacyPrintCommands.h"
#include "printing/pipeline/LivePrintRecoveryDiagnostics.h"
#include "printing/pipeline/PrintFileWorker.h"

#include <QFileInfo>

using Record = LivePrintRecoveryStore::Record;
using Outcome = LivePrintSubmissionOutcome;

const QString LivePrintPipeline::printPath = QStringLiteral("/app/cvLiveTag/printLiveTagV3");
const QString LivePrintPipeline::unknownBeforeMessage =
    QStringLiteral("此弹幕上次打印结果未知，请先核对记录，不能再次生成标签");
const QString LivePrintPipeline::changedSinceMessage =
    QStringLiteral("待恢复标签的内容或打印机设置已变化，请恢复原设置后重试");
const QString LivePrintPipeline::keptForPrinterMessage =
    QStringLiteral("待恢复标签是为打印机 {0} 生成的，请重新连接该打印机后点击原弹幕重试");
const QString LivePrintPipeline::keptWithProfileMessage =
    QStringLiteral("待恢复标签按打印机设置 {0} 生成，请恢复该设置后点击原弹幕重试");
const QString LivePrintPipeline::keptWithSizeMessage =
    QStringLiteral("待恢复标签的尺寸为 {0}×{1} mm，请恢复原标签尺寸后点击原弹幕重试");
const QString LivePrintPipeline::noJobsMessage = QStringLiteral("后端未返回 V3 打印任务");
const QString LivePrintPipeline::driverOnLegacyMessage =
    QStringLiteral("当前服务不支持驱动打印所需的标签数据，请更新服务后重试");
const QString LivePrintPipeline::noLegacyCommandsMessage = QStringLiteral("后端未返回 V2 兼容打印数据");
const QString LivePrintPipeline::historyNotSavedMessage = QStringLiteral("打印记录无法保存，本条未打印。");

namespace {
const QString kLiveSource = QStringLiteral("live");
const QString kPost = QStringLiteral("POST");

const QString kPrinterName = QStringLiteral("printerName");
const QString kRequest = QStringLiteral("request");
const QString kOrderTagList = QStringLiteral("orderTagList");
const QString kLiveRecordId = QStringLiteral("liveRecordId");
const QString kTagSizeWidth = QStringLiteral("tagSizeWidth");
const QString kTagSizeHeight = QStringLiteral("tagSizeHeight");

QJsonObject madeForOf(const QString &printerName, const PrintLiveTagV3Request &request)
{
    return {{kPrinterName, printerName}, {kRequest, request.toJson()}};
}

// The settings of `kept` that `now` does not have, in the kept values.
QString profileDifference(const PrinterProfile &kept, const PrinterProfile &now)
{
    QStringList settings;
    if (kept.language != now.language)
        settings.append(toString(kept.language));
    if (kept.dpi != now.dpi)
        settings.append(QString::number(kept.dpi) + QStringLiteral(" DPI"));
    if (kept.outputMode != now.outputMode)
        settings.append(toString(kept.outputMode));
    if (kept.connectionMode != now.connectionMode)
        settings.append(toString(kept.connectionMode).toUpper());
    if (settings.isEmpty())
        settings.append(kept.profileId);
    return settings.join(QStringLiteral(", "));
}

// Why a kept label may not be printed for this submission, naming what differs and how the label
// was made; none when only the comment's content differs (the order it carries: its amount as the
// content mode took it, the buyer's names), which is what a click on the failed row changes, or
// the live's record, which every reconnect of the comment connection renews: neither makes the
// label the printer gets.
std::optional<QString> keptLabelChange(const LivePrintRecoveryStore::Record &kept,
                                       const LivePrintRecoveryStore::Identity &now, const QJsonObject &nowMadeFor)
{
    if (kept.identity.printerID != now.printerID) {
        const QString name = kept.madeFor ? kept.madeFor->value(kPrinterName).toString() : QString();
        return AppText::fill(LivePrintPipeline::keptForPrinterMessage,
                             {AppText::verbatim(name.isEmpty() ? kept.identity.printerID : name)});
    }
    if (!(kept.identity.profile == now.profile))
        return AppText::fill(LivePrintPipeline::keptWithProfileMessage, {profileDifference(kept.identity.profile, now.profile)});
    if (!kept.madeFor)
        return LivePrintPipeline::changedSinceMessage;
    QJsonObject keptRequest = kept.madeFor->value(kRequest).toObject();
    QJsonObject nowRequest = nowMadeFor.value(kRequest).toObject();
    if (keptRequest.value(kTagSizeWidth) != nowRequest.value(kTagSizeWidth)
        || keptRequest.value(kTagSizeHeight) != nowRequest.value(kTagSizeHeight)) {
        return AppText::fill(LivePrintPipeline::keptWithSizeMessage,
                             {QString::number(keptRequest.value(kTagSizeWidth).toInteger()),
                              QString::number(keptRequest.value(kTagSizeHeight).toInteger())});
    }
    for (const QString &notOfTheLabel : {kOrderTagList, kLiveRecordId}) {
        keptRequest.remove(notOfTheLabel);
        nowRequest.remove(notOfTheLabel);
    }
    if (keptRequest != nowRequest)
        return LivePrintPipeline::changedSinceMessage;
    return std::nullopt;
}

template <typename E>
std::exception_ptr errorPtr(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// The refusal of a kept label this submission may not print, none when it may (or nothing is kept
// in a state a submission could print).
std::optional<LivePrintFailure> refusalOfKept(const LivePrintRecoveryStore::Record &kept,
                                              const LivePrintRecoveryStore::Identity &now, const QJsonObject &nowMadeFor)
{
    if (kept.state == LivePrintRecoveryStore::Record::State::unknown || kept.identity == now)
        return std::nullopt;
    if (const std::optional<QString> change = keptLabelChange(kept, now, nowMadeFor))
        return LivePrintFailure(Outcome::resolvedNotSent, errorPtr(PrintEngineError::invalidJob(*change)), true);
    return std::nullopt;
}

// Work started now and waited for later, by any number of waiters.
struct HandOverWrite {
    PrintWakeTicket ticket;
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<> trackHandOverWrite(QCoro::Task<void> work, std::shared_ptr<HandOverWrite> state)
{
    try {
        co_await std::move(work);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    Q_EMIT state->ticket.woken();
}

QCoro::Task<void> handOverWritten(std::shared_ptr<HandOverWrite> state)
{
    if (!state->done)
        co_await PrintWakeWait(state->ticket);
    if (state->error)
        std::rethrow_exception(state->error);
}

QCoro::Task<qint64> sendThroughPrinter(PrintTransportPtr printerService, QString command, QString instructionType)
{
    const QByteArray bytes = PrintTransport::decodeHex(command);
    auto writing = printerService->sendRaw(bytes, instructionType);
    co_return co_await std::move(writing);
}

// What the service call brings back to the pipeline's thread.
struct ServiceAnswer {
    // The record's note that the request leaves was not written (it never will be, or the session
    // ended while it waited): the service was not asked, and no snapshot was written.
    std::exception_ptr holdFailure;
    std::exception_ptr pendingWriteFailure; // the pending snapshot was not written: the service was not asked
    std::exception_ptr failure;             // the service was asked and the call failed
    QList<ResolvedPrintJobV3> jobs;
    // The jobs stored as handed over, done beside the call's thread as the answer arrived; the
    // error is the write's.
    bool handOverWritten = false;
    std::exception_ptr handOverFailure;
    // The jobs drawn into dots meanwhile, by position (empty when that failed: the queue then
    // draws them and reports the error as it does).
    QList<EncodedPrintJob> encoded;
    // The answer's arrival was marked on the answer's thread, when it came.
    bool completionMarked = false;
};

// What the answer's thread does with jobs before handing them back: the pipeline's thread then
// finds the label drawn and its hand-over on disk, instead of waiting for each in turn.
struct AnswerPreparation {
    // Absent: the jobs go to a print queue, which draws nothing.
    std::optional<PrintEngine> engine;
    PrinterProfile profile;
    // The stages of the answer and of the drawing are marked where and when they happen, so the
    // service call's time does not hold the drawing's.
    std::optional<PrintTrace> trace;
};

void markStage(const std::optional<PrintTrace> &trace, const QString &stage, qint64 bytes = 0)
{
    if (trace)
        trace->mark(stage, bytes);
}

QCoro::Task<void> prepareHandOver(ServiceAnswer &answer, std::optional<LivePrintRecoveryStore> store,
                                  std::optional<QString> key, std::optional<LivePrintRecoveryStore::Identity> identity,
                                  AnswerPreparation preparation)
{
    markStage(preparation.trace, PrintStage::apiCompleted);
    answer.completionMarked = true;
    std::optional<QCoro::Task<void>> writing;
    if (key && store && identity) {
        writing = PrintFileWorker::shared().run(
            [store = *store, key = *key, record = Record{Record::State::unknown, answer.jobs, *identity, std::nullopt, std::nullopt}] {
                store.save(key, record);
            },
            store->url(*key));
    }
    if (preparation.engine) {
        try {
            for (const ResolvedPrintJobV3 &job : std::as_const(answer.jobs)) {
                markStage(preparation.trace, PrintStage::encodeStarted);
                auto encoding = LabelEncodingThread::encode(*preparation.engine, job, preparation.profile);
                answer.encoded.append(co_await std::move(encoding));
                markStage(preparation.trace, PrintStage::encoded, answer.encoded.last().bytes.size());
            }
        } catch (...) {
            answer.encoded.clear();
        }
    }
    if (writing) {
        try {
            co_await std::move(*writing);
        } catch (...) {
            answer.handOverFailure = std::current_exception();
        }
        answer.handOverWritten = true;
    }
}

QCoro::Task<QList<ResolvedPrintJobV3>> requestJobs(APIClient client, QJsonValue body, std::chrono::milliseconds limit)
{
    const CancellationToken token;
    auto asking = PrintWaits::within(client.requestJson(LivePrintPipeline::printPath, kPost, body, {}, token), limit,
                                     PrintWaitTimeoutError::serviceNotAnswering(), [token] { token.cancel(); });
    const QJsonValue data = co_await std::move(asking);
    try {
        co_return decodeJsonArray(data, ResolvedPrintJobV3::fromJson);
    } catch (const JsonDecodeError &error) {
        throw APIError::decodingResponse(error.describe());
    }
}

// The record's note that the request leaves, awaited however long storage stalls: a request never
// leaves without it. Ends early only when the print session ended meanwhile.
struct HoldResult {
    // Why the request must not leave; none when the note was written.
    std::exception_ptr failure;
};

QCoro::Task<HoldResult> awaitHolds(QList<QFuture<void>> holds, std::shared_ptr<const std::atomic<bool>> stopped)
{
    auto settling = WriteHold::settleAll(std::move(holds), std::move(stopped));
    switch (co_await std::move(settling)) {
    case WriteHold::Outcome::written: co_return HoldResult{};
    case WriteHold::Outcome::stopped: co_return HoldResult{errorPtr(CancellationError())};
    case WriteHold::Outcome::refused: break;
    }
    co_return HoldResult{errorPtr(PrintEngineError::invalidJob(LivePrintPipeline::historyNotSavedMessage))};
}

// Waits for the observer's notes, writes the pending snapshot (with a key), then asks the
// service. Runs on whichever thread calls it; touches nothing of the pipeline.
QCoro::Task<ServiceAnswer> askService(std::optional<LivePrintRecoveryStore> store, std::optional<QString> key,
                                      std::optional<LivePrintRecoveryStore::Identity> identity,
                                      QList<QFuture<void>> holds, std::shared_ptr<const std::atomic<bool>> stopped,
                                      std::optional<QString> candidateID, APIClient client, QJsonValue body,
                                      std::chrono::milliseconds limit, AnswerPreparation preparation)
{
    ServiceAnswer answer;
    {
        // First: a kill while storage stalls then leaves no snapshot saying the label may exist.
        auto holding = awaitHolds(std::move(holds), stopped);
        answer.holdFailure = (co_await std::move(holding)).failure;
        if (answer.holdFailure)
            co_return answer;
    }
    // Stopped as the note was written: nothing was asked yet, so nothing is kept.
    if (stopped->load()) {
        answer.holdFailure = errorPtr(CancellationError());
        co_return answer;
    }
    if (key && store && identity) {
        try {
            auto writing = PrintFileWorker::shared().run(
                [store = *store, key = *key, record = Record{Record::State::unknown, {}, *identity, std::nullopt, std::nullopt}] {
                    store.save(key, record);
                },
                store->url(*key));
            co_await std::move(writing);
        } catch (...) {
            answer.pendingWriteFailure = std::current_exception();
        }
        if (answer.pendingWriteFailure)
            co_return answer;
    }
    if (candidateID)
        LivePrintRecoveryDiagnostics::record(*candidateID, QStringLiteral("api-started"));
    try {
        auto asking = requestJobs(std::move(client), std::move(body), limit);
        answer.jobs = co_await std::move(asking);
    } catch (...) {
        answer.failure = std::current_exception();
    }
    // Should the pipeline's thread then take another way (a cancelled session, no jobs), the
    // snapshot it finds still says the label may exist, as the pending one did.
    if (!answer.failure && !answer.jobs.isEmpty()) {
        auto preparing = prepareHandOver(answer, std::move(store), std::move(key), std::move(identity),
                                         std::move(preparation));
        co_await std::move(preparing);
    }
    co_return answer;
}
} // namespace

LivePrintFailure::LivePrintFailure(LivePrintSubmissionOutcome outcome, std::exception_ptr underlying,
                                   bool keptLabelChanged)
    : AppError(describe(underlying)), m_outcome(outcome), m_underlying(std::move(underlying)),
      m_keptLabelChanged(keptLabelChanged)
{
}

bool LivePrintFailure::isCancellation() const { return AppCancellation::isCancellation(m_underlying); }

QString LivePrintFailure::describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &failure) {
        return failure.userMessage();
    } catch (const JsonDecodeError &failure) {
        return failure.describe();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return {};
    }
}

// Everything one submission carries from step to step.
struct LivePrintPipeline::Attempt {
    Attempt(PrintLiveTagV3Request request, APIClient apiClient) : request(std::move(request)), apiClient(std::move(apiClient)) {}

    PrintLiveTagV3Request request;
    APIClient apiClient;
    QString printerId;
    QString printerName;
    QString templateInstructionType;
    qint64 templateDpi = 0;
    PrinterOutputMode templateOutputMode = PrinterOutputMode::standard;
    std::optional<QString> candidateID;
    PrintSentCallback onSent;
    std::optional<PrintTrace> trace;
    PrintWithdrawalPtr withdrawal;

    qint64 generation = 0;
    // Set once the print session of `generation` ended or the caller withdrew the submission; read
    // on other threads.
    std::shared_ptr<const std::atomic<bool>> stopped;
    QElapsedTimer started;
    PrinterProfile profile;
    std::optional<QString> key;
    std::optional<LivePrintRecoveryStore> store;
    std::optional<LivePrintRecoveryStore::Identity> identity;
    // Stored with a kept label: what it was made for (see keptLabelChange).
    QJsonObject madeFor;
    bool serverAsked = false;
    bool reprint = false;
    QList<ResolvedPrintJobV3> jobs;
    // Jobs of `jobs` the queue reported sent, by position: an answer may repeat a job id, so the
    // queue's state per id cannot tell whether an earlier copy went out.
    qsizetype sentJobs = 0;
    // The last state of each of `jobs` in the queue, handed over as the queue's batch ended.
    PrintJobStatesPtr queueStates = std::make_shared<PrintJobStates>();

    void mark(const QString &stage) const
    {
        if (trace)
            trace->mark(stage);
    }
    void diagnose(const QString &stage) const
    {
        if (candidateID)
            LivePrintRecoveryDiagnostics::record(*candidateID, stage);
    }
    void save(Record::State state, const QList<ResolvedPrintJobV3> &withJobs,
              const std::optional<QStringList> &legacyCommands = std::nullopt) const
    {
        if (key)
            store->save(*key, Record{state, withJobs, *identity, legacyCommands, madeFor});
    }
    void removeSnapshot() const
    {
        if (key)
            store->remove(*key);
    }
    // The same on the print file worker: the caller goes on once the file is written (or removed),
    // and the UI thread never waits on the disk meanwhile.
    QCoro::Task<void> saveOffThread(Record::State state, QList<ResolvedPrintJobV3> withJobs) const
    {
        if (!key)
            co_return;
        auto writing = PrintFileWorker::shared().run(
            [store = *store, key = *key, record = Record{state, std::move(withJobs), *identity, std::nullopt, madeFor}] {
                store.save(key, record);
            },
            store->url(*key));
        co_await std::move(writing);
    }
    // Nothing waits for the removal, nor does the next label's write: a later look at the key goes
    // through the worker until it ran.
    void removeSnapshotOffThread() const
    {
        if (key)
            PrintFileWorker::shared().postBackground([store = *store, key = *key] { store.remove(key); }, store->url(*key));
    }
    // The key's snapshot, read on the worker; without a trip there when the file is plainly absent
    // (nothing of the key pending on the worker, and no file).
    QCoro::Task<std::optional<Record>> loadSnapshot() const
    {
        if (store->directory().isEmpty())
            co_return std::nullopt;
        const QString path = store->url(*key);
        if (PrintFileWorker::shared().settled(path) && !QFileInfo::exists(path))
            co_return std::nullopt;
        auto loading = PrintFileWorker::shared().run([store = *store, key = *key] { return store.load(key); }, path);
        co_return co_await std::move(loading);
    }
};

LivePrintPipeline::LivePrintPipeline(PrintQueue &queue, PrintTransportPtr printerService,
                                                 LegacySend legacySend,
                                                 std::optional<LivePrintRecoveryStore> recoveryStore)
    : m_queue(queue), m_printerService(std::move(printerService)), m_legacySend(std::move(legacySend)),
      m_fetchLegacyCommands(fetchLegacyPrintCommands),
      m_recoveryStore(recoveryStore ? std::move(*recoveryStore) : LivePrintRecoveryStore())
{
    if (!m_legacySend) {
        m_legacySend = [service = m_printerService](QString command, QString instructionType) {
            return sendThroughPrinter(service, std::move(command), std::move(instructionType));
        };
    }
}

void LivePrintPipeline::cancelPending()
{
    ++m_cancellationGeneration;
    // A submission still waiting for its history note stops waiting and never leaves.
    for (const std::weak_ptr<std::atomic<bool>> &stop : m_sessionStops) {
        if (const std::shared_ptr<std::atomic<bool>> flag = stop.lock())
            flag->store(true);
    }
    m_sessionStops.clear();
    m_recoveryStore = LivePrintRecoveryStore();
    m_queue.cancelPending();
}

bool LivePrintPipeline::generationChanged(const Attempt &attempt) const
{
    return attempt.generation != m_cancellationGeneration;
}

bool LivePrintPipeline::isExplicitRejection(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &failure) {
        switch (failure.kind()) {
        case APIError::Kind::structuredBusiness:
            if (failure.errorKey() == u"SORT_BATCH_COMPLETED")
                return true;
            [[fallthrough]];
        case APIError::Kind::business: return failure.code() && *failure.code() >= 400 && *failure.code() <= 499;
        case APIError::Kind::httpStatus:
            switch (failure.statusCode()) {
            case 400: case 401: case 403: case 404: case 409: case 422: case 429: return true;
            default: return false;
            }
        default: return false;
        }
    } catch (...) {
        return false;
    }
}

QCoro::Task<PrintSubmissionResult>
LivePrintPipeline::submit(PrintLiveTagV3Request request, APIClient apiClient, QString printerId,
                                QString printerName, QString templateInstructionType, qint64 templateDpi,
                                PrinterOutputMode templateOutputMode, std::optional<QString> candidateID,
                                PrintSentCallback onSent, PrintTrace::Observer onStage,
                                PrintWithdrawalPtr withdrawal)
{
    auto attempt = std::make_shared<Attempt>(std::move(request), std::move(apiClient));
    attempt->printerId = std::move(printerId);
    attempt->printerName = std::move(printerName);
    attempt->templateInstructionType = std::move(templateInstructionType);
    attempt->templateDpi = templateDpi;
    attempt->templateOutputMode = templateOutputMode;
    attempt->candidateID = std::move(candidateID);
    attempt->onSent = std::move(onSent);
    attempt->trace = PrintTrace::make(kLiveSource, std::move(onStage));
    attempt->mark(PrintStage::pipelineEnter);
    attempt->generation = m_cancellationGeneration;
    // One flag stops it for either reason: the session's end or the caller's withdrawal.
    const std::shared_ptr<std::atomic<bool>> stop =
        withdrawal ? withdrawal->stopFlag() : std::make_shared<std::atomic<bool>>(false);
    std::erase_if(m_sessionStops, [](const std::weak_ptr<std::atomic<bool>> &flag) { return flag.expired(); });
    m_sessionStops.push_back(stop);
    attempt->stopped = stop;
    attempt->withdrawal = std::move(withdrawal);

    // The lease and the slot are taken before anything else; neither wait may last for ever.
    PrinterLeasePtr lease;
    std::exception_ptr failure;
    try {
        if (m_printerService->offersUsage()) {
            auto leasing = PrintWaits::within(m_printerService->beginUsing(attempt->printerId),
                                              m_queue.waitLimits().printerCall,
                                              PrintWaitTimeoutError::printerNotAnswering());
            lease = co_await std::move(leasing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw LivePrintFailure(Outcome::rejectedBeforeBusiness, failure);
    try {
        auto waiting = m_slot.acquire(m_queue.waitLimits().slotWait);
        co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (lease)
            lease->finish();
        throw LivePrintFailure(Outcome::rejectedBeforeBusiness, failure);
    }
    attempt->mark(PrintStage::pipelineAcquired);

    std::optional<PrintSubmissionResult> result;
    try {
        auto running = submitHoldingSlot(attempt);
        result = co_await std::move(running);
    } catch (const LivePrintFailure &) {
        failure = std::current_exception();
    } catch (...) {
        // Nothing else should arrive here; if it does, a label may exist.
        failure = std::make_exception_ptr(LivePrintFailure(Outcome::unknown, std::current_exception()));
    }
    m_slot.release();
    if (lease)
        lease->finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

QCoro::Task<std::optional<LivePrintFailure>>
LivePrintPipeline::keptLabelRefusal(PrintLiveTagV3Request request, QString printerId, QString printerName,
                                    QString templateInstructionType, qint64 templateDpi,
                                    PrinterOutputMode templateOutputMode, QString candidateID)
{
    if (candidateID.isEmpty())
        co_return std::nullopt;
    // Nothing here asks the service.
    auto attempt = std::make_shared<Attempt>(std::move(request), APIClient(QUrl()));
    Attempt &a = *attempt;
    a.key = a.request.sortBatchId + u':' + candidateID;
    a.store = m_recoveryStore;
    // Whatever cannot be read here is read again by the submission, which then says why it failed.
    std::optional<Record> snapshot;
    try {
        auto loading = a.loadSnapshot();
        snapshot = co_await std::move(loading);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!snapshot || snapshot->state == Record::State::unknown)
        co_return std::nullopt;
    try {
        auto resolving = m_queue.effectiveProfile(printerId, printerName, templateInstructionType, templateDpi,
                                                  templateOutputMode);
        a.profile = co_await std::move(resolving);
        a.identity = LivePrintRecoveryStore::Identity::make(a.request, printerId, a.profile);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return refusalOfKept(*snapshot, *a.identity, madeForOf(printerName, a.request));
}

QCoro::Task<PrintSubmissionResult> LivePrintPipeline::submitHoldingSlot(std::shared_ptr<Attempt> attempt)
{
    Attempt &a = *attempt;
    if (generationChanged(a))
        throw LivePrintFailure(Outcome::rejectedBeforeBusiness, errorPtr(CancellationError()));

    a.started.start();
    std::exception_ptr failure;
    try {
        auto resolving = m_queue.effectiveProfile(a.printerId, a.printerName, a.templateInstructionType, a.templateDpi,
                                                  a.templateOutputMode);
        a.profile = co_await std::move(resolving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw LivePrintFailure(Outcome::rejectedBeforeBusiness, failure);
    if (generationChanged(a))
        throw LivePrintFailure(Outcome::rejectedBeforeBusiness, errorPtr(CancellationError()));

    if (a.candidateID)
        a.key = a.request.sortBatchId + u':' + *a.candidateID;
    a.store = m_recoveryStore;
    try {
        a.identity = LivePrintRecoveryStore::Identity::make(a.request, a.printerId, a.profile);
    } catch (...) {
        throw LivePrintFailure(Outcome::rejectedBeforeBusiness, std::current_exception());
    }
    a.madeFor = madeForOf(a.printerName, a.request);

    if (a.key) {
        std::optional<Record> snapshot;
        try {
            auto loading = a.loadSnapshot();
            snapshot = co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            throw LivePrintFailure(Outcome::unknown, failure);
        if (snapshot) {
            if (snapshot->state == Record::State::unknown)
                throw LivePrintFailure(Outcome::unknown, errorPtr(PrintEngineError::invalidJob(unknownBeforeMessage)));
            if (!(snapshot->identity == *a.identity)) {
                if (std::optional<LivePrintFailure> refusal = refusalOfKept(*snapshot, *a.identity, a.madeFor))
                    throw std::move(*refusal);
                // Only the comment's content differs (a click prints with the manual content, the
                // label was made with the automatic one): the kept label is printed as it was made,
                // and stays recorded as made should this print fail again.
                a.identity = snapshot->identity;
                a.madeFor = *snapshot->madeFor;
            }
            if (snapshot->legacyCommands) {
                auto sending = sendLegacy(*snapshot->legacyCommands, attempt, true);
                co_return co_await std::move(sending);
            }
            a.jobs = snapshot->jobs;
            a.reprint = true;
        }
    }

    // An observer's durable note that the request leaves is awaited off this thread's event loop:
    // a locked disk holds this print back for as long as it stays locked, never the UI.
    QList<QFuture<void>> holds;
    {
        WriteHold::Scope scope;
        a.mark(PrintStage::apiStarted);
        holds = scope.take();
    }
    // Set when the answer's thread already stored the hand-over and drew the labels.
    std::shared_ptr<HandOverWrite> handOver;
    QList<EncodedPrintJob> encoded;
    bool completionMarked = false;
    if (!a.reprint) {
        // The pending snapshot, the observer's note and the request go in one run off this
        // thread: the request leaves as soon as the snapshot is on disk, without waiting for a turn
        // of this thread's event loop in between.
        ServiceAnswer answer;
        {
            AnswerPreparation preparation;
            if (a.profile.connectionMode != PrinterConnectionMode::driver)
                preparation.engine = m_queue.engine();
            preparation.profile = a.profile;
            preparation.trace = a.trace;
            std::function<QCoro::Task<ServiceAnswer>()> asking =
                [store = a.key ? a.store : std::nullopt, key = a.key, identity = a.identity, holds = std::move(holds),
                 stopped = a.stopped, candidateID = a.candidateID, client = a.apiClient, body = a.request.toJson(),
                 limit = m_queue.waitLimits().serviceCall, preparation = std::move(preparation)] {
                    return askService(store, key, identity, holds, stopped, candidateID, client, body, limit,
                                      preparation);
                };
            auto running = APICallThread::run(std::move(asking));
            answer = co_await std::move(running);
        }
        if (answer.holdFailure) {
            a.diagnose(QStringLiteral("history-not-saved"));
            throw LivePrintFailure(Outcome::rejectedBeforeBusiness, answer.holdFailure);
        }
        if (answer.pendingWriteFailure) {
            a.removeSnapshot();
            throw LivePrintFailure(Outcome::rejectedBeforeBusiness, answer.pendingWriteFailure);
        }
        a.serverAsked = true;
        failure = answer.failure;
        a.jobs = std::move(answer.jobs);
        if (answer.handOverWritten) {
            handOver = std::make_shared<HandOverWrite>();
            handOver->done = true;
            handOver->error = answer.handOverFailure;
        }
        encoded = std::move(answer.encoded);
        completionMarked = answer.completionMarked;
        if (failure) {
            bool notOffered = false;
            try {
                std::rethrow_exception(failure);
            } catch (const APIError &error) {
                notOffered = error.kind() == APIError::Kind::httpStatus && error.statusCode() == 404;
            } catch (...) {
            }
            if (notOffered) {
                auto legacy = legacyFallback(attempt);
                co_return co_await std::move(legacy);
            }
            throw classify(a, failure);
        }
        if (generationChanged(a))
            throw classify(a, errorPtr(CancellationError()));
        a.diagnose(QStringLiteral("resolved"));
    } else {
        {
            // The stored label stays for a later submission when the note cannot be written.
            auto holding = awaitHolds(std::move(holds), a.stopped);
            if (const std::exception_ptr notSaved = (co_await std::move(holding)).failure)
                throw LivePrintFailure(Outcome::resolvedNotSent, notSaved);
        }
        a.diagnose(QStringLiteral("retry-resolved"));
        if (generationChanged(a))
            throw classify(a, errorPtr(CancellationError()));
        a.diagnose(QStringLiteral("resolved"));
    }

    // Jobs that go on to the printer are stored once, already as handed over: a resolved snapshot
    // would be replaced before anything could read it (nothing is awaited in between), and a
    // failed write is classified the same way either way.
    const bool handingOver = !generationChanged(a) && !a.jobs.isEmpty();
    if (!handingOver) {
        try {
            auto writing = a.saveOffThread(Record::State::resolved, a.jobs);
            co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            throw classify(a, failure);
        if (!completionMarked)
            a.mark(PrintStage::apiCompleted);
        if (generationChanged(a))
            throw classify(a, errorPtr(CancellationError()));
        throw classify(a, errorPtr(PrintEngineError::invalidJob(noJobsMessage)));
    }

    // The caller's "don't print" holds up to here; past it the label is the printer's. A label
    // withdrawn here is kept as resolved, like any label that was not sent.
    if (a.withdrawal && !a.withdrawal->handOver()) {
        if (!completionMarked)
            a.mark(PrintStage::apiCompleted);
        throw classify(a, errorPtr(CancellationError()));
    }

    // Unless the answer's side wrote it already, the hand-over is written on the file worker while
    // the queue takes its turn and encodes the label; the queue sends no byte before the write
    // finished, and stops without writing when it failed (the failed write is then what is
    // classified, as before the queue was entered).
    // Kept until the write settled below.
    std::optional<QCoro::Task<>> recording;
    if (!handOver) {
        handOver = std::make_shared<HandOverWrite>();
        recording = trackHandOverWrite(a.saveOffThread(Record::State::unknown, a.jobs), handOver);
    }
    if (!completionMarked)
        a.mark(PrintStage::apiCompleted);
    PrintBatchResult batch;
    try {
        const PrintSentCallback sent = [attempt](const ResolvedPrintJobV3 &job, qint64 index, const QDateTime &at) {
            attempt->sentJobs = std::max(attempt->sentJobs, qsizetype(index + 1));
            if (attempt->onSent)
                attempt->onSent(job, index, at);
        };
        auto printing = m_queue.submit(a.jobs, a.printerId, a.printerName, a.profile, nullptr, sent, a.trace,
                                       [handOver] { return handOverWritten(handOver); }, std::move(encoded),
                                       a.queueStates);
        batch = co_await std::move(printing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the queue did, the record is settled before anything else is written for the key.
    if (!handOver->done) {
        auto settling = handOverWritten(handOver);
        try {
            co_await std::move(settling);
        } catch (...) {
        }
    }
    if (handOver->error)
        throw classify(a, handOver->error);
    if (failure)
        throw classify(a, failure);
    if (generationChanged(a))
        throw classify(a, errorPtr(CancellationError()));
    a.removeSnapshotOffThread();
    a.diagnose(QStringLiteral("sent"));

    PrintSubmissionResult result;
    result.protocolVersion = QStringLiteral("V3");
    for (const ResolvedPrintJobV3 &job : a.jobs)
        result.jobIds.append(job.jobId);
    result.jobCount = batch.jobCount;
    result.bytesWritten = batch.bytesWritten;
    result.elapsedMilliseconds = batch.elapsedMilliseconds;
    co_return result;
}

LivePrintFailure LivePrintPipeline::classify(Attempt &a, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LivePrintFailure &failure) {
        return failure;
    } catch (...) {
    }
    if (generationChanged(a))
        return LivePrintFailure(Outcome::unknown, error);

    if (!a.jobs.isEmpty()) {
        // Did anything of these jobs reach the printer?
        if (a.sentJobs > 0)
            return LivePrintFailure(Outcome::unknown, error);
        for (const ResolvedPrintJobV3 &job : a.jobs) {
            const auto state = a.queueStates->constFind(job.jobId);
            if (state != a.queueStates->constEnd() && *state != PrintJobState::queued
                && *state != PrintJobState::encoding && *state != PrintJobState::failed)
                return LivePrintFailure(Outcome::unknown, error);
        }
        try {
            a.save(Record::State::resolved, a.jobs);
        } catch (...) {
            return LivePrintFailure(Outcome::unknown, std::current_exception());
        }
        return LivePrintFailure(Outcome::resolvedNotSent, error);
    }

    if (a.serverAsked && !isExplicitRejection(error))
        return LivePrintFailure(Outcome::unknown, error);
    a.removeSnapshot();
    return LivePrintFailure(Outcome::rejectedBeforeBusiness, error);
}

QCoro::Task<PrintSubmissionResult> LivePrintPipeline::legacyFallback(std::shared_ptr<Attempt> attempt)
{
    Attempt &a = *attempt;
    if (generationChanged(a))
        throw LivePrintFailure(Outcome::unknown, errorPtr(CancellationError()));
    try {
        if (a.printerId.startsWith(PrintQueue::driverPrefix))
            throw PrintEngineError::invalidJob(driverOnLegacyMessage);
        LegacyPrintSettings::fromProfile(a.profile).validateTemplate(a.templateInstructionType, a.templateDpi);
    } catch (...) {
        a.removeSnapshot();
        throw LivePrintFailure(Outcome::rejectedBeforeBusiness, std::current_exception());
    }

    QStringList commands;
    std::exception_ptr failure;
    try {
        auto fetching = PrintWaits::within(m_fetchLegacyCommands(a.apiClient, a.request), m_queue.waitLimits().serviceCall,
                                           PrintWaitTimeoutError::serviceNotAnswering());
        commands = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const LivePrintFailure &) {
            throw;
        } catch (...) {
        }
        if (generationChanged(a))
            throw LivePrintFailure(Outcome::unknown, failure);
        bool refusedBeforeAsking = false;
        try {
            std::rethrow_exception(failure);
        } catch (const LegacyPrintRefusedError &) {
            refusedBeforeAsking = true;
        } catch (...) {
        }
        // Refused before the command request was made: certainly no label, so the comment is not
        // held as unknown for the rest of the session.
        if (refusedBeforeAsking || isExplicitRejection(failure)) {
            a.removeSnapshot();
            throw LivePrintFailure(Outcome::rejectedBeforeBusiness, failure);
        }
        throw LivePrintFailure(Outcome::unknown, failure);
    }
    if (generationChanged(a))
        throw LivePrintFailure(Outcome::unknown, errorPtr(CancellationError()));
    auto sending = sendLegacy(std::move(commands), attempt, false);
    co_return co_await std::move(sending);
}

LivePrintFailure LivePrintPipeline::classifyLegacy(Attempt &a, const QStringList &commands,
                                                               std::exception_ptr error, bool sending, qint64 written)
{
    try {
        std::rethrow_exception(error);
    } catch (const LivePrintFailure &failure) {
        return failure;
    } catch (...) {
    }
    if (generationChanged(a))
        return LivePrintFailure(Outcome::unknown, error);
    const auto facts = m_printerService->printerFailure(error);
    const bool transportFailed = facts && facts->errorCase == PrinterError::Case::transportFailed;
    const bool nothingWritten = sending ? transportFailed && facts->written <= 0 && written == 0
                                        : !(transportFailed && facts->written > 0);
    if (!nothingWritten)
        return LivePrintFailure(Outcome::unknown, error);
    try {
        a.save(Record::State::resolved, {}, commands);
    } catch (...) {
        return LivePrintFailure(Outcome::unknown, std::current_exception());
    }
    return LivePrintFailure(Outcome::resolvedNotSent, error);
}

QCoro::Task<PrintSubmissionResult> LivePrintPipeline::sendLegacy(QStringList commands,
                                                                             std::shared_ptr<Attempt> attempt,
                                                                             bool fromSnapshot)
{
    Attempt &a = *attempt;
    if (generationChanged(a))
        throw classifyLegacy(a, commands, errorPtr(CancellationError()), false, 0);
    const QString instructionType = toString(a.identity->profile.language);
    std::exception_ptr failure;
    try {
        a.save(Record::State::resolved, {}, commands);
        if (commands.isEmpty()) {
            // As on the V3 road: a fresh empty answer may hide a label (unknown, kept); the stored
            // empty answer found again is settled as certainly nothing, so the comment is not stuck.
            if (fromSnapshot) {
                a.removeSnapshot();
                throw LivePrintFailure(Outcome::rejectedBeforeBusiness,
                                             errorPtr(PrintEngineError::invalidJob(noLegacyCommandsMessage)));
            }
            throw LivePrintFailure(Outcome::unknown, errorPtr(PrintEngineError::invalidJob(noLegacyCommandsMessage)));
        }
        for (const QString &command : commands)
            PrintTransport::decodeHex(command);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw classifyLegacy(a, commands, failure, false, 0);

    // The commands take the queue's turn, so that they never interleave with another batch. The
    // wait is marked as such: a long turn is not a stalled print.
    a.mark(PrintStage::queueEnter);
    try {
        auto waiting = m_queue.acquireTurn();
        co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw classifyLegacy(a, commands, failure, false, 0);
    a.mark(PrintStage::queueAcquired);
    if (a.withdrawal && !a.withdrawal->handOver()) {
        m_queue.releaseTurn();
        throw classifyLegacy(a, commands, errorPtr(CancellationError()), false, 0);
    }

    qint64 written = 0;
    bool sending = false;
    try {
        a.save(Record::State::unknown, {}, commands);
        sending = true;
        for (const QString &command : commands) {
            if (generationChanged(a))
                throw CancellationError();
            auto writing = PrintWaits::within(m_legacySend(command, instructionType), m_queue.waitLimits().printerCall,
                                              PrintWaitTimeoutError::printerStalledWhileSending());
            written += co_await std::move(writing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    m_queue.releaseTurn();
    if (failure)
        throw classifyLegacy(a, commands, failure, sending, written);

    a.removeSnapshot();
    PrintSubmissionResult result;
    result.protocolVersion = QStringLiteral("V2");
    result.jobCount = commands.size();
    result.bytesWritten = written;
    result.elapsedMilliseconds = a.started.elapsed();
    co_return result;
}
