import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// One order: the strip with its number, marks and time; every item with its picture, price and
// quantity; its status, income and receiver; the buyer's message and the seller's remark; and the
// print button. Wide, the columns line up as a table; compact, the receiver sits beside or under
// the items. Every order value is drawn as received, never as markup.
Item {
    id: row
    objectName: "orderRow_" + order.orderId
    property var order: ({})
    property bool wide: false
    property real productWidth: 200
    property bool canPrint: false
    property bool printing: false
    signal printRequested()

    readonly property real contentWidth: Math.max(0, width - 24)
    readonly property bool sideBySide: contentWidth >= 466
    readonly property bool hasNotes: (order.buyerMessage || "") !== "" || (order.sellerRemark || "") !== ""

    implicitHeight: stack.implicitHeight

    Rectangle {
        anchors.fill: parent
        color: row.order.isPrinted ? CorvaneTheme.faded(CorvaneTheme.success, 0.055) : "transparent"
    }

    component Value: Text {
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: CorvaneTheme.text
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    // What the merchant copies into a chat or a courier's form (order number, phone, notes):
    // selectable, read-only, never cut (it wraps inside its box instead).
    component Selectable: TextEdit {
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        font.pixelSize: 12
        color: CorvaneTheme.text
        selectionColor: CorvaneTheme.faded(CorvaneTheme.accent, 0.3)
        selectedTextColor: CorvaneTheme.text
        wrapMode: TextEdit.WrapAnywhere
    }
    component Wrapped: Text {
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: CorvaneTheme.text
        wrapMode: Text.Wrap
    }

    component Badge: Rectangle {
        property alias text: label.text
        property color tint: CorvaneTheme.accent
        property bool solid: false
        implicitWidth: label.implicitWidth + 12
        implicitHeight: 18
        radius: 9
        color: solid ? tint : CorvaneTheme.faded(tint, 0.12)
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: parent.solid ? "white" : parent.tint
        }
    }
    // A tooltip of an order value, in the application's plain-text tooltip.
    component Tip: MouseArea {
        id: tipArea
        property string tip: ""
        anchors.fill: parent
        hoverEnabled: tip !== ""
        acceptedButtons: Qt.NoButton
        PlainToolTip.text: tipArea.tip
        PlainToolTip.visible: tipArea.containsMouse && tipArea.tip !== ""
        PlainToolTip.delay: 500
    }

    // The status and, when the seller centre gives one, the latest shipping day.
    component StatusBlock: ColumnLayout {
        spacing: 5
        // A code the catalogs do not name is shown as written, broken anywhere rather than cut.
        Wrapped {
            objectName: "orderStatus"
            Layout.fillWidth: true
            text: qsTr(row.order.statusText || "待发货")
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            color: CorvaneTheme.accent
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            visible: (row.order.shipBy || "") !== ""
            text: qsTr("最晚发货") + "\n" + (row.order.shipBy || "")
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: CorvaneTheme.muted
            wrapMode: Text.Wrap
        }
    }

    // The receiver is what a packer matches a parcel to: whole, wrapping when long; the buyer's
    // nickname under it.
    component ReceiverBlock: ColumnLayout {
        objectName: "orderReceiver"
        spacing: 3
        // A column of their own, so that a name's wrapped height reaches the block's layout.
        Column {
            Layout.fillWidth: true
            spacing: 3
            Wrapped {
                objectName: "orderReceiverName"
                width: parent.width
                text: row.order.receiverName ? qsTr("收件人 {0}").replace("{0}", () => row.order.receiverName) : qsTr("收件人 —")
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.weight: Font.DemiBold
            }
            Wrapped {
                objectName: "orderBuyerNickname"
                width: parent.width
                visible: (row.order.buyerName || "") !== ""
                text: qsTr("昵称 {0}").replace("{0}", () => row.order.buyerName)
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: CorvaneTheme.muted
            }
        }
        Selectable {
            objectName: "orderPhone"
            Layout.fillWidth: true
            visible: (row.order.receiverPhone || "") !== ""
            text: row.order.receiverPhone || ""
        }
        Text {
            Layout.fillWidth: true
            visible: (row.order.receiverAddress || "") !== ""
            text: row.order.receiverAddress || ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: CorvaneTheme.muted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Tip { tip: row.order.receiverAddress || "" }
        }
    }

    // One line per item: picture, name, variant, item id and after-sale state; price and quantity.
    component ProductBlock: ColumnLayout {
        id: products
        property real priceWidth: 76
        spacing: 12
        Value {
            visible: (row.order.items || []).length === 0
            text: qsTr("暂未识别商品明细")
            color: CorvaneTheme.muted
        }
        Repeater {
            model: row.order.items || []
            RowLayout {
                id: itemLine
                required property var modelData
                Layout.fillWidth: true
                spacing: 14
                RowLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        radius: 7
                        color: CorvaneTheme.accentSoft
                        clip: true
                        SymbolImage {
                            anchors.centerIn: parent
                            visible: picture.status !== Image.Ready
                            name: "shippingbox.fill"
                            color: CorvaneTheme.accent
                        }
                        Image {
                            id: picture
                            anchors.fill: parent
                            // Only https pictures, decoded at the box's size.
                            source: itemLine.modelData.imageUrl || ""
                            sourceSize: Qt.size(72, 72)
                            asynchronous: true
                            fillMode: Image.PreserveAspectFit
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 3
                        Wrapped {
                            Layout.fillWidth: true
                            text: itemLine.modelData.name || qsTr("商品")
                            font.weight: Font.DemiBold
                        }
                        Wrapped {
                            Layout.fillWidth: true
                            visible: (itemLine.modelData.spec || "") !== ""
                            text: qsTr("规格：{0}").replace("{0}", () => itemLine.modelData.spec)
                            color: CorvaneTheme.muted
                        }
                        Value {
                            Layout.fillWidth: true
                            visible: (itemLine.modelData.itemId || "") !== ""
                            text: qsTr("商品单ID：{0}").replace("{0}", () => itemLine.modelData.itemId)
                            color: CorvaneTheme.muted
                            font.pixelSize: 10
                            Tip { tip: itemLine.modelData.itemId || "" }
                        }
                        Wrapped {
                            Layout.fillWidth: true
                            visible: (itemLine.modelData.afterSaleStatus || "") !== ""
                            text: itemLine.modelData.afterSaleStatus ? qsTr(itemLine.modelData.afterSaleStatus) : ""
                            color: CorvaneTheme.danger
                        }
                    }
                }
                ColumnLayout {
                    Layout.preferredWidth: products.priceWidth
                    Layout.maximumWidth: products.priceWidth
                    Layout.alignment: Qt.AlignTop
                    spacing: 6
                    Value {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        text: itemLine.modelData.unitPrice
                    }
                    Value {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        text: "×" + itemLine.modelData.quantity
                        color: CorvaneTheme.muted
                    }
                }
            }
        }
    }

    component PrintButton: AccentOutlineButtonStyle {
        objectName: "printOrder"
        text: row.printing ? qsTr("打印中") : qsTr("打印")
        enabled: row.canPrint && !row.printing
        onClicked: row.printRequested()
    }

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CorvaneTheme.border; z: 1 }

    Column {
        id: stack
        width: row.width

        Rectangle {
            objectName: "orderStrip"
            width: row.width
            height: strip.implicitHeight + 12
            color: row.order.isPrinted ? CorvaneTheme.faded(CorvaneTheme.success, 0.1) : CorvaneTheme.background
            RowLayout {
                id: strip
                x: 12
                y: 6
                width: row.contentWidth
                spacing: 10
                Selectable {
                    objectName: "orderNumber"
                    // Whole: the order time gives way first.
                    Layout.preferredWidth: Math.ceil(implicitWidth) + 1
                    text: qsTr("订单号 {0}").replace("{0}", () => row.order.orderNumber || "")
                    font.weight: Font.DemiBold
                }
                Badge { visible: !!row.order.isNew; text: qsTr("新订单"); solid: true }
                Badge { visible: !!row.order.isPrinted; text: qsTr("已打印"); tint: CorvaneTheme.success }
                Value {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: qsTr("下单时间 {0}").replace("{0}", () => row.order.orderTime || "—")
                    color: CorvaneTheme.muted
                }
            }
        }

        Item {
            width: row.width
            height: body.implicitHeight + 16
            Loader {
                id: body
                x: 12
                y: 8
                width: row.contentWidth
                sourceComponent: row.wide ? wideBody : compactBody
            }
        }

        Rectangle { visible: row.hasNotes; width: row.width; height: 1; color: CorvaneTheme.border }
        Item {
            objectName: "orderNotes"
            visible: row.hasNotes
            width: row.width
            height: visible ? notes.implicitHeight + 14 : 0
            ColumnLayout {
                id: notes
                x: 12
                y: 7
                width: row.contentWidth
                spacing: 4
                Repeater {
                    model: [
                        {title: "买家留言", text: row.order.buyerMessage || ""},
                        {title: "商家备注", text: row.order.sellerRemark || ""}
                    ]
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        visible: modelData.text !== ""
                        spacing: 10
                        Text {
                            Layout.alignment: Qt.AlignTop
                            text: qsTr(modelData.title)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: CorvaneTheme.muted
                        }
                        Selectable {
                            objectName: "orderNote"
                            Layout.fillWidth: true
                            text: modelData.text
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
            }
        }
    }

    Component {
        id: wideBody
        RowLayout {
            spacing: 14
            ProductBlock {
                Layout.preferredWidth: row.productWidth + 14 + 76
                Layout.alignment: Qt.AlignTop
                priceWidth: 76
            }
            StatusBlock {
                Layout.preferredWidth: 82
                Layout.maximumWidth: 82
                Layout.alignment: Qt.AlignTop
            }
            Value {
                Layout.preferredWidth: 82
                Layout.maximumWidth: 82
                Layout.alignment: Qt.AlignTop
                text: row.order.income || "—"
                Tip { tip: row.order.incomeTip || "" }
            }
            ReceiverBlock {
                Layout.preferredWidth: 220
                Layout.maximumWidth: 220
                Layout.alignment: Qt.AlignTop
            }
            Item {
                Layout.preferredWidth: 66
                Layout.alignment: Qt.AlignTop
                implicitHeight: wideButton.implicitHeight
                PrintButton { id: wideButton; anchors.right: parent.right }
            }
        }
    }

    Component {
        id: compactBody
        ColumnLayout {
            spacing: 8
            GridLayout {
                Layout.fillWidth: true
                columns: row.sideBySide ? 2 : 1
                columnSpacing: 16
                rowSpacing: 6
                ProductBlock {
                    Layout.preferredWidth: row.sideBySide ? row.contentWidth - 226 : row.contentWidth
                    Layout.maximumWidth: Layout.preferredWidth
                    Layout.alignment: Qt.AlignTop
                    priceWidth: 60
                }
                ReceiverBlock {
                    // Fixed, so that the receivers of all rows line up whatever the badges.
                    Layout.preferredWidth: row.sideBySide ? 210 : row.contentWidth
                    Layout.maximumWidth: Layout.preferredWidth
                    Layout.alignment: Qt.AlignTop
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                StatusBlock {}
                Value {
                    text: qsTr("数量 ×{0}").replace("{0}", () => row.order.quantityText)
                    color: CorvaneTheme.muted
                }
                Value {
                    Layout.fillWidth: true
                    text: qsTr("实付 {0} · 收入 {1}").replace(/\{([01])\}/g, (match, n) => n === "0" ? (row.order.amount || "—") : (row.order.income || "—"))
                }
                Item { Layout.minimumWidth: 8; implicitHeight: 1 }
                PrintButton {}
            }
        }
    }
}
