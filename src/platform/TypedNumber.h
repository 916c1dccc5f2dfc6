#pragma once

#include "platform/InterfaceLanguage.h"

#include <QLocale>
#include <QString>
#include <optional>

// The one reader of numbers the merchant types (sizes, lengths), in the interface language: its
// decimal sign, its own digits or ASCII ones (full-width ones too), an optional sign, nothing else.
// A group separator is refused rather than skipped: in Indonesian "40,5" is 40.5, and "40.5" would
// otherwise silently become 405.
namespace TypedNumber {
// What an editor says when an entry cannot be read.
extern const QString unreadableMessage;

// None for an entry that is not such a number, is not finite, or has more than `maxDecimals`
// digits after the decimal sign.
std::optional<double> read(const QString &text, const QLocale &language = InterfaceLanguage::locale(),
                           int maxDecimals = 15);
// The value as the language writes it for the same fields: at most `decimals` digits after the
// decimal sign (every digit it takes with QLocale::FloatingPointShortest), trailing zeros dropped,
// no group separators.
QString text(double value, int decimals, const QLocale &language = InterfaceLanguage::locale());
} // namespace TypedNumber
