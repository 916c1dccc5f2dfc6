import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The remark preview: count and day filter, search, the table of composed remarks and paging.
AppCard {
    id: card
    objectName: "orderRemarkPreviewCard"
    property OrderRemarkViewModel viewModel
    readonly property bool hasBatch: viewModel.hasSelectedBatch
    cornerRadius: 12

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            SectionHeading {
                // Beside the 30-point filter chips the row would otherwise hold it to its tight line box.
                Layout.preferredHeight: 30
                verticalAlignment: Text.AlignVCenter
                text: qsTr("备注预览")
            }
            Text {
                objectName: "orderRemarkPreviewCount"
                Layout.minimumWidth: implicitWidth
                text: qsTr(card.viewModel.previewCountText)
                textFormat: Text.PlainText
                color: CorvaneTheme.muted
                font.pixelSize: 12
            }
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            Repeater {
                model: [{ days: 1, title: "最近1天" }, { days: 3, title: "最近3天" }]
                OrderRemarkChip {
                    required property var modelData
                    objectName: "orderRemarkDays" + modelData.days
                    text: modelData.title
                    horizontalInset: 12
                    implicitHeight: 30
                    active: card.viewModel.updatedWithinDays === modelData.days
                    enabled: !card.viewModel.run.isExecuting && !card.viewModel.isLoadingPreview && card.hasBatch
                    onClicked: card.viewModel.toggleDays(modelData.days)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 38
            spacing: 8
            enabled: !card.viewModel.run.isExecuting && card.hasBatch
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                radius: 10
                color: CorvaneTheme.background
                border.width: 1
                border.color: CorvaneTheme.border
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8
                    SymbolImage {
                        name: "magnifyingglass"
                        color: CorvaneTheme.muted
                    }
                    TextField {
                        objectName: "orderRemarkSearchField"
                        Layout.fillWidth: true
                        background: null
                        placeholderText: qsTr("搜索下单昵称或用户唯一编号")
                        text: card.viewModel.previewSearchInput
                        font.pixelSize: 13
                        onTextEdited: card.viewModel.previewSearchInput = text
                        onAccepted: card.viewModel.startSearch()
                    }
                }
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "orderRemarkSearchButton"
                text: qsTr("搜索")
                leftPadding: 16
                rightPadding: 16
                onClicked: card.viewModel.startSearch()
            }
            AccentOutlineButtonStyle {
                objectName: "orderRemarkRefresh"
                text: "⟳"
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr("刷新预览")
                onClicked: card.viewModel.startRefresh()
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 180
            OrderRemarkPreviewTable {
                anchors.fill: parent
                viewModel: card.viewModel
            }
            Rectangle {
                anchors.fill: parent
                visible: card.viewModel.isLoadingPreview
                color: CorvaneTheme.faded(CorvaneTheme.surface, 0.64)
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                }
            }
        }
        PaginationFooter {
            objectName: "orderRemarkPreviewFooter"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            enabled: !card.viewModel.run.isExecuting && card.hasBatch
            pageIndex: card.viewModel.previewPageIndex
            totalPages: card.viewModel.previewTotalPages
            total: card.viewModel.previewTotal
            pageSize: card.viewModel.previewPageSize
            pageSizeOptions: [{ label: "10", value: 10 }, { label: "20", value: 20 }, { label: "50", value: 50 }]
            pageSizeWidth: 54
            showsPageSizePicker: true
            showsSeparator: true
            onPageChange: (p) => card.viewModel.goToPreviewPage(p)
            onPageSizeRequested: (size) => card.viewModel.choosePreviewPageSize(size)
        }
    }
}
