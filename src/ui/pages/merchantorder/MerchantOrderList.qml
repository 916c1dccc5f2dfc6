import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The order card: title, search, the new orders of this run over the earlier ones (at most ten
// rows, one ListView), and the pager. Widths and texts come from the page model's rules.
AppCard {
    id: card
    property MerchantOrderPrintViewModel viewModel
    readonly property bool wideList: !!viewModel && viewModel.isWideList(width)
    readonly property var rows: {
        if (!viewModel)
            return []
        const newer = viewModel.pagedNewOrders.map(row => Object.assign({ section: "new" }, row))
        const older = viewModel.pagedHistoricalOrders.map(row => Object.assign({ section: "old" }, row))
        return newer.concat(older)
    }

    implicitHeight: content.item ? content.item.implicitHeight : 0

    Loader {
        id: content
        width: card.width
        active: !!card.viewModel
        sourceComponent: Item {
            implicitHeight: column.implicitHeight
            width: card.width
            ColumnLayout {
                id: column
                width: card.width
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 18
                    Layout.bottomMargin: 6
                    spacing: 10
                    Text {
                        text: qsTr("待发货订单")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                    }
                    Text {
                        objectName: "runNewCount"
                        visible: card.viewModel.newOrderCount > 0
                        text: qsTr("本轮新增 {0}").replace("{0}", card.viewModel.newOrderCount)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.accent
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: card.viewModel.lastSyncedText === "" ? qsTr("尚未同步") : qsTr("最近同步 {0}").replace("{0}", () => card.viewModel.lastSyncedText)
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: CorvaneTheme.muted
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 10
                    SymbolImage { name: "magnifyingglass"; color: CorvaneTheme.muted; font.pixelSize: 15 }
                    TextField {
                        objectName: "orderSearch"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 360
                        placeholderText: qsTr("搜索订单号、商品、买家、收件人、电话或地址")
                        text: card.viewModel.orderSearchText
                        onTextEdited: card.viewModel.orderSearchText = text
                    }
                    Text {
                        objectName: "orderCount"
                        // Looked up filled in, so that a count of one reads in the singular.
                        text: qsTr("共 {0} 条".replace("{0}", card.viewModel.filteredCount))
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.muted
                    }
                    Item { Layout.fillWidth: true }
                }

                ColumnLayout {
                    objectName: "orderEmpty"
                    visible: card.viewModel.filteredCount === 0
                    Layout.fillWidth: true
                    Layout.minimumHeight: 260
                    spacing: 10
                    Item { Layout.fillHeight: true }
                    SymbolImage {
                        Layout.fillWidth: true
                        name: "shippingbox"
                        font.pixelSize: 30
                        color: CorvaneTheme.muted
                        opacity: 0.6
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr(card.viewModel.emptyText)
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: CorvaneTheme.muted
                    }
                    Item { Layout.fillHeight: true }
                }

                ListView {
                    id: list
                    objectName: "orderList"
                    visible: card.viewModel.filteredCount > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: contentHeight
                    interactive: false
                    // One delegate per place, reading its order: a new list of the same length (a print,
                    // a sync) updates the rows in place, where a new model would build them all anew,
                    // short and unplaced until the next frame, under a click already on its way.
                    model: card.rows.length
                    delegate: Column {
                        id: entry
                        required property int index
                        readonly property var modelData: card.rows[index] || ({})
                        width: list.width
                        // The section bars: the run's new orders, then the earlier ones.
                        Rectangle {
                            visible: entry.modelData.section === "new" && entry.index === 0
                            width: parent.width
                            height: visible ? 36 : 0
                            color: CorvaneTheme.faded(CorvaneTheme.accentSoft, 0.55)
                            Row {
                                x: 18
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Rectangle { width: 4; height: 14; radius: 2; color: CorvaneTheme.accent; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    text: qsTr("本轮监控新订单 {0}").replace("{0}", card.viewModel.newOrderCount)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: CorvaneTheme.accent
                                }
                            }
                        }
                        Rectangle {
                            visible: entry.modelData.section === "old" && card.viewModel.hasRunNewOrders
                                     && (entry.index === 0 || card.rows[entry.index - 1].section === "new")
                            width: parent.width
                            height: visible ? 36 : 0
                            color: CorvaneTheme.faded(CorvaneTheme.background, 0.7)
                            RowLayout {
                                x: 18
                                width: parent.width - 36
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10
                                Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }
                                Text {
                                    text: qsTr("监控开启前的历史订单")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: CorvaneTheme.muted
                                }
                                Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }
                            }
                        }
                        MerchantOrderRow {
                            width: parent.width
                            order: entry.modelData
                            wide: card.wideList
                            productWidth: card.viewModel.productColumnWidth(card.width)
                            canPrint: card.viewModel.canPrintRow
                            printing: card.viewModel.run.isPrinting
                            onPrintRequested: card.viewModel.printOrder(entry.modelData.key)
                        }
                    }
                }

                RowLayout {
                    objectName: "orderPager"
                    visible: card.viewModel.filteredCount > 0
                    Layout.fillWidth: true
                    Layout.margins: 18
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 10
                    Text {
                        text: qsTr("每页 {0} 条").replace("{0}", 10)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.muted
                    }
                    Item { Layout.fillWidth: true }
                    AccentOutlineButtonStyle {
                        objectName: "previousPage"
                        text: qsTr("上一页")
                        enabled: card.viewModel.currentPage >= 2
                        onClicked: card.viewModel.currentPage = card.viewModel.currentPage - 1
                    }
                    Text {
                        Layout.minimumWidth: 86
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr(card.viewModel.pageSummary)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.text
                    }
                    AccentOutlineButtonStyle {
                        objectName: "nextPage"
                        text: qsTr("下一页")
                        enabled: card.viewModel.currentPage < card.viewModel.totalPages
                        onClicked: card.viewModel.currentPage = card.viewModel.currentPage + 1
                    }
                }
            }
        }
    }
}
