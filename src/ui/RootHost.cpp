/*
 * Maps session state to the page the window shows and runs an optional timed tour of the routes
 * that reports on stdout. AppState's signals arrive through two connections; onSessionChanged
 * compares against m_wasSignedIn, so only a real sign-in or sign-out resets the route or tries the
 * tour, while contentChanged makes QML read content() again. start() records the starting session
 * before restoreSession() can change it. The tour is a coroutine that drives the NavigationState
 * exposed to QML and pauses on a copy of m_lifetime.
 */
#include "RootHost.h"

#include "app/BrandAssets.h"
#include "app/TaskSleep.h"
#include "platform/BundleInfo.h"
#include "ui/shell/RoutePerformanceLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>

const QString RootHost::smokeSwitch = QStringLiteral("NIMBREL_ROUTE_PERF_SMOKE");
const QString RootHost::smokeQuitSwitch = QStringLiteral("NIMBREL_ROUTE_PERF_SMOKE_QUIT");

namespace {
const QList<AppRoute> smokeRoutes = {AppRoute::liveRooms, AppRoute::pick,     AppRoute::orderRemark,
                                     AppRoute::blacklist, AppRoute::commentCookieTest, AppRoute::settings,
                                     AppRoute::profile,   AppRoute::printerTest, AppRoute::dashboard};
struct SmokeResource {
    const char *name;
    const char *extension;
};
const SmokeResource smokeResources[] = {
    {"platform-tiktok", "png"}, {"NotoSansCJK-Regular", "ttc"}, {"EmojiAtlas", "json"}};

// Sorts its own copy of the list. An odd count gives the middle element, so {3, 1, 2} gives 2; an
// even count gives the mean of the middle two, so {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Only the exact value 1 counts; "true" or "yes" leaves the switch off.
bool switchIsOn(const QString &name) { return QProcessEnvironment::systemEnvironment().value(name) == u"1"; }
} // namespace

RootHost::RootHost(QObject *parent) : RootHost(std::make_shared<SecureTokenStore>(), parent) {}

RootHost::RootHost(std::shared_ptr<SecureTokenStoring> tokenStore, QObject *parent)
    : QObject(parent), m_appState(new AppState(std::move(tokenStore), nullptr, {}, this)),
      m_navigation(new NavigationState(this))
{
    connect(m_appState, &AppState::sessionChanged, this, &RootHost::onSessionChanged);
    connect(m_appState, &AppState::isRestoringSessionChanged, this, &RootHost::contentChanged);
}

// Runs before the QObject base deletes the two child state objects, so the token is already
// cancelled when the tour's QPointer to the navigation turns null.
RootHost::~RootHost() { m_lifetime.cancel(); }

bool RootHost::isRoutePerformanceSmokeEnabled()
{
    return !BundleInfo::isProduction() && switchIsOn(smokeSwitch);
}

QString RootHost::content() const
{
    if (m_appState->isRestoringSession())
        return QStringLiteral("restoring");
    if (m_appState->isSignedIn() || isRoutePerformanceSmokeEnabled())
        return QStringLiteral("shell");
    return QStringLiteral("login");
}

void RootHost::start()
{
    if (m_started)
        return;
    m_started = true;
    m_wasSignedIn = m_appState->isSignedIn();
    // A smoke run skips the restore, since content() grants it the shell without a session. In a
    // normal run the call after this returns at once.
    if (!isRoutePerformanceSmokeEnabled())
        m_appState->restoreSession();
    runRoutePerformanceSmokeIfNeeded();
}

void RootHost::onSessionChanged()
{
    const bool signedIn = m_appState->isSignedIn();
    if (signedIn != m_wasSignedIn) {
        m_wasSignedIn = signedIn;
        // The next session starts on the dashboard.
        if (!signedIn)
            m_navigation->navigate(AppRoute::dashboard);
        runRoutePerformanceSmokeIfNeeded();
    }
    Q_EMIT contentChanged();
}

void RootHost::writeSmokeLine(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Stdout is usually block-buffered when it goes to a pipe; the flush lets a reader see each
    // line as it happens.
    std::fflush(stdout);
}

QCoro::Task<void> RootHost::runRoutePerformanceSmokeIfNeeded()
{
    if (!isRoutePerformanceSmokeEnabled() || m_didRunRouteSmoke)
        co_return;
    // Set before the first wait, so a session change during the run cannot start a second one. A
    // run that stops on a missing resource is not repeated either.
    m_didRunRouteSmoke = true;
    for (const SmokeResource &resource : smokeResources) {
        if (!CorvaneBrandAssets::resourcePath(QString::fromLatin1(resource.name), QString::fromLatin1(resource.extension))) {
            writeSmokeLine(QStringLiteral("route_smoke_missing_resource=") + QString::fromLatin1(resource.name) + u'.' +
                           QString::fromLatin1(resource.extension));
            // The run ends here; an unattended run must not look like a successful one.
            if (switchIsOn(smokeQuitSwitch))
                QCoreApplication::exit(1);
            co_return;
        }
    }
    writeSmokeLine(QStringLiteral("resource_bundle_path=") + CorvaneBrandAssets::resourceBundlePath().value_or(QString()));
    const CancellationToken lifetime = m_lifetime;
    QPointer<NavigationState> navigation(m_navigation);
    auto go = [&navigation](AppRoute route) {
        if (navigation)
            navigation->navigate(route);
    };
    writeSmokeLine(QStringLiteral("route_smoke_cold_start"));
    co_await sleepUnlessCancelled(220, lifetime);
    for (AppRoute route : smokeRoutes) {
        go(route);
        co_await sleepUnlessCancelled(220, lifetime);
    }
    writeSmokeLine(QStringLiteral("route_smoke_cold_end"));
    writeSmokeLine(QStringLiteral("route_smoke_cached_start"));
    // The switches to built pages, for the median that should stay within one frame.
    auto cachedTimes = std::make_shared<QList<double>>();
    // Connected only after the cold pass, which keeps that pass out of the samples; the source
    // filter then drops displays that were not cached.
    const QMetaObject::Connection timing = connect(
        &RoutePerformanceLog::shared(), &RoutePerformanceLog::routeDisplayed, this,
        [cachedTimes](const QString &, const QString &source, double elapsedMs) {
            if (source == u"cached")
                cachedTimes->append(elapsedMs);
        });
    co_await sleepUnlessCancelled(260, lifetime);
    // This lap prewarms each route before visiting it; the next one visits them all again without
    // prewarming. Cached displays from both laps count towards the median.
    for (AppRoute route : smokeRoutes) {
        if (navigation)
            navigation->requestPrewarm(route);
        co_await sleepUnlessCancelled(140, lifetime);
        go(route);
        co_await sleepUnlessCancelled(650, lifetime);
    }
    for (AppRoute route : smokeRoutes) {
        go(route);
        co_await sleepUnlessCancelled(260, lifetime);
    }
    QObject::disconnect(timing);
    writeSmokeLine(QStringLiteral("route_smoke_cached_median_ms=") + QString::number(median(*cachedTimes), 'f', 1));
    writeSmokeLine(QStringLiteral("route_smoke_cached_end"));
    if (switchIsOn(smokeQuitSwitch))
        QCoreApplication::quit();
}
