import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// One order: its marks, the first item with its picture, the receiver and the print button.
// Wide, the columns line up as a table; compact, the receiver sits beside or under the items.
// Every order text is a record value and is drawn as received.
Item {
    id: row
    objectName: "orderRow_" + order.orderId
    property var order: ({})
    property bool wide: false
    property real productWidth: 200
    property bool canPrint: false
    property bool printing: false
    signal printRequested()

    implicitHeight: body.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        color: row.order.isNew ? CorvaneTheme.faded(CorvaneTheme.accentSoft, 0.35) : "transparent"
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CorvaneTheme.border }

    component Value: Text {
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: CorvaneTheme.text
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    component Badge: Rectangle {
        property alias text: label.text
        property color tint: CorvaneTheme.accent
        implicitWidth: label.implicitWidth + 12
        implicitHeight: 18
        radius: 9
        color: CorvaneTheme.faded(tint, 0.12)
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: parent.tint
        }
    }

    GridLayout {
        id: body
        x: 12
        y: 12
        width: row.width - 24
        columns: row.wide ? 4 : 2
        columnSpacing: row.wide ? 14 : 16
        rowSpacing: 8

        ColumnLayout {
            Layout.preferredWidth: row.wide ? row.productWidth : -1
            Layout.fillWidth: !row.wide
            Layout.columnSpan: row.wide || row.width >= 490 ? 1 : 2
            spacing: 6
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Value {
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: qsTr("订单号 {0}").replace("{0}", () => row.order.orderId)
                    font.weight: Font.DemiBold
                }
                Badge { visible: !!row.order.isNew; text: qsTr("新订单") }
                Badge { visible: !!row.order.isPrinted; text: qsTr("已打印"); tint: CorvaneTheme.success }
                Item { Layout.fillWidth: true }
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 6
                    color: CorvaneTheme.background
                    clip: true
                    Image {
                        anchors.fill: parent
                        // Only https pictures, decoded at the box's size.
                        source: row.order.imageUrl || ""
                        sourceSize: Qt.size(80, 80)
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Value { Layout.fillWidth: true; text: row.order.itemName || qsTr("暂未识别商品明细") }
                    Value { Layout.fillWidth: true; color: CorvaneTheme.muted; text: qsTr("数量 ×{0}").replace("{0}", () => row.order.quantityText) }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: row.wide ? 220 : -1
            spacing: 2
            Value { Layout.fillWidth: true; text: row.order.receiverName ? qsTr("收件人 {0}").replace("{0}", () => row.order.receiverName) : qsTr("收件人 —") }
            Value { Layout.fillWidth: true; color: CorvaneTheme.muted; text: row.order.receiverAddress || "" }
            Value { Layout.fillWidth: true; color: CorvaneTheme.muted; text: qsTr("昵称 {0}").replace("{0}", () => row.order.buyerName || "—") }
        }

        Value {
            visible: row.wide
            Layout.preferredWidth: 82
            text: qsTr("实付 {0}").replace("{0}", () => row.order.amount || "—")
        }

        OrderCustomizationButtonStyle {
            objectName: "printOrder"
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            Layout.columnSpan: row.wide ? 1 : 2
            primary: true
            text: row.printing ? qsTr("打印中") : qsTr("打印")
            enabled: row.canPrint
            onClicked: row.printRequested()
        }
    }
}
