import QtQuick
import QtQuick.Controls

// The sign-in page's input look.
TextField {
    width: 350
    height: 46
    leftPadding: 14
    rightPadding: 14
    font.pixelSize: 14
    background: Rectangle {
        radius: 11
        color: Qt.rgba(1, 252 / 255, 248 / 255, 1)
        border.width: 1
        border.color: Qt.rgba(227 / 255, 214 / 255, 200 / 255, 1)
    }
}
