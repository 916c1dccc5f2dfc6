import QtQuick
import QtQuick.Controls
import Nimbrel

// The filled confirm button of the application's dialogs, in the colour of its tone.
HoverButtonChrome {
    id: button
    property string tone: "primary"
    readonly property color toneColor: CorvaneTheme.toneColor(tone)

    radius: 10
    normalBackground: toneColor
    hoverBackground: CorvaneTheme.faded(toneColor, 0.88)
    pressedBackground: CorvaneTheme.faded(toneColor, 0.76)
    shadowColor: CorvaneTheme.faded(toneColor, 0.18)
    shadowRadius: 7
    shadowY: 4
    // Where a row is short of room its caller may let the title wrap instead of shrinking.
    property int maximumLines: 1
    implicitHeight: Math.max(38, Math.ceil(label.implicitHeight) + 8)
    // The title's natural width: the shrunk label's own would feed back into the layout.
    implicitWidth: Math.ceil(natural.advanceWidth) + 1 + leftPadding + rightPadding
    TextMetrics {
        id: natural
        font.pixelSize: 13
        font.weight: Font.DemiBold
        text: button.text
    }

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // One line shrinks to three quarters before it is cut; wrapped lines keep their size.
        maximumLineCount: button.maximumLines
        wrapMode: button.maximumLines > 1 ? Text.Wrap : Text.NoWrap
        fontSizeMode: button.maximumLines > 1 ? Text.FixedSize : Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideRight
    }
}
