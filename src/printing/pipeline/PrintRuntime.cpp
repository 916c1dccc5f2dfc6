/*
 * Builds the shared print objects on first use as function-local statics, which C++ initialises
 * once even when threads race. Asking for the live pipeline also makes the queue and the printer
 * service if they do not exist yet, and both receive the same service. The factory is read only
 * while the service is being made, so setting one afterwards changes nothing.
 */
#include "PrintRuntime.h"

#include "printing/pipeline/PrinterServiceTransport.h"
#include "printing/pipeline/NimbrelPrintStorage.h"
#include "printing/transport/PrinterService.h"

#include <mutex>

namespace {
std::mutex factoryLock;
PrintRuntime::PrinterServiceFactory &factory()
{
    static PrintRuntime::PrinterServiceFactory made;
    return made;
}
} // namespace

void PrintRuntime::setPrinterServiceFactory(PrinterServiceFactory newFactory)
{
    std::lock_guard guard(factoryLock);
    factory() = std::move(newFactory);
}

PrintTransportPtr PrintRuntime::printerService()
{
    static const PrintTransportPtr service = [] {
        std::lock_guard guard(factoryLock);
        // The factory runs with the lock held, so it must not call setPrinterServiceFactory().
        PrintTransportPtr made = factory() ? factory()() : nullptr;
        return made ? made : std::make_shared<PrinterServiceTransport>(PrinterService::shared());
    }();
    return service;
}

PrintQueue &PrintRuntime::queue()
{
    static PrintQueue shared(printerService());
    return shared;
}

LivePrintPipeline &PrintRuntime::livePipeline()
{
    static LivePrintPipeline shared = [] {
        // Snapshots are never read by a later session: the folders of earlier runs only keep
        // buyer names and comments on disk.
        LivePrintRecoveryStore store;
        NimbrelPrintStorage::removeEndedRecoverySessions(store.sessionName());
        return LivePrintPipeline(queue(), printerService(), {}, store);
    }();
    return shared;
}
