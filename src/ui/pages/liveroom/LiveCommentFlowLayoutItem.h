#pragma once

#include "ui/controls/ChildArrangingItem.h"

// The chips' wrapping layout for the views: places its visible children left to right at their
// own implicit size, never compressed or stretched, and wraps at its width (at the default width
// while it has none). Its implicit width is that default width; its implicit height is what the
// wrapping needs.
class LiveCommentFlowLayoutItem : public ChildArrangingItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(LiveCommentFlowLayout)
    Q_PROPERTY(qreal defaultWidth READ defaultWidth WRITE setDefaultWidth NOTIFY defaultWidthChanged)
public:
    explicit LiveCommentFlowLayoutItem(QQuickItem *parent = nullptr);

    qreal defaultWidth() const { return m_defaultWidth; }
    void setDefaultWidth(qreal value);

    void arrangeNow() override;

Q_SIGNALS:
    void defaultWidthChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    qreal m_defaultWidth;
};
