import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The batch column: the open batches or a page of completed ones, with the selection.
AppCard {
    id: column
    objectName: "pickBatchColumn"
    // The page gives its own; alone (a smoke load) the view shows an empty one.
    property PickViewModel viewModel: PickViewModel {}
    cornerRadius: 12

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        SectionHeading {
            text: qsTr(column.viewModel.batchColumnTitle)
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 2
            Layout.rightMargin: 2
            Layout.bottomMargin: 2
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
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 140

            ScrollView {
                id: list
                anchors.fill: parent
                visible: column.viewModel.shownBatches.length > 0
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                Column {
                    width: list.availableWidth
                    spacing: 10
                    Repeater {
                        model: column.viewModel.shownBatches
                        SelectableListCard {
                            required property var modelData
                            required property int index
                            objectName: "pickBatchRow-" + index
                            width: parent.width
                            height: rowContent.implicitHeight + 24
                            active: modelData.active
                            radius: 12
                            choosable: true
                            onActivated: column.viewModel.chooseBatch(index)
                            RowLayout {
                                id: rowContent
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 10
                                Text {
                                    Layout.preferredWidth: 36
                                    Layout.alignment: Qt.AlignTop
                                    text: modelData.number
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
                                        text: modelData.nameIsCatalogText ? qsTr(modelData.name) : modelData.name
                                        textFormat: Text.PlainText
                                        color: CorvaneTheme.text
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Text {
                                        text: modelData.createdText
                                        textFormat: Text.PlainText
                                        color: CorvaneTheme.muted
                                        font.pixelSize: 12
                                    }
                                }
                            }
                            TapHandler {
                                onTapped: column.viewModel.chooseBatch(index)
                            }
                        }
                    }
                }
            }
            EmptyPanel {
                anchors.fill: parent
                visible: column.viewModel.shownBatches.length === 0
                opacity: column.viewModel.isLoadingBatches ? 0 : 1
                text: "暂无批次"
                icon: "tray"
            }
            Rectangle {
                objectName: "pickBatchLoadingCover"
                anchors.fill: parent
                visible: column.viewModel.isLoadingBatches
                color: CorvaneTheme.faded(CorvaneTheme.surface, 0.58)
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                }
            }
        }
        PaginationFooter {
            objectName: "pickHistoryFooter"
            visible: column.viewModel.activeTab === "history"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            pageIndex: column.viewModel.historyPageIndex
            totalPages: column.viewModel.historyTotalPages
            total: column.viewModel.historyTotal
            pageSize: column.viewModel.historyPageSize
            pageSizeOptions: [{label: "10", value: 10}, {label: "20", value: 20}, {label: "50", value: 50}]
            pageSizeWidth: 54
            compact: true
            showsPageSizePicker: false
            showsSeparator: true
            onPageChange: (requested) => column.viewModel.goToHistoryPage(requested)
        }
    }
}
