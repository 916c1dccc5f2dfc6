#include "ModalLayer.h"

#include "FocusScroller.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// Every attached object, to be told when a layer shows or goes; few, so a list will do.
QList<ModalLayer *> &attached()
{
    static QList<ModalLayer *> all;
    return all;
}

quint64 nextOrder = 0;

// The item an object lies in: itself, the item it is declared in, or the item a popup opens from.
const QQuickItem *placeOf(const QObject *object)
{
    for (; object; object = object->parent()) {
        if (auto *item = qobject_cast<const QQuickItem *>(object))
            return item;
        if (auto *parentItem = object->property("parent").value<QQuickItem *>())
            return parentItem;
    }
    return nullptr;
}

// Whether `item` lies inside `holder`, a pop-up counting as part of the item it opens from.
bool holds(const QQuickItem *holder, const QQuickItem *item)
{
    for (const QQuickItem *at = item; at;) {
        if (at == holder)
            return true;
        if (at->inherits("QQuickPopupItem") && at->parent())
            at = at->parent()->property("parent").value<QQuickItem *>();
        else
            at = at->parentItem();
    }
    return false;
}
// Sees Tab and Shift+Tab before the window hands them to the focused control, which would walk
// the whole window's chain, the page behind a sheet included; and notes what pressed last.
class TabHold : public QObject {
public:
    static void install()
    {
        static TabHold *hold = [] {
            auto *created = new TabHold;
            qGuiApp->installEventFilter(created);
            return created;
        }();
        Q_UNUSED(hold);
    }

    // Whether the last press in a window was a key's rather than a pointer's.
    static bool &keyPressedLast()
    {
        static bool key = false;
        return key;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool pointer = type == QEvent::MouseButtonPress || type == QEvent::TouchBegin || type == QEvent::TabletPress;
        if (type != QEvent::KeyPress && !pointer)
            return false;
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (!window)
            return false;
        keyPressedLast() = !pointer;
        if (pointer)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        if (key->key() == Qt::Key_Backtab)
            return ModalLayer::cycleFocus(window, false);
        if (key->key() == Qt::Key_Tab)
            return ModalLayer::cycleFocus(window, !(key->modifiers() & Qt::ShiftModifier));
        return false;
    }
};
} // namespace

ModalLayer::ModalLayer(QObject *attachee) : QObject(attachee), m_attachee(attachee)
{
    attached().append(this);
    // Every layer gives the keyboard back as it closes, and asks what closed it.
    TabHold::install();
}

void ModalLayer::installKeyHold()
{
    TabHold::install();
}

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
    if (shown)
        m_order = ++nextOrder;
    Q_EMIT shownChanged();
    announce();
}

void ModalLayer::setHoldsKeys(bool holds)
{
    if (m_holdsKeys == holds)
        return;
    m_holdsKeys = holds;
    Q_EMIT holdsKeysChanged();
}

bool ModalLayer::keyPressedLast() { return TabHold::keyPressedLast(); }

void ModalLayer::takeKeyboard(QQuickItem *layer)
{
    if (!layer)
        return;
    // Down the chain of scopes the keyboard would be handed through; a control other than a
    // button (a field marked to take it) keeps it.
    for (QQuickItem *scope = layer; scope && scope->isFocusScope();) {
        QQuickItem *inner = scope->scopedFocusItem();
        if (!inner)
            break;
        if (inner->inherits("QQuickAbstractButton")) {
            inner->setFocus(false);
            break;
        }
        scope = inner;
    }
    layer->forceActiveFocus();
}

void ModalLayer::giveKeyboardBack(QQuickItem *opener)
{
    if (!opener || !opener->window())
        return;
    const FocusScroller::Still still;
    opener->forceActiveFocus(keyPressedLast() ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void ModalLayer::parkKeyboardNear(QQuickItem *opener)
{
    if (!opener || !opener->window())
        return;
    // The nearest scope around the opener that Tab never stops at (a list, a page), else the window.
    QQuickItem *place = opener->parentItem();
    while (place && (!place->isFocusScope() || place->activeFocusOnTab()))
        place = place->parentItem();
    if (!place)
        place = opener->window()->contentItem();
    // A scope hands the keyboard on to the item it last held: here it keeps it itself.
    if (QQuickItem *held = place->scopedFocusItem())
        held->setFocus(false);
    const FocusScroller::Still still;
    place->forceActiveFocus(Qt::OtherFocusReason);
}

bool ModalLayer::cycleFocus(QQuickWindow *window, bool forward)
{
    const ModalLayer *top = nullptr;
    for (const ModalLayer *layer : attached()) {
        if (layer->m_shown && layer->window() == window && (!top || layer->m_order > top->m_order))
            top = layer;
    }
    auto *holder = top && top->m_holdsKeys ? qobject_cast<QQuickItem *>(top->m_attachee.data()) : nullptr;
    if (!holder)
        return false;
    // From the control that has the keyboard, or from the layer itself when the keyboard is
    // elsewhere: forwards that is the layer's first control, backwards its last.
    QQuickItem *from = window->activeFocusItem();
    if (!from || !holds(holder, from))
        from = holder;
    // The window's chain runs through every item once before it comes round again; the bound
    // only guards against a chain that never does.
    QQuickItem *first = nullptr;
    QQuickItem *at = from;
    for (int step = 0; step < 100000; ++step) {
        at = at->nextItemInFocusChain(forward);
        if (!at || at == from || at == first)
            break;
        if (!first)
            first = at;
        if (at != holder && holds(holder, at)) {
            at->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Nothing in the layer takes the keyboard: it stays where it is rather than leave.
    return true;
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

bool ModalLayer::isBeneath(const QQuickItem *item)
{
    const QQuickWindow *own = item ? item->window() : nullptr;
    if (!own)
        return false;
    const ModalLayer *top = nullptr;
    for (const ModalLayer *layer : attached()) {
        if (layer->m_shown && layer->window() == own && (!top || layer->m_order > top->m_order))
            top = layer;
    }
    if (!top)
        return false;
    // A dialog drawn apart from the items (a file dialog) holds only what floats in pop-ups.
    if (!qobject_cast<const QQuickItem *>(top->m_attachee.data())) {
        for (const QQuickItem *at = item; at; at = at->parentItem())
            if (at->inherits("QQuickPopupItem"))
                return false;
        return true;
    }
    return !holds(placeOf(top->m_attachee), item);
}

bool ModalLayer::beneath() const { return isBeneath(placeOf(m_attachee)); }

ModalLayerWatch &ModalLayer::watch()
{
    static ModalLayerWatch *watch = new ModalLayerWatch;
    return *watch;
}

void ModalLayer::follow()
{
    const bool now = covered();
    if (now != m_covered) {
        m_covered = now;
        Q_EMIT coveredChanged();
    }
    const bool under = beneath();
    if (under != m_beneath) {
        m_beneath = under;
        Q_EMIT beneathChanged();
    }
}

void ModalLayer::announce()
{
    // A copy: a popover closing in answer may destroy attached objects.
    const QList<QPointer<ModalLayer>> all(attached().cbegin(), attached().cend());
    for (const QPointer<ModalLayer> &layer : all) {
        if (layer)
            layer->follow();
    }
    Q_EMIT watch().changed();
}
