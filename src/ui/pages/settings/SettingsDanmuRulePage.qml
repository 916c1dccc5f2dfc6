import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comment rule tab: the account's rule templates on the left, the editor of one on the right
// (mode tabs, rows, format preview, example comments and the save footer). The editor object
// decides everything; this view lays out and binds.
Rectangle {
    id: danmuPage
    objectName: "settingsDanmuPage"
    // A model of its own when shown alone; the settings screen hands in the shared one.
    property SettingsViewModel model: SettingsViewModel {}
    readonly property DanmuRuleEditor editor: model.danmuEditor
    readonly property real listWidth: editor.listColumnWidth(width)
    readonly property real editorWidth: editor.editorWidth(width)
    readonly property bool keywordMode: editor.mode !== "FORMAT"
    readonly property var modeTabs: [{ "title": "完整格式", "value": "FORMAT" },
                                     { "title": "包含关键词", "value": "CONTAINS" },
                                     { "title": "屏蔽关键词", "value": "BLOCK" }]
    readonly property var kindOptions: [{ "label": "选一种内容", "value": "" },
                                        { "label": "任意数字", "value": "random" },
                                        { "label": "指定数字", "value": "multiple" },
                                        { "label": "固定数字", "value": "fixed" },
                                        { "label": "数字范围", "value": "range" },
                                        { "label": "固定文字", "value": "text" },
                                        { "label": "任意文字", "value": "symbol" }]
    color: SettingsPalette.background

    RowLayout {
        anchors.fill: parent
        spacing: 16

        // ---- the list column ----
        Rectangle {
            objectName: "danmuTemplateList"
            Layout.preferredWidth: danmuPage.listWidth
            Layout.fillHeight: true
            Layout.leftMargin: 24
            Layout.bottomMargin: 24
            radius: 12
            color: SettingsPalette.surface
            border.color: SettingsPalette.border
            enabled: !danmuPage.editor.isMutating
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("我的规则")
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        font.pixelSize: 16
                        font.bold: true
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "danmuTemplateCount"
                        text: danmuPage.editor.templateRows.length
                        textFormat: Text.PlainText
                        color: SettingsPalette.muted
                        font.pixelSize: 12
                    }
                }
                EmptyPanel {
                    Layout.fillWidth: true
                    visible: danmuPage.editor.templateRows.length === 0
                    text: "暂无弹幕规则"
                    icon: "tray"
                }
                ListView {
                    objectName: "danmuTemplateEntries"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: count > 0
                    clip: true
                    spacing: 8
                    model: danmuPage.editor.templateRows
                    delegate: Item {
                        id: entry
                        required property var modelData
                        required property int index
                        width: ListView.view.width
                        implicitHeight: Math.max(64, card.implicitHeight)
                        property bool hovered: hover.hovered
                        HoverHandler { id: hover }
                        RowLayout {
                            anchors.fill: parent
                            spacing: 8
                            HoverButtonChrome {
                                id: card
                                objectName: "danmuTemplateEntry." + entry.index
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                radius: 10
                                normalBackground: entry.modelData.active ? SettingsPalette.accentSoft
                                                                         : SettingsPalette.surface
                                hoverBackground: CorvaneTheme.controlHover
                                normalBorder: entry.modelData.active ? SettingsPalette.accent : SettingsPalette.border
                                borderWidth: 1
                                padding: 12
                                PlainToolTip.text: qsTr(entry.modelData.displayName)
                                PlainToolTip.visible: hovered
                                PlainToolTip.delay: 600
                                contentItem: ColumnLayout {
                                    spacing: 6
                                    Text {
                                        Layout.fillWidth: true
                                        text: qsTr(entry.modelData.displayName)
                                        textFormat: Text.PlainText
                                        color: SettingsPalette.text
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        maximumLineCount: 2
                                        wrapMode: Text.Wrap
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: qsTr(entry.modelData.ruleKind)
                                        textFormat: Text.PlainText
                                        color: SettingsPalette.muted
                                        font.pixelSize: 11
                                        elide: Text.ElideRight
                                    }
                                }
                                onClicked: danmuPage.editor.chooseTemplate(entry.modelData.id)
                            }
                            HoverDeleteButtonStyle {
                                objectName: "danmuTemplateDelete." + entry.index
                                visible: entry.hovered && entry.modelData.canDelete
                                Layout.preferredWidth: 42
                                Layout.fillHeight: true
                                PlainToolTip.text: qsTr("删除此规则")
                                PlainToolTip.visible: hovered
                                PlainToolTip.delay: 600
                                onClicked: danmuPage.editor.confirmDeleteTemplate(entry.modelData.id)
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true; visible: danmuPage.editor.templateRows.length === 0 }
                SettingsListAddButtonStyle {
                    objectName: "danmuNewTemplateButton"
                    Layout.fillWidth: true
                    text: qsTr("新建规则")
                    symbol: "plus"
                    onClicked: danmuPage.editor.requestNewTemplate()
                }
            }
        }

        // ---- the editor column ----
        ScrollView {
            id: editorScroll
            objectName: "danmuEditorScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            contentWidth: availableWidth
            clip: true
            enabled: !danmuPage.editor.isMutating && !danmuPage.editor.isLoadingDetail

            ColumnLayout {
                width: editorScroll.availableWidth - 24
                spacing: 16
                Text {
                    text: qsTr("弹幕格式")
                    textFormat: Text.PlainText
                    color: SettingsPalette.text
                    font.pixelSize: 20
                    font.bold: true
                }
                Rectangle {
                    objectName: "danmuEditorCard"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 24
                    implicitHeight: cardColumn.implicitHeight
                    radius: 12
                    color: SettingsPalette.surface
                    border.color: SettingsPalette.border
                    clip: true
                    ColumnLayout {
                        id: cardColumn
                        width: parent.width
                        spacing: 0

                        // Mode tabs
                        RowLayout {
                            objectName: "danmuModePicker"
                            Layout.fillWidth: true
                            spacing: 0
                            Accessible.role: Accessible.PageTabList
                            Accessible.name: qsTr("规则类型")
                            Repeater {
                                model: danmuPage.modeTabs
                                DanmuTabButtonStyle {
                                    required property var modelData
                                    objectName: "danmu.mode." + modelData.value
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    text: qsTr(modelData.title)
                                    active: danmuPage.editor.mode === modelData.value
                                    onClicked: danmuPage.editor.chooseMode(modelData.value)
                                }
                            }
                        }

                        // Rule section
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.margins: 18
                            spacing: 14
                            ColumnLayout {
                                spacing: 5
                                Text {
                                    text: danmuPage.keywordMode ? qsTr("关键词") : qsTr("格式内容")
                                    textFormat: Text.PlainText
                                    color: SettingsPalette.text
                                    font.pixelSize: 15
                                    font.bold: true
                                }
                                Text {
                                    objectName: "danmuEditorHint"
                                    Layout.fillWidth: true
                                    text: qsTr(danmuPage.editor.hint)
                                    textFormat: Text.PlainText
                                    color: SettingsPalette.muted
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                visible: !danmuPage.keywordMode
                                spacing: 9
                                Repeater {
                                    // A count, not the rows: typing must not rebuild the fields.
                                    model: danmuPage.keywordMode ? 0 : danmuPage.editor.rows.length
                                    SettingsDanmuFormatRow {
                                        required property int index
                                        Layout.fillWidth: true
                                        editor: danmuPage.editor
                                        row: danmuPage.editor.rows[index] || ({})
                                        rowCount: danmuPage.editor.rows.length
                                        wide: danmuPage.editor.wideRows(danmuPage.editorWidth)
                                        kindOptions: danmuPage.kindOptions
                                    }
                                }
                                OutlineButtonStyle {
                                    objectName: "danmuAddRowButton"
                                    text: qsTr("添加内容")
                                    enabled: danmuPage.editor.addRowEnabled
                                    onClicked: danmuPage.editor.addRow()
                                }
                            }
                            FlowLayout {
                                objectName: "danmuKeywordFlow"
                                Layout.fillWidth: true
                                Layout.preferredHeight: implicitHeight
                                visible: danmuPage.keywordMode
                                spacing: 10
                                Repeater {
                                    model: danmuPage.keywordMode ? danmuPage.editor.rows.length : 0
                                    SettingsDanmuKeywordChip {
                                        required property int index
                                        editor: danmuPage.editor
                                        row: danmuPage.editor.rows[index] || ({})
                                    }
                                }
                                OutlineButtonStyle {
                                    objectName: "danmuAddKeywordButton"
                                    text: qsTr("添加关键词")
                                    enabled: danmuPage.editor.addRowEnabled
                                    onClicked: danmuPage.editor.addRow()
                                }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: SettingsPalette.border
                                visible: preview.visible
                            }
                            Flow {
                                id: preview
                                objectName: "danmuFormatPreview"
                                Layout.fillWidth: true
                                visible: !danmuPage.keywordMode && danmuPage.editor.rulesValid
                                spacing: 6
                                Text {
                                    text: qsTr("格式预览")
                                    textFormat: Text.PlainText
                                    color: SettingsPalette.muted
                                    font.pixelSize: 12
                                    height: 26
                                    verticalAlignment: Text.AlignVCenter
                                }
                                Item { width: 8; height: 1 }
                                Repeater {
                                    model: danmuPage.editor.assembledChips
                                    Row {
                                        required property string modelData
                                        required property int index
                                        spacing: 6
                                        Text {
                                            visible: index > 0
                                            text: qsTr("+")
                                            textFormat: Text.PlainText
                                            color: SettingsPalette.muted
                                            height: 26
                                            verticalAlignment: Text.AlignVCenter
                                        }
                                        Rectangle {
                                            width: chipText.implicitWidth + 16
                                            height: 26
                                            radius: 5
                                            color: SettingsPalette.accentSoft
                                            Text {
                                                id: chipText
                                                anchors.centerIn: parent
                                                text: modelData
                                                textFormat: Text.PlainText
                                                color: SettingsPalette.accent
                                                font.pixelSize: 13
                                                font.weight: Font.DemiBold
                                            }
                                        }
                                    }
                                }
                                SymbolImage {
                                    name: "arrow.right"
                                    color: SettingsPalette.muted
                                    height: 26
                                    verticalAlignment: Text.AlignVCenter
                                }
                                TextEdit {
                                    objectName: "danmuAssembledExample"
                                    text: danmuPage.editor.assembledExample
                                    textFormat: TextEdit.PlainText
                                    readOnly: true
                                    selectByMouse: true
                                    color: SettingsPalette.text
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    height: 26
                                    verticalAlignment: TextEdit.AlignVCenter
                                }
                            }
                        }

                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SettingsPalette.border }

                        // Examples
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: examples.implicitHeight + 36
                            color: CorvaneTheme.faded(SettingsPalette.background, 0.7)
                            SettingsDanmuExamples {
                                id: examples
                                x: 18
                                y: 18
                                width: parent.width - 36
                                offeredWidth: danmuPage.editorWidth
                                editor: danmuPage.editor
                            }
                        }

                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SettingsPalette.border }

                        SettingsDanmuSaveFooter {
                            Layout.fillWidth: true
                            Layout.margins: 18
                            editor: danmuPage.editor
                        }
                    }
                }
            }
        }
    }
}
