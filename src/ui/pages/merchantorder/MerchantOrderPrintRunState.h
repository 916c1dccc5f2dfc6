#pragma once

#include "printing/orderlabel/MerchantOrderModels.h"
#include "printing/pipeline/PrintQueue.h"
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
    PrintCancellationPtr cancellation = std::make_shared<PrintCancellation>();

    // Ends every run of the page: their results are no longer shown.
    void cancelAll()
    {
        cancellation->cancel();
        cancellation = std::make_shared<PrintCancellation>();
    }
    // Another shop or account: nothing printing, nothing printed shown.
    void clear()
    {
        pendingOrderIDs.clear();
        printedOrderIDs.clear();
        isPrinting = false;
        printedOrderCount = 0;
    }
    // Keeps the orders printed for the session that was selected.
    void keep(const MerchantRemarkSessionKey &session) { printedBySession.insert(session, printedOrderIDs); }
    // The orders printed for the session now selected.
    void restore(const MerchantRemarkSessionKey &session) { printedOrderIDs = printedBySession.value(session); }
    // The orders of a request that are not in flight yet, each once, and their package keys.
    QList<MerchantOrderRecord> unsent(const QList<MerchantOrderRecord> &orders, QSet<QString> &keys) const
    {
        QList<MerchantOrderRecord> batch;
        for (const MerchantOrderRecord &order : orders) {
            const QString key = order.packageKey();
            if (!key.isEmpty() && !pendingOrderIDs.contains(key) && !keys.contains(key)) {
                batch.append(order);
                keys.insert(key);
            }
        }
        return batch;
    }
    // A run of these orders starts.
    void begin(const QSet<QString> &keys)
    {
        pendingOrderIDs.unite(keys);
        isPrinting = true;
        ++running;
    }
    // A run's orders are out of flight (the run was for the selected session).
    void settle(const QSet<QString> &keys)
    {
        pendingOrderIDs.subtract(keys);
        isPrinting = !pendingOrderIDs.isEmpty();
    }
    // Marks orders printed for the session; true when it is the selected one (`selected`).
    bool markPrinted(const QSet<QString> &marks, const MerchantRemarkSessionKey &session, bool selected)
    {
        if (selected) {
            printedOrderIDs.unite(marks);
            printedBySession.insert(session, printedOrderIDs);
            return true;
        }
        printedBySession[session].unite(marks);
        return false;
    }

Q_SIGNALS:
    void changed();
};
