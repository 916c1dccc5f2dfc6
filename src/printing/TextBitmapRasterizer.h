#pragma once

#include "printing/MonochromeBitmap.h"

#include <QString>
#include <cstdint>

class EmojiAtlas;

// Draws one line of text with the application's CJK faces and emoji tiles into a trimmed 1-bit bitmap.
// Glyphs are placed on a quarter-dot grid and taken from the process's glyph tile cache, so the same
// text always gives the same dots; calls may run on several threads at once.
struct TextBitmapRasterizer {
    uint8_t threshold = 190;
    qint64 padding = 4;
    // The atlas to take emoji tiles from; the shared one when null.
    const EmojiAtlas *atlas = nullptr;

    // Throws PrintEngineError::rasterizationFailed.
    MonochromeBitmap rasterize(const QString &text, qint64 fontDots, bool bold, bool mirror) const;

    // Largest em size drawn; bigger glyphs could never fit the bitmap limit anyway.
    static constexpr qint64 kMaxFontDots = 8192;
};
