#pragma once

#include "printing/transport/PrinterError.h"

// What the print queue and the live print pipeline need of the printer service: raw bytes to the
// connected USB printer, one-page jobs to a print queue, printer leases and the connected device.
// The printer service offers these under the same names; optional capabilities are asked at run time.

#include "core/AppError.h"
#include "printing/ResolvedPrintJobV3.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Printer failures are PrinterError, whatever printer service raised them. The older name
// stays for code that still spells it.
using PrintTransportError = PrinterError;

// What the queue needs to know of a printer failure to tell FAILED from UNKNOWN.
struct PrinterFailureFacts {
    PrinterError::Case errorCase;
    qint64 written = 0;
};

// One more user of the selected printer until finish(); only the first finish() counts, and a
// lease dropped without it is finished then.
class PrinterLease {
public:
    virtual ~PrinterLease() = default;
    virtual void finish() = 0;
};
using PrinterLeasePtr = std::shared_ptr<PrinterLease>;

// A listed printer as the profile resolution reads it.
struct PrintTransportDevice {
    QString id;
    QString name;
    std::optional<QString> manufacturer;
    std::optional<QString> model;
    std::optional<QString> commandSet;
};

struct PrintDriverDetails {
    qint64 dpi = 0;
    QByteArray printInfoData;
};

// Asked from any thread while a print-queue job is handed over.
using PrintShouldCancel = std::function<bool()>;

class PrintTransport {
public:
    virtual ~PrintTransport() = default;

    // Writes the bytes to the USB printer of the selection; returns the bytes written.
    virtual QCoro::Task<qint64> sendRaw(QByteArray bytes, std::optional<QString> instructionType) = 0;

    // Leases (optional capability).
    virtual bool offersUsage() const { return false; }
    virtual QCoro::Task<PrinterLeasePtr> beginUsing(QString printerID);

    // The connected device (optional capability); none when nothing is connected.
    virtual bool offersDeviceInfo() const { return false; }
    virtual QCoro::Task<std::optional<PrintTransportDevice>> connectedPrinterDevice();

    // Print queues (optional capability).
    virtual bool offersDriverPrinting() const { return false; }
    virtual QCoro::Task<PrintDriverDetails> driverDetails(QString printerID, bool fresh);
    // Returns the size of the PDF that was printed.
    virtual QCoro::Task<qint64> sendDriverJob(ResolvedPrintJobV3 job, QString printerID, PrintShouldCancel shouldCancel);

    // The facts of a printer error, none for any other error. The printer service's own error
    // type is recognised by overriding this.
    virtual std::optional<PrinterFailureFacts> printerFailure(const std::exception_ptr &error) const;
    // The printer error "invalid data" with this message, as the service throws it.
    [[noreturn]] virtual void throwInvalidData(const QString &message) const;

    // Hexadecimal text (white space allowed) to bytes; throws invalid data "Hex 数据格式无效".
    static QByteArray decodeHex(const QString &text);
};
using PrintTransportPtr = std::shared_ptr<PrintTransport>;
