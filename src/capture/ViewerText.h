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

// Who sent a text, in which live: a cut is logged once per live, viewer and field, so a viewer
// who keeps sending an endless name does not grow the log with every comment, even while
// another source takes comments between theirs.
struct IntakeSource {
    QStringView live;
    QStringView viewer;
};
// How many (viewer, field) cuts a live remembers; past it, one line says the rest go unlogged.
inline constexpr qsizetype maximumLoggedCutsPerLive = 2000;

// A comment's text and a viewer's name as taken in: capped (the cut logged with the field and the
// original size) and without direction controls. Without a source every cut is logged.
QString intakeContent(QStringView text, const IntakeSource *source = nullptr);
QString intakeName(QStringView text, const char *field = "Viewer name", const IntakeSource *source = nullptr);
} // namespace ViewerText
