/*
 * Prints batches of resolved jobs, one batch at a time, while holding the queue's slot. submit()
 * takes a lease on the printer where the service offers one, waits for the slot, settles a profile
 * and sends the jobs in order through printUsb() or printDriver(), as the profile's connection
 * mode says. Progress is kept per job id in m_states and handed to the caller when the batch ends.
 * Cancelling raises a generation number that ensureActive() compares after the waits, so a batch
 * stops at its next check.
 */
#include "PrintQueue.h"

#include "core/AppCancellation.h"
#include "printing/pipeline/LabelEncodingThread.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace {
const QString kDriverUnavailable = QStringLiteral("驱动打印不可用");

// toString() indexes this table by the enumerator's number and printJobStateFromRawValue() turns
// an index back into a state, so the order must be that of PrintJobState.
const QString kStateNames[] = {QStringLiteral("QUEUED"), QStringLiteral("ENCODING"), QStringLiteral("SENDING"),
                               QStringLiteral("DRAINING"), QStringLiteral("SENT"), QStringLiteral("FAILED"),
                               QStringLiteral("UNKNOWN")};

PrinterProfile builtInProfile(const QString &id, PrinterInstructionLanguage language, qint64 dpi,
                                    qint64 chunkSize, bool nativeASCII, PrinterOutputMode mode,
                                    std::optional<qint64> cpclWidth, PrinterConnectionMode connection)
{
    PrinterProfile profile;
    profile.profileId = id;
    profile.language = language;
    profile.dpi = dpi;
    profile.chunkSize = chunkSize;
    profile.supportsNativeASCII = nativeASCII;
    profile.outputMode = mode;
    profile.cpclMaxPageWidthDots = cpclWidth;
    profile.connectionMode = connection;
    return profile;
}

// Lower case, letters and digits only: "HPRT N31BT" reads hprtn31bt.
QString modelText(const QStringList &parts)
{
    QString text;
    // The gaps between the parts vanish too, so a name ending in "N31" followed by a part "BT"
    // also reads n31bt.
    for (const QChar c : parts.join(u' ').toLower()) {
        if (c.isLetterOrNumber())
            text.append(c);
    }
    return text;
}

void mark(const std::optional<PrintTrace> &trace, const QString &stage, qint64 bytes = 0)
{
    if (trace)
        trace->mark(stage, bytes);
}
} // namespace

const QString PrintQueue::driverPrefix = QStringLiteral("driver:");

QString toString(PrintJobState state) { return kStateNames[int(state)]; }

// The match is exact and case-sensitive: "SENT" gives sent, "sent" gives nothing. The loop's bound
// is the table's length, so a state added there must raise it.
std::optional<PrintJobState> printJobStateFromRawValue(const QString &raw)
{
    for (int i = 0; i < 7; ++i) {
        if (kStateNames[i] == raw)
            return PrintJobState(i);
    }
    return std::nullopt;
}

// True for the states a job still moves on from. SENT, FAILED and UNKNOWN are final, which is why
// cancelPending() leaves jobs in them untouched.
bool isInFlight(PrintJobState state)
{
    return state == PrintJobState::queued || state == PrintJobState::encoding
        || state == PrintJobState::sending || state == PrintJobState::draining;
}

PrintQueue::PrintQueue(PrintTransportPtr printerService) : m_printerService(std::move(printerService)) {}

// Answers only while the job's batch is under way. submit() erases its states on the way out, so a
// finished job reads the same as an id that was never submitted.
std::optional<PrintJobState> PrintQueue::state(const QString &jobId) const
{
    const auto it = m_states.constFind(jobId);
    if (it == m_states.constEnd())
        return std::nullopt;
    return *it;
}

// ESC/POS holds one copy of the label and repeats it; the other languages count copies themselves.
qint64 PrintQueue::repeatCount(const EncodedPrintJob &encoded) { return std::max<qint64>(1, encoded.repeatCount); }

// Passes only while the batch's generation is current and its own token is not cancelled. A batch
// that began at generation 4 throws here once cancelPending() has made it 5. The job is marked
// UNKNOWN before the throw, even when nothing has been sent yet.
void PrintQueue::ensureActive(qint64 generation, const QString &jobId, const PrintCancellationPtr &cancellation)
{
    if (generation == m_cancellationGeneration && !(cancellation && cancellation->isCancelled()))
        return;
    m_states.insert(jobId, PrintJobState::unknown);
    throw CancellationError();
}

// Takes the same slot that submit() waits for, so no batch gets past that wait until it is given
// back. Nothing here releases it; that falls to whoever took the turn.
QCoro::Task<void> PrintQueue::acquireTurn()
{
    auto waiting = m_slot.acquire(m_limits.slotWait);
    co_await std::move(waiting);
}

// Stops every batch that already read its generation, those still waiting for a lease or the slot
// included; a batch submitted afterwards reads the new number and runs. A driver hand-over is told
// through its token, whereas a USB write under way finishes and is noticed at the check behind it.
void PrintQueue::cancelPending()
{
    ++m_cancellationGeneration;
    if (m_activeDriverCancellation)
        m_activeDriverCancellation->cancel();
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        if (isInFlight(*it))
            *it = PrintJobState::unknown;
    }
}

// Decides whether a label may exist after a failure: UNKNOWN if it may, so that nobody takes a
// reprint for harmless, and FAILED if not. Cancellation is tested first, then time-outs, then what
// the service knows of the error. A failed transfer with 0 bytes written is FAILED, with 512 it is
// UNKNOWN. An error that none of these recognise counts as FAILED.
PrintJobState PrintQueue::stateAfter(const std::exception_ptr &error) const
{
    if (AppCancellation::isCancellation(error))
        return PrintJobState::unknown;
    // Rethrown only to test its type; anything but a time-out is swallowed here and goes on to the
    // service's facts below.
    try {
        std::rethrow_exception(error);
    } catch (const PrintWaitTimeoutError &timeout) {
        return timeout.mayHaveReachedPrinter() ? PrintJobState::unknown : PrintJobState::failed;
    } catch (...) {
    }
    if (const auto facts = m_printerService->printerFailure(error)) {
        switch (facts->errorCase) {
        case PrinterError::Case::driverSubmissionUncertain: return PrintJobState::unknown;
        case PrinterError::Case::transportFailed:
            return facts->written > 0 ? PrintJobState::unknown : PrintJobState::failed;
        case PrinterError::Case::invalidData:
        case PrinterError::Case::operationFailed: return PrintJobState::failed;
        }
    }
    return PrintJobState::failed;
}

// Settles the profile in order of certainty: a driver id first, then a known model, then the
// languages the device declares, then the caller's preference. The parameters are values because
// the coroutine suspends and references to a caller's temporaries might not outlive that.
QCoro::Task<PrinterProfile> PrintQueue::effectiveProfile(QString printerId, QString printerName,
                                                                     std::optional<QString> preferredLanguage,
                                                                     std::optional<qint64> preferredDpi,
                                                                     PrinterOutputMode outputMode)
{
    if (printerId.startsWith(driverPrefix)) {
        if (!m_printerService->offersDriverPrinting())
            m_printerService->throwInvalidData(kDriverUnavailable);
        auto reading = PrintWaits::within(m_printerService->driverDetails(printerId, false), m_limits.printerCall,
                                          PrintWaitTimeoutError::printerNotAnswering());
        const PrintDriverDetails details = co_await std::move(reading);
        // The driver road takes its resolution from the driver's details; the caller's preferred
        // language, resolution and output mode play no part.
        co_return builtInProfile(QStringLiteral("macos-driver"), PrinterInstructionLanguage::tspl, details.dpi, 0, false,
                                 PrinterOutputMode::standard, std::nullopt, PrinterConnectionMode::driver);
    }

    std::optional<PrintTransportDevice> device;
    if (m_printerService->offersDeviceInfo()) {
        auto reading = PrintWaits::within(m_printerService->connectedPrinterDevice(), m_limits.printerCall,
                                          PrintWaitTimeoutError::printerNotAnswering());
        device = co_await std::move(reading);
        // Another printer than the one asked for tells nothing about it.
        if (device && device->id != printerId)
            device.reset();
    }
    // With the right device at hand its own id, name, maker and model are searched, and the
    // caller's printerName is not used. Otherwise only the id and name asked for can reveal the
    // model.
    const QString model = device ? modelText({device->id, device->name, device->manufacturer.value_or(QString()),
                                              device->model.value_or(QString())})
                                 : modelText({printerId, printerName, QString(), QString()});
    // A known model wins over the job's preferred language and resolution, so this test has to
    // come before they are looked at.
    if (model.contains(QStringLiteral("n31bt")))
        co_return builtInProfile(QStringLiteral("hprt-n31bt-cpcl"), PrinterInstructionLanguage::cpcl, 203, 16384, true,
                                 outputMode, 576, PrinterConnectionMode::usb);
    if (model.contains(QStringLiteral("dl760d")))
        co_return builtInProfile(QStringLiteral("deli-dl-760d-tspl"), PrinterInstructionLanguage::tspl, 203, 16384,
                                 false, outputMode, std::nullopt, PrinterConnectionMode::usb);

    const auto preferred = printerInstructionLanguageNormalized(preferredLanguage);
    const auto declared = device ? PrinterProfile::languagesDeclaredByDevice(device->commandSet) : std::nullopt;
    PrinterInstructionLanguage language = preferred.value_or(PrinterInstructionLanguage::tspl);
    // The preference holds only if the device declares it. Preferring CPCL against [TSPL, CPCL]
    // gives CPCL, against [TSPL] gives TSPL. With no preference the first declared language is
    // taken, and with nothing declared the preference stands, or TSPL.
    if (declared && !declared->isEmpty())
        language = preferred && declared->contains(*preferred) ? *preferred : declared->first();
    PrinterProfile profile = PrinterProfile::genericProfile(language, preferredDpi);
    profile.outputMode = outputMode;
    co_return profile;
}

// The batch ends at the first job that fails: its error is rethrown, the jobs before it stay
// printed and those after it are not tried. Such untried jobs have no entry in finalStates, which
// is how a caller can tell them from failed ones.
QCoro::Task<PrintBatchResult> PrintQueue::submit(QList<ResolvedPrintJobV3> jobs, QString printerId,
                                                             QString printerName,
                                                             std::optional<PrinterProfile> preResolvedProfile,
                                                             PrintCancellationPtr cancellation,
                                                             PrintSentCallback onSent,
                                                             std::optional<PrintTrace> trace,
                                                             PrintSendGate beforeSending,
                                                             QList<EncodedPrintJob> encoded,
                                                             PrintJobStatesPtr finalStates)
{
    if (jobs.isEmpty())
        co_return PrintBatchResult{};
    // Read before the first suspension, so that a cancelPending() during the wait for the lease or
    // the slot also stops this batch.
    const qint64 generation = m_cancellationGeneration;
    // A job id's state belongs to the newest batch that carries it: an earlier comment's label with
    // the same id says nothing about this one.
    for (const ResolvedPrintJobV3 &job : std::as_const(jobs))
        m_states.remove(job.jobId);
    // However the batch ends, its states leave the queue: to the caller that reads how far a failed
    // batch got, or nowhere. Kept, they would grow with every label of a live.
    const auto handOverStates = qScopeGuard([this, &jobs, &finalStates] {
        for (const ResolvedPrintJobV3 &job : std::as_const(jobs)) {
            const auto it = m_states.constFind(job.jobId);
            // A job that was never reached has no state, nor has a repeated id whose state was
            // handed over a step earlier.
            if (it == m_states.constEnd())
                continue;
            if (finalStates)
                finalStates->insert(job.jobId, *it);
            m_states.erase(it);
        }
    });

    PrinterLeasePtr lease;
    if (m_printerService->offersUsage()) {
        // The lease comes before the slot and is therefore held through the whole wait for the
        // turn. If it fails or times out, nothing has been taken yet and the error can leave
        // directly.
        auto leasing = PrintWaits::within(m_printerService->beginUsing(printerId), m_limits.printerCall,
                                          PrintWaitTimeoutError::printerNotAnswering());
        lease = co_await std::move(leasing);
    }
    // The slot is released and the lease finished on every way out once they were taken.
    const auto finishLease = [&lease] {
        if (lease)
            lease->finish();
    };

    mark(trace, PrintStage::queueEnter);
    {
        std::exception_ptr waitFailure;
        try {
            auto waiting = m_slot.acquire(m_limits.slotWait);
            co_await std::move(waiting);
        } catch (...) {
            waitFailure = std::current_exception();
        }
        if (waitFailure) {
            // The slot was not obtained, so only the lease goes back; releasing the slot here
            // would give away a turn this batch does not hold.
            finishLease();
            std::rethrow_exception(waitFailure);
        }
    }
    mark(trace, PrintStage::queueAcquired);

    const QString firstJobId = jobs.first().jobId;
    try {
        // A cancellation during the waits ends the batch here. Only the first job gets a state,
        // UNKNOWN.
        ensureActive(generation, firstJobId, cancellation);
    } catch (...) {
        m_slot.release();
        finishLease();
        throw;
    }
    // Started once the turn is held, so the reported time leaves out the waits for the lease and
    // the slot.
    QElapsedTimer started;
    started.start();

    PrinterProfile profile;
    std::exception_ptr failure;
    if (preResolvedProfile) {
        profile = *preResolvedProfile;
    } else {
        try {
            // The first job's preferences choose the profile for the whole batch.
            const ResolvedPrintJobV3 &first = jobs.first();
            auto resolving = effectiveProfile(printerId, printerName, first.preferredInstructionType, first.preferredDpi,
                                              PrinterOutputMode::standard);
            profile = co_await std::move(resolving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Nothing has gone to the printer at this point, so the job is FAILED whatever the
            // error was, without asking stateAfter().
            m_states.insert(firstJobId, PrintJobState::failed);
            m_slot.release();
            finishLease();
            std::rethrow_exception(failure);
        }
    }

    qint64 bytesWritten = 0;
    for (qsizetype index = 0; index < jobs.size(); ++index) {
        const ResolvedPrintJobV3 &job = jobs.at(index);
        // Reset for each job; bytes left over from the previous one would turn a plain failure
        // into UNKNOWN below.
        m_currentJobWritten = 0;
        try {
            if (profile.connectionMode == PrinterConnectionMode::driver) {
                auto printing = printDriver(job, printerId, generation, cancellation, trace, beforeSending);
                bytesWritten += co_await std::move(printing);
            } else {
                std::optional<EncodedPrintJob> ready;
                // A label drawn beforehand is used only when the caller also fixed the profile,
                // since a profile settled here might differ from the one it was drawn for. The job
                // ids must match at the same index too; otherwise printUsb() draws the label
                // itself.
                if (preResolvedProfile && index < encoded.size() && encoded.at(index).jobId == job.jobId)
                    ready = encoded.at(index);
                auto printing = printUsb(job, profile, generation, cancellation, trace, beforeSending, std::move(ready));
                bytesWritten += co_await std::move(printing);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A copy already written means a label may exist, whatever the later write reported.
            const PrintJobState mapped = stateAfter(failure);
            // With three copies to send, the first may write 400 bytes and the second fail with 0
            // written. stateAfter() then says FAILED, but the 400 bytes counted for this job make
            // it UNKNOWN.
            m_states.insert(job.jobId, mapped == PrintJobState::failed && m_currentJobWritten > 0
                                           ? PrintJobState::unknown
                                           : mapped);
            m_slot.release();
            finishLease();
            std::rethrow_exception(failure);
        }
        // Called after each job, before the next one starts and with the slot still held.
        if (onSent)
            onSent(job, index, QDateTime::currentDateTime());
    }
    mark(trace, PrintStage::batchComplete, bytesWritten);
    const qint64 elapsed = started.elapsed();
    m_slot.release();
    finishLease();
    co_return PrintBatchResult{jobs.size(), bytesWritten, elapsed};
}

// Draws the label unless it comes ready, passes the gate, then writes it once per copy and returns
// the bytes of all copies. The references are to values in submit()'s frame, which stays alive
// because submit() awaits this call.
QCoro::Task<qint64> PrintQueue::printUsb(const ResolvedPrintJobV3 &job, const PrinterProfile &profile,
                                               qint64 generation, const PrintCancellationPtr &cancellation,
                                               const std::optional<PrintTrace> &trace,
                                               const PrintSendGate &beforeSending,
                                               std::optional<EncodedPrintJob> ready)
{
    ensureActive(generation, job.jobId, cancellation);
    // No suspension lies between these two, so code on this thread sees only ENCODING; DRAINING
    // before SENT further down is just as brief.
    m_states.insert(job.jobId, PrintJobState::queued);
    m_states.insert(job.jobId, PrintJobState::encoding);
    // A label drawn beside the service's answer had its stages marked there, when it was drawn.
    const bool drawnBefore = ready.has_value();
    if (!drawnBefore)
        mark(trace, PrintStage::encodeStarted);
    // Off this thread: the caller's thread (the UI's) goes on drawing and taking comments while
    // the label is drawn into dots, and the caller's hand-over write runs meanwhile.
    EncodedPrintJob encoded;
    if (ready) {
        encoded = std::move(*ready);
    } else {
        auto encoding = LabelEncodingThread::encode(m_engine, job, profile);
        encoded = co_await std::move(encoding);
    }
    // A batch cancelled meanwhile stops here, before its hand-over gate.
    ensureActive(generation, job.jobId, cancellation);
    const qint64 size = encoded.bytes.size();
    if (!drawnBefore)
        mark(trace, PrintStage::encoded, size);
    // The gate comes after the drawing and before the first byte, so if it throws, this job has
    // written nothing.
    if (beforeSending) {
        auto waiting = beforeSending();
        co_await std::move(waiting);
    }

    // The gate may have taken a while; this is the last check before bytes go out.
    ensureActive(generation, job.jobId, cancellation);
    m_states.insert(job.jobId, PrintJobState::sending);
    mark(trace, PrintStage::usbSendStarted);
    qint64 written = 0;
    const qint64 times = repeatCount(encoded);
    for (qint64 i = 0; i < times; ++i) {
        // Each copy has the full time limit to itself, so three copies may take up to three times
        // printerCall. Cancellation is checked again only after the last copy.
        auto writing = PrintWaits::within(m_printerService->sendRaw(encoded.bytes, toString(encoded.language)),
                                          m_limits.printerCall, PrintWaitTimeoutError::printerStalledWhileSending());
        written += co_await std::move(writing);
        // Kept up to date after each copy because submit() reads it when a later copy fails.
        m_currentJobWritten = written;
    }
    // The trace gets the size of one copy, while the return value counts them all.
    mark(trace, PrintStage::usbSent, size);

    // A cancellation that came during the write leaves the job UNKNOWN although the write finished.
    ensureActive(generation, job.jobId, cancellation);
    m_states.insert(job.jobId, PrintJobState::draining);
    m_states.insert(job.jobId, PrintJobState::sent);
    co_return written;
}

// Hands the job to the service undrawn, with the same checks and gate as printUsb(). It returns
// the number the service reports and leaves m_currentJobWritten at 0, so on failure the error
// alone decides between UNKNOWN and FAILED.
QCoro::Task<qint64> PrintQueue::printDriver(const ResolvedPrintJobV3 &job, const QString &printerId,
                                                  qint64 generation, const PrintCancellationPtr &cancellation,
                                                  const std::optional<PrintTrace> &trace,
                                                  const PrintSendGate &beforeSending)
{
    ensureActive(generation, job.jobId, cancellation);
    m_states.insert(job.jobId, PrintJobState::queued);
    m_states.insert(job.jobId, PrintJobState::encoding);
    mark(trace, PrintStage::encodeStarted);
    if (!m_printerService->offersDriverPrinting())
        m_printerService->throwInvalidData(kDriverUnavailable);
    if (beforeSending) {
        auto waiting = beforeSending();
        co_await std::move(waiting);
    }

    ensureActive(generation, job.jobId, cancellation);
    m_states.insert(job.jobId, PrintJobState::sending);
    // A token for this hand-over alone: cancelPending() and the time limit can stop it without
    // cancelling the caller's own token.
    const auto handOver = std::make_shared<PrintCancellation>();
    m_activeDriverCancellation = handOver;
    // Both tokens are captured as shared pointers, so the service may still ask after a time-out
    // has ended this coroutine.
    PrintShouldCancel shouldCancel = [handOver, cancellation] {
        return handOver->isCancelled() || (cancellation && cancellation->isCancelled());
    };
    qint64 pdfBytes = 0;
    std::exception_ptr failure;
    try {
        // A print queue that never answers: the hand-over is told to stop, and the job may have printed.
        auto handing = PrintWaits::within(m_printerService->sendDriverJob(job, printerId, shouldCancel),
                                          m_limits.driverJob, PrintWaitTimeoutError::printerStalledWhileSending(),
                                          [handOver] { handOver->cancel(); });
        pdfBytes = co_await std::move(handing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cleared only while it is still this hand-over's token, so that one set by another
        // hand-over is not lost.
        if (m_activeDriverCancellation == handOver)
            m_activeDriverCancellation.reset();
        std::rethrow_exception(failure);
    }
    mark(trace, PrintStage::driverSent);
    try {
        // A cancellation during the hand-over leaves the job UNKNOWN even though the service
        // reported success.
        ensureActive(generation, job.jobId, cancellation);
    } catch (...) {
        if (m_activeDriverCancellation == handOver)
            m_activeDriverCancellation.reset();
        throw;
    }
    m_states.insert(job.jobId, PrintJobState::sent);
    if (m_activeDriverCancellation == handOver)
        m_activeDriverCancellation.reset();
    co_return pdfBytes;
}
