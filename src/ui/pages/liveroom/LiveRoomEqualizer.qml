import QtQuick
import Nimbrel

// The four bars of the live badge. Their phase comes from the clock, so every badge on screen
// moves in step; they stand still when the system asks for less motion.
Item {
    id: bars
    property bool reduceMotion: false
    property real phase: 0

    implicitWidth: 4 * 3 + 3 * 2
    implicitHeight: 8
    Accessible.ignored: true

    Timer {
        interval: 33
        repeat: true
        running: !bars.reduceMotion && bars.visible
        onTriggered: bars.phase = (Date.now() / 1000) * 2 * Math.PI / 0.9
    }
    Row {
        anchors.bottom: parent.bottom
        spacing: 2
        Repeater {
            model: 4
            Rectangle {
                required property int index
                width: 3
                height: 8
                radius: 1.5
                color: "white"
                anchors.bottom: parent.bottom
                transform: Scale {
                    origin.y: 8
                    yScale: 0.65 + 0.35 * Math.sin(index * Math.PI / 2 + (bars.reduceMotion ? 0 : bars.phase))
                }
            }
        }
    }
}
