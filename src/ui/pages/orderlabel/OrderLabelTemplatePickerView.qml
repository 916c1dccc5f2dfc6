import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The order label template picker of one shop: the built-in layout and the saved templates as
// cards; a click stages a card, "使用此模板" binds it. Every rule is the picker model's.
Rectangle {
    id: panel
    objectName: "orderLabelTemplatePicker"

    property QtObject picker
    readonly property bool loaded: !!picker
    readonly property bool busy: loaded && picker.isBusy
    readonly property bool loading: loaded && picker.isLoading
    signal closeRequested()
    signal manageRequested()

    implicitWidth: 720
    implicitHeight: 560
    color: CorvaneTheme.surface
    radius: 14
    clip: true

    component Card: Rectangle {
        id: card
        property bool staged: false
        property bool hovered: false
        signal picked()
        radius: 10
        color: staged || hovered ? CorvaneTheme.accentSoft : CorvaneTheme.background
        border.color: staged ? CorvaneTheme.accent : CorvaneTheme.border
        border.width: 1
        opacity: enabled ? 1 : CorvaneTheme.disabledOpacity
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: card.picked()
            onEntered: card.hoverChanged(true)
            onExited: card.hoverChanged(false)
        }
        signal hoverChanged(bool inside)
        // Tab reaches a card that can be staged; Space or Return stages it, as a click does.
        activeFocusOnTab: enabled
        Accessible.role: Accessible.Button
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                card.picked()
            }
        }
        FocusRing {
            shown: card.activeFocus
            cornerRadius: card.radius
        }
    }

    component Mark: SymbolImage {
        property bool selected: false
        name: selected ? "checkmark.circle.fill" : "circle"
        color: selected ? CorvaneTheme.accent : CorvaneTheme.border
        font.pixelSize: 17
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 12
            Text {
                text: qsTr("选择订单标签模板")
                textFormat: Text.PlainText
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: CorvaneTheme.text
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: panel.loading
                running: visible
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            AccentOutlineButtonStyle {
                objectName: "orderPickerRefresh"
                text: SystemSymbols.glyph("arrow.clockwise")
                font.family: SystemSymbols.fontFamily
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr("刷新模板")
                enabled: !panel.loading && !panel.busy
                onClicked: panel.picker.refresh()
            }
            ToolButton {
                id: closeButton
                objectName: "orderPickerClose"
                text: SystemSymbols.glyph("xmark")
                font.family: SystemSymbols.fontFamily
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr("关闭")
                enabled: !panel.busy
                onClicked: panel.closeRequested()
                // The style presses on Space only.
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing {
                    shown: closeButton.visualFocus
                    cornerRadius: 4
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: CorvaneTheme.border }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            contentHeight: content.implicitHeight + 40
            ColumnLayout {
                id: content
                x: 20
                y: 20
                width: scroller.availableWidth - 40
                spacing: 16

                Card {
                    objectName: "orderPickerBuiltin"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 72
                    staged: panel.loaded && panel.picker.builtinStaged
                    hovered: panel.loaded && panel.picker.hoveredTemplateID === "builtin"
                    enabled: !panel.busy
                    onPicked: panel.picker.stageBuiltin()
                    onHoverChanged: inside => panel.picker.setHover(inside, "builtin")
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 12
                        SymbolImage {
                            name: "doc.text"
                            font.pixelSize: 25
                            color: CorvaneTheme.muted
                            Layout.preferredWidth: 44
                        }
                        ColumnLayout {
                            spacing: 5
                            Text {
                                text: qsTr("内置订单模板")
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: CorvaneTheme.text
                            }
                            Text {
                                objectName: "orderPickerBuiltinSubtitle"
                                text: panel.loaded ? panel.picker.builtinSubtitleText : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: CorvaneTheme.muted
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Mark { selected: panel.loaded && panel.picker.builtinStaged }
                    }
                }

                RowLayout {
                    objectName: "orderPickerSyncBanner"
                    visible: panel.loaded && panel.picker.syncError !== ""
                    Layout.fillWidth: true
                    spacing: 7
                    SymbolImage { name: "exclamationmark.triangle"; color: "orange"; font.pixelSize: 12 }
                    Text {
                        text: qsTr("同步失败，当前显示本机缓存")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "orange"
                        HoverHandler { id: bannerHover }
                        PlainToolTip.visible: bannerHover.hovered
                        PlainToolTip.text: panel.loaded ? panel.picker.syncError : ""
                    }
                    Item { Layout.fillWidth: true }
                    AccentOutlineButtonStyle {
                        text: qsTr("重试")
                        onClicked: panel.picker.refresh()
                    }
                }

                Text {
                    objectName: "orderPickerStaleWarning"
                    visible: panel.loaded && panel.picker.showsStaleWarning
                    text: qsTr("原绑定模板不可用，请重新选择。")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: CorvaneTheme.danger
                }

                GridLayout {
                    objectName: "orderPickerGrid"
                    visible: panel.loaded && panel.picker.showsGrid
                    Layout.fillWidth: true
                    columns: Math.max(1, Math.floor((content.width + 12) / (310 + 12)))
                    columnSpacing: 12
                    rowSpacing: 12
                    Repeater {
                        // Counted: staging a card changes it in place and it keeps the keyboard.
                        model: panel.loaded ? panel.picker.cards.length : 0
                        delegate: Card {
                            required property int index
                            readonly property var modelData: panel.picker.cards[index] || ({})
                            objectName: "orderPickerCard-" + modelData.id
                            Layout.fillWidth: true
                            Layout.preferredWidth: 310
                            Layout.preferredHeight: 118
                            staged: modelData.staged
                            hovered: panel.picker.hoveredTemplateID === modelData.id
                            enabled: modelData.usable && !panel.busy
                            onPicked: panel.picker.stage(modelData.id)
                            onHoverChanged: inside => panel.picker.setHover(inside, modelData.id)
                            RowLayout {
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 10
                                Rectangle {
                                    Layout.preferredWidth: 118
                                    Layout.preferredHeight: 92
                                    radius: 6
                                    color: "white"
                                    clip: true
                                    OrderLabelThumbnailItem {
                                        id: thumbnail
                                        anchors.fill: parent
                                        templateId: modelData.id
                                        revision: modelData.revision
                                        templateLayout: modelData.templateLayout
                                        dpi: modelData.dpi
                                        language: App.language.code
                                        turn: modelData.turn
                                    }
                                    SymbolImage {
                                        anchors.centerIn: parent
                                        visible: !thumbnail.hasImage
                                        name: "doc"
                                        color: CorvaneTheme.muted
                                        font.pixelSize: 22
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 5
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 6
                                        Text {
                                            Layout.fillWidth: true
                                            text: modelData.name
                                            textFormat: Text.PlainText
                                            font.pixelSize: 13
                                            font.weight: Font.DemiBold
                                            maximumLineCount: 2
                                            wrapMode: Text.Wrap
                                            elide: Text.ElideRight
                                            color: CorvaneTheme.text
                                        }
                                        Mark { selected: modelData.staged }
                                    }
                                    Text {
                                        visible: modelData.sizeLine !== ""
                                        Layout.fillWidth: true
                                        elide: Text.ElideRight
                                        text: modelData.sizeLine
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: CorvaneTheme.muted
                                    }
                                    Text {
                                        // A long translation is cut short rather than drawn past the card.
                                        Layout.fillWidth: true
                                        elide: Text.ElideRight
                                        text: modelData.detailLine
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: modelData.usable ? CorvaneTheme.muted : CorvaneTheme.danger
                                    }
                                    Text {
                                        visible: modelData.inUse
                                        text: qsTr("正在使用")
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: CorvaneTheme.accent
                                    }
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "orderPickerEmpty"
                    visible: panel.loaded && panel.picker.showsEmptyMessage
                    Layout.fillWidth: true
                    Layout.minimumHeight: 140
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("暂无自定义订单模板，可前往“设置 → 订单标签模板”新建。")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: CorvaneTheme.muted
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: CorvaneTheme.border }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 15
            Layout.bottomMargin: 15
            enabled: !panel.busy && !panel.loading
            AccentOutlineButtonStyle {
                objectName: "orderPickerManage"
                text: qsTr("管理订单模板")
                onClicked: panel.manageRequested()
            }
            Item { Layout.fillWidth: true }
            AccentOutlineButtonStyle {
                objectName: "orderPickerCancel"
                text: qsTr("取消")
                onClicked: panel.closeRequested()
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "orderPickerApply"
                text: qsTr("使用此模板")
                leftPadding: 16
                rightPadding: 16
                enabled: panel.loaded && panel.picker.canApply
                onClicked: {
                    if (panel.picker.apply())
                        panel.closeRequested()
                }
            }
        }
    }
}
