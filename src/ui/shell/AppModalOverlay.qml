import QtQuick
import Nimbrel

// A page's own dialog: a card over a dimmed backdrop. Put it in the page and give it the card's
// content; `presented` is the page's flag, only read here: a backdrop click asks the page to close
// (`dismissRequested`). Closed, it takes no clicks.
Item {
    id: modal
    objectName: "appModalOverlay"
    z: 10000

    property bool presented: false
    property bool dismissOnBackdrop: true
    signal dismissRequested()
    default property alias content: card.data

    anchors.fill: parent
    enabled: presented
    opacity: presented ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: CorvaneTheme.overlayDuration; easing.type: Easing.OutCubic } }

    Rectangle {
        objectName: "modalBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.3)
        // The click never reaches the page below, whether it closes the modal or not.
        MouseArea {
            anchors.fill: parent
            onClicked: if (modal.dismissOnBackdrop) modal.dismissRequested()
        }
    }
    Item {
        anchors.centerIn: parent
        width: card.width
        height: card.height
        scale: modal.presented ? 1 : 0.96
        Behavior on scale { NumberAnimation { duration: CorvaneTheme.overlayDuration; easing.type: Easing.OutCubic } }
        SoftShadow {
            anchors.fill: parent
            offsetY: 12
            cornerRadius: 16
            color: Qt.rgba(0, 0, 0, 0.18)
        }
        Rectangle {
            id: card
            objectName: "modalCard"
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            width: implicitWidth
            height: implicitHeight
            radius: 16
            clip: true
            color: CorvaneTheme.surface
            MouseArea {
                anchors.fill: parent
                z: -1
            }
        }
        Rectangle {
            anchors.fill: card
            anchors.margins: -0.5
            radius: 16.5
            color: "transparent"
            border.width: 1
            border.color: CorvaneTheme.border
        }
    }
}
