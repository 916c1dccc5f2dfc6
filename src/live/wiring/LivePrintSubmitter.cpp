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

QCoro::Task<std::optional<LivePrintPipelineError>>
LivePrintSubmitter::submit(PrintLiveTagV3Request request, QString printerId, QString printerName,
                                 QString templateInstructionType, qint64 templateDpi,
                                 PrinterOutputMode templateOutputMode, QString candidateID,
                                 LivePrintHistoryRecording::StageObserver onStage)
{
    std::exception_ptr failure;
    try {
        const std::optional<QString> candidate = candidateID.isEmpty() ? std::nullopt : std::optional(candidateID);
        auto submitting = m_pipeline.submit(request, m_apiClient(), printerId, printerName, templateInstructionType,
                                            templateDpi, templateOutputMode, candidate, {}, std::move(onStage));
        co_await std::move(submitting);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<LivePrintPipelineError> result;
    if (failure)
        result = classify(failure);
    co_return result;
}

QString LivePrintSubmitter::typeName(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        if (!type)
            return {};
        int status = 0;
        char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
        std::free(demangled);
        return name;
    }
}

namespace {
LivePrintPipelineError::KeptAction keptAction(const LivePrintFailure &failure, const std::exception_ptr &underlying)
{
    using Action = LivePrintPipelineError::KeptAction;
    if (failure.keptLabelChanged())
        return Action::restoreSettings;
    try {
        std::rethrow_exception(underlying);
    } catch (const PrintTransportError &printer) {
        if (printer.message() == PrinterTexts::driverOffline)
            return Action::startQueue;
        // Busy with another job or setting: the printer itself is fine.
        if (printer.message() != PrinterTexts::busy)
            return Action::reconnectPrinter;
    } catch (...) {
    }
    return Action::clickAgain;
}
} // namespace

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
        if (result.outcome == LivePrintSubmissionOutcome::resolvedNotSent)
            result.keptAction = keptAction(failure, underlying);
        return result;
    } catch (...) {
    }
    if (AppCancellation::isCancellation(error)) {
        result.kind = Kind::cancellation;
        result.text = AppText::describe(error);
        result.typeName = typeName(error);
        return result;
    }
    try {
        std::rethrow_exception(error);
    } catch (const PrintTransportError &printer) {
        result.message = printer.message();
        if (printer.errorCase() == PrintTransportError::Case::driverSubmissionUncertain) {
            result.kind = Kind::driverSubmissionUncertain;
        } else if (printer.errorCase() == PrintTransportError::Case::transportFailed) {
            result.kind = Kind::transportFailed;
            result.written = printer.written();
            result.total = printer.total();
        }
    } catch (...) {
    }
    result.text = AppText::describe(error);
    result.userMessage = UserFacingErrorMapper::message(error, QString());
    result.typeName = typeName(error);
    return result;
}
