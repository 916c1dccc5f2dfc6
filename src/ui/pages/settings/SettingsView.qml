import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The settings screen: the room entry, the strip of the other tabs and the refresh button over
// the active tab's page. The screen object decides; the view lays out and binds.
Rectangle {
    id: page
    objectName: "settingsPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    readonly property SettingsScreen screen: SettingsScreen {
        appState: page.appState
        pageActivation: page.activation
    }
    readonly property SettingsViewModel model: screen.model

    color: SettingsPalette.background
    Component.onCompleted: screen.appeared()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: header
            objectName: "settingsHeader"
            z: 1
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 10
            spacing: 12

            // Where the header cannot hold the room entry and every tab at full size, they drop
            // their symbols and tighten rather than scroll a tab out of sight. Decided from the
            // full widths, which do not change with it.
            readonly property bool compact: roomEntry.fullWidth + tabStrip.fullWidth + 1 + 2 * spacing +
                                            (refreshButton.visible ? refreshButton.implicitWidth + spacing : 0) > width

            RoomSettingsEntryButtonStyle {
                id: roomEntry
                objectName: "roomEntryButton"
                compact: header.compact
                text: qsTr("直播间配置")
                symbol: "video.badge.gearshape"
                active: page.model.activeTab === "room"
                PlainToolTip.text: qsTr("进入直播间配置")
                PlainToolTip.visible: hovered
                PlainToolTip.delay: 600
                onClicked: page.screen.selectSettingsTab("room")
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 26
                Layout.alignment: Qt.AlignVCenter
                color: SettingsPalette.border
            }
            SingleLineControlBar {
                id: tabStrip
                objectName: "settingsTabStrip"
                // Every tab at full size; read again whenever the row changes (its tabs are made).
                readonly property real fullWidth: {
                    tabRow.implicitWidth
                    let width = 8 + Math.max(0, tabRepeater.count - 1) * tabRow.spacing
                    for (let i = 0; i < tabRepeater.count; ++i)
                        width += tabRepeater.itemAt(i) ? tabRepeater.itemAt(i).fullWidth : 0
                    return width
                }
                Layout.fillWidth: true
                controlHeight: 42
                Rectangle {
                    implicitWidth: tabRow.implicitWidth + 8
                    implicitHeight: 42
                    radius: 12
                    color: Qt.rgba(238 / 255, 239 / 255, 242 / 255, 1)
                    border.width: 0.7
                    border.color: SettingsPalette.border
                    Row {
                        id: tabRow
                        anchors.centerIn: parent
                        spacing: 4
                        Repeater {
                            id: tabRepeater
                            model: page.screen.stripTabs
                            SettingsTabButtonStyle {
                                required property var modelData
                                objectName: "settingsTab-" + modelData.raw
                                text: qsTr(modelData.title)
                                symbol: modelData.symbol
                                compact: header.compact
                                active: page.model.activeTab === modelData.raw
                                onClicked: page.screen.selectSettingsTab(modelData.raw)
                            }
                        }
                    }
                }
            }
            OutlineButtonStyle {
                id: refreshButton
                objectName: "settingsRefreshButton"
                visible: page.screen.showsRefresh
                symbol: "arrow.clockwise"
                enabled: page.screen.canRefresh
                Accessible.name: qsTr("刷新")
                PlainToolTip.text: qsTr("刷新")
                PlainToolTip.visible: hovered
                PlainToolTip.delay: 600
                onClicked: page.screen.refresh()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Loader {
                id: content
                objectName: "settingsContent"
                anchors.fill: parent
                sourceComponent: {
                    switch (page.model.activeTab) {
                    case "room": return roomPage
                    case "tag": return tagPage
                    case "commentFormat": return commentPage
                    case "mapping": return mappingPage
                    case "sort": return sortPage
                    case "blacklist": return blacklistPage
                    default: return null
                    }
                }
            }
        }
    }

    Component { id: roomPage; SettingsRoomPage { screen: page.screen } }
    Component { id: tagPage; SettingsTagEditorPage { model: page.model } }
    Component { id: commentPage; SettingsCommentRulePage { model: page.model } }
    Component { id: mappingPage; SettingsMappingPage { model: page.model } }
    Component { id: sortPage; SettingsShelfPage { model: page.model } }
    Component { id: blacklistPage; SettingsBlacklistPage { model: page.model } }
}
