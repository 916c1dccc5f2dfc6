#pragma once

#include "core/CancellationToken.h"
#include "printing/PrinterProfile.h"
#include "printing/ResolvedPrintJobV3.h"
#include "printing/transport/PrinterActivity.h"
#include "printing/transport/PrinterRecords.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

// What the print queue and the live print pipeline may ask of the printer service. The queue
// keeps the service as a PrinterTransport and asks for the others with dynamic_cast.

class PrinterTransport {
public:
    virtual ~PrinterTransport() = default;
    // Writes printer-language bytes to the connected USB printer; result: bytes written.
    virtual QCoro::Task<qint64> sendRaw(QByteArray data, std::optional<QString> instructionType) = 0;
};

class PrinterDeviceInfoProvider {
public:
    virtual ~PrinterDeviceInfoProvider() = default;
    virtual QCoro::Task<std::optional<PrinterDevice>> connectedPrinterDevice() = 0;
};

class PrinterUsageProvider {
public:
    virtual ~PrinterUsageProvider() = default;
    // Holds the connected printer for one job; finish the lease when the job ends.
    virtual QCoro::Task<std::shared_ptr<PrinterServiceLease>> beginUsing(QString printerID) = 0;
};

class DriverPrinterTransport {
public:
    virtual ~DriverPrinterTransport() = default;
    virtual QCoro::Task<PrinterProfile> driverProfile(QString printerID) = 0;
    // Submits one job to the connected print queue; result: bytes of the submitted document.
    // shouldCancel is called from a worker thread; cancelling `token` is the caller giving up.
    virtual QCoro::Task<qint64> sendDriverJob(ResolvedPrintJobV3 job, QString printerID, std::function<bool()> shouldCancel,
                                              CancellationToken token = CancellationToken::none()) = 0;
};
