import QtQuick
import QtQuick.Controls
import Nimbrel

// The element inspector beside its element, as a popup inside the window. It follows
// `presented`; Escape, a press elsewhere in the window, the application going inactive and a
// question or sheet showing in the window ask for it to close (`dismissed`): a popup is drawn
// above the question and would take its clicks.
Popup {
    id: popover

    property Item anchorItem
    property bool presented: false
    property OrderLabelEditorModel model
    property string elementId
    signal dismissed()

    // The anchor's box as the merchant sees it, in the popup's parent. On a label turned by 180°
    // the anchor's own right edge is on screen at its left, so the popup is placed from the
    // turned box's bounding rectangle, which a parent kept upright gives.
    readonly property rect anchorFrame: {
        if (!anchorItem || !parent)
            return Qt.rect(0, 0, 0, 0)
        // Read so that the popup follows the box while it is moved or resized.
        const w = anchorItem.width, h = anchorItem.height
        void (anchorItem.x + anchorItem.y + presented)
        return parent.mapFromItem(anchorItem, 0, 0, w, h)
    }

    objectName: "orderLabelInspectorPopover"
    x: anchorFrame.x + anchorFrame.width + 8
    y: anchorFrame.y
    // Kept 8 inside the window: a box low on the label moves the card up instead of cutting it at
    // the window's edge (a small window, 1180 × 760, would leave a table's inspector half its height).
    margins: 8
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: presented && !!anchorItem && !!anchorItem.Window.window
    ModalLayer.onCoveredChanged: if (ModalLayer.covered && popover.presented) dismisser.dismiss()
    background: Item {}

    contentItem: Loader {
        active: popover.visible
        sourceComponent: OrderLabelElementInspector {
            model: popover.model
            elementId: popover.elementId
        }
    }
    onClosed: if (popover.presented) popover.dismissed()

    OrderLabelPopoverDismisser {
        id: dismisser
        active: popover.opened
        window: popover.anchorItem ? popover.anchorItem.Window.window : null
        popupItem: popover.contentItem
        onDismissRequested: popover.dismissed()
    }
}
