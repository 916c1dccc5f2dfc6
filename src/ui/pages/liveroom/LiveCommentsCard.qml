import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The comments of the live: the header with the print history button, the missing-printer
// notice, and the list, which follows the newest comment while the page is shown.
AppCard {
    id: card
    property LiveRoomViewModel viewModel
    property bool pageActive: true
    // Room for the toolbar's mode switches on the header's right.
    property alias toolbar: toolbarSlot.data
    // A line laid over the top of the list (the print backlog): it covers the oldest rows in view
    // and moves none, coming or going, while the merchant aims at one.
    property bool bannerShown: false
    property string bannerText
    signal historyRequested(string commentId)
    signal commentClicked(string commentId)
    // A press on a row began: the click that follows prints this comment.
    signal commentPressed(string commentId)

    cornerRadius: 12

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The header: the history button, then the switches at their natural width on the right;
        // where the two do not fit side by side the switches scroll beside the button instead.
        Item {
            id: header
            objectName: "commentsHeader"
            Layout.fillWidth: true
            readonly property bool fitsOneRow: LivePageControls.commentsHeaderFitsOneRow(width - 36, historyButton.width,
                                                                                          toolbarSlot.implicitWidth)
            implicitHeight: Math.max(historyButton.height, toolbarSlot.implicitHeight) + 36
            IconCircleButtonStyle {
                id: historyButton
                objectName: "printHistoryButton"
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                symbol: "clock.arrow.circlepath"
                PlainToolTip.visible: hovered
                PlainToolTip.text: card.viewModel ? qsTr(card.viewModel.historyButtonToolTip) : ""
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
            // The switches get 8 of room above and below inside the scroll area, which reaches as
            // far into the header's margins, so the header keeps its height either way.
            Flickable {
                id: toolbarScroller
                objectName: "commentsToolbarScroller"
                readonly property real besideButton: header.width - 18 - (historyButton.x + historyButton.width + 12)
                width: header.fitsOneRow ? toolbarSlot.implicitWidth : Math.max(0, besideButton)
                height: toolbarSlot.implicitHeight + 16
                x: header.width - 18 - width
                anchors.verticalCenter: parent.verticalCenter
                contentWidth: toolbarSlot.implicitWidth
                contentHeight: height
                interactive: !header.fitsOneRow
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: !header.fitsOneRow
                ScrollBar.horizontal: ScrollBar {
                    objectName: "commentsToolbarScrollBar"
                    policy: header.fitsOneRow ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
                }
                Row {
                    id: toolbarSlot
                    y: 8
                    spacing: 8
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: CorvaneTheme.border
            }
        }
        // Printing waits while the history cannot be saved; and what the last run left unsaid.
        Rectangle {
            objectName: "historyNotice"
            Layout.fillWidth: true
            visible: historyNoticeText.text.length > 0
            implicitHeight: historyNoticeText.implicitHeight + 20
            color: CorvaneTheme.faded(CorvaneTheme.danger, 0.1)
            Text {
                id: historyNoticeText
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 24)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: card.viewModel && card.viewModel.historyNotice.length > 0
                      ? qsTr(card.viewModel.historyNotice).replace("{0}", card.viewModel.historyNoticeTime) : ""
                textFormat: Text.PlainText
                color: CorvaneTheme.danger
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            TapHandler {
                onTapped: card.historyRequested("")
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
                // Wraps in a narrow column rather than running past the card.
                width: Math.min(implicitWidth, parent.width - 24)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("未连接打印机，自动打印任务将在本机暂停")
                textFormat: Text.PlainText
                color: CorvaneTheme.accent
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Item {
            id: listArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            HoverHandler {
                id: listHover
            }
            EmptyPanel {
                objectName: "commentsEmptyPanel"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 20
                // Below the banner, as the first row would be.
                anchors.topMargin: 20 + list.topMargin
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
                // No rows are made beyond the view: a busy live replaces every row in view a few
                // times a second, and rows bound ahead for a scroll that never comes cost a frame
                // of their own after each update.
                cacheBuffer: 0
                boundsBehavior: Flickable.StopAtBounds
                // Room above the first row for the banner, so every row can still be scrolled
                // into view; the rows in view stay where they are as it comes and goes.
                topMargin: bannerBand.visible ? bannerBand.height : 0
                ScrollBar.vertical: ScrollBar {
                    id: listScrollBar
                    objectName: "commentsScrollBar"
                    policy: ScrollBar.AlwaysOn
                }
                // The list stops following the newest comment while the merchant is at it: a row
                // moving under the pointer between aiming and clicking prints the neighbour. A scroll
                // still gliding holds it too: the pointer may leave before the glide has moved it.
                property alias scrolledUp: newCommentsButton.scrolledAway
                property int pressedRows: 0
                // New comments that came in while the list held still.
                property alias newBelow: newCommentsButton.unseen
                readonly property bool held: newCommentsButton.held
                delegate: LiveCommentRow {
                    required property bool arrivedOdd
                    required property string historyMessage
                    oddRow: arrivedOdd
                    historyReason: historyMessage
                    width: ListView.view.width
                    fontSize: card.viewModel ? card.viewModel.commentFontSize : 14
                    onClicked: commentId => card.commentClicked(commentId)
                    onHistoryRequested: commentId => card.historyRequested(commentId)
                    onPressedChanged: {
                        list.pressedRows = Math.max(0, list.pressedRows + (pressed ? 1 : -1))
                        if (pressed)
                            card.commentPressed(commentId)
                    }
                }
                // A row is at least 40 high: an update of this many new rows replaced every one.
                Binding {
                    target: list.model
                    property: "rowsInView"
                    value: Math.ceil(list.height / 40)
                    when: list.model !== null
                }
                // Nor are rows trimmed away above the pointer while the list holds still.
                Binding {
                    target: list.model
                    property: "trimHeld"
                    value: list.held
                    when: list.model !== null
                }
                // Once the whole update is in: the view lays it out and moves to the newest row in
                // one go, so the update costs one frame instead of one for the rows and another
                // for the move.
                Connections {
                    target: list.model
                    function onPublished() {
                        newCommentsButton.follow()
                    }
                }
            }
            // A band of the card's own colour, so no row shows cut above or beside the line.
            Rectangle {
                id: bannerBand
                z: 2
                width: parent.width - listScrollBar.width
                height: banner.height + 16
                visible: card.bannerShown
                color: CorvaneTheme.surface
                // Nor does a click on it reach the row beneath.
                MouseArea {
                    anchors.fill: parent
                    onWheel: (wheel) => wheel.accepted = false
                }
                Rectangle {
                    id: banner
                    objectName: "printBacklogNotice"
                    x: 12
                    y: 8
                    width: parent.width - 24
                    height: bannerText.implicitHeight + 16
                    radius: 10
                    color: CorvaneTheme.faded(CorvaneTheme.accent, 0.12)
                    border.color: CorvaneTheme.accent
                    Text {
                        id: bannerText
                        objectName: "printBacklogText"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 14
                        width: parent.width - 28
                        text: card.bannerText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                    }
                }
            }
            // How many new comments wait below while the list holds still; a click brings the
            // newest back into view.
            NewRowsButton {
                id: newCommentsButton
                objectName: "newCommentsButton"
                view: list
                bar: listScrollBar
                active: card.pageActive
                holding: listHover.hovered || list.pressedRows > 0
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                oneText: qsTr("1 条新弹幕")
                manyText: qsTr("{0} 条新弹幕")
            }
        }
    }
}
