/*
 * A value type for one palette entry and the geometry used when an element is resized on the
 * canvas. An entry travels as text: dragPayload() writes it when a row is dragged, decode() turns
 * the text back into an entry, and makeElement() builds the label element from it.
 */
#pragma once

#include "printing/orderlabel/OrderLabelTemplate.h"

#include <QSizeF>

// One palette item of the order label editor: an order field or an element kind.
struct OrderLabelLibraryItem {
    enum class Case { field, shape };
    Case itemCase = Case::field;
    // Holds a choice when itemCase is field; for a shape it stays STATIC and equality ignores it.
    OrderLabelField field = OrderLabelField::STATIC;
    OrderLabelElementKind kind = OrderLabelElementKind::TEXT;

    static OrderLabelLibraryItem ofField(OrderLabelField f) { return {Case::field, f, OrderLabelElementKind::TEXT}; }
    static OrderLabelLibraryItem ofShape(OrderLabelElementKind k) { return {Case::shape, OrderLabelField::STATIC, k}; }

    QString id() const;
    QString title() const;
    QString icon() const;
    // The drag payload of the palette row.
    QString dragPayload() const;

    static const QList<OrderLabelLibraryItem> &fields();
    static const QList<OrderLabelLibraryItem> &components();
    static std::optional<OrderLabelLibraryItem> decode(const QString &payload);

    OrderLabelElement makeElement(qint64 pageWidth, qint64 pageHeight, const OrderLabelTranslate &translate) const;

    bool operator==(const OrderLabelLibraryItem &other) const
    {
        // itemCase has to be compared too: ofField(STATIC) and ofShape(TEXT) carry the same field
        // and kind and differ in nothing else. The member that the case leaves unused is ignored.
        return itemCase == other.itemCase && (itemCase == Case::field ? field == other.field : kind == other.kind);
    }
};

enum class OrderLabelResizeHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
QString toString(OrderLabelResizeHandle handle);
std::optional<OrderLabelResizeHandle> orderLabelResizeHandleFromString(const QString &raw);

namespace OrderLabelCanvasGeometry {
qint64 minimumWidthUm(const OrderLabelElement &element);
qint64 minimumHeightUm(const OrderLabelElement &element, qint64 dpi);
// translation in canvas units (96 per inch); rotation 0 or 180.
OrderLabelElement resizedElement(const OrderLabelElement &start, QSizeF translation, OrderLabelResizeHandle handle,
                                 const OrderLabelLayout &layout, qint64 rotation, qint64 dpi);
} // namespace OrderLabelCanvasGeometry
