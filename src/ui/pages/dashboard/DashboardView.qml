import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The home page: five totals, the trend, the latest batches, the rooms and the blacklist.
Item {
    id: page
    objectName: "dashboardPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    readonly property DashboardViewModel viewModel: DashboardViewModel {
        appState: page.appState
        navigationState: page.navigationState
        pageActivation: page.activation
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: column
            x: CorvaneTheme.pagePadding
            y: CorvaneTheme.pagePadding
            width: scroller.availableWidth - 2 * CorvaneTheme.pagePadding
            spacing: 18

            // Printing waits while the print history cannot be saved: said here as in the live room.
            Rectangle {
                objectName: "dashboardPrintNotice"
                Layout.fillWidth: true
                visible: page.viewModel.printNotice.length > 0
                implicitHeight: printNoticeText.implicitHeight + 20
                radius: 8
                color: CorvaneTheme.faded(CorvaneTheme.danger, 0.1)
                Text {
                    id: printNoticeText
                    anchors.centerIn: parent
                    width: parent.width - 24
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: page.viewModel.printNotice.length > 0
                          ? qsTr(page.viewModel.printNotice).replace("{0}", page.viewModel.printNoticeTime) : ""
                    textFormat: Text.PlainText
                    color: CorvaneTheme.danger
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }

            GridLayout {
                id: statGrid
                objectName: "dashboardStatGrid"
                Layout.fillWidth: true
                columns: page.viewModel.statColumns(column.width)
                columnSpacing: 14
                rowSpacing: 14
                Repeater {
                    model: page.viewModel.statCards
                    StatCard {
                        required property var modelData
                        objectName: "statCard-" + modelData.route + "-" + modelData.icon
                        Layout.fillWidth: true
                        Layout.preferredWidth: 220
                        title: modelData.title
                        value: modelData.value
                        symbol: modelData.icon
                        onClicked: page.viewModel.openRoute(modelData.route)
                    }
                }
            }

            GridLayout {
                id: cards
                objectName: "dashboardGrid"
                readonly property bool twoColumns: page.viewModel.usesTwoColumns(column.width)
                Layout.fillWidth: true
                columns: twoColumns ? 2 : 1
                columnSpacing: 16
                rowSpacing: 16
                flow: GridLayout.TopToBottom
                rows: twoColumns ? 2 : 4

                DashboardTrendCard {
                    viewModel: page.viewModel
                    Layout.fillWidth: true
                    Layout.minimumWidth: cards.twoColumns ? 700 : 0
                    Layout.alignment: Qt.AlignTop
                }
                DashboardBatchesCard {
                    viewModel: page.viewModel
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                }
                DashboardRoomsCard {
                    viewModel: page.viewModel
                    Layout.fillWidth: !cards.twoColumns
                    Layout.preferredWidth: cards.twoColumns ? 360 : -1
                    Layout.alignment: Qt.AlignTop
                }
                DashboardBlacklistCard {
                    viewModel: page.viewModel
                    Layout.fillWidth: !cards.twoColumns
                    Layout.preferredWidth: cards.twoColumns ? 360 : -1
                    Layout.alignment: Qt.AlignTop
                }
            }
            Item {
                Layout.preferredHeight: CorvaneTheme.pagePadding
            }
        }
    }

    Rectangle {
        objectName: "dashboardLoadingBadge"
        anchors.centerIn: parent
        visible: page.viewModel.showsLoadingBadge
        width: badge.implicitWidth + 36
        height: badge.implicitHeight + 36
        radius: 12
        color: CorvaneTheme.surface
        RowLayout {
            id: badge
            anchors.centerIn: parent
            spacing: 10
            BusyIndicator {
                running: parent.visible
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Text {
                text: qsTr("加载首页数据")
                textFormat: Text.PlainText
                color: CorvaneTheme.text
                font.pixelSize: 13
            }
        }
    }
}
