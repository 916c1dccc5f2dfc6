import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// One segment of a format rule: its number badge and caption, the kind picker with the value
// editor of that kind, the move and delete buttons, and the inline message under them.
Rectangle {
    id: formatRow
    property CommentRuleEditor editor
    property var row: ({})
    property int rowCount: 1
    property bool wide: true
    property var kindOptions: []
    readonly property int index: row.index !== undefined ? row.index : 0
    readonly property var offered: kindOptions.filter(o => o.value !== "fixed" || row.offersFixed)
    objectName: "commentFormat.formatRow." + index
    implicitHeight: stack.implicitHeight + 24
    radius: 8
    color: SettingsPalette.surface
    border.color: SettingsPalette.border

    ColumnLayout {
        id: stack
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        // Wide: prefix, fields and actions on one line. Narrow: prefix, a flexible space and the
        // actions on the first line, the fields across the whole second line.
        GridLayout {
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 12
            rowSpacing: 8
            // Prefix
            RowLayout {
                Layout.row: 0
                Layout.column: 0
                Layout.preferredWidth: formatRow.wide ? 110 : -1
                spacing: 8
                Rectangle {
                    implicitWidth: 24
                    implicitHeight: 24
                    radius: 6
                    color: SettingsPalette.accentSoft
                    Text {
                        anchors.centerIn: parent
                        text: formatRow.index + 1
                        textFormat: Text.PlainText
                        color: SettingsPalette.accent
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                Text {
                    text: formatRow.index === 0 ? qsTr("弹幕开头") : qsTr("紧接上一段")
                    textFormat: Text.PlainText
                    color: SettingsPalette.muted
                    font.pixelSize: 12
                    wrapMode: Text.NoWrap
                }
            }
            Item {
                Layout.row: 0
                Layout.column: 1
                Layout.fillWidth: true
                visible: !formatRow.wide
            }
            // Fields (wide: in the middle; narrow: on the second line)
            RowLayout {
                id: fields
                Layout.row: formatRow.wide ? 0 : 1
                Layout.column: formatRow.wide ? 1 : 0
                Layout.columnSpan: formatRow.wide ? 1 : 3
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 10
                ComboBox {
                    id: kindPicker
                    delegate: PlainComboOption { combo: kindPicker }
                    objectName: "commentFormat.row.type." + (formatRow.row.id || "")
                    // As wide as its longest kind, so no language's choice is cut ("Choose a kind").
                    implicitContentWidthPolicy: ComboBox.WidestText
                    Layout.preferredWidth: Math.max(126, implicitWidth)
                    model: formatRow.offered.map(o => qsTr(o.label))
                    // Read after every new model: a translated list resets the picker to its first entry.
                    currentIndex: { model; return Math.max(0, formatRow.offered.findIndex(o => o.value === formatRow.row.kind)) }
                    Accessible.name: qsTr("内容类型")
                    onActivated: index => formatRow.editor.chooseKind(formatRow.row.id, formatRow.offered[index].value)
                }
                Text {
                    objectName: "commentFormat.row.hint." + formatRow.index
                    Layout.fillWidth: true
                    visible: formatRow.row.kind !== "text" && formatRow.row.kind !== "multiple"
                             && formatRow.row.kind !== "fixed" && formatRow.row.kind !== "range"
                             && formatRow.row.kind !== "symbol"
                    text: formatRow.row.kind === "random" ? qsTr("比如 1、9、88") : qsTr("先选这一段是什么")
                    textFormat: Text.PlainText
                    color: SettingsPalette.muted
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
                WebTextInput {
                    objectName: "commentFormat.row.value." + formatRow.index
                    Layout.fillWidth: true
                    // Wide enough to show what is typed; the row gives way elsewhere first.
                    Layout.minimumWidth: 80
                    visible: formatRow.row.kind === "text" || formatRow.row.kind === "multiple" || formatRow.row.kind === "fixed"
                    placeholderText: formatRow.row.templateElement === "TEXT" ? qsTr("比如：号、码、cm") : qsTr("比如：1, 3, 5")
                    Accessible.name: qsTr("这一段的内容")
                    text: formatRow.row.value || ""
                    onTextEdited: formatRow.editor.setRowField(formatRow.row.id, "value", text)
                }
                WebTextInput {
                    objectName: "commentFormat.row.min." + formatRow.index
                    Layout.fillWidth: true
                    Layout.minimumWidth: 70
                    visible: formatRow.row.kind === "range"
                    placeholderText: qsTr("最小值")
                    Accessible.name: qsTr("最小值")
                    text: formatRow.row.min || ""
                    onTextEdited: formatRow.editor.setRowField(formatRow.row.id, "min", text)
                }
                Text {
                    visible: formatRow.row.kind === "range"
                    text: qsTr("到")
                    textFormat: Text.PlainText
                    color: SettingsPalette.muted
                    font.pixelSize: 12
                }
                WebTextInput {
                    objectName: "commentFormat.row.max." + formatRow.index
                    Layout.fillWidth: true
                    Layout.minimumWidth: 70
                    visible: formatRow.row.kind === "range"
                    placeholderText: qsTr("最大值")
                    Accessible.name: qsTr("最大值")
                    text: formatRow.row.max || ""
                    onTextEdited: formatRow.editor.setRowField(formatRow.row.id, "max", text)
                }
                Text {
                    visible: formatRow.row.kind === "symbol"
                    text: qsTr("限")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: SettingsPalette.text
                }
                WebTextInput {
                    objectName: "commentFormat.row.length." + formatRow.index
                    Layout.maximumWidth: 90
                    Layout.minimumWidth: 60
                    Layout.fillWidth: true
                    visible: formatRow.row.kind === "symbol"
                    placeholderText: qsTr("字数")
                    Accessible.name: qsTr("文字字数")
                    text: formatRow.row.length || ""
                    onTextEdited: formatRow.editor.setRowField(formatRow.row.id, "length", text)
                }
                Text {
                    visible: formatRow.row.kind === "symbol"
                    text: qsTr("字")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: SettingsPalette.text
                }
                Item { Layout.fillWidth: true; visible: formatRow.row.kind === "symbol" }
            }
            // Actions
            RowLayout {
                Layout.row: 0
                Layout.column: 2
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                spacing: 2
                InlineTextButtonStyle {
                    objectName: "commentFormat.row.up." + formatRow.index
                    symbol: "arrow.up"
                    tint: SettingsPalette.muted
                    implicitWidth: 26
                    implicitHeight: 28
                    enabled: formatRow.index > 0
                    PlainToolTip.text: qsTr("上移这一段")
                    PlainToolTip.visible: hovered
                    PlainToolTip.delay: 600
                    Accessible.name: qsTr("上移第 {0} 段").replace("{0}", formatRow.index + 1)
                    onClicked: formatRow.editor.moveRow(formatRow.row.id, -1)
                }
                InlineTextButtonStyle {
                    objectName: "commentFormat.row.down." + formatRow.index
                    symbol: "arrow.down"
                    tint: SettingsPalette.muted
                    implicitWidth: 26
                    implicitHeight: 28
                    enabled: formatRow.index + 1 < formatRow.rowCount
                    PlainToolTip.text: qsTr("下移这一段")
                    PlainToolTip.visible: hovered
                    PlainToolTip.delay: 600
                    Accessible.name: qsTr("下移第 {0} 段").replace("{0}", formatRow.index + 1)
                    onClicked: formatRow.editor.moveRow(formatRow.row.id, 1)
                }
                InlineTextButtonStyle {
                    objectName: "commentFormat.row.remove." + formatRow.index
                    symbol: "xmark"
                    tint: SettingsPalette.muted
                    implicitWidth: 26
                    implicitHeight: 28
                    PlainToolTip.text: qsTr("删除这一段")
                    PlainToolTip.visible: hovered
                    PlainToolTip.delay: 600
                    Accessible.name: qsTr("删除第 {0} 段").replace("{0}", formatRow.index + 1)
                    onClicked: formatRow.editor.removeRow(formatRow.row.id)
                }
            }
        }
        Text {
            objectName: "commentFormat.row.error." + formatRow.index
            Layout.fillWidth: true
            visible: (formatRow.row.error || "") !== ""
            text: qsTr(formatRow.row.error || "")
            textFormat: Text.PlainText
            color: SettingsPalette.danger
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
