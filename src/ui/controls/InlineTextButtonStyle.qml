import QtQuick
import QtQuick.Controls
import Nimbrel

// A small tinted text or symbol button inside cards and dialogs.
HoverButtonChrome {
    id: button
    property color tint: CorvaneTheme.accent
    property string symbol

    radius: height / 2
    normalBackground: Qt.rgba(1, 1, 1, 0.001)
    hoverBackground: CorvaneTheme.controlHover
    pressedBackground: CorvaneTheme.accentSoft
    normalBorder: "transparent"
    hoverBorder: CorvaneTheme.faded(tint, 0.2)
    borderWidth: 0.8
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4

    contentItem: Item {
        implicitWidth: button.symbol !== "" ? symbolGlyph.implicitWidth : label.implicitWidth
        implicitHeight: button.symbol !== "" ? symbolGlyph.implicitHeight : label.implicitHeight
        SymbolImage {
            id: symbolGlyph
            anchors.centerIn: parent
            visible: button.symbol !== ""
            name: button.symbol
            color: button.tint
            font.pixelSize: 14
        }
        Text {
            id: label
            anchors.centerIn: parent
            visible: button.symbol === ""
            text: button.text
            textFormat: Text.PlainText
            color: button.tint
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}
