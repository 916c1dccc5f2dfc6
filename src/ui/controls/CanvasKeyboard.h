#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The keyboard on a canvas of elements: Tab walks them in reading order, as the label shows them
// (top to bottom, then left to right), whatever their order in the layout or a turn of the label.
// It enters through an entry stop (Tab) or an exit stop (Shift+Tab), two children that hand it on
// at once, so each element is one stop; put it where the canvas stands in the window's Tab order.
// An element view has a string `keyId` and passes its key presses to `press`: Return or Space
// opens it, an arrow moves it a step the screen's way, Delete removes it and the keyboard goes on
// to the next element as read. UI thread only.
class CanvasKeyboard : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The Repeater of element views.
    Q_PROPERTY(QQuickItem *elements READ elements WRITE setElements NOTIFY elementsChanged)
public:
    explicit CanvasKeyboard(QQuickItem *parent = nullptr);

    QQuickItem *elements() const { return m_elements; }
    void setElements(QQuickItem *elements);

    // The element views with an id, in reading order.
    QList<QQuickItem *> inReadingOrder() const;
    // A key pressed on `view` (a QML KeyEvent): answered and accepted, or left to others.
    Q_INVOKABLE void press(QQuickItem *view, QObject *event);
    // Asks for the element of `view` to go; with `keyboard` the keyboard then moves on to the next
    // element as read (the one before when it was the last, past the canvas when none is left).
    Q_INVOKABLE void remove(QQuickItem *view, bool keyboard);

Q_SIGNALS:
    void elementsChanged();
    void opening(QQuickItem *view);
    void stepping(QQuickItem *view, int columns, int rows);
    void removing(QQuickItem *view);

protected:
    void componentComplete() override;

private Q_SLOTS:
    // Once the views have followed a removal: the keyboard to the element chosen for it.
    void settleAfterRemoval();

private:
    // Tab (or Shift+Tab) from an element, or from outside the canvas when `view` is null.
    void tabFrom(QQuickItem *view, bool forward);
    void leave(bool forward);
    static QString keyId(const QQuickItem *view);

    QPointer<QQuickItem> m_elements;
    QQuickItem *m_entry = nullptr;
    QQuickItem *m_exit = nullptr;
    QMetaObject::Connection m_countConnection;
    // The element the keyboard goes to once a removal it asked for has landed: none waiting, or
    // an id (empty for past the canvas).
    std::optional<QString> m_afterRemoval;
};
