import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comment rule tab until its editor lands: the account's comment formats.
ScrollView {
    id: commentPage
    objectName: "settingsCommentPage"
    // A model of its own when shown alone; the settings screen hands in the shared one.
    property SettingsViewModel model: SettingsViewModel {}
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: commentPage.availableWidth - 48
        x: 24
        spacing: 16
        SettingsSection {
            Layout.fillWidth: true
            Layout.topMargin: 8
            title: "弹幕格式"
            EmptyPanel {
                Layout.fillWidth: true
                visible: commentPage.model.commentChips.length === 0
                text: "暂无"
            }
            FlowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                spacing: 8
                Repeater {
                    model: commentPage.model.commentChips
                    SettingsChip {
                        required property var modelData
                        implicitHeight: 44
                        text: qsTr(modelData.name)
                        selected: modelData.editing
                        marked: true
                        borderWidth: selected ? 2 : 1
                        onToggled: commentPage.model.chooseCommentTemplateForEditing(modelData.id)
                    }
                }
            }
        }
    }
}
