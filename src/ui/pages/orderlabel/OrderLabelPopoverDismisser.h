#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Closes an inspector popover that lives inside its window (Qt Quick has no popup windows here):
// while active it watches the application's events and asks for the popover to close on Escape in
// the window (the key is swallowed), on any press in the window outside the popover (the press
// still reaches its target) and when the application stops being active. Events of other windows
// pass untouched. UI thread only.
class OrderLabelPopoverDismisser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QQuickItem *popupItem READ popupItem WRITE setPopupItem NOTIFY popupItemChanged)
public:
    explicit OrderLabelPopoverDismisser(QObject *parent = nullptr);
    ~OrderLabelPopoverDismisser() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    QQuickItem *popupItem() const { return m_popup; }
    void setPopupItem(QQuickItem *item);
    // Whether the filter is installed (tests check that none stays behind).
    bool isWatching() const { return m_watching; }
    // Asks for the popover to close now, the field being edited written first.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void dismissRequested();
    void activeChanged();
    void windowChanged();
    void popupItemChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(bool on);
    bool m_active = false;
    bool m_watching = false;
    QPointer<QWindow> m_window;
    QPointer<QQuickItem> m_popup;
    QMetaObject::Connection m_stateConnection;
};
