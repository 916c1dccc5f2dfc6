import QtQuick
import QtQuick.Controls
import Nimbrel

// One comment rule mode tab: an equal share of the row, 52 high, a bar along the bottom that is
// thick in the accent colour while active.
Button {
    id: button
    property bool active: false
    readonly property bool isHovered: hovered && enabled
    implicitHeight: 52
    hoverEnabled: true
    padding: 6
    checkable: false
    Accessible.role: Accessible.PageTab
    Accessible.selected: active
    HoverHandler {
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    background: Rectangle {
        color: button.active ? (button.isHovered ? CorvaneTheme.activeHover : SettingsPalette.surface)
                             : (button.isHovered ? CorvaneTheme.controlHover : SettingsPalette.background)
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: button.active ? 3 : 1
            color: button.active ? SettingsPalette.accent : SettingsPalette.border
        }
    }
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: button.active ? SettingsPalette.accent : SettingsPalette.muted
        font.pixelSize: 14
        font.weight: button.active ? Font.DemiBold : Font.Medium
        maximumLineCount: 1
        // A long translation shrinks a little before it is cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
