import QtQuick
import QtQuick.Controls
import Nimbrel

// The state icon of a comment's latest history event on its row; a click opens the history.
AbstractButton {
    id: button
    // The event's kind (its raw state, "cancelled", "label_exists" or "manual_printed") and its
    // stored (Chinese) message.
    property string state: "unknown"
    property string message
    readonly property string title: state === "sent" ? qsTr("已发送")
                                  : state === "skipped" ? qsTr("按规则跳过")
                                  : state === "waiting" ? qsTr("等待中")
                                  : state === "failed" ? qsTr("明确失败")
                                  : state === "cancelled" ? qsTr("已取消，未打印")
                                  : state === "label_exists" ? qsTr("标签已打印")
                                  : state === "manual_printed" ? qsTr("已手动打印")
                                  : qsTr("待核对")
    // The state's title with the words "view the reason", looked up as one text.
    readonly property string accessibleText: state === "sent" ? qsTr("已发送，查看原因")
                                           : state === "skipped" ? qsTr("按规则跳过，查看原因")
                                           : state === "waiting" ? qsTr("等待中，查看原因")
                                           : state === "failed" ? qsTr("明确失败，查看原因")
                                           : state === "cancelled" ? qsTr("已取消，未打印，查看原因")
                                           : state === "label_exists" ? qsTr("标签已打印，查看原因")
                                           : state === "manual_printed" ? qsTr("已手动打印，查看原因")
                                           : qsTr("待核对，查看原因")
    // The title, then the reason.
    readonly property string toolTipText: message.length > 0 ? title + "\n" + qsTr(message) : title

    implicitWidth: 28
    implicitHeight: 30
    padding: 0
    hoverEnabled: true
    Accessible.name: accessibleText
    PlainToolTip.visible: hovered
    PlainToolTip.text: toolTipText

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: Item {
        LivePrintHistoryStateIcon {
            anchors.centerIn: parent
            state: button.state
            size: 20
            opacity: button.hovered ? 0.8 : 1.0
        }
    }
    background: Item {}
}
