import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The room tab: the rooms by platform and search on the left, the selected room's print
// configuration on the right with its save.
Item {
    id: roomPage
    objectName: "settingsRoomPage"
    // A screen of its own when shown alone; the settings screen hands in itself.
    property SettingsScreen screen: SettingsScreen {}
    readonly property SettingsViewModel model: screen.model
    property string hoveredRoomId: ""
    readonly property real listWidth: Math.min(Math.max((width - 48) * 0.18, 248), 280)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 24
        spacing: 16

        AppCard {
            objectName: "roomListCard"
            Layout.preferredWidth: roomPage.listWidth
            Layout.fillHeight: true
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: qsTr("直播间")
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        font.pixelSize: 18
                        font.bold: true
                        elide: Text.ElideRight
                        // The header's room is the title's; cut only when the card has none.
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "roomCount"
                        text: "(" + roomPage.model.roomRows.length + ")"
                        textFormat: Text.PlainText
                        color: SettingsPalette.muted
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                ChoiceGroup {
                    Layout.fillWidth: true
                    options: roomPage.model.platformOptions
                    selection: roomPage.model.roomPlatform
                    minItemWidth: 34
                    itemHorizontalPadding: 6
                    onSelected: (value) => roomPage.model.choosePlatform(value)
                }
                WebTextInput {
                    objectName: "roomSearchField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("搜索直播间名称或编号")
                    text: roomPage.model.roomSearch
                    onTextEdited: roomPage.model.roomSearch = text
                }
                ListView {
                    id: roomList
                    objectName: "roomList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 9
                    // Counted: choosing a room changes its row in place, and the row keeps the
                    // keyboard.
                    model: roomPage.model.roomRows.length
                    ScrollBar.vertical: ScrollBar {}
                    footer: EmptyPanel {
                        width: roomList.width
                        visible: roomPage.model.roomRows.length === 0
                        height: visible ? 160 : 0
                        text: "当前平台暂无直播间"
                        icon: "tray"
                    }
                    delegate: Item {
                        id: roomRow
                        required property int index
                        readonly property var modelData: roomPage.model.roomRows[index] || ({})
                        readonly property bool hovered: roomPage.hoveredRoomId === modelData.id && modelData.canDelete
                        // The delete button shows on hover, and while the keyboard is on the room
                        // or on the button, so Tab reaches it.
                        readonly property bool showsDelete: hovered || ((roomCard.activeFocus || roomDelete.activeFocus)
                                                                        && modelData.canDelete === true)
                        width: roomList.width
                        height: 66
                        HoverHandler {
                            onHoveredChanged: roomPage.hoveredRoomId = hovered ? roomRow.modelData.id : ""
                        }
                        SelectableListCard {
                            id: roomCard
                            objectName: "roomRow"
                            anchors.left: parent.left
                            anchors.top: parent.top
                            anchors.bottom: parent.bottom
                            width: parent.width - (roomRow.showsDelete ? 50 : 0)
                            active: roomRow.modelData.active
                            // Tab reaches the room with its ring; Space or Return chooses it, as a click does.
                            choosable: true
                            onActivated: roomPage.model.chooseRoom(roomRow.modelData.id)
                            property bool fitCard: true
                            Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                            RowLayout {
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 10
                                RoomAvatarView {
                                    Layout.preferredWidth: 42
                                    Layout.preferredHeight: 42
                                    roomUrl: roomRow.modelData.roomUrl
                                    liveType: roomRow.modelData.liveType
                                    backdrop: roomRow.modelData.active ? CorvaneTheme.accentSoft : CorvaneTheme.surface
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        Layout.fillWidth: true
                                        text: roomRow.modelData.nameless ? qsTr(roomRow.modelData.displayName) : roomRow.modelData.displayName
                                        textFormat: Text.PlainText
                                        color: SettingsPalette.text
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        visible: text !== ""
                                        text: roomRow.modelData.handle
                                        textFormat: Text.PlainText
                                        color: CorvaneTheme.muted
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                            TapHandler {
                                onTapped: roomPage.model.chooseRoom(roomRow.modelData.id)
                            }
                        }
                        HoverDeleteButtonStyle {
                            id: roomDelete
                            objectName: "roomDeleteButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            fixedHeight: 66
                            // Shown at once, so the Tab that follows the room's already finds it.
                            visible: roomRow.showsDelete || opacity > 0
                            opacity: roomRow.showsDelete ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 180 } }
                            PlainToolTip.text: qsTr("删除此直播间")
                            PlainToolTip.visible: hovered
                            onClicked: roomPage.model.confirmDeleteRoom(roomRow.modelData.id)
                        }
                    }
                }
            }
        }

        AppCard {
            objectName: "roomConfigurationCard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                RowLayout {
                    objectName: "roomConfigurationHeader"
                    Layout.fillWidth: true
                    spacing: 10
                    Text {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 40
                        Layout.preferredHeight: 30
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("直播间配置")
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    OutlineButtonStyle {
                        objectName: "roomRefreshButton"
                        symbol: "arrow.clockwise"
                        enabled: roomPage.screen.canRefresh
                        Accessible.name: qsTr("刷新")
                        onClicked: roomPage.screen.refresh()
                    }
                    PrimaryButtonStyle {
                        objectName: "roomSaveButton"
                        text: qsTr("保存配置")
                        enabled: roomPage.model.canSaveRoomConfiguration
                        onClicked: roomPage.model.startSaveRoom()
                    }
                }
                // The room being edited, by name: outside text, shown plain.
                Text {
                    objectName: "editedRoomName"
                    // A name from outside: a long one is cut.
                    property string fitRole: "free"
                    Layout.fillWidth: true
                    visible: configScroll.visible
                    text: !roomPage.model.editedRoom.id ? ""
                          : roomPage.model.editedRoom.nameless ? qsTr(roomPage.model.editedRoom.displayName)
                                                                : roomPage.model.editedRoom.displayName
                    textFormat: Text.PlainText
                    color: SettingsPalette.muted
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: SettingsPalette.border
                }
                // A room the list does not show is not edited.
                EmptyPanel {
                    objectName: "noEditedRoomPanel"
                    Layout.fillWidth: true
                    visible: !configScroll.visible
                    text: "请先选择直播间"
                    icon: "tray"
                }
                Item {
                    Layout.fillHeight: true
                    visible: !configScroll.visible
                }
                ScrollView {
                    id: configScroll
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: !!roomPage.model.editedRoom.id
                    // The scroll bar lies in the card's margin, clear of the content's right
                    // end (the manage button), which stays in line with the header's.
                    Layout.rightMargin: -12
                    rightPadding: 12
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: configScroll.availableWidth
                        spacing: 14

                        // Required: the tag template.
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Text {
                                text: qsTr("标签模板")
                                textFormat: Text.PlainText
                                color: SettingsPalette.text
                                font.pixelSize: 14
                                font.bold: true
                                elide: Text.ElideRight
                                Layout.maximumWidth: 200
                            }
                            SettingsBadge {
                                text: "必选"
                                color: SettingsPalette.accent
                                textColor: "white"
                            }
                            SettingsBadge {
                                objectName: "templateStatusBadge"
                                // A deleted template is no choice: the room needs another.
                                readonly property bool chosen: roomPage.model.selectedRoomTemplateId !== ""
                                                               && roomPage.model.selectedRoomTemplateNotice === ""
                                text: chosen ? "已选择" : "待选择"
                                color: chosen ? SettingsPalette.accentSoft : Qt.rgba(1, 0.584, 0, 0.12)
                                textColor: chosen ? SettingsPalette.accent : "#FF9500"
                            }
                            Item { Layout.fillWidth: true }
                            OutlineButtonStyle {
                                objectName: "manageTemplatesButton"
                                text: qsTr("管理模板")
                                onClicked: roomPage.model.chooseTab("tag")
                            }
                        }
                        Text {
                            objectName: "roomTemplateNotice"
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: roomPage.model.selectedRoomTemplateNotice !== ""
                                  ? qsTr(roomPage.model.selectedRoomTemplateNotice) : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: SettingsPalette.danger
                            font.pixelSize: 13
                        }
                        Text {
                            objectName: "facebookWarning"
                            Layout.fillWidth: true
                            visible: roomPage.model.facebookRoomTemplateWarning
                            text: qsTr("Facebook 不提供弹幕用户名，该元素不会打印，其他元素正常使用。")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: "#FF9500"
                            font.pixelSize: 13
                        }
                        ListView {
                            objectName: "tagTemplateStrip"
                            Layout.fillWidth: true
                            // Room for a card's focus ring all round.
                            Layout.preferredHeight: 152
                            visible: roomPage.model.tagTemplateCards.length > 0
                            orientation: ListView.Horizontal
                            spacing: 10
                            clip: true
                            leftMargin: 4
                            rightMargin: 4
                            topMargin: 4
                            // Counted, as the chips are: choosing a card changes it in place and
                            // it keeps the keyboard.
                            model: roomPage.model.tagTemplateCards.length
                            ScrollBar.horizontal: ScrollBar {}
                            delegate: SettingsTagTemplateCard {
                                required property int index
                                readonly property var modelData: roomPage.model.tagTemplateCards[index] || ({})
                                width: 176
                                height: implicitHeight
                                item: modelData
                                selected: modelData.selected
                                onChosen: roomPage.model.chooseTagTemplate(modelData.id)
                            }
                        }
                        EmptyPanel {
                            Layout.fillWidth: true
                            visible: roomPage.model.tagTemplateCards.length === 0
                            text: "暂无可用标签模板"
                            icon: "tray"
                        }
                        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: SettingsPalette.border }

                        // Optional: postage, mappings, formats, print speed.
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Text {
                                text: qsTr("其他配置")
                                textFormat: Text.PlainText
                                color: SettingsPalette.text
                                font.pixelSize: 14
                                font.bold: true
                                elide: Text.ElideRight
                                Layout.maximumWidth: 200
                            }
                            SettingsBadge {
                                text: "可选"
                                color: SettingsPalette.background
                            }
                            Item { Layout.fillWidth: true }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                text: qsTr("首单邮费")
                                textFormat: Text.PlainText
                                color: SettingsPalette.muted
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 9
                            }
                            RowLayout {
                                spacing: 8
                                Rectangle {
                                    objectName: "postageField"
                                    Layout.preferredWidth: 160
                                    Layout.preferredHeight: 34
                                    radius: 10
                                    color: SettingsPalette.background
                                    border.width: 1
                                    border.color: SettingsPalette.border
                                    Accessible.name: qsTr("首单邮费")
                                    Text {
                                        anchors.fill: parent
                                        anchors.leftMargin: 10
                                        anchors.rightMargin: 10
                                        text: roomPage.model.postageText
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: SettingsPalette.text
                                        elide: Text.ElideRight
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                }
                                OutlineButtonStyle {
                                    objectName: "postageDown"
                                    symbol: "minus"
                                    enabled: roomPage.model.canDecreasePostage
                                    onClicked: roomPage.model.decreasePostage()
                                }
                                OutlineButtonStyle {
                                    objectName: "postageUp"
                                    symbol: "plus"
                                    enabled: roomPage.model.canIncreasePostage
                                    onClicked: roomPage.model.increasePostage()
                                }
                            }
                        }
                        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: SettingsPalette.border }
                        Text {
                            text: qsTr("弹幕映射")
                            textFormat: Text.PlainText
                            color: SettingsPalette.muted
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                        FlowLayout {
                            objectName: "mappingChips"
                            Layout.fillWidth: true
                            Layout.preferredHeight: implicitHeight
                            visible: roomPage.model.mappingChips.length > 0
                            spacing: 8
                            // Counted, not the rows: a toggle then changes a chip in place, where new
                            // rows would make every chip anew and drop the keyboard focus.
                            Repeater {
                                model: roomPage.model.mappingChips.length
                                SettingsChip {
                                    required property int index
                                    readonly property var modelData: roomPage.model.mappingChips[index] || ({})
                                    objectName: "mappingChip"
                                    implicitHeight: 40
                                    text: !modelData.name ? qsTr("未命名映射") : modelData.name
                                    selected: !!modelData.selected
                                    selectedTextColor: SettingsPalette.accent
                                    borderWidth: selected ? 1.5 : 1
                                    onToggled: roomPage.model.toggleMapping(modelData.id)
                                }
                            }
                        }
                        Text {
                            visible: roomPage.model.mappingChips.length === 0
                            text: qsTr("暂无")
                            textFormat: Text.PlainText
                            color: SettingsPalette.muted
                        }
                        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: SettingsPalette.border }
                        Text {
                            text: qsTr("弹幕格式")
                            textFormat: Text.PlainText
                            color: SettingsPalette.muted
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                        FlowLayout {
                            objectName: "commentChips"
                            Layout.fillWidth: true
                            Layout.preferredHeight: implicitHeight
                            visible: roomPage.model.commentChips.length > 0
                            spacing: 8
                            Repeater {
                                model: roomPage.model.commentChips.length
                                SettingsChip {
                                    required property int index
                                    readonly property var modelData: roomPage.model.commentChips[index] || ({})
                                    objectName: "commentChip"
                                    implicitHeight: 44
                                    text: qsTr(modelData.name || "")
                                    selected: !!modelData.selected
                                    marked: true
                                    borderWidth: selected ? 2 : 1
                                    onToggled: roomPage.model.toggleCommentTemplate(modelData.id)
                                }
                            }
                        }
                        Text {
                            visible: roomPage.model.commentChips.length === 0
                            text: qsTr("暂无")
                            textFormat: Text.PlainText
                            color: SettingsPalette.muted
                        }
                        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: SettingsPalette.border }
                        Text {
                            text: qsTr("打印速度模式")
                            textFormat: Text.PlainText
                            color: SettingsPalette.muted
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                        ChoiceGroup {
                            objectName: "printSpeedChoice"
                            Layout.maximumWidth: 420
                            Layout.fillWidth: true
                            options: roomPage.model.printSpeedOptions
                            selection: roomPage.model.roomPrintSpeedMode
                            minItemWidth: 112
                            itemHorizontalPadding: 12
                            onSelected: (value) => roomPage.model.choosePrintSpeed(value)
                        }
                        Item { Layout.preferredHeight: 4 }
                    }
                }
            }
        }
    }
}
