/*
 * Gives the views of a repeater-like item keyboard handling: Tab walks them in reading order, and
 * other keys become opening, removing and stepping signals. Two invisible tab stops, m_entry and
 * m_exit, catch focus coming from outside and pass it to the first or last view; leave() continues
 * from the stop on the far side, so focus does not fall back into the walk. A keyboard removal
 * spans two steps: remove() notes the neighbour, and settleAfterRemoval() focuses it once the
 * count has changed.
 */
#include "CanvasKeyboard.h"

#include <algorithm>
#include <utility>

namespace {
Qt::FocusReason reason(bool forward) { return forward ? Qt::TabFocusReason : Qt::BacktabFocusReason; }
} // namespace

CanvasKeyboard::CanvasKeyboard(QQuickItem *parent) : QQuickItem(parent)
{
    m_entry = new QQuickItem(this);
    m_exit = new QQuickItem(this);
    for (QQuickItem *stop : {m_entry, m_exit}) {
        stop->setActiveFocusOnTab(true);
        const bool forward = stop == m_entry;
        connect(stop, &QQuickItem::activeFocusChanged, this, [this, forward](bool focused) {
            if (focused)
                tabFrom(nullptr, forward);
        });
    }
}

void CanvasKeyboard::componentComplete()
{
    QQuickItem::componentComplete();
    // Named after the walk, so that a test finds the stops.
    m_entry->setObjectName(objectName() + QStringLiteral("Entry"));
    m_exit->setObjectName(objectName() + QStringLiteral("Exit"));
}

void CanvasKeyboard::setElements(QQuickItem *elements)
{
    if (m_elements == elements)
        return;
    disconnect(m_countConnection);
    m_elements = elements;
    // The signal and itemAt are looked up by name at run time because the item is known here only
    // as a QQuickItem.
    if (elements) {
        // A Repeater's count changes once the removed element's view is gone.
        m_countConnection = connect(elements, SIGNAL(countChanged()), this, SLOT(settleAfterRemoval()), Qt::QueuedConnection);
    }
    Q_EMIT elementsChanged();
}

QString CanvasKeyboard::keyId(const QQuickItem *view) { return view ? view->property("keyId").toString() : QString(); }

QList<QQuickItem *> CanvasKeyboard::inReadingOrder() const
{
    QList<std::pair<QRectF, QQuickItem *>> boxes;
    const int count = m_elements ? m_elements->property("count").toInt() : 0;
    for (int i = 0; i < count; ++i) {
        QQuickItem *view = nullptr;
        QMetaObject::invokeMethod(m_elements, "itemAt", Q_RETURN_ARG(QQuickItem *, view), Q_ARG(int, i));
        if (view && !keyId(view).isEmpty())
            boxes.append({view->mapRectToScene(QRectF(0, 0, view->width(), view->height())), view});
    }
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto &a, const auto &b) {
        // Rows are compared by exact top, then left: (top 10, left 50), (10, 5), (4, 90) sort to
        // (4, 90), (10, 5), (10, 50). Tops of 10 and 10.5 are different rows.
        return a.first.top() != b.first.top() ? a.first.top() < b.first.top() : a.first.left() < b.first.left();
    });
    QList<QQuickItem *> views;
    for (const auto &box : boxes)
        views.append(box.second);
    return views;
}

void CanvasKeyboard::tabFrom(QQuickItem *view, bool forward)
{
    const QList<QQuickItem *> order = inReadingOrder();
    // Coming from a stop, the walk starts just outside the list: with three views, forward goes
    // from -1 to 0 and backward from 3 to 2. An empty list leaves at once.
    const qsizetype at = view ? order.indexOf(view) : (forward ? -1 : order.size());
    const qsizetype next = at + (forward ? 1 : -1);
    if (next >= 0 && next < order.size())
        order.at(next)->forceActiveFocus(reason(forward));
    else
        leave(forward);
}

void CanvasKeyboard::leave(bool forward)
{
    if (QQuickItem *beyond = (forward ? m_exit : m_entry)->nextItemInFocusChain(forward))
        beyond->forceActiveFocus(reason(forward));
}

void CanvasKeyboard::remove(QQuickItem *view, bool keyboard)
{
    if (keyboard) {
        const QList<QQuickItem *> order = inReadingOrder();
        const qsizetype at = order.indexOf(view);
        // Read before the signal, while the view still has its place. From A, B, C, removing B
        // picks C and removing C picks B; a lone view leaves an empty id.
        QQuickItem *next = at + 1 < order.size() ? order.at(at + 1) : at > 0 ? order.at(at - 1) : nullptr;
        m_afterRemoval = next ? keyId(next) : QString();
    }
    Q_EMIT removing(view);
}

void CanvasKeyboard::settleAfterRemoval()
{
    if (!m_afterRemoval)
        return;
    // No value means no keyboard removal is pending, while an empty id means nothing was left to
    // focus, so focus moves on. Clearing it first keeps later count changes from taking focus.
    const QString wanted = *std::exchange(m_afterRemoval, std::nullopt);
    const QList<QQuickItem *> order = inReadingOrder();
    const auto found = std::find_if(order.begin(), order.end(), [&](QQuickItem *v) { return !wanted.isEmpty() && keyId(v) == wanted; });
    if (found != order.end())
        (*found)->forceActiveFocus(Qt::TabFocusReason);
    else
        leave(true);
}

void CanvasKeyboard::press(QQuickItem *view, QObject *event)
{
    if (!view || !event)
        return;
    const int key = event->property("key").toInt();
    const auto modifiers = Qt::KeyboardModifiers(event->property("modifiers").toInt());
    int columns = 0;
    int rows = 0;
    switch (key) {
    case Qt::Key_Left: columns = -1; break;
    case Qt::Key_Right: columns = 1; break;
    case Qt::Key_Up: rows = -1; break;
    case Qt::Key_Down: rows = 1; break;
    default: break;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        tabFrom(view, key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
    else if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        Q_EMIT opening(view);
    else if (key == Qt::Key_Delete || key == Qt::Key_Backspace) // Backspace too: a Mac keyboard's delete key
        remove(view, true);
    else if ((columns || rows) && !(modifiers & ~Qt::KeypadModifier))
        Q_EMIT stepping(view, columns, rows);
    else
        return;
    event->setProperty("accepted", true);
}
