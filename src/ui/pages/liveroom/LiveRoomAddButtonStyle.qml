import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Nimbrel

// The full-width accent button that adds a room.
HoverButtonChrome {
    id: button
    property string symbol: "plus"
    property string label
    property bool busy: false

    implicitHeight: 40
    radius: 10
    normalBackground: CorvaneTheme.accent
    hoverBackground: CorvaneTheme.accentDark
    pressedBackground: CorvaneTheme.accentDark
    shadowColor: CorvaneTheme.accentShadow
    shadowRadius: 6
    shadowY: 3
    TextMetrics {
        id: natural
        font.pixelSize: 14
        font.weight: Font.DemiBold
        text: button.label
    }
    // The title takes what the symbol leaves: it shrinks to 75 % of its size, then truncates.
    contentItem: Item {
        RowLayout {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 16)
            spacing: 7
            BusyIndicator {
                visible: button.busy
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                Layout.alignment: Qt.AlignVCenter
            }
            SymbolImage {
                visible: !button.busy
                name: button.symbol
                color: "white"
                font.pixelSize: 16
                Layout.alignment: Qt.AlignVCenter
            }
            Text {
                text: button.label
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                Layout.alignment: Qt.AlignVCenter
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(natural.advanceWidth) + 1
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 11
                elide: Text.ElideRight
            }
        }
    }
}
