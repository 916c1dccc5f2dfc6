#pragma once

#include <QString>
#include <chrono>

class QQmlEngine;
class QQuickWindow;
class QWindow;

// The small window that says quitting saves and how long it may still take. Each text is drawn
// before the call returns: the last one is set as the process ends, when no event loop runs again
// to draw it, and a note still counting down read as an application that hung.
namespace QuitProgressNote {
// How long one text waits for its frame at most.
inline constexpr std::chrono::milliseconds frameBound{500};
// Shows `text` (an empty one closes the note), centred over `over`, the window it speaks for, as
// its transient; over the middle of the screen while that window is not shown.
void show(QQmlEngine &engine, const QString &text, QWindow *over = nullptr);
// The note's window while it exists, for tests.
QQuickWindow *window();
} // namespace QuitProgressNote
