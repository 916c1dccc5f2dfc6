import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comment rule tab: the account's rule templates on the left, the editor of one on the right
// (mode tabs, rows, format preview, example comments and the save footer). The editor object
// decides everything; this view lays out and binds.
Rectangle {
    id: commentPage
    objectName: "settingsCommentPage"
    // A model of its own when shown alone; the settings screen hands in the shared one.
    property SettingsViewModel model: SettingsViewModel {}
    readonly property CommentRuleEditor editor: model.commentEditor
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
            objectName: "commentTemplateList"
            Layout.preferredWidth: commentPage.listWidth
            Layout.fillHeight: true
            Layout.leftMargin: 24
            Layout.bottomMargin: 24
            radius: 12
            color: SettingsPalette.surface
            border.color: SettingsPalette.border
            enabled: !commentPage.editor.isMutating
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
                        objectName: "commentTemplateCount"
                        text: commentPage.editor.templateRows.length
                        textFormat: Text.PlainText
                        color: SettingsPalette.muted
                        font.pixelSize: 12
                    }
                }
                EmptyPanel {
                    Layout.fillWidth: true
                    visible: commentPage.editor.templateRows.length === 0
                    text: "暂无弹幕规则"
                    icon: "tray"
                }
                ListView {
                    objectName: "commentTemplateEntries"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: count > 0
                    clip: true
                    spacing: 8
                    // Counted: choosing a rule changes its row in place, and the row keeps the
                    // keyboard.
                    model: commentPage.editor.templateRows.length
                    delegate: Item {
                        id: entry
                        required property int index
                        readonly property var modelData: commentPage.editor.templateRows[index] || ({})
                        width: ListView.view.width
                        implicitHeight: Math.max(64, card.implicitHeight)
                        property bool hovered: hover.hovered
                        // The delete button shows on hover, and while the keyboard is on the rule
                        // or on the button, so Tab reaches it.
                        readonly property bool showsDelete: (hovered || card.activeFocus || ruleDelete.activeFocus)
                                                            && modelData.canDelete === true
                        HoverHandler { id: hover }
                        RowLayout {
                            anchors.fill: parent
                            spacing: 8
                            HoverButtonChrome {
                                id: card
                                objectName: "commentTemplateEntry." + entry.index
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
                                onClicked: commentPage.editor.chooseTemplate(entry.modelData.id)
                            }
                            HoverDeleteButtonStyle {
                                id: ruleDelete
                                objectName: "commentTemplateDelete." + entry.index
                                visible: entry.showsDelete
                                Layout.preferredWidth: 42
                                Layout.fillHeight: true
                                PlainToolTip.text: qsTr("删除此规则")
                                PlainToolTip.visible: hovered
                                PlainToolTip.delay: 600
                                onClicked: commentPage.editor.confirmDeleteTemplate(entry.modelData.id)
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true; visible: commentPage.editor.templateRows.length === 0 }
                SettingsListAddButtonStyle {
                    objectName: "commentNewTemplateButton"
                    Layout.fillWidth: true
                    text: qsTr("新建规则")
                    symbol: "plus"
                    onClicked: commentPage.editor.requestNewTemplate()
                }
            }
        }

        // ---- the editor column ----
        ScrollView {
            id: editorScroll
            objectName: "commentEditorScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            contentWidth: availableWidth
            clip: true
            enabled: !commentPage.editor.isMutating && !commentPage.editor.isLoadingDetail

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
                    objectName: "commentEditorCard"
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
                            objectName: "commentModePicker"
                            Layout.fillWidth: true
                            spacing: 0
                            Accessible.role: Accessible.PageTabList
                            Accessible.name: qsTr("规则类型")
                            Repeater {
                                model: commentPage.modeTabs
                                CommentTabButtonStyle {
                                    required property var modelData
                                    objectName: "commentFormat.mode." + modelData.value
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    text: qsTr(modelData.title)
                                    active: commentPage.editor.mode === modelData.value
                                    onClicked: commentPage.editor.chooseMode(modelData.value)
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
                                    text: commentPage.keywordMode ? qsTr("关键词") : qsTr("格式内容")
                                    textFormat: Text.PlainText
                                    color: SettingsPalette.text
                                    font.pixelSize: 15
                                    font.bold: true
                                }
                                Text {
                                    objectName: "commentEditorHint"
                                    Layout.fillWidth: true
                                    text: qsTr(commentPage.editor.hint)
                                    textFormat: Text.PlainText
                                    color: SettingsPalette.muted
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                visible: !commentPage.keywordMode
                                spacing: 9
                                Repeater {
                                    // A count, not the rows: typing must not rebuild the fields.
                                    model: commentPage.keywordMode ? 0 : commentPage.editor.rows.length
                                    SettingsCommentFormatRow {
                                        required property int index
                                        Layout.fillWidth: true
                                        editor: commentPage.editor
                                        row: commentPage.editor.rows[index] || ({})
                                        rowCount: commentPage.editor.rows.length
                                        wide: commentPage.editor.wideRows(commentPage.editorWidth)
                                        kindOptions: commentPage.kindOptions
                                    }
                                }
                                OutlineButtonStyle {
                                    objectName: "commentAddRowButton"
                                    text: qsTr("添加内容")
                                    enabled: commentPage.editor.addRowEnabled
                                    onClicked: commentPage.editor.addRow()
                                }
                            }
                            FlowLayout {
                                objectName: "commentKeywordFlow"
                                Layout.fillWidth: true
                                Layout.preferredHeight: implicitHeight
                                visible: commentPage.keywordMode
                                spacing: 10
                                Repeater {
                                    model: commentPage.keywordMode ? commentPage.editor.rows.length : 0
                                    SettingsCommentKeywordChip {
                                        required property int index
                                        editor: commentPage.editor
                                        row: commentPage.editor.rows[index] || ({})
                                    }
                                }
                                OutlineButtonStyle {
                                    objectName: "commentAddKeywordButton"
                                    text: qsTr("添加关键词")
                                    enabled: commentPage.editor.addRowEnabled
                                    onClicked: commentPage.editor.addRow()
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
                                objectName: "commentFormatPreview"
                                Layout.fillWidth: true
                                visible: !commentPage.keywordMode && commentPage.editor.rulesValid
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
                                    model: commentPage.editor.assembledChips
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
                                    objectName: "commentAssembledExample"
                                    text: commentPage.editor.assembledExample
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
                            SettingsCommentExamples {
                                id: examples
                                x: 18
                                y: 18
                                width: parent.width - 36
                                offeredWidth: commentPage.editorWidth
                                editor: commentPage.editor
                            }
                        }

                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SettingsPalette.border }

                        SettingsCommentSaveFooter {
                            Layout.fillWidth: true
                            Layout.margins: 18
                            editor: commentPage.editor
                        }
                    }
                }
            }
        }
    }
}
