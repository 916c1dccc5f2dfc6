#pragma once

// A model over real user defaults, the back-end double and printer doubles whose answers a
// test can hold back.

#include "OrderLabelEditorModel.h"
#include "OrderLabelShopSessions.h"
#include "app/AppToastCenter.h"
#include "core/CoroutineLambda.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "platform/UserDefaults.h"
#include "support/Gate.h"
#include "support/OrderLabelFixtures.h"
#include "support/TaskWait.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QSignalSpy>

struct PrinterDoubles {
    PrinterListResult listing;
    int listCalls = 0;
    std::optional<QString> connectFailure;
    QList<ResolvedPrintJobV3> submitted;
    QStringList submittedTo;
    // While set, a submission waits until the test calls release(). A signal of our own: QCoro
    // binds a signal's private tag (objectNameChanged's) to a null reference.
    bool holdSubmission = false;
    Gate gate;
    PrintCancellationPtr lastCancellation;

    OrderLabelEditorOperations operations()
    {
        OrderLabelEditorOperations ops;
        ops.listPrinters = coroutineLambda([this]() -> QCoro::Task<PrinterListResult> {
            ++listCalls;
            // A local: co_return moves from what it is handed.
            PrinterListResult result = listing;
            co_return result;
        });
        ops.connect = coroutineLambda([this](QString id) -> QCoro::Task<PrinterDevice> {
            if (connectFailure)
                throw AppError(*connectFailure);
            for (const PrinterDevice &d : listing.devices) {
                if (d.id == id) {
                    listing.selectedId = id;
                    PrinterDevice device = d;
                    co_return device;
                }
            }
            throw AppError(QStringLiteral("未找到打印机"));
        });
        ops.disconnect = coroutineLambda([this]() -> QCoro::Task<> {
            listing.selectedId.reset();
            co_return;
        });
        ops.submit = coroutineLambda([this](QList<ResolvedPrintJobV3> jobs, QString printerId, QString,
                            PrintCancellationPtr cancellation) -> QCoro::Task<PrintBatchResult> {
            submitted += jobs;
            submittedTo.append(printerId);
            lastCancellation = cancellation;
            if (holdSubmission) {
                co_await qCoro(&gate, &Gate::opened);
            }
            if (cancellation && cancellation->isCancelled())
                throw CancellationError();
            co_return PrintBatchResult{1, 10, 1};
        });
        return ops;
    }
    void release() { gate.open(); }
};

inline PrinterDevice usbDevice(const QString &id, const QString &name)
{
    PrinterDevice d;
    d.id = id;
    d.name = name;
    d.portName = id;
    return d;
}

using namespace OrderLabelFixtures;

// The seller-centre registry over the test's user defaults, counting the executions the editor
// begins and finishes on it.
class CountingShopSessions : public SellerCenterShopSessions {
public:
    CountingShopSessions() : SellerCenterShopSessions(registry) {}
    void beginExecution(const MerchantRemarkSessionKey &key) override
    {
        ++began;
        SellerCenterShopSessions::beginExecution(key);
    }
    void finishExecution(const MerchantRemarkSessionKey &key) override
    {
        ++finished;
        SellerCenterShopSessions::finishExecution(key);
    }
    MerchantRemarkSessionRegistry registry{UserDefaults::standard()};
    int began = 0;
    int finished = 0;
};
