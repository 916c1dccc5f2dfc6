#pragma once

#include "printing/pipeline/NativePrintQueue.h"
#include "sellercenter/MerchantRemarkSessionRegistry.h"

#include <QHash>
#include <QSet>
#include <QString>

// The print runs of the merchant order page: whether one is printing, the orders in flight, the
// orders printed (for the selected shop session and kept per session), and the cancellation that
// ends them with the page.
struct MerchantOrderPrintRunState {
    bool isPrinting = false;
    int printedOrderCount = 0;
    // Print runs started and not yet ended.
    int running = 0;
    QSet<QString> printedOrderIDs;
    QHash<MerchantRemarkSessionKey, QSet<QString>> printedBySession;
    QSet<QString> pendingOrderIDs;
    NativePrintCancellationPtr cancellation = std::make_shared<NativePrintCancellation>();
};
