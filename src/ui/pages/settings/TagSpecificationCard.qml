import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The label card of the tag inspector: the template name (flashed red when a save found it
// empty) and the label size in millimetres, written and read in the interface language.
ColumnLayout {
    id: card
    property TagTemplateEditor editor

    objectName: "tagSpecificationCard"
    spacing: 14

    Text {
        text: qsTr("标签")
        textFormat: Text.PlainText
        color: SettingsPalette.text
        font.pixelSize: 14
        font.bold: true
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            Layout.fillWidth: true
            text: qsTr("标签名称")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: SettingsPalette.muted
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        TextField {
            id: nameField
            objectName: "tagTemplateNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("请输入标签名称")
            text: card.editor ? card.editor.templateName : ""
            onTextEdited: card.editor.templateName = text
            readonly property bool focusRequested: card.editor ? card.editor.nameFocusRequested : false
            onFocusRequestedChanged: if (focusRequested) { forceActiveFocus(); card.editor.nameFocusTaken() }
            Rectangle {
                objectName: "tagTemplateNameFlash"
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: card.editor && card.editor.nameFlash ? SettingsPalette.danger : "transparent"
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: [{caption: "宽（mm）", placeholder: "40", width: true}, {caption: "高（mm）", placeholder: "20", width: false}]
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 6
                // One line: a wrapped caption measured its height while the column was still one
                // point wide, and pushed the width field below the card.
                Text {
                    Layout.fillWidth: true
                    text: qsTr(modelData.caption)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: SettingsPalette.muted
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                TextField {
                    objectName: modelData.width ? "tagWidthField" : "tagHeightField"
                    Layout.fillWidth: true
                    placeholderText: modelData.placeholder
                    readonly property real stored: card.editor ? (modelData.width ? card.editor.tagWidth : card.editor.tagHeight) : 0
                    // Written again in a newly chosen language, which reads it: text left in the
                    // previous one's decimal sign would be refused when the field is next left.
                    function heldText() { void App.language.code; void stored; return card.editor ? card.editor.sideText(modelData.width) : "" }
                    text: heldText()
                    // Read as a number when the merchant is done: on leaving the field, on Return,
                    // and before any save, test print or leave (EditCommit). The field then shows
                    // the value held (the old one when the entry was refused), bound again.
                    function commitEdit() {
                        if (!card.editor)
                            return
                        if (modelData.width)
                            card.editor.setTagWidthText(text)
                        else
                            card.editor.setTagHeightText(text)
                        text = Qt.binding(() => heldText())
                    }
                    onEditingFinished: commitEdit()
                }
            }
        }
    }
    // A size with decimals is told the whole millimetres every label of it prints with.
    Text {
        objectName: "tagSizeRoundingNote"
        Layout.fillWidth: true
        visible: text !== ""
        text: card.editor ? card.editor.sizeRoundingNote : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: SettingsPalette.muted
        font.pixelSize: 11
    }
}
