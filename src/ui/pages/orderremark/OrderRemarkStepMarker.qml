import QtQuick
import Nimbrel

// A step's round marker: its number, or a check mark once done.
Rectangle {
    property int number: 1
    property bool complete: false
    width: 30
    height: 30
    radius: 15
    color: complete ? CorvaneTheme.success : CorvaneTheme.accent
    SymbolImage {
        anchors.centerIn: parent
        visible: parent.complete
        name: "checkmark"
        color: "white"
        font.pixelSize: 12
    }
    Text {
        anchors.centerIn: parent
        visible: !parent.complete
        text: parent.number
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13
        font.bold: true
    }
}
