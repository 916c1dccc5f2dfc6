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
// User-perceived characters (extended grapheme clusters).
QStringList graphemes(QStringView text);
// Any Unicode decimal digit.
bool hasDecimalDigit(QStringView text);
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
