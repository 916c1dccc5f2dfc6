import QtQuick
import Nimbrel

// Where the keyboard is: an accent ring just outside the control's shape, clear of a selected
// control's own accent border. Put it in the control and say when it shows (its `visualFocus`,
// so a click never shows it).
Rectangle {
    property bool shown: false
    property real cornerRadius: 10
    objectName: "controlFocusRing"
    anchors.fill: parent
    anchors.margins: -3
    visible: shown
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: CorvaneTheme.accent
}
