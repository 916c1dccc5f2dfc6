#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// What a window shows modally (a question, a prompt, a page's sheet) and what lies under it.
// A layer sets `ModalLayer.shown` while it shows; a popover reads `ModalLayer.covered`, true while
// another layer of its own window shows, and closes then: popups are drawn above every item of
// the window, so an open one stayed above the question and took the clicks meant for it.
// UI thread only.
class ModalLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ModalLayer is an attached property")
    QML_ATTACHED(ModalLayer)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)
public:
    explicit ModalLayer(QObject *attachee);
    ~ModalLayer() override;
    static ModalLayer *qmlAttachedProperties(QObject *object);

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool covered() const;
    // Whether a layer shows in `window` (tests ask without a popover).
    static bool coversWindow(const QQuickWindow *window);

Q_SIGNALS:
    void shownChanged();
    void coveredChanged();

private:
    // The window the attached object's item, or a popup's parent item, is in.
    QQuickWindow *window() const;
    void follow();
    static void announce();

    QPointer<QObject> m_attachee;
    bool m_shown = false;
    bool m_covered = false;
};
