import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The tag rows of the chosen batch: nine data columns that scroll sideways and a fixed action
// column that scrolls up and down with them; paging and the completion under the table.
AppCard {
    id: card
    objectName: "pickTagTable"
    // The page gives its own; alone (a smoke load) the view shows an empty one.
    property PickViewModel viewModel: PickViewModel {}
    property PickTableScrollSynchronizer synchronizer: PickTableScrollSynchronizer {}
    readonly property var headers: ["序号", "昵称", "编号", "流水号", "数量", "总金额", "扣数明细", "创建时间", "更新时间"]
    cornerRadius: 12
    implicitHeight: 420

    component Cell: Text {
        property bool strong: false
        textFormat: Text.PlainText
        color: strong ? CorvaneTheme.text : CorvaneTheme.muted
        font.pixelSize: 12
        font.weight: strong ? Font.DemiBold : Font.Normal
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        height: parent ? parent.height : 0
    }
    component Rule: Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: CorvaneTheme.border
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 220

            Item {
                id: scrollArea
                objectName: "pickTableScrollArea"
                anchors.fill: parent
                visible: card.viewModel.tableContent === "table"
                // What each header needs in the language shown: a column is never narrower. Measured
                // again once the metrics' font is set (a method call alone does not follow it: a page
                // made in a long language kept widths measured in the default font).
                readonly property var headerWidths: {
                    headerMetrics.font
                    return card.headers.map(header => Math.ceil(headerMetrics.advanceWidth(qsTr(header))) + 2)
                }
                // The blacklist button's text at its full size, with the button's padding.
                readonly property real buttonNeed: {
                    buttonMetrics.font
                    return Math.ceil(Math.max(buttonMetrics.advanceWidth(qsTr("加入黑名单")),
                                              buttonMetrics.advanceWidth(qsTr("已拉黑")))) + 1 + 28
                }
                readonly property var geometry: card.viewModel.tableGeometry(width, height, headerWidths, buttonNeed)
                readonly property var widths: card.viewModel.columnWidths(geometry.tableWidth, headerWidths)
                FontMetrics {
                    id: buttonMetrics
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                FontMetrics {
                    id: headerMetrics
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }

                Flickable {
                    id: sideways
                    width: scrollArea.geometry.viewportWidth
                    height: scrollArea.height
                    contentWidth: scrollArea.geometry.tableWidth
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.horizontal: ScrollBar {
                        policy: scrollArea.geometry.showsIndicator ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    Column {
                        width: scrollArea.geometry.tableWidth
                        HoverRow {
                            width: parent.width
                            height: 42
                            radius: 0
                            normalBackground: "transparent"
                            activeBackground: CorvaneTheme.accentSoft
                            hoverBackground: CorvaneTheme.rowHover
                            activeHoverBackground: CorvaneTheme.activeHover
                            Row {
                                anchors.fill: parent
                                spacing: 10
                                Repeater {
                                    model: card.headers
                                    Cell {
                                        required property string modelData
                                        required property int index
                                        width: scrollArea.widths[index]
                                        strong: true
                                        text: qsTr(modelData)
                                    }
                                }
                            }
                            Rule {}
                        }
                        Flickable {
                            id: dataRows
                            objectName: "pickDataRows"
                            width: parent.width
                            height: scrollArea.geometry.bodyHeight
                            contentHeight: dataColumn.height
                            flickableDirection: Flickable.VerticalFlick
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true
                            Component.onCompleted: card.synchronizer.registerView(dataRows, "data")
                            Column {
                                id: dataColumn
                                width: parent.width
                                Repeater {
                                    model: card.viewModel.rows
                                    Item {
                                        required property var model
                                        width: dataColumn.width
                                        height: 56
                                        Row {
                                            anchors.fill: parent
                                            spacing: 10
                                            Cell { width: scrollArea.widths[0]; text: model.number; horizontalAlignment: Text.AlignHCenter }
                                            Cell {
                                                width: scrollArea.widths[1]; strong: true; text: model.orderName
                                                PlainToolTip.text: text; PlainToolTip.visible: nameHover.hovered
                                                HoverHandler { id: nameHover }
                                            }
                                            Cell { width: scrollArea.widths[2]; text: model.orderNumber }
                                            Cell {
                                                width: scrollArea.widths[3]; text: model.orderIndex
                                                PlainToolTip.text: model.indexTooltip; PlainToolTip.visible: indexHover.hovered && model.indexTooltip !== ""
                                                HoverHandler { id: indexHover }
                                            }
                                            Cell { width: scrollArea.widths[4]; text: model.orderCount }
                                            Cell { width: scrollArea.widths[5]; text: model.orderAmounts }
                                            Cell {
                                                width: scrollArea.widths[6]; text: model.amountDetails
                                                PlainToolTip.text: model.detailsTooltip; PlainToolTip.visible: detailsHover.hovered && model.detailsTooltip !== ""
                                                HoverHandler { id: detailsHover }
                                            }
                                            Cell {
                                                width: scrollArea.widths[7]; text: model.createdText; font.pixelSize: 11
                                                fontSizeMode: Text.HorizontalFit; minimumPixelSize: 9
                                                PlainToolTip.text: text; PlainToolTip.visible: createdHover.hovered
                                                HoverHandler { id: createdHover }
                                            }
                                            Cell {
                                                width: scrollArea.widths[8]; text: model.updatedText; font.pixelSize: 11
                                                fontSizeMode: Text.HorizontalFit; minimumPixelSize: 9
                                                PlainToolTip.text: text; PlainToolTip.visible: updatedHover.hovered
                                                HoverHandler { id: updatedHover }
                                            }
                                        }
                                        Rule {}
                                    }
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "pickActionColumn"
                    x: scrollArea.width - width
                    width: scrollArea.geometry.actionWidth
                    height: scrollArea.height
                    color: CorvaneTheme.surface
                    clip: true
                    Item {
                        width: parent.width
                        height: 42
                        Text {
                            anchors.fill: parent
                            anchors.rightMargin: 14
                            text: qsTr("操作")
                            textFormat: Text.PlainText
                            color: CorvaneTheme.muted
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        Rule {}
                    }
                    Flickable {
                        id: actionRows
                        objectName: "pickActionRows"
                        y: 42
                        width: parent.width
                        height: scrollArea.geometry.bodyHeight
                        contentHeight: actionColumn.height
                        flickableDirection: Flickable.VerticalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        ScrollBar.vertical: ScrollBar {}
                        Component.onCompleted: card.synchronizer.registerView(actionRows, "actions")
                        Column {
                            id: actionColumn
                            width: parent.width
                            Repeater {
                                model: card.viewModel.rows
                                Item {
                                    required property var model
                                    required property int index
                                    width: actionColumn.width
                                    height: 56
                                    AccentOutlineButtonStyle {
                                        objectName: "pickBlacklistButton-" + index
                                        anchors.centerIn: parent
                                        width: scrollArea.geometry.buttonWidth
                                        height: 34
                                        text: model.isBlacklisted ? qsTr("已拉黑") : qsTr("加入黑名单")
                                        enabled: !model.isBlacklisted
                                        onClicked: card.viewModel.openBlacklistDialog(index)
                                    }
                                    Rule {}
                                }
                            }
                        }
                    }
                }
            }
            EmptyPanel {
                anchors.fill: parent
                visible: card.viewModel.tableContent !== "table"
                opacity: card.viewModel.isLoadingRows ? 0 : 1
                text: card.viewModel.emptyTableText
                icon: "tray"
            }
            Rectangle {
                objectName: "pickRowsLoadingCover"
                anchors.fill: parent
                visible: card.viewModel.isLoadingRows
                color: CorvaneTheme.faded(CorvaneTheme.surface, 0.58)
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 48
            spacing: 0
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: CorvaneTheme.border
            }
            Item {
                Layout.preferredHeight: 6
            }
            // The pager and the batch's completion on one line while both fit; the completion
            // goes under the pager otherwise, never past the edge where only a sideways scroll
            // would reach it.
            GridLayout {
                id: footerControls
                objectName: "pickTagFooter"
                Layout.fillWidth: true
                columnSpacing: 16
                rowSpacing: 8
                columns: !completion.visible || width >= pager.implicitWidth + columnSpacing + completion.implicitWidth ? 2 : 1
                PaginationFooter {
                    id: pager
                    objectName: "pickTagPager"
                    Layout.preferredHeight: 34
                    Layout.preferredWidth: implicitWidth
                    implicitWidth: 420
                    pageIndex: card.viewModel.pageIndex
                    totalPages: card.viewModel.totalPages
                    total: card.viewModel.total
                    pageSizeOptions: [{label: "10", value: 10}, {label: "20", value: 20}, {label: "50", value: 50}]
                    pageSizeWidth: 54
                    showsPageSizePicker: true
                    showsSeparator: false
                    pageSize: card.viewModel.pageSize
                    onPageChange: (requested) => card.viewModel.goToPage(requested)
                    onPageSizeRequested: (size) => card.viewModel.choosePageSize(size)
                }
                RowLayout {
                    id: completion
                    visible: card.viewModel.canCompleteSelectedBatch
                    spacing: 10
                    PickResetSequenceToggle {
                        objectName: "pickResetToggle"
                        text: qsTr("重置全场流水号")
                        selected: card.viewModel.refreshIndexNumber
                        onToggleRequested: card.viewModel.toggleRefreshIndexNumber()
                    }
                    AppConfirmationPrimaryButtonStyle {
                        objectName: "pickCompleteButton"
                        text: qsTr("重置编号")
                        implicitHeight: 34
                        leftPadding: 16
                        rightPadding: 16
                        enabled: !card.viewModel.isCompletingBatch
                        onClicked: card.viewModel.requestCompletion()
                    }
                }
            }
        }
    }
}
