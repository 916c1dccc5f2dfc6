import QtQuick
import Nimbrel

// One element on the tag canvas: its printed artwork at the inked box, following the pointer
// while dragged. A release under 3 points is a click (opens its editor); a longer one reports
// the move, turned back for a label printed at 180°, to the editor. Read-only when `editor` is
// null. Positions come from the editor's element rows; the view never writes the layout itself.
// The keyboard reaches it through the canvas (Tab in reading order): Return or Space opens its
// editor, Delete removes it and an arrow moves it a step, written as a drag's release is.
Item {
    id: view
    property TagTemplateEditor editor
    // The canvas's keyboard walk, which knows the reading order and answers the keys.
    property CanvasKeyboard keyboard
    readonly property string keyId: row.id || ""
    property var row: ({})
    property var layoutValue
    property real canvasWidth: 0
    property real previewTime: 0
    property bool rotated: false
    readonly property bool dragging: mouse.dragX !== 0 || mouse.dragY !== 0
    // The drag in label orientation: the canvas of a 180° label is drawn turned.
    readonly property real modelDX: rotated ? -mouse.dragX : mouse.dragX
    readonly property real modelDY: rotated ? -mouse.dragY : mouse.dragY

    objectName: "tagElement-" + (row.id || "")
    x: (row.x || 0) + modelDX
    y: (row.y || 0) + modelDY
    width: row.width || 1
    height: row.height || 1
    z: row.editing || dragging ? 1 : 0

    Accessible.role: Accessible.Button
    Keys.onPressed: event => {
        if (view.editor && view.keyId && view.keyboard)
            view.keyboard.press(view, event)
    }

    TagElementArtwork {
        id: artwork
        objectName: "tagElementArtwork"
        anchors.fill: parent
        element: view.row.element
        layout: view.layoutValue
        canvasWidth: view.canvasWidth
        active: !!view.row.editing || view.dragging
        previewTime: view.previewTime
    }

    // Only the keyboard gives an element the focus: a click opens it without the ring.
    FocusRing {
        objectName: "tagElementFocusRing"
        shown: view.activeFocus
        cornerRadius: 0
    }

    MouseArea {
        id: mouse
        property real startX: 0
        property real startY: 0
        property real dragX: 0
        property real dragY: 0
        anchors.fill: parent
        enabled: !!view.editor
        hoverEnabled: true
        preventStealing: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        onPressed: event => {
            const p = mapToItem(null, event.x, event.y)
            startX = p.x
            startY = p.y
        }
        onPositionChanged: event => {
            if (!pressed)
                return
            const p = mapToItem(null, event.x, event.y)
            dragX = p.x - startX
            dragY = p.y - startY
        }
        onReleased: event => {
            const p = mapToItem(null, event.x, event.y)
            const tx = p.x - startX
            const ty = p.y - startY
            dragX = 0
            dragY = 0
            view.editor.releaseElement(view.row.id, tx, ty)
        }
        onCanceled: {
            dragX = 0
            dragY = 0
        }
    }
}
