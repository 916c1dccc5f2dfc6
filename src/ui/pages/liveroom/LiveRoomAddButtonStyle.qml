import QtQuick
import QtQuick.Controls
import Nimbrel

// The full-width accent button that adds a room.
MacHoverButtonChrome {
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
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 7
            BusyIndicator {
                visible: button.busy
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            SymbolImage {
                visible: !button.busy
                name: button.symbol
                color: "white"
                font.pixelSize: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.label
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
