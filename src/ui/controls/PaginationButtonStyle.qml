import QtQuick
import QtQuick.Controls
import Nimbrel

// A previous- or next-page button: an accent chevron in a small square.
HoverButtonChrome {
    id: button
    property bool compact: false
    property string symbol

    radius: 8
    normalBackground: CorvaneTheme.surface
    hoverBackground: CorvaneTheme.controlHover
    pressedBackground: CorvaneTheme.accentSoft
    normalBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.24)
    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.52)
    borderWidth: 1
    implicitWidth: compact ? 28 : 30
    implicitHeight: implicitWidth
    PlainToolTip.text: Accessible.name
    PlainToolTip.visible: hovered

    contentItem: SymbolImage {
        name: button.symbol
        color: CorvaneTheme.accent
        font.pixelSize: button.compact ? 11 : 12
        font.weight: Font.Medium
    }
}
