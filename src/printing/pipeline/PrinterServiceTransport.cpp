/*
 * Passes the print queue's calls on to the application's printer service and turns the answers
 * into the queue's own types. Calls go down with their arguments moved, results come back as plain
 * values, and errors pass through unchanged until printerFailure() is asked to read one.
 */
#include "PrinterServiceTransport.h"

#include "printing/transport/PrinterError.h"
#include "printing/transport/PrinterService.h"

namespace {
class ServiceLease : public PrinterLease {
public:
    // The lease may be null; finish() then does nothing, so beginUsing() can wrap whatever the
    // service gave and its caller gets an object either way.
    explicit ServiceLease(std::shared_ptr<PrinterServiceLease> lease) : m_lease(std::move(lease)) {}
    void finish() override
    {
        if (m_lease)
            m_lease->finish();
    }

private:
    std::shared_ptr<PrinterServiceLease> m_lease;
};

} // namespace

QCoro::Task<qint64> PrinterServiceTransport::sendRaw(QByteArray bytes, std::optional<QString> instructionType)
{
    auto sending = m_service.sendRaw(std::move(bytes), std::move(instructionType));
    co_return co_await std::move(sending);
}

QCoro::Task<PrinterLeasePtr> PrinterServiceTransport::beginUsing(QString printerID)
{
    auto leasing = m_service.beginUsing(std::move(printerID));
    std::shared_ptr<PrinterServiceLease> lease = co_await std::move(leasing);
    co_return std::make_shared<ServiceLease>(std::move(lease));
}

QCoro::Task<std::optional<PrintTransportDevice>> PrinterServiceTransport::connectedPrinterDevice()
{
    auto reading = m_service.connectedPrinterDevice();
    const std::optional<PrinterDevice> device = co_await std::move(reading);
    if (!device)
        co_return std::nullopt;
    // The fields are filled by position, so their order here must follow the declaration of
    // PrintTransportDevice.
    co_return PrintTransportDevice{device->id, device->name, device->manufacturer, device->model, device->commandSet};
}

QCoro::Task<PrintDriverDetails> PrinterServiceTransport::driverDetails(QString printerID, bool fresh)
{
    auto reading = m_service.driverDetails(std::move(printerID), fresh);
    const DriverDetails details = co_await std::move(reading);
    // Only the resolution and the settings go up; the queue's capabilities stay behind in
    // DriverDetails.
    co_return PrintDriverDetails{details.dpi, details.printInfoData};
}

QCoro::Task<qint64> PrinterServiceTransport::sendDriverJob(ResolvedPrintJobV3 job, QString printerID,
                                                                 PrintShouldCancel shouldCancel)
{
    auto sending = m_service.sendDriverJob(std::move(job), std::move(printerID), std::move(shouldCancel));
    co_return co_await std::move(sending);
}

std::optional<PrinterFailureFacts> PrinterServiceTransport::printerFailure(const std::exception_ptr &error) const
{
    // Rethrowing is how the type behind an exception_ptr is found, so `error` must hold an
    // exception. Errors other than PrinterError go to the base class's reading.
    try {
        std::rethrow_exception(error);
    } catch (const PrinterError &failure) {
        return PrinterFailureFacts{failure.errorCase(), failure.written()};
    } catch (...) {
        return PrintTransport::printerFailure(error);
    }
}

void PrinterServiceTransport::throwInvalidData(const QString &message) const
{
    throw PrinterError::invalidData(message);
}
