import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The printer card of the tag inspector: the label printer connection, the layout's resolution,
// language, direction and output mode, and the test print. Disabled as a whole while a printer
// operation or a test print runs.
ColumnLayout {
    id: card
    property TagTemplateEditor editor
    readonly property bool driverMode: editor && editor.connection ? editor.connection.driverMode : false

    objectName: "tagPrinterCard"
    spacing: 0
    enabled: !!editor && !editor.isPrinterBusy && !editor.isTestPrinting

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SymbolImage { name: "printer"; color: SettingsPalette.accent; font.pixelSize: 13; font.weight: Font.DemiBold }
        Text {
            text: qsTr("打印机")
            textFormat: Text.PlainText
            color: SettingsPalette.text
            font.pixelSize: 14
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        PrinterConnectionBadge {
            printers: card.editor && card.editor.connection ? card.editor.connection.printers : []
            selectedID: card.editor && card.editor.connection ? card.editor.connection.selectedID : ""
            connectedID: card.editor && card.editor.connection ? card.editor.connection.connectedID : ""
            busy: card.editor ? card.editor.isPrinterBusy : false
        }
    }
    Rectangle { Layout.fillWidth: true; Layout.topMargin: 14; Layout.bottomMargin: 14; implicitHeight: 1; color: SettingsPalette.border }
    PrinterConnectionView {
        objectName: "tagPrinterConnectionView"
        Layout.fillWidth: true
        model: card.editor ? card.editor.connection : null
    }
    Rectangle { Layout.fillWidth: true; Layout.topMargin: 14; Layout.bottomMargin: 14; implicitHeight: 1; color: SettingsPalette.border }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 14
        component ChoiceRow: RowLayout {
            id: choiceRow
            property string caption
            property string symbol
            property var options: []
            property var selection
            property real minItemWidth: 72
            signal chosen(var value)
            Layout.fillWidth: true
            spacing: 12
            SymbolImage {
                visible: choiceRow.symbol !== ""
                name: choiceRow.symbol
                color: SettingsPalette.accent
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                Layout.minimumWidth: 24
                text: qsTr(choiceRow.caption)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: SettingsPalette.text
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            ChoiceGroup {
                Layout.preferredWidth: 176
                options: choiceRow.options
                selection: choiceRow.selection
                minItemWidth: choiceRow.minItemWidth
                itemHorizontalPadding: 12
                onSelected: value => choiceRow.chosen(value)
            }
        }
        ChoiceRow {
            objectName: "tagDpiRow"
            visible: !card.driverMode
            caption: "DPI"
            options: card.editor ? card.editor.dpiOptions : []
            selection: card.editor ? card.editor.dpi : 0
            minItemWidth: 48
            onChosen: value => card.editor.setDpi(value)
        }
        ChoiceRow {
            objectName: "tagInstructionRow"
            visible: !card.driverMode
            caption: "打印指令"
            options: card.editor ? card.editor.instructionOptions : []
            selection: card.editor ? card.editor.instructionType : ""
            onChosen: value => card.editor.setInstructionType(value)
            PlainToolTip.text: qsTr("CMD 仅作自动选择参考；识别不到时不会阻止保存或打印，将按已知型号、当前选择、默认 TSPL 依次回退。")
        }
        ChoiceRow {
            objectName: "tagRotationRow"
            caption: "打印方向"
            symbol: "arrow.clockwise"
            options: card.editor ? card.editor.rotationOptions : []
            selection: card.editor ? card.editor.rotate : 0
            onChosen: value => card.editor.setRotate(value)
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SettingsPalette.border }
        ColumnLayout {
            objectName: "tagOutputModeBlock"
            visible: !card.driverMode
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("打印方式")
                textFormat: Text.PlainText
                color: SettingsPalette.text
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            ChoiceGroup {
                objectName: "tagOutputModeChoice"
                Layout.fillWidth: true
                options: card.editor ? card.editor.outputModeOptions : []
                selection: card.editor ? card.editor.outputMode : "STANDARD"
                minItemWidth: 72
                itemHorizontalPadding: 12
                onSelected: value => card.editor.setOutputMode(value)
            }
        }
        PrimaryButtonStyle {
            objectName: "tagTestPrintButton"
            Layout.fillWidth: true
            text: qsTr("测试打印")
            onClicked: card.editor.startTestPrint()
        }
    }
}
