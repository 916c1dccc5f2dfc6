import QtQuick
import Nimbrel

// A page's own dialog: a card over a dimmed backdrop. Put it in the page and give it the card's
// content; `presented` is the page's flag, only read here: a backdrop click asks the page to close
// (`dismissRequested`). Closed, it takes no clicks.
// The card is the size its content asks for (implicit size), never more than the room left inside
// the overlay: then the content is given the smaller height, and a dialog keeps its title and
// buttons in view by scrolling its middle (`ModalScrollArea`). A content without an implicit size
// keeps its own.
// Shown, it holds the keyboard: it takes it as it opens (a control of the content marked `focus`
// gets it, never a button), Tab and Shift+Tab cycle among the card's controls, no key reaches the
// page behind, and Escape asks to close while `dismissOnEscape` (a content's own Escape comes
// first). Closed, it gives the keyboard back to where it was, ringed when a key closed it.
FocusScope {
    id: modal
    objectName: "appModalOverlay"
    z: 10000

    property bool presented: false
    property bool dismissOnBackdrop: true
    // Closing by Escape loses no more than closing by a click beside the card.
    property bool dismissOnEscape: dismissOnBackdrop
    signal dismissRequested()
    property Item focusBefore: null
    default property alias content: holder.data

    // The card never touches the edge of what it covers.
    property real margin: 24
    readonly property real maximumCardWidth: Math.max(0, width - 2 * margin)
    readonly property real maximumCardHeight: Math.max(0, height - 2 * margin)
    readonly property Item body: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool sizesBodyWidth: !!body && body.implicitWidth > 0
    readonly property bool sizesBodyHeight: !!body && body.implicitHeight > 0
    // Followed whenever the content's wish changes, so a dialog opened after a tall one is as
    // small as its own content.
    readonly property real cardWidth: !body ? 0 : Math.min(sizesBodyWidth ? body.implicitWidth : body.width, maximumCardWidth)
    readonly property real cardHeight: !body ? 0 : Math.min(sizesBodyHeight ? body.implicitHeight : body.height, maximumCardHeight)

    anchors.fill: parent
    ModalLayer.shown: presented
    ModalLayer.holdsKeys: true
    enabled: presented

    function within(item) {
        for (let at = item; at; at = at.parent)
            if (at === modal)
                return true
        return false
    }
    // Followed on both flags: the keyboard can be taken only once the overlay is enabled.
    function followPresentation() {
        if (presented && enabled) {
            if (!activeFocus) {
                const before = Window.activeFocusItem
                focusBefore = before && !within(before) ? before : null
                // A button that had the keyboard as the dialog last closed does not have it again.
                ModalLayer.takeKeyboard(modal)
            }
        } else if (!presented) {
            const back = focusBefore
            focusBefore = null
            // Disabled as it closes, the overlay may have dropped the keyboard to an item around it.
            const now = Window.activeFocusItem
            let around = !now
            for (let at = modal.parent; at && !around; at = at.parent)
                around = at === now
            if (within(now) || around) {
                focus = false
                // Closed by the keyboard, the keyboard goes back with its ring.
                if (back && back.visible && back.enabled)
                    ModalLayer.giveKeyboardBack(back)
            }
        }
    }
    onPresentedChanged: followPresentation()
    onEnabledChanged: followPresentation()
    Component.onCompleted: followPresentation()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape && modal.dismissOnEscape)
            modal.dismissRequested()
        // Application shortcuts (with Ctrl, Alt or Meta) go on; nothing else reaches the page.
        event.accepted = !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
    }
    opacity: presented ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: CorvaneTheme.overlayDuration; easing.type: Easing.OutCubic } }

    // Given after the current change has settled: the content's layout answers a new size with
    // new implicit sizes, which must not feed back into the size being given.
    Binding {
        target: modal.body
        when: modal.sizesBodyWidth
        property: "width"
        value: modal.cardWidth
        delayed: true
    }
    Binding {
        target: modal.body
        when: modal.sizesBodyHeight
        property: "height"
        value: modal.cardHeight
        delayed: true
    }

    Rectangle {
        objectName: "modalBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.3)
        // The click never reaches the page below, whether it closes the modal or not; nor does
        // the wheel, which scrolled the page behind the dialog.
        MouseArea {
            anchors.fill: parent
            onClicked: if (modal.dismissOnBackdrop) modal.dismissRequested()
            onWheel: (wheel) => wheel.accepted = true
        }
    }
    Item {
        anchors.centerIn: parent
        width: modal.cardWidth
        height: modal.cardHeight
        scale: modal.presented ? 1 : 0.96
        Behavior on scale { NumberAnimation { duration: CorvaneTheme.overlayDuration; easing.type: Easing.OutCubic } }
        SoftShadow {
            anchors.fill: parent
            offsetY: 12
            cornerRadius: 16
            color: Qt.rgba(0, 0, 0, 0.18)
        }
        Rectangle {
            id: card
            objectName: "modalCard"
            anchors.fill: parent
            radius: 16
            clip: true
            color: CorvaneTheme.surface
            // Clicks on the card stay on the card, and so does a wheel its content does not take.
            MouseArea {
                anchors.fill: parent
                onWheel: (wheel) => wheel.accepted = true
            }
            Item {
                id: holder
                anchors.fill: parent
            }
        }
        Rectangle {
            anchors.fill: card
            anchors.margins: -0.5
            radius: 16.5
            color: "transparent"
            border.width: 1
            border.color: CorvaneTheme.border
        }
    }
}
