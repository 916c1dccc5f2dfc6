/*
 * Holds the 1-bit raster as one byte per dot and turns it into other forms: rotated, mirrored or
 * cropped copies, packed bits and a gray preview. The transforms build a new pixel vector and pass
 * it through the checking constructor, so the source is never changed. The free functions pack
 * rows and find the ends of their ink, taking several pixels a step and treating any non-zero byte
 * as ink.
 */
#include "MonochromeBitmap.h"

#include "PrintEngineError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
const QString kInvalidSize = QStringLiteral("位图尺寸无效");
const QString kInvalidCrop = QStringLiteral("位图裁剪区域无效");

// The signs are tested before the casts to unsigned. With both sides capped at kMaxBitmapDots the
// 64-bit product cannot overflow.
bool sizeValid(qint64 width, qint64 height, size_t count)
{
    return width > 0 && height > 0 && width <= kMaxBitmapDots && height <= kMaxBitmapDots
        && quint64(width) * quint64(height) == count;
}
} // namespace

void orPackedPixels(uint8_t *row, qint64 bit, const uint8_t *pixels, qint64 count)
{
    // All the loops advance the same i. With bit 5 and count 30, three single pixels reach a byte
    // boundary, then (with SSE2, on a little-endian machine) come a step of 16, a step of 8 and
    // three single pixels.
    qint64 i = 0;
    auto one = [&](qint64 at) { row[(bit + at) >> 3] |= uint8_t(0x80u >> ((bit + at) & 7)); };
    for (; i < count && ((bit + i) & 7); ++i)
        if (pixels[i])
            one(i);
#ifdef __SSE2__
    {
        // Sixteen dots a step: a byte mask of the inked ones, each half turned to put the first
        // dot in the most significant bit.
        static const auto reversed = [] {
            // The movemask puts the first pixel in bit 0, while a packed byte wants it in bit 7:
            // 0x01 maps to 0x80 and 0x06 to 0x60.
            std::array<uint8_t, 256> table{};
            for (unsigned v = 0; v < 256; ++v)
                for (unsigned b = 0; b < 8; ++b)
                    if (v & (1u << b))
                        table[v] |= uint8_t(0x80u >> b);
            return table;
        }();
        uint8_t *out = row + ((bit + i) >> 3);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= count; i += 16, out += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i));
            // The comparison marks the blank bytes, so the mask is inverted, then cut to the
            // sixteen bits that stand for pixels.
            const unsigned ink = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu;
            if (!ink)
                continue;
            out[0] |= reversed[ink & 0xFF];
            out[1] |= reversed[ink >> 8];
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        uint8_t *out = row + ((bit + i) >> 3);
        for (; i + 8 <= count; i += 8, ++out) {
            uint64_t v;
            std::memcpy(&v, pixels + i, 8);
            if (!v)
                continue;
            // Each byte to 0 or 1, then the eight flags gathered into the top byte, first pixel highest.
            v |= v >> 4;
            // Bits shifted in from the next byte reach only the upper bits, which the mask drops.
            // A pixel of 0x40 travels from bit 6 to bit 2 to bit 0.
            v |= v >> 2;
            v |= v >> 1;
            // The product moves pixel k to bit 63 - k without carries, so pixels 1,0,0,0,0,0,0,1
            // give 0x81.
            v &= 0x0101010101010101ull;
            *out |= uint8_t((v * 0x8040201008040201ull) >> 56);
        }
    }
    for (; i < count; ++i)
        if (pixels[i])
            one(i);
}

qint64 firstInkedPixel(const uint8_t *pixels, qint64 count)
{
    qint64 i = 0;
    // Eight dots a step over blank runs.
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        std::memcpy(&v, pixels + i, 8);
        if (v)
            break;
    }
    for (; i < count; ++i)
        if (pixels[i])
            return i;
    return -1;
}

qint64 lastInkedPixel(const uint8_t *pixels, qint64 count)
{
    qint64 i = count;
    // Whole blocks are taken from the end, so the short rest lies at the start. With 20 pixels and
    // ink only at 3, two blank blocks bring i to 4 and the byte loop returns 3.
    for (; i >= 8; i -= 8) {
        uint64_t v;
        std::memcpy(&v, pixels + i - 8, 8);
        if (v)
            break;
    }
    while (i > 0)
        if (pixels[--i])
            return i;
    return -1;
}

MonochromeBitmap::MonochromeBitmap(qint64 width, qint64 height, qint64 trimOffsetX, qint64 trimOffsetY,
                                   std::vector<uint8_t> blackPixels)
    : m_width(width), m_height(height), m_trimOffsetX(trimOffsetX), m_trimOffsetY(trimOffsetY),
      m_pixels(std::move(blackPixels))
{
    // The check reads m_pixels because blackPixels has already been moved from.
    if (!sizeValid(m_width, m_height, m_pixels.size()))
        throw PrintEngineError::rasterizationFailed(kInvalidSize);
}

MonochromeBitmap MonochromeBitmap::rotated180() const
{
    // Reversing the whole array turns rows and columns at once: in a 3 × 2 bitmap the top left
    // dot, index 0, becomes index 5, the bottom right.
    std::vector<uint8_t> pixels(m_pixels.rbegin(), m_pixels.rend());
    return MonochromeBitmap(m_width, m_height, std::max<qint64>(0, m_trimOffsetX), std::max<qint64>(0, m_trimOffsetY),
                            std::move(pixels));
}

MonochromeBitmap MonochromeBitmap::mirroredHorizontally() const
{
    std::vector<uint8_t> pixels(m_pixels.size());
    for (qint64 y = 0; y < m_height; ++y) {
        const auto row = m_pixels.begin() + y * m_width;
        std::reverse_copy(row, row + m_width, pixels.begin() + y * m_width);
    }
    return MonochromeBitmap(m_width, m_height, std::max<qint64>(0, m_trimOffsetX), std::max<qint64>(0, m_trimOffsetY),
                            std::move(pixels));
}

MonochromeBitmap MonochromeBitmap::cropped(qint64 left, qint64 top, qint64 width, qint64 height) const
{
    // Comparing with m_width - width instead of adding left and width keeps huge arguments from
    // overflowing.
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || left > m_width - width || top > m_height - height)
        throw PrintEngineError::rasterizationFailed(kInvalidCrop);
    std::vector<uint8_t> pixels(size_t(width * height));
    for (qint64 i = 0; i < height; ++i) {
        const auto from = m_pixels.begin() + (top + i) * m_width + left;
        std::copy(from, from + width, pixels.begin() + i * width);
    }
    return MonochromeBitmap(width, height, 0, 0, std::move(pixels));
}

QByteArray MonochromeBitmap::packedBits(bool blackIsOne) const
{
    const qint64 bytesPerRow = (m_width + 7) / 8;
    // The rows must start as zeros because orPackedPixels only sets bits. A width of 10 takes two
    // bytes; ink in the first dot alone gives 80 00, or 7F FF with black as 0.
    QByteArray out(bytesPerRow * m_height, char(0x00));
    auto *data = reinterpret_cast<uint8_t *>(out.data());
    for (qint64 y = 0; y < m_height; ++y)
        orPackedPixels(data + y * bytesPerRow, 0, m_pixels.data() + y * m_width, m_width);
    // Black as 0: every bit turned, the padding of each row too (paper).
    if (!blackIsOne)
        for (char &byte : out)
            byte = char(~uint8_t(byte));
    return out;
}

QImage MonochromeBitmap::orderPreviewImage() const
{
    if (m_width <= 0 || m_height <= 0 || m_width > INT_MAX || m_height > INT_MAX)
        return {};
    QImage image(int(m_width), int(m_height), QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    for (qint64 y = 0; y < m_height; ++y) {
        // QImage pads its rows to four bytes, so each row is fetched by scanLine instead of
        // stepping by the width.
        uchar *line = image.scanLine(int(y));
        const uint8_t *src = m_pixels.data() + y * m_width;
        for (qint64 x = 0; x < m_width; ++x)
            line[x] = src[x] ? 0 : 255;
    }
    return image;
}
