import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The example comments of the rules on screen, judged and grouped, with the words that decided
// highlighted; in contains mode a block template can be tried on top of them.
ColumnLayout {
    id: area
    property CommentRuleEditor editor
    // The width the page gives the area (its editor column), which decides the grid's columns.
    property real offeredWidth: width
    readonly property var groups: editor.exampleGroups
    readonly property var blockedRows: editor.blockedGroupRows
    readonly property var toneColors: [CorvaneTheme.success, SettingsPalette.danger, SettingsPalette.muted]
    objectName: "commentExamples"
    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: qsTr("弹幕示例")
            textFormat: Text.PlainText
            color: SettingsPalette.text
            font.pixelSize: 15
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Text {
            text: qsTr("自动更新 · 仅预览")
            textFormat: Text.PlainText
            color: SettingsPalette.muted
            font.pixelSize: 11
        }
    }
    Text {
        objectName: "commentExamplesHint"
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        visible: area.editor.examplesHint !== ""
        text: qsTr(area.editor.examplesHint)
        textFormat: Text.PlainText
        color: SettingsPalette.muted
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    GridLayout {
        objectName: "commentExampleGrid"
        Layout.fillWidth: true
        visible: area.editor.rulesValid
        columns: area.editor.exampleColumns(area.offeredWidth)
        columnSpacing: 12
        rowSpacing: 12
        Repeater {
            model: area.editor.rulesValid ? area.groups : []
            SettingsCommentExampleGroup {
                required property var modelData
                required property int index
                objectName: "commentExampleGroup." + index
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                Layout.alignment: Qt.AlignTop
                title: qsTr(modelData.title)
                symbol: modelData.symbol
                tint: area.toneColors[modelData.tone]
                rows: modelData.rows
            }
        }
    }
    SettingsCommentExampleGroup {
        objectName: "commentBlockedGroup"
        Layout.fillWidth: true
        visible: area.editor.rulesValid && area.blockedRows.length > 0
        title: qsTr("会屏蔽")
        symbol: "nosign"
        tint: SettingsPalette.danger
        rows: area.blockedRows
    }
    Text {
        Layout.fillWidth: true
        visible: area.editor.rulesValid
        text: qsTr(area.editor.examplesCaption)
        textFormat: Text.PlainText
        color: SettingsPalette.muted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        objectName: "commentOverlaySection"
        Layout.fillWidth: true
        visible: area.editor.mode === "CONTAINS"
        spacing: 0
        property bool expanded: false
        InlineTextButtonStyle {
            id: overlayToggle
            objectName: "commentOverlayToggle"
            text: (parent.expanded ? "▾ " : "▸ ") + qsTr("叠加屏蔽规则测试")
            tint: SettingsPalette.muted
            onClicked: parent.expanded = !parent.expanded
        }
        RowLayout {
            visible: parent.expanded
            Layout.topMargin: 8
            spacing: 10
            ComboBox {
                id: overlayPicker
                delegate: PlainComboOption { combo: overlayPicker }
                objectName: "commentOverlayPicker"
                Layout.maximumWidth: 280
                Layout.fillWidth: true
                model: area.editor.overlayOptions
                textRole: "name"
                valueRole: "id"
                displayText: currentIndex <= 0 ? qsTr("选择屏蔽规则") : currentText
                currentIndex: Math.max(0, indexOfValue(area.editor.previewBlockId))
                Accessible.name: qsTr("屏蔽规则")
                onActivated: area.editor.previewBlockId = currentValue
            }
            Text {
                text: qsTr("仅本次预览")
                textFormat: Text.PlainText
                color: SettingsPalette.muted
                font.pixelSize: 11
            }
        }
    }
}
