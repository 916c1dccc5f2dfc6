#include "OrderLabelRenderer.h"

#include "printing/PrintEngineError.h"

#include <cmath>

OrderMonochromeCanvas OrderMonochromeCanvas::blank(qint64 width, qint64 height)
{
    if (width < 0 || height < 0 || width > kMaxBitmapDots || height > kMaxBitmapDots || width * height > kMaxBitmapDots)
        throw PrintEngineError::invalidJob(QStringLiteral("模板位图过大，请调整纸张或 DPI"));
    OrderMonochromeCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(size_t(width * height), 0);
    return canvas;
}

void OrderMonochromeCanvas::stamp(const MonochromeBitmap &bitmap, qint64 x, qint64 y, std::optional<QRectF> clip)
{
    double minX = 0, minY = 0, maxX = double(width), maxY = double(height);
    if (clip) {
        minX = clip->left();
        minY = clip->top();
        maxX = clip->right();
        maxY = clip->bottom();
    }
    // Only the rows and columns that can land on the canvas are visited.
    const qint64 firstRow = std::max<qint64>(0, -y);
    const qint64 lastRow = std::min(bitmap.height(), height - y);
    const qint64 firstCol = std::max<qint64>(0, -x);
    const qint64 lastCol = std::min(bitmap.width(), width - x);
    for (qint64 r = firstRow; r < lastRow; ++r) {
        const qint64 row = y + r;
        if (double(row) < minY || double(row) >= maxY)
            continue;
        const uint8_t *src = bitmap.blackPixels().data() + r * bitmap.width();
        uint8_t *dst = pixels.data() + row * width;
        for (qint64 c = firstCol; c < lastCol; ++c) {
            if (!src[c])
                continue;
            const qint64 column = x + c;
            if (double(column) >= minX && double(column) < maxX)
                dst[column] = 1;
        }
    }
}

void OrderMonochromeCanvas::fill(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    left = std::max<qint64>(0, left);
    top = std::max<qint64>(0, top);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    if (left >= right || top >= bottom)
        return;
    for (qint64 r = top; r < bottom; ++r)
        std::fill(pixels.begin() + r * width + left, pixels.begin() + r * width + right, uint8_t(1));
}

void OrderMonochromeCanvas::border(qint64 x, qint64 y, qint64 w, qint64 h, qint64 t)
{
    fill(x, y, x + w, y + t);
    fill(x, y + h - t, x + w, y + h);
    fill(x, y, x + t, y + h);
    fill(x + w - t, y, x + w, y + h);
}

MonochromeBitmap OrderMonochromeCanvas::bitmap() const
{
    if (width <= 0 || height <= 0 || quint64(width) * quint64(height) != pixels.size())
        throw PrintEngineError::rasterizationFailed(QStringLiteral("位图尺寸无效"));
    return MonochromeBitmap(width, height, 0, 0, pixels);
}
