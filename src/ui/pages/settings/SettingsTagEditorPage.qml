import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The tag template tab: the account's templates on the left, the editor in the middle (name,
// size and save above the element library and the canvas), the label and printer cards on the
// right. The editor decides; this page lays out and binds.
Item {
    id: tagPage
    objectName: "settingsTagPage"
    property SettingsViewModel model: SettingsViewModel {}
    readonly property TagTemplateEditor editor: model.tagEditor

    InspectorWorkspace {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 24
        sidebarWidth: Math.min(280, Math.max(248, (tagPage.width - 48) * 0.18))
        inspectorWidth: 328
        minimumMainWidth: 420
        gap: 12

        sidebar: Rectangle {
            objectName: "tagTemplateSidebar"
            color: SettingsPalette.surface
            radius: 12
            border.width: 0.7
            border.color: SettingsPalette.border
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 8
                    Text {
                        text: qsTr("标签模板")
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        font.pixelSize: 16
                        font.bold: true
                    }
                    Text {
                        objectName: "tagTemplateCount"
                        text: "(" + tagPage.editor.templateCount + ")"
                        textFormat: Text.PlainText
                        color: SettingsPalette.muted
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    Item { Layout.fillWidth: true }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SettingsPalette.border }
                EmptyPanel {
                    visible: tagPage.editor.templateCount === 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 12
                    text: "暂无标签模板"
                    icon: "tray"
                }
                ListView {
                    objectName: "tagTemplateList"
                    visible: tagPage.editor.templateCount > 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Each row is inset by its focus ring's room, which these margins and this
                    // spacing give back.
                    Layout.margins: 9
                    clip: true
                    spacing: 2
                    // Counted: opening a template changes its row in place, and the row keeps
                    // the keyboard.
                    model: tagPage.editor.templateRows.length
                    // A list that fits leaves the wheel to the page around it.
                    interactive: contentHeight > height + 1
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Item {
                        id: rowItem
                        required property int index
                        readonly property var modelData: tagPage.editor.templateRows[index] || ({})
                        width: ListView.view.width
                        height: Math.max(80, rowContent.implicitHeight + 18) + 6
                        readonly property bool hovered: hover.hovered
                        // The delete button shows on hover, and while the keyboard is on the row
                        // or on the button, so Tab reaches it.
                        readonly property bool showsDelete: (hovered || activeFocus || deleteButton.activeFocus)
                                                            && rowItem.modelData.canDelete === true
                        // Tab reaches the row and Space or Return opens its template, as a click does.
                        objectName: "tagTemplateRowItem-" + rowItem.modelData.id
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: rowName.text
                        Keys.onPressed: (event) => {
                            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                event.accepted = true
                                tagPage.editor.chooseTemplate(rowItem.modelData.id)
                            }
                        }
                        HoverHandler { id: hover }
                        Rectangle {
                            objectName: "tagTemplateRow-" + rowItem.modelData.id
                            anchors.fill: parent
                            anchors.margins: 3
                            anchors.rightMargin: 3 + (rowItem.showsDelete ? 50 : 0)
                            Behavior on anchors.rightMargin { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
                            radius: 10
                            color: rowItem.modelData.active ? (rowItem.hovered ? CorvaneTheme.activeHover : SettingsPalette.accentSoft)
                                                           : (rowItem.hovered ? CorvaneTheme.rowHover : SettingsPalette.surface)
                            border.width: 1
                            border.color: rowItem.modelData.active ? SettingsPalette.accent : SettingsPalette.border
                            RowLayout {
                                id: rowContent
                                anchors.fill: parent
                                anchors.margins: 9
                                spacing: 10
                                Rectangle {
                                    Layout.preferredWidth: 92
                                    Layout.preferredHeight: 62
                                    radius: 6
                                    color: CorvaneTheme.groupedBackground
                                    clip: true
                                    TagLabelView {
                                        // Fitted into 84 × 56 at the label's own proportions.
                                        readonly property real scale: Math.min(84 / rowItem.modelData.labelWidth,
                                                                               56 / rowItem.modelData.labelHeight)
                                        anchors.centerIn: parent
                                        layout: rowItem.modelData.layout
                                        width: rowItem.modelData.labelWidth * scale
                                        height: rowItem.modelData.labelHeight * scale
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 5
                                    Text {
                                        id: rowName
                                        Layout.fillWidth: true
                                        text: rowItem.modelData.unnamed ? qsTr(rowItem.modelData.name) : rowItem.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: SettingsPalette.text
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: rowItem.modelData.sizeText
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: SettingsPalette.muted
                                        font.pixelSize: 11
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: qsTr(rowItem.modelData.instructionText)
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: CorvaneTheme.faded(SettingsPalette.muted, 0.72)
                                        font.pixelSize: 10
                                        font.weight: Font.Medium
                                    }
                                }
                            }
                            TapHandler { onTapped: tagPage.editor.chooseTemplate(rowItem.modelData.id) }
                            FocusRing {
                                objectName: "tagTemplateRowFocusRing"
                                shown: rowItem.activeFocus
                                cornerRadius: parent.radius
                            }
                        }
                        HoverDeleteButtonStyle {
                            id: deleteButton
                            objectName: "tagTemplateDelete"
                            anchors.right: parent.right
                            anchors.rightMargin: 3
                            anchors.verticalCenter: parent.verticalCenter
                            fixedHeight: parent.height - 6
                            visible: rowItem.showsDelete
                            PlainToolTip.text: qsTr("删除此标签模板")
                            PlainToolTip.visible: hovered
                            onClicked: tagPage.editor.confirmDelete(rowItem.modelData.id)
                        }
                    }
                }
                SettingsListAddButtonStyle {
                    objectName: "newTagTemplateButton"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 12
                    text: qsTr("新建标签模板")
                    onClicked: tagPage.editor.startNewTemplate()
                }
            }
        }

        main: Rectangle {
            objectName: "tagEditorWorkspace"
            color: SettingsPalette.surface
            radius: 12
            border.width: 0.7
            border.color: SettingsPalette.border
            clip: true
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                SingleLineControlBar {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 7
                    Layout.bottomMargin: 7
                    controlHeight: 42
                    RowLayout {
                        spacing: 10
                        Text {
                            objectName: "tagEditorTitle"
                            Layout.maximumWidth: 180
                            text: tagPage.editor.templateName === "" ? qsTr(tagPage.editor.titleText) : tagPage.editor.titleText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: SettingsPalette.text
                            font.pixelSize: 15
                            font.bold: true
                        }
                        Text {
                            objectName: "tagEditorSize"
                            text: tagPage.editor.sizeText
                            textFormat: Text.PlainText
                            color: SettingsPalette.muted
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                        Text {
                            text: tagPage.editor.instructionText
                            textFormat: Text.PlainText
                            color: CorvaneTheme.faded(SettingsPalette.muted, 0.72)
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                        Item { Layout.minimumWidth: 8; Layout.fillWidth: true }
                        PrimaryButtonStyle {
                            objectName: "saveTagTemplateButton"
                            text: qsTr("保存模板")
                            onClicked: tagPage.editor.startSave()
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SettingsPalette.border }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    TagElementLibrary {
                        Layout.preferredWidth: 196
                        Layout.fillHeight: true
                        editor: tagPage.editor
                    }
                    Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: SettingsPalette.border }
                    TagCanvas {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        editor: tagPage.editor
                    }
                }
            }
        }

        // A flickable, not a scroll view: below the editor the cards take their whole height and
        // leave the wheel to the page, which a scroll view would take even with nothing to scroll.
        inspector: Flickable {
            objectName: "tagInspector"
            implicitHeight: inspectorCards.implicitHeight
            contentWidth: width
            contentHeight: inspectorCards.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height + 1
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: inspectorCards
                width: parent.width
                spacing: 12
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: specCard.implicitHeight + 32
                    radius: 10
                    color: SettingsPalette.surface
                    border.width: 0.7
                    border.color: SettingsPalette.border
                    TagSpecificationCard {
                        id: specCard
                        anchors.fill: parent
                        anchors.margins: 16
                        editor: tagPage.editor
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: printerCard.implicitHeight + 32
                    radius: 10
                    color: SettingsPalette.surface
                    border.width: 0.7
                    border.color: SettingsPalette.border
                    TagPrinterCard {
                        id: printerCard
                        anchors.fill: parent
                        anchors.margins: 16
                        editor: tagPage.editor
                    }
                }
            }
        }
    }
}
