#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

class QQuickItem;

// What an item's `PlainToolTip.*` lines set. Like Qt's attached tool tip, one tip per engine is
// shared by every item and shown for whichever asked last; unlike it, the tip's text is always
// shown as written: a viewer's comment or a shop's name may hold tags, and a tag such as <img>
// would make the app fetch an outside address each time the merchant hovers.
class PlainToolTipAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged FINAL)
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged FINAL)
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged FINAL)
    // The shared tip while it is shown for this item, else null (for tests).
    Q_PROPERTY(QObject *toolTip READ toolTip NOTIFY visibleChanged FINAL)
public:
    explicit PlainToolTipAttached(QObject *parent);
    ~PlainToolTipAttached() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    int delay() const { return m_delay; }
    void setDelay(int delay);
    int timeout() const { return m_timeout; }
    void setTimeout(int timeout);
    QObject *toolTip() const;

signals:
    void textChanged();
    void visibleChanged();
    void delayChanged();
    void timeoutChanged();

private:
    QObject *sharedTip(bool create) const;
    // Shows the tip unless a layer lies over the item, then hides it.
    void show();
    void hide();
    // The item went out of sight (a list row put aside for reuse, a page hidden) or left its window.
    void itemHidden();

    // Set while the item is out of sight and until `visible` next turns false: a row set aside
    // while hovered never hears the pointer leave, and its tip stayed, drawn where the row was
    // put, outside the window.
    bool m_waitsForHover = false;

    QString m_text;
    bool m_visible = false;
    int m_delay = 0;
    int m_timeout = -1;
};

class PlainToolTip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("PlainToolTip is only used through its attached properties")
    QML_ATTACHED(PlainToolTipAttached)
public:
    using QObject::QObject;
    static PlainToolTipAttached *qmlAttachedProperties(QObject *object) { return new PlainToolTipAttached(object); }
};
