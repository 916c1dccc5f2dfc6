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
    // Tab reaches it with its ring; Space or Return opens it, as a click does.
    activeFocusOnTab: linkEnabled
    Accessible.role: Accessible.Link
    Accessible.name: text
    Keys.onPressed: (event) => {
        event.accepted = link.linkEnabled
                && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
        if (event.accepted)
            link.activated()
    }
    FocusRing {
        objectName: "legalLinkFocusRing"
        shown: link.activeFocus
        cornerRadius: 3
    }
    MouseArea {
        anchors.fill: parent
        enabled: link.linkEnabled
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
