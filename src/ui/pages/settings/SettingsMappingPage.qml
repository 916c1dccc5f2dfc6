import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The mapping tab: the account's mapping groups on the left, one group's name and rows on the right.
Item {
    id: mappingPage
    objectName: "settingsMappingPage"
    // A model of its own when shown alone; the settings screen hands in the shared one.
    property SettingsViewModel model: SettingsViewModel {}
    property string hoveredMappingId: ""
    readonly property real listWidth: Math.min(Math.max((width - 48) * 0.18, 248), 280)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 24
        spacing: 16

        AppCard {
            objectName: "mappingListCard"
            Layout.preferredWidth: mappingPage.listWidth
            Layout.fillHeight: true
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: qsTr("弹幕映射")
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        font.pixelSize: 18
                        font.bold: true
                        elide: Text.ElideRight
                        // The header's room is the title's; cut only when the card has none.
                        Layout.fillWidth: true
                    }
                    Text {
                        text: "(" + mappingPage.model.mappingRows.length + ")"
                        textFormat: Text.PlainText
                        color: SettingsPalette.muted
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                EmptyPanel {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: mappingPage.model.mappingRows.length === 0
                    text: "暂无弹幕映射"
                    icon: "tray"
                }
                ListView {
                    id: groupList
                    objectName: "mappingList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: mappingPage.model.mappingRows.length > 0
                    clip: true
                    spacing: 9
                    // Counted: choosing a group changes its row in place, and the row's button
                    // keeps the keyboard.
                    model: mappingPage.model.mappingRows.length
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Item {
                        id: groupRow
                        required property int index
                        readonly property var modelData: mappingPage.model.mappingRows[index] || ({})
                        readonly property bool hovered: mappingPage.hoveredMappingId === modelData.id
                        // The delete button shows on hover, and while the keyboard is on one of the
                        // row's buttons or on it, so Tab reaches it.
                        readonly property bool showsDelete: hovered || editButton.activeFocus || copyButton.activeFocus
                                                            || mappingDelete.activeFocus
                        width: groupList.width
                        height: Math.max(66, rowContent.implicitHeight + 24)
                        HoverHandler {
                            onHoveredChanged: mappingPage.hoveredMappingId = hovered ? groupRow.modelData.id : ""
                        }
                        SelectableListCard {
                            objectName: "mappingRow"
                            anchors.fill: parent
                            active: groupRow.modelData.active
                            property bool fitCard: true
                            TapHandler {
                                onTapped: mappingPage.model.chooseMapping(groupRow.modelData.id)
                            }
                            ColumnLayout {
                                id: rowContent
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: 12
                                anchors.rightMargin: 12 + (groupRow.showsDelete ? 50 : 0)
                                spacing: 8
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Text {
                                        Layout.fillWidth: true
                                        text: groupRow.modelData.name
                                        textFormat: Text.PlainText
                                        color: SettingsPalette.text
                                        font.pixelSize: 14
                                        font.bold: true
                                        elide: Text.ElideRight
                                    }
                                    InlineTextButtonStyle {
                                        id: editButton
                                        objectName: "mappingEditButton"
                                        text: qsTr("编辑")
                                        onClicked: mappingPage.model.chooseMapping(groupRow.modelData.id)
                                    }
                                    InlineTextButtonStyle {
                                        id: copyButton
                                        objectName: "mappingCopyButton"
                                        text: qsTr("复制")
                                        onClicked: mappingPage.model.copyMappingById(groupRow.modelData.id)
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: text !== ""
                                    text: qsTr(groupRow.modelData.summary)
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.muted
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        HoverDeleteButtonStyle {
                            id: mappingDelete
                            objectName: "mappingDeleteButton"
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.bottom: parent.bottom
                            anchors.margins: 8
                            // Shown at once, so the Tab that follows the copy button already finds it.
                            visible: groupRow.showsDelete || opacity > 0
                            opacity: groupRow.showsDelete ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 180 } }
                            PlainToolTip.text: qsTr("删除此弹幕映射")
                            PlainToolTip.visible: hovered
                            onClicked: mappingPage.model.confirmDeleteMapping(groupRow.modelData.id)
                        }
                    }
                }
                SettingsListAddButtonStyle {
                    objectName: "addMappingButton"
                    Layout.fillWidth: true
                    text: qsTr("新增映射")
                    onClicked: mappingPage.model.startNewMapping()
                }
            }
        }

        ScrollView {
            id: editorScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 560
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: editorScroll.availableWidth
                spacing: 16
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            objectName: "mappingEditorTitle"
                            Layout.fillWidth: true
                            text: mappingPage.model.editingMappingId !== "" ? qsTr("编辑映射组") : qsTr("新增映射组")
                            textFormat: Text.PlainText
                            color: SettingsPalette.text
                            font.pixelSize: 20
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("把直播弹幕中的关键词替换成统一内容")
                            textFormat: Text.PlainText
                            color: SettingsPalette.muted
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    PrimaryButtonStyle {
                        objectName: "saveMappingButton"
                        text: qsTr("保存映射")
                        Layout.maximumWidth: 180
                        onClicked: mappingPage.model.startSaveMapping()
                    }
                }
                SettingsSection {
                    Layout.fillWidth: true
                    title: "映射组信息"
                    Text {
                        text: qsTr("映射组名称")
                        textFormat: Text.PlainText
                        color: SettingsPalette.muted
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    WebTextInput {
                        objectName: "mappingNameField"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 420
                        placeholderText: qsTr("例如：颜色")
                        text: mappingPage.model.mappingName
                        onTextEdited: mappingPage.model.mappingName = text
                    }
                }
                SettingsSection {
                    Layout.fillWidth: true
                    title: "映射列表"
                    // One row item per entry, its fields in reading order, so Tab walks along the
                    // row (text, then value) before it goes down to the next one.
                    ColumnLayout {
                        objectName: "mappingGrid"
                        Layout.fillWidth: true
                        spacing: 10
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Text {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: qsTr("弹幕内容")
                                textFormat: Text.PlainText
                                color: SettingsPalette.muted
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                            }
                            Item { Layout.preferredWidth: 16 }
                            Text {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: qsTr("替换值")
                                textFormat: Text.PlainText
                                color: SettingsPalette.muted
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                            }
                            Item { Layout.preferredWidth: 30 }
                        }
                        Repeater {
                            model: mappingPage.model.mappingEntryModel
                            delegate: RowLayout {
                                id: entryRow
                                required property var model
                                required property int index
                                Layout.fillWidth: true
                                spacing: 12
                                WebTextInput {
                                    objectName: "mappingTextField" + entryRow.index
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    placeholderText: qsTr("输入弹幕内容")
                                    text: entryRow.model.text
                                    onTextEdited: mappingPage.model.setMappingEntryText(entryRow.index, text)
                                }
                                SymbolImage {
                                    Layout.preferredWidth: 16
                                    name: "arrow.right"
                                    color: SettingsPalette.muted
                                }
                                WebTextInput {
                                    objectName: "mappingValueField" + entryRow.index
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    placeholderText: qsTr("输入替换值")
                                    text: entryRow.model.value
                                    onTextEdited: mappingPage.model.setMappingEntryValue(entryRow.index, text)
                                }
                                InlineTextButtonStyle {
                                    Layout.preferredWidth: 30
                                    symbol: "minus.circle"
                                    tint: CorvaneTheme.danger
                                    onClicked: mappingPage.model.removeMappingRow(entryRow.index)
                                }
                            }
                        }
                    }
                    OutlineButtonStyle {
                        objectName: "addMappingRowButton"
                        text: qsTr("添加一行")
                        Layout.maximumWidth: 200
                        onClicked: mappingPage.model.addMappingRow()
                    }
                }
            }
        }
    }
}
