import QtQuick
import QtQuick.Layouts
import Nimbrel

// A picker card's name with the "正在使用" badge on the bound one.
RowLayout {
    id: title

    property string name
    property bool current: false
    property bool selected: false

    spacing: 8

    Text {
        Layout.fillWidth: true
        text: title.name
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: CorvaneTheme.text
    }
    Row {
        objectName: "currentBadge"
        visible: title.current
        spacing: 5
        opacity: title.selected ? 0.9 : 0.68
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 5
            height: 5
            radius: 2.5
            color: CorvaneTheme.accent
        }
        Text {
            text: qsTr("正在使用")
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: CorvaneTheme.accent
        }
    }
}
