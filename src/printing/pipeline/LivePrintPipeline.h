#pragma once

#include "api/APIClient.h"
#include "core/AppError.h"
#include "printing/pipeline/LivePrintSubmissionOutcome.h"
#include "printing/pipeline/LivePrintRecoveryStore.h"
#include "printing/pipeline/PrintQueue.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"
#include "printing/pipeline/PrintWithdrawal.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A live print submission that did not print. Its description is the underlying error's.
//  rejectedBeforeBusiness: certainly no label; a later submission starts afresh.
//  resolvedNotSent: the label is stored and nothing reached the printer; a later submission with the
//                   same request, printer and profile prints the stored label without asking the service.
//  unknown: a label may exist or have printed; the comment is refused for the rest of the print session.
class LivePrintFailure : public AppError {
public:
    LivePrintFailure(LivePrintSubmissionOutcome outcome, std::exception_ptr underlying, bool keptLabelChanged = false);
    LivePrintSubmissionOutcome outcome() const { return m_outcome; }
    // A kept label refused because the printer or its settings are no longer what it was made for:
    // the underlying message names what to restore.
    bool keptLabelChanged() const { return m_keptLabelChanged; }
    std::exception_ptr underlying() const { return m_underlying; }
    QString errorDescription() const { return userMessage(); }
    // The underlying error is a cancellation (the print session was refreshed or closed).
    bool isCancellation() const;

    static QString describe(const std::exception_ptr &error);

private:
    LivePrintSubmissionOutcome m_outcome;
    std::exception_ptr m_underlying;
    bool m_keptLabelChanged = false;
};

struct PrintSubmissionResult {
    QString protocolVersion; // "V3" or "V2"
    QStringList jobIds;
    qint64 jobCount = 0;
    qint64 bytesWritten = 0;
    qint64 elapsedMilliseconds = 0;
    bool operator==(const PrintSubmissionResult &) const = default;
};

// Writes one legacy command (hexadecimal text) in the given instruction type; returns the bytes written.
using LegacySend = std::function<QCoro::Task<qint64>(QString command, QString instructionType)>;
// Asks the service for the legacy command strings of a request.
using LegacyCommandsFetch = std::function<QCoro::Task<QStringList>(APIClient client, PrintLiveTagV3Request request)>;

// Turns one accepted comment into printed labels, never twice without the merchant's decision:
// one submission at a time, a recovery snapshot per comment around the service call and the hand-off
// to the printer, and every failure classified by whether a label may exist. Lives on one thread;
// every call is made there, and the pipeline outlives the calls made on it.
class LivePrintPipeline {
public:
    // `legacySend` absent: decode the hex text and write it with the printer service.
    LivePrintPipeline(PrintQueue &queue, PrintTransportPtr printerService, LegacySend legacySend = {},
                            std::optional<LivePrintRecoveryStore> recoveryStore = std::nullopt);
    LivePrintPipeline(const LivePrintPipeline &) = delete;
    LivePrintPipeline &operator=(const LivePrintPipeline &) = delete;

    // Every error it throws is a LivePrintFailure.
    //  candidateID: the print attempt's id; with the request's sort batch id it names the snapshot.
    //  onSent: called for every job the queue sent (V3 road only).
    //  onStage: receives every trace stage name ("pipeline_enter" … "batch_complete"), each as it
    //  happens: the service's answer ("api_completed") and the label's drawing ("encode_started",
    //  "encoded") on the thread that took the answer, the others on this one. A write it
    //  hands over with WriteHold at "api_started" is awaited before the request leaves, however
    //  long storage stalls; a write that will never finish (or a print session that ended
    //  meanwhile) keeps the request from leaving.
    //  withdrawal: the caller's "don't print", honoured until the label is handed to the printer.
    QCoro::Task<PrintSubmissionResult> submit(PrintLiveTagV3Request request, APIClient apiClient,
                                                    QString printerId, QString printerName,
                                                    QString templateInstructionType, qint64 templateDpi,
                                                    PrinterOutputMode templateOutputMode,
                                                    std::optional<QString> candidateID,
                                                    PrintSentCallback onSent = {},
                                                    PrintTrace::Observer onStage = {},
                                                    PrintWithdrawalPtr withdrawal = nullptr);

    // The refusal submit would throw, for the same arguments, because the label kept for the
    // comment was made for another printer, other printer settings or another label size; asked
    // before anything of a click is recorded, so that such a click records nothing. None when
    // nothing is kept, the kept label may be printed, or what the answer needs cannot be read now
    // (the submission then says why). Takes neither the printer nor the submission slot.
    QCoro::Task<std::optional<LivePrintFailure>>
    keptLabelRefusal(PrintLiveTagV3Request request, QString printerId, QString printerName,
                     QString templateInstructionType, qint64 templateDpi, PrinterOutputMode templateOutputMode,
                     QString candidateID);

    // A new print session: pending submissions stop, a new snapshot folder begins, and the queue
    // marks every in-flight job UNKNOWN. Waits for nothing.
    void cancelPending();

    PrintQueue &queue() const { return m_queue; }
    const LivePrintRecoveryStore &recoveryStore() const { return m_recoveryStore; }
    qint64 cancellationGeneration() const { return m_cancellationGeneration; }
    qsizetype waitingSubmissionCount() const { return m_slot.waitingCount(); }
    // A submission holds the slot until its outcome is known.
    bool isSubmitting() const { return m_slot.isBusy(); }

    // Tests and the benchmark stand in for the live rooms service here.
    void setLegacyCommandsFetch(LegacyCommandsFetch fetch) { m_fetchLegacyCommands = std::move(fetch); }

    static bool isExplicitRejection(const std::exception_ptr &error);

    static const QString printPath;
    static const QString unknownBeforeMessage;
    static const QString changedSinceMessage;
    // A kept label made for another printer ({0}: its name), other printer settings ({0}: the kept
    // ones) or another label size ({0}×{1}: the kept one in millimetres).
    static const QString keptForPrinterMessage;
    static const QString keptWithProfileMessage;
    static const QString keptWithSizeMessage;
    static const QString noJobsMessage;
    static const QString driverOnLegacyMessage;
    static const QString noLegacyCommandsMessage;
    static const QString historyNotSavedMessage;

private:
    struct Attempt;
    QCoro::Task<PrintSubmissionResult> submitHoldingSlot(std::shared_ptr<Attempt> attempt);
    QCoro::Task<PrintSubmissionResult> legacyFallback(std::shared_ptr<Attempt> attempt);
    QCoro::Task<PrintSubmissionResult> sendLegacy(QStringList commands, std::shared_ptr<Attempt> attempt,
                                                        bool fromSnapshot);
    LivePrintFailure classify(Attempt &attempt, std::exception_ptr error);
    LivePrintFailure classifyLegacy(Attempt &attempt, const QStringList &commands, std::exception_ptr error,
                                          bool sending, qint64 written);
    bool generationChanged(const Attempt &attempt) const;

    PrintQueue &m_queue;
    PrintTransportPtr m_printerService;
    LegacySend m_legacySend;
    LegacyCommandsFetch m_fetchLegacyCommands;
    PrintSubmitSlot m_slot;
    qint64 m_cancellationGeneration = 0;
    // The stop flags of this print session's submissions: set, each stops waiting and never leaves.
    std::vector<std::weak_ptr<std::atomic<bool>>> m_sessionStops;
    LivePrintRecoveryStore m_recoveryStore;
};
