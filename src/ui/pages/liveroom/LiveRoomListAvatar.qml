import QtQuick
import Nimbrel

// A room's picture in the room list; a live room gets a breathing red ring and the live badge.
Item {
    id: avatar
    property string name
    property string initial
    property url pictureUrl
    property bool isLive: false
    property bool reduceMotion: LivePageControls.reduceMotion
    property bool pulsing: false

    implicitWidth: 52
    implicitHeight: 52
    // One element for assistive technology: the name, and that the room is live, in one label.
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr(LivePageControls.avatarAccessibleName(avatar.name, avatar.isLive))

    SequentialAnimation on pulsing {
        running: avatar.isLive && !avatar.reduceMotion
        loops: Animation.Infinite
        PropertyAction { value: true }
        PauseAnimation { duration: 680 }
        PropertyAction { value: false }
        PauseAnimation { duration: 680 }
    }
    onIsLiveChanged: if (!isLive) pulsing = false

    Rectangle {
        objectName: "liveRing"
        Accessible.ignored: true
        anchors.centerIn: parent
        width: 46
        height: 46
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: CorvaneTheme.faded(CorvaneTheme.danger, 0.72)
        scale: avatar.pulsing ? 1.12 : 0.96
        opacity: !avatar.isLive ? 0 : (avatar.pulsing ? 0.12 : 0.72)
        // Only the breathing is animated: a room that stops being live loses its ring at once.
        visible: avatar.isLive
        Behavior on scale { NumberAnimation { duration: 680; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 680; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        id: picture
        anchors.centerIn: parent
        width: 42
        height: 42
        radius: 10
        clip: true
        color: CorvaneTheme.accentSoft
        border.width: avatar.isLive ? 1.5 : 0
        border.color: CorvaneTheme.faded(CorvaneTheme.danger, 0.82)
        scale: avatar.isLive && avatar.pulsing ? 1.035 : 1
        Accessible.ignored: true
        Behavior on scale { NumberAnimation { duration: 680; easing.type: Easing.InOutQuad } }
        Text {
            Accessible.ignored: true
            anchors.centerIn: parent
            visible: image.status !== Image.Ready
            text: avatar.initial
            textFormat: Text.PlainText
            color: CorvaneTheme.accent
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        Image {
            id: image
            anchors.fill: parent
            source: avatar.pictureUrl
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
    }
    Rectangle {
        visible: avatar.isLive
        Accessible.ignored: true
        width: 28
        height: 16
        radius: 8
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -21
        color: CorvaneTheme.danger
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.92)
        LiveRoomEqualizer {
            anchors.centerIn: parent
            reduceMotion: avatar.reduceMotion
        }
    }
}
