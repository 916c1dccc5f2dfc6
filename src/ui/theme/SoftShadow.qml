import QtQuick
import Nimbrel

// Rings of growing size stand in for a blurred shadow under the item this one covers; Qt Quick
// has no blur without an extra module.
Item {
    id: shadow

    property int rings: 7
    // How much wider and taller each ring is than the one inside it.
    property real step: 4
    property real offsetX: 0
    property real offsetY: 0
    // The covered item's corner radius; the rings round off around it.
    property real cornerRadius: 0
    // Each ring is drawn with a quarter of this colour's opacity.
    property color color: "transparent"
    // Outer rings fainter than inner ones; otherwise all alike.
    property bool tapered: true

    Repeater {
        model: shadow.rings
        Rectangle {
            required property int index
            readonly property real spread: shadow.step * (index + 1)
            x: shadow.offsetX - spread / 2
            y: shadow.offsetY - spread / 2
            width: shadow.width + spread
            height: shadow.height + spread
            radius: shadow.cornerRadius + spread / 2
            color: CorvaneTheme.faded(shadow.color,
                                      (shadow.tapered ? (shadow.rings - index) / shadow.rings : 1) / 4)
        }
    }
}
