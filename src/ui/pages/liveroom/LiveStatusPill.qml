import QtQuick
import Nimbrel

// A capsule label in one colour on a faint fill of it, with an optional dot.
Rectangle {
    id: pill
    property string title
    property color tone: CorvaneTheme.accent
    property bool showsDot: false

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: CorvaneTheme.faded(pill.tone, 0.12)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle {
            visible: pill.showsDot
            width: 6
            height: 6
            radius: 3
            color: pill.tone
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: qsTr(pill.title)
            textFormat: Text.PlainText
            color: pill.tone
            font.pixelSize: 12
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 9
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
