import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The batch column: tab and platform, the numbered batches and, on the history tab, paging.
AppCard {
    id: panel
    objectName: "orderRemarkBatchPanel"
    property OrderRemarkViewModel viewModel
    cornerRadius: 12

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            spacing: 8
            ChoiceGroup {
                objectName: "orderRemarkTabPicker"
                Layout.fillWidth: true
                enabled: !panel.viewModel.run.isExecuting
                options: [{ label: "当前批次", value: "current" }, { label: "历史批次", value: "history" }]
                minItemWidth: 76
                itemHorizontalPadding: 12
                selection: panel.viewModel.activeTab
                onSelected: (value) => panel.viewModel.chooseTab(value)
            }
            ChoiceGroup {
                objectName: "orderRemarkPlatformPicker"
                Layout.fillWidth: true
                enabled: !panel.viewModel.run.isExecuting && !panel.viewModel.shops.isWorking
                options: [{ label: "TikTok", value: "tiktok" }, { label: "Shopee", value: "shopee" }]
                minItemWidth: 64
                itemHorizontalPadding: 12
                selection: panel.viewModel.activePlatform
                onSelected: (value) => panel.viewModel.choosePlatform(value)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 2
            Layout.rightMargin: 2
            spacing: 10
            Text {
                Layout.preferredWidth: 36
                text: qsTr("序号")
                textFormat: Text.PlainText
                color: CorvaneTheme.muted
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("批次信息")
                textFormat: Text.PlainText
                color: CorvaneTheme.muted
                font.pixelSize: 12
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160

            ListView {
                id: list
                objectName: "orderRemarkBatchList"
                anchors.fill: parent
                clip: true
                spacing: 10
                visible: count > 0
                model: panel.viewModel.shownBatches
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: HoverRow {
                    id: row
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    implicitHeight: rowContent.implicitHeight + 24
                    active: modelData.active
                    enabled: !panel.viewModel.run.isExecuting
                    radius: 10
                    normalBackground: CorvaneTheme.surface
                    activeBackground: CorvaneTheme.accentSoft
                    hoverBackground: CorvaneTheme.rowHover
                    activeHoverBackground: CorvaneTheme.activeHover
                    normalBorder: CorvaneTheme.border
                    activeBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.45)
                    borderWidth: 1
                    RowLayout {
                        id: rowContent
                        x: 12
                        y: 12
                        width: row.width - 24
                        spacing: 10
                        Text {
                            Layout.preferredWidth: 36
                            Layout.alignment: Qt.AlignTop
                            text: row.modelData.number
                            textFormat: Text.PlainText
                            color: CorvaneTheme.muted
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Layout.fillWidth: true
                                text: qsTr(row.modelData.name)
                                textFormat: Text.PlainText
                                color: CorvaneTheme.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                PlainToolTip.visible: nameHover.hovered
                                PlainToolTip.text: text
                                HoverHandler { id: nameHover }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.modelData.time
                                textFormat: Text.PlainText
                                color: CorvaneTheme.muted
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }
                    TapHandler { onTapped: panel.viewModel.chooseBatch(row.index) }
                    // Tab reaches it with its ring; Space or Return does what a click does.
                    choosable: true
                    onActivated: panel.viewModel.chooseBatch(row.index)
                }
            }
            EmptyPanel {
                anchors.fill: parent
                visible: list.count === 0
                opacity: panel.viewModel.isLoadingBatches ? 0 : 1
                text: "暂无批次"
                icon: "tray"
            }
            Rectangle {
                anchors.fill: parent
                visible: panel.viewModel.isLoadingBatches
                color: CorvaneTheme.faded(CorvaneTheme.surface, 0.62)
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                }
            }
        }
        PaginationFooter {
            objectName: "orderRemarkHistoryFooter"
            visible: panel.viewModel.activeTab === "history"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            enabled: !panel.viewModel.run.isExecuting
            pageIndex: panel.viewModel.historyPageIndex
            totalPages: panel.viewModel.historyTotalPages
            total: panel.viewModel.historyTotal
            pageSize: panel.viewModel.historyPageSize
            pageSizeOptions: [{ label: "10", value: 10 }, { label: "20", value: 20 }, { label: "50", value: 50 }]
            pageSizeWidth: 54
            compact: true
            showsPageSizePicker: true
            showsSeparator: true
            onPageChange: (p) => panel.viewModel.goToHistoryPage(p)
            onPageSizeRequested: (size) => panel.viewModel.chooseHistoryPageSize(size)
        }
    }
}
