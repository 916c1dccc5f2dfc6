import QtQuick
import Nimbrel

// The four bars of the live badge. Their phase comes from the clock, so every badge on screen
// moves in step; they stand still when the system asks for less motion.
Item {
    id: bars
    property bool reduceMotion: LivePageControls.reduceMotion
    // The tick's time in milliseconds since 1970; every badge reads the same clock.
    property real now: Date.now()
    // False when whoever holds the bars steps `now` itself.
    property bool ownClock: true
    // A few steps a second, and none while the bars cannot be seen.
    property int frameInterval: 125
    readonly property bool onScreen: bars.visible && bars.Window.visibility !== Window.Hidden
                                     && bars.Window.visibility !== Window.Minimized

    implicitWidth: 4 * 3 + 3 * 2
    implicitHeight: 8
    Accessible.ignored: true

    Timer {
        objectName: "barsClock"
        interval: bars.frameInterval
        repeat: true
        running: bars.ownClock && !bars.reduceMotion && bars.onScreen
        onTriggered: bars.now = Date.now()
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
                    yScale: LivePageControls.equalizerBarScale(index, bars.now, bars.reduceMotion)
                }
            }
        }
    }
}
