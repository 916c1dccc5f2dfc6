import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comments of the live: the header with the print history button, the missing-printer
// notice, and the list, which follows the newest comment while the page is shown.
NativeCard {
    id: card
    property LiveRoomViewModel viewModel
    property bool pageActive: true
    // Room for the toolbar's mode switches on the header's right.
    property alias toolbar: toolbarSlot.data
    signal historyRequested(string commentId)
    signal commentClicked(string commentId)

    cornerRadius: 12

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: 32 + 36
            IconCircleButtonStyle {
                id: historyButton
                objectName: "printHistoryButton"
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                symbol: "clock.arrow.circlepath"
                ToolTip.visible: hovered
                ToolTip.text: card.viewModel ? qsTr(card.viewModel.historyButtonToolTip) : ""
                Accessible.name: qsTr("打印记录")
                onClicked: card.historyRequested("")
                Rectangle {
                    objectName: "historyStorageFailedDot"
                    visible: card.viewModel !== null && card.viewModel.historyStorageFailed
                    width: 6
                    height: 6
                    radius: 3
                    color: CorvaneTheme.danger
                    anchors.right: parent.right
                    anchors.top: parent.top
                }
            }
            Row {
                id: toolbarSlot
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: CorvaneTheme.border
            }
        }
        Rectangle {
            objectName: "missingPrinterNotice"
            Layout.fillWidth: true
            visible: card.viewModel !== null && card.viewModel.showsMissingPrinterNotice
            implicitHeight: noticeText.implicitHeight + 20
            color: CorvaneTheme.faded(CorvaneTheme.accentSoft, 0.65)
            Text {
                id: noticeText
                anchors.centerIn: parent
                text: qsTr("未连接打印机，自动打印任务将在本机暂停")
                textFormat: Text.PlainText
                color: CorvaneTheme.accent
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            EmptyPanel {
                objectName: "commentsEmptyPanel"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 20
                visible: list.count === 0
                text: card.viewModel ? card.viewModel.commentsEmptyText : ""
                icon: "tray"
            }
            ListView {
                id: list
                objectName: "commentListView"
                anchors.fill: parent
                clip: true
                // Only the rows in view are built; a new comment is one inserted row.
                model: card.viewModel ? card.viewModel.comments : null
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                delegate: LiveCommentRow {
                    width: ListView.view.width
                    fontSize: card.viewModel ? card.viewModel.commentFontSize : 14
                    onClicked: commentId => card.commentClicked(commentId)
                    onHistoryRequested: commentId => card.historyRequested(commentId)
                }
                // Scrolled after the view has laid the change out: from inside the count change
                // the move is lost. A new comment also follows when the count stays the same
                // (the list full, the oldest settled comment trimmed as the new one comes in).
                function followNewest() {
                    if (card.pageActive)
                        positionViewAtEnd()
                }
                onCountChanged: Qt.callLater(followNewest)
                Connections {
                    target: list.model
                    function onRowsInserted() {
                        Qt.callLater(list.followNewest)
                    }
                }
            }
        }
    }
}
