/*
 * Route changes reach show() from the navigation listener, attach() or update(). A cached page is
 * presented within that call; otherwise a coroutine builds it on a later turn of the event loop
 * while the previous page or a placeholder stays up. Both ways go through showCachedPage(), which
 * schedules the activation, and then queue likely next pages for building after an idle time.
 * Build, activation and prewarm each have a cancellation token, and their coroutines check it and
 * a QPointer to the coordinator after waiting. Until attach() has supplied a container, show()
 * does nothing.
 */
#include "CachedRouteHostCoordinator.h"

#include "RoutePerformanceLog.h"
#include "api/ClientConfiguration.h"
#include "app/AppState.h"
#include "app/TaskSleep.h"
#include "platform/BundleInfo.h"

#include <QElapsedTimer>
#include <algorithm>

namespace {
// Whole milliseconds, rounded down: 1,999,999 ns gives 1.
qint64 monotonicMilliseconds() { return NavigationState::monotonicNanoseconds() / 1'000'000; }

struct PrewarmRow {
    AppRoute shown;
    QList<AppRoute> targets;
};
// The pages the merchant is likely to open next from each page, in build order.
const QList<PrewarmRow> &prewarmTable()
{
    static const QList<PrewarmRow> table = {
        {AppRoute::dashboard, {AppRoute::liveRooms, AppRoute::merchantOrderPrint, AppRoute::pick}},
        {AppRoute::liveRooms, {AppRoute::merchantOrderPrint, AppRoute::pick}},
        {AppRoute::merchantOrderPrint, {AppRoute::liveRooms, AppRoute::orderRemark, AppRoute::settings}},
        {AppRoute::pick, {AppRoute::liveRooms, AppRoute::blacklist, AppRoute::orderRemark}},
        {AppRoute::orderRemark, {AppRoute::pick, AppRoute::settings}},
        {AppRoute::blacklist, {AppRoute::pick, AppRoute::dashboard}},
        {AppRoute::commentCookieTest, {AppRoute::liveRooms, AppRoute::settings}},
        {AppRoute::localLiveTest, {}},
        {AppRoute::settings, {AppRoute::printerTest, AppRoute::liveRooms}},
        {AppRoute::profile, {AppRoute::settings}},
        {AppRoute::printerTest, {AppRoute::settings}},
    };
    return table;
}
} // namespace

CachedRouteHostCoordinator::CachedRouteHostCoordinator(AppState *appState, NavigationState *navigation,
                                                       PageBuilder builder, QObject *parent)
    : QObject(parent), m_appState(appState), m_navigation(navigation), m_builder(std::move(builder)),
      m_clock(monotonicMilliseconds)
{
}

CachedRouteHostCoordinator::~CachedRouteHostCoordinator() { removeAll(); }

void CachedRouteHostCoordinator::attach(QQuickItem *container)
{
    m_container = container;
    // Without a navigation object nothing is installed or shown here; update() does both once it
    // gets one.
    installRouteListenerIfNeeded();
    if (m_navigation)
        show(m_navigation->selectedRoute());
}

void CachedRouteHostCoordinator::update(AppState *appState, NavigationState *navigation)
{
    m_appState = appState;
    if (navigation != m_navigation) {
        // The old listeners must go before m_navigation is replaced, because they are removed
        // through that pointer.
        removeListeners();
        m_navigation = navigation;
        installRouteListenerIfNeeded();
    }
    // This runs even if only the application state changed; an unchanged route then takes the
    // re-activation branch of show().
    if (m_container && m_navigation)
        show(m_navigation->selectedRoute());
}

void CachedRouteHostCoordinator::installRouteListenerIfNeeded()
{
    if (!m_routeListenerID.isNull() || !m_navigation)
        return;
    // The listeners hold a QPointer, so a call that arrives after the coordinator is destroyed
    // does nothing.
    QPointer<CachedRouteHostCoordinator> self(this);
    m_routeListenerID = m_navigation->addRouteListener(routeListenerPriority, [self](AppRoute route) {
        if (self && self->m_container)
            self->show(route);
    });
    m_prewarmListenerID = m_navigation->addPrewarmListener([self](AppRoute route) {
        if (self)
            self->requestPrewarm(route);
    });
}

void CachedRouteHostCoordinator::removeListeners()
{
    if (m_navigation) {
        if (!m_routeListenerID.isNull())
            m_navigation->removeRouteListener(m_routeListenerID);
        if (!m_prewarmListenerID.isNull())
            m_navigation->removePrewarmListener(m_prewarmListenerID);
    }
    // The IDs are cleared even when the navigation object is already gone; a leftover ID would
    // keep installRouteListenerIfNeeded() from installing on the next one.
    m_routeListenerID = {};
    m_prewarmListenerID = {};
}

void CachedRouteHostCoordinator::removeAll()
{
    // Listeners go first so that no route change starts new work during the teardown.
    removeListeners();
    // The coroutines hold their own copies of the tokens, so cancel() has to come before reset()
    // drops the one kept here.
    for (auto *task : {&m_pageBuildTask, &m_activationTask, &m_prewarmTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    m_pendingPrewarmRoutes.clear();
    m_activeRoute.reset();
    m_activeView = nullptr;
    for (const QPointer<QQuickItem> &placeholder : std::as_const(m_placeholderViews))
        delete placeholder.data();
    m_placeholderViews.clear();
    for (const CachedPageController &page : std::as_const(m_cachedPages)) {
        // The view goes before its activation, which the builder may have handed to the page. A
        // view already destroyed elsewhere reads as null, and deleting null does nothing.
        delete page.view.data();
        delete page.activation;
    }
    m_cachedPages.clear();
}

QQuickItem *CachedRouteHostCoordinator::pageView(AppRoute route) const
{
    const auto found = m_cachedPages.constFind(route);
    return found == m_cachedPages.constEnd() ? nullptr : found->view.data();
}

PageActivationState *CachedRouteHostCoordinator::activation(AppRoute route) const
{
    const auto found = m_cachedPages.constFind(route);
    return found == m_cachedPages.constEnd() ? nullptr : found->activation;
}

void CachedRouteHostCoordinator::show(AppRoute route)
{
    if (!m_container)
        return;
    if (m_activeRoute == route) {
        // The same route again counts as a re-activation of the shown page.
        const auto found = m_cachedPages.constFind(route);
        if (found != m_cachedPages.constEnd()) {
            present(found->view);
            // A page that is not active yet is left to its scheduled runActivation().
            if (found->activation->isActive())
                found->activation->reactivate();
        } else {
            // The route is active but its page is not built yet; the waiting build is cancelled
            // and scheduled anew.
            schedulePageBuild(route);
        }
        return;
    }
    m_lastRouteChangeAt = now();
    // A change at 10,000 ms holds prewarming back until 10,450 ms. Routes still queued were chosen
    // for the page being left, so they are dropped.
    m_prewarmReadyAt = m_lastRouteChangeAt + prewarmIdleMs;
    m_pendingPrewarmRoutes.clear();
    // The prewarm task is left running on purpose: its loop reads the ready time and the queue
    // afresh, so it simply goes on with the new page's targets.
    for (auto *task : {&m_activationTask, &m_pageBuildTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    if (m_cachedPages.contains(route)) {
        showCachedPage(route, QStringLiteral("cached"));
        schedulePrewarm(route);
        return;
    }
    // The previous page stays on screen (and active) until the new one is built.
    if (!m_activeView)
        present(placeholderView(route));
    // Set ahead of the build, because runPageBuild() gives up when its route is no longer the
    // active one. Until the build ends, m_activeRoute and m_activeView therefore belong to
    // different pages.
    m_activeRoute = route;
    schedulePageBuild(route);
}

// Returns the cached entry or builds one, synchronously. The reference points into a QHash, so a
// later insertion can invalidate it; callers should take what they need at once.
CachedPageController &CachedRouteHostCoordinator::pageController(AppRoute route)
{
    auto found = m_cachedPages.find(route);
    if (found != m_cachedPages.end())
        return *found;
    // Created before the view because the builder passes it to the page. The coordinator owns it.
    auto *activation = new PageActivationState(this);
    QQuickItem *view = m_builder ? m_builder(route, activation) : nullptr;
    if (!view)
        view = new QQuickItem; // a page that failed to build still takes its place, blank
    // A builder may already have given the view an owner, as CachedRouteHost::buildPage() does;
    // that one is kept.
    if (!view->parent())
        view->setParent(this);
    conceal(view);
    auto inserted = m_cachedPages.insert(route, CachedPageController{view, activation});
    return *inserted;
}

QQuickItem *CachedRouteHostCoordinator::placeholderView(AppRoute route)
{
    // The lookup inserts a null pointer on the first request, and the item is created below. The
    // same happens if an earlier placeholder was destroyed.
    QPointer<QQuickItem> &placeholder = m_placeholderViews[route];
    if (!placeholder) {
        placeholder = new QQuickItem;
        placeholder->setParent(this);
        placeholder->setObjectName(QStringLiteral("routePlaceholder-") + AppRoutes::rawValue(route));
    }
    return placeholder;
}

// The view keeps its visual parent, so showing it again needs no new parenting.
void CachedRouteHostCoordinator::conceal(QQuickItem *view)
{
    view->setVisible(false);
    view->setOpacity(0);
    view->setZ(0);
}

void CachedRouteHostCoordinator::present(QQuickItem *view)
{
    if (!view || !m_container)
        return;
    // Presenting the view that is already shown must not hide it first, or its visibility would
    // toggle on every re-activation.
    if (m_activeView && m_activeView != view)
        conceal(m_activeView);
    if (view->parentItem() != m_container)
        view->setParentItem(m_container);
    view->setPosition({0, 0});
    // Hidden pages miss the container's resizes, as layoutActiveView() touches the shown view
    // alone, so the size is brought up to date here.
    view->setSize(m_container->size());
    view->setOpacity(1);
    view->setZ(1);
    view->setVisible(true);
    m_activeView = view;
}

void CachedRouteHostCoordinator::layoutActiveView()
{
    if (m_activeView && m_container)
        m_activeView->setSize(m_container->size());
}

// Expects the route to be in the cache. The signal comes last, so its handlers find the view, the
// active route and the scheduled activation already in place.
void CachedRouteHostCoordinator::showCachedPage(AppRoute route, const QString &source)
{
    present(m_cachedPages.value(route).view);
    m_activeRoute = route;
    scheduleActivation(route);
    logRouteDisplayed(route, source);
    Q_EMIT pageShown(route, source);
}

void CachedRouteHostCoordinator::schedulePageBuild(AppRoute route)
{
    if (m_pageBuildTask)
        m_pageBuildTask->cancel();
    // A QCoro task starts at once and runs on after its returned handle is dropped, so the token
    // must exist before the call and is the means to stop it.
    m_pageBuildTask = CancellationToken();
    runPageBuild(this, route, *m_pageBuildTask);
}

// Static, with a QPointer instead of this, because the coordinator can be destroyed while the
// coroutine is suspended.
QCoro::Task<void> CachedRouteHostCoordinator::runPageBuild(QPointer<CachedRouteHostCoordinator> self, AppRoute route,
                                                           CancellationToken cancellation)
{
    co_await yieldToEventLoop();
    if (cancellation.isCancelled() || !self || !self->m_container || self->m_activeRoute != route)
        co_return;
    self->pageController(route);
    Q_EMIT self->pageBuilt(route, false);
    // Checked again because building the page or a pageBuilt handler may have changed the route or
    // destroyed the coordinator.
    if (!self || cancellation.isCancelled() || self->m_activeRoute != route)
        co_return; // the page stays cached for a later visit
    self->showCachedPage(route, QStringLiteral("built"));
    self->schedulePrewarm(route);
    self->m_pageBuildTask.reset();
}

void CachedRouteHostCoordinator::scheduleActivation(AppRoute route)
{
    if (m_activationTask)
        m_activationTask->cancel();
    m_activationTask = CancellationToken();
    runActivation(this, route, *m_activationTask);
}

QCoro::Task<void> CachedRouteHostCoordinator::runActivation(QPointer<CachedRouteHostCoordinator> self, AppRoute route,
                                                            CancellationToken cancellation)
{
    co_await yieldToEventLoop();
    if (cancellation.isCancelled() || !self || self->m_activeRoute != route)
        co_return;
    // Activation comes after the switch call has returned. A page revisited within the hold time
    // is still active and is not activated twice.
    if (PageActivationState *shown = self->activation(route); shown && !shown->isActive())
        shown->setActive(true);
    // A page just left stays active for a moment, so a quick switch back finds it as it was.
    co_await sleepUnlessCancelled(activationHoldMs, cancellation);
    if (cancellation.isCancelled() || !self || self->m_activeRoute != route)
        co_return;
    // Every other active page is switched off, not just the previous one. With A to B to C in
    // quick succession, B's round is cancelled during its hold, so C's round has to deactivate
    // both A and B.
    for (auto it = self->m_cachedPages.cbegin(); it != self->m_cachedPages.cend(); ++it) {
        if (it.key() != route && it->activation->isActive())
            it->activation->setActive(false);
    }
    // A cancelled round returns earlier without clearing the token, since the member may by then
    // hold that of a later round.
    self->m_activationTask.reset();
}

void CachedRouteHostCoordinator::logRouteDisplayed(AppRoute route, const QString &source)
{
    if (!m_navigation || m_navigation->selectedRoute() != route)
        return;
    // Only displays that follow a navigation are timed.
    static const QDateTime distantPastPlusOne =
        QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-2000).addSecs(1);
    // A start time at or before this bound counts as no navigation, so the first display of a
    // fresh shell leaves no meaningless duration.
    if (m_navigation->lastNavigationStartedAt() <= distantPastPlusOne)
        return;
    // Both times are monotonic, so a change of the wall clock cannot distort the result:
    // 12,345,678 ns gives 12.345678 ms.
    const double elapsedMs =
        double(NavigationState::monotonicNanoseconds() - m_navigation->lastNavigationStartedNs()) / 1'000'000.0;
    RoutePerformanceLog::shared().record(AppRoutes::rawValue(route), source, elapsedMs);
}

QList<AppRoute> CachedRouteHostCoordinator::prewarmTargets(AppRoute after)
{
    return prewarmTargets(after, BundleInfo::isProduction());
}

QList<AppRoute> CachedRouteHostCoordinator::prewarmTargets(AppRoute after, bool production)
{
    QList<AppRoute> targets;
    for (const PrewarmRow &row : prewarmTable()) {
        if (row.shown == after)
            targets = row.targets;
    }
    // The table keeps these routes, but they are never prewarmed from it: the dashboard's three
    // targets shrink to liveRooms and pick. A route without a row gives an empty list.
    targets.removeIf([production](AppRoute route) {
        return route == AppRoute::merchantOrderPrint || route == AppRoute::orderRemark ||
               (production && route == AppRoute::localLiveTest);
    });
    return targets;
}

void CachedRouteHostCoordinator::enqueuePrewarmRoutes(const QList<AppRoute> &routes)
{
    for (AppRoute route : routes) {
        // Cached and already queued routes are skipped, and the order of the rest is kept.
        if (!m_cachedPages.contains(route) && !m_pendingPrewarmRoutes.contains(route))
            m_pendingPrewarmRoutes.append(route);
    }
}

void CachedRouteHostCoordinator::schedulePrewarm(AppRoute excluding)
{
    QList<AppRoute> targets = prewarmTargets(excluding);
    targets.removeAll(excluding);
    enqueuePrewarmRoutes(targets);
    startPrewarmQueue();
}

void CachedRouteHostCoordinator::startPrewarmQueue()
{
    // One runner at a time: routes queued while it is running are picked up by its loop.
    if (m_prewarmTask || m_pendingPrewarmRoutes.isEmpty())
        return;
    m_prewarmTask = CancellationToken();
    runPrewarmQueue(this, *m_prewarmTask);
}

void CachedRouteHostCoordinator::requestPrewarm(AppRoute route)
{
    if (!m_container || m_activeRoute == route || m_cachedPages.contains(route))
        return;
    // The route joins the end of the queue as given, without the filter of prewarmTargets().
    enqueuePrewarmRoutes({route});
    pullPrewarmForward(requestedPrewarmLeadMs);
    startPrewarmQueue();
}

void CachedRouteHostCoordinator::pullPrewarmForward(qint64 milliseconds)
{
    const qint64 current = now();
    const qint64 target = current + milliseconds;
    // At 1000 with a lead of 80, a ready time of 1450 or one already past becomes 1080, while 1050
    // is sooner and stays.
    if (m_prewarmReadyAt <= current || target < m_prewarmReadyAt)
        m_prewarmReadyAt = target;
}

qint64 CachedRouteHostCoordinator::prewarmReadyTime() const
{
    // A request cannot cut the idle time short: after a route change at 1000, a request at 1100
    // sets 1180, yet the result stays 1450. A request at 2000 gives 2080.
    return std::max(m_prewarmReadyAt, m_lastRouteChangeAt + prewarmIdleMs);
}

QCoro::Task<void> CachedRouteHostCoordinator::runPrewarmQueue(QPointer<CachedRouteHostCoordinator> self,
                                                              CancellationToken cancellation)
{
    for (;;) {
        if (cancellation.isCancelled() || !self || !self->m_container)
            co_return;
        // Re-read after every nap: a route change or a hover moves the ready time.
        for (qint64 wait = self->prewarmReadyTime() - self->now(); wait > 0;
             wait = self->prewarmReadyTime() - self->now()) {
            // Long waits are cut into naps of at most 50 ms, so a moved ready time is noticed
            // within about one nap.
            co_await sleepUnlessCancelled(int(std::min<qint64>(wait, prewarmPollMs)), cancellation);
            if (cancellation.isCancelled() || !self)
                co_return;
        }
        // Looked at after the wait, so routes queued meanwhile are included. Clearing the token
        // lets startPrewarmQueue() start a new runner later.
        if (self->m_pendingPrewarmRoutes.isEmpty()) {
            self->m_prewarmTask.reset();
            co_return;
        }
        const AppRoute route = self->m_pendingPrewarmRoutes.takeFirst();
        // The route may have been opened or built since it was queued.
        if (self->m_activeRoute == route || self->m_cachedPages.contains(route))
            continue;
        QQuickItem *view = self->pageController(route).view;
        // Laid out once at the container's size, hidden and outside the container until shown.
        if (view && self->m_container && !self->m_container->size().isEmpty()) {
            view->setSize(self->m_container->size());
            view->ensurePolished();
        }
        Q_EMIT self->pageBuilt(route, true);
        // The pause gives the event loop time between two builds, each of which blocks the UI
        // thread.
        co_await sleepUnlessCancelled(prewarmSpacingMs, cancellation);
    }
}
