import QtQuick
import Nimbrel

// The selection mark in a selected card's top-left corner: an accent triangle with a check.
// The triangle is a square turned about the corner and cut by the mark's own box: a plain clip
// that every scene graph backend honours, so the mark never shows outside a scrolling area that
// cuts the card.
Item {
    id: mark
    property real size: 38
    width: size
    height: size
    clip: true
    Rectangle {
        objectName: "cornerMarkFill"
        // Its corners lie on the axes at `size` from the mark's corner: the edge between them
        // joins (size, 0) and (0, size).
        width: mark.size * Math.SQRT2
        height: width
        x: -width / 2
        y: -height / 2
        rotation: 45
        antialiasing: true
        color: SettingsPalette.accent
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
