import QtQuick
import Nimbrel

// A small bordered action button inside a card.
HoverButtonChrome {
    id: button
    radius: 8
    normalBackground: CorvaneTheme.surface
    hoverBackground: CorvaneTheme.controlHover
    pressedBackground: CorvaneTheme.accentSoft
    normalBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.35)
    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.56)
    borderWidth: 1
    leftPadding: 12
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: CorvaneTheme.accent
        font.pixelSize: 12
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
