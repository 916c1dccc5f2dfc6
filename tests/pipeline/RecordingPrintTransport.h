/*
 * Stands in for a printer by suspending each write or print-queue hand-over at least once and then
 * recording it or throwing. Tests set the public knobs first and read the counters and lists
 * afterwards. A raw write passes the hold or a short pause, then the stall, then the hook, then
 * the scripted failure, and is recorded last. release() and unstall() wake suspended writes, which
 * resume through this object's members, so it has to outlive them.
 */
#pragma once

// A printer service double: records every write and print-queue hand-over, refuses leases for
// other printers, and can fail, hold or stall chosen calls.

#include "printing/pipeline/PrintTransport.h"
#include "printing/pipeline/PrintWaits.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QList>
#include <QScopeGuard>
#include <chrono>

class RecordingPrintTransport : public PrintTransport {
public:
    struct Write {
        QByteArray bytes;
        QString instructionType;
    };

    class Lease : public PrinterLease {
    public:
        explicit Lease(RecordingPrintTransport *owner) : m_owner(owner) {}
        // A lease dropped without a finish() call is still counted as finished, and m_finished
        // keeps a call followed by destruction from counting twice.
        ~Lease() override { finish(); }
        void finish() override
        {
            if (!m_finished) {
                m_finished = true;
                ++m_owner->leasesFinished;
            }
        }

    private:
        RecordingPrintTransport *m_owner;
        bool m_finished = false;
    };

    QCoro::Task<qint64> sendRaw(QByteArray bytes, std::optional<QString> instructionType) override
    {
        // Numbered from 0 before any suspension, so failSendAt and stallSendAt refer to calls,
        // failed ones included, and not to positions in writes.
        const int call = sendCalls++;
        ++sendsUnderway;
        // The guard also runs when the write throws, so sendsUnderway falls back to 0 after a
        // failure.
        const auto ended = qScopeGuard([this] { --sendsUnderway; });
        if (holding) {
            auto released = qCoro(&m_release, &PrintWakeTicket::woken);
            co_await std::move(released);
        } else {
            // A real write never completes within the caller's step.
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await std::move(pause);
        }
        if (call == stallSendAt) {
            auto never = qCoro(&m_stall, &PrintWakeTicket::woken);
            co_await std::move(never);
        }
        if (duringSend)
            duringSend(call);
        if (failSendAt.contains(call))
            std::rethrow_exception(failSendAt.value(call));
        writes.append({bytes, instructionType.value_or(QString())});
        co_return bytes.size();
    }

    bool offersUsage() const override { return true; }
    QCoro::Task<PrinterLeasePtr> beginUsing(QString printerID) override
    {
        if (printerID.isEmpty() || printerID != selectedPrinter)
            throw PrinterError::invalidData(QStringLiteral("当前打印机已变更，请重新确认连接"));
        ++leasesBegun;
        co_return std::make_shared<Lease>(this);
    }

    bool offersDeviceInfo() const override { return true; }
    QCoro::Task<std::optional<PrintTransportDevice>> connectedPrinterDevice() override { co_return device; }

    bool offersDriverPrinting() const override { return driverPrinting; }
    QCoro::Task<PrintDriverDetails> driverDetails(QString, bool) override { co_return PrintDriverDetails{driverDpi, {}}; }
    QCoro::Task<qint64> sendDriverJob(ResolvedPrintJobV3 job, QString, PrintShouldCancel shouldCancel) override
    {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await std::move(pause);
        // Asked after the pause, so a cancel made while the hand-over is suspended throws and the
        // job never reaches driverJobs.
        if (shouldCancel())
            throw CancellationError();
        driverJobs.append(job);
        co_return 4096;
    }

    // Lets held writes go on.
    void release()
    {
        // Cleared before the wake, so a write begun from here on takes the 1 ms pause and does not
        // wait for a signal already sent.
        holding = false;
        Q_EMIT m_release.woken();
    }
    // Lets a stalled write return at last (so the test leaves nothing suspended). The wake is
    // queued: wait until sendsUnderway is 0 before this double goes, or the write never resumes.
    void unstall() { Q_EMIT m_stall.woken(); }

    QByteArray allBytes() const
    {
        QByteArray all;
        for (const Write &write : writes)
            all += write.bytes;
        return all;
    }

    QString selectedPrinter = QStringLiteral("usb:printer-1");
    std::optional<PrintTransportDevice> device;
    bool driverPrinting = true;
    qint64 driverDpi = 300;
    QHash<int, std::exception_ptr> failSendAt;
    // No call has the number -1, so nothing stalls by default.
    int stallSendAt = -1;
    bool holding = false;
    std::function<void(int call)> duringSend;

    QList<Write> writes;
    QList<ResolvedPrintJobV3> driverJobs;
    int sendCalls = 0;
    int sendsUnderway = 0;
    int leasesBegun = 0;
    int leasesFinished = 0;

private:
    PrintWakeTicket m_release;
    PrintWakeTicket m_stall;
};
