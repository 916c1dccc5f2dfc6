import QtQuick
import QtQuick.Controls
import Nimbrel

// The one toast of a toast centre (the application's, or a page's own), at the top centre of the
// window, translated when drawn. It takes no clicks: a toast leaves by its timer or by being
// replaced. The whole text shows: it wraps, and a text too long for the usual width takes the
// window's width.
Item {
    id: overlay
    objectName: "toastOverlay"
    z: 10000

    property QtObject center: App.toast
    // A window made before its page has a centre shows nothing.
    readonly property bool showing: !!center && center.hasToast
    // Room kept free at the top (another overlay's toast above this one).
    property real topInset: 0
    // How far down the window this overlay's toast reaches while it shows.
    readonly property real occupiedHeight: showing ? slot.anchors.topMargin + cardFrame.height + 8 : 0
    readonly property string kind: center ? center.kind : ""
    readonly property color iconColor: kind === "error" ? "white" : kind === "success" ? CorvaneTheme.success
                                                                                       : CorvaneTheme.accent

    // The text at the usual width; when it would take more than a third of the window's height
    // there, the card widens to the window instead.
    Text {
        id: probe
        visible: false
        width: 520 - 57
        text: toastText.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: toastText.font
    }
    readonly property bool roomy: probe.contentHeight <= slot.height / 3

    Item {
        id: slot
        anchors.fill: parent
        anchors.topMargin: 14 + overlay.topInset
        anchors.leftMargin: 24
        anchors.rightMargin: 24

        Item {
            id: cardFrame
            anchors.horizontalCenter: parent.horizontalCenter
            width: card.width
            height: card.height
            // Moves in from the top edge and back out, fading.
            y: overlay.showing ? 0 : -height - 20
            opacity: overlay.showing ? 1 : 0
            visible: opacity > 0
            Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }

            // A toast that replaces another is a new card: it comes in from the top again.
            transform: Translate {
                id: reentry
            }
            NumberAnimation {
                id: entry
                target: reentry
                property: "y"
                from: -cardFrame.height - 20
                to: 0
                duration: 180
                easing.type: Easing.OutCubic
            }
            Connections {
                target: overlay.center
                function onToastChanged() {
                    if (overlay.showing)
                        entry.restart()
                }
            }

            SoftShadow {
                anchors.fill: parent
                rings: 4
                step: 4
                offsetY: 6
                cornerRadius: 12
                color: overlay.kind === "error" ? CorvaneTheme.faded(CorvaneTheme.danger, 0.28) : Qt.rgba(0, 0, 0, 0.14)
            }
            Rectangle {
                id: card
                objectName: "toastBubble"
                width: Math.min(row.implicitWidth + 32, overlay.roomy ? 520 : slot.width, slot.width)
                height: row.implicitHeight + 24
                radius: 12
                color: overlay.kind === "error" ? CorvaneTheme.danger : CorvaneTheme.surface
                border.width: 1
                border.color: overlay.kind === "error" ? Qt.rgba(1, 1, 1, 0.24) : CorvaneTheme.faded(overlay.iconColor, 0.28)

                Row {
                    id: row
                    anchors.centerIn: parent
                    spacing: 10
                    SymbolImage {
                        objectName: "toastIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        name: DesignRules.toastSymbol(overlay.kind)
                        color: overlay.iconColor
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Text {
                        id: toastText
                        objectName: "toastText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, (overlay.roomy ? 520 : slot.width) - 57, slot.width - 57)
                        text: overlay.center ? qsTr(overlay.center.text) : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: overlay.kind === "error" ? "white" : CorvaneTheme.text
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
