import QtQuick
import Nimbrel

// What a list shows when it has nothing to show: a symbol and a short message (Chinese source).
Rectangle {
    id: panel
    property string text
    property string icon: "tray"

    implicitHeight: 160
    height: Math.max(160, implicitHeight)
    radius: 12
    color: CorvaneTheme.faded(CorvaneTheme.groupedBackground, 0.7)

    Column {
        anchors.centerIn: parent
        spacing: 10
        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            name: panel.icon
            color: CorvaneTheme.faded(CorvaneTheme.muted, 0.55)
            font.pixelSize: 30
        }
        Text {
            objectName: "emptyPanelText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr(panel.text)
            textFormat: Text.PlainText
            color: CorvaneTheme.faded(CorvaneTheme.text, 0.72)
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
