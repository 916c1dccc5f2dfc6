import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// What happened to one comment: its state now, the latest message, the settings in force, the
// timeline of events and its diagnostic id. Texts come localized from the view model; the
// comment, room name and id are shown as stored, always as plain text.
ColumnLayout {
    id: pane
    property var detail: ({})
    signal relatedRequested(string id)

    spacing: 14

    Row {
        spacing: 6
        LivePrintHistoryStateIcon { state: pane.detail.state || "unknown"; size: 24; anchors.verticalCenter: parent.verticalCenter }
        Label {
            objectName: "detailStateTitle"
            text: pane.detail.stateTitle || ""
            textFormat: Text.PlainText
            font.pixelSize: 17; font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TextEdit {
        objectName: "detailMessage"
        Layout.fillWidth: true
        text: pane.detail.message || ""
        textFormat: TextEdit.PlainText
        readOnly: true; selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: CorvaneTheme.text
    }
    Label {
        objectName: "detailSentBefore"
        visible: pane.detail.sentBefore === true
        Layout.fillWidth: true
        text: qsTr("此条弹幕此前已发送；上方为最近一次处理结果。")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Qt.rgba(52 / 255, 168 / 255, 83 / 255, 1)
    }
    Label {
        visible: (pane.detail.roomName || "").length > 0
        text: pane.detail.roomName || ""
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: CorvaneTheme.muted
    }
    TextEdit {
        objectName: "detailContent"
        Layout.fillWidth: true
        text: pane.detail.content || ""
        textFormat: TextEdit.PlainText
        readOnly: true; selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 17
        color: CorvaneTheme.text
    }
    Label {
        Layout.fillWidth: true
        text: pane.detail.summary || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: CorvaneTheme.muted
    }
    Label {
        objectName: "detailExpected"
        visible: (pane.detail.expected || "").length > 0
        text: pane.detail.expected || ""
        textFormat: Text.PlainText
        font.pixelSize: 11
    }
    Button {
        objectName: "detailRelated"
        visible: pane.detail.hasRelated === true
        text: qsTr("查看关联任务")
        onClicked: pane.relatedRequested(pane.detail.relatedId)
    }
    Label {
        objectName: "detailSentNote"
        visible: pane.detail.sentNote === true
        Layout.fillWidth: true
        text: qsTr("此状态表示已发送或已提交系统队列；实际出纸请以打印机为准。")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: CorvaneTheme.muted
    }
    Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }
    Label {
        text: qsTr("处理时间线")
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
    }
    Repeater {
        objectName: "timeline"
        model: pane.detail.timeline || []
        delegate: RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 10
            LivePrintHistoryStateIcon { state: modelData.state; size: 18; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    visible: modelData.title.length > 0
                    text: modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 11; font.bold: true
                    color: CorvaneTheme.accent
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Label {
                    text: modelData.time
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: CorvaneTheme.muted
                }
                Label {
                    visible: modelData.errorType.length > 0
                    text: modelData.errorType
                    textFormat: Text.PlainText
                    font.pixelSize: 11; font.family: "monospace"
                    color: CorvaneTheme.muted
                }
            }
        }
    }
    Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }
    TextEdit {
        objectName: "detailDiagnosticId"
        Layout.fillWidth: true
        text: pane.detail.diagnosticId || ""
        textFormat: TextEdit.PlainText
        readOnly: true; selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        font.pixelSize: 11; font.family: "monospace"
        color: CorvaneTheme.text
    }
}
