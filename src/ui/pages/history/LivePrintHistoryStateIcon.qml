import QtQuick
import Nimbrel

// A history state as a coloured symbol of `size` × `size`; the views that use it supply the text.
// "cancelled" is an order called off before printing: not printed, and no rule's doing; nor are
// "label_exists" (its label printed before) and "manual_printed" (printed by hand).
Item {
    id: icon
    property string state: "unknown"
    property real size: 16

    // sRGB 206/59/59: the blocked sign of a skipped comment; red belongs to it alone.
    readonly property color blockedColor: Qt.rgba(206 / 255, 59 / 255, 59 / 255, 1)
    // Until the theme carries a success colour.
    readonly property color successColor: Qt.rgba(52 / 255, 168 / 255, 83 / 255, 1)
    readonly property color warningColor: Qt.rgba(1, 149 / 255, 0, 1)
    readonly property color color: state === "sent" ? successColor
                                  : state === "skipped" ? blockedColor
                                  : state === "waiting" ? CorvaneTheme.accent
                                  : state === "failed" || state === "label_exists" || state === "manual_printed"
                                    ? CorvaneTheme.muted
                                  : warningColor
    readonly property string symbol: state === "sent" ? "checkmark.circle.fill"
                                   : state === "waiting" ? "clock"
                                   : state === "failed" ? "xmark.circle.fill"
                                   : state === "cancelled" ? "stop.circle.fill"
                                   : state === "label_exists" ? "tag.fill"
                                   : state === "manual_printed" ? "printer.fill"
                                   : state === "unknown" ? "exclamationmark.triangle.fill" : ""

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    SymbolImage {
        anchors.centerIn: parent
        visible: icon.state !== "skipped"
        name: icon.symbol
        color: icon.color
        font.pixelSize: icon.size
        font.weight: Font.DemiBold
    }

    // The blocked sign: a filled circle, a white ring and a white bar, all centred.
    Item {
        objectName: "blockedSign"
        anchors.fill: parent
        visible: icon.state === "skipped"
        readonly property real unit: icon.size / 28

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: icon.color
        }
        Rectangle {
            objectName: "blockedRing"
            anchors.fill: parent
            anchors.margins: 1.625 * parent.unit
            radius: width / 2
            color: "transparent"
            border.color: "white"
            border.width: 1.25 * parent.unit
        }
        Rectangle {
            objectName: "blockedBar"
            anchors.centerIn: parent
            width: 16 * parent.unit
            height: 5 * parent.unit
            radius: parent.unit
            color: "white"
        }
    }
}
