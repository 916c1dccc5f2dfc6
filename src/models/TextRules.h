#pragma once

// Text conventions shared by the comment rules: trimming, lower-casing, canonical equality,
// scalar and grapheme counts, decimal digits and the C-locale number reading.

#include <QString>
#include <QStringList>
#include <optional>

namespace TextRules {
// White space and line breaks removed at both ends.
QString trimmed(QStringView text);
// Full Unicode lower-case mapping, locale independent.
QString lower(QStringView text);
// Canonical composition, the form in which texts are compared.
QString canonical(QStringView text);
bool equal(QStringView a, QStringView b);
bool contains(QStringView haystack, QStringView needle);
// Unicode scalar values.
qsizetype scalarCount(QStringView text);
// User-perceived characters (extended grapheme clusters, segmented by ICU). The one place that
// cuts text into characters: counts, prefixes and removals by character all go through here.
QStringList graphemes(QStringView text);
// Offsets (UTF-16) just past each character, in order; the last one is the text's size.
QList<qsizetype> graphemeEnds(QStringView text);
qsizetype graphemeCount(QStringView text);
// UTF-16 length of the first `count` characters (the whole text when it has fewer).
qsizetype graphemePrefixLength(QStringView text, qsizetype count);
// Where ICU puts the boundaries of `unit` in `text`: UTF-16 offsets after the start, in order, the
// last one the text's size. Lines are broken as in `language` (its dictionary finds the words
// of a script written without spaces). Nothing when ICU cannot segment the text (no data, or
// offsets beyond its 32 bits).
enum class TextUnit { character, line };
std::optional<QList<qsizetype>> boundaries(QStringView text, TextUnit unit, const char *language = "");
// Any Unicode decimal digit.
bool hasDecimalDigit(QStringView text);
// Keycaps (a digit, "#" or "*", an optional emoji selector and the enclosing keycap U+20E3) as
// their own character: a text face has no keycap and draws the digit beside an empty box.
QString keycapsAsCharacters(QStringView text);
// A viewer's text as the merchant reads it: keycaps as their character, and the characters that
// show nothing and take no room (TextInk::takesNoRoom: zero-width marks, soft hyphens, variation
// selectors, direction controls, interlinear annotation marks; not the Hangul fillers, drawn as
// a gap) left out, except where they join or select an emoji. What a comment asks for is read from this text, so that
// "1<ZWSP>2号", shown as 12号, is never read as 1.
QString asRead(QStringView text);
// The text split at "/", ",", "，", "、", space, tab, CR and LF, empty pieces dropped.
QStringList numberPieces(QStringView text);
// The whole text read as a C-locale double, no leading white space; non-finite values are refused.
std::optional<double> finiteNumber(QStringView text);
// Optional sign and ASCII digits within 64 bits, nothing else (no trimming).
std::optional<qint64> wholeNumber(QStringView text);
// Shortest text that reads back as the same double.
QString shortestNumber(double value);
// The two bounds of a range text ("1~99", "3-9", "9—3"), as written, when the text is one.
std::optional<std::pair<QString, QString>> rangeBounds(QStringView text);
// The bounds of a range text read as finite numbers, lower first whichever way it was written.
std::optional<std::pair<double, double>> numericRange(QStringView text);
} // namespace TextRules
