/*
 * Polls a seller-centre session for its orders and turns each answer into an event for one
 * handler. start runs a first poll and then pollingLoop, which calls pollNow after each sleep;
 * pollNow lets one request through at a time and hands it to the coroutine poll. A run is
 * identified by m_generation, which stopPolling replaces, so answers that arrive after a stop or a
 * change of session are dropped. The coroutines may outlive the monitor, hence the QPointer and
 * the token copies they check after each wait.
 */
#include "sellercenter/MerchantOrderUnavailableMonitor.h"

#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QPointer>

namespace {
// These markers are looked for in the user message of an AppError; a message holding either one is
// reported as waitingForLogin instead of failure, so they must match the wording of the thrown
// errors.
const QString kNotSignedInMarker = QStringLiteral("尚未登录");
const QString kOpenFirstMarker = QStringLiteral("请先打开");

MerchantOrderMonitorEvent plainEvent(MerchantOrderMonitorEvent::Kind kind) { return {kind, {}, {}}; }
} // namespace

// A null argument selects the shared registry, the shared browser or the system clock. The
// registry and browser are kept as references and must outlive the monitor.
MerchantOrderUnavailableMonitor::MerchantOrderUnavailableMonitor(MerchantRemarkSessionRegistry *sessionRegistry,
                                                                 MerchantSellerCenterSessionStore *browser,
                                                                 std::shared_ptr<SellerCenterClock> clock, QObject *parent)
    : QObject(parent), m_registry(sessionRegistry ? *sessionRegistry : MerchantRemarkSessionRegistry::shared()),
      m_browser(browser ? *browser : MerchantSellerCenterSessionStore::shared()),
      m_clock(clock ? std::move(clock) : SellerCenterClock::system())
{
}

// Suspended coroutines hold copies of these tokens, so cancelling here reaches them although the
// members are about to go.
MerchantOrderUnavailableMonitor::~MerchantOrderUnavailableMonitor()
{
    if (m_pollingToken)
        m_pollingToken->cancel();
    if (m_requestToken)
        m_requestToken->cancel();
}

void MerchantOrderUnavailableMonitor::start(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent)
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        throw MerchantRemarkSessionError::missingUser();
    // Ends the previous run before the new user and handler are stored. This also clears the
    // in-flight flag, without which pollNow below would return at once while an old request is
    // still pending.
    stopPolling();
    m_currentUserId = user;
    m_currentPlatform = platform;
    m_eventHandler = std::move(onEvent);
    pollNow();
    m_pollingToken = CancellationToken();
    pollingLoop(*m_pollingToken);
}

// Sleeps first, because start has already polled. A tick that finds a request in flight does
// nothing: if a poll takes 12 s, the ticks at 5 s and 10 s are skipped and the one at 15 s starts
// the next poll.
QCoro::Task<void> MerchantOrderUnavailableMonitor::pollingLoop(CancellationToken token)
{
    QPointer<MerchantOrderUnavailableMonitor> self(this);
    // A copy of its own keeps the clock alive during the sleep even if the monitor is destroyed
    // meanwhile.
    const std::shared_ptr<SellerCenterClock> clock = m_clock;
    for (;;) {
        if (token.isCancelled())
            co_return;
        try {
            auto sleeping = clock->sleep(pollInterval, token);
            co_await std::move(sleeping);
        } catch (const CancellationError &) {
            co_return;
        }
        // The monitor may have been deleted or stopped during the sleep, so no member may be
        // touched before this check.
        if (!self || token.isCancelled())
            co_return;
        self->pollNow();
    }
}

void MerchantOrderUnavailableMonitor::stopPolling()
{
    // A new generation makes a poll that is still waiting stale, and keeps its end from freeing
    // the slot of a later run. The current user stays set, so pollNow still works afterwards but
    // reports to nobody until a handler is set again.
    m_generation = QUuid::createUuid();
    if (m_pollingToken)
        m_pollingToken->cancel();
    if (m_requestToken)
        m_requestToken->cancel();
    m_pollingToken.reset();
    m_requestToken.reset();
    m_isRequestInFlight = false;
    m_eventHandler = nullptr;
}

void MerchantOrderUnavailableMonitor::pollNow()
{
    if (m_isRequestInFlight || m_currentUserId.isEmpty())
        return;
    m_isRequestInFlight = true;
    // The session key is fixed for the whole poll; isStale later compares it with the key that is
    // active by then.
    const MerchantRemarkSessionKey key = m_registry.activeKey(m_currentUserId, m_currentPlatform);
    m_requestToken = CancellationToken();
    poll(key, m_generation, *m_requestToken);
}

// True once the poll was cancelled, its run was ended, or another shop session, user or platform
// was selected since it began. Its answer would then describe the wrong shop.
bool MerchantOrderUnavailableMonitor::isStale(const MerchantRemarkSessionKey &key, const QUuid &generation,
                                              const CancellationToken &token) const
{
    return token.isCancelled() || generation != m_generation
        || m_registry.activeKey(m_currentUserId, m_currentPlatform) != key;
}

void MerchantOrderUnavailableMonitor::emitEvent(const MerchantOrderMonitorEvent &event)
{
    if (m_eventHandler)
        m_eventHandler(event);
}

// Asks for the sign-in status first and reads the orders only when signed in. The parameters are
// taken by value because the coroutine goes on after pollNow has returned. Staleness is checked
// again after each co_await, before the registry is changed or an event is sent.
QCoro::Task<void> MerchantOrderUnavailableMonitor::poll(MerchantRemarkSessionKey key, QUuid generation, CancellationToken token)
{
    QPointer<MerchantOrderUnavailableMonitor> self(this);
    // Every way out of a poll, a stale one included, frees the slot for the next one of its run.
    struct EndOfPoll {
        // The slot is freed only when the poll ends, after its event was sent, so a handler that
        // calls pollNow from within that event is ignored. The generation check protects a newer
        // run from the end of an older poll.
        QPointer<MerchantOrderUnavailableMonitor> monitor;
        QUuid generation;
        ~EndOfPoll()
        {
            if (monitor && generation == monitor->m_generation) {
                monitor->m_isRequestInFlight = false;
                monitor->m_requestToken.reset();
            }
        }
    } endOfPoll{self, generation};
    try {
        auto asking = m_browser.status(key.userId, key.platform, key.localSessionID);
        const SellerCenterStatus status = co_await std::move(asking);
        if (!self || isStale(key, generation, token))
            co_return;
        if (!status.authenticated) {
            // The seller centre's word that nobody is signed in: the shop needs a new login.
            if (status.answeredByPage())
                m_registry.markExpired(key);
            emitEvent(plainEvent(MerchantOrderMonitorEvent::Kind::waitingForLogin));
        } else {
            auto reading = m_browser.readOrders(key.userId, key.platform, key.localSessionID);
            const MerchantOrderSnapshot snapshot = co_await std::move(reading);
            if (!self || isStale(key, generation, token))
                co_return;
            // The sign-in can lapse between the status answer and the reading, so the snapshot's
            // own flag is checked as well.
            if (!snapshot.authenticated) {
                m_registry.markExpired(key);
                emitEvent(plainEvent(MerchantOrderMonitorEvent::Kind::waitingForLogin));
            } else if (snapshot.shopKey.isEmpty()) {
                emitEvent(plainEvent(MerchantOrderMonitorEvent::Kind::waitingForOrders));
            } else {
                // Binds the shop to the session before any snapshot is reported. If this throws,
                // the region is left alone and no snapshot event goes out; the handlers below deal
                // with the error.
                m_registry.validateAndBind({snapshot.shopName.trimmed(), snapshot.shopKey.trimmed()}, key);
                if (!snapshot.region.isEmpty())
                    m_registry.setRegion(snapshot.region, key);
                // A snapshot that is not ready counts as a failure only if it carries an error
                // message; without one the page is taken as still waiting for orders.
                if (snapshot.ready)
                    emitEvent({MerchantOrderMonitorEvent::Kind::snapshot, snapshot, {}});
                else if (!snapshot.errorMessage.isEmpty())
                    emitEvent({MerchantOrderMonitorEvent::Kind::failure, {}, snapshot.errorMessage});
                else
                    emitEvent(plainEvent(MerchantOrderMonitorEvent::Kind::waitingForOrders));
            }
        }
    } catch (const CancellationError &) {
    } catch (const AppError &error) {
        // Errors of a stale poll are dropped just like its answers.
        if (self && !isStale(key, generation, token)) {
            const QString message = error.userMessage();
            if (message.contains(kNotSignedInMarker) || message.contains(kOpenFirstMarker))
                emitEvent(plainEvent(MerchantOrderMonitorEvent::Kind::waitingForLogin));
            else
                emitEvent({MerchantOrderMonitorEvent::Kind::failure, {}, message});
        }
    } catch (const std::exception &error) {
        if (self && !isStale(key, generation, token))
            emitEvent({MerchantOrderMonitorEvent::Kind::failure, {}, QString::fromUtf8(error.what())});
    }
}

// Opens the active session's page and reports waitingForLogin straight away, then polls once to
// replace that with the real state. It starts no polling loop of its own. An empty user throws
// before any state is changed.
void MerchantOrderUnavailableMonitor::showWorkbench(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent)
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        throw MerchantRemarkSessionError::missingUser();
    m_eventHandler = std::move(onEvent);
    m_currentUserId = user;
    m_currentPlatform = platform;
    const MerchantRemarkSessionKey key = m_registry.activeKey(user, platform);
    m_browser.open(key.userId, key.platform, key.localSessionID, m_registry.region(key));
    emitEvent(plainEvent(MerchantOrderMonitorEvent::Kind::waitingForLogin));
    pollNow();
}

void MerchantOrderUnavailableMonitor::shutdown()
{
    // stopPolling clears the handler, so a copy is kept for the final stopped event.
    EventHandler handler = m_eventHandler;
    stopPolling();
    if (!m_currentUserId.isEmpty()) {
        // The key is looked up while the user is still set; clearing the user afterwards turns
        // later pollNow calls into no-ops until start or showWorkbench sets one.
        const MerchantRemarkSessionKey key = m_registry.activeKey(m_currentUserId, m_currentPlatform);
        m_browser.close(key.userId, key.platform, key.localSessionID);
    }
    m_currentUserId.clear();
    if (handler)
        handler(plainEvent(MerchantOrderMonitorEvent::Kind::stopped));
}
