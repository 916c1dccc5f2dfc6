#include "ModalLayer.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {
// Every attached object, to be told when a layer shows or goes; few, so a list will do.
QList<ModalLayer *> &attached()
{
    static QList<ModalLayer *> all;
    return all;
}
} // namespace

ModalLayer::ModalLayer(QObject *attachee) : QObject(attachee), m_attachee(attachee) { attached().append(this); }

ModalLayer::~ModalLayer()
{
    attached().removeOne(this);
    if (m_shown)
        announce();
}

ModalLayer *ModalLayer::qmlAttachedProperties(QObject *object) { return new ModalLayer(object); }

void ModalLayer::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    announce();
}

QQuickWindow *ModalLayer::window() const
{
    // A popup is no item: the item it is declared in places it.
    for (QObject *object = m_attachee; object; object = object->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(object))
            return item->window();
        if (auto *parentItem = object->property("parent").value<QQuickItem *>())
            return parentItem->window();
    }
    return nullptr;
}

bool ModalLayer::covered() const
{
    const QQuickWindow *own = window();
    if (!own)
        return false;
    for (const ModalLayer *layer : attached()) {
        if (layer != this && layer->m_shown && layer->window() == own)
            return true;
    }
    return false;
}

bool ModalLayer::coversWindow(const QQuickWindow *window)
{
    if (!window)
        return false;
    for (const ModalLayer *layer : attached()) {
        if (layer->m_shown && layer->window() == window)
            return true;
    }
    return false;
}

void ModalLayer::follow()
{
    const bool now = covered();
    if (now == m_covered)
        return;
    m_covered = now;
    Q_EMIT coveredChanged();
}

void ModalLayer::announce()
{
    // A copy: a popover closing in answer may destroy attached objects.
    const QList<QPointer<ModalLayer>> all(attached().cbegin(), attached().cend());
    for (const QPointer<ModalLayer> &layer : all) {
        if (layer)
            layer->follow();
    }
}
