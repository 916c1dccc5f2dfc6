import QtQuick
import QtQuick.Controls
import Nimbrel

// The outlined secondary button, in the accent colour or, when destructive, in the danger colour.
HoverButtonChrome {
    id: button
    property bool destructive: false
    readonly property color tint: destructive ? CorvaneTheme.danger : CorvaneTheme.accent

    radius: 10
    normalBackground: CorvaneTheme.surface
    hoverBackground: destructive ? CorvaneTheme.faded(tint, 0.06) : CorvaneTheme.controlHover
    pressedBackground: destructive ? CorvaneTheme.faded(tint, 0.12) : CorvaneTheme.accentSoft
    normalBorder: CorvaneTheme.faded(tint, 0.3)
    hoverBorder: CorvaneTheme.faded(tint, 0.56)
    borderWidth: 1
    leftPadding: 14
    rightPadding: 14
    // Where a row is short of room its caller may let the title wrap instead of shrinking.
    property int maximumLines: 1
    implicitHeight: Math.max(34, Math.ceil(label.implicitHeight) + 8)
    // The title's natural width: the shrunk label's own would feed back into the layout.
    implicitWidth: Math.ceil(natural.advanceWidth) + 1 + leftPadding + rightPadding
    TextMetrics {
        id: natural
        font.pixelSize: 12
        font.weight: Font.DemiBold
        text: button.text
    }

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        color: button.tint
        font.pixelSize: 12
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: button.maximumLines
        wrapMode: button.maximumLines > 1 ? Text.Wrap : Text.NoWrap
        fontSizeMode: button.maximumLines > 1 ? Text.FixedSize : Text.HorizontalFit
        minimumPixelSize: 9
        elide: Text.ElideRight
    }
}
