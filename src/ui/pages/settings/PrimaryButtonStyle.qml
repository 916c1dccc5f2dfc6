import QtQuick
import Nimbrel

// The filled accent button of the settings pages' saves.
HoverButtonChrome {
    id: button
    radius: 10
    normalBackground: SettingsPalette.accent
    hoverBackground: CorvaneTheme.accentHover
    pressedBackground: CorvaneTheme.accentDark
    shadowColor: CorvaneTheme.faded(CorvaneTheme.accentShadow, pressed ? 0.5 : 0.8)
    shadowRadius: 5
    shadowY: 3
    leftPadding: 15
    rightPadding: 15
    topPadding: 8
    bottomPadding: 8
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
        font.weight: Font.DemiBold
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 9
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
