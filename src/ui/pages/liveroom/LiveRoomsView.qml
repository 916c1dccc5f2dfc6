import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The live room page: the merchant's rooms on the left, the chosen room's live and its comments
// in the workspace.
Item {
    id: page
    objectName: "liveRoomsPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    readonly property bool isActive: activation === null || activation.isActive
    readonly property LiveRoomViewModel viewModel: LiveRoomViewModel {
        appState: page.appState
    }

    function activate() {
        if (isActive)
            viewModel.activate()
    }
    Component.onCompleted: activate()
    onIsActiveChanged: activate()
    onAppStateChanged: activate()

    RowLayout {
        anchors.fill: parent
        anchors.margins: CorvaneTheme.pagePadding
        spacing: 16

        NativeCard {
            objectName: "roomListCard"
            Layout.fillHeight: true
            Layout.preferredWidth: Math.min(320, Math.max(240, page.width * 0.22))
            cornerRadius: 12
            LiveRoomListPanel {
                anchors.fill: parent
                anchors.margins: 16
                viewModel: page.viewModel
                onSettingsRequested: index => {
                    if (page.viewModel.openRoomSettings(index) && page.navigationState)
                        page.navigationState.navigateTo("settings")
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 420
            spacing: 16

            NativeCard {
                objectName: "liveInfoCard"
                Layout.fillWidth: true
                implicitHeight: 96
                cornerRadius: 12
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        MacSectionTitle {
                            objectName: "selectedRoomTitle"
                            Layout.fillWidth: true
                            text: page.viewModel.hasSelectedRoom ? page.viewModel.selectedRoomName : qsTr("暂无直播间")
                        }
                        Row {
                            spacing: 8
                            LiveStatusPill {
                                title: page.viewModel.activePlatformLabel
                                tone: CorvaneTheme.accent
                            }
                            LiveStatusPill {
                                title: page.viewModel.isSelectedRoomActive ? "正在直播" : "未连接"
                                tone: page.viewModel.isSelectedRoomActive ? CorvaneTheme.danger : CorvaneTheme.muted
                                showsDot: true
                            }
                        }
                    }
                    ColumnLayout {
                        spacing: 4
                        AccentOutlineButtonStyle {
                            objectName: "startLiveButton"
                            Layout.alignment: Qt.AlignRight
                            text: page.viewModel.liveRecordId.length > 0 ? qsTr("结束直播") : qsTr("开始直播")
                            enabled: false
                        }
                        Text {
                            objectName: "liveControlsNotice"
                            Layout.alignment: Qt.AlignRight
                            text: qsTr(page.viewModel.liveControlsNotice)
                            textFormat: Text.PlainText
                            color: CorvaneTheme.muted
                            font.pixelSize: 11
                        }
                    }
                }
            }
            LiveCommentsCard {
                objectName: "commentsCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                viewModel: page.viewModel
                pageActive: page.isActive
            }
        }
    }
}
