import QtQuick
import QtQuick.Layouts
import Nimbrel

// An underlined tab; the underline marks the active one.
HoverButtonChrome {
    id: tab
    property bool active: false

    radius: 8
    normalBackground: Qt.rgba(1, 1, 1, 0.001)
    hoverBackground: active ? CorvaneTheme.accentSoft : CorvaneTheme.rowHover
    pressedBackground: CorvaneTheme.controlHover
    borderWidth: 0
    implicitHeight: 28
    implicitWidth: Math.max(72, label.implicitWidth + 16)

    contentItem: ColumnLayout {
        spacing: 5
        Text {
            id: label
            Layout.alignment: Qt.AlignHCenter
            text: tab.text
            textFormat: Text.PlainText
            color: tab.active ? CorvaneTheme.accent : CorvaneTheme.muted
            font.pixelSize: 12
            font.weight: tab.active ? Font.DemiBold : Font.Normal
        }
        Rectangle {
            objectName: "tabUnderline"
            Layout.fillWidth: true
            Layout.preferredHeight: 2
            color: tab.active ? CorvaneTheme.accent : "transparent"
        }
    }
}
