import QtQuick
import QtQuick.Layouts
import Nimbrel

// Automatic printing with bid or nine-grid rounds: the mode, its rule, the round's state and two
// figures of the round.
NativeCard {
    id: card
    objectName: "liveAutoSummaryCard"

    property LiveWorkspacePresenter presenter
    readonly property bool loaded: presenter !== null

    cornerRadius: 12
    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                objectName: "autoSummaryKicker"
                text: card.loaded ? qsTr(card.presenter.autoKicker) : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: CorvaneTheme.accent
            }
            Text {
                objectName: "autoSummaryHeadline"
                Layout.fillWidth: true
                text: card.loaded ? qsTr(card.presenter.autoHeadlineTemplate).replace("{0}", card.presenter.autoHeadlineSeconds) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 18
                font.bold: true
                color: CorvaneTheme.text
            }
            Text {
                objectName: "autoSummaryDetail"
                Layout.fillWidth: true
                // The bidder's name is the viewer's own text: plain, never translated.
                text: !card.loaded ? "" : qsTr(card.presenter.autoDetailText) + card.presenter.autoDetailName
                      + (card.presenter.autoDelaySeconds >= 0
                         ? " · " + qsTr("非灯牌延迟 {0} 秒打印").replace("{0}", card.presenter.autoDelaySeconds) : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: CorvaneTheme.muted
            }
        }
        Repeater {
            model: card.loaded ? card.presenter.autoMetrics : []
            delegate: Rectangle {
                required property var modelData
                objectName: "autoSummaryMetric"
                implicitWidth: 110
                implicitHeight: metric.implicitHeight + 20
                radius: 10
                color: CorvaneTheme.background
                ColumnLayout {
                    id: metric
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr(modelData.label)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.muted
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: modelData.value
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.bold: true
                        color: CorvaneTheme.text
                    }
                }
            }
        }
    }
}
