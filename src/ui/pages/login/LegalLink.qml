import QtQuick
import QtQuick.Controls
import Nimbrel

// A link to a legal document; disabled when the website is not configured.
Label {
    id: link
    property url target
    property bool linkEnabled: false
    signal activated()

    textFormat: Text.PlainText
    font.pixelSize: 12
    color: CorvaneTheme.accent
    opacity: linkEnabled ? 1 : 0.5
    MouseArea {
        anchors.fill: parent
        enabled: link.linkEnabled
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
