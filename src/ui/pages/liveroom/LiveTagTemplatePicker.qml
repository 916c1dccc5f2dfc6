import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The tag template picker: the merchant's usable templates as cards with a label picture; a tap
// highlights one, "使用此模板" binds it to the room. The page presents it in its modal while the
// configuration's showTagTemplatePicker holds (not dismissable while a binding runs).
Rectangle {
    id: dialog
    objectName: "liveTagTemplatePicker"

    // The page's LiveRoomPrintConfiguration.
    property QtObject configuration
    readonly property bool loaded: !!configuration
    readonly property bool switching: loaded && configuration.isSwitchingTagTemplate
    readonly property var cards: loaded ? configuration.tagTemplatePickerCards : []

    implicitWidth: 760
    implicitHeight: 500
    color: CorvaneTheme.background

    // A question shown above the sheet keeps Escape.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: dialog.visible && dialog.loaded && !dialog.switching && !ModalLayer.beneath
        onActivated: dialog.configuration.closeTagTemplatePicker()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            spacing: 12
            ColumnLayout {
                spacing: 4
                Text {
                    text: qsTr("选择标签模板")
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.bold: true
                    color: CorvaneTheme.text
                }
                Text {
                    objectName: "tagTemplatePickerSubtitle"
                    text: dialog.loaded ? qsTr(dialog.configuration.tagTemplatePickerSubtitle) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: CorvaneTheme.muted
                }
            }
            Item { Layout.fillWidth: true }
            LiveDialogCloseButton {
                enabled: !dialog.switching
                onClicked: dialog.configuration.closeTagTemplatePicker()
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: CorvaneTheme.border }

        EmptyPanel {
            objectName: "tagTemplatePickerEmpty"
            visible: dialog.cards.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 22
            text: "暂无可用标签模板"
            icon: "tray"
        }
        ScrollView {
            visible: dialog.cards.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            contentHeight: tagGrid.implicitHeight + 40
            GridLayout {
                id: tagGrid
                width: dialog.width - 40
                x: 20
                y: 20
                columns: 2
                columnSpacing: 12
                rowSpacing: 12
                Repeater {
                    model: dialog.cards
                    delegate: LivePickerCard {
                        required property var modelData
                        objectName: "tagTemplateCard-" + modelData.id
                        Layout.fillWidth: true
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 118
                        current: modelData.isCurrent
                        selected: modelData.isSelected
                        enabled: !dialog.switching
                        onClicked: dialog.configuration.selectPendingTagTemplateId(modelData.id)

                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 10
                            LiveLabelThumbnail {
                                Layout.preferredWidth: 142
                                Layout.preferredHeight: 92
                                radius: 7
                                strokeWidth: 0.8
                                labelWidth: modelData.labelWidth
                                labelHeight: modelData.labelHeight
                                layout: modelData.layout
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 5
                                LivePickerCardTitle {
                                    Layout.fillWidth: true
                                    // A missing name is looked up, the merchant's own is not.
                                    name: modelData.displayName === "未命名模板" ? qsTr(modelData.displayName) : modelData.displayName
                                    current: modelData.isCurrent
                                    selected: modelData.isSelected
                                }
                                Text {
                                    text: { void App.language.code; return App.tagSizeText(modelData.layout) }
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: CorvaneTheme.muted
                                }
                                Text {
                                    text: qsTr(modelData.dpiText)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: CorvaneTheme.muted
                                }
                                Text {
                                    text: qsTr(modelData.instructionText)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: CorvaneTheme.faded(CorvaneTheme.muted, 0.78)
                                }
                            }
                            SymbolImage {
                                visible: !modelData.isSelected
                                name: "chevron.right"
                                font.pixelSize: 12
                                color: CorvaneTheme.faded(CorvaneTheme.muted, 0.65)
                            }
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: CorvaneTheme.border }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 15
            Layout.bottomMargin: 15
            AccentOutlineButtonStyle {
                objectName: "manageTagTemplatesButton"
                text: qsTr("管理标签模板")
                enabled: !dialog.switching
                onClicked: dialog.configuration.manageTagTemplates()
            }
            Item { Layout.fillWidth: true }
            AccentOutlineButtonStyle {
                objectName: "cancelTagTemplateButton"
                text: qsTr("取消")
                enabled: !dialog.switching
                onClicked: dialog.configuration.closeTagTemplatePicker()
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "useTagTemplateButton"
                text: qsTr("使用此模板")
                leftPadding: 16
                rightPadding: 16
                enabled: !dialog.switching
                onClicked: dialog.configuration.confirmTagTemplatePickerPressed()
            }
        }
    }
}
