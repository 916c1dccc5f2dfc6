#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Places its children left to right and wraps them onto further lines, so sentences built
// from several translated pieces keep flowing in every language. Without a set width all
// children stay on one line.
class LocalizedFlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal rowSpacing READ rowSpacing WRITE setRowSpacing NOTIFY rowSpacingChanged)
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
public:
    explicit LocalizedFlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal value);
    qreal rowSpacing() const { return m_rowSpacing; }
    void setRowSpacing(qreal value);
    // The width to wrap at; negative (the default) means unlimited.
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal value);

    // Arranges at once (tests; normally done in the polish pass).
    void arrangeNow();

Q_SIGNALS:
    void spacingChanged();
    void rowSpacingChanged();
    void availableWidthChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watch(QQuickItem *child);
    qreal m_spacing = 0;
    qreal m_rowSpacing = 0;
    qreal m_availableWidth = -1;
};
