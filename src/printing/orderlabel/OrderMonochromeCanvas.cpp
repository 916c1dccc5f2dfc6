/*
 * Keeps a label page as one byte per dot, row after row, and draws on it. Drawing only adds ink,
 * so the order of the calls doesn't change the result. The loops index the buffer directly, so
 * they depend on clipping to the canvas first and on the buffer holding exactly width times height
 * bytes.
 */
#include "OrderLabelRenderer.h"

#include "printing/PrintEngineError.h"

#include <cmath>

OrderMonochromeCanvas OrderMonochromeCanvas::blank(qint64 width, qint64 height)
{
    // Checked before the buffer is allocated, so an oversized page throws instead of claiming the
    // memory.
    if (!fitsBitmapLimit(width, height))
        throw PrintEngineError::invalidJob(kBitmapTooLarge);
    OrderMonochromeCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(size_t(width * height), 0);
    return canvas;
}

void OrderMonochromeCanvas::stamp(const MonochromeBitmap &bitmap, qint64 x, qint64 y, std::optional<QRectF> clip)
{
    // The canvas cells that may take ink: a whole number n lies in [edge, far edge) exactly when
    // ceil(edge) <= n < ceil(far edge).
    qint64 left = 0, top = 0, right = width, bottom = height;
    if (clip) {
        // Rounds up, then holds the result within the canvas: edges 2.3 and 5.0 admit cells 3 and
        // 4.
        auto inside = [](double edge, qint64 limit) {
            return qint64(std::min(std::max(std::ceil(edge), 0.0), double(limit)));
        };
        left = inside(clip->left(), width);
        top = inside(clip->top(), height);
        right = inside(clip->right(), width);
        bottom = inside(clip->bottom(), height);
    }
    // Only the rows and columns that can land there are visited.
    const qint64 firstRow = std::max<qint64>(0, top - y);
    const qint64 lastRow = std::min(bitmap.height(), bottom - y);
    const qint64 firstCol = std::max<qint64>(0, left - x);
    const qint64 lastCol = std::min(bitmap.width(), right - x);
    for (qint64 r = firstRow; r < lastRow; ++r) {
        const uint8_t *src = bitmap.blackPixels().data() + r * bitmap.width();
        uint8_t *dst = pixels.data() + (y + r) * width;
        // Without a branch, so the loop runs many dots at a time.
        for (qint64 c = firstCol; c < lastCol; ++c)
            dst[x + c] = uint8_t(dst[x + c] | (src[c] != 0));
    }
}

void OrderMonochromeCanvas::fill(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    left = std::max<qint64>(0, left);
    top = std::max<qint64>(0, top);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    // The far edges are exclusive, so 2 to 5 inks 2, 3 and 4. A reversed range must not reach
    // std::fill, which would run past its end.
    if (left >= right || top >= bottom)
        return;
    for (qint64 r = top; r < bottom; ++r)
        std::fill(pixels.begin() + r * width + left, pixels.begin() + r * width + right, uint8_t(1));
}

// The four bars lie inside the rectangle: a 10 by 10 border of thickness 2 leaves 6 by 6 clear.
// They overlap at the corners, and a thickness of 0 draws nothing.
void OrderMonochromeCanvas::border(qint64 x, qint64 y, qint64 w, qint64 h, qint64 t)
{
    fill(x, y, x + w, y + t);
    fill(x, y + h - t, x + w, y + h);
    fill(x, y, x + t, y + h);
    fill(x + w - t, y, x + w, y + h);
}

MonochromeBitmap OrderMonochromeCanvas::bitmap() const &
{
    return MonochromeBitmap(width, height, 0, 0, pixels);
}

// Chosen for an expiring canvas, to hand over its dots without copying; don't draw on the canvas
// afterwards, as its width and height no longer vouch for the buffer.
MonochromeBitmap OrderMonochromeCanvas::bitmap() &&
{
    return MonochromeBitmap(width, height, 0, 0, std::move(pixels));
}
