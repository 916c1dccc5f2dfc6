/*
 * Copies the selected route from a navigation object between appear() and disappear(). The
 * listener ID doubles as the listening state, and select() signals real changes only.
 */
#include "RouteSelectionTracker.h"

RouteSelectionTracker::RouteSelectionTracker(QObject *parent) : QObject(parent) {}

RouteSelectionTracker::~RouteSelectionTracker()
{
    if (m_navigation && !m_listenerID.isNull())
        m_navigation->removeRouteListener(m_listenerID);
}

void RouteSelectionTracker::setNavigationState(NavigationState *navigation)
{
    if (m_navigation == navigation)
        return;
    // Remembered first because disappear() clears it; disappear() in turn needs the old pointer to
    // remove the listener.
    const bool wasListening = isListening();
    disappear();
    m_navigation = navigation;
    Q_EMIT navigationStateChanged();
    if (wasListening)
        appear();
}

void RouteSelectionTracker::select(AppRoute route)
{
    if (m_selectedRoute == route)
        return;
    m_selectedRoute = route;
    Q_EMIT selectedRouteChanged();
}

void RouteSelectionTracker::appear()
{
    if (!m_navigation)
        return;
    // Catches up on changes made while not listening, so a repeated appear() refreshes the route
    // without adding a second listener.
    select(m_navigation->selectedRoute());
    if (!m_listenerID.isNull())
        return;
    QPointer<RouteSelectionTracker> self(this);
    m_listenerID = m_navigation->addRouteListener(listenerPriority, [self](AppRoute route) {
        if (self)
            self->select(route);
    });
    Q_EMIT listeningChanged();
}

void RouteSelectionTracker::disappear()
{
    if (m_listenerID.isNull())
        return;
    if (m_navigation)
        m_navigation->removeRouteListener(m_listenerID);
    // Cleared even if the navigation object is gone, so that appear() can listen again.
    m_listenerID = {};
    Q_EMIT listeningChanged();
}
