import QtQuick
import QtQuick.Layouts
import Nimbrel

// The live room's printer card: the connection badge and the printer picker. Listing, connecting
// and disconnecting are the card model's.
AppCard {
    id: card
    objectName: "livePrinterCard"

    // The page's LivePrinterCardModel.
    property LivePrinterCardModel model

    cornerRadius: 12
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            SymbolImage {
                name: "printer.fill"
                font.pixelSize: 16
                color: CorvaneTheme.text
            }
            Text {
                text: qsTr("打印机")
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: CorvaneTheme.text
            }
            Item { Layout.fillWidth: true }
            PrinterConnectionBadge {
                objectName: "livePrinterBadge"
                printers: card.model ? card.model.printers : []
                selectedID: card.model ? card.model.selectedPrinterId : ""
                connectedID: card.model ? card.model.connectedPrinterId : ""
                busy: card.model ? card.model.busy : false
            }
        }
        // The printer labels go to while the shown mode has none connected.
        Text {
            objectName: "livePrinterRoute"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.model ? qsTr(card.model.routeLine) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: CorvaneTheme.text
        }
        // Why the connected printer is not ready, until a job prints or the merchant reconnects.
        // Once shown, its room stays while the card shows the same printer: a fault that goes
        // away resizes nothing, so what the merchant aims at on the page stays put. Another
        // printer, tab or window width (the merchant's own doing) starts afresh.
        Text {
            id: faultLine
            objectName: "livePrinterFault"
            // The height of the reason shown last.
            property real heldHeight: 0
            readonly property string shownPrinter: card.model && card.model.connection
                                                   ? card.model.connectedPrinterId + "/" + card.model.connection.storedMode : ""
            function hold() {
                if (text !== "")
                    heldHeight = implicitHeight
            }
            onShownPrinterChanged: heldHeight = 0
            onWidthChanged: {
                heldHeight = 0
                hold()
            }
            onImplicitHeightChanged: hold()
            onTextChanged: hold()
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(text !== "" ? implicitHeight : 0, heldHeight)
            visible: text !== "" || heldHeight > 0
            text: card.model ? qsTr(card.model.faultLine) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: CorvaneTheme.danger
        }
        PrinterConnectionView {
            objectName: "livePrinterConnectionView"
            Layout.fillWidth: true
            model: card.model ? card.model.connection : null
        }
        Item { Layout.fillHeight: true }
    }
}
