import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comment rule editor's footer: the optional name, the save status and the two actions. The
// field and buttons share a row while they fit; otherwise the buttons move under the field.
ColumnLayout {
    id: footer
    property CommentRuleEditor editor
    readonly property bool sideBySide: width >= 330 + 18 + actions.implicitWidth
    objectName: "commentSaveFooter"
    spacing: 8

    Text {
        text: qsTr("规则名称（选填）")
        textFormat: Text.PlainText
        color: SettingsPalette.text
        font.pixelSize: 12
    }
    GridLayout {
        Layout.fillWidth: true
        columns: footer.sideBySide ? 3 : 1
        columnSpacing: 18
        rowSpacing: 12
        WebTextInput {
            id: nameField
            objectName: "commentNameField"
            Layout.fillWidth: true
            Layout.maximumWidth: footer.sideBySide ? 330 : -1
            placeholderText: qsTr("留空自动命名")
            text: footer.editor.templateName
            onTextEdited: footer.editor.templateName = text
            PlainToolTip.text: qsTr("名称最多 50 个字符")
            PlainToolTip.visible: hovered
            PlainToolTip.delay: 600
        }
        Item { Layout.fillWidth: true; visible: footer.sideBySide }
        RowLayout {
            id: actions
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 8
            OutlineButtonStyle {
                objectName: "commentDiscardButton"
                text: qsTr("取消更改")
                enabled: footer.editor.hasPendingChanges
                onClicked: footer.editor.discardChanges()
            }
            PrimaryButtonStyle {
                objectName: "commentSaveButton"
                text: footer.editor.isMutating ? qsTr("保存中…") : qsTr("保存规则")
                enabled: footer.editor.canSave
                onClicked: footer.editor.startSave()
            }
        }
    }
    Text {
        objectName: "commentSaveStatus"
        Layout.fillWidth: true
        text: qsTr(footer.editor.saveStatus)
        textFormat: Text.PlainText
        color: SettingsPalette.muted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
