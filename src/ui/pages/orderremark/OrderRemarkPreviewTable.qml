import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The preview table: eight columns whose widths the view model gives for the table's width (at
// least 1060; narrower scrolls sideways).
Flickable {
    id: table
    objectName: "orderRemarkPreviewTable"
    property OrderRemarkViewModel viewModel
    readonly property real tableWidth: Math.max(width, 1060)
    readonly property var widths: viewModel.columnWidths(tableWidth)
    readonly property var headers: ["序号", "昵称", "用户唯一编号", "流水号", "数量", "总金额", "扣数明细", "备注内容预览"]
    clip: true
    contentWidth: tableWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.horizontal: ScrollBar { policy: table.tableWidth > table.width + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

    Column {
        width: table.tableWidth
        height: table.height
        Item {
            id: header
            width: parent.width
            height: Math.max(36, headerRow.height + 16)
            Row {
                id: headerRow
                y: 8
                spacing: 12
                Repeater {
                    model: table.headers
                    Text {
                        required property var modelData
                        required property int index
                        width: table.widths[index]
                        text: qsTr(modelData)
                        textFormat: Text.PlainText
                        color: CorvaneTheme.text
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        // A title longer than its fixed column takes a second line.
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CorvaneTheme.border }
        }
        Item {
            width: parent.width
            height: parent.height - header.height
            EmptyPanel {
                anchors.fill: parent
                visible: rows.count === 0
                text: table.viewModel.previewEmptyText
                icon: "tray"
            }
            ListView {
                id: rows
                objectName: "orderRemarkPreviewRows"
                anchors.fill: parent
                clip: true
                model: table.viewModel.previewTableRows
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: rows.count > 0 }
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    width: ListView.view.width
                    height: 50
                    color: rowHover.hovered ? CorvaneTheme.rowHover : "transparent"
                    HoverHandler { id: rowHover }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        OrderRemarkCell { width: table.widths[0]; text: row.modelData.number }
                        Column {
                            width: table.widths[1]
                            spacing: 2
                            OrderRemarkCell { width: parent.width; text: row.modelData.name; tip: row.modelData.nameTip; strong: true }
                            OrderRemarkCell { width: parent.width; text: row.modelData.buyer; font.pixelSize: 10 }
                        }
                        OrderRemarkCell { width: table.widths[2]; text: row.modelData.orderNumber }
                        OrderRemarkCell { width: table.widths[3]; text: row.modelData.orderIndex; tip: row.modelData.indexTip }
                        OrderRemarkCell { width: table.widths[4]; text: row.modelData.orderCount }
                        OrderRemarkCell { width: table.widths[5]; text: row.modelData.amounts }
                        OrderRemarkCell { width: table.widths[6]; text: row.modelData.details; tip: row.modelData.detailsTip }
                        Rectangle {
                            width: table.widths[7]
                            height: 32
                            radius: 8
                            color: CorvaneTheme.accentSoft
                            border.width: 1
                            border.color: CorvaneTheme.faded(CorvaneTheme.accent, 0.22)
                            OrderRemarkCell {
                                objectName: "orderRemarkRemarkCell"
                                x: 10
                                width: parent.width - 20
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.modelData.remark
                                tip: row.modelData.remarkTip
                                strong: true
                                color: CorvaneTheme.accent
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CorvaneTheme.border }
                }
            }
        }
    }
}
