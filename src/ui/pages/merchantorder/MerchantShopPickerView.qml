import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The shops saved on this computer for one platform: choose, add, log in again, remove, region.
// It only shows the picker model's values and passes clicks to it; the host shows it in a modal.
Rectangle {
    id: panel
    objectName: "merchantShopPicker"

    property QtObject picker
    readonly property bool loaded: !!picker
    readonly property bool busy: loaded && picker.isBusy

    implicitWidth: 570
    implicitHeight: column.implicitHeight + 48
    color: CorvaneTheme.surface
    radius: 16
    clip: true

    // A question shown above the sheet keeps Escape.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: panel.visible && panel.loaded && !panel.busy && !ModalLayer.beneath
        onActivated: panel.picker.close()
    }

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: panel.width - 48
        // Given less than it asks for, the shop list gives way: title and buttons stay in view.
        height: panel.height - 48
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: qsTr("本机店铺")
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: CorvaneTheme.text
            }
            Item { Layout.fillWidth: true }
            IconCircleButtonStyle {
                objectName: "shopPickerClose"
                symbol: "xmark"
                tint: CorvaneTheme.accent
                enabled: !panel.busy
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr("关闭")
                Accessible.name: qsTr("关闭")
                onClicked: panel.picker.close()
            }
        }

        ScrollView {
            id: scroller
            objectName: "shopPickerList"
            visible: panel.loaded && !panel.picker.isEmpty
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(350, rowsColumn.implicitHeight)
            Layout.fillHeight: true
            Layout.minimumHeight: Math.min(96, rowsColumn.implicitHeight)
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            contentHeight: rowsColumn.implicitHeight
            clip: true
            Column {
                id: rowsColumn
                // The scroll bar stays visible: the rows keep clear of it.
                width: scroller.availableWidth - 14
                spacing: 10
                Repeater {
                    model: panel.loaded ? panel.picker.rows : []
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        objectName: "shopRow_" + modelData.id
                        property bool fitCard: true
                        width: rowsColumn.width
                        height: rowLine.implicitHeight + 28
                        radius: 10
                        color: modelData.selected ? CorvaneTheme.accentSoft : CorvaneTheme.background
                        border.width: 1
                        border.color: modelData.selected ? CorvaneTheme.faded(CorvaneTheme.accent, 0.5) : CorvaneTheme.border

                        RowLayout {
                            id: rowLine
                            x: 14
                            width: row.width - 28
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12

                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 0
                                spacing: 5
                                RowLayout {
                                    id: nameLine
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Text {
                                        objectName: "shopName"
                                        Layout.fillWidth: true
                                        // Rounded up: a width a fraction short of the text elides it.
                                        Layout.maximumWidth: Math.ceil(implicitWidth) + 1
                                        // An unbound session's name is the app's own text; a shop's is drawn as received.
                                        text: row.modelData.pending ? qsTr(row.modelData.name) : row.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        color: CorvaneTheme.text
                                        PlainToolTip.visible: nameHover.hovered && truncated
                                        PlainToolTip.text: row.modelData.name
                                        HoverHandler { id: nameHover }
                                    }
                                    Text {
                                        id: badge
                                        objectName: "shopCurrentBadge"
                                        visible: row.modelData.selected
                                        text: qsTr("当前")
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: CorvaneTheme.accent
                                    }
                                    // No spacer beside the name: one would take half the spare
                                    // room and cut names that fit.
                                }
                                Text {
                                    objectName: "shopState"
                                    Layout.fillWidth: true
                                    text: qsTr(row.modelData.stateText)
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 11
                                    color: row.modelData.warns ? "orange" : CorvaneTheme.muted
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: text !== ""
                                    text: row.modelData.shopKey
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 10
                                    color: CorvaneTheme.muted
                                }
                            }
                            ComboBox {
                                id: regionMenu
                                delegate: PlainComboOption { combo: regionMenu }
                                objectName: "shopRegion"
                                Layout.preferredWidth: 70
                                Layout.preferredHeight: 28
                                font.pixelSize: 12
                                model: panel.picker.regionCodes
                                currentIndex: Math.max(0, model.indexOf(row.modelData.region))
                                enabled: row.modelData.canChangeRegion
                                Accessible.name: qsTr("站点")
                                onActivated: index => {
                                    panel.picker.changeRegion(row.modelData.id, model[index])
                                    currentIndex = Qt.binding(() => Math.max(0, model.indexOf(row.modelData.region)))
                                }
                            }
                            OrderCustomizationButtonStyle {
                                objectName: "shopChoose"
                                primary: false
                                text: qsTr(row.modelData.chooseText)
                                enabled: row.modelData.canChoose
                                onClicked: panel.picker.choose(row.modelData.id)
                            }
                            ToolButton {
                                id: menuButton
                                objectName: "shopMenu"
                                Layout.preferredWidth: 24
                                implicitWidth: 24
                                padding: 0
                                flat: true
                                enabled: !panel.busy
                                text: SystemSymbols.glyph("ellipsis")
                                font.family: SystemSymbols.fontFamily
                                font.pixelSize: 18
                                onClicked: shopMenu.open()
                                // The style only tints the glyph: the ring says where the keyboard is.
                                FocusRing {
                                    shown: menuButton.visualFocus
                                    cornerRadius: 4
                                }
                                Menu {
                                    id: shopMenu
                                    // A menu lies above a question shown in its window: it closes then.
                                    ModalLayer.onCoveredChanged: if (ModalLayer.covered) close()
                                    y: menuButton.height
                                    MenuItem {
                                        objectName: "shopReauthorize"
                                        text: qsTr("重新登录")
                                        onTriggered: panel.picker.reauthorize(row.modelData.id)
                                    }
                                    MenuItem {
                                        objectName: "shopRemove"
                                        text: qsTr("从本机移除")
                                        palette.windowText: CorvaneTheme.danger
                                        onTriggered: panel.picker.remove(row.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "shopPickerEmpty"
            visible: panel.loaded && panel.picker.isEmpty
            Layout.fillWidth: true
            Layout.minimumHeight: 130
            spacing: 12
            Item { Layout.fillHeight: true }
            SymbolImage {
                Layout.alignment: Qt.AlignHCenter
                name: "storefront"
                font.pixelSize: 30
                color: CorvaneTheme.muted
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("尚未添加店铺")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: CorvaneTheme.text
            }
            Item { Layout.fillHeight: true }
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("店铺登录信息仅保存在本机。登录失效后只需重新登录对应店铺。")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: CorvaneTheme.muted
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "shopPickerBusyNote"
                visible: panel.busy
                Layout.fillWidth: true
                text: qsTr("当前任务完成后可管理店铺")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: CorvaneTheme.muted
            }
            Item { Layout.fillWidth: !panel.busy }
            OrderCustomizationButtonStyle {
                objectName: "shopPickerAdd"
                primary: true
                text: qsTr("添加店铺")
                enabled: !panel.busy
                onClicked: panel.picker.add()
            }
        }
    }
}
