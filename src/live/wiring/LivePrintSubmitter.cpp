/*
 * Sends live labels through the print pipeline and turns whatever goes wrong into one plain error
 * value for the decision engine. A submission catches each exception and passes it to classify; a
 * question about a kept label gets its refusal as a value and wraps it so that it takes the same
 * path. Classification tries the pipeline's own failure first, then cancellation, then a transport
 * error. For a failure that is resolved as not sent it also picks the action that can help, by
 * comparing the printer's message with a table of known reasons.
 */
#include "LivePrintSubmitter.h"

#include "api/UserFacingErrorMapper.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "printing/pipeline/PrintTransport.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

LivePrintSubmitter::LivePrintSubmitter(LivePrintPipeline &pipeline, APIClientSource apiClient)
    : m_pipeline(pipeline), m_apiClient(std::move(apiClient))
{
}

// An empty result means that the submission ended without an exception. The parameters are taken
// by value, so they stay alive in the coroutine while the pipeline works.
QCoro::Task<std::optional<LivePrintPipelineError>>
LivePrintSubmitter::submit(PrintLiveTagV3Request request, QString printerId, QString printerName,
                                 QString templateInstructionType, qint64 templateDpi,
                                 PrinterOutputMode templateOutputMode, QString candidateID,
                                 LivePrintHistoryRecording::StageObserver onStage, PrintWithdrawalPtr withdrawal)
{
    std::exception_ptr failure;
    try {
        // An empty candidate id is passed as no candidate, so the pipeline does not see an empty
        // string as an id.
        const std::optional<QString> candidate = candidateID.isEmpty() ? std::nullopt : std::optional(candidateID);
        // The client is fetched anew for each submission, inside the try, so a failure to get one
        // is classified like a failure of the pipeline.
        auto submitting = m_pipeline.submit(request, m_apiClient(), printerId, printerName, templateInstructionType,
                                            templateDpi, templateOutputMode, candidate, {}, std::move(onStage),
                                            std::move(withdrawal));
        co_await std::move(submitting);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<LivePrintPipelineError> result;
    if (failure)
        result = classify(failure);
    co_return result;
}

// Empty when the pipeline has no refusal. Unlike submit, this has no try around the await: an
// exception thrown while asking reaches the awaiting caller, and only a returned refusal is
// classified.
QCoro::Task<std::optional<LivePrintPipelineError>>
LivePrintSubmitter::keptLabelRefusal(PrintLiveTagV3Request request, QString printerId, QString printerName,
                                     QString templateInstructionType, qint64 templateDpi,
                                     PrinterOutputMode templateOutputMode, QString candidateID)
{
    auto asking = m_pipeline.keptLabelRefusal(std::move(request), std::move(printerId), std::move(printerName),
                                              std::move(templateInstructionType), templateDpi, templateOutputMode,
                                              std::move(candidateID));
    const std::optional<LivePrintFailure> refusal = co_await std::move(asking);
    std::optional<LivePrintPipelineError> result;
    // Wrapping the value as an exception lets classify treat it exactly like a failure that was
    // thrown.
    if (refusal)
        result = classify(std::make_exception_ptr(*refusal));
    co_return result;
}

QString LivePrintSubmitter::typeName(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        // The runtime type can be asked only while an exception is being handled, so the stored
        // error is thrown again just to be caught here.
        std::rethrow_exception(error);
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        // An exception from outside the C++ runtime has no type information.
        if (!type)
            return {};
        int status = 0;
        // Turns a mangled name such as St13runtime_error into std::runtime_error. The buffer comes
        // from malloc, so it is released with free after the text has been copied; on failure it
        // is null, which free accepts, and the mangled name is used.
        char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
        std::free(demangled);
        return name;
    }
}

namespace {
using Action = LivePrintPipelineError::KeptAction;

// One action per printer failure: what brings the printer back; a reason that gives its own
// instruction gets none besides the retry.
struct ReasonAction {
    // A reference, so the text bound to it must live as long as the table.
    const QString &reason;
    Action action;
};
// Searched from top to bottom with the first match winning, so a reason whose fixed beginning also
// fits another one's message must stand after it.
const ReasonAction reasonActions[] = {
    {PrinterTexts::driverOffline, Action::startQueue},
    {PrinterTexts::printerUnavailable, Action::startQueue},
    {PrinterTexts::printerChanged, Action::reconnectPrinter},
    {PrinterTexts::connectUsbFirst, Action::reconnectPrinter},
    {PrinterTexts::usbSendPrefix, Action::reconnectPrinter},
    {PrinterTexts::chooseDriverPrinter, Action::reconnectPrinter},
    {PrinterTexts::driverPrinterGone, Action::reconnectPrinter},
    {PrinterTexts::driverPrinterMissing, Action::clickAgain},
    {PrinterTexts::paperMismatch, Action::clickAgain},
    {PrinterTexts::paperSettingsInvalid, Action::clickAgain},
    {PrinterTexts::noDriverDpi, Action::clickAgain},
    {PrinterTexts::driverDpiOutOfRange, Action::clickAgain},
    {PrinterTexts::readTimedOut, Action::clickAgain},
    {PrinterTexts::readRefused, Action::clickAgain},
    {PrinterTexts::payloadTooLarge, Action::clickAgain},
    {PrinterTexts::busy, Action::clickAgain},
    {PrinterTexts::ownJobsPending, Action::clickAgain},
    {PrinterTexts::driverJobsUnknown, Action::clickAgain},
    {PrinterTexts::jobFolderFailed, Action::clickAgain},
    {PrinterTexts::pageImageFailed, Action::clickAgain},
    {PrinterTexts::pdfFailed, Action::clickAgain},
    {PrinterTexts::dotsInvalid, Action::clickAgain},
    {PrinterTexts::emptyData, Action::clickAgain},
    {PrinterTexts::invalidHex, Action::clickAgain},
};

// A reason with placeholders matches its filled text by what precedes the first one.
bool reasonMatches(const QString &message, const QString &reason)
{
    // For a reason "Tray {n} empty" the text "Tray " is compared, so "Tray 2 empty" matches.
    // Without a placeholder the whole message must be equal. A reason must not begin with a
    // placeholder, since the empty beginning would match every message.
    const qsizetype placeholder = reason.indexOf(u'{');
    return placeholder < 0 ? message == reason : message.startsWith(QStringView(reason).left(placeholder));
}

// The underlying error must not be null, since it is thrown again here; classify ensures this by
// putting the failure itself in its place.
LivePrintPipelineError::KeptAction keptAction(const LivePrintFailure &failure, const std::exception_ptr &underlying)
{
    // A changed label is checked first, so it asks for the old settings even when the underlying
    // error is a printer failure with an entry in the table.
    if (failure.keptLabelChanged())
        return Action::restoreSettings;
    try {
        std::rethrow_exception(underlying);
    } catch (const PrintTransportError &printer) {
        for (const ReasonAction &entry : reasonActions) {
            if (reasonMatches(printer.message(), entry.reason))
                return entry.action;
        }
        // A failure of the printer's own words: reconnecting is what brings it back.
        return Action::reconnectPrinter;
    } catch (...) {
    }
    // Reached when the underlying error is no transport error, including a failure that has no
    // underlying error and stands in for itself.
    return Action::clickAgain;
}
} // namespace

// Needs a non-null error. The order of the checks matters: a cancellation wrapped in a pipeline
// failure is reported as a print failure with its outcome, because that check comes before the one
// for cancellation.
LivePrintPipelineError LivePrintSubmitter::classify(const std::exception_ptr &error)
{
    using Kind = LivePrintPipelineError::Kind;
    LivePrintPipelineError result;
    try {
        std::rethrow_exception(error);
    } catch (const LivePrintFailure &failure) {
        // Everything but the outcome is the underlying error's.
        const std::exception_ptr underlying = failure.underlying() ? failure.underlying() : error;
        result.kind = Kind::printFailure;
        result.outcome = failure.outcome();
        result.text = AppText::describe(underlying);
        result.userMessage = UserFacingErrorMapper::message(underlying, QString());
        result.typeName = typeName(underlying);
        // An action is chosen only when it is settled that nothing was sent; with another outcome
        // the field keeps its default, as a retry could print the label twice.
        if (result.outcome == LivePrintSubmissionOutcome::resolvedNotSent)
            result.keptAction = keptAction(failure, underlying);
        return result;
    } catch (...) {
    }
    // Other errors fall out of the empty handler above to this point. A cancellation returns early
    // and leaves the user message unset.
    if (AppCancellation::isCancellation(error)) {
        result.kind = Kind::cancellation;
        result.text = AppText::describe(error);
        result.typeName = typeName(error);
        return result;
    }
    try {
        std::rethrow_exception(error);
    } catch (const PrintTransportError &printer) {
        // The printer's message is kept for every transport error, but only the two cases below
        // change the kind; others keep the default one.
        result.message = printer.message();
        if (printer.errorCase() == PrintTransportError::Case::driverSubmissionUncertain) {
            result.kind = Kind::driverSubmissionUncertain;
        } else if (printer.errorCase() == PrintTransportError::Case::transportFailed) {
            result.kind = Kind::transportFailed;
            // The counts are copied for a failed transport alone, for example 120 written of 400,
            // and keep their defaults otherwise.
            result.written = printer.written();
            result.total = printer.total();
        }
    } catch (...) {
    }
    // Transport errors and unrecognised ones meet here, so even an error of the default kind
    // carries a description, a user message and its type name.
    result.text = AppText::describe(error);
    result.userMessage = UserFacingErrorMapper::message(error, QString());
    result.typeName = typeName(error);
    return result;
}
