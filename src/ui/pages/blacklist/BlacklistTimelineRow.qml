import QtQuick
import QtQuick.Layouts
import Nimbrel

// One event of a blacklisted buyer: the rail with its dot and line, and the event's card.
Item {
    id: row
    // {name, typeLabel, typeTone, amount, remark, time, recorder}
    property var event: ({})
    property bool isFirst: false
    property bool isLast: false
    property color typeForeground: CorvaneTheme.accent
    property color typeBackground: CorvaneTheme.accentSoft
    implicitHeight: card.implicitHeight + (isLast ? 0 : 10)

    Item {
        id: rail
        width: 12
        height: parent.height
        Rectangle {
            x: 2
            y: 17
            width: 8
            height: 8
            radius: 4
            color: row.isFirst ? CorvaneTheme.accent : CorvaneTheme.border
        }
        Rectangle {
            visible: !row.isLast
            x: 5.5
            y: 25
            width: 1
            height: parent.height - 25
            color: Qt.rgba(CorvaneTheme.border.r, CorvaneTheme.border.g, CorvaneTheme.border.b, 0.85)
        }
    }
    Rectangle {
        id: card
        anchors.left: rail.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        implicitHeight: column.implicitHeight + 28
        radius: 12
        color: CorvaneTheme.surface
        border.width: 1
        border.color: Qt.rgba(CorvaneTheme.border.r, CorvaneTheme.border.g, CorvaneTheme.border.b, 0.65)

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    radius: 14
                    color: CorvaneTheme.accentSoft
                    SymbolImage {
                        anchors.centerIn: parent
                        name: "person.fill"
                        color: CorvaneTheme.accent
                        font.pixelSize: 12
                    }
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: row.event.name ?? "-"
                    color: CorvaneTheme.text
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Rectangle {
                    objectName: "blacklistTypePill"
                    Layout.preferredWidth: typeText.implicitWidth + 18
                    Layout.preferredHeight: 24
                    radius: 12
                    color: row.typeBackground
                    Text {
                        id: typeText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: qsTr(row.event.typeLabel ?? "-")
                        color: row.typeForeground
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                Rectangle {
                    Layout.preferredWidth: amountText.implicitWidth + 16
                    Layout.preferredHeight: 22
                    radius: 11
                    color: Qt.rgba(CorvaneTheme.success.r, CorvaneTheme.success.g, CorvaneTheme.success.b, 0.12)
                    Text {
                        id: amountText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: qsTr("金额 {0}").replace("{0}", () => row.event.amount ?? "0")
                        color: Qt.rgba(33 / 255, 140 / 255, 75 / 255, 1)
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: remark.implicitHeight + 20
                radius: 8
                color: Qt.rgba(CorvaneTheme.accentSoft.r, CorvaneTheme.accentSoft.g, CorvaneTheme.accentSoft.b, 0.72)
                border.width: 1
                border.color: Qt.rgba(CorvaneTheme.accent.r, CorvaneTheme.accent.g, CorvaneTheme.accent.b, 0.18)
                RowLayout {
                    id: remark
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 11
                    anchors.rightMargin: 11
                    spacing: 9
                    Text {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 2
                        textFormat: Text.PlainText
                        text: qsTr("备注")
                        color: CorvaneTheme.accent
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: row.event.remark ?? "-"
                        color: CorvaneTheme.text
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                SymbolImage {
                    name: "clock"
                    color: CorvaneTheme.muted
                    font.pixelSize: 11
                }
                Text {
                    textFormat: Text.PlainText
                    text: row.event.time ?? "-"
                    color: CorvaneTheme.muted
                    font.pixelSize: 11
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 8
                }
                SymbolImage {
                    name: "person.crop.circle"
                    color: CorvaneTheme.muted
                    font.pixelSize: 11
                }
                Text {
                    Layout.maximumWidth: card.width / 2
                    textFormat: Text.PlainText
                    text: qsTr("记录人 {0}").replace("{0}", () => row.event.recorder ? row.event.recorder : qsTr("未知用户"))
                    color: CorvaneTheme.muted
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
