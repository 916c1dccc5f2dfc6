import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The printer test page: the printer card (printers, language, label size, preset) beside the
// command card (editor, send, log). Printer names and log lines are shown as plain text.
Item {
    id: page
    objectName: "printerTestPage"

    property PageActivationState activation
    readonly property PrinterTestViewModel viewModel: PrinterTestViewModel {
        pageActivation: page.activation
    }
    readonly property bool sideBySide: width - 48 >= 300 + 16 + 360

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: cards.implicitHeight + 48
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        GridLayout {
            id: cards
            x: 24
            y: 24
            width: scroller.availableWidth - 48
            columns: page.sideBySide ? 2 : 1
            columnSpacing: 16
            rowSpacing: 16

            // The printer card.
            AppCard {
                objectName: "printerInspector"
                Layout.preferredWidth: 300
                Layout.alignment: page.sideBySide ? Qt.AlignTop : Qt.AlignHCenter | Qt.AlignTop
                implicitHeight: inspector.implicitHeight + 32
                ColumnLayout {
                    id: inspector
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("打印机选择")
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        objectName: "printerScanning"
                        visible: page.viewModel.isRefreshing
                        Layout.fillWidth: true
                        Layout.minimumHeight: 90
                        spacing: 8
                        BusyIndicator { running: parent.visible; Layout.preferredWidth: 24; Layout.preferredHeight: 24 }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("正在扫描 USB 打印机")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: CorvaneTheme.muted
                            wrapMode: Text.Wrap
                        }
                    }
                    EmptyPanel {
                        objectName: "printerEmpty"
                        visible: !page.viewModel.isRefreshing && page.viewModel.printers.length === 0
                        Layout.fillWidth: true
                        text: "未发现当前接入的 USB 打印机"
                        icon: "tray"
                    }
                    Repeater {
                        model: page.viewModel.isRefreshing ? [] : page.viewModel.printers
                        delegate: SelectableListCard {
                            id: printerRow
                            required property var modelData
                            objectName: "printerRow"
                            Layout.fillWidth: true
                            implicitHeight: rowContent.implicitHeight + 24
                            active: modelData.selected
                            // Tab reaches it with its ring; Space or Return does what a click does.
                            choosable: true
                            onActivated: page.viewModel.startConnect(printerRow.modelData.id)
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: page.viewModel.startConnect(printerRow.modelData.id)
                            }
                            RowLayout {
                                id: rowContent
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 10
                                SymbolImage { name: "printer.fill"; color: CorvaneTheme.accent; font.pixelSize: 16 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        Layout.fillWidth: true
                                        text: printerRow.modelData.name
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: CorvaneTheme.text
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        // A print queue's port is the app's own words ("{0} 系统打印队列").
                                        text: qsTr(printerRow.modelData.portName)
                                        textFormat: Text.PlainText
                                        font.pixelSize: 10
                                        color: CorvaneTheme.muted
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                                SymbolImage {
                                    visible: printerRow.modelData.selected
                                    name: "checkmark.circle.fill"
                                    color: CorvaneTheme.success
                                    font.pixelSize: 16
                                }
                            }
                        }
                    }
                    AccentOutlineButtonStyle {
                        objectName: "refreshPrintersButton"
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        text: qsTr("刷新设备")
                        onClicked: page.viewModel.startRefresh()
                    }
                    Select {
                        objectName: "instructionTypeSelect"
                        Layout.preferredWidth: 178
                        Layout.maximumWidth: 178
                        title: "指令语言"
                        selection: page.viewModel.instructionType
                        options: page.viewModel.instructionTypes.map(type => ({ label: type, value: type }))
                        onPicked: (value) => page.viewModel.instructionType = value
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        WebTextInput {
                            objectName: "widthField"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            placeholderText: qsTr("宽 mm")
                            text: page.viewModel.width
                            onTextEdited: page.viewModel.width = text
                        }
                        WebTextInput {
                            objectName: "heightField"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            placeholderText: qsTr("高 mm")
                            text: page.viewModel.height
                            onTextEdited: page.viewModel.height = text
                        }
                    }
                    AccentOutlineButtonStyle {
                        objectName: "presetButton"
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        text: qsTr("生成预设指令")
                        onClicked: page.viewModel.generatePreset()
                    }
                }
            }

            // The command card.
            AppCard {
                objectName: "commandEditor"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                implicitHeight: editorColumn.implicitHeight + 32
                ColumnLayout {
                    id: editorColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("指令内容")
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.minimumHeight: 260
                        implicitHeight: Math.max(260, editor.implicitHeight + 2)
                        radius: 10
                        color: CorvaneTheme.surface
                        border.width: 1
                        border.color: CorvaneTheme.border
                        TextArea {
                            id: editor
                            objectName: "commandField"
                            anchors.fill: parent
                            anchors.margins: 1
                            text: page.viewModel.command
                            textFormat: TextEdit.PlainText
                            font.family: "monospace"
                            font.pixelSize: 12
                            color: CorvaneTheme.text
                            wrapMode: TextEdit.Wrap
                            background: null
                            onTextChanged: if (text !== page.viewModel.command) page.viewModel.command = text
                        }
                    }
                    RowLayout {
                        spacing: 10
                        AppConfirmationPrimaryButtonStyle {
                            objectName: "sendButton"
                            text: qsTr("发送")
                            implicitHeight: 34
                            leftPadding: 18
                            rightPadding: 18
                            enabled: page.viewModel.canSend
                            onClicked: page.viewModel.startSend()
                        }
                        AccentOutlineButtonStyle {
                            objectName: "clearLogButton"
                            text: qsTr("清空日志")
                            onClicked: page.viewModel.clearLog()
                        }
                    }
                    ColumnLayout {
                        objectName: "printerTestLog"
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("日志")
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: CorvaneTheme.text
                        }
                        Repeater {
                            model: page.viewModel.visibleLogs
                            delegate: HoverRow {
                                id: logRow
                                required property string modelData
                                Layout.fillWidth: true
                                implicitHeight: logText.implicitHeight + 10
                                radius: 7
                                normalBackground: "transparent"
                                hoverBackground: CorvaneTheme.rowHover
                                activeBackground: CorvaneTheme.accentSoft
                                activeHoverBackground: CorvaneTheme.activeHover
                                hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.18)
                                borderWidth: 0.8
                                Text {
                                    id: logText
                                    objectName: "logLine"
                                    x: 8
                                    y: 5
                                    width: logRow.width - 16
                                    text: logRow.modelData
                                    textFormat: Text.PlainText
                                    font.family: "monospace"
                                    font.pixelSize: 12
                                    color: CorvaneTheme.muted
                                    wrapMode: Text.WrapAnywhere
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
