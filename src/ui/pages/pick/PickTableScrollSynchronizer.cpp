/*
 * Keeps two scrolling views at the same vertical offset. Registering a view connects its contentY
 * change signal to one shared slot, which finds out which view moved and copies its offset to the
 * other. The views are reached only through property names, so any object with a notifying
 * contentY can take part.
 */
#include "PickTableScrollSynchronizer.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <algorithm>
#include <cmath>

namespace {
double number(const QObject *view, const char *name)
{
    // A property the view lacks reads as 0, as does a non-finite value.
    const double value = view->property(name).toDouble();
    return std::isfinite(value) ? value : 0.0;
}
} // namespace

void PickTableScrollSynchronizer::registerView(QObject *view, Role role)
{
    if (!view)
        return;
    QPointer<QObject> &slot = role == Role::data ? m_data : m_actions;
    QMetaObject::Connection &connection = role == Role::data ? m_dataConnection : m_actionsConnection;
    if (slot == view)
        return;
    // Without this, a replaced view that is still alive would go on calling the slot.
    if (slot)
        disconnect(connection);
    const QMetaObject *meta = view->metaObject();
    const int index = meta->indexOfProperty("contentY");
    if (index < 0)
        return;
    // The change signal is looked up at run time, so the slot must be a meta method too;
    // offsetChanged() has to remain a slot under exactly this signature.
    const QMetaMethod handler = metaObject()->method(metaObject()->indexOfSlot("offsetChanged()"));
    connection = connect(view, meta->property(index).notifySignal(), this, handler);
    slot = view;
    // The newcomer takes the offset of the view already there, not the other way round.
    QObject *other = role == Role::data ? m_actions.data() : m_data.data();
    if (other)
        synchronize(other, view);
}

void PickTableScrollSynchronizer::registerView(QObject *view, const QString &role)
{
    if (role == u"data")
        registerView(view, Role::data);
    else if (role == u"actions")
        registerView(view, Role::actions);
}

void PickTableScrollSynchronizer::offsetChanged()
{
    // Our own move notifies too; it must not travel back.
    if (m_isSynchronizing)
        return;
    // The sender is known only while a signal is being delivered, so a direct call does nothing.
    QObject *source = sender();
    if (!source || !m_data || !m_actions)
        return;
    if (source == m_data)
        synchronize(m_data, m_actions);
    else if (source == m_actions)
        synchronize(m_actions, m_data);
}

void PickTableScrollSynchronizer::synchronize(QObject *source, QObject *target)
{
    // The offset is held within what the target can scroll: content 500 in height 200 allows 300,
    // so a source at 340 puts it at 300.
    const double maximum = std::max(0.0, number(target, "contentHeight") - number(target, "height"));
    const double y = std::min(std::max(0.0, number(source, "contentY")), maximum);
    if (std::abs(number(target, "contentY") - y) <= threshold)
        return;
    // The target's change signal fires inside setProperty, so the flag must be up before that call
    // and down after it.
    m_isSynchronizing = true;
    target->setProperty("contentY", y);
    m_isSynchronizing = false;
}
