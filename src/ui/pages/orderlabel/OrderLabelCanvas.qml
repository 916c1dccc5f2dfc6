import QtQuick
import Nimbrel

// The label at 96 points per inch: the model's preview behind a dashed 5 mm grid and the element
// boxes, turned by the output rotation. The frame stays upright: drops and drags are measured on
// it, and the model undoes the turn.
Item {
    id: canvas
    objectName: "orderLabelCanvas"

    property OrderLabelEditorScreen screen
    readonly property OrderLabelEditorModel model: screen ? screen.model : null
    readonly property bool isDropTarget: dropArea.containsDrag

    width: screen ? screen.canvasWidth : 1
    height: screen ? screen.canvasHeight : 1

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.margins: -2
        radius: 3
        color: Qt.rgba(0, 0, 0, 0.05)
    }

    Item {
        id: paper
        objectName: "canvasPaper"
        anchors.fill: parent
        rotation: canvas.screen ? canvas.screen.rotation : 0

        Rectangle {
            anchors.fill: parent
            color: "white"
            MouseArea {
                objectName: "canvasPaperArea"
                anchors.fill: parent
                onClicked: canvas.screen.paperClicked()
            }
        }
        OrderLabelImageItem {
            id: preview
            objectName: "canvasPreview"
            anchors.fill: parent
        }
        Binding {
            target: preview
            property: "image"
            when: !!canvas.screen
            value: canvas.screen ? canvas.screen.previewImage : preview.image
        }
        OrderLabelGrid {
            objectName: "canvasGrid"
            anchors.fill: parent
            verticalLines: canvas.screen ? canvas.screen.verticalGridLines : []
            horizontalLines: canvas.screen ? canvas.screen.horizontalGridLines : []
        }
        // The keyboard walks the elements as the label shows them: Tab selects, an arrow moves,
        // Return or Space opens the inspector, Delete removes.
        CanvasKeyboard {
            id: canvasKeys
            objectName: "orderLabelCanvasKeyboard"
            elements: elementViews
            onOpening: view => canvas.model.inspectElement(view.keyId)
            onStepping: (view, columns, rows) => view.controller.step(columns, rows)
            onRemoving: view => canvas.model.removeElement(view.keyId)
        }
        Repeater {
            id: elementViews
            model: canvas.screen ? canvas.screen.elements : null
            OrderLabelCanvasElement {
                model: canvas.model
                canvasFrame: canvas
                keyboard: canvasKeys
            }
        }
    }

    Rectangle {
        objectName: "canvasBorder"
        anchors.fill: parent
        color: "transparent"
        border.width: canvas.isDropTarget ? 2 : 1
        border.color: canvas.isDropTarget ? CorvaneTheme.accent : CorvaneTheme.border
    }

    DropArea {
        id: dropArea
        objectName: "canvasDropArea"
        anchors.fill: parent
        keys: ["text/plain"]
        onDropped: drop => {
            const texts = drop.hasText ? [drop.text]
                        : (drop.source && drop.source.dragPayload ? [drop.source.dragPayload] : [])
            if (canvas.screen.drop(texts, drop.x, drop.y))
                drop.accept(Qt.CopyAction)
        }
    }
}
