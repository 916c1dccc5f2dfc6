#pragma once

#include "printing/pipeline/PrintTransport.h"

class PrinterService;

// The print queue's view of the application's printer service: USB writes, leases, the connected
// device and print-queue jobs, with the service's own errors read as printer failures.
class PrinterServiceTransport : public PrintTransport {
public:
    explicit PrinterServiceTransport(PrinterService &service) : m_service(service) {}

    QCoro::Task<qint64> sendRaw(QByteArray bytes, std::optional<QString> instructionType) override;

    bool offersUsage() const override { return true; }
    QCoro::Task<PrinterLeasePtr> beginUsing(QString printerID) override;

    bool offersDeviceInfo() const override { return true; }
    QCoro::Task<std::optional<PrintTransportDevice>> connectedPrinterDevice() override;

    bool offersDriverPrinting() const override { return true; }
    QCoro::Task<PrintDriverDetails> driverDetails(QString printerID, bool fresh) override;
    QCoro::Task<qint64> sendDriverJob(ResolvedPrintJobV3 job, QString printerID, PrintShouldCancel shouldCancel) override;

    std::optional<PrinterFailureFacts> printerFailure(const std::exception_ptr &error) const override;
    [[noreturn]] void throwInvalidData(const QString &message) const override;

private:
    PrinterService &m_service;
};
