#pragma once

#include "CachedRouteHostCoordinator.h"

#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;

// The page area of the signed-in shell: shows the page of the selected route and keeps every
// visited page alive until the shell goes. Pages are QML files, one per route; each gets the
// application state, the navigation state and its own activation state when it declares them.
class CachedRouteHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(NavigationState *navigationState READ navigationState WRITE setNavigationState NOTIFY
                   navigationStateChanged)
public:
    explicit CachedRouteHost(QQuickItem *parent = nullptr);
    ~CachedRouteHost() override;

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    NavigationState *navigationState() const { return m_navigation; }
    void setNavigationState(NavigationState *navigation);
    CachedRouteHostCoordinator *coordinator() const { return m_coordinator; }

    // The page file of a route, relative to the module.
    static QString pageFile(AppRoute route);
    Q_INVOKABLE QQuickItem *pageView(const QString &routeName) const;

Q_SIGNALS:
    void appStateChanged();
    void navigationStateChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QQuickItem *buildPage(AppRoute route, PageActivationState *activation);

    QPointer<AppState> m_appState;
    QPointer<NavigationState> m_navigation;
    CachedRouteHostCoordinator *m_coordinator = nullptr;
};
