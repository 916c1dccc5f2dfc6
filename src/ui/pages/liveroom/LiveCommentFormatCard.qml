import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comment format card: the formats bound to the room as chips, the room's rule and mapping
// counts, and the switch that opens the format picker with the room's binding ticked.
AppCard {
    id: card
    objectName: "liveCommentFormatCard"

    // The page's LiveRoomPrintConfiguration.
    property QtObject configuration
    readonly property bool loaded: !!configuration
    readonly property var names: loaded ? configuration.currentCommentTemplateNames : []
    readonly property int accessory: loaded ? configuration.commentFormatCardAccessory : LiveRoomPrintConfiguration.NoAccessory

    cornerRadius: 12
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SymbolImage { name: "text.bubble.fill"; font.pixelSize: 16; color: CorvaneTheme.text }
            // The title gives way (elided) to the switch button in a long translation.
            Text {
                Layout.fillWidth: true
                text: qsTr("弹幕格式")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: CorvaneTheme.text
            }
            BusyIndicator {
                objectName: "commentFormatCardProgress"
                visible: card.accessory === LiveRoomPrintConfiguration.Progress
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            InlineTextButtonStyle {
                objectName: "commentFormatSwitchButton"
                visible: card.accessory === LiveRoomPrintConfiguration.Switch
                text: qsTr("切换")
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr("查看并切换当前直播间的弹幕格式")
                onClicked: card.configuration.openCommentTemplatePicker()
            }
        }
        // The chips keep their full width: a name longer than the row sits alone on its row.
        LiveCommentFlowLayout {
            objectName: "commentFormatChips"
            visible: card.names.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            spacing: 6
            Repeater {
                model: card.names.length
                Rectangle {
                    required property int index
                    objectName: "commentFormatChip"
                    implicitWidth: chipText.implicitWidth + 18
                    implicitHeight: chipText.implicitHeight + 10
                    radius: height / 2
                    color: CorvaneTheme.accentSoft
                    Text {
                        id: chipText
                        // The merchant's own format name, shown as it is.
                        text: card.names[index]
                        textFormat: Text.PlainText
                        x: 9
                        y: 5
                        maximumLineCount: 1
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.accent
                    }
                }
            }
        }
        Text {
            objectName: "commentFormatEmptyText"
            visible: card.names.length === 0
            text: card.loaded ? qsTr(card.configuration.commentFormatEmptyText) : qsTr("未配置")
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: card.loaded && card.configuration.hasRoomTemplate ? CorvaneTheme.muted : CorvaneTheme.text
        }
        Text {
            objectName: "commentFormatSummary"
            visible: text.length > 0
            Layout.fillWidth: true
            text: qsTr(card.loaded ? card.configuration.commentFormatSummary : "选择直播间后显示当前使用的弹幕规则")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: 12
            color: CorvaneTheme.muted
        }
    }
}
