import QtQuick
import QtQuick.Controls
import Nimbrel

// Shows the one toast of the toast centre, translated when shown.
Item {
    id: overlay
    objectName: "toastOverlay"

    Rectangle {
        id: bubble
        objectName: "toastBubble"
        visible: App.toast.hasToast
        opacity: visible ? 1 : 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 56
        width: Math.min(toastText.implicitWidth + 40, overlay.width - 48)
        height: toastText.implicitHeight + 22
        radius: 12
        color: App.toast.kind === "error" ? "#2b1d1a" : App.toast.kind === "success" ? "#173324" : "#1f2530"
        border.color: App.toast.kind === "error" ? CorvaneTheme.accent : "transparent"
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Label {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, overlay.width - 88)
            text: qsTr(App.toast.text)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.pixelSize: 13
        }
        MouseArea {
            anchors.fill: parent
            onClicked: App.toast.dismiss()
        }
    }
}
