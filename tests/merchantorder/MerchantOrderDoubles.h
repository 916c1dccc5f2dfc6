/*
 * Lets a test play the seller centre and the printer from both sides. The page model hands its
 * event handler to the monitor's start, and send() pushes events straight into that handler on the
 * caller's stack. Printing goes through a set of coroutines that all work on the fields of one
 * PrinterDouble, so a test steers them by setting fields and reads the outcome from the same
 * object. The editor's operations wrap the page's, so both see the same devices, connection and
 * recorded batches.
 */
#pragma once

// Doubles of what the merchant order page reaches beyond this process: a monitor the test feeds
// with events (the seller centre itself needs the web engine), and a printer with a queue that
// records its batches and can wait, fail at a job, or let the test act mid-run.

#include "MerchantOrderPrintViewModel.h"
#include "OrderLabelEditorModel.h"
#include "core/CoroutineLambda.h"
#include "support/Gate.h"

#include <QCoro/QCoroSignal>

class ScriptedMonitor : public MerchantOrderMonitoring {
public:
    QStringList calls;
    EventHandler handler;
    EventHandler workbenchHandler;
    // The refused call is still logged, and a handler kept from an earlier start stays in place.
    bool failStart = false;

    void start(const QString &userId, OrderRemarkPlatform, EventHandler onEvent) override
    {
        calls << QStringLiteral("start ") + userId;
        if (failStart)
            throw AppError(QStringLiteral("商家后台无法打开"));
        handler = std::move(onEvent);
    }
    // Only logs: the handler survives, so send() still delivers events after a stop, unlike after
    // shutdown().
    void stopPolling() override { calls << QStringLiteral("stop"); }
    void pollNow() override { calls << QStringLiteral("poll"); }
    void showWorkbench(const QString &, OrderRemarkPlatform, EventHandler onEvent) override
    {
        calls << QStringLiteral("workbench");
        // Kept apart from handler: send() does not reach it, so a test calls it directly.
        workbenchHandler = std::move(onEvent);
    }
    void shutdown() override
    {
        calls << QStringLiteral("shutdown");
        handler = {};
    }
    void send(const MerchantOrderMonitorEvent &event) const
    {
        if (handler)
            handler(event);
    }
};

struct PrinterDouble {
    QList<PrinterDevice> devices{{QStringLiteral("usb:1"), QStringLiteral("Label 1")}, {QStringLiteral("usb:2"), QStringLiteral("Label 2")}};
    std::optional<QString> connected = QStringLiteral("usb:1");
    QList<QList<ResolvedPrintJobV3>> batches;
    QList<PrinterProfile> profiles;
    // Zero-based index within each submitted batch; -1 matches no job. With 1 and three jobs, job
    // 0 is reported as sent, a batch holding just job 0 is recorded, the error is thrown and job 2
    // is never reached.
    int failAtJob = -1;
    // The gates are borrowed, and null means no wait.
    Gate *profileGate = nullptr;
    Gate *listGate = nullptr;
    Gate *clearGate = nullptr;
    Gate *submitGate = nullptr;
    std::function<void()> duringProfile;
    std::function<void()> duringSubmit;
    QStringList cleared;
    int listings = 0;
    // Raised just before a submit parks at its gate, so a test can wait for 1 and know the run is
    // held there.
    int waitingAtSubmit = 0;
    bool listingFails = false;

    // The lambdas capture this, so the double must outlive them and stay at its address. Fields
    // are read when a call runs, so changes made afterwards still count.
    MerchantOrderPrintOperations operations()
    {
        MerchantOrderPrintOperations ops;
        ops.listPrinters = coroutineLambda([this]() -> QCoro::Task<PrinterListResult> {
            ++listings;
            if (listGate)
                co_await qCoro(listGate, &Gate::opened);
            // Checked after the gate, so a test can choose failure, or change the devices, while
            // the listing waits.
            if (listingFails)
                throw AppError(QStringLiteral("打印机列表读取失败"));
            co_return PrinterListResult{devices, connected};
        });
        ops.connect = coroutineLambda([this](QString id) -> QCoro::Task<PrinterDevice> {
            for (const PrinterDevice &device : devices)
                if (device.id == id) {
                    connected = id;
                    co_return device;
                }
            throw AppError(QStringLiteral("打印机已不在列表中"));
        });
        ops.disconnect = coroutineLambda([this]() -> QCoro::Task<> {
            connected.reset();
            co_return;
        });
        ops.effectiveProfile = coroutineLambda([this](QString, QString, QString language, qint64 dpi) -> QCoro::Task<PrinterProfile> {
            if (duringProfile)
                duringProfile();
            if (profileGate)
                co_await qCoro(profileGate, &Gate::opened);
            PrinterProfile profile;
            profile.dpi = dpi;
            Q_UNUSED(language);
            profiles << profile;
            co_return profile;
        });
        ops.submit = coroutineLambda([this](QList<ResolvedPrintJobV3> jobs, QString, QString, PrinterProfile,
                            PrintCancellationPtr cancellation,
                            PrintSentCallback onSent) -> QCoro::Task<PrintBatchResult> {
            if (duringSubmit)
                duringSubmit();
            if (submitGate) {
                ++waitingAtSubmit;
                co_await qCoro(submitGate, &Gate::opened);
                --waitingAtSubmit;
            }
            QList<ResolvedPrintJobV3> sent;
            for (int i = 0; i < jobs.size(); ++i) {
                // A cancelled run records no batch, even for jobs already reported through onSent.
                if (cancellation && cancellation->isCancelled())
                    throw CancellationError();
                if (i == failAtJob) {
                    batches << sent;
                    throw AppError(QStringLiteral("打印机写入失败"));
                }
                sent << jobs[i];
                if (onSent)
                    onSent(jobs[i], i, QDateTime::currentDateTime());
            }
            batches << sent;
            co_return PrintBatchResult{sent.size(), 0, 0};
        });
        ops.clearSession = coroutineLambda([this](QString, OrderRemarkPlatform, QString sessionID) -> QCoro::Task<> {
            // Recorded before the gate, so the ID is visible while clearing is still held.
            cleared << sessionID;
            if (clearGate)
                co_await qCoro(clearGate, &Gate::opened);
            co_return;
        });
        return ops;
    }

    // The same printers for the order label editor behind the template picker.
    OrderLabelEditorOperations editorOperations()
    {
        MerchantOrderPrintOperations page = operations();
        OrderLabelEditorOperations ops;
        ops.listPrinters = page.listPrinters;
        ops.connect = page.connect;
        ops.disconnect = page.disconnect;
        // Holds its own copy of the page's submit, because page ends with this function. The
        // editor supplies neither profile nor sent callback, so a default profile and an empty
        // callback fill in.
        ops.submit = coroutineLambda([submit = page.submit](QList<ResolvedPrintJobV3> jobs, QString id, QString name,
                                            PrintCancellationPtr cancellation) -> QCoro::Task<PrintBatchResult> {
            co_return co_await submit(std::move(jobs), std::move(id), std::move(name), PrinterProfile{}, cancellation, {});
        });
        return ops;
    }
};
