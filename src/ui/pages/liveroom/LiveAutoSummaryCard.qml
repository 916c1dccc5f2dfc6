import QtQuick
import QtQuick.Layouts
import Nimbrel

// Automatic printing with bid or nine-grid rounds: the mode, its rule, the round's state and two
// figures of the round.
AppCard {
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
                // The rule of the round is read whole: beside the two figures it takes a second line.
                wrapMode: Text.Wrap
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
        // The two figures: tiles made once with the card, whose texts follow the figures. Tiles
        // remade whenever the figures' list changed were still laid out by this row after they
        // were freed, when the same change showed the card.
        MetricTile {
            figure: card.figureAt(0)
        }
        MetricTile {
            figure: card.figureAt(1)
        }
    }

    // The figure at `index` ({label, value}); empty while the presenter has none there.
    function figureAt(index) {
        const metrics = loaded ? presenter.autoMetrics : []
        return index < metrics.length ? metrics[index] : ({ label: "", value: "" })
    }

    // A figure tile: always 110 wide inside 12 of inset, so a long value wraps instead of
    // widening the tile.
    component MetricTile: Rectangle {
        property var figure: ({ label: "", value: "" })
        objectName: "autoSummaryMetric"
        Layout.preferredWidth: implicitWidth
        Layout.minimumWidth: implicitWidth
        Layout.maximumWidth: implicitWidth
        Layout.alignment: Qt.AlignTop
        implicitWidth: 110 + 24
        implicitHeight: metric.implicitHeight + 24
        radius: 12
        color: CorvaneTheme.background
        Column {
            id: metric
            x: 12
            y: 12
            width: 110
            spacing: 4
            Text {
                width: parent.width
                text: qsTr(figure.label)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CorvaneTheme.muted
            }
            Text {
                objectName: "autoSummaryMetricValue"
                width: parent.width
                text: figure.value
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.bold: true
                color: CorvaneTheme.text
            }
        }
    }
}
