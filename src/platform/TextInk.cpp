#include "TextInk.h"

#include "BundledFonts.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <array>
#include <atomic>
#include <unicode/uchar.h>

namespace {
constexpr char32_t kLastCodePoint = 0x10FFFF;
// The braille pattern without dots: a symbol that every face draws blank.
constexpr char32_t kBrailleBlank = 0x2800;
// The interlinear annotation anchor, separator and terminator: they mark up text, they show none.
constexpr char32_t kFirstAnnotationMark = 0xFFF9;
constexpr char32_t kLastAnnotationMark = 0xFFFB;
// Large enough that a stroke of any glyph covers whole pixels of its outline.
constexpr int kProbePixels = 64;

// Two bits a code point, set once each: whether the face was asked, and whether it drew nothing.
// Zero until written, so only the pages of characters actually met are ever touched.
constexpr uint8_t kAsked = 1;
constexpr uint8_t kBlank = 2;
std::array<std::atomic<uint8_t>, (kLastCodePoint + 1) / 4> g_answers;

enum class Settled { ink, nothing, askFace };

Settled byProperties(char32_t c)
{
    if (c >= 0x21 && c <= 0x7E)
        return Settled::ink;
    const auto u = UChar32(c);
    if (QChar::isSpace(c) || c == kBrailleBlank || u_charType(u) == U_CONTROL_CHAR || TextInk::takesNoRoom(c)
        || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return Settled::nothing;
    // Labels draw emoji from their own bitmaps (or a mark for one they lack), not from a face.
    if (u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION) || u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC))
        return Settled::ink;
    return Settled::askFace;
}

// An outline is what the label rasterizer fills: a glyph without one leaves the label blank.
bool glyphDraws(const QRawFont &font, quint32 glyph)
{
    const QRectF bounds = font.pathForGlyph(glyph).boundingRect();
    return bounds.width() > 0 && bounds.height() > 0;
}

// The character alone, laid out as the label rasterizer lays out a line: the label face, and
// whatever face Qt falls back to for a character it lacks.
bool faceDrawsNothing(char32_t c)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), BundledFonts::labelFont(kProbePixels, false));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return false;
    for (const QGlyphRun &run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyphDraws(font, glyph))
                return false;
        }
    }
    return true;
}
} // namespace

namespace TextInk {

bool takesNoRoom(char32_t c)
{
    if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0)
        return false;
    if (c >= kFirstAnnotationMark && c <= kLastAnnotationMark)
        return true;
    return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool drawsNothing(char32_t c)
{
    if (c > kLastCodePoint)
        return false;
    switch (byProperties(c)) {
    case Settled::ink:
        return false;
    case Settled::nothing:
        return true;
    case Settled::askFace:
        break;
    }
    std::atomic<uint8_t> &cell = g_answers[c / 4];
    const int shift = int(c % 4) * 2;
    const uint8_t known = uint8_t(cell.load(std::memory_order_relaxed) >> shift) & 3;
    if (known & kAsked)
        return known & kBlank;
    // Faces need the GUI application; without one the text is taken as drawn.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const bool blank = faceDrawsNothing(c);
    cell.fetch_or(uint8_t((kAsked | (blank ? kBlank : 0)) << shift), std::memory_order_relaxed);
    return blank;
}

namespace {
// True when every character of the text (a pair of surrogates read as one) passes `blank`; a lone
// surrogate draws as the replacement character.
template <typename Blank>
bool everyCharacter(QStringView text, Blank blank)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return false;
        }
        if (!blank(c))
            return false;
    }
    return true;
}
} // namespace

bool drawsNothing(QStringView text)
{
    return everyCharacter(text, [](char32_t c) { return drawsNothing(c); });
}

bool showsNoName(QStringView text)
{
    return everyCharacter(text, [](char32_t c) { return QChar::isMark(c) || drawsNothing(c); });
}

} // namespace TextInk
