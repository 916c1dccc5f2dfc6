import QtQuick
import QtQuick.Controls
import Nimbrel

// The text field of the pages: no system bezel, a light grey fill and a thin rounded border.
TextField {
    // A fixed width when given; otherwise the field stretches like any other.
    property var fixedWidth: undefined

    width: fixedWidth !== undefined ? fixedWidth : implicitWidth
    leftPadding: 10
    rightPadding: 10
    topPadding: 7
    bottomPadding: 7
    implicitHeight: Math.max(34, contentHeight + topPadding + bottomPadding)
    font.pixelSize: 13
    color: CorvaneTheme.text
    placeholderTextColor: CorvaneTheme.muted
    background: Rectangle {
        radius: 10
        color: Qt.rgba(250 / 255, 250 / 255, 250 / 255, 1)
        border.width: 1
        border.color: CorvaneTheme.border
    }
}
