import QtQuick
import Nimbrel

// A round icon button in a tint: the print history button, the toolbar's preferences button and
// the close marks of the page's dialogs.
HoverButtonChrome {
    id: button
    property color tint: CorvaneTheme.accent
    property string symbol

    implicitWidth: 32
    implicitHeight: 32
    radius: width / 2
    normalBackground: CorvaneTheme.accentSoft
    hoverBackground: CorvaneTheme.activeHover
    pressedBackground: CorvaneTheme.faded(CorvaneTheme.accentSoft, 0.75)
    normalBorder: "transparent"
    hoverBorder: CorvaneTheme.faded(button.tint, 0.24)
    borderWidth: 0.8
    contentItem: SymbolImage {
        name: button.symbol
        color: button.tint
        font.pixelSize: 17
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
