#pragma once

// The decision engine's print submission on the live print pipeline: supplies the signed-in account's API client and tells the pipeline's failures apart the way the
// engine's error handling expects them.

#include "api/APIClient.h"
#include "live/LiveEngineServices.h"
#include "printing/pipeline/LivePrintPipeline.h"

#include <exception>
#include <functional>

class LivePrintSubmitter : public LivePrintSubmitting {
public:
    // The API client of the account signed in at the time of each submission.
    using APIClientSource = std::function<APIClient()>;

    LivePrintSubmitter(LivePrintPipeline &pipeline, APIClientSource apiClient);

    QCoro::Task<std::optional<LivePrintPipelineError>>
    submit(PrintLiveTagV3Request request, QString printerId, QString printerName, QString templateInstructionType,
           qint64 templateDpi, PrinterOutputMode templateOutputMode, QString candidateID,
           LivePrintHistoryRecording::StageObserver onStage, PrintWithdrawalPtr withdrawal) override;
    QCoro::Task<std::optional<LivePrintPipelineError>>
    keptLabelRefusal(PrintLiveTagV3Request request, QString printerId, QString printerName,
                     QString templateInstructionType, qint64 templateDpi, PrinterOutputMode templateOutputMode,
                     QString candidateID) override;

    // In this order: a print failure carrying its outcome, a cancellation, the printer's uncertain
    // driver submission, a stopped transfer, anything else.
    static LivePrintPipelineError classify(const std::exception_ptr &error);
    // The dynamic type of the error, demangled.
    static QString typeName(const std::exception_ptr &error);

private:
    LivePrintPipeline &m_pipeline;
    APIClientSource m_apiClient;
};
