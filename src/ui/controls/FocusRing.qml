import QtQuick
import Nimbrel

// Where the keyboard is: an accent ring just outside the control's shape, clear of a selected
// control's own accent border. Put it in the control and say when it shows (its `visualFocus`,
// so a click never shows it).
Rectangle {
    property bool shown: false
    property real cornerRadius: 10
    // The control's own fill: beside a fill close to the accent the ring takes a colour that
    // stands apart from it.
    property color beside: "transparent"
    objectName: "controlFocusRing"
    anchors.fill: parent
    anchors.margins: -3
    visible: shown
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: DesignRules.focusRingColor(beside, CorvaneTheme.surface, CorvaneTheme.accent, CorvaneTheme.text)
}
