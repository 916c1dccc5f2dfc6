#pragma once

#include "app/Navigation.h"
#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUuid>
#include <functional>
#include <limits>
#include <optional>

class AppState;

// One built page: its view and its activation, which the host alone writes.
struct CachedPageController {
    QPointer<QQuickItem> view;
    PageActivationState *activation = nullptr;
};

// The logic of the cached route host: one page per visited route, kept for the life of the shell;
// switches to a built page happen inside the navigation call, builds one turn of the event loop
// later; a left page stays active for a short while; pages likely to be opened next are built in
// advance while the merchant is idle. Works on any container item; UI thread only.
class CachedRouteHostCoordinator : public QObject {
    Q_OBJECT
public:
    // Builds the view of a route's page; the coordinator parents it to the container when shown.
    using PageBuilder = std::function<QQuickItem *(AppRoute route, PageActivationState *activation)>;
    // Milliseconds on a monotonic clock (tests freeze it).
    using Clock = std::function<qint64()>;

    static constexpr qint64 routeListenerPriority = 100;
    static constexpr int activationHoldMs = 280;
    static constexpr qint64 prewarmIdleMs = 450;
    static constexpr int prewarmPollMs = 50;
    static constexpr int prewarmSpacingMs = 90;
    static constexpr qint64 requestedPrewarmLeadMs = 80;
    // The distant past: no route change and no ready time yet.
    static constexpr qint64 distantPast = std::numeric_limits<qint64>::min() / 4;

    CachedRouteHostCoordinator(AppState *appState, NavigationState *navigation, PageBuilder builder,
                               QObject *parent = nullptr);
    ~CachedRouteHostCoordinator() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Keeps the container, installs the listeners once and shows the selected route at once.
    void attach(QQuickItem *container);
    void update(AppState *appState, NavigationState *navigation);
    // Drops every page, placeholder, queued prewarm and pending task and both listeners.
    void removeAll();
    void show(AppRoute route);
    // Gives the shown view the container's size (after the container was resized).
    void layoutActiveView();

    // The route's stored likely-next routes without those the navigation refuses.
    static QList<AppRoute> prewarmTargets(AppRoute after);
    static QList<AppRoute> prewarmTargets(AppRoute after, bool production);
    void requestPrewarm(AppRoute route);
    void enqueuePrewarmRoutes(const QList<AppRoute> &routes);
    void pullPrewarmForward(qint64 milliseconds);
    // The later of the ready time and the idle time after the last route change.
    qint64 prewarmReadyTime() const;

    // State, for the view and for tests.
    std::optional<AppRoute> activeRoute() const { return m_activeRoute; }
    QQuickItem *activeView() const { return m_activeView; }
    bool isCached(AppRoute route) const { return m_cachedPages.contains(route); }
    QQuickItem *pageView(AppRoute route) const;
    PageActivationState *activation(AppRoute route) const;
    QList<AppRoute> pendingPrewarmRoutes() const { return m_pendingPrewarmRoutes; }
    bool isPrewarmRunning() const { return m_prewarmTask.has_value(); }
    bool isPageBuildPending() const { return m_pageBuildTask.has_value(); }
    qint64 prewarmReadyAt() const { return m_prewarmReadyAt; }
    qint64 lastRouteChangeAt() const { return m_lastRouteChangeAt; }
    bool hasRouteListener() const { return !m_routeListenerID.isNull(); }

Q_SIGNALS:
    // source: "cached" or "built".
    void pageShown(AppRoute route, const QString &source);
    void pageBuilt(AppRoute route, bool inAdvance);

private:
    void installRouteListenerIfNeeded();
    void removeListeners();
    CachedPageController &pageController(AppRoute route);
    QQuickItem *placeholderView(AppRoute route);
    void present(QQuickItem *view);
    static void conceal(QQuickItem *view);
    void showCachedPage(AppRoute route, const QString &source);
    void schedulePageBuild(AppRoute route);
    void scheduleActivation(AppRoute route);
    void schedulePrewarm(AppRoute excluding);
    void startPrewarmQueue();
    void logRouteDisplayed(AppRoute route, const QString &source);
    qint64 now() const { return m_clock(); }

    static QCoro::Task<void> runPageBuild(QPointer<CachedRouteHostCoordinator> self, AppRoute route,
                                          CancellationToken cancellation);
    static QCoro::Task<void> runActivation(QPointer<CachedRouteHostCoordinator> self, AppRoute route,
                                           CancellationToken cancellation);
    static QCoro::Task<void> runPrewarmQueue(QPointer<CachedRouteHostCoordinator> self, CancellationToken cancellation);

    QPointer<AppState> m_appState;
    QPointer<NavigationState> m_navigation;
    PageBuilder m_builder;
    Clock m_clock;
    QPointer<QQuickItem> m_container;
    QPointer<QQuickItem> m_activeView;
    QUuid m_routeListenerID;
    QUuid m_prewarmListenerID;
    QHash<AppRoute, CachedPageController> m_cachedPages;
    std::optional<AppRoute> m_activeRoute;
    qint64 m_lastRouteChangeAt = distantPast;
    qint64 m_prewarmReadyAt = distantPast;
    QList<AppRoute> m_pendingPrewarmRoutes;
    std::optional<CancellationToken> m_prewarmTask;
    std::optional<CancellationToken> m_activationTask;
    std::optional<CancellationToken> m_pageBuildTask;
    QHash<AppRoute, QPointer<QQuickItem>> m_placeholderViews;
};
