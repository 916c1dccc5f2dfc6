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
    // The pulse runs only while it can be seen, and a few frames a second: drawn at the display's
    // rate the 52-point avatar kept the whole window redrawing for as long as a room was live.
    readonly property bool onScreen: avatar.visible && avatar.Window.visibility !== Window.Hidden
                                     && avatar.Window.visibility !== Window.Minimized
    readonly property bool pulsing: avatar.isLive && !avatar.reduceMotion && avatar.onScreen
    // Milliseconds between two drawn steps of the pulse and the badge's bars.
    property int frameInterval: 125
    // The clock of the last step (milliseconds since 1970); the bars read it too, so both move together.
    property real now: Date.now()
    // 0 at rest (ring small and strong), 1 at full breath (ring wide and faint).
    readonly property real breath: avatar.pulsing ? avatar.breathAt(avatar.now) : 0

    implicitWidth: 52
    implicitHeight: 52
    // One element for assistive technology: the name, and that the room is live, in one label.
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr(LivePageControls.avatarAccessibleName(avatar.name, avatar.isLive))

    // 0.68 s out and 0.68 s back, eased in and out at both ends.
    function breathAt(milliseconds) {
        const half = 680
        const t = ((milliseconds % (2 * half)) + 2 * half) % (2 * half)
        const x = t < half ? t / half : 2 - t / half
        return x < 0.5 ? 2 * x * x : 1 - Math.pow(-2 * x + 2, 2) / 2
    }

    Timer {
        objectName: "pulseClock"
        interval: avatar.frameInterval
        repeat: true
        running: avatar.pulsing
        triggeredOnStart: true
        onTriggered: avatar.now = Date.now()
    }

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
        scale: 0.96 + (1.12 - 0.96) * avatar.breath
        opacity: !avatar.isLive ? 0 : 0.72 + (0.12 - 0.72) * avatar.breath
        // A room that stops being live loses its ring at once.
        visible: avatar.isLive
    }
    Rectangle {
        id: picture
        objectName: "livePicture"
        anchors.centerIn: parent
        width: 42
        height: 42
        radius: 10
        clip: true
        color: CorvaneTheme.accentSoft
        border.width: avatar.isLive ? 1.5 : 0
        border.color: CorvaneTheme.faded(CorvaneTheme.danger, 0.82)
        scale: 1 + 0.035 * avatar.breath
        Accessible.ignored: true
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
        // Web addresses only, decoded at the shown size; anything else keeps the initial.
        Image {
            id: image
            anchors.fill: parent
            source: RoomAvatarRules.pictureUrl(avatar.pictureUrl.toString())
            sourceSize: Qt.size(42 * Screen.devicePixelRatio, 42 * Screen.devicePixelRatio)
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
            // Stepped by the avatar's clock: one redraw a step for the ring and the bars together.
            ownClock: false
            now: avatar.now
        }
    }
}
