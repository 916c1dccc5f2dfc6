import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The status capsule of a printer card: "已连接", "未就绪" (its last job failed for the printer),
// "未连接" or, while the page works, "处理中".
Rectangle {
    id: badge
    objectName: "printerConnectionBadge"

    property alias printers: badgeState.printers
    property alias selectedID: badgeState.selectedID
    property alias connectedID: badgeState.connectedID
    property alias busy: badgeState.busy
    readonly property color successColor: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property color tint: badgeState.ready ? successColor
                                  : badgeState.connected ? CorvaneTheme.danger : CorvaneTheme.muted

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.09)

    PrinterConnectionBadgeModel { id: badgeState }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4
        BusyIndicator {
            visible: badgeState.busy
            running: badgeState.busy
            implicitWidth: 12
            implicitHeight: 12
        }
        Text {
            visible: !badgeState.busy
            text: badgeState.ready ? "\ue86c" : badgeState.connected ? "\ue002" : "\ue836"
            textFormat: Text.PlainText
            font.family: SystemSymbols.fontFamily
            font.pixelSize: 11
            color: badge.tint
        }
        Label {
            objectName: "badgeText"
            text: qsTr(badgeState.text)
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: badge.tint
        }
    }
}
