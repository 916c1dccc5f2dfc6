#pragma once

#include "printing/pipeline/NativePrintQueue.h"
#include "sellercenter/MerchantRemarkSessionRegistry.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The print runs of the merchant order page: whether one is printing, the orders in flight, the
// orders printed (for the selected shop session and kept per session), and the cancellation that
// ends them with the page. The view binds to it; it changes whenever the page does.
class MerchantOrderPrintRunState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(bool isPrinting READ printing NOTIFY changed)
    // Orders printed since the shop was chosen.
    Q_PROPERTY(int printedOrderCount READ printedCount NOTIFY changed)
public:
    using QObject::QObject;
    bool printing() const { return isPrinting; }
    int printedCount() const { return printedOrderCount; }

    bool isPrinting = false;
    int printedOrderCount = 0;
    // Print runs started and not yet ended.
    int running = 0;
    QSet<QString> printedOrderIDs;
    QHash<MerchantRemarkSessionKey, QSet<QString>> printedBySession;
    QSet<QString> pendingOrderIDs;
    NativePrintCancellationPtr cancellation = std::make_shared<NativePrintCancellation>();

Q_SIGNALS:
    void changed();
};
