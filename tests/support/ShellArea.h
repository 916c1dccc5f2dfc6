#pragma once

// The room the main window gives what it shows, at the window sizes every page is drawn at: the
// window's menu bar takes its top, the shell's sidebar and top bar take their part of the rest.
// A page drawn for a fit check gets exactly this room; tst_ui draws the real main window with the
// signed-in shell and checks that its page host has this size in every language.

#include "app/WindowGeometry.h"

#include <QList>
#include <QPoint>
#include <QSize>

namespace ShellArea {

// The window's own menu bar above its content.
inline constexpr int menuBarHeight = 40;
inline constexpr int sidebarWidth = 252;
inline constexpr int topBarHeight = 64;

inline constexpr QSize smallestWindow = WindowGeometry::minimumSize;
inline constexpr QSize defaultWindow = WindowGeometry::preferredSize;
// The two sizes every page is checked at.
inline const QList<QSize> windows{smallestWindow, defaultWindow};

// What the menu bar leaves of a window: the root view, or the capture console as the whole content.
constexpr QSize content(QSize window) { return {window.width(), window.height() - menuBarHeight}; }
// Where the routed page lies in that content, and its size.
inline constexpr QPoint pageOrigin{sidebarWidth, topBarHeight};
constexpr QSize page(QSize window) { return {window.width() - sidebarWidth, window.height() - menuBarHeight - topBarHeight}; }

} // namespace ShellArea
