import QtQuick
import QtQuick.Controls
import Nimbrel

// The element inspector beside its element, as a popup inside the window. It follows
// `presented`; Escape, a press elsewhere in the window and the application going inactive ask
// for it to close (`dismissed`).
Popup {
    id: popover

    property Item anchorItem
    property bool presented: false
    property OrderLabelEditorModel model
    property string elementId
    signal dismissed()

    objectName: "orderLabelInspectorPopover"
    x: anchorItem ? anchorItem.width + 8 : 0
    y: 0
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: presented && !!anchorItem && !!anchorItem.Window.window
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
