import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The application's one yes/no question, above everything else in the window. While nothing is
// pending it takes no clicks and no keys.
FocusScope {
    id: overlay
    objectName: "confirmationOverlay"
    z: 20000

    readonly property bool showing: AppConfirmationCenter.hasRequest
    // The card keeps its texts while it fades out.
    property string shownTitle
    property string shownMessage
    property string shownConfirmTitle
    property string shownIcon
    property string shownTone: "primary"
    property string shownReserve
    // The tallest the open question's card has been: it never shrinks under the pointer.
    property real heldHeight: 0
    property Item focusBefore: null
    readonly property color toneColor: CorvaneTheme.toneColor(shownTone)

    function follow() {
        if (AppConfirmationCenter.hasRequest) {
            shownTitle = AppConfirmationCenter.title
            shownMessage = AppConfirmationCenter.message
            shownConfirmTitle = AppConfirmationCenter.confirmTitle
            shownIcon = AppConfirmationCenter.icon
            shownTone = AppConfirmationCenter.tone
            shownReserve = AppConfirmationCenter.reservedMessage
            heldHeight = 0
            // Each request is a new presentation: the card enters again.
            entry.restart()
            if (!overlay.activeFocus)
                focusBefore = Window.activeFocusItem
            // Each question opens with no button holding the keyboard, whichever had it in the
            // one before: a bare Return takes the answer that loses nothing.
            ModalLayer.takeKeyboard(overlay)
        } else {
            overlay.focus = false
            const opener = focusBefore
            focusBefore = null
            // Said no to, the opener gets the keyboard back (with its ring when a key answered);
            // a confirmation's action may remove or change what the opener showed.
            if (opener && AppConfirmationCenter.lastAnswerConfirmed)
                ModalLayer.parkKeyboardNear(opener)
            else if (opener)
                ModalLayer.giveKeyboardBack(opener)
        }
    }

    Connections {
        target: AppConfirmationCenter
        function onRequestChanged() { overlay.follow() }
        function onRequestRevised() {
            // What the card measures for the open question's shown texts stays its room when
            // they change.
            // Measured once the layout has taken in the open question's texts: revised as it
            // opens, the card held the height of the question before it.
            if (AppConfirmationCenter.title !== overlay.shownTitle || AppConfirmationCenter.message !== overlay.shownMessage) {
                content.ensurePolished()
                overlay.heldHeight = Math.max(overlay.heldHeight, content.implicitHeight)
            }
            overlay.shownTitle = AppConfirmationCenter.title
            overlay.shownMessage = AppConfirmationCenter.message
            overlay.shownReserve = AppConfirmationCenter.reservedMessage
        }
    }
    Component.onCompleted: follow()

    ModalLayer.shown: showing

    // Tab walks the card's buttons in reading order and never leaves the card: the keyboard stays
    // with the question, so Escape and Return keep answering it. From the card itself Tab takes
    // the first button and Shift+Tab the last; each button hands on to the next (KeyNavigation).
    readonly property var buttons: [closeButton, cancelButton, confirmButton]
    Keys.enabled: showing
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            event.accepted = true
            const backwards = event.key === Qt.Key_Backtab || (event.modifiers & Qt.ShiftModifier)
            const target = backwards ? buttons[buttons.length - 1] : buttons[0]
            target.forceActiveFocus(backwards ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            // Return presses the button the merchant moved to; else the centre answers, and a
            // destructive confirmation is never the answer of a bare Return.
            const focused = buttons.find((button) => button.activeFocus)
            if (focused)
                focused.clicked()
            else
                AppConfirmationCenter.answerByDefault()
        } else if (event.key === Qt.Key_Escape) {
            event.accepted = true
            AppConfirmationCenter.cancel()
        }
    }

    Item {
        id: presentation
        objectName: "confirmationPresentation"
        anchors.fill: parent
        enabled: overlay.showing
        opacity: overlay.showing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }

        Rectangle {
            objectName: "confirmationBackdrop"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.3)
            // Nor does the wheel reach the page behind.
            MouseArea {
                anchors.fill: parent
                onClicked: AppConfirmationCenter.cancel()
                onWheel: (wheel) => wheel.accepted = true
            }
        }

        Item {
            id: cardFrame
            anchors.centerIn: parent
            width: card.width
            height: card.height
            scale: overlay.showing ? 1 : 0.96
            Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }

            NumberAnimation {
                id: entry
                target: cardFrame
                property: "scale"
                from: 0.96
                to: 1
                duration: 160
                easing.type: Easing.OutCubic
            }

            SoftShadow {
                anchors.fill: parent
                offsetY: 12
                cornerRadius: card.radius
                color: Qt.rgba(0, 0, 0, 0.18)
            }

            Rectangle {
                id: card
                objectName: "confirmationCard"
                width: 420
                // Never taller than the window: a long message scrolls between the title and the
                // buttons.
                readonly property real naturalHeight: Math.max(content.implicitHeight, overlay.heldHeight)
                height: overlay.height > 48 ? Math.min(naturalHeight, overlay.height - 48) : naturalHeight
                radius: 16
                color: CorvaneTheme.surface
                border.width: 1
                border.color: CorvaneTheme.border

                // Clicks on the card outside its buttons neither confirm nor cancel.
                MouseArea {
                    anchors.fill: parent
                    onWheel: (wheel) => wheel.accepted = true
                }

                ColumnLayout {
                    id: content
                    width: parent.width
                    height: parent.height
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.margins: 22
                        spacing: 14

                        Rectangle {
                            objectName: "confirmationBadge"
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            radius: 13
                            color: CorvaneTheme.faded(overlay.toneColor, 0.1)
                            SymbolImage {
                                objectName: "confirmationIcon"
                                anchors.centerIn: parent
                                name: overlay.shownIcon
                                color: overlay.toneColor
                                font.pixelSize: 20
                                font.weight: Font.DemiBold
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 7
                            Label {
                                objectName: "confirmationTitle"
                                Layout.fillWidth: true
                                text: qsTr(overlay.shownTitle)
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: CorvaneTheme.text
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                            }
                            Flickable {
                                id: messageArea
                                objectName: "confirmationMessageArea"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.minimumHeight: Math.min(contentHeight, 40)
                                // Room for the reserved message too, so a line that comes
                                // and goes moves nothing.
                                implicitHeight: Math.max(contentHeight, reserve.implicitHeight)
                                contentWidth: width
                                contentHeight: message.implicitHeight
                                clip: true
                                interactive: contentHeight > height + 1
                                boundsBehavior: Flickable.StopAtBounds
                                // Only a message that does not fit shows a bar: one that fits never
                                // flashes one while the card settles.
                                ScrollBar.vertical: ScrollBar {
                                    objectName: "confirmationMessageScrollBar"
                                    policy: messageArea.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                                }
                                Label {
                                    id: reserve
                                    width: messageArea.width
                                    visible: false
                                    text: overlay.shownReserve === "" ? "" : qsTr(overlay.shownReserve)
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font: message.font
                                    lineHeight: message.lineHeight
                                }
                                Label {
                                    id: message
                                    objectName: "confirmationMessage"
                                    width: messageArea.width
                                    text: qsTr(overlay.shownMessage)
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: CorvaneTheme.muted
                                    font.pixelSize: 13
                                    lineHeight: 1.15
                                }
                            }
                        }

                        InlineTextButtonStyle {
                            id: closeButton
                            // Whatever gave it the keyboard, a click included: Return presses it.
                            ringsWhileFocused: true
                            objectName: "confirmationCloseButton"
                            focusPolicy: Qt.StrongFocus
                            KeyNavigation.tab: cancelButton
                            KeyNavigation.backtab: confirmButton
                            readonly property string toolTipText: qsTr("关闭")
                            Layout.alignment: Qt.AlignTop
                            symbol: "xmark"
                            tint: CorvaneTheme.muted
                            PlainToolTip.text: toolTipText
                            PlainToolTip.visible: hovered
                            Accessible.name: qsTr("关闭确认")
                            onClicked: AppConfirmationCenter.cancel()
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: CorvaneTheme.border
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 10

                        AppConfirmationCancelButtonStyle {
                            id: cancelButton
                            // Whatever gave it the keyboard, a click included: Return presses it.
                            ringsWhileFocused: true
                            objectName: "confirmationCancelButton"
                            focusPolicy: Qt.StrongFocus
                            KeyNavigation.tab: confirmButton
                            KeyNavigation.backtab: closeButton
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 38
                            text: qsTr("取消")
                            onClicked: AppConfirmationCenter.cancel()
                        }
                        AppConfirmationPrimaryButtonStyle {
                            id: confirmButton
                            // Whatever gave it the keyboard, a click included: Return presses it.
                            ringsWhileFocused: true
                            objectName: "confirmationConfirmButton"
                            focusPolicy: Qt.StrongFocus
                            KeyNavigation.tab: closeButton
                            KeyNavigation.backtab: cancelButton
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 38
                            tone: overlay.shownTone
                            text: qsTr(overlay.shownConfirmTitle)
                            onClicked: AppConfirmationCenter.confirm()
                        }
                    }
                }
            }
        }
    }
}
