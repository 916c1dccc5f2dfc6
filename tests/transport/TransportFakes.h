/*
 * Stands in for the system's print queues, so that code using CupsPrinting can be tested without a
 * scheduler or a printer. A test sets the public fields, makes its calls, and then reads the
 * counters to see what was asked for. The two helper functions build the devices to put into the
 * list, one as a USB printer and one as a system queue.
 */
#pragma once

#include "core/PlatformName.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterError.h"

#include <QCoro/QCoroTask>

// A print-queue service that answers from fields, for the printer service's own rules.
class FakeDriverService : public CupsPrinting {
public:
    QList<PrinterDevice> queues;
    std::optional<PrinterError> listError;
    int pending = 0;
    bool schedulerUnreachable = false;
    qint64 dpi = 203;
    int configureCalls = 0;
    int submitCalls = 0;
    int pendingCalls = 0;

    QCoro::Task<QList<PrinterDevice>> listPrinters() override
    {
        // Thrown inside a coroutine, the error is kept in the task and reaches the caller when it
        // awaits the result.
        if (listError)
            throw *listError;
        co_return QList<PrinterDevice>(queues);
    }
    QCoro::Task<DriverDetails> details(QString, bool, CancellationToken) override
    {
        DriverDetails details;
        details.dpi = dpi;
        details.printInfoData = "{}";
        co_return details;
    }
    QCoro::Task<int> pendingJobs(QString) override
    {
        // Counted before the possible throw, so failed queries count too.
        ++pendingCalls;
        if (schedulerUnreachable)
            throw DriverSchedulerUnreachableError(AppText::onPlatform(QStringLiteral("无法读取 {0} 打印队列")));
        co_return pending;
    }
    QCoro::Task<> configure(QString) override
    {
        ++configureCalls;
        co_return;
    }
    QCoro::Task<qint64> submit(ResolvedPrintJobV3, QString, std::function<bool()>, CancellationToken) override
    {
        // The job, the queue name and the callback are ignored: the callback is never called, and
        // each submission gets the same job number.
        ++submitCalls;
        co_return 1234;
    }
};

inline PrinterDevice usbPrinter(const QString &id, const QString &name)
{
    PrinterDevice device;
    device.id = id;
    device.name = name;
    device.portName = QStringLiteral("USB 0483:5743 · 端口 01100000");
    device.ieee1284DeviceId = QString();
    device.manufacturer = QString();
    device.model = QString();
    device.commandSet = QString();
    return device;
}

inline PrinterDevice queuePrinter(const QString &name, std::optional<bool> available = true)
{
    PrinterDevice device;
    // The prefix goes before the queue name, so "Label" gets the id "driver:Label".
    device.id = QStringLiteral("driver:") + name;
    device.name = name;
    device.portName = AppText::onPlatform(QStringLiteral("{0} 系统打印队列"));
    device.model = QStringLiteral("Nimbrel Test Label Printer");
    device.driverAvailable = available;
    return device;
}
