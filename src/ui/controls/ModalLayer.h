#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

// Says when any layer shows or goes, for what is not a QML object (the shared tool tip).
class ModalLayerWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

// What a window shows modally (a question, a prompt, a page's sheet) and what lies under it.
// A layer sets `ModalLayer.shown` while it shows; a popover reads `ModalLayer.covered`, true while
// another layer of its own window shows, and closes then: popups are drawn above every item of
// the window, so an open one stayed above the question and took the clicks meant for it.
// `ModalLayer.beneath` is true while the layer shown last in the window does not hold the object:
// a sheet's keys wait while a question above it is answered, and a tool tip never stays over a
// question. A layer that `holdsKeys` keeps Tab and Shift+Tab among its own controls while it is the
// one shown last: they cycle there and never reach the page behind. UI thread only.
class ModalLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ModalLayer is an attached property")
    QML_ATTACHED(ModalLayer)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)
    Q_PROPERTY(bool beneath READ beneath NOTIFY beneathChanged)
    Q_PROPERTY(bool holdsKeys READ holdsKeys WRITE setHoldsKeys NOTIFY holdsKeysChanged)
public:
    explicit ModalLayer(QObject *attachee);
    ~ModalLayer() override;
    static ModalLayer *qmlAttachedProperties(QObject *object);

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool covered() const;
    bool beneath() const;
    bool holdsKeys() const { return m_holdsKeys; }
    void setHoldsKeys(bool holds);
    // Whether a layer shows in `window` (tests ask without a popover).
    static bool coversWindow(const QQuickWindow *window);
    // Whether the layer shown last in the item's window lies over the item rather than holding it.
    static bool isBeneath(const QQuickItem *item);
    static ModalLayerWatch &watch();
    // Installs the application's filter that holds Tab inside the layer on top (each layer
    // installs it too; again: nothing more happens).
    static void installKeyHold();
    // Moves the keyboard to the next (or previous) control of the layer on top of `window`, when
    // that layer holds the keys; false when it does not, and Tab goes its usual way.
    static bool cycleFocus(QQuickWindow *window, bool forward);
    // Whether a key, not a pointer, pressed last in a window: a layer closed by a key gives the
    // keyboard back with its ring showing.
    Q_INVOKABLE static bool keyPressedLast();
    // Gives `layer` the keyboard as it opens, with no button of its own holding it. A focus scope
    // keeps the control that had the keyboard when it last closed (clicked, or reached by Tab)
    // and hands it back on the next opening, without its ring, where Return would press it.
    Q_INVOKABLE static void takeKeyboard(QQuickItem *layer);
    // Gives the keyboard back to `opener` as a layer closes, ringed when a key closed it. The page
    // stays where it is: the opener may lie out of view, and scrolling to it moved the live's
    // header away under a merchant who only said no.
    Q_INVOKABLE static void giveKeyboardBack(QQuickItem *opener);
    // After an answer that acts (a deletion, the end of a live) the opener may be gone or show
    // something else by now, where a Space would act on what the merchant never chose: the
    // keyboard waits on the list or page around it instead, where no key acts and no ring shows.
    Q_INVOKABLE static void parkKeyboardNear(QQuickItem *opener);

Q_SIGNALS:
    void shownChanged();
    void coveredChanged();
    void beneathChanged();
    void holdsKeysChanged();

private:
    // The window the attached object's item, or a popup's parent item, is in.
    QQuickWindow *window() const;
    void follow();
    static void announce();

    QPointer<QObject> m_attachee;
    bool m_shown = false;
    bool m_covered = false;
    bool m_beneath = false;
    bool m_holdsKeys = false;
    // When it was last shown: the layer shown last is the one on top.
    quint64 m_order = 0;
};
