import QtQuick
import QtQuick.Layouts
import Nimbrel

// The trend card: the quick ranges, the painted chart with its labels and tooltip, the legend.
DashboardCard {
    id: card
    objectName: "dashboardTrendCard"
    // The page gives its own; alone (a smoke load) the card shows an empty one.
    property DashboardViewModel viewModel: DashboardViewModel {}
    readonly property alias chart: chart
    minimumHeight: 420

    component LegendItem: RowLayout {
        property string title
        property color tint
        spacing: 7
        Rectangle {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 3
            radius: 1.5
            color: parent.tint
        }
        Text {
            text: qsTr(parent.title)
            textFormat: Text.PlainText
            color: CorvaneTheme.muted
            font.pixelSize: 11
        }
    }

    RowLayout {
        Layout.fillWidth: true
        DashboardSectionTitle {
            text: "打印报表"
            icon: "chart.bar.xaxis"
        }
        Item {
            Layout.fillWidth: true
        }
        FilterPillStyle {
            objectName: "quickRange7"
            text: qsTr("7 天")
            active: card.viewModel.quickRange === 7
            onClicked: card.viewModel.chooseQuickRange(7)
        }
        FilterPillStyle {
            objectName: "quickRange30"
            text: qsTr("30 天")
            active: card.viewModel.quickRange === 30
            onClicked: card.viewModel.chooseQuickRange(30)
        }
    }
    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 292

        TrendLineChart {
            id: chart
            objectName: "trendChart"
            anchors.fill: parent
            response: card.viewModel.trend
            HoverHandler {
                onPointChanged: if (hovered) chart.hoverAt(point.position.x, point.position.y)
                onHoveredChanged: if (!hovered) chart.clearHover()
            }
        }
        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 44
            anchors.rightMargin: 8
            anchors.bottomMargin: 2
            Repeater {
                model: chart.axisLabels
                Text {
                    required property string modelData
                    width: parent.width / Math.max(1, chart.axisLabels.length)
                    text: qsTr(modelData)
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 10
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
        EmptyState {
            objectName: "trendEmptyState"
            visible: chart.isEmpty
            x: chart.plotRect.x
            y: Math.max(chart.plotRect.y, chart.plotRect.y + chart.plotRect.height / 2 - 35)
            width: chart.plotRect.width
            height: 70
            text: "暂无趋势数据"
        }
        Rectangle {
            objectName: "trendTooltip"
            visible: chart.showsTooltip
            x: chart.tooltipX
            y: chart.tooltipY
            width: 178
            height: tooltipColumn.implicitHeight + 20
            radius: 8
            color: Qt.rgba(31 / 255, 36 / 255, 48 / 255, 0.94)
            Column {
                id: tooltipColumn
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 7
                Text {
                    objectName: "trendTooltipTitle"
                    text: chart.tooltipTitle
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: chart.tooltipRows
                    RowLayout {
                        required property var modelData
                        width: tooltipColumn.width
                        spacing: 7
                        Rectangle {
                            Layout.preferredWidth: 8
                            Layout.preferredHeight: 8
                            radius: 4
                            color: modelData.color
                        }
                        Text {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            text: qsTr(modelData.name)
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.82)
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            Layout.leftMargin: 6
                            text: modelData.value
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 24
        LegendItem {
            title: "已打印标签"
            tint: CorvaneTheme.accent
        }
        LegendItem {
            title: "用户数"
            tint: CorvaneTheme.success
        }
    }
}
