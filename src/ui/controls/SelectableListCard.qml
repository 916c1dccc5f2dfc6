import QtQuick
import Nimbrel

// A selectable list row: white with a thin border, a soft accent fill and a 2-point accent border
// when selected.
HoverRow {
    radius: 10
    normalBackground: CorvaneTheme.surface
    hoverBackground: CorvaneTheme.rowHover
    activeBackground: CorvaneTheme.accentSoft
    activeHoverBackground: CorvaneTheme.activeHover
    normalBorder: active ? CorvaneTheme.accent : CorvaneTheme.border
    activeBorder: CorvaneTheme.accent
    hoverBorder: active ? CorvaneTheme.accent : CorvaneTheme.faded(CorvaneTheme.accent, 0.55)
    borderWidth: active ? 2 : 1
}
