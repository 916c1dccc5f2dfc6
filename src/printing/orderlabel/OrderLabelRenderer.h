#pragma once

#include "printing/TextBitmapRasterizer.h"
#include "printing/MonochromeBitmap.h"
#include "printing/orderlabel/OrderLabelTemplate.h"

#include <QRectF>
#include <QStringList>
#include <optional>
#include <vector>

// The mutable 1-bit drawing surface of order labels; drawing only ever adds ink.
struct OrderMonochromeCanvas {
    qint64 width = 0;
    qint64 height = 0;
    std::vector<uint8_t> pixels;

    // An all-white canvas; throws invalidJob "模板位图过大，请调整纸张或 DPI" above the bitmap limit
    // or when a side is below 0.
    static OrderMonochromeCanvas blank(qint64 width, qint64 height);

    void stamp(const MonochromeBitmap &bitmap, qint64 x, qint64 y, std::optional<QRectF> clip = std::nullopt);
    void border(qint64 x, qint64 y, qint64 width, qint64 height, qint64 thickness);
    // Fills rows [top, bottom) and columns [left, right), clipped to the canvas.
    void fill(qint64 left, qint64 top, qint64 right, qint64 bottom);
    // Throws rasterizationFailed "位图尺寸无效" (the bitmap's own check) for a canvas without pixels.
    MonochromeBitmap bitmap() const &;
    MonochromeBitmap bitmap() &&; // hands the pixels over instead of copying them
};

struct OrderLabelTextFit {
    qint64 font = 1;
    qint64 lineHeight = 1;
    QStringList lines;
    bool fits = false;
};

struct OrderLabelTableFit {
    qint64 font = 1;
    qint64 headerFont = 1;
    qint64 rowLine = 1;
    qint64 headerLine = 1;
    QList<QStringList> headerLines;
    qint64 headerHeight = 0;
    QList<QList<QStringList>> rows;
    QList<qint64> heights;
    bool fits = false;
};

struct OrderLabelRenderResult {
    MonochromeBitmap bitmap;
    QStringList warnings;
};

// Draws an order label layout filled with one order into a page bitmap.
class OrderLabelRenderer {
public:
    TextBitmapRasterizer rasterizer;

    // Throws PrintEngineError (print mode: the first problem; preview mode: only page-level problems).
    OrderLabelRenderResult render(const OrderLabelRenderContext &context, qint64 dpi, bool preview) const;

    // Item table of an ITEM_TABLE element into its canvas.
    void drawTable(const OrderLabelElement &element, const QList<MerchantOrderItem> &items, qint64 dpi,
                   OrderMonochromeCanvas &canvas, QStringList &warnings, bool preview) const;
    static OrderLabelTableFit fitTable(const OrderLabelTable &table, const QList<MerchantOrderItem> &items,
                                       const QList<qint64> &widths, qint64 height, qint64 dpi);

    // Codes: the order number as a canvas of exactly width × height dots.
    static OrderMonochromeCanvas qrCode(const QString &text, qint64 width, qint64 height);
    static OrderMonochromeCanvas barcode(const QString &text, qint64 width, qint64 height);
    // The bars and spaces of a Code 128 symbol (start, data, check, stop), one flag per module, no quiet zone.
    static std::vector<uint8_t> code128Modules(const QByteArray &ascii);

    // Text fitting, in dots.
    static OrderLabelTextFit fitText(const QString &text, qint64 width, qint64 height, qint64 maximumFont,
                                     qint64 minimumFont, qint64 spacing, bool bold);
    static QStringList wrap(const QString &text, qint64 width, qint64 font, bool bold);
    static double measure(const QString &text, qint64 font, bool bold);
    static qint64 lineHeight(qint64 font, qint64 spacing);
    static bool linesFit(const QStringList &lines, qint64 width, qint64 font, bool bold);
    // ceil(ascent + descent + leading) of the regular face at a size.
    static qint64 faceHeight(qint64 font);
};
