import QtQuick
import QtQuick.Controls
import Nimbrel

// Covers the live room page while a live starts: a veil over the page and a card telling how far
// the start has come. The page below takes no clicks meanwhile.
Item {
    id: overlay
    objectName: "liveStartOverlay"
    z: 9000

    property LiveInfoCardPresenter presenter
    readonly property bool shown: presenter !== null && presenter.showsStartOverlay

    anchors.fill: parent
    enabled: shown
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(1, 1, 1, 0.62)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }
    Item {
        anchors.centerIn: parent
        width: card.width
        height: card.height
        scale: overlay.shown ? 1 : 0.96
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        SoftShadow {
            anchors.fill: parent
            offsetY: 7
            step: 18 / 7
            cornerRadius: 14
            color: Qt.rgba(0, 0, 0, 0.16)
        }
        Rectangle {
            id: card
            objectName: "liveStartCard"
            width: column.implicitWidth + 68
            height: column.implicitHeight + 48
            radius: 14
            color: CorvaneTheme.surface
            border.width: 1
            border.color: CorvaneTheme.faded(CorvaneTheme.accent, 0.24)
            Column {
                id: column
                anchors.centerIn: parent
                spacing: 14
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: overlay.shown
                    palette.dark: CorvaneTheme.accent
                    implicitWidth: 40
                    implicitHeight: 40
                }
                Text {
                    objectName: "liveStartTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: overlay.presenter ? qsTr(overlay.presenter.startOverlayTitle) : ""
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "liveStartSubtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: text.length > 0
                    text: overlay.presenter && overlay.presenter.startOverlaySubtitle.length > 0
                          ? qsTr(overlay.presenter.startOverlaySubtitle) : ""
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 13
                }
            }
        }
    }
}
