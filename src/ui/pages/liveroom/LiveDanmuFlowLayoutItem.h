#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The chips' wrapping layout for the views: places its visible children left to right at their
// own implicit size, never compressed or stretched, and wraps at its width (at the default width
// while it has none). Its implicit width is that default width; its implicit height is what the
// wrapping needs.
class LiveDanmuFlowLayoutItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(LiveDanmuFlowLayout)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal defaultWidth READ defaultWidth WRITE setDefaultWidth NOTIFY defaultWidthChanged)
public:
    explicit LiveDanmuFlowLayoutItem(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal value);
    qreal defaultWidth() const { return m_defaultWidth; }
    void setDefaultWidth(qreal value);

    // Arranges at once (tests; normally done in the polish pass).
    void arrangeNow();

Q_SIGNALS:
    void spacingChanged();
    void defaultWidthChanged();

protected:
    void componentComplete() override;
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void watch(QQuickItem *child);
    qreal m_spacing = 0;
    qreal m_defaultWidth;
};
