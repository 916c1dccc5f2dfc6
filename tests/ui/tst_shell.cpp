// The signed-in shell's rules without its views: the cached route host and its prewarm queue,
// the route copies of the sidebar and the top bar, the shell's actions and the shared controls'
// rules (paging, workspace break-points, stage size, chrome and row states).

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "models/AccountModels.h"
#include "ui/controls/DesignRules.h"
#include "ui/shell/AppShellController.h"
#include "ui/shell/CachedRouteHostCoordinator.h"
#include "ui/shell/RoutePerformanceLog.h"
#include "ui/shell/RouteSelectionTracker.h"
#include "MemoryTokenStore.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QScopeGuard>
#include <QTest>

// Runs the shell's controllers and rule functions through Qt Test, with a real navigation state
// and plain items in place of pages. Host tests make a fresh HostFixture, attach it, wait for the
// dashboard and then drive navigation, while a clock moved by hand decides when prewarming may
// start. Table tests read their rows from the matching _data slot; routes travel through those
// columns as AppRoute, which needs the metatype declared here. The confirmation centre, the toast
// centre, the performance log and the sign-out registrations outlive a single test, so a test that
// touches them relies on cleanup(), a fresh spy or a scope guard to leave nothing behind.
Q_DECLARE_METATYPE(AppRoute)

namespace tst_shell {

namespace {
// The call's parentheses keep the commas of a braced list together; a bare braced list inside
// QCOMPARE would be split by the preprocessor into several macro arguments.
QList<AppRoute> routes(std::initializer_list<AppRoute> list) { return QList<AppRoute>(list); }

// A route host over plain items, with a clock the test moves by hand.
struct HostFixture {
    // Member order matters: members are destroyed in reverse, so the host goes first, while the
    // navigation state, the container, the clock and the list that it or its callbacks point to
    // are still alive.
    NavigationState navigation;
    QQuickItem container;
    qint64 clock = 1'000'000;
    // Routes in the order the builder was called, whether for a switch or for prewarming. A route
    // that appears twice would mean its page was rebuilt.
    QList<AppRoute> built;
    std::unique_ptr<CachedRouteHostCoordinator> host;

    HostFixture()
    {
        // The container has its size before any page exists, so tests can expect 800 × 600 from
        // shown pages and from prewarmed ones that have no parent yet.
        container.setSize({800, 600});
        host = std::make_unique<CachedRouteHostCoordinator>(nullptr, &navigation, [this](AppRoute route, PageActivationState *) {
            built.append(route);
            // The page is created without a parent and the fixture keeps no pointer to it, so it
            // belongs to the host from here on; removeAllDropsEverything() checks that the host
            // deletes it.
            auto *page = new QQuickItem;
            page->setObjectName(AppRoutes::rawValue(route));
            return page;
        });
        // Set before attach(), so the first ready time is already counted from the fixture's clock
        // and not from real time.
        host->setClock([this] { return clock; });
    }
    // Kept apart from the constructor so that a test can install spies or register other listeners
    // before the first page is shown.
    void attach() { host->attach(&container); }
    // The shown page once its build (one turn of the event loop) has run.
    bool shows(AppRoute route) const
    {
        // While the placeholder is up, activeView() is not the route's page, so this stays false
        // and a QTRY_VERIFY on it waits for the build. Testing the view first keeps two null
        // pointers from counting as a shown page.
        QQuickItem *view = host->activeView();
        return view && view == host->pageView(route) && view->isVisible() && view->z() == 1;
    }
};
} // namespace

// Qt Test runs the private slots as tests and pairs a slot X with X_data. The class carries
// Q_OBJECT inside a .cpp file, which is why the moc output has to be included at the end.
class TestShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, even when a check failed
    // halfway. A question or toast left in a shared centre would otherwise greet the next test.
    void cleanup()
    {
        AppConfirmationCenter::shared().cancel();
        AppToastCenter::shared().dismiss();
    }

    // Cached route host

    // The first page after attaching is built one turn later behind a blank placeholder.
    void firstPageIsBuiltBehindAPlaceholder()
    {
        HostFixture f;
        // The spy has to exist before attach(), or a first display could slip by uncounted.
        QSignalSpy shown(f.host.get(), &CachedRouteHostCoordinator::pageShown);
        f.attach();
        // attach() returns before the builder has run; the build needs a turn of the event loop,
        // which comes with the QTRY_VERIFY below.
        QVERIFY(f.built.isEmpty());
        QVERIFY(f.host->activeView());
        QCOMPARE(f.host->activeView()->objectName(), QStringLiteral("routePlaceholder-dashboard"));
        // The route already counts as active while its placeholder is on screen, so activeRoute()
        // says nothing about whether the page has been built.
        QCOMPARE(f.host->activeRoute(), std::optional(AppRoute::dashboard));
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        QCOMPARE(f.built, routes({AppRoute::dashboard}));
        QCOMPARE(shown.count(), 1);
        // The second argument of pageShown tells how the page came up: "built" when the switch had
        // to build it, "cached" when it already existed.
        QCOMPARE(shown.first().at(1).toString(), QStringLiteral("built"));
        QCOMPARE(f.host->pageView(AppRoute::dashboard)->size(), QSizeF(800, 600));
        // Activation follows the display with a delay, so it is waited for and not checked at
        // once.
        QTRY_VERIFY(f.host->activation(AppRoute::dashboard)->isActive());
    }

    // A switch to a built page happens inside the navigation call; pages are never rebuilt and the
    // page that was left is hidden, not removed.
    void switchToACachedPageIsSynchronous()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        f.navigation.navigate(AppRoute::pick);
        QVERIFY(f.shows(AppRoute::dashboard)); // still the old page until pick is built
        QTRY_VERIFY(f.shows(AppRoute::pick));
        // Created after pick is on screen, so the count of 1 below belongs to the return to the
        // dashboard alone.
        QSignalSpy shown(f.host.get(), &CachedRouteHostCoordinator::pageShown);
        f.navigation.navigate(AppRoute::dashboard);
        // No event loop turn lies between the navigation call and this check; a plain QVERIFY,
        // where the other switches use QTRY_VERIFY, is what proves the switch is synchronous.
        QVERIFY(f.shows(AppRoute::dashboard));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(1).toString(), QStringLiteral("cached"));
        QQuickItem *pick = f.host->pageView(AppRoute::pick);
        // The page that was left keeps its place in the container and is put away in three ways at
        // once: not visible, opacity 0 and z 0, against z 1 for the shown page.
        QCOMPARE(pick->parentItem(), &f.container);
        QVERIFY(!pick->isVisible());
        QCOMPARE(pick->opacity(), 0.0);
        QCOMPARE(pick->z(), 0.0);
        QCOMPARE(f.built.count(AppRoute::dashboard), 1);
    }

    // Navigating to the shown route re-activates the page and does nothing else.
    void sameRouteAgainReactivates()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        PageActivationState *activation = f.host->activation(AppRoute::dashboard);
        // The page must be active before the second navigation, so that the revision of 1 below
        // stems from a re-activation and not from a first activation still on its way.
        QTRY_VERIFY(activation->isActive());
        QSignalSpy shown(f.host.get(), &CachedRouteHostCoordinator::pageShown);
        // The log is shared by the whole process, but a spy counts from its creation, so displays
        // of earlier tests and of the first page do not matter.
        QSignalSpy displayed(&RoutePerformanceLog::shared(), &RoutePerformanceLog::routeDisplayed);
        f.navigation.navigate(AppRoute::dashboard);
        QCOMPARE(activation->reactivationRevision(), 1);
        QCOMPARE(shown.count(), 0);
        QCOMPARE(displayed.count(), 0);
        QCOMPARE(f.built.count(AppRoute::dashboard), 1);
    }

    // A second switch before the first switch's build has run cancels that build.
    void quickSecondSwitchCancelsTheFirstBuild()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        f.navigation.navigate(AppRoute::pick);
        // Both calls run without an event loop turn between them, so the build of pick cannot
        // start before it is cancelled.
        f.navigation.navigate(AppRoute::blacklist);
        QTRY_VERIFY(f.shows(AppRoute::blacklist));
        QVERIFY(!f.host->isCached(AppRoute::pick));
        // Pick is also a prewarm target of the dashboard and of the blacklist page. The frozen
        // clock keeps it from being prewarmed, so its absence here really speaks for the cancelled
        // build.
        QCOMPARE(f.built, routes({AppRoute::dashboard, AppRoute::blacklist}));
    }

    // The page left stays active for a moment; a quick switch back keeps it active throughout.
    void activationFollowsTheShownPage()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        f.navigation.navigate(AppRoute::pick);
        QTRY_VERIFY(f.shows(AppRoute::pick));
        PageActivationState *dashboard = f.host->activation(AppRoute::dashboard);
        PageActivationState *pick = f.host->activation(AppRoute::pick);
        // Both states must settle before the spies start: the dashboard's hold from the first
        // switch has to run out, or its late change to inactive would be counted below.
        QTRY_VERIFY(pick->isActive());
        QTRY_VERIFY(!dashboard->isActive());

        QSignalSpy dashboardChanges(dashboard, &PageActivationState::isActiveChanged);
        QSignalSpy pickChanges(pick, &PageActivationState::isActiveChanged);
        f.navigation.navigate(AppRoute::dashboard);
        QVERIFY(pick->isActive()); // still active right after the switch
        // The shown page is activated a turn later; watch closely, the hold is short.
        QVERIFY(QTest::qWaitFor([dashboard] { return dashboard->isActive(); }, scaledWaitMs(5000)));
        // Both pages are active at the same time during the hold; that overlap is what makes a
        // quick switch back free of interruption.
        QVERIFY(pick->isActive());
        // Pick's own deactivation is still pending at this point, and the return has to call it
        // off. The dashboard now gets a hold of its own.
        f.navigation.navigate(AppRoute::pick); // back before the dashboard's hold ran out
        // Waiting for the dashboard's hold to end also gives pick's earlier one time to fire, so a
        // deactivation that was not called off would show up in the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->isActive(), 10000);
        QVERIFY(pick->isActive());
        QCOMPARE(pickChanges.count(), 0); // pick never went inactive
        // One change to active and one back to inactive.
        QCOMPARE(dashboardChanges.count(), 2);
    }

    // Only displays that follow a navigation are timed, each once.
    void displaysAreTimedAfterANavigation()
    {
        HostFixture f;
        // Installed before attach() so that the first display would be caught if it were timed.
        QSignalSpy displayed(&RoutePerformanceLog::shared(), &RoutePerformanceLog::routeDisplayed);
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        QCOMPARE(displayed.count(), 0); // shown before any navigation
        f.navigation.navigate(AppRoute::pick);
        QTRY_VERIFY(f.shows(AppRoute::pick));
        f.navigation.navigate(AppRoute::dashboard);
        // The dashboard is cached, so its display is logged inside navigate() and both entries are
        // there without waiting: pick built, the dashboard cached.
        QCOMPARE(displayed.count(), 2);
        QCOMPARE(displayed.at(0).at(0).toString(), QStringLiteral("pick"));
        QCOMPARE(displayed.at(0).at(1).toString(), QStringLiteral("built"));
        QCOMPARE(displayed.at(1).at(1).toString(), QStringLiteral("cached"));
        // The third argument is the elapsed time; its size depends on the run, so only its sign is
        // checked.
        QVERIFY(displayed.at(1).at(2).toDouble() >= 0);
        // The elapsed time is written with one decimal, so 12.34 becomes 12.3.
        QCOMPARE(RoutePerformanceLog::recordText(QStringLiteral("pick"), QStringLiteral("cached"), 12.34),
                 QStringLiteral("route_displayed route=pick source=cached elapsed_ms=12.3"));
    }

    // Dismantling drops every page and both listeners; a new host starts from nothing.
    void removeAllDropsEverything()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        // A QPointer turns null when its object is destroyed, so the check after removeAll() shows
        // that the page is deleted within the call and not just hidden or queued for deletion.
        QPointer<QQuickItem> page = f.host->pageView(AppRoute::dashboard);
        f.host->removeAll();
        QVERIFY(!page);
        QVERIFY(!f.host->hasRouteListener());
        QVERIFY(!f.host->activeRoute());
        f.navigation.navigate(AppRoute::pick);
        // Gives a build that was queued by mistake the turn it needs to run; without it the next
        // check would pass even if the host still listened.
        QCoreApplication::processEvents();
        QVERIFY(!f.host->isCached(AppRoute::pick));
    }

    // Prewarm queue

    void prewarmTargets_data()
    {
        // The lists are compared with their order, because the queue is built in that order. No
        // row names more than two targets or the shown route itself, and the test console has
        // none. Each route is checked with just one value of the production flag.
        QTest::addColumn<AppRoute>("shown");
        QTest::addColumn<bool>("production");
        QTest::addColumn<QList<AppRoute>>("targets");
        QTest::newRow("dashboard") << AppRoute::dashboard << false << routes({AppRoute::liveRooms, AppRoute::pick});
        QTest::newRow("live room") << AppRoute::liveRooms << false << routes({AppRoute::pick});
        QTest::newRow("merchant orders") << AppRoute::merchantOrderPrint << false
                                         << routes({AppRoute::liveRooms, AppRoute::settings});
        QTest::newRow("pick") << AppRoute::pick << false << routes({AppRoute::liveRooms, AppRoute::blacklist});
        QTest::newRow("order remark") << AppRoute::orderRemark << false << routes({AppRoute::pick, AppRoute::settings});
        QTest::newRow("blacklist") << AppRoute::blacklist << false << routes({AppRoute::pick, AppRoute::dashboard});
        QTest::newRow("cookie test") << AppRoute::commentCookieTest << false
                                     << routes({AppRoute::liveRooms, AppRoute::settings});
        QTest::newRow("test console") << AppRoute::localLiveTest << false << routes({});
        QTest::newRow("settings") << AppRoute::settings << false << routes({AppRoute::printerTest, AppRoute::liveRooms});
        QTest::newRow("profile") << AppRoute::profile << true << routes({AppRoute::settings});
        QTest::newRow("printer test") << AppRoute::printerTest << true << routes({AppRoute::settings});
    }

    void prewarmTargets()
    {
        QFETCH(AppRoute, shown);
        QFETCH(bool, production);
        QFETCH(QList<AppRoute>, targets);
        // The targets come from a static function of the route and the flag, so no host is needed
        // here; which of them are already cached plays no part.
        QCOMPARE(CachedRouteHostCoordinator::prewarmTargets(shown, production), targets);
    }

    // On the dashboard the live room page is built once the merchant is idle, then the sorting
    // batch page; nothing is built while the clock says the last switch was just now.
    void prewarmWaitsForIdleAndBuildsInOrder()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        // The queue is filled by the time the page is shown, though nothing in it may be built
        // yet.
        QCOMPARE(f.host->pendingPrewarmRoutes(), routes({AppRoute::liveRooms, AppRoute::pick}));
        // Running means that routes are waiting in the queue, not that a page is being built at
        // this moment.
        QVERIFY(f.host->isPrewarmRunning());
        QCOMPARE(f.host->prewarmReadyTime(), f.clock + CachedRouteHostCoordinator::prewarmIdleMs);
        QTest::qWait(200); // the frozen clock never reaches the ready time
        QCOMPARE(f.built, routes({AppRoute::dashboard}));
        // The clock lands exactly on the ready time, so this also fixes the boundary: a ready time
        // equal to now counts as reached.
        f.clock += CachedRouteHostCoordinator::prewarmIdleMs;
        QTRY_COMPARE(f.built, routes({AppRoute::dashboard, AppRoute::liveRooms, AppRoute::pick}));
        // Waited for separately, as the run may end a turn after the last page was built.
        QTRY_VERIFY(!f.host->isPrewarmRunning());
        QQuickItem *prewarmed = f.host->pageView(AppRoute::liveRooms);
        QVERIFY(!prewarmed->parentItem()); // not in the container until first shown
        // The page has its final size although it has no parent to take it from, so it is laid out
        // before it is first shown.
        QCOMPARE(prewarmed->size(), QSizeF(800, 600));
        // Building a page must not activate it: its activation state exists but stays off until
        // the page is shown.
        QVERIFY(!f.host->activation(AppRoute::liveRooms)->isActive());
        QSignalSpy shown(f.host.get(), &CachedRouteHostCoordinator::pageShown);
        f.navigation.navigate(AppRoute::liveRooms);
        // A prewarmed page counts as cached on its very first display, which is the point of
        // prewarming.
        QCOMPARE(shown.first().at(1).toString(), QStringLiteral("cached"));
    }

    // A switch empties the queue and restarts the idle time: nothing of the page left is built.
    void switchingAwayDropsTheQueue()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        f.clock += 300;
        f.navigation.navigate(AppRoute::profile);
        // Profile is not built yet, so the queue is empty in between: the dashboard's targets go
        // at the switch and profile's own target comes when its page is shown.
        QVERIFY(f.host->pendingPrewarmRoutes().isEmpty());
        QTRY_VERIFY(f.shows(AppRoute::profile));
        QCOMPARE(f.host->pendingPrewarmRoutes(), routes({AppRoute::settings}));
        // Has to cover the whole idle time counted from the switch to profile, as the 300 that
        // passed before it do not count.
        f.clock += 1000;
        // Live rooms and pick, the dashboard's targets, are missing from the list; had the old
        // queue survived, they would have been built as soon as the clock moved on.
        QTRY_COMPARE(f.built, routes({AppRoute::dashboard, AppRoute::profile, AppRoute::settings}));
    }

    // A hover request moves the ready time 80 ms ahead on an idle shell but never shortens the
    // idle time after a switch; shown and cached routes are not requested.
    void requestedPrewarm()
    {
        HostFixture f;
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        f.clock += 10'000;
        // Three stands for the dashboard and its two targets. Letting them finish first gives the
        // requests below an empty queue and an idle shell.
        QTRY_COMPARE(f.built.size(), 3); // liveRooms and pick prewarmed
        QTRY_VERIFY(!f.host->isPrewarmRunning());
        f.navigation.requestPrewarm(AppRoute::dashboard); // the shown route: refused by the navigation
        // Goes straight to the host, so that the host's own check for cached pages is tested as
        // well as the refusal by the navigation state above.
        f.host->requestPrewarm(AppRoute::pick);           // cached
        QVERIFY(f.host->pendingPrewarmRoutes().isEmpty());
        QVERIFY(!f.host->isPrewarmRunning());

        f.navigation.requestPrewarm(AppRoute::blacklist);
        QCOMPARE(f.host->pendingPrewarmRoutes(), routes({AppRoute::blacklist}));
        // The last switch is long past, so the request waits just the short lead and not the whole
        // idle time.
        QCOMPARE(f.host->prewarmReadyAt(), f.clock + CachedRouteHostCoordinator::requestedPrewarmLeadMs);
        // The same route must not be queued twice, as happens when the pointer passes over an
        // entry again.
        f.navigation.requestPrewarm(AppRoute::blacklist); // already queued: the time stays
        QCOMPARE(f.host->pendingPrewarmRoutes(), routes({AppRoute::blacklist}));
        f.clock += CachedRouteHostCoordinator::requestedPrewarmLeadMs;
        QTRY_VERIFY(f.host->isCached(AppRoute::blacklist));

        // Right after a switch the idle time still holds.
        f.navigation.navigate(AppRoute::pick);
        // Pick is cached, so the switch is complete when this request arrives, and the clock has
        // not moved since. The ready time must still be the full idle time; the short lead alone
        // would build a page right after a switch.
        f.navigation.requestPrewarm(AppRoute::settings);
        QCOMPARE(f.host->prewarmReadyTime(), f.clock + CachedRouteHostCoordinator::prewarmIdleMs);
    }

    void pullPrewarmForward_data()
    {
        // The rows describe one rule with a target 80 ms ahead: a ready time already past moves to
        // the target, and otherwise the earlier of the two wins. So 400 becomes 80, 40 stays 40
        // and −50 becomes 80.
        QTest::addColumn<qint64>("readyAt"); // relative to now; 0 stands for the distant past
        QTest::addColumn<qint64>("expected");
        QTest::newRow("ready time passed") << qint64(-50) << qint64(80);
        QTest::newRow("later than the target") << qint64(400) << qint64(80);
        QTest::newRow("earlier than the target") << qint64(40) << qint64(40);
        QTest::newRow("equal to the target") << qint64(80) << qint64(80);
    }

    void pullPrewarmForward()
    {
        QFETCH(qint64, readyAt);
        QFETCH(qint64, expected);
        HostFixture f;
        // Nothing here runs the event loop, so no page is built and no queue changes the ready
        // time between the steps.
        f.attach();
        f.clock += 10'000; // the switch's ready time is long past
        // Pulling forward sets times from now on, so a past one needs a detour: for −50 the ready
        // time is set to now, then the clock moves on by 50, which leaves it 50 behind.
        if (readyAt >= 0) {
            f.host->pullPrewarmForward(readyAt);
        } else {
            f.host->pullPrewarmForward(0);
            f.clock -= readyAt;
        }
        // Checks the starting position itself, so that a wrong setup is not mistaken for a wrong
        // result of the pull below.
        QCOMPARE(f.host->prewarmReadyAt() - f.clock, readyAt);
        f.host->pullPrewarmForward(80);
        QCOMPARE(f.host->prewarmReadyAt() - f.clock, expected);
    }

    // Route copies of the sidebar and the top bar

    void trackerFollowsEveryRouteSwitch()
    {
        NavigationState navigation;
        // Navigates before the tracker knows the state, so the tracker has to read the current
        // route when it appears; there is no later change to learn it from.
        navigation.navigate(AppRoute::pick);
        RouteSelectionTracker tracker;
        QCOMPARE(tracker.selectedRoute(), QStringLiteral("dashboard")); // until it comes on screen
        tracker.setNavigationState(&navigation);
        tracker.appear();
        QCOMPARE(tracker.selectedRoute(), QStringLiteral("pick"));
        tracker.appear(); // a second appearance registers nothing more
        navigation.navigate(AppRoute::profile);
        QCOMPARE(tracker.selectedRoute(), QStringLiteral("profile"));
        QCOMPARE(tracker.selectedTitle(), QStringLiteral("个人中心"));
        // A single disappear() has to be enough after two appear() calls, so a listener left over
        // from the second one would show up here or in the route check below.
        tracker.disappear();
        QVERIFY(!tracker.isListening());
        navigation.navigate(AppRoute::settings);
        QCOMPARE(tracker.selectedRoute(), QStringLiteral("profile"));
        // The switch to settings was missed while off screen; appearing again reads the current
        // route and so catches up.
        tracker.appear();
        QCOMPARE(tracker.selectedRoute(), QStringLiteral("settings"));
    }

    // The host (priority 100) switches the page before the copies (-10) follow.
    void hostSwitchesBeforeTheCopies()
    {
        HostFixture f;
        RouteSelectionTracker tracker;
        tracker.setNavigationState(&f.navigation);
        // The tracker registers before the host attaches. If listeners simply ran in order of
        // registration, the tracker would come first, so the test can pass only through the
        // priorities.
        tracker.appear();
        f.attach();
        QTRY_VERIFY(f.shows(AppRoute::dashboard));
        f.navigation.navigate(AppRoute::pick);
        QTRY_VERIFY(f.shows(AppRoute::pick));
        QString hostRouteWhenCopied;
        // Reads the host's route at the very moment the copy changes. Had the copy moved first,
        // the host would still report pick. The dashboard is cached, so all of this happens inside
        // the navigate() call below and the result can be checked right after it.
        connect(&tracker, &RouteSelectionTracker::selectedRouteChanged, this, [&] {
            hostRouteWhenCopied = AppRoutes::rawValue(*f.host->activeRoute());
        });
        f.navigation.navigate(AppRoute::dashboard);
        QCOMPARE(hostRouteWhenCopied, QStringLiteral("dashboard"));
    }

    // Shell actions

    void sidebarElements_data()
    {
        QTest::addColumn<bool>("allowsTestConsole");
        QTest::addColumn<QStringList>("elements");
        // Each element is written as one string: an item with its route, a header with its title
        // and top padding, a divider by its name. The first header has a padding of 18, the others
        // 0.
        const QStringList head = {"item:dashboard", "header:标签打印:18", "item:liveRooms", "divider",
                                  "header:分拣理货:0", "item:pick", "divider", "header:黑名单:0", "item:blacklist",
                                  "divider", "header:设置:0"};
        // The two rows differ just by the test console entry, which comes before settings.
        QTest::newRow("development") << true << (head + QStringList{"item:localLiveTest", "item:settings"});
        QTest::newRow("production") << false << (head + QStringList{"item:settings"});
    }

    void sidebarElements()
    {
        QFETCH(bool, allowsTestConsole);
        QFETCH(QStringList, elements);
        QStringList actual;
        // Flattening to strings lets one QCOMPARE check kinds, order, titles and paddings together
        // and name the first entry that differs.
        for (const AppSidebarElement &element : AppShellController::sidebarElements(allowsTestConsole)) {
            switch (element.kind) {
            case AppSidebarElement::Kind::item: actual.append(u"item:" + AppRoutes::rawValue(element.route)); break;
            case AppSidebarElement::Kind::header:
                actual.append(u"header:" + element.title + u':' + QString::number(element.topPadding));
                break;
            case AppSidebarElement::Kind::divider: actual.append(QStringLiteral("divider")); break;
            }
        }
        QCOMPARE(actual, elements);
    }

    void manualURL_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("manual");
        // The help folder is added to the website's own path, whether or not that ends in a slash.
        // A placeholder host or an address without a host yields no manual at all.
        QTest::newRow("host only") << QStringLiteral("https://nimbrel.example.com") << QStringLiteral("https://nimbrel.example.com/help/");
        QTest::newRow("with a folder") << QStringLiteral("https://example.com/site/") << QStringLiteral("https://example.com/site/help/");
        QTest::newRow("placeholder") << QStringLiteral("https://website.invalid") << QString();
        QTest::newRow("no host") << QString() << QString();
    }

    void manualURL()
    {
        QFETCH(QString, website);
        QFETCH(QString, manual);
        const auto url = AppShellController::manualURL(QUrl(website));
        // A missing result is mapped to an empty string, so one text column can express both a URL
        // and its absence.
        QCOMPARE(url ? url->toString() : QString(), manual);
    }

    // Each click on the account button is a new request for the overview.
    void openProfileMarksEachRequest()
    {
        NavigationState navigation;
        AppState state(std::make_shared<MemoryTokenStore>());
        // Starts on another section, so the check for the overview shows that openProfile() really
        // resets it.
        state.requestedProfileSection = AppProfileSection::about;
        AppShellController shell;
        shell.setAppState(&state);
        shell.setNavigationState(&navigation);
        shell.openProfile();
        // The second call changes neither the section nor the route. The revision, which goes from
        // 0 to 2 over both calls, is the one thing that lets a view notice the repeated request.
        shell.openProfile();
        QCOMPARE(state.requestedProfileSection, AppProfileSection::overview);
        QCOMPARE(state.profileSectionRequestRevision, 2);
        QCOMPARE(navigation.selectedRoute(), AppRoute::profile);
        QCOMPARE(AppShellController::monogram(), QStringLiteral("N"));
    }

    // Logout asks first, in the destructive tone; only a confirmation starts it.
    void logoutGoesThroughTheConfirmation()
    {
        AppState state(std::make_shared<MemoryTokenStore>());
        AppShellController shell;
        shell.setAppState(&state);
        // Only puts the question into the shared centre and returns; the sign-out itself waits for
        // confirm().
        shell.logout();
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        QVERIFY(center.hasRequest());
        QCOMPARE(center.title(), QStringLiteral("确认退出登录"));
        QCOMPARE(center.message(), QStringLiteral("退出后需要重新登录，是否继续？"));
        QCOMPARE(center.confirmTitle(), QStringLiteral("退出登录"));
        QCOMPARE(center.icon(), QStringLiteral("rectangle.portrait.and.arrow.right"));
        QCOMPARE(center.toneName(), QStringLiteral("destructive"));
        center.cancel();
        QVERIFY(!center.hasRequest());
        // Cancelling must leave no trace that stops the shell from asking again.
        shell.logout();
        center.confirm();
        // Confirming uses up the request, so a double click cannot start the sign-out twice.
        QVERIFY(!center.hasRequest());
        center.confirm(); // a second confirmation finds nothing to confirm
    }

    // A page whose question says it all (a running live) is asked instead of the shell, and only
    // while it says so; the pages' questions still follow the shell's otherwise.
    void aPageThatAsksAloneReplacesTheShellsQuestion()
    {
        AppState state(std::make_shared<MemoryTokenStore>());
        AppShellController shell;
        shell.setAppState(&state);
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        // One id ties the two registrations together: the rule whether the page asks alone, and
        // the question it asks.
        const QUuid id = QUuid::createUuid();
        bool asksAlone = true;
        int asked = 0;
        // The rule is a function and not a fixed value. It is asked anew at each logout, so
        // flipping asksAlone below takes effect without registering again.
        AppShellController::setSignOutAskedByPage(id, [&asksAlone] { return asksAlone; });
        AccountLogoutPreparationRegistry::shared().questions.add(id, [&](std::function<void()> proceed) {
            ++asked;
            // The page passes proceed on as the action of its own request, so the sign-out goes on
            // only if the user confirms. The test cancels each time, so it never runs here.
            center.present(QStringLiteral("页面"), QStringLiteral("页面的问题"), QStringLiteral("继续"), QString(),
                           AppConfirmationTone::destructive, std::move(proceed));
        });
        // Both registrations outlive this function while their lambdas refer to its local
        // variables. The guard removes them even when a failed check returns early, and being
        // declared after those variables it runs before they are destroyed.
        const auto forget = qScopeGuard([&id] {
            AppShellController::forgetSignOutAskedByPage(id);
            AccountLogoutPreparationRegistry::shared().questions.remove(id);
        });

        shell.logout();
        // The page was asked within logout() itself, with no shell question in front of it.
        QCOMPARE(asked, 1);
        QCOMPARE(center.title(), QStringLiteral("页面"));
        center.cancel();
        QVERIFY(!center.hasRequest());

        asksAlone = false;
        shell.logout();
        // Still 1: the shell's own question is now on screen and the page waits for its answer.
        QCOMPARE(asked, 1);
        QCOMPARE(center.title(), AppShellController::logoutTitle);
        center.confirm();
        // Confirming the shell's question calls the page's question inside confirm(). The centre
        // therefore has to let go of the old request before it runs the action, or it would wipe
        // out the new one.
        QCOMPARE(asked, 2);
        QCOMPARE(center.title(), QStringLiteral("页面"));
        center.cancel();
        QVERIFY(!center.hasRequest());
    }

    // Control rules

    void pagination_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("status");
        // A total of 57 entries goes with all rows. The status names it when there is no page
        // picker; with the picker it shows just the spaced page numbers.
        QTest::newRow("first page") << 1 << 12 << false << false << true << QStringLiteral("1/12 · 共 57 个");
        QTest::newRow("middle") << 3 << 12 << false << true << true << QStringLiteral("3/12 · 共 57 个");
        QTest::newRow("with the picker") << 3 << 12 << true << true << true << QStringLiteral("3 / 12");
        QTest::newRow("last page") << 12 << 12 << false << true << false << QStringLiteral("12/12 · 共 57 个");
        // A page past the end, as after entries were removed, can still go back but not forward.
        QTest::newRow("beyond the last") << 14 << 12 << true << true << false << QStringLiteral("14 / 12");
        // With no pages at all both directions are off: 1 is neither above the first page nor
        // below 0.
        QTest::newRow("no pages") << 1 << 0 << true << false << false << QStringLiteral("1 / 0");
    }

    void pagination()
    {
        QFETCH(int, page);
        QFETCH(int, pages);
        QFETCH(bool, picker);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(QString, status);
        const auto state = ControlRules::pagination(page, pages, 57, picker);
        QCOMPARE(state.previousEnabled, previous);
        QCOMPARE(state.nextEnabled, next);
        // The neighbouring pages are not clamped: page 1 gives 0 and page 14 gives 13 and 15. A
        // caller has to look at the enabled flags before using them.
        QCOMPARE(state.previousPage, page - 1);
        QCOMPARE(state.nextPage, page + 1);
        QCOMPARE(state.status, status);
        QCOMPARE(state.summary, QStringLiteral("共 57 条"));
        // The flag caps the width at 48, so 54 shrinks to 48 and 40 stays; without it the width
        // passes through unchanged.
        QCOMPARE(ControlRules::paginationSelectWidth(54, true), 48.0);
        QCOMPARE(ControlRules::paginationSelectWidth(40, true), 40.0);
        QCOMPARE(ControlRules::paginationSelectWidth(54, false), 54.0);
    }

    void stageSize_data()
    {
        QTest::addColumn<QSizeF>("viewport");
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<double>("thickness");
        QTest::addColumn<QSizeF>("stage");
        const QSizeF v(800, 600);
        // The stage fills the viewport or grows with the content. A scroller on one axis takes its
        // thickness from the other, which may in turn call for the second scroller.
        QTest::newRow("fits") << v << QSizeF(400, 300) << 15.0 << QSizeF(800, 600);
        // 1000 exceeds 800, so a horizontal scroller takes 15 of the height: 600 − 15 = 585.
        QTest::newRow("wide") << v << QSizeF(1000, 300) << 15.0 << QSizeF(1000, 585);
        QTest::newRow("tall") << v << QSizeF(400, 700) << 15.0 << QSizeF(785, 700);
        // The vertical scroller leaves 785 of the width, and 790 no longer fits; both scrollers
        // appear and the content sets both sides.
        QTest::newRow("tall makes it too wide") << v << QSizeF(790, 700) << 15.0 << QSizeF(790, 700);
        QTest::newRow("wide makes it too tall") << v << QSizeF(1000, 590) << 15.0 << QSizeF(1000, 590);
        // Larger than 785 × 585 on both sides, yet no scroller is needed in the first place, so
        // none may be deducted.
        QTest::newRow("nearly fits") << v << QSizeF(790, 595) << 15.0 << QSizeF(800, 600);
        QTest::newRow("exactly the viewport") << v << QSizeF(800, 600) << 15.0 << QSizeF(800, 600);
        QTest::newRow("tiny viewport, big content") << QSizeF(10, 10) << QSizeF(100, 100) << 15.0 << QSizeF(100, 100);
        // 10 − 15 falls below zero here; the content's height of 5 takes over, so the stage gets
        // no negative side.
        QTest::newRow("tiny viewport, flat content") << QSizeF(10, 10) << QSizeF(100, 5) << 15.0 << QSizeF(100, 5);
        QTest::newRow("tiny viewport, small content") << QSizeF(10, 10) << QSizeF(5, 5) << 15.0 << QSizeF(10, 10);
        // Overlay scrollers take no room, so the full height of 600 remains despite the horizontal
        // overflow.
        QTest::newRow("overlay scrollers") << v << QSizeF(1000, 300) << 0.0 << QSizeF(1000, 600);
    }

    void stageSize()
    {
        QFETCH(QSizeF, viewport);
        QFETCH(QSizeF, content);
        QFETCH(double, thickness);
        QFETCH(QSizeF, stage);
        QCOMPARE(ControlRules::stageSize(viewport, content, thickness), stage);
    }

    void inspectorLayout_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("sidebar");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<double>("sidebarWidth");
        QTest::addColumn<double>("rowHeight");
        // 320 + 300 + 400 + 2 × 16 = 1052 needed for three columns.
        QTest::newRow("exactly enough") << 1052.0 << 700.0 << 320.0 << true << 320.0 << 700.0;
        // One point below the threshold the sidebar is limited to 30 % of the width: 1051 × 0.3 =
        // 315.3, less than the 320 asked for.
        QTest::newRow("one point short") << 1051.0 << 700.0 << 320.0 << false << 315.3 << 700.0;
        QTest::newRow("narrow sidebar share") << 900.0 << 700.0 << 320.0 << false << 270.0 << 700.0;
        // 30 % of 500 would be 150; the limit does not go below 160.
        QTest::newRow("narrow sidebar floor") << 500.0 << 700.0 << 320.0 << false << 160.0 << 700.0;
        // The limit only shrinks: a sidebar of 140 is not widened to the floor of 160.
        QTest::newRow("small sidebar stays") << 500.0 << 700.0 << 140.0 << false << 140.0 << 700.0;
        // The row is at least as high as the inspector, so a window of 300 still gets 420.
        QTest::newRow("short window") << 1200.0 << 300.0 << 320.0 << true << 320.0 << 420.0;
    }

    void inspectorLayout()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, sidebar);
        QFETCH(bool, wide);
        QFETCH(double, sidebarWidth);
        QFETCH(double, rowHeight);
        // The last three arguments are the two other column widths and the gap, which counts twice
        // in the sum above.
        const auto layout = ControlRules::inspectorLayout(width, height, sidebar, 300, 400, 16);
        QCOMPARE(layout.wide, wide);
        QCOMPARE(layout.sidebarWidth, sidebarWidth);
        QCOMPARE(layout.rowHeight, rowHeight);
        QCOMPARE(layout.inspectorHeight, 420.0);
    }

    // Chrome fills and borders by state; "-" stands for an absent colour.
    void chromeStates_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QString>("pressedFill");
        QTest::addColumn<QString>("pressedBorder");
        QTest::addColumn<QString>("hoverBorder");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        const QColor normal(Qt::white), hover(Qt::yellow), pressed(Qt::red);
        // The expected fill of a disabled control: the normal white at 72 % opacity.
        QColor dimmed(Qt::white);
        dimmed.setAlphaF(0.72f);
        QTest::newRow("rest") << true << false << false << "#ff0000" << "-" << "#0000ff" << normal << QColor(Qt::gray);
        QTest::newRow("hovered") << true << false << true << "#ff0000" << "-" << "#0000ff" << hover << QColor(Qt::blue);
        QTest::newRow("pressed") << true << true << true << "#ff0000" << "#00ff00" << "#0000ff" << pressed << QColor(Qt::green);
        // Falls back step by step: a missing pressed colour gives way to the hover colour, and a
        // missing hover border to the normal one. The pressed rows are hovered too, so a press
        // without hover is not covered.
        QTest::newRow("pressed without own colours") << true << true << true << "-" << "-" << "#0000ff" << hover
                                                     << QColor(Qt::blue);
        QTest::newRow("pressed, only a normal border") << true << true << true << "-" << "-" << "-" << hover
                                                       << QColor(Qt::gray);
        // Pressed and hovered are set and every colour is present, so this row shows that disabled
        // outranks them all.
        QTest::newRow("disabled") << false << true << true << "#ff0000" << "#00ff00" << "#0000ff" << dimmed
                                  << QColor(Qt::gray);
    }

    void chromeStates()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(bool, hovered);
        QFETCH(QString, pressedFill);
        QFETCH(QString, pressedBorder);
        QFETCH(QString, hoverBorder);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        // Text columns can hold "-" for a colour that is absent, which a QColor column could not
        // express; this turns them back into optionals.
        auto optional = [](const QString &name) { return name == u"-" ? std::nullopt : std::optional(QColor(name)); };
        QCOMPARE(ControlRules::chromeBackground(enabled, pressed, hovered, Qt::white, Qt::yellow, optional(pressedFill)), fill);
        QCOMPARE(ControlRules::chromeBorder(enabled, pressed, hovered, QColor(Qt::gray), optional(hoverBorder),
                                            optional(pressedBorder)),
                 border);
        // With no border colour at all the result is transparent, not an invalid colour.
        QCOMPARE(ControlRules::chromeBorder(true, false, false, std::nullopt, std::nullopt, std::nullopt),
                 QColor(Qt::transparent));
    }

    void rowStates()
    {
        const QColor n(Qt::white), a(Qt::yellow), h(Qt::gray), ah(Qt::red);
        // The first flag is active, the second hovered. Both together have a colour of their own
        // and do not let one state win over the other.
        QCOMPARE(ControlRules::rowBackground(true, true, n, a, h, ah), ah);
        QCOMPARE(ControlRules::rowBackground(true, false, n, a, h, ah), a);
        QCOMPARE(ControlRules::rowBackground(false, true, n, a, h, ah), h);
        QCOMPARE(ControlRules::rowBackground(false, false, n, a, h, ah), n);
        // A hovered row without a hover border takes the active one, active or not.
        QCOMPARE(ControlRules::rowBorder(false, true, QColor(Qt::gray), QColor(Qt::blue), std::nullopt), QColor(Qt::blue));
        // An active row without an active border falls back to the normal one; the hover border is
        // not used, as the row is not hovered.
        QCOMPARE(ControlRules::rowBorder(true, false, QColor(Qt::gray), std::nullopt, QColor(Qt::red)), QColor(Qt::gray));
        // Colours for other states do not step in for a missing normal border.
        QCOMPARE(ControlRules::rowBorder(false, false, std::nullopt, QColor(Qt::blue), QColor(Qt::red)),
                 QColor(Qt::transparent));
    }

    void selectAndBars()
    {
        // Labels and values belong together by position.
        const QStringList labels = {QStringLiteral("10"), QStringLiteral("20")};
        const QVariantList values = {10, 20};
        QCOMPARE(ControlRules::selectedLabel(labels, values, 20), QStringLiteral("20"));
        // A value that is not in the list selects the first entry, as both label and index show;
        // an empty list has no such entry and gives "-" and −1.
        QCOMPARE(ControlRules::selectedLabel(labels, values, 50), QStringLiteral("10"));
        QCOMPARE(ControlRules::selectedLabel({}, {}, 50), QStringLiteral("-"));
        QCOMPARE(ControlRules::selectedIndex(values, 50), 0);
        QCOMPARE(ControlRules::selectedIndex(values, 20), 1);
        QCOMPARE(ControlRules::selectedIndex({}, 20), -1);
        // Text may be wider than its space by one point before it counts as overflowing: 501 in
        // 500 still fits, 501.5 does not.
        QVERIFY(!ControlRules::singleLineOverflows(501, 500));
        QVERIFY(ControlRules::singleLineOverflows(501.5, 500));
        // The table takes the available width but at least its minimum, here 600.
        QCOMPARE(ControlRules::adaptiveTableWidth(700, 600), 700.0);
        QCOMPARE(ControlRules::adaptiveTableWidth(599.5, 600), 600.0);
        // The table is wider than its space by half a point, too little for an indicator; a gap of
        // 100 shows it.
        QVERIFY(!ControlRules::adaptiveTableShowsIndicator(599.5, 600));
        QVERIFY(ControlRules::adaptiveTableShowsIndicator(500, 600));
        // The padding is capped at 6; smaller values stay as they are.
        QCOMPARE(ControlRules::segmentPadding(9), 6.0);
        QCOMPARE(ControlRules::segmentPadding(4), 4.0);
    }
};

NIMBREL_TEST_MAIN(TestShell)

} // namespace tst_shell

#include "tst_shell.moc"
