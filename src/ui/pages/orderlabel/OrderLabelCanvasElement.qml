import QtQuick
import QtQuick.Controls
import Nimbrel

// One element's box on the paper: selection, move, eight resize handles and its inspector
// popover. Drags are measured on the upright canvas frame and handed to the controller, which
// writes the model once, on release. The keyboard reaches it through the canvas (Tab in reading
// order), which selects it; its keys go to the canvas's walk.
Item {
    id: box

    property OrderLabelEditorModel model
    required property string elementId
    required property bool hasIssue
    // The upright frame every drag is measured in.
    property Item canvasFrame
    // The canvas's keyboard walk, which knows the reading order and answers the keys.
    property CanvasKeyboard keyboard
    readonly property string keyId: elementId
    readonly property alias controller: controller

    objectName: "canvasElement-" + elementId
    x: controller.boxX
    y: controller.boxY
    width: controller.boxWidth
    height: controller.boxHeight
    z: controller.selected || controller.dragging ? 1 : 0

    OrderLabelCanvasElementController {
        id: controller
        model: box.model
        elementId: box.elementId
    }

    Accessible.role: Accessible.Button
    Accessible.name: qsTr(controller.title)
    Keys.onPressed: event => {
        if (box.keyboard)
            box.keyboard.press(box, event)
    }
    // Reached by the keyboard: selected, as a click selects it.
    onActiveFocusChanged: if (activeFocus && box.model) box.model.selectElement(box.elementId)

    function canvasPoint(item, x, y) {
        return box.canvasFrame.mapFromItem(item, x, y)
    }

    Rectangle {
        objectName: "canvasElementBox"
        anchors.fill: parent
        color: controller.dragging ? "white"
               : controller.selected ? CorvaneTheme.faded(CorvaneTheme.accent, 0.04)
               : controller.drawsNothing ? CorvaneTheme.faded(CorvaneTheme.muted, 0.12) : "transparent"
        border.width: box.hasIssue ? 1.2 : controller.drawsNothing ? 1 : 0
        border.color: box.hasIssue ? CorvaneTheme.danger : CorvaneTheme.muted
    }
    Text {
        visible: controller.showsTitle
        anchors.fill: parent
        anchors.margins: 3
        text: qsTr(controller.title)
        textFormat: Text.PlainText
        font.pixelSize: 10
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        color: CorvaneTheme.muted
    }

    // The floating preview: the start box's part of the captured label, slid or stretched.
    Item {
        visible: controller.dragging
        x: controller.shownX
        y: controller.shownY
        width: controller.shownWidth
        height: controller.shownHeight
        z: 2
        Item {
            width: controller.startWidth
            height: controller.startHeight
            clip: true
            transform: Scale {
                xScale: controller.startWidth > 0 ? controller.shownWidth / controller.startWidth : 1
                yScale: controller.startHeight > 0 ? controller.shownHeight / controller.startHeight : 1
            }
            Rectangle { anchors.fill: parent; color: "white" }
            OrderLabelImageItem {
                visible: controller.hasSnapshot
                x: -controller.startX
                y: -controller.startY
                width: controller.pageWidth
                height: controller.pageHeight
                image: controller.snapshot
            }
            Text {
                visible: !controller.hasSnapshot
                anchors.fill: parent
                anchors.margins: 3
                text: qsTr(controller.title)
                textFormat: Text.PlainText
                font.pixelSize: 10
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: CorvaneTheme.muted
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 1.5
            border.color: CorvaneTheme.accent
        }
    }

    MouseArea {
        id: mover
        objectName: "elementMoveArea"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        property point start
        onPressed: mouse => start = box.canvasPoint(mover, mouse.x, mouse.y)
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const p = box.canvasPoint(mover, mouse.x, mouse.y)
            controller.moveChanged(p.x - start.x, p.y - start.y)
        }
        onReleased: mouse => {
            const p = box.canvasPoint(mover, mouse.x, mouse.y)
            controller.moveEnded(p.x - start.x, p.y - start.y)
        }
    }

    // Selection outline and handles, following the live geometry.
    Item {
        visible: controller.selected
        x: controller.shownX
        y: controller.shownY
        width: controller.shownWidth
        height: controller.shownHeight
        z: 3
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 1.5
            border.color: CorvaneTheme.accent
        }
        Repeater {
            model: controller.handles()
            MouseArea {
                id: handle
                required property var modelData
                objectName: "handle-" + modelData.name
                width: 17
                height: 17
                x: modelData.fx * parent.width - width / 2
                y: modelData.fy * parent.height - height / 2
                hoverEnabled: true
                preventStealing: true
                cursorShape: modelData.cursor
                property point start
                PlainToolTip.visible: containsMouse && !pressed
                PlainToolTip.text: qsTr("拖动调整尺寸")
                PlainToolTip.delay: 600
                onPressed: mouse => start = box.canvasPoint(handle, mouse.x, mouse.y)
                onPositionChanged: mouse => {
                    if (!pressed)
                        return
                    const p = box.canvasPoint(handle, mouse.x, mouse.y)
                    controller.resizeChanged(modelData.name, p.x - start.x, p.y - start.y)
                }
                onReleased: mouse => {
                    const p = box.canvasPoint(handle, mouse.x, mouse.y)
                    controller.resizeEnded(modelData.name, p.x - start.x, p.y - start.y)
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    radius: 2
                    color: "white"
                    border.width: 1.3
                    border.color: CorvaneTheme.accent
                }
            }
        }
    }

    // Only the keyboard gives an element the focus: a click selects it without the ring.
    FocusRing {
        objectName: "canvasElementFocusRing"
        shown: box.activeFocus
        cornerRadius: 0
        z: 4
    }

    OrderLabelInspectorPopover {
        // The upright frame: a popup under the turned paper would open on the box's far side.
        parent: box.canvasFrame ? box.canvasFrame : box
        anchorItem: box
        presented: controller.presented
        onDismissed: controller.popoverClosed()
        model: box.model
        elementId: box.elementId
    }
}
