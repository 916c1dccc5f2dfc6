import QtQuick
import Nimbrel

// The dashboard's empty box: a centred message (a Chinese source text).
Rectangle {
    id: box
    objectName: "dashboardEmptyState"
    property string text
    implicitHeight: 70
    radius: 10
    color: CorvaneTheme.background
    Text {
        anchors.centerIn: parent
        text: qsTr(box.text)
        textFormat: Text.PlainText
        color: CorvaneTheme.muted
        font.pixelSize: 12
    }
}
