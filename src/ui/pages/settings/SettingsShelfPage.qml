import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The sort tab: the shelf codes with their integer ranges, the number reset switch and two
// examples of a shelf number on a tag.
ScrollView {
    id: shelfPage
    objectName: "settingsShelfPage"
    // A model of its own when shown alone; the settings screen hands in the shared one.
    property SettingsViewModel model: SettingsViewModel {}
    contentWidth: availableWidth
    clip: true

    Item {
        width: shelfPage.availableWidth
        implicitHeight: column.implicitHeight + 48
        ColumnLayout {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 24
            width: Math.min(980, parent.width - 48)
            spacing: 18

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("理货设置")
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        font.pixelSize: 22
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("配置货架编号和互不重叠的整数区间")
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                        elide: Text.ElideRight
                    }
                }
                OutlineButtonStyle {
                    objectName: "addShelfButton"
                    text: qsTr("新增货架")
                    Layout.maximumWidth: 180
                    onClicked: shelfPage.model.addShelfRow()
                }
                PrimaryButtonStyle {
                    objectName: "saveShelfButton"
                    text: qsTr("保存设置")
                    Layout.maximumWidth: 180
                    onClicked: shelfPage.model.startSaveSortSetting()
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: "货架区间"
                // One row item per shelf, its fields in reading order, so Tab walks along the row
                // (code, start, end) before it goes down to the next shelf.
                ColumnLayout {
                    objectName: "shelfGrid"
                    spacing: 10
                    RowLayout {
                        spacing: 12
                        Repeater {
                            model: ["货架", "货架编号", "起始整数", "结束整数", ""]
                            Text {
                                required property string modelData
                                Layout.preferredWidth: modelData === "货架" ? 32 : modelData === "" ? 30 : 180
                                text: modelData === "" ? "" : qsTr(modelData)
                                textFormat: Text.PlainText
                                color: SettingsPalette.muted
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Repeater {
                        model: shelfPage.model.shelfRowModel
                        delegate: RowLayout {
                            id: shelfRow
                            required property int position
                            required property string code
                            required property string start
                            required property string end
                            required property int index
                            spacing: 12
                            Rectangle {
                                Layout.preferredWidth: 32
                                Layout.preferredHeight: 32
                                radius: 8
                                color: SettingsPalette.accentSoft
                                Text {
                                    anchors.centerIn: parent
                                    text: shelfRow.position
                                    textFormat: Text.PlainText
                                    color: SettingsPalette.accent
                                    font.pixelSize: 12
                                    font.bold: true
                                }
                            }
                            WebTextInput {
                                objectName: "shelfCodeField" + shelfRow.index
                                Layout.preferredWidth: 180
                                placeholderText: qsTr("编号")
                                text: shelfRow.code
                                onTextEdited: shelfPage.model.setShelfCode(shelfRow.index, text)
                            }
                            WebTextInput {
                                objectName: "shelfStartField" + shelfRow.index
                                Layout.preferredWidth: 180
                                placeholderText: qsTr("起始整数")
                                text: shelfRow.start
                                // What the filter refused goes; the field stays bound to the row.
                                onTextEdited: {
                                    if (shelfPage.model.setShelfStart(shelfRow.index, text) !== text)
                                        text = Qt.binding(() => shelfRow.start)
                                }
                            }
                            WebTextInput {
                                objectName: "shelfEndField" + shelfRow.index
                                Layout.preferredWidth: 180
                                placeholderText: qsTr("结束整数")
                                text: shelfRow.end
                                // What the filter refused goes; the field stays bound to the row.
                                onTextEdited: {
                                    if (shelfPage.model.setShelfEnd(shelfRow.index, text) !== text)
                                        text = Qt.binding(() => shelfRow.end)
                                }
                            }
                            InlineTextButtonStyle {
                                Layout.preferredWidth: 30
                                symbol: "trash"
                                tint: CorvaneTheme.danger
                                onClicked: shelfPage.model.removeShelfRow(shelfRow.index)
                            }
                        }
                    }
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: "完成规则"
                Switch {
                    id: resetSwitch
                    objectName: "resetIndexSwitch"
                    Layout.fillWidth: true
                    // A switch with no text of its own centres its indicator in the row.
                    text: qsTr("理货完成后重置订单序号")
                    checked: shelfPage.model.refreshIndexNumber
                    onToggled: shelfPage.model.refreshIndexNumber = checked
                    contentItem: Text {
                        leftPadding: resetSwitch.indicator.width + 8
                        text: resetSwitch.text
                        textFormat: Text.PlainText
                        color: SettingsPalette.text
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("开启后，每次完成理货批次都会重新从起始序号计数。")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: CorvaneTheme.muted
                    font.pixelSize: 12
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: "编号示例"
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 18
                    Repeater {
                        model: [{ title: "A1", subtitle: "A 区 1 号架", color: CorvaneTheme.accent },
                                { title: "A2", subtitle: "A 区 2 号架", color: CorvaneTheme.success }]
                        Rectangle {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.maximumWidth: 300
                            implicitHeight: 84
                            radius: 12
                            color: "white"
                            border.width: 1
                            border.color: SettingsPalette.border
                            property bool fitCard: true
                            RowLayout {
                                anchors.fill: parent
                                anchors.margins: 14
                                spacing: 12
                                Rectangle {
                                    Layout.preferredWidth: 56
                                    Layout.preferredHeight: 56
                                    radius: 10
                                    color: CorvaneTheme.faded(modelData.color, 0.14)
                                    Text {
                                        anchors.centerIn: parent
                                        text: qsTr(modelData.title)
                                        textFormat: Text.PlainText
                                        color: modelData.color
                                        font.pixelSize: 22
                                        font.bold: true
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        Layout.fillWidth: true
                                        text: qsTr(modelData.subtitle)
                                        textFormat: Text.PlainText
                                        color: SettingsPalette.text
                                        font.pixelSize: 15
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: qsTr("标签示例")
                                        textFormat: Text.PlainText
                                        color: CorvaneTheme.muted
                                        font.pixelSize: 11
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
