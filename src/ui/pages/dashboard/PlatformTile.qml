import QtQuick
import Nimbrel

// A platform's logo on its colour, or its symbol when there is no logo.
Rectangle {
    id: tile
    property url logo
    property string symbol
    property color foreground
    width: 28
    height: 28
    radius: 7
    Image {
        anchors.centerIn: parent
        width: 20
        height: 20
        visible: tile.logo.toString() !== ""
        source: tile.logo
        sourceSize: Qt.size(40, 40)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    SymbolImage {
        anchors.centerIn: parent
        visible: tile.logo.toString() === ""
        name: tile.symbol
        color: tile.foreground
        font.pixelSize: 12
    }
}
