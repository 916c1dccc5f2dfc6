import QtQuick
import QtQuick.Controls
import Nimbrel

// One card of the pickers: the highlighted card is filled and outlined in the accent colour with
// a check in its corner, the bound one faintly so; the content goes inside.
AbstractButton {
    id: card

    property bool current: false
    property bool selected: false
    default property alias content: body.data

    readonly property color fill: selected ? CorvaneTheme.accentSoft
                                           : current ? CorvaneTheme.faded(CorvaneTheme.accentSoft, 0.38) : CorvaneTheme.surface
    readonly property color outline: selected ? CorvaneTheme.accent
                                              : current ? CorvaneTheme.faded(CorvaneTheme.accent, 0.24) : CorvaneTheme.border

    hoverEnabled: true
    // The style presses on Space only.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 12
        color: card.fill
        border.color: card.outline
        border.width: card.selected ? 2 : 1
        // Where the keyboard is, outside the highlighted card's own accent border; a click never
        // shows it.
        FocusRing {
            shown: card.visualFocus
            cornerRadius: 12
        }
    }
    contentItem: Item {
        id: body
        clip: true
    }
    // The check in the top-leading corner of the highlighted card: the half of a square turned a
    // quarter that lies inside the corner.
    Item {
        objectName: "pickerCardCheck"
        visible: card.selected
        width: 38
        height: 38
        clip: true
        enabled: false
        Rectangle {
            width: 38 * Math.SQRT2
            height: width
            x: -width / 2
            y: -height / 2
            rotation: 45
            color: CorvaneTheme.accent
        }
        SymbolImage {
            x: 6
            y: 5
            name: "checkmark"
            font.pixelSize: 11
            font.bold: true
            color: "white"
        }
    }
}
