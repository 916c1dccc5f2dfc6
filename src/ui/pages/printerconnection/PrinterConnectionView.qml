import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The printer picker of a printer card: USB or print queues, the printers of that kind, refresh,
// connect, disconnect and, for a print queue, its print settings and DPI. Everything it decides
// lives in the view model; printer names are shown as plain text.
ColumnLayout {
    id: view
    objectName: "printerConnectionView"

    property PrinterConnectionViewModel model
    readonly property color successColor: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property string glyphRefresh: "\ue5d5"
    readonly property string glyphConnected: "\ue86c"

    spacing: 12
    enabled: !!model && !model.busy && !model.disabled

    Component.onCompleted: if (model) model.shown()
    Component.onDestruction: if (model) model.hidden()

    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        Repeater {
            model: [{ "mode": "usb", "title": qsTr("USB 直连") }, { "mode": "driver", "title": qsTr(DesignRules.onPlatform("{0} 驱动")) }]
            delegate: Button {
                required property var modelData
                objectName: "mode-" + modelData.mode
                text: modelData.title
                checkable: true
                checked: view.model && view.model.storedMode === modelData.mode
                leftPadding: 8
                rightPadding: 8
                // Whole pixels: the layout rounds the width, and a label a fraction wider is cut.
                implicitWidth: Math.max(76, Math.ceil(implicitContentWidth) + leftPadding + rightPadding)
                // A long translation shares the row instead of pushing it past the card.
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: 60
                onClicked: {
                    checked = Qt.binding(() => view.model && view.model.storedMode === modelData.mode)
                    view.model.changeMode(modelData.mode)
                }
            }
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "refreshButton"
            // One symbol: a square button.
            implicitWidth: 40
            text: view.glyphRefresh
            font.family: SystemSymbols.fontFamily
            font.pixelSize: 16
            PlainToolTip.visible: hovered
            PlainToolTip.text: qsTr("刷新打印机")
            Accessible.name: qsTr("刷新打印机")
            onClicked: view.model.refreshPressed()
        }
    }

    ComboBox {
        id: picker
        objectName: "printerPicker"
        Layout.fillWidth: true
        Accessible.name: qsTr("打印机")
        model: {
            if (!view.model)
                return []
            const rows = [qsTr(view.model.placeholderText)]
            for (const printer of view.model.visiblePrinters)
                rows.push(printer.name + (printer.unavailable ? qsTr("（离线或暂停）") : ""))
            return rows
        }
        currentIndex: view.model ? view.model.pickerIndex : 0
        // A new row list (also the same rows retranslated on a language switch) puts the box
        // back on its first row: it takes the chosen printer again.
        onModelChanged: currentIndex = Qt.binding(() => view.model ? view.model.pickerIndex : 0)
        onActivated: (index) => view.model.choose(index)
        contentItem: Text {
            leftPadding: 10
            rightPadding: picker.indicator.width + 6
            text: picker.displayText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: CorvaneTheme.text
        }
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: picker.width
            highlighted: picker.highlightedIndex === index
            contentItem: Text {
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: CorvaneTheme.text
            }
        }
    }

    RowLayout {
        objectName: "driverLine"
        visible: !!view.model && view.model.driverMode
        spacing: 6
        // Says what the badge says: a printer whose last job failed is connected but not ready.
        Text {
            visible: !!view.model && view.model.connected
            text: view.model && view.model.ready ? view.glyphConnected : "\ue002"
            textFormat: Text.PlainText
            font.family: SystemSymbols.fontFamily
            font.pixelSize: 11
            color: view.model && view.model.ready ? view.successColor : CorvaneTheme.danger
        }
        Label {
            objectName: "connectedLabel"
            visible: !!view.model && view.model.connected
            text: view.model && view.model.ready ? qsTr("已连接") : qsTr("未就绪")
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: CorvaneTheme.muted
        }
        Label {
            objectName: "dpiLabel"
            text: view.model ? qsTr(view.model.driverDpiLabel) : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: CorvaneTheme.muted
        }
    }

    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        Button {
            objectName: "connectButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: Math.ceil(implicitContentWidth) + leftPadding + rightPadding
            text: qsTr("连接")
            highlighted: true
            enabled: !!view.model && view.model.canConnect
            onClicked: view.model.connectPressed()
        }
        Button {
            objectName: "disconnectButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: Math.ceil(implicitContentWidth) + leftPadding + rightPadding
            text: qsTr("断开连接")
            // Red only while it acts: disabled (under the other mode's tab, or nothing connected)
            // it reads as the style's disabled buttons do.
            palette.active.buttonText: CorvaneTheme.danger
            palette.inactive.buttonText: CorvaneTheme.danger
            enabled: !!view.model && view.model.canDisconnect
            onClicked: view.model.disconnectPressed()
        }
        Button {
            objectName: "printSettingsButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: Math.ceil(implicitContentWidth) + leftPadding + rightPadding
            visible: !!view.model && view.model.driverMode
            text: qsTr("打印设置")
            enabled: !!view.model && view.model.canOpenPrintSettings
            onClicked: view.model.printSettingsPressed()
        }
    }

    DriverPageSetupDialog {
        setup: view.model ? view.model.pageSetup : null
    }
}
