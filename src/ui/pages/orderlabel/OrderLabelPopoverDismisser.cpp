/*
 * Watches application events while active and sends dismissRequested when the popover should
 * close; it hides nothing itself. setActive installs and removes the filter together with the
 * application state connection, and the window and popup item can be set at any time.
 */
#include "OrderLabelPopoverDismisser.h"

#include "ui/controls/EditCommit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

OrderLabelPopoverDismisser::OrderLabelPopoverDismisser(QObject *parent) : QObject(parent) {}

// Takes the filter and the state connection away if the object goes while still active.
OrderLabelPopoverDismisser::~OrderLabelPopoverDismisser() { watch(false); }

void OrderLabelPopoverDismisser::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    watch(active);
    Q_EMIT activeChanged();
}

void OrderLabelPopoverDismisser::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
}

void OrderLabelPopoverDismisser::setPopupItem(QQuickItem *item)
{
    if (m_popup == item)
        return;
    m_popup = item;
    Q_EMIT popupItemChanged();
}

void OrderLabelPopoverDismisser::watch(bool on)
{
    // Does nothing when the state already matches, so the filter is not installed twice, or when
    // no application object exists.
    if (on == m_watching || !qApp)
        return;
    m_watching = on;
    if (on) {
        qApp->installEventFilter(this);
        m_stateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (m_active && s != Qt::ApplicationActive)
                dismiss();
        });
    } else {
        qApp->removeEventFilter(this);
        disconnect(m_stateConnection);
    }
}

void OrderLabelPopoverDismisser::dismiss()
{
    // The inspector's field still being edited writes to its element before the inspector goes:
    // this filter sees a press before the one that commits for every page.
    EditCommit::commitFocused();
    Q_EMIT dismissRequested();
}

bool OrderLabelPopoverDismisser::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application sees the events of its other objects too, so those not sent to
    // the window itself are let through.
    if (!m_active || !m_window || watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
        return false;
    case QEvent::MouseButtonPress: {
        const QPointF at = static_cast<QMouseEvent *>(event)->scenePosition();
        // Both the press and the popup's rectangle are in scene coordinates. With no popup item,
        // or a hidden one, every press counts as outside.
        const bool inside = m_popup && m_popup->isVisible()
                            && m_popup->mapRectToScene(QRectF(0, 0, m_popup->width(), m_popup->height())).contains(at);
        if (!inside)
            dismiss();
        return false;
    }
    default:
        return false;
    }
}
