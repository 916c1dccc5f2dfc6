import QtQuick
import QtQuick.Controls
import Nimbrel

// The on/off switch of the order pages, small, without a visible caption: `label` is only its
// accessible name. A click only asks for the other value (`changeRequested`); the switch keeps showing
// `on` as the page holds it, so a refused change shows the kept value.
Switch {
    id: control
    property bool on: false
    property string label
    signal changeRequested(bool value)

    checked: on
    padding: 0
    implicitWidth: 32
    implicitHeight: 18
    Accessible.name: label
    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    onClicked: {
        const wanted = checked
        checked = Qt.binding(() => control.on)
        changeRequested(wanted)
    }
    // Disabled reads as its own state, not as "off": a hollow outlined track with a flat knob the
    // colour of the outline, in the accent's pale tint when the held value is on.
    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 18
        radius: 9
        color: control.enabled ? (control.on ? CorvaneTheme.accent : Qt.rgba(0.85, 0.86, 0.88, 1))
                               : (control.on ? CorvaneTheme.accentSoft : CorvaneTheme.background)
        border.width: control.enabled ? 0 : 1
        border.color: control.on ? CorvaneTheme.faded(CorvaneTheme.accent, 0.45) : CorvaneTheme.faded(CorvaneTheme.muted, 0.4)
        Rectangle {
            x: control.on ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: control.enabled ? "white" : parent.border.color
        }
    }
    contentItem: Item {}
}
