#pragma once

// The texts made from failures and from text templates, each in one place.

#include <QString>
#include <QStringList>
#include <exception>

namespace AppText {
// A failure as text: an application error's user message, a strict JSON read's path and kind,
// another exception's own text; `unknown` for anything else and for no failure at all.
QString describe(const std::exception_ptr &error, const QString &unknown = {});

// The template with "{0}", "{1}"… replaced by the arguments, in one pass: a placeholder inside an
// argument stays as it is. A placeholder without an argument stays too.
QString fill(const QString &pattern, const QStringList &arguments);

// A merchant's or viewer's own text placed into a composed text that is translated when shown:
// the translator shows it exactly as written and never lets a template match inside it. The
// marks are the Unicode isolate characters, which draw nothing where a text is shown untranslated.
inline constexpr QChar verbatimOpen = QChar(0x2068);
inline constexpr QChar verbatimClose = QChar(0x2069);
QString verbatim(const QString &text);
} // namespace AppText
