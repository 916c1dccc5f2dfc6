import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// One keyword of a contains or block rule: "并且" before every chip but the first, the input box
// with its delete button, and the inline message under it.
RowLayout {
    id: chip
    property CommentRuleEditor editor
    property var row: ({})
    readonly property int index: row.index !== undefined ? row.index : 0
    readonly property bool focusedRow: !!editor && row.id !== undefined && editor.focusedKeywordId === row.id
    objectName: "commentFormat.keywordChip." + index
    spacing: 10

    // The page moves the cursor here through the editor's focused keyword.
    onFocusedRowChanged: if (focusedRow && !field.activeFocus) field.forceActiveFocus()
    Component.onCompleted: if (focusedRow) field.forceActiveFocus()

    Text {
        visible: chip.index > 0
        Layout.preferredHeight: 38
        Layout.alignment: Qt.AlignTop
        text: qsTr("并且")
        textFormat: Text.PlainText
        color: SettingsPalette.muted
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
    }
    ColumnLayout {
        Layout.preferredWidth: 150
        Layout.alignment: Qt.AlignTop
        spacing: 6
        Rectangle {
            Layout.preferredWidth: 150
            Layout.preferredHeight: 38
            radius: 8
            color: CorvaneTheme.faded(SettingsPalette.background, 0.65)
            border.width: 1
            border.color: chip.focusedRow ? SettingsPalette.accent : SettingsPalette.border
            RowLayout {
                anchors.fill: parent
                spacing: 0
                TextField {
                    id: field
                    objectName: "commentFormat.keyword." + chip.index
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    leftPadding: 10
                    font.pixelSize: 13
                    background: null
                    placeholderText: qsTr("输入关键词")
                    Accessible.name: qsTr("第 {0} 个关键词").replace("{0}", chip.index + 1)
                    text: chip.row.value || ""
                    onTextEdited: chip.editor.setRowField(chip.row.id, "value", text)
                    onActiveFocusChanged: if (activeFocus && chip.row.id !== undefined) chip.editor.focusedKeywordId = chip.row.id
                }
                InlineTextButtonStyle {
                    objectName: "commentFormat.keywordRemove." + chip.index
                    symbol: "xmark"
                    tint: SettingsPalette.muted
                    implicitWidth: 28
                    implicitHeight: 30
                    PlainToolTip.text: qsTr("删除这个关键词")
                    PlainToolTip.visible: hovered
                    PlainToolTip.delay: 600
                    Accessible.name: qsTr("删除第 {0} 个关键词").replace("{0}", chip.index + 1)
                    onClicked: chip.editor.removeRow(chip.row.id)
                }
            }
        }
        Text {
            objectName: "commentFormat.keywordError." + chip.index
            Layout.preferredWidth: 150
            visible: (chip.row.error || "") !== ""
            text: qsTr(chip.row.error || "")
            textFormat: Text.PlainText
            color: SettingsPalette.danger
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
