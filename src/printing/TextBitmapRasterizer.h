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

    // One line as a label prints it in `room` dots right of its origin: at `fontDots` when it fits;
    // else smaller, down to readableFloorDots(dpi); else cut at that size after the last whole
    // character (grapheme) that fits, with an ellipsis. A line on a label `labelWidth` dots wide
    // is drawn whole at its size only when it could fit there, so a long text costs no more than
    // what shows. Throws PrintEngineError::rasterizationFailed.
    struct FittedLine {
        MonochromeBitmap bitmap;
        qint64 fontDots = 1;
        // Drawn whole at the asked size.
        bool asAsked = true;
        // The characters drawn: the text, or its head and an ellipsis.
        QString text;
    };
    FittedLine fit(const QString &text, qint64 fontDots, bool bold, bool mirror, qint64 room, qint64 labelWidth,
                   qint64 dpi) const;
    // Whether fit() tries the text whole at its size first.
    static bool triesWhole(const QString &text, qint64 fontDots, qint64 labelWidth);
    // The smallest em a long value shrinks to: 2 mm, and never below the 16 dots on which a CJK
    // glyph stays legible.
    static qint64 readableFloorDots(qint64 dpi);

    // Largest em size drawn; bigger glyphs could never fit the bitmap limit anyway.
    static constexpr qint64 kMaxFontDots = 8192;
};
