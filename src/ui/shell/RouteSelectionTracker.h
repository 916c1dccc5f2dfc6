#pragma once

#include "app/Navigation.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

// A view's own copy of the selected route (the navigation state does not publish it): taken when
// the view comes on screen and kept current by a low-priority route listener until it leaves.
class RouteSelectionTracker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NavigationState *navigationState READ navigationState WRITE setNavigationState NOTIFY
                   navigationStateChanged)
    Q_PROPERTY(QString selectedRoute READ selectedRoute NOTIFY selectedRouteChanged)
    // The Chinese source title of the selected route; views show it through the catalog.
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectedRouteChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY listeningChanged)
public:
    static constexpr qint64 listenerPriority = -10;

    explicit RouteSelectionTracker(QObject *parent = nullptr);
    ~RouteSelectionTracker() override;

    NavigationState *navigationState() const { return m_navigation; }
    void setNavigationState(NavigationState *navigation);
    QString selectedRoute() const { return AppRoutes::rawValue(m_selectedRoute); }
    QString selectedTitle() const { return AppRoutes::title(m_selectedRoute); }
    bool isListening() const { return !m_listenerID.isNull(); }

    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void navigationStateChanged();
    void selectedRouteChanged();
    void listeningChanged();

private:
    void select(AppRoute route);

    QPointer<NavigationState> m_navigation;
    AppRoute m_selectedRoute = AppRoute::dashboard;
    QUuid m_listenerID;
};
