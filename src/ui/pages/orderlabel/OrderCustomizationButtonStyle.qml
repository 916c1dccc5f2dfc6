import QtQuick
import QtQuick.Controls
import Nimbrel

// The text buttons of the order label screens: filled accent for the main action, white with an
// accent outline for the others; the pointing hand while the pointer is over it.
HoverButtonChrome {
    id: button
    property bool primary: false
    property string symbol

    radius: 10
    normalBackground: primary ? CorvaneTheme.accent : CorvaneTheme.surface
    hoverBackground: primary ? CorvaneTheme.accentHover : CorvaneTheme.controlHover
    pressedBackground: primary ? CorvaneTheme.accentDark : CorvaneTheme.accentSoft
    normalBorder: primary ? undefined : CorvaneTheme.faded(CorvaneTheme.accent, 0.3)
    hoverBorder: primary ? undefined : CorvaneTheme.faded(CorvaneTheme.accent, 0.56)
    borderWidth: primary ? 0 : 1
    shadowColor: primary ? CorvaneTheme.accentShadow : "transparent"
    shadowRadius: primary ? 6 : 0
    shadowY: primary ? 3 : 0
    leftPadding: 12
    rightPadding: 12
    implicitHeight: 32
    implicitWidth: Math.ceil(natural.advanceWidth) + 1 + leftPadding + rightPadding
                   + (symbol !== "" ? 19 : 0)
    TextMetrics {
        id: natural
        font.pixelSize: 12
        font.weight: Font.DemiBold
        text: button.text
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    contentItem: Item {
        implicitHeight: 18
        Row {
            id: line
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 5
            SymbolImage {
                visible: button.symbol !== ""
                name: button.symbol
                color: button.primary ? "white" : CorvaneTheme.accent
                font.pixelSize: 14
                height: 18
            }
            Text {
                width: Math.min(implicitWidth, line.parent.width - (button.symbol !== "" ? 19 : 0))
                height: 18
                text: button.text
                textFormat: Text.PlainText
                color: button.primary ? "white" : CorvaneTheme.accent
                font.pixelSize: 12
                font.weight: Font.DemiBold
                verticalAlignment: Text.AlignVCenter
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                elide: Text.ElideRight
            }
        }
    }
}
