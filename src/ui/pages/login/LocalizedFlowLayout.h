#pragma once

#include "ui/controls/ChildArrangingItem.h"

// Places its children left to right and wraps them onto further lines, so sentences built
// from several translated pieces keep flowing in every language. Without a set width all
// children stay on one line.
class LocalizedFlowLayout : public ChildArrangingItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal rowSpacing READ rowSpacing WRITE setRowSpacing NOTIFY rowSpacingChanged)
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
public:
    explicit LocalizedFlowLayout(QQuickItem *parent = nullptr) : ChildArrangingItem(parent) {}

    qreal rowSpacing() const { return m_rowSpacing; }
    void setRowSpacing(qreal value);
    // The width to wrap at; negative (the default) means unlimited.
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal value);

    void arrangeNow() override;

Q_SIGNALS:
    void rowSpacingChanged();
    void availableWidthChanged();

private:
    qreal m_rowSpacing = 0;
    qreal m_availableWidth = -1;
};
