#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A container that places its visible children itself, in its polish pass, and arranges them
// again whenever a child comes or goes or changes its size or visibility. Subclasses say where
// the children go.
class ChildArrangingItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit ChildArrangingItem(QQuickItem *parent = nullptr) : QQuickItem(parent) {}

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal value);

    // Arranges at once (tests; normally done in the polish pass).
    virtual void arrangeNow() {}

Q_SIGNALS:
    void spacingChanged();

protected:
    void updatePolish() override { arrangeNow(); }
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    // A property of the arrangement changed.
    void rearrange() { polish(); }
    // The visible children in order; a Repeater sits among the items it makes but is not one.
    QList<QQuickItem *> arrangedChildren() const;
    static void place(const QList<QQuickItem *> &items, const QList<QRectF> &frames);

private:
    void watch(QQuickItem *child);
    qreal m_spacing = 0;
};
