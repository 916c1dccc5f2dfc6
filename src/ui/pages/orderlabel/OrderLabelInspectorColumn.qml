import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The editor's right column: the template card (name, page size, copy) and the printer card
// (printer, connection, output settings, test print). It keeps nothing of its own.
Item {
    id: column
    objectName: "orderLabelInspectorColumn"

    property OrderLabelEditorScreen screen
    readonly property OrderLabelEditorModel model: screen ? screen.model : null

    implicitHeight: stack.implicitHeight + 8

    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: CorvaneTheme.muted
        elide: Text.ElideRight
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: CorvaneTheme.border
    }

    ScrollView {
        anchors.fill: parent
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        contentWidth: availableWidth
        contentHeight: stack.implicitHeight + 8
        ColumnLayout {
            id: stack
            width: column.width
            spacing: 12

            Item {
                objectName: "templateSettingsCard"
                Layout.fillWidth: true
                implicitHeight: templateCard.implicitHeight + 32
                AppCard { anchors.fill: parent; cornerRadius: 12 }
                ColumnLayout {
                    id: templateCard
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("标签")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: CorvaneTheme.text
                        elide: Text.ElideRight
                    }
                    Caption { text: qsTr("模板名称") }
                    WebTextInput {
                        objectName: "templateNameField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("请输入订单模板名称")
                        text: column.model ? column.model.name : ""
                        onTextEdited: column.screen.setName(text)
                    }
                    // Side by side while both fields keep a usable width, else one above the other.
                    GridLayout {
                        id: pageSize
                        readonly property real titleWidth: Math.max(widthField.naturalTitleWidth, heightField.naturalTitleWidth)
                        Layout.fillWidth: true
                        columns: templateCard.width >= 2 * (titleWidth + 96) + 12 ? 2 : 1
                        columnSpacing: 12
                        rowSpacing: 10
                        OrderLabelMMField {
                            id: widthField
                            Layout.fillWidth: true
                            title: "宽"
                            pageSide: true
                            titleWidth: pageSize.columns === 1 ? pageSize.titleWidth : -1
                            valueUm: column.screen ? column.screen.widthUm : 0
                            onCommitted: value => column.screen.setPageWidth(value)
                        }
                        OrderLabelMMField {
                            id: heightField
                            Layout.fillWidth: true
                            title: "高"
                            pageSide: true
                            titleWidth: pageSize.columns === 1 ? pageSize.titleWidth : -1
                            valueUm: column.screen ? column.screen.heightUm : 0
                            onCommitted: value => column.screen.setPageHeight(value)
                        }
                    }
                    // An entry past the limit is told, not quietly changed: the note stays while the
                    // limited size is the one held.
                    Text {
                        objectName: "pageSizeNote"
                        readonly property var notes: [widthField.limitNote, heightField.limitNote]
                            .filter((note, i, all) => note !== "" && all.indexOf(note) === i)
                        visible: notes.length > 0
                        Layout.fillWidth: true
                        text: notes.map(note => qsTr(note)).join("\n")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: CorvaneTheme.accentDark
                        font.pixelSize: 11
                    }
                    OrderCustomizationButtonStyle {
                        objectName: "copyTemplate"
                        text: qsTr("复制模板")
                        Layout.maximumWidth: templateCard.width
                        onClicked: column.screen.copyTemplate()
                    }
                }
            }

            Item {
                objectName: "printerCard"
                Layout.fillWidth: true
                implicitHeight: printerCard.implicitHeight + 32
                AppCard { anchors.fill: parent; cornerRadius: 12 }
                ColumnLayout {
                    id: printerCard
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        SymbolImage { name: "printer"; font.pixelSize: 15; color: CorvaneTheme.text }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("打印机")
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: CorvaneTheme.text
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "printerState"
                            Layout.maximumWidth: implicitWidth
                            text: column.screen && column.screen.isConnected ? qsTr("已连接") : qsTr("未连接")
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: column.screen && column.screen.isConnected ? CorvaneTheme.success : CorvaneTheme.muted
                            elide: Text.ElideRight
                        }
                    }
                    Divider {}
                    Select {
                        objectName: "printerPicker"
                        Layout.fillWidth: true
                        options: column.screen ? column.screen.printerEntries.map(e => ({ label: e.name, value: e.id })) : []
                        selection: column.model ? column.model.selectedPrinterID : ""
                        onPicked: value => column.screen.choosePrinter(value)
                    }
                    Caption {
                        objectName: "connectedNote"
                        visible: text !== ""
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        text: column.screen ? column.screen.connectedNote : ""
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        OrderCustomizationButtonStyle {
                            objectName: "printerRefresh"
                            Layout.fillWidth: true
                            text: qsTr("刷新")
                            onClicked: column.screen.refreshPrinters()
                        }
                        OrderCustomizationButtonStyle {
                            objectName: "printerConnect"
                            Layout.fillWidth: true
                            primary: !column.screen || !column.screen.isConnected
                            text: column.screen && column.screen.isConnected ? qsTr("已连接") : qsTr("连接")
                            enabled: !!column.screen && column.screen.canConnect
                            onClicked: column.screen.connectPrinter()
                        }
                        OrderCustomizationButtonStyle {
                            objectName: "printerDisconnect"
                            Layout.fillWidth: true
                            text: qsTr("断开")
                            enabled: !!column.screen && column.screen.hasConnection
                            onClicked: column.screen.disconnectPrinter()
                        }
                    }
                    Divider {}
                    Caption { text: "DPI" }
                    ChoiceGroup {
                        objectName: "dpiChoice"
                        Layout.fillWidth: true
                        options: column.screen ? column.screen.dpiOptions : []
                        selection: column.screen ? column.screen.dpi : 0
                        minItemWidth: 40
                        itemHorizontalPadding: 8
                        onSelected: value => column.screen.chooseDpi(value)
                    }
                    Caption { text: qsTr("打印指令") }
                    ChoiceGroup {
                        objectName: "instructionChoice"
                        Layout.fillWidth: true
                        options: column.screen ? column.screen.instructionOptions : []
                        selection: column.screen ? column.screen.instruction : ""
                        minItemWidth: 64
                        itemHorizontalPadding: 8
                        onSelected: value => column.screen.chooseInstruction(value)
                    }
                    Caption { text: qsTr("打印方向") }
                    ChoiceGroup {
                        objectName: "rotationChoice"
                        Layout.fillWidth: true
                        options: column.screen ? column.screen.rotationOptions : []
                        selection: column.screen ? column.screen.rotation : 0
                        minItemWidth: 64
                        itemHorizontalPadding: 12
                        onSelected: value => column.screen.chooseRotation(value)
                    }
                    Divider {}
                    OrderCustomizationButtonStyle {
                        objectName: "testPrint"
                        Layout.fillWidth: true
                        primary: true
                        symbol: "printer"
                        text: qsTr("测试打印")
                        enabled: !!column.screen && column.screen.canTestPrint
                        onClicked: column.screen.testPrint()
                    }
                    Caption {
                        objectName: "sampleCaption"
                        text: column.screen ? column.screen.sampleCaption : ""
                    }
                }
            }
        }
    }
}
