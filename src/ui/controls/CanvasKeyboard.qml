import QtQuick

// The keyboard on a canvas of elements: Tab walks them in reading order, as the label shows them
// (top to bottom, then left to right), whatever their order in the layout. It enters through an
// entry stop (Tab) or an exit stop (Shift+Tab), which hand it on at once, so each element is one
// stop; put this where the canvas stands in the window's Tab order. An element view has a string
// `keyId` and passes its keys to `press`: Return or Space opens it, an arrow moves it a step the
// screen's way, Delete removes it and the keyboard goes on to the next element as read.
Item {
    id: walk
    // The repeater of element views.
    property Repeater elements
    signal opening(Item view)
    signal stepping(Item view, int columns, int rows)
    signal removing(Item view)

    function inReadingOrder() {
        const boxes = []
        for (let i = 0; elements && i < elements.count; ++i) {
            const view = elements.itemAt(i)
            if (view && view.keyId)
                boxes.push({view: view, box: view.mapToItem(null, 0, 0, view.width, view.height)})
        }
        boxes.sort((a, b) => a.box.y - b.box.y || a.box.x - b.box.x)
        return boxes.map(entry => entry.view)
    }
    // Tab (or Shift+Tab) from an element, or from outside the canvas when `view` is null.
    function tabFrom(view, forward) {
        const order = inReadingOrder()
        const at = view ? order.indexOf(view) : (forward ? -1 : order.length)
        const next = order[at + (forward ? 1 : -1)]
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        else
            leave(forward)
    }
    function leave(forward) {
        const beyond = (forward ? exit : entry).nextItemInFocusChain(forward)
        if (beyond)
            beyond.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    // The id of the element the keyboard goes to once a removal it asked for has landed ("" when
    // none is waiting, "-" for past the canvas): the next in reading order, else the one before.
    property string afterRemoval: ""
    // Asks for the element of `view` to go; with `keyboard` the keyboard then moves on.
    function remove(view, keyboard) {
        if (keyboard) {
            const order = inReadingOrder()
            const at = order.indexOf(view)
            const next = order[at + 1] || order[at - 1]
            afterRemoval = next ? next.keyId : "-"
        }
        removing(view)
    }
    function settleAfterRemoval() {
        const wanted = afterRemoval
        afterRemoval = ""
        const view = inReadingOrder().find(v => v.keyId === wanted)
        if (view)
            view.forceActiveFocus(Qt.TabFocusReason)
        else
            leave(true)
    }
    function press(view, event) {
        const steps = {[Qt.Key_Left]: [-1, 0], [Qt.Key_Right]: [1, 0], [Qt.Key_Up]: [0, -1], [Qt.Key_Down]: [0, 1]}
        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            tabFrom(view, event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier))
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            opening(view)
        } else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            // Backspace too: a Mac keyboard's delete key.
            remove(view, true)
        } else if (steps[event.key] !== undefined && !(event.modifiers & ~Qt.KeypadModifier)) {
            stepping(view, steps[event.key][0], steps[event.key][1])
        } else {
            return
        }
        event.accepted = true
    }

    Connections {
        target: walk.elements
        function onCountChanged() {
            if (walk.afterRemoval !== "")
                Qt.callLater(walk.settleAfterRemoval)
        }
    }
    Item {
        id: entry
        objectName: walk.objectName + "Entry"
        activeFocusOnTab: true
        onActiveFocusChanged: if (activeFocus) walk.tabFrom(null, true)
    }
    Item {
        id: exit
        objectName: walk.objectName + "Exit"
        activeFocusOnTab: true
        onActiveFocusChanged: if (activeFocus) walk.tabFrom(null, false)
    }
}
