import QtQuick
import Nimbrel

// A small capsule beside a section heading ("必选", "已选择", "待选择", "可选").
Rectangle {
    id: badge
    property string text
    property color textColor: SettingsPalette.muted
    implicitWidth: label.implicitWidth + 16
    implicitHeight: 24
    radius: height / 2
    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, badge.width - 16)
        text: qsTr(badge.text)
        textFormat: Text.PlainText
        color: badge.textColor
        font.pixelSize: 11
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
}
