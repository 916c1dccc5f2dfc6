#pragma once

#include "printing/pipeline/NativeLivePrintPipeline.h"
#include "printing/pipeline/NativePrintQueue.h"
#include "printing/pipeline/PrintTransport.h"

#include <functional>

// The three process-wide print objects: the printer service, the print queue and the live print
// pipeline, each made on first use, once. Every road that prints uses these same objects, so one
// printer selection, one turn and one set of job states serve the whole application. The queue and
// the pipeline live on the thread that first reads them (the UI thread).
class NativePrintRuntime {
public:
    static PrintTransportPtr printerService();
    static NativePrintQueue &queue();
    // Making it removes the recovery folders of ended print sessions.
    static NativeLivePrintPipeline &livePipeline();

    // How the printer service is made; set once at start-up, before the first read.
    using PrinterServiceFactory = std::function<PrintTransportPtr()>;
    static void setPrinterServiceFactory(PrinterServiceFactory factory);
};
