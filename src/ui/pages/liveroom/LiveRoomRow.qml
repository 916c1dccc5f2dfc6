import QtQuick
import QtQuick.Controls
import Nimbrel

// One room of the room list: the select button with the avatar, name and handle, and while the
// pointer is over the row its settings button.
Item {
    id: row
    required property int index
    required property string roomId
    required property string displayName
    required property string subtitle
    required property string initial
    required property string roomUrl
    required property string hoverKey
    required property bool isSelected
    required property bool isLive
    required property bool nameless
    // A nameless room's placeholder is shown in the merchant's language; a room's own name as it is.
    readonly property string shownName: nameless ? qsTr(displayName) : displayName
    property LiveRoomViewModel viewModel
    readonly property bool hovered: viewModel !== null && viewModel.hoveredRoomKey === hoverKey
    signal settingsRequested(int index)

    implicitHeight: 66
    enabled: viewModel !== null && !viewModel.isStarting

    HoverHandler {
        onHoveredChanged: {
            if (!row.viewModel)
                return
            if (hovered)
                row.viewModel.hoverRoom(row.hoverKey)
            else
                row.viewModel.leaveRoom(row.hoverKey)
        }
    }
    Component.onDestruction: if (viewModel) viewModel.leaveRoom(hoverKey)

    SelectableListCard {
        id: card
        objectName: "roomRowCard"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: settings.visible ? settings.left : parent.right
        anchors.rightMargin: settings.visible ? 8 : 0
        radius: 12
        active: row.isSelected
        // Tab reaches the room with its ring; Space or Return chooses it, as a click does.
        choosable: true
        onActivated: if (row.viewModel) row.viewModel.selectRoomAt(row.index)
        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 10
            LiveRoomListAvatar {
                anchors.verticalCenter: parent.verticalCenter
                name: row.shownName
                initial: row.initial
                pictureUrl: row.roomUrl
                isLive: row.isLive
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 62
                spacing: 5
                Text {
                    objectName: "roomName"
                    width: parent.width
                    text: row.shownName
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    text: qsTr(row.subtitle)
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 12
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }
        TapHandler {
            onTapped: if (row.viewModel) row.viewModel.selectRoomAt(row.index)
        }
    }
    LiveRoomSettingsButtonStyle {
        id: settings
        objectName: "roomSettingsButton"
        // Also while the keyboard is on the room or on it, so Tab reaches it.
        visible: row.hovered || card.activeFocus || settings.activeFocus
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        PlainToolTip.visible: hovered
        PlainToolTip.text: row.viewModel ? qsTr(row.viewModel.settingsToolTip(row.shownName)) : ""
        Accessible.name: qsTr("配置此直播间")
        onClicked: row.settingsRequested(row.index)
        // The pointing hand while over it; the arrow comes back when the pointer leaves.
        HoverHandler {
            objectName: "roomSettingsCursor"
            cursorShape: Qt.PointingHandCursor
        }
    }
}
