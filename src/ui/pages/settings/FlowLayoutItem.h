#pragma once

#include "ui/controls/ChildArrangingItem.h"

// The settings chips' wrapping layout: children at their implicit sizes, left to right, wrapping
// at the width it is given (600 without one). It reports that width, never the widest row, so a
// row of chips takes the whole width it is offered.
class FlowLayoutItem : public ChildArrangingItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowLayout)
public:
    explicit FlowLayoutItem(QQuickItem *parent = nullptr);
    void arrangeNow() override;

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
};
