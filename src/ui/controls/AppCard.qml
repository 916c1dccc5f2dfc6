import QtQuick
import Nimbrel

// The card surface of the pages: white, a 0.7-point outline in the border colour on the edge and a
// soft shadow. The same card serves where a page asks for a web card.
Item {
    id: card

    property real cornerRadius: 12

    SoftShadow {
        anchors.fill: parent
        rings: 3
        step: 2
        offsetY: 2
        cornerRadius: card.cornerRadius
        color: CorvaneTheme.shadowColor
    }
    Rectangle {
        anchors.fill: parent
        radius: card.cornerRadius
        color: CorvaneTheme.surface
    }
    // Stroked on the edge, half inside and half outside, after the clip.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -0.35
        radius: card.cornerRadius + 0.35
        color: "transparent"
        border.width: 0.7
        border.color: CorvaneTheme.border
        z: 1
    }
}
