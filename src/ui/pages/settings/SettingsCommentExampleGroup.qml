import QtQuick
import QtQuick.Layouts
import Nimbrel

// One group of judged example comments: its header with the count, then each comment with its
// highlighted words and the reason of the verdict. Comments are plain text pieces, never markup.
Rectangle {
    id: group
    property string title
    property string symbol
    property color tint: SettingsPalette.accent
    property var rows: []
    implicitHeight: column.implicitHeight + 2
    radius: 9
    color: SettingsPalette.surface
    border.width: 1
    border.color: CorvaneTheme.faded(tint, 0.35)
    clip: true

    ColumnLayout {
        id: column
        x: 1
        y: 1
        width: parent.width - 2
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: CorvaneTheme.faded(group.tint, 0.1)
            radius: 8
            RowLayout {
                id: header
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                SymbolImage {
                    name: group.symbol
                    color: group.tint
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: group.title
                    textFormat: Text.PlainText
                    color: SettingsPalette.text
                    font.pixelSize: 16
                    font.bold: true
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "commentExampleCount"
                    // A count of one has its own text: "1 item", not "1 items".
                    text: group.rows.length === 1 ? qsTr("1 条") : qsTr("{0} 条").replace("{0}", group.rows.length)
                    textFormat: Text.PlainText
                    color: SettingsPalette.muted
                    font.pixelSize: 12
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.minimumHeight: 74
            leftPadding: 14
            rightPadding: 14
            visible: group.rows.length === 0
            text: qsTr("暂无此类示例")
            textFormat: Text.PlainText
            color: SettingsPalette.muted
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
        Repeater {
            model: group.rows
            ColumnLayout {
                id: example
                required property var modelData
                Layout.fillWidth: true
                spacing: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.content + " " + qsTr(modelData.reason)
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CorvaneTheme.faded(group.tint, 0.2) }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    Layout.minimumHeight: 46
                    spacing: 6
                    Flow {
                        objectName: "commentExampleComment"
                        Layout.fillWidth: true
                        Repeater {
                            model: example.modelData.spans
                            Rectangle {
                                required property var modelData
                                width: Math.min(piece.implicitWidth, example.width - 28)
                                height: piece.implicitHeight
                                color: modelData.tone === 2 ? CorvaneTheme.faded(SettingsPalette.danger, 0.12)
                                     : modelData.tone === 1 ? SettingsPalette.accentSoft : "transparent"
                                Text {
                                    id: piece
                                    width: parent.width
                                    text: parent.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WrapAnywhere
                                    color: parent.modelData.tone === 2 ? SettingsPalette.danger
                                         : parent.modelData.tone === 1 ? SettingsPalette.accent : SettingsPalette.text
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                }
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr(example.modelData.reason)
                        textFormat: Text.PlainText
                        color: SettingsPalette.muted
                        font.pixelSize: 12
                        wrapMode: Text.WrapAnywhere
                    }
                }
            }
        }
    }
}
