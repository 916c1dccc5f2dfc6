#pragma once

#include <QImage>
#include <QtGlobal>
#include <cstdint>
#include <vector>

// Largest page, canvas or bitmap, in dots, that is ever allocated.
inline constexpr qint64 kMaxBitmapDots = 52'000'000;

// Whether a width × height raster may be allocated: no side below 0, none and no area above the limit.
constexpr bool fitsBitmapLimit(qint64 width, qint64 height)
{
    return width >= 0 && height >= 0 && width <= kMaxBitmapDots && height <= kMaxBitmapDots
        && width * height <= kMaxBitmapDots;
}

// What a page or canvas above the limit reports (PrintEngineError::invalidJob).
inline const QString kBitmapTooLarge = QStringLiteral("模板位图过大，请调整纸张或 DPI");

// ORs `count` one-byte pixels (non-zero is ink) into the packed row `row` from bit `bit` on, the
// leftmost pixel in the most significant bit. Eight pixels at a time where the bits line up.
void orPackedPixels(uint8_t *row, qint64 bit, const uint8_t *pixels, qint64 count);

// The first and last non-zero of `count` one-byte pixels, or -1 when all are zero.
qint64 firstInkedPixel(const uint8_t *pixels, qint64 count);
qint64 lastInkedPixel(const uint8_t *pixels, qint64 count);

// The one 1-bit raster: one flag per dot, rows top to bottom, true (1) is ink.
class MonochromeBitmap {
public:
    // The checking initialiser: throws rasterizationFailed "位图尺寸无效" unless
    // width > 0, height > 0 and blackPixels holds width × height entries.
    MonochromeBitmap(qint64 width, qint64 height, qint64 trimOffsetX, qint64 trimOffsetY,
                     std::vector<uint8_t> blackPixels);

    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    qint64 trimOffsetX() const { return m_trimOffsetX; }
    qint64 trimOffsetY() const { return m_trimOffsetY; }
    const std::vector<uint8_t> &blackPixels() const { return m_pixels; }
    bool isBlack(qint64 x, qint64 y) const { return m_pixels[size_t(y * m_width + x)] != 0; }

    MonochromeBitmap rotated180() const;
    MonochromeBitmap mirroredHorizontally() const;
    MonochromeBitmap cropped(qint64 left, qint64 top, qint64 width, qint64 height) const;
    QByteArray packedBits(bool blackIsOne) const;

    // Gray picture for on-screen previews; a null image when it cannot be made.
    QImage orderPreviewImage() const;

    bool operator==(const MonochromeBitmap &) const = default;

private:
    qint64 m_width;
    qint64 m_height;
    qint64 m_trimOffsetX;
    qint64 m_trimOffsetY;
    std::vector<uint8_t> m_pixels;
};
