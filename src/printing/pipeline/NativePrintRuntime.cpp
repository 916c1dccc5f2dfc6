/*
 * Holds the process's printer service, queue and live pipeline as function-local statics, each
 * built by its first caller. The pipeline needs the queue and the queue needs the service, so
 * reading any of them settles the service, and a factory set after that has no effect.
 */
#include "NativePrintRuntime.h"

#include "printing/pipeline/NativePrinterServiceTransport.h"
#include "printing/pipeline/NimbrelPrintStorage.h"
#include "printing/transport/NativePrinterService.h"

#include <mutex>

namespace {
std::mutex factoryLock;
NativePrintRuntime::PrinterServiceFactory &factory()
{
    static NativePrintRuntime::PrinterServiceFactory made;
    return made;
}
} // namespace

void NativePrintRuntime::setPrinterServiceFactory(PrinterServiceFactory newFactory)
{
    std::lock_guard guard(factoryLock);
    factory() = std::move(newFactory);
}

PrintTransportPtr NativePrintRuntime::printerService()
{
    static const PrintTransportPtr service = [] {
        std::lock_guard guard(factoryLock);
        // An empty factory, or one that returns null, falls back to the native service. The lock
        // is held while the factory runs, so it must not call setPrinterServiceFactory().
        PrintTransportPtr made = factory() ? factory()() : nullptr;
        return made ? made : std::make_shared<NativePrinterServiceTransport>(NativePrinterService::shared());
    }();
    return service;
}

NativePrintQueue &NativePrintRuntime::queue()
{
    static NativePrintQueue shared(printerService());
    return shared;
}

NativeLivePrintPipeline &NativePrintRuntime::livePipeline()
{
    static NativeLivePrintPipeline shared = [] {
        // Snapshots are never read by a later session: the folders of earlier runs only keep
        // buyer names and comments on disk.
        NativeLivePrintRecoveryStore store;
        NimbrelPrintStorage::removeEndedRecoverySessions(store.sessionName());
        return NativeLivePrintPipeline(queue(), printerService(), {}, store);
    }();
    return shared;
}
