#pragma once

// What viewers write reaches the merchant's screen, matching, history and labels. Every comment
// and name is bounded and cleaned here once, as it comes in from any platform.

#include <QString>

namespace ViewerText {
// UTF-16 code units. A comment is a line on a label; a name far less.
inline constexpr qsizetype maximumContentLength = 4000;
inline constexpr qsizetype maximumNameLength = 512;

// The text cut to at most `limit` code units, at the end of a user-perceived character; `cut` is
// set when anything was dropped.
QString capped(QStringView text, qsizetype limit, bool *cut = nullptr);
// The text without directional embeddings, overrides and isolates, which would otherwise turn
// the rest of the row around (a name reversing the comment after it).
QString withoutDirectionControls(QStringView text);
// True when nothing in the text would show: only zero-width, format, space and blank filler
// characters (or nothing at all).
bool isInvisible(QStringView text);

// A comment's text and a viewer's name as taken in: capped (the cut logged with the original
// size) and without direction controls.
QString intakeContent(QStringView text);
QString intakeName(QStringView text);
} // namespace ViewerText
