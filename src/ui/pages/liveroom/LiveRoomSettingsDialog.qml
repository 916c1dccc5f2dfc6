import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The live print settings dialog ("打印模式设置"): edits drafts of the comment font size, the
// repeat filter, fan-badge priority and the round lengths; "应用" commits and stores them, the
// close button, Escape and "取消" drop them. The page presents it in its modal while the
// preferences' showSettingsDialog holds; its backdrop closes it without applying.
Rectangle {
    id: dialog
    objectName: "liveRoomSettingsDialog"

    // The page's LivePrintPreferencesController.
    property QtObject preferences
    readonly property bool loaded: !!preferences

    implicitWidth: 600
    implicitHeight: 560
    color: CorvaneTheme.background

    // A question shown above the sheet keeps Escape.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: dialog.visible && dialog.loaded && !ModalLayer.beneath
        onActivated: dialog.preferences.closeSettingsDialog()
    }

    component CardTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: CorvaneTheme.text
    }
    component RowLabel: Text {
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: CorvaneTheme.text
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: CorvaneTheme.border
    }
    component SettingsSwitch: Switch {
        id: settingsSwitch
        palette.highlight: CorvaneTheme.accent
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        // The style toggles on Space only.
        Keys.onReturnPressed: { toggle(); toggled() }
        Keys.onEnterPressed: { toggle(); toggled() }
        // Around the track, where the keyboard is; a click never shows it.
        FocusRing {
            anchors.fill: settingsSwitch.indicator
            shown: settingsSwitch.visualFocus
            cornerRadius: settingsSwitch.indicator ? settingsSwitch.indicator.height / 2 : 0
        }
    }
    component SettingsCard: AppCard {
        default property alias content: body.data
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 32
        cornerRadius: 12
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 16
            spacing: 0
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            spacing: 12
            Text {
                text: qsTr("打印模式设置")
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                color: CorvaneTheme.text
            }
            Item { Layout.fillWidth: true }
            LiveDialogCloseButton {
                onClicked: dialog.preferences.closeSettingsDialog()
            }
        }
        Divider {}

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            contentHeight: cards.implicitHeight + 40

            ColumnLayout {
                id: cards
                x: 20
                y: 20
                width: dialog.width - 40
                spacing: 18

                SettingsCard {
                    objectName: "commentDisplayCard"
                    CardTitle { text: qsTr("弹幕显示") }
                    RowLayout {
                        Layout.topMargin: 12
                        spacing: 14
                        RowLabel { text: qsTr("弹幕字号") }
                        Slider {
                            objectName: "commentFontSizeSlider"
                            Layout.fillWidth: true
                            from: 10
                            to: 40
                            stepSize: 1
                            snapMode: Slider.SnapAlways
                            value: dialog.loaded ? dialog.preferences.draftCommentFontSize : 14
                            onMoved: dialog.preferences.draftCommentFontSize = value
                        }
                        Text {
                            text: Math.round(dialog.loaded ? dialog.preferences.draftCommentFontSize : 14)
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: CorvaneTheme.muted
                        }
                    }
                }

                SettingsCard {
                    objectName: "lightPriorityCard"
                    visible: dialog.loaded && dialog.preferences.lightPrioritySupported
                    RowLayout {
                        Layout.fillWidth: true
                        ColumnLayout {
                            spacing: 4
                            CardTitle { text: qsTr("灯牌优先打印") }
                            Text {
                                objectName: "lightPriorityExplanation"
                                text: dialog.loaded ? qsTr(dialog.preferences.lightPriorityExplanation) : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: CorvaneTheme.muted
                            }
                        }
                        Item { Layout.fillWidth: true }
                        SettingsSwitch {
                            objectName: "lightPrioritySwitch"
                            checked: dialog.loaded && dialog.preferences.draftLightPriorityModeEnabled
                            onToggled: dialog.preferences.setDraftLightPriorityMode(checked)
                        }
                    }
                    Divider {
                        visible: dialog.loaded && dialog.preferences.draftLightPriorityModeEnabled
                        Layout.topMargin: 12
                    }
                    LiveSettingsStepper {
                        visible: dialog.loaded && dialog.preferences.draftLightPriorityModeEnabled
                        preferences: dialog.preferences
                        label: "延迟"
                        value: dialog.loaded ? dialog.preferences.draftLightPriorityDelaySeconds : 3
                        lower: 1
                        upper: 60
                        onEdited: v => dialog.preferences.draftLightPriorityDelaySeconds = v
                    }
                }

                SettingsCard {
                    objectName: "repeatFilterCard"
                    CardTitle { text: qsTr("重复过滤") }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 20
                        Layout.bottomMargin: 12
                        RowLabel { text: qsTr("同用户重复打印过滤") }
                        Item { Layout.fillWidth: true }
                        SettingsSwitch {
                            objectName: "repeatFilterSwitch"
                            checked: dialog.loaded && dialog.preferences.draftRepeatFilterEnabled
                            onToggled: dialog.preferences.draftRepeatFilterEnabled = checked
                        }
                    }
                    Divider { visible: dialog.loaded && dialog.preferences.draftRepeatFilterEnabled }
                    LiveSettingsStepper {
                        visible: dialog.loaded && dialog.preferences.draftRepeatFilterEnabled
                        preferences: dialog.preferences
                        label: "重复过滤时间"
                        value: dialog.loaded ? dialog.preferences.draftRepeatFilterSeconds : 5
                        lower: 5
                        upper: 300
                        onEdited: v => dialog.preferences.draftRepeatFilterSeconds = v
                    }
                    Divider { visible: dialog.loaded && dialog.preferences.draftRepeatFilterEnabled }
                    ColumnLayout {
                        visible: dialog.loaded && dialog.preferences.draftRepeatFilterEnabled
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        Layout.bottomMargin: 12
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            RowLabel { text: qsTr("仅过滤相同数字") }
                            Item { Layout.fillWidth: true }
                            SettingsSwitch {
                                objectName: "sameNumberOnlySwitch"
                                checked: dialog.loaded && dialog.preferences.draftRepeatFilterSameNumberOnly
                                onToggled: dialog.preferences.draftRepeatFilterSameNumberOnly = checked
                            }
                        }
                        Text {
                            objectName: "sameNumberExplanation"
                            Layout.fillWidth: true
                            text: dialog.loaded ? qsTr(dialog.preferences.sameNumberExplanation) : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: CorvaneTheme.muted
                        }
                    }
                }

                SettingsCard {
                    objectName: "bidModeCard"
                    visible: dialog.loaded && dialog.preferences.bidModeEnabled
                    CardTitle { text: qsTr("竞拍模式"); Layout.bottomMargin: 8 }
                    LiveSettingsStepper {
                        preferences: dialog.preferences
                        label: "竞拍等待时间"
                        value: dialog.loaded ? dialog.preferences.draftBidWaitSeconds : 5
                        lower: 5
                        upper: 300
                        onEdited: v => dialog.preferences.draftBidWaitSeconds = v
                    }
                }

                SettingsCard {
                    objectName: "nineGridCard"
                    visible: dialog.loaded && dialog.preferences.nineGridModeEnabled
                    CardTitle { text: qsTr("九宫格模式"); Layout.bottomMargin: 8 }
                    LiveSettingsStepper {
                        preferences: dialog.preferences
                        label: "九宫格时间范围"
                        value: dialog.loaded ? dialog.preferences.draftNineGridWindowSeconds : 30
                        lower: 1
                        upper: 600
                        onEdited: v => dialog.preferences.draftNineGridWindowSeconds = v
                    }
                }
            }
        }
        Divider {}

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            Item { Layout.fillWidth: true }
            AccentOutlineButtonStyle {
                objectName: "cancelSettingsButton"
                text: qsTr("取消")
                onClicked: dialog.preferences.closeSettingsDialog()
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "applySettingsButton"
                text: qsTr("应用")
                leftPadding: 18
                rightPadding: 18
                onClicked: dialog.preferences.applySettingsDialog()
            }
        }
    }
}
