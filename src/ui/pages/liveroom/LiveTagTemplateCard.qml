import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The current tag template card: the bound template's name, size, resolution, printer language
// and picture; it opens the picker or leads to the settings' tag templates, and blinks red when a
// live cannot start without a template.
Item {
    id: card
    objectName: "liveTagTemplateCard"

    // The page's LiveRoomPrintConfiguration.
    property QtObject configuration
    readonly property bool loaded: !!configuration
    readonly property bool hasTemplate: loaded && configuration.hasRoomTemplate
    readonly property bool flash: loaded && configuration.tagTemplateCardFlash
    readonly property int accessory: loaded ? configuration.tagTemplateCardAccessory : LiveRoomPrintConfiguration.NoAccessory
    readonly property bool switching: loaded && configuration.isSwitchingTagTemplate

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 32

    AppCard {
        anchors.fill: parent
        cornerRadius: 12
    }
    // The flash: a red edge and glow while lit.
    Rectangle {
        objectName: "tagTemplateCardFlash"
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: card.flash ? CorvaneTheme.danger : "transparent"
        // Blinks while lit; the model turns it off again after the blinking.
        SequentialAnimation on opacity {
            running: card.flash
            loops: 3
            alwaysRunToEnd: true
            NumberAnimation { from: 1; to: 0.25; duration: 160; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.25; to: 1; duration: 160; easing.type: Easing.InOutQuad }
        }
    }
    SoftShadow {
        anchors.fill: parent
        z: -1
        visible: card.flash
        rings: 3
        step: 3
        cornerRadius: 12
        color: CorvaneTheme.faded(CorvaneTheme.danger, 0.42)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SymbolImage { name: "tag.fill"; font.pixelSize: 16; color: CorvaneTheme.text }
            // The title gives way (elided) to the switch button in a long translation.
            Text {
                Layout.fillWidth: true
                text: qsTr("当前标签模板")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: CorvaneTheme.text
            }
            BusyIndicator {
                objectName: "tagTemplateCardProgress"
                visible: card.accessory === LiveRoomPrintConfiguration.Progress
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            InlineTextButtonStyle {
                objectName: "tagTemplateSwitchButton"
                visible: card.accessory === LiveRoomPrintConfiguration.Switch
                text: qsTr("切换")
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr("查看并切换当前直播间的标签模板")
                onClicked: card.configuration.openTagTemplatePicker()
            }
        }
        Text {
            objectName: "facebookTemplateWarning"
            visible: card.loaded && card.configuration.facebookTemplateWarning
            Layout.fillWidth: true
            text: qsTr("Facebook 不提供弹幕用户名，该元素不会打印，其他元素正常使用。")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: "orange"
        }
        Text {
            objectName: "roomTemplateOutdated"
            visible: card.loaded && card.hasTemplate && card.configuration.roomTemplateOutdated
            Layout.fillWidth: true
            text: qsTr("此直播间仍在用标签模板的旧版本，打印的是下方的旧标签；请在“直播间配置”中保存一次")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: CorvaneTheme.danger
        }
        // The room's template was deleted: said before a live prints the room's copy of it.
        Text {
            objectName: "boundTagTemplateNotice"
            visible: text !== ""
            Layout.fillWidth: true
            text: card.loaded && card.configuration.boundTagTemplateNotice !== ""
                  ? qsTr(card.configuration.boundTagTemplateNotice) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: CorvaneTheme.danger
        }
        RowLayout {
            objectName: "tagTemplateRow"
            visible: card.hasTemplate
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true
                Text {
                    objectName: "tagTemplateName"
                    Layout.fillWidth: true
                    // The bound name is the merchant's own; only a placeholder is looked up.
                    text: !card.loaded ? qsTr("未配置")
                          : card.configuration.currentTagTemplateNameIsPlaceholder
                            ? qsTr(card.configuration.currentTagTemplateCardName)
                            : card.configuration.currentTagTemplateCardName
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: CorvaneTheme.text
                }
                Text {
                    text: card.loaded ? qsTr(card.configuration.currentTagSizeLine) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: CorvaneTheme.muted
                }
                Text {
                    text: card.loaded ? qsTr(card.configuration.currentTagInstructionLine) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: CorvaneTheme.faded(CorvaneTheme.muted, 0.78)
                }
            }
            LiveLabelThumbnail {
                Layout.preferredWidth: 96
                Layout.preferredHeight: 68
                Layout.leftMargin: 8
                radius: 6
                showsLabel: card.hasTemplate
                labelWidth: card.loaded ? card.configuration.currentLabelThumbnail.width : 0
                labelHeight: card.loaded ? card.configuration.currentLabelThumbnail.height : 0
                layout: card.loaded ? card.configuration.currentLabelThumbnail.layout : undefined
            }
        }
        ColumnLayout {
            objectName: "tagTemplateEmptyState"
            visible: !card.hasTemplate
            Layout.fillWidth: true
            spacing: 12
            RowLayout {
                spacing: 10
                Rectangle {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    radius: 8
                    color: CorvaneTheme.accentSoft
                    SymbolImage {
                        anchors.centerIn: parent
                        name: "tag.fill"
                        font.pixelSize: 14
                        color: CorvaneTheme.accent
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Text {
                        text: qsTr("尚未选择标签模板")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                    }
                    Text {
                        text: qsTr("选择后即可开始直播并连接弹幕")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.muted
                    }
                }
            }
            RowLayout {
                visible: card.loaded && card.configuration.hasSelectableTagTemplates
                Layout.fillWidth: true
                spacing: 10
                AppConfirmationPrimaryButtonStyle {
                    objectName: "chooseTagTemplateButton"
                    Layout.fillWidth: true
                    text: qsTr("选择模板")
                    enabled: card.loaded && card.configuration.roomSelected && !card.switching
                    onClicked: card.configuration.openTagTemplatePicker()
                }
                InlineTextButtonStyle {
                    objectName: "manageTagTemplatesButton"
                    text: qsTr("管理模板")
                    onClicked: card.configuration.manageTagTemplates()
                }
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "newTagTemplateButton"
                visible: !(card.loaded && card.configuration.hasSelectableTagTemplates)
                Layout.fillWidth: true
                text: qsTr("新建标签模板")
                onClicked: if (card.loaded) card.configuration.manageTagTemplates()
            }
        }
    }
}
