import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The blacklist tab: which blacklist filters printing and, for the global one, its level.
ScrollView {
    id: blacklistPage
    objectName: "settingsBlacklistPage"
    // A model of its own when shown alone; the settings screen hands in the shared one.
    property SettingsViewModel model: SettingsViewModel {}
    contentWidth: availableWidth
    clip: true

    Item {
        width: blacklistPage.availableWidth
        implicitHeight: column.implicitHeight + 48
        ColumnLayout {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 24
            width: Math.min(880, parent.width - 48)
            spacing: 20

            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: qsTr("黑名单设置")
                    textFormat: Text.PlainText
                    color: SettingsPalette.text
                    font.pixelSize: 22
                    font.bold: true
                    elide: Text.ElideRight
                }
                PrimaryButtonStyle {
                    objectName: "saveBlacklistButton"
                    text: qsTr("保存设置")
                    Layout.maximumWidth: 180
                    onClicked: blacklistPage.model.startSaveBlacklist()
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: "打印模式"
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: [{ value: 0, icon: "person.crop.circle", title: "仅过滤我的黑名单",
                                  detail: "只依据当前账号维护的黑名单决定是否打印" },
                                { value: 1, icon: "person.2.badge.gearshape", title: "过滤全局黑名单",
                                  detail: "同时应用平台风险等级，适合需要统一风控的场景" }]
                        HoverRow {
                            id: modeCard
                            required property var modelData
                            readonly property bool selected: blacklistPage.model.blacklistMode === modelData.value
                            objectName: "blacklistModeCard-" + modelData.value
                            // Tab reaches the mode with its ring; Space or Return chooses it, as a click does.
                            choosable: true
                            onActivated: blacklistPage.model.blacklistMode = modelData.value
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: cardRow.implicitHeight + 32
                            radius: 10
                            active: selected
                            normalBackground: SettingsPalette.background
                            activeBackground: SettingsPalette.accentSoft
                            hoverBackground: CorvaneTheme.rowHover
                            activeHoverBackground: CorvaneTheme.activeHover
                            normalBorder: SettingsPalette.border
                            activeBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.44)
                            hoverBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.28)
                            borderWidth: 0.8
                            property bool fitCard: true
                            RowLayout {
                                id: cardRow
                                anchors.fill: parent
                                anchors.margins: 14
                                anchors.topMargin: 18
                                spacing: 12
                                Rectangle {
                                    Layout.preferredWidth: 38
                                    Layout.preferredHeight: 38
                                    radius: 9
                                    color: modeCard.selected ? SettingsPalette.accentSoft : SettingsPalette.background
                                    SymbolImage {
                                        anchors.centerIn: parent
                                        name: modeCard.modelData.icon
                                        color: modeCard.selected ? SettingsPalette.accent : SettingsPalette.muted
                                        font.pixelSize: 18
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Text {
                                        Layout.fillWidth: true
                                        text: qsTr(modeCard.modelData.title)
                                        textFormat: Text.PlainText
                                        color: SettingsPalette.text
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: qsTr(modeCard.modelData.detail)
                                        textFormat: Text.PlainText
                                        color: SettingsPalette.muted
                                        font.pixelSize: 11
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                    }
                                }
                                SymbolImage {
                                    name: modeCard.selected ? "checkmark.circle.fill" : "circle"
                                    color: modeCard.selected ? SettingsPalette.accent : SettingsPalette.border
                                    font.pixelSize: 18
                                }
                            }
                            TapHandler {
                                onTapped: blacklistPage.model.blacklistMode = modeCard.modelData.value
                            }
                        }
                    }
                }
            }

            SettingsSection {
                objectName: "blackLevelSection"
                Layout.fillWidth: true
                visible: blacklistPage.model.blacklistMode === 1
                title: "黑名单等级"
                ChoiceGroup {
                    objectName: "blackLevelChoice"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 420
                    options: [1, 2, 3, 4, 5].map(n => ({ label: "LV" + n, value: n }))
                    selection: blacklistPage.model.blackLevel
                    minItemWidth: 58
                    itemHorizontalPadding: 12
                    onSelected: (value) => blacklistPage.model.blackLevel = value
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: levelText.implicitHeight + 28
                    radius: 10
                    color: SettingsPalette.accentSoft
                    Text {
                        id: levelText
                        objectName: "blackLevelDescription"
                        anchors.fill: parent
                        anchors.margins: 14
                        text: qsTr(blacklistPage.model.blackLevelDescription)
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        wrapMode: Text.Wrap
                    }
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: "规则说明"
                Repeater {
                    model: ["• LV1：轻度风险，建议人工确认", "• LV2–LV3：中度风险，打印时突出提示",
                            "• LV4–LV5：高风险，按所选模式直接过滤", "• 修改只影响当前账号，保存后刷新仍会保留"]
                    Text {
                        required property string modelData
                        Layout.fillWidth: true
                        text: qsTr(modelData)
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
