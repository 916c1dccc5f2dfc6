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
    property NativeSettingsViewModel model: NativeSettingsViewModel {}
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
                        color: NativeSettingsPalette.text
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
                NativeOutlineButtonStyle {
                    objectName: "addShelfButton"
                    text: qsTr("新增货架")
                    Layout.maximumWidth: 180
                    onClicked: shelfPage.model.addShelfRow()
                }
                NativePrimaryButtonStyle {
                    objectName: "saveShelfButton"
                    text: qsTr("保存设置")
                    Layout.maximumWidth: 180
                    onClicked: shelfPage.model.startSaveSortSetting()
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: "货架区间"
                GridLayout {
                    objectName: "shelfGrid"
                    columns: 5
                    columnSpacing: 12
                    rowSpacing: 10
                    Repeater {
                        model: ["货架", "货架编号", "起始整数", "结束整数", ""]
                        Text {
                            required property string modelData
                            Layout.preferredWidth: modelData === "货架" ? 32 : modelData === "" ? 30 : 180
                            text: modelData === "" ? "" : qsTr(modelData)
                            textFormat: Text.PlainText
                            color: NativeSettingsPalette.muted
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                        }
                    }
                    Repeater {
                        model: shelfPage.model.shelfRowModel
                        delegate: Rectangle {
                            required property int position
                            required property int index
                            Layout.row: index + 1
                            Layout.column: 0
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            radius: 8
                            color: NativeSettingsPalette.accentSoft
                            Text {
                                anchors.centerIn: parent
                                text: position
                                textFormat: Text.PlainText
                                color: NativeSettingsPalette.accent
                                font.pixelSize: 12
                                font.bold: true
                            }
                        }
                    }
                    Repeater {
                        model: shelfPage.model.shelfRowModel
                        delegate: WebTextInput {
                            required property string code
                            required property int index
                            objectName: "shelfCodeField" + index
                            Layout.row: index + 1
                            Layout.column: 1
                            Layout.preferredWidth: 180
                            placeholderText: qsTr("编号")
                            text: code
                            onTextEdited: shelfPage.model.setShelfCode(index, text)
                        }
                    }
                    Repeater {
                        model: shelfPage.model.shelfRowModel
                        delegate: WebTextInput {
                            required property string start
                            required property int index
                            objectName: "shelfStartField" + index
                            Layout.row: index + 1
                            Layout.column: 2
                            Layout.preferredWidth: 180
                            placeholderText: qsTr("起始整数")
                            text: start
                            // What the filter refused goes; the field stays bound to the row.
                            onTextEdited: {
                                if (shelfPage.model.setShelfStart(index, text) !== text)
                                    text = Qt.binding(() => start)
                            }
                        }
                    }
                    Repeater {
                        model: shelfPage.model.shelfRowModel
                        delegate: WebTextInput {
                            required property string end
                            required property int index
                            objectName: "shelfEndField" + index
                            Layout.row: index + 1
                            Layout.column: 3
                            Layout.preferredWidth: 180
                            placeholderText: qsTr("结束整数")
                            text: end
                            // What the filter refused goes; the field stays bound to the row.
                            onTextEdited: {
                                if (shelfPage.model.setShelfEnd(index, text) !== text)
                                    text = Qt.binding(() => end)
                            }
                        }
                    }
                    Repeater {
                        model: shelfPage.model.shelfRowModel
                        delegate: MacInlineTextButtonStyle {
                            required property int index
                            Layout.row: index + 1
                            Layout.column: 4
                            Layout.preferredWidth: 30
                            symbol: "trash"
                            tint: CorvaneTheme.danger
                            onClicked: shelfPage.model.removeShelfRow(index)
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
                    checked: shelfPage.model.refreshIndexNumber
                    onToggled: shelfPage.model.refreshIndexNumber = checked
                    contentItem: Text {
                        leftPadding: resetSwitch.indicator.width + 8
                        text: qsTr("理货完成后重置订单序号")
                        textFormat: Text.PlainText
                        color: NativeSettingsPalette.text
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
                            border.color: NativeSettingsPalette.border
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
                                        color: NativeSettingsPalette.text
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
