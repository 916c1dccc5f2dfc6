#pragma once

#include "printing/PrintEngine.h"
#include "printing/PrinterProfile.h"
#include "printing/ResolvedPrintJobV3.h"
#include "printing/pipeline/PrintTrace.h"
#include "printing/pipeline/PrintTransport.h"
#include "printing/pipeline/PrintWaits.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The state of one job id in the print queue. The first four are in flight, the rest final.
enum class PrintJobState { queued, encoding, sending, draining, sent, failed, unknown };
QString toString(PrintJobState state);
// Exactly the seven raw values ("QUEUED" … "UNKNOWN"); none for anything else.
std::optional<PrintJobState> printJobStateFromRawValue(const QString &raw);
bool isInFlight(PrintJobState state);

// The last state of each job a batch reached, by job id, as the batch ended.
using PrintJobStates = QHash<QString, PrintJobState>;
using PrintJobStatesPtr = std::shared_ptr<PrintJobStates>;

// What a batch that printed completely reports.
struct PrintBatchResult {
    qint64 jobCount = 0;
    qint64 bytesWritten = 0;
    qint64 elapsedMilliseconds = 0;
    bool operator==(const PrintBatchResult &) const = default;
};

// Called on the queue's thread right after a job became SENT, before the next job starts.
using PrintSentCallback = std::function<void(const ResolvedPrintJobV3 &job, qint64 index, const QDateTime &at)>;
// Awaited before each job's first byte goes out (after it was encoded): what the caller must have
// finished first, such as its own record of the hand-over. An error stops the batch there, with
// nothing written for that job.
using PrintSendGate = std::function<QCoro::Task<void>()>;

// The one place where resolved print jobs become printer output. One batch works at a time (later
// batches wait their turn in arrival order); each job is encoded right before its write, on the
// label encoding thread (unless the caller brings it encoded), and keeps a state under its job id
// while its batch is in the queue: when the batch ends, its states go to the caller that asked
// for them and the queue forgets them, so a long live leaves nothing behind. Lives on one thread;
// every call is made there, and the queue outlives the calls made on it.
class PrintQueue {
public:
    explicit PrintQueue(PrintTransportPtr printerService);
    PrintQueue(const PrintQueue &) = delete;
    PrintQueue &operator=(const PrintQueue &) = delete;

    // Prints `jobs` in order on `printerId` ("driver:" ids are print queues). Throws the first
    // job's error; a cancelled batch throws CancellationError, never a printer error.
    // `encoded`: the jobs already encoded with `preResolvedProfile` and engine(), by position; a job
    // without its copy there is encoded here. `finalStates`, when given, receives the last state of
    // each job the batch reached once it ended, however it ended (before the caller resumes).
    QCoro::Task<PrintBatchResult> submit(QList<ResolvedPrintJobV3> jobs, QString printerId, QString printerName,
                                               std::optional<PrinterProfile> preResolvedProfile = std::nullopt,
                                               PrintCancellationPtr cancellation = nullptr,
                                               PrintSentCallback onSent = {},
                                               std::optional<PrintTrace> trace = std::nullopt,
                                               PrintSendGate beforeSending = {},
                                               QList<EncodedPrintJob> encoded = {},
                                               PrintJobStatesPtr finalStates = nullptr);
    // The engine the queue encodes with: a copy draws the same dots on another thread.
    const PrintEngine &engine() const { return m_engine; }

    QCoro::Task<PrinterProfile> effectiveProfile(QString printerId, QString printerName,
                                                       std::optional<QString> preferredLanguage,
                                                       std::optional<qint64> preferredDpi,
                                                       PrinterOutputMode outputMode);

    // Every batch that entered before now stops at its next check; in-flight jobs become UNKNOWN.
    void cancelPending();

    // The queue's turn for a road that writes to the printer itself (the legacy live road), so its
    // bytes never interleave with a batch. Bounded like a batch's wait; pair with releaseTurn().
    QCoro::Task<void> acquireTurn();
    void releaseTurn() { m_slot.release(); }

    // The jobs of the batches in the queue now.
    const PrintJobStates &states() const { return m_states; }
    std::optional<PrintJobState> state(const QString &jobId) const;
    qsizetype waitingBatchCount() const { return m_slot.waitingCount(); }
    PrintTransportPtr printerService() const { return m_printerService; }

    PrintWaitLimits waitLimits() const { return m_limits; }
    void setWaitLimits(const PrintWaitLimits &limits) { m_limits = limits; }

    // How many times the encoded bytes go to the printer.
    static qint64 repeatCount(const EncodedPrintJob &encoded);

    static const QString driverPrefix;

private:
    void ensureActive(qint64 generation, const QString &jobId, const PrintCancellationPtr &cancellation);
    PrintJobState stateAfter(const std::exception_ptr &error) const;
    QCoro::Task<qint64> printUsb(const ResolvedPrintJobV3 &job, const PrinterProfile &profile, qint64 generation,
                                 const PrintCancellationPtr &cancellation, const std::optional<PrintTrace> &trace,
                                 const PrintSendGate &beforeSending, std::optional<EncodedPrintJob> encoded);
    QCoro::Task<qint64> printDriver(const ResolvedPrintJobV3 &job, const QString &printerId, qint64 generation,
                                    const PrintCancellationPtr &cancellation,
                                    const std::optional<PrintTrace> &trace, const PrintSendGate &beforeSending);

    PrintTransportPtr m_printerService;
    PrintEngine m_engine;
    PrintJobStates m_states;
    qint64 m_cancellationGeneration = 0;
    PrintCancellationPtr m_activeDriverCancellation;
    PrintSubmitSlot m_slot;
    PrintWaitLimits m_limits;
    // Bytes of the current job's copies that reached the printer.
    qint64 m_currentJobWritten = 0;
};
