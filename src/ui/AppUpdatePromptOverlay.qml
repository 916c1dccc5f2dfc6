import QtQuick
import Nimbrel

// The place of the update prompt above the pages. Until the updater is built its service never
// offers a prompt, so this layer shows nothing and lets every click through.
Item {
    id: overlay
    objectName: "updatePromptOverlay"
    z: 19000

    readonly property bool showing: MacAppUpdateService.prompt !== undefined && MacAppUpdateService.prompt !== null

    Rectangle {
        objectName: "updatePromptBackdrop"
        anchors.fill: parent
        visible: overlay.showing
        color: Qt.rgba(0, 0, 0, 0.3)
        MouseArea {
            anchors.fill: parent
        }
    }
}
