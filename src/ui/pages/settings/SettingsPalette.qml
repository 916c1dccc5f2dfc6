pragma Singleton
import QtQuick
import Nimbrel

// The settings pages' colours: the theme's, with the grouped background as the page background.
QtObject {
    readonly property color accent: CorvaneTheme.accent
    readonly property color accentSoft: CorvaneTheme.accentSoft
    readonly property color background: CorvaneTheme.groupedBackground
    readonly property color surface: CorvaneTheme.surface
    readonly property color border: CorvaneTheme.border
    readonly property color text: CorvaneTheme.text
    readonly property color muted: CorvaneTheme.muted
    readonly property color danger: CorvaneTheme.danger
}
