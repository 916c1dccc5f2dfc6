import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The latest sorting batch of each platform, with the completion that resets its numbers.
DashboardCard {
    id: card
    objectName: "dashboardBatchesCard"
    // The page gives its own; alone (a smoke load) the card shows an empty one.
    property DashboardViewModel viewModel: DashboardViewModel {}
    minimumHeight: 400
    // The actions column is as wide as its widest row (the status and the reset button in the
    // language shown), at least 170; the header takes the same width.
    readonly property real actionsWidth: {
        let widest = 170
        for (let i = 0; i < batchRows.count; ++i) {
            const row = batchRows.itemAt(i)
            if (row)
                widest = Math.max(widest, row.actionsImplicitWidth)
        }
        return Math.ceil(widest)
    }

    RowLayout {
        Layout.fillWidth: true
        DashboardSectionTitle {
            text: "最新理货批次"
            icon: "doc.badge.clock"
        }
        Item {
            Layout.fillWidth: true
        }
        InlineTextButtonStyle {
            text: qsTr("查看全部")
            tint: CorvaneTheme.accent
            onClicked: card.viewModel.openRoute("pick")
        }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: header.implicitHeight + 16
        radius: 8
        color: CorvaneTheme.background
        RowLayout {
            id: header
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 12
            component HeaderText: Text {
                textFormat: Text.PlainText
                color: CorvaneTheme.muted
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            HeaderText { objectName: "dashboardBatchHeader-platform"; Layout.preferredWidth: 90; text: qsTr("平台") }
            HeaderText { objectName: "dashboardBatchHeader-name"; Layout.fillWidth: true; text: qsTr("批次名称") }
            HeaderText { objectName: "dashboardBatchHeader-created"; Layout.preferredWidth: 168; text: qsTr("创建时间") }
            HeaderText { objectName: "dashboardBatchHeader-actions"; Layout.preferredWidth: card.actionsWidth; text: qsTr("操作") }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        EmptyState {
            Layout.fillWidth: true
            visible: card.viewModel.batchRows.length === 0
            text: "暂无理货批次"
        }
        Repeater {
            id: batchRows
            model: card.viewModel.batchRows
            ColumnLayout {
                required property var modelData
                readonly property real actionsImplicitWidth: actions.implicitWidth
                Layout.fillWidth: true
                spacing: 0
                HoverRow {
                    objectName: "dashboardBatchRow-" + modelData.platform
                    Layout.fillWidth: true
                    Layout.preferredHeight: rowContent.implicitHeight + 18
                    radius: 10
                    activeBackground: CorvaneTheme.accentSoft
                    hoverBackground: CorvaneTheme.rowHover
                    activeHoverBackground: CorvaneTheme.activeHover
                    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.22)
                    borderWidth: 0.8
                    // Tab reaches it with its ring; Space or Return does what a click does.
                    choosable: true
                    onActivated: card.viewModel.openRoute("pick")
                    TapHandler {
                        onTapped: card.viewModel.openRoute("pick")
                    }
                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 12
                        // The columns take the headers' widths exactly; only the name column grows.
                        RowLayout {
                            objectName: "dashboardBatchCell-platform"
                            Layout.preferredWidth: 90
                            Layout.fillWidth: false
                            spacing: 8
                            PlatformTile {
                                logo: modelData.logo
                                symbol: modelData.symbol
                                foreground: modelData.foreground
                                color: modelData.background
                            }
                            Text {
                                text: qsTr(modelData.platform)
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: CorvaneTheme.text
                                maximumLineCount: 1
                            }
                        }
                        ColumnLayout {
                            objectName: "dashboardBatchCell-name"
                            Layout.fillWidth: true
                            spacing: 5
                            Text {
                                Layout.fillWidth: true
                                text: modelData.batchName
                                textFormat: Text.PlainText
                                color: CorvaneTheme.text
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Text {
                                Layout.fillWidth: true
                                text: qsTr(modelData.batchIdText)
                                textFormat: Text.PlainText
                                color: CorvaneTheme.muted
                                font.pixelSize: 11
                                wrapMode: Text.WrapAnywhere
                            }
                        }
                        Text {
                            objectName: "dashboardBatchCell-created"
                            Layout.preferredWidth: 168
                            text: modelData.createdText
                            textFormat: Text.PlainText
                            color: CorvaneTheme.muted
                            font.pixelSize: 12
                            maximumLineCount: 1
                        }
                        RowLayout {
                            id: actions
                            objectName: "dashboardBatchCell-actions"
                            Layout.preferredWidth: card.actionsWidth
                            Layout.fillWidth: false
                            spacing: 8
                            Rectangle {
                                implicitWidth: statusText.implicitWidth + 20
                                implicitHeight: statusText.implicitHeight + 10
                                radius: height / 2
                                color: modelData.isCompleted ? CorvaneTheme.faded(CorvaneTheme.success, 0.12) : CorvaneTheme.accentSoft
                                Text {
                                    id: statusText
                                    anchors.centerIn: parent
                                    text: qsTr(modelData.statusLabel)
                                    textFormat: Text.PlainText
                                    color: modelData.isCompleted ? CorvaneTheme.success : CorvaneTheme.accent
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                }
                            }
                            OutlineTinyButtonStyle {
                                objectName: "dashboardCompleteButton-" + modelData.platform
                                visible: modelData.canComplete
                                enabled: !card.viewModel.isCompletingBatch
                                text: qsTr("重置编号")
                                onClicked: card.viewModel.requestCompletion(modelData.key)
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: CorvaneTheme.border
                }
            }
        }
    }
}
