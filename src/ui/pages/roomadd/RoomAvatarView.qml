import QtQuick
import Nimbrel

// A room's picture: the server's picture filling the square (cropped to keep its proportions),
// decoded at the shown size; while it loads, and when it fails or the address is not a web one,
// the letter of the room's platform.
Item {
    id: avatar
    objectName: "roomAvatar"
    property string roomUrl
    property var liveType
    property real size: 42
    property real cornerRadius: 10
    // The colour the tile sits on.
    property color backdrop: CorvaneTheme.surface
    readonly property url pictureUrl: RoomAvatarRules.pictureUrl(avatar.roomUrl)
    readonly property bool showsPicture: picture.status === Image.Ready

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Rectangle {
        id: tile
        anchors.fill: parent
        radius: avatar.cornerRadius
        color: CorvaneTheme.accentSoft
        Text {
            objectName: "roomAvatarLetter"
            anchors.centerIn: parent
            visible: !avatar.showsPicture
            text: RoomAvatarRules.letter(avatar.liveType)
            textFormat: Text.PlainText
            color: CorvaneTheme.accent
            font.pixelSize: 18
            font.bold: true
        }
        Image {
            id: picture
            objectName: "roomAvatarImage"
            anchors.fill: parent
            source: avatar.pictureUrl
            sourceSize: Qt.size(avatar.size * Screen.devicePixelRatio, avatar.size * Screen.devicePixelRatio)
            fillMode: Image.PreserveAspectCrop
            clip: true
            asynchronous: true
            cache: false
            visible: avatar.showsPicture
        }
    }
    // Rounds the picture's corners: a ring in the colour behind the tile covers what lies outside
    // the rounded square.
    Rectangle {
        visible: avatar.showsPicture && avatar.cornerRadius > 0
        anchors.fill: parent
        anchors.margins: -avatar.cornerRadius
        radius: 2 * avatar.cornerRadius
        color: "transparent"
        border.width: avatar.cornerRadius
        border.color: avatar.backdrop
    }
}
