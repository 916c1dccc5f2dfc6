/*
 * Declares the order monitor and the events it sends. start and showWorkbench both replace the
 * handler and the current user; stopPolling ends a run silently, while shutdown also closes the
 * browser session and sends stopped as the last event. The private state ties each poll to its
 * run, so late answers are ignored.
 */
#pragma once

#include "core/CancellationToken.h"
#include "printing/orderlabel/MerchantOrderModels.h"
#include "sellercenter/MerchantRemarkSessionRegistry.h"
#include "sellercenter/SellerCenterBridge.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>

class MerchantSellerCenterSessionStore;

// The kind decides which payload is filled; the waiting and stopped kinds carry neither.
struct MerchantOrderMonitorEvent {
    enum class Kind { snapshot, failure, waitingForLogin, waitingForOrders, stopped };
    Kind kind = Kind::stopped;
    MerchantOrderSnapshot snapshot; // for snapshot
    QString message;                // for failure
};

// Watches the orders awaiting shipment of the selected shop session of one user and platform:
// one poll at once and one every 5 s, each reported as at most one event. UI thread only.
class MerchantOrderUnavailableMonitor : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const MerchantOrderMonitorEvent &)>;
    MerchantOrderUnavailableMonitor(MerchantRemarkSessionRegistry *sessionRegistry = nullptr,
                                    MerchantSellerCenterSessionStore *browser = nullptr,
                                    std::shared_ptr<SellerCenterClock> clock = nullptr, QObject *parent = nullptr);
    ~MerchantOrderUnavailableMonitor() override;

    // Throws if the user id is blank after trimming, and then leaves a running poll as it was.
    void start(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent);
    void stopPolling();
    // Does nothing while a request is in flight or no user is set.
    void pollNow();
    void showWorkbench(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent);
    void shutdown();

    bool isRequestInFlight() const { return m_isRequestInFlight; }
    static constexpr std::chrono::milliseconds pollInterval{5000};

private:
    QCoro::Task<void> pollingLoop(CancellationToken token);
    QCoro::Task<void> poll(MerchantRemarkSessionKey key, QUuid generation, CancellationToken token);
    bool isStale(const MerchantRemarkSessionKey &key, const QUuid &generation, const CancellationToken &token) const;
    void emitEvent(const MerchantOrderMonitorEvent &event);

    MerchantRemarkSessionRegistry &m_registry;
    MerchantSellerCenterSessionStore &m_browser;
    std::shared_ptr<SellerCenterClock> m_clock;
    EventHandler m_eventHandler;
    QString m_currentUserId;
    OrderRemarkPlatform m_currentPlatform = OrderRemarkPlatform::tiktok;
    // Set by pollNow before poll begins, cleared by the end of a poll of the same generation or by
    // stopPolling.
    bool m_isRequestInFlight = false;
    // Changes with each stopPolling, and so with each start, which calls it first.
    QUuid m_generation = QUuid::createUuid();
    // The two tokens are separate: this one belongs to the loop and lasts for the run, the next is
    // made afresh for each poll.
    std::optional<CancellationToken> m_pollingToken;
    std::optional<CancellationToken> m_requestToken;
};
