#pragma once

#include "printing/orderlabel/OrderLabelElementLibrary.h"

#include <QImage>
#include <QSizeF>
#include <optional>

class OrderLabelEditorModel;

// The drag state of one element box on the canvas. During a drag the model is never touched:
// the box shows `presentation`, computed by the model's own placement rules, and the model is
// called once, on release. UI thread only.
class OrderLabelCanvasInteraction {
public:
    // A move starts only after the pointer travelled this far (points); a press below it is a click.
    static constexpr double moveThreshold = 4.0;

    void moveChanged(OrderLabelEditorModel &model, const OrderLabelElement &element, QSizeF translation);
    void moveEnded(OrderLabelEditorModel &model, const OrderLabelElement &element, QSizeF translation);
    void resizeChanged(OrderLabelEditorModel &model, const OrderLabelElement &element, OrderLabelResizeHandle handle,
                       QSizeF translation);
    void resizeEnded(OrderLabelEditorModel &model, const OrderLabelElement &element, OrderLabelResizeHandle handle,
                     QSizeF translation);

    bool isDragging() const { return m_start.has_value(); }
    const std::optional<OrderLabelElement> &interactionStart() const { return m_start; }
    const std::optional<OrderLabelElement> &presentation() const { return m_presentation; }
    const QImage &previewSnapshot() const { return m_snapshot; }
    // The element the box shows: the live geometry while dragging, else the committed one.
    OrderLabelElement shown(const OrderLabelElement &element) const { return m_presentation.value_or(element); }
    // How far the shown element lies from the committed one, in points.
    QSizeF shownOffset(const OrderLabelElement &element) const;
    // Nothing on the canvas is drawn smaller than 5 points.
    static QSizeF boxSize(const OrderLabelElement &element);

private:
    void begin(OrderLabelEditorModel &model, const OrderLabelElement &element);
    void reset();
    std::optional<OrderLabelElement> m_start;
    std::optional<OrderLabelElement> m_presentation;
    QImage m_snapshot;
};

// The item table columns as the element inspector edits them.
namespace OrderLabelTableColumns {
bool hasColumn(const OrderLabelElement &element, const QString &field);
// Adds (with `title`) or removes a column, then shares the element's width equally.
OrderLabelElement setColumn(const OrderLabelElement &element, const QString &field, const QString &title, bool enabled);
double columnPercentage(const OrderLabelElement &element, const QString &field);
// Sets a column to `percentage` of the element's width, the others keeping their proportions;
// nothing when the value is not finite, the column is missing, or the table cannot take it.
std::optional<OrderLabelElement> settingColumnPercentage(const OrderLabelElement &element, const QString &field,
                                                         double percentage);
} // namespace OrderLabelTableColumns
