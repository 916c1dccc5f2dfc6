import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comment format picker: the merchant's formats as cards, any number ticked; "应用选择"
// saves the ticked ones for the room in the bound order. The page presents it in its modal while
// the configuration's showCommentTemplatePicker holds (not dismissable while a save runs).
Rectangle {
    id: dialog
    objectName: "liveCommentFormatPicker"

    // The page's LiveRoomPrintConfiguration.
    property QtObject configuration
    readonly property bool loaded: !!configuration
    readonly property bool switching: loaded && configuration.isSwitchingCommentTemplates
    readonly property var cards: loaded ? configuration.commentTemplatePickerCards : []

    implicitWidth: 700
    implicitHeight: 480
    color: CorvaneTheme.background

    // A question shown above the sheet keeps Escape.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: dialog.visible && dialog.loaded && !dialog.switching && !ModalLayer.beneath
        onActivated: dialog.configuration.closeCommentTemplatePicker()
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
                    text: qsTr("选择弹幕格式")
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.bold: true
                    color: CorvaneTheme.text
                }
                Text {
                    objectName: "commentFormatPickerSubtitle"
                    text: dialog.loaded ? qsTr(dialog.configuration.commentTemplatePickerSubtitle) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: CorvaneTheme.muted
                }
            }
            Item { Layout.fillWidth: true }
            LiveDialogCloseButton {
                enabled: !dialog.switching
                onClicked: dialog.configuration.closeCommentTemplatePicker()
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: CorvaneTheme.border }

        EmptyPanel {
            objectName: "commentFormatPickerEmpty"
            visible: dialog.cards.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 22
            text: "暂无可用弹幕格式"
            icon: "tray"
        }
        ScrollView {
            visible: dialog.cards.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            contentHeight: formatGrid.implicitHeight + 40
            GridLayout {
                id: formatGrid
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
                        objectName: "commentFormatCard-" + modelData.id
                        Layout.fillWidth: true
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: Math.max(104, formatColumn.implicitHeight + 28)
                        current: modelData.isCurrent
                        selected: modelData.isSelected
                        enabled: !dialog.switching
                        onClicked: dialog.configuration.toggleCommentTemplate(modelData.id)

                        ColumnLayout {
                            id: formatColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 14
                            spacing: 8
                            LivePickerCardTitle {
                                Layout.fillWidth: true
                                name: modelData.displayName
                                current: modelData.isCurrent
                                selected: modelData.isSelected
                            }
                            Text {
                                text: qsTr(modelData.ruleCountText)
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: CorvaneTheme.muted
                            }
                            Text {
                                Layout.fillWidth: true
                                // Looked up filled in: the prefix (or the no-rules text) in the
                                // merchant's language, the merchant's own rule values as they are.
                                text: qsTr(modelData.preview)
                                textFormat: Text.PlainText
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: CorvaneTheme.muted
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
                objectName: "manageCommentFormatsButton"
                text: qsTr("管理弹幕格式")
                enabled: !dialog.switching
                onClicked: dialog.configuration.manageCommentTemplates()
            }
            Item { Layout.fillWidth: true }
            AccentOutlineButtonStyle {
                objectName: "cancelCommentFormatButton"
                text: qsTr("取消")
                enabled: !dialog.switching
                onClicked: dialog.configuration.closeCommentTemplatePicker()
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "applyCommentFormatButton"
                text: dialog.switching ? qsTr("应用中…") : qsTr("应用选择")
                leftPadding: 16
                rightPadding: 16
                enabled: !dialog.switching
                onClicked: dialog.configuration.applyCommentTemplatePickerPressed()
            }
        }
    }
}
