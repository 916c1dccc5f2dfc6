import QtQuick
import QtQuick.Shapes
import Nimbrel

// The selection mark in a selected card's top-left corner: an accent triangle with a check.
Item {
    id: mark
    property real size: 38
    width: size
    height: size
    Shape {
        anchors.fill: parent
        ShapePath {
            fillColor: SettingsPalette.accent
            strokeColor: "transparent"
            startX: 0; startY: 0
            PathLine { x: mark.size; y: 0 }
            PathLine { x: 0; y: mark.size }
            PathLine { x: 0; y: 0 }
        }
    }
    SymbolImage {
        x: mark.size <= 30 ? 4 : 6
        y: mark.size <= 30 ? 4 : 5
        name: "checkmark"
        color: "white"
        font.pixelSize: mark.size <= 30 ? 9 : 11
        font.bold: true
    }
}
