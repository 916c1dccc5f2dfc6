import QtQuick
import Nimbrel

// The tall settings button beside a room of the room list.
HoverButtonChrome {
    id: button
    property string symbol: "gearshape"

    implicitWidth: 42
    implicitHeight: 66
    radius: 12
    normalBackground: CorvaneTheme.surface
    hoverBackground: CorvaneTheme.accentSoft
    pressedBackground: CorvaneTheme.activeHover
    normalBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.42)
    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.72)
    pressedBorder: CorvaneTheme.accent
    borderWidth: 1
    contentItem: SymbolImage {
        name: button.symbol
        color: CorvaneTheme.accent
        font.pixelSize: 19
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
