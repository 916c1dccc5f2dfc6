import QtQuick
import QtQuick.Controls
import Nimbrel

// An on/off option of the element inspector drawn as a chip with a check box symbol. A click only
// asks for the other value (`changeRequested`); the chip keeps showing `checked` as the page holds it.
HoverButtonChrome {
    id: chip
    property bool on: false
    signal changeRequested(bool value)

    radius: 7
    normalBackground: on ? CorvaneTheme.accent : Qt.rgba(241 / 255, 242 / 255, 245 / 255, 1)
    hoverBackground: on ? CorvaneTheme.accentHover : CorvaneTheme.controlHover
    normalBorder: on ? undefined : CorvaneTheme.border
    borderWidth: on ? 0 : 1
    leftPadding: 9
    rightPadding: 9
    implicitHeight: 28
    implicitWidth: Math.ceil(natural.advanceWidth) + 1 + leftPadding + rightPadding + 20
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.description: on ? qsTr("已开启") : qsTr("已关闭")
    TextMetrics {
        id: natural
        font.pixelSize: 12
        text: chip.text
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    onClicked: changeRequested(!on)

    contentItem: Row {
        spacing: 5
        SymbolImage {
            name: chip.on ? "checkmark.square.fill" : "square"
            color: chip.on ? "white" : CorvaneTheme.muted
            font.pixelSize: 14
            height: 18
        }
        Text {
            width: Math.max(0, Math.min(implicitWidth, chip.availableWidth - 20))
            height: 18
            text: chip.text
            textFormat: Text.PlainText
            color: chip.on ? "white" : CorvaneTheme.text
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 9
            elide: Text.ElideRight
        }
    }
}
