#pragma once

#include "printing/pipeline/LivePrintPipeline.h"
#include "printing/pipeline/PrintQueue.h"
#include "printing/pipeline/PrintTransport.h"

#include <functional>

// The three process-wide print objects: the printer service, the print queue and the live print
// pipeline, each made on first use, once. Every road that prints uses these same objects, so one
// printer selection, one turn and one set of job states serve the whole application. The queue and
// the pipeline live on the thread that first reads them (the UI thread).
class PrintRuntime {
public:
    static PrintTransportPtr printerService();
    static PrintQueue &queue();
    // Making it removes the recovery folders of ended print sessions.
    static LivePrintPipeline &livePipeline();

    // How the printer service is made; set once at start-up, before the first read.
    using PrinterServiceFactory = std::function<PrintTransportPtr()>;
    static void setPrinterServiceFactory(PrinterServiceFactory factory);
};
