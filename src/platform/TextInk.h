#pragma once

#include <QStringView>

// Whether a text draws anything: one answer for the labels (a value that draws nothing prints
// nothing and the label prints) and for the screen (a viewer name that shows nothing is replaced
// by the viewer's id), decided by what the label face and its fallbacks draw.
namespace TextInk {
// True when no character of the text draws ink: white space, controls, default-ignorable
// characters (zero-width marks, variation selectors, tag characters, the Hangul fillers), the
// interlinear annotation marks, and any character whose glyph, in the label face or the face it
// falls back to, has no outline (the braille blank, the object replacement character).
// An emoji counts as ink: labels draw it from their own bitmaps. Without a GUI application no
// face can be asked, and a character the properties above do not settle counts as ink.
// Each character is asked of the font once per process; thread-safe.
bool drawsNothing(QStringView text);

// The same for one code point.
bool drawsNothing(char32_t codePoint);

// True for a character that shows nothing and takes no room wherever it stands, so that what
// stands on either side of it reads as one: the default-ignorable characters (zero-width marks,
// soft hyphens, variation selectors, direction controls) but the Hangul fillers, which faces draw
// as a gap, and the interlinear annotation marks. A comment is read without them
// (TextRules::asRead), and each of them draws nothing: one rule for the list, the label and the
// decision.
bool takesNoRoom(char32_t codePoint);

// True when a viewer's name shows no name: it draws nothing, or what it draws are only marks
// with no character to sit on (accents or vowel signs alone, drawn as loose specks). Such a name
// is replaced by the viewer's id, on the list and the label alike.
bool showsNoName(QStringView text);
} // namespace TextInk
