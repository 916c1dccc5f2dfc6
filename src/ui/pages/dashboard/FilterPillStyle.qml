import QtQuick
import Nimbrel

// A capsule choice, such as the trend card's quick ranges.
HoverButtonChrome {
    id: pill
    property bool active: false

    radius: height / 2
    normalBackground: active ? CorvaneTheme.accent : CorvaneTheme.accentSoft
    hoverBackground: active ? CorvaneTheme.accentHover : CorvaneTheme.activeHover
    pressedBackground: active ? CorvaneTheme.accentDark : CorvaneTheme.faded(CorvaneTheme.accentSoft, 0.7)
    normalBorder: active ? "transparent" : CorvaneTheme.faded(CorvaneTheme.accent, 0.12)
    hoverBorder: active ? "transparent" : CorvaneTheme.faded(CorvaneTheme.accent, 0.32)
    borderWidth: 0.8
    leftPadding: 11
    rightPadding: 11
    topPadding: 6
    bottomPadding: 6

    contentItem: Text {
        text: pill.text
        textFormat: Text.PlainText
        color: pill.active ? "white" : CorvaneTheme.accent
        font.pixelSize: 12
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
