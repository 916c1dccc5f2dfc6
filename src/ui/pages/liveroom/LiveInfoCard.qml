import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The live information card: the selected room, the platform's broadcast status, the comment
// connection, the live and reconnect buttons, and the print mode switch.
NativeCard {
    id: card
    objectName: "liveInfoCard"

    property LiveInfoCardPresenter presenter
    // The page's LivePrintPreferencesController, for the print mode switch.
    property QtObject preferences
    property QtObject viewModel

    function roleColor(role) {
        switch (role) {
        case LiveStatusRole.Success: return CorvaneTheme.success
        case LiveStatusRole.Accent: return CorvaneTheme.accent
        case LiveStatusRole.Danger: return CorvaneTheme.danger
        default: return CorvaneTheme.muted
        }
    }

    cornerRadius: 12
    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        // Short of room, the room's texts and the buttons give way together, each down to a
        // minimum; their titles shrink, then truncate.
        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            Item {
                objectName: "liveInfoRoomPicture"
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                Layout.minimumWidth: 48
                Rectangle {
                    anchors.fill: parent
                    visible: !card.presenter || !card.presenter.hasRoom
                    radius: 12
                    color: CorvaneTheme.accentSoft
                    SymbolImage {
                        anchors.centerIn: parent
                        name: "video.fill"
                        color: CorvaneTheme.accent
                        font.pixelSize: 19
                        font.weight: Font.DemiBold
                    }
                }
                LiveRoomListAvatar {
                    anchors.centerIn: parent
                    visible: card.presenter !== null && card.presenter.hasRoom
                    name: card.presenter ? card.presenter.title : ""
                    initial: card.presenter ? card.presenter.roomInitial : ""
                    pictureUrl: card.presenter ? card.presenter.roomPictureUrl : ""
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5
                Text {
                    objectName: "selectedRoomTitle"
                    Layout.fillWidth: true
                    // A room's own name is shown as it is, never looked up.
                    text: !card.presenter ? qsTr("请选择直播间")
                          : card.presenter.titleIsPlaceholder ? qsTr(card.presenter.title) : card.presenter.title
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                // The two states are what the merchant reads at a glance: they keep their whole
                // texts, side by side or one under the other, and the room's name gives way first.
                Flow {
                    objectName: "liveStatusPills"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.max(platformPill.implicitWidth, danmakuPill.implicitWidth)
                    spacing: 6
                    LiveStatusPill {
                        id: platformPill
                        objectName: "platformStatusPill"
                        width: Math.min(implicitWidth, parent.width)
                        title: card.presenter ? card.presenter.platformStatusText : ""
                        tone: card.roleColor(card.presenter ? card.presenter.platformStatusRole : LiveStatusRole.Muted)
                        showsDot: card.presenter !== null && card.presenter.platformStatusShowsDot
                    }
                    LiveStatusPill {
                        id: danmakuPill
                        objectName: "danmakuStatusPill"
                        width: Math.min(implicitWidth, parent.width)
                        title: card.presenter ? card.presenter.danmakuStatusText : ""
                        tone: card.roleColor(card.presenter ? card.presenter.danmakuStatusRole : LiveStatusRole.Muted)
                        showsDot: card.presenter !== null && card.presenter.danmakuStatusShowsDot
                    }
                }
                Text {
                    objectName: "livePlatformLine"
                    Layout.fillWidth: true
                    text: card.presenter ? qsTr(card.presenter.platformLine) : ""
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 12
            }
            RowLayout {
                objectName: "liveInfoButtons"
                spacing: 10
                AppConfirmationPrimaryButtonStyle {
                    objectName: "liveButton"
                    text: qsTr(card.presenter ? card.presenter.liveButtonTitle : "开始直播")
                    leftPadding: 16
                    rightPadding: 16
                    implicitHeight: 34
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    Layout.minimumWidth: Math.min(implicitWidth, 72)
                    enabled: card.presenter !== null && card.presenter.liveButtonEnabled
                    onClicked: card.presenter.pressLiveButton()
                }
                AccentOutlineButtonStyle {
                    objectName: "reconnectButton"
                    text: qsTr("重连弹幕")
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    Layout.minimumWidth: Math.min(implicitWidth, 72)
                    enabled: card.presenter !== null && card.presenter.reconnectEnabled
                    onClicked: card.presenter.pressReconnectButton()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: CorvaneTheme.border
        }
        LivePrintModeRow {
            Layout.fillWidth: true
            preferences: card.preferences
            viewModel: card.viewModel
        }
    }
}
