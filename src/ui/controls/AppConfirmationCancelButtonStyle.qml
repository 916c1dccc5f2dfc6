import QtQuick
import QtQuick.Controls
import Nimbrel

// The outlined cancel button of the application's dialogs.
HoverButtonChrome {
    id: button
    radius: 10
    normalBackground: CorvaneTheme.surface
    hoverBackground: CorvaneTheme.controlHover
    pressedBackground: CorvaneTheme.accentSoft
    normalBorder: CorvaneTheme.border
    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.35)
    borderWidth: 1
    implicitHeight: 38

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: CorvaneTheme.text
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
