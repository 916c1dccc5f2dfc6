/*
 * Maps routes to their names, titles and images through one table, and turns a route request into
 * a timed selection announced to listeners. Requests by name resolve to a route and then pass the
 * same selectability check as direct ones. Accepted requests end in one private step that stamps
 * the time, stores the route, runs the listeners by priority and emits the view signal last. The
 * page activation classes hold a separate flag and revision per page, which view models follow
 * through a connection tied to their owner.
 */
#include "Navigation.h"

#include "TaskSleep.h"
#include "api/ClientConfiguration.h"
#include "platform/BundleInfo.h"

#include <QPointer>
#include <algorithm>
#include <chrono>

namespace {
struct RouteRow {
    AppRoute route;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *image;
};
// Rows must stand in the order of the AppRoute enumerators, because row() uses the enumerator's
// value as the index: pick is 3 and reads the fourth row. A route added to the enum needs its row
// at the same position, or later routes show another route's title and image.
const RouteRow routeTable[] = {
    {AppRoute::dashboard, u"dashboard", u"首页", u"house.fill"},
    {AppRoute::liveRooms, u"liveRooms", u"扣数打印", u"play.rectangle.fill"},
    {AppRoute::merchantOrderPrint, u"merchantOrderPrint", u"订单打印", u"shippingbox.fill"},
    {AppRoute::pick, u"pick", u"理货端", u"tag.fill"},
    {AppRoute::orderRemark, u"orderRemark", u"订单一键备注", u"text.bubble.fill"},
    {AppRoute::blacklist, u"blacklist", u"黑名单", u"person.crop.circle.badge.xmark"},
    {AppRoute::commentCookieTest, u"danmakuCookieTest", u"直播授权测试", u"network.badge.shield.half.filled"},
    {AppRoute::localLiveTest, u"localLiveTest", u"本地弹幕测试", u"text.bubble.fill"},
    {AppRoute::settings, u"settings", u"设置", u"gearshape.fill"},
    {AppRoute::profile, u"profile", u"个人中心", u"person.crop.circle.fill"},
    {AppRoute::printerTest, u"printerTest", u"打印测试", u"printer.fill"},
};

const RouteRow &row(AppRoute route) { return routeTable[int(route)]; }

bool localLiveTestAllowed() { return ClientConfiguration::allowsLocalLiveTest(BundleInfo::infoDictionary()); }
} // namespace

const QList<AppRoute> &AppRoutes::allCases()
{
    static const QList<AppRoute> cases = [] {
        QList<AppRoute> list;
        for (const RouteRow &r : routeTable)
            list.append(r.route);
        return list;
    }();
    return cases;
}

QString AppRoutes::rawValue(AppRoute route) { return QString::fromUtf16(row(route).raw); }
QString AppRoutes::title(AppRoute route) { return QString::fromUtf16(row(route).title); }
QString AppRoutes::systemImage(AppRoute route) { return QString::fromUtf16(row(route).image); }

std::optional<AppRoute> AppRoutes::fromRawValue(const QString &raw)
{
    // The match is exact and case-sensitive against the raw column, which can differ from the
    // enumerator: "danmakuCookieTest" finds commentCookieTest, while "commentCookieTest" finds
    // nothing.
    for (const RouteRow &r : routeTable) {
        if (raw == QStringView(r.raw))
            return r.route;
    }
    return std::nullopt;
}

QString AppProfileSections::rawValue(AppProfileSection section)
{
    return section == AppProfileSection::overview ? QStringLiteral("overview") : QStringLiteral("about");
}

std::optional<AppProfileSection> AppProfileSections::fromRawValue(const QString &raw)
{
    if (raw == u"overview")
        return AppProfileSection::overview;
    if (raw == u"about")
        return AppProfileSection::about;
    return std::nullopt;
}

// Until the first selection the start time lies two thousand years before the epoch, so any
// elapsed time measured from it is huge instead of looking like a recent navigation.
NavigationState::NavigationState(QObject *parent)
    : QObject(parent), m_lastNavigationStartedAt(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-2000))
{
}

// The steady clock does not jump when the system time is changed. Its origin is arbitrary, so only
// differences between two readings mean anything.
qint64 NavigationState::monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString NavigationState::selectedRouteName() const { return AppRoutes::rawValue(m_selectedRoute); }

bool NavigationState::isSelectable(AppRoute route)
{
    if (route == AppRoute::merchantOrderPrint || route == AppRoute::orderRemark)
        return false;
    return route != AppRoute::localLiveTest || localLiveTestAllowed();
}

void NavigationState::navigate(AppRoute route)
{
    if (!isSelectable(route))
        return;
    select(route);
}

// Calls select() directly, since isSelectable() rejects the order remark page everywhere.
void NavigationState::openOutsideProduction(AppRoute route)
{
    // The order remark page is reached from the development menu only; production keeps refusing it.
    if (route != AppRoute::orderRemark || BundleInfo::isProduction())
        return;
    select(route);
}

// Selecting the current route again is not filtered out: the times are renewed and the listeners
// run once more. Callers must have checked the route already.
void NavigationState::select(AppRoute route)
{
    m_lastNavigationStartedAt = QDateTime::currentDateTimeUtc();
    m_lastNavigationStartedNs = monotonicNanoseconds();
    // Stored before any handler runs, so a listener that reads selectedRoute() sees the new route.
    m_selectedRoute = route;
    // Handlers run from a copy, so they may add or remove listeners without disturbing the loop.
    // One removed during the round is still called in it.
    QList<RouteListener> listeners = m_routeListeners.values();
    // Higher priorities run first: 10 before 0 before -5. Equal priorities keep the hash's order,
    // which is unspecified, so parties that depend on each other need different priorities.
    std::stable_sort(listeners.begin(), listeners.end(),
                     [](const RouteListener &a, const RouteListener &b) { return a.priority > b.priority; });
    // A handler may destroy this object; the guard then ends the round before the signal would
    // touch freed memory.
    QPointer<NavigationState> alive(this);
    for (const RouteListener &listener : std::as_const(listeners)) {
        listener.handler(route);
        if (!alive)
            return;
    }
    Q_EMIT routeSelected();
}

void NavigationState::navigateTo(const QString &routeName)
{
    if (const auto route = AppRoutes::fromRawValue(routeName))
        navigate(*route);
}

void NavigationState::requestPrewarm(AppRoute route)
{
    if (!isSelectable(route))
        return;
    if (route == m_selectedRoute)
        return;
    const QList<RouteHandler> handlers = m_prewarmListeners.values();
    for (const RouteHandler &handler : handlers)
        handler(route);
}

QUuid NavigationState::addRouteListener(qint64 priority, RouteHandler handler)
{
    const QUuid id = QUuid::createUuid();
    m_routeListeners.insert(id, {priority, std::move(handler)});
    return id;
}

void NavigationState::removeRouteListener(const QUuid &id) { m_routeListeners.remove(id); }

QUuid NavigationState::addPrewarmListener(RouteHandler handler)
{
    const QUuid id = QUuid::createUuid();
    m_prewarmListeners.insert(id, std::move(handler));
    return id;
}

void NavigationState::removePrewarmListener(const QUuid &id) { m_prewarmListeners.remove(id); }

void PageActivationState::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
}

void PageActivationState::reactivate()
{
    ++m_reactivationRevision;
    Q_EMIT reactivationRevisionChanged();
}

// This is a coroutine, so the page may be deleted or hidden while it is suspended. The guard
// pointer and the final check cover both, and a cancelled wait also gives false.
QCoro::Task<bool> PageActivationState::waitForFirstInteractiveFrame(quint64 nanoseconds, CancellationToken cancellation)
{
    if (!m_isActive)
        co_return false;
    QPointer<PageActivationState> self(this);
    co_await yieldToEventLoop();
    // Whole milliseconds only: 16,666,667 ns waits 16 ms, and anything below 1,000,000 ns waits 0.
    co_await sleepUnlessCancelled(int(nanoseconds / 1'000'000), cancellation);
    co_return self && self->m_isActive && !cancellation.isCancelled();
}

// Does not call the callback itself; the caller learns from the result that the state was replaced
// and can read the new one.
bool PageActivationFollower::follow(PageActivationState *state)
{
    if (m_state == state)
        return false;
    if (m_state)
        QObject::disconnect(m_state, nullptr, m_owner, nullptr);
    m_state = state;
    // The callback is copied into the connection, so it does not depend on the follower's
    // lifetime. With the owner as context, the connection ends when the owner is destroyed.
    if (state)
        QObject::connect(state, &PageActivationState::isActiveChanged, m_owner, [changed = m_changed] { changed(); });
    return true;
}
