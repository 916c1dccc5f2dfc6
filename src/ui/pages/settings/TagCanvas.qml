import QtQuick
import QtQuick.Controls
import Nimbrel

// The tag canvas: the label at 7.5 points per millimetre on a white card with its guide grid,
// turned half a turn when it prints at 180°, every element drawn as it prints, in a stage that
// centres a small label and scrolls a large one. Library rows drop onto it; the clock ticks once
// a second so time elements show the time.
Rectangle {
    id: canvas
    property TagTemplateEditor editor
    readonly property real labelWidth: editor ? editor.canvasWidth : 0
    readonly property real labelHeight: editor ? editor.canvasHeight : 0
    readonly property alias labelItem: label

    objectName: "tagCanvas"
    color: Qt.rgba(242 / 255, 244 / 255, 247 / 255, 1)
    clip: true
    // Changes whenever what the canvas shows of the label moves: the element editors, which open
    // outside the canvas's clip, follow their element's place in view by it.
    readonly property real viewRevision: stage.contentX + stage.contentY + label.x + label.y + width + height

    Timer {
        interval: 1000
        repeat: true
        running: canvas.visible && !!canvas.editor
        onTriggered: canvas.editor.previewTime = Date.now()
    }

    Flickable {
        id: stage
        anchors.fill: parent
        contentWidth: Math.max(width, canvas.labelWidth + 48)
        contentHeight: Math.max(height, canvas.labelHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        interactive: false
        ScrollBar.vertical: ScrollBar { policy: stage.contentHeight > stage.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: stage.contentWidth > stage.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        // The wheel scrolls a label larger than the stage; when the stage cannot move that way the
        // wheel goes on to the page around it.
        MouseArea {
            objectName: "tagCanvasWheel"
            width: stage.contentWidth
            height: stage.contentHeight
            acceptedButtons: Qt.NoButton
            onWheel: wheel => {
                const y = Math.max(0, Math.min(stage.contentHeight - stage.height, stage.contentY - wheel.angleDelta.y / 2))
                const x = Math.max(0, Math.min(stage.contentWidth - stage.width, stage.contentX - wheel.angleDelta.x / 2))
                wheel.accepted = y !== stage.contentY || x !== stage.contentX
                stage.contentY = y
                stage.contentX = x
            }
        }

        Item {
            id: label
            objectName: "tagCanvasLabel"
            x: (stage.contentWidth - width) / 2
            y: (stage.contentHeight - height) / 2
            width: canvas.labelWidth
            height: canvas.labelHeight

            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 4
                radius: 4
                color: Qt.rgba(0, 0, 0, 0.06)
            }
            Item {
                id: turned
                objectName: "tagCanvasTurned"
                anchors.fill: parent
                rotation: canvas.editor && canvas.editor.rotated ? 180 : 0
                clip: true
                Rectangle { anchors.fill: parent; color: "white" }
                GuideGrid {
                    anchors.fill: parent
                    spacing: canvas.editor ? canvas.editor.gridSpacing : 20
                }
                // The keyboard walks the elements in reading order, as the label shows them.
                CanvasKeyboard {
                    id: canvasKeys
                    objectName: "tagCanvasKeyboard"
                    elements: elementViews
                    onOpening: view => canvas.editor.openElement(view.keyId)
                    onStepping: (view, columns, rows) => canvas.editor.stepElement(view.keyId, columns, rows)
                    onRemoving: view => canvas.editor.removeElementLater(view.keyId)
                }
                // One view per element, kept while the count holds, so a tick or an edit never
                // rebuilds the view under a running drag.
                Repeater {
                    id: elementViews
                    model: canvas.editor ? canvas.editor.elementCount : 0
                    TagCanvasElementView {
                        id: elementView
                        required property int index
                        editor: canvas.editor
                        row: canvas.editor.elementRows[index] || ({})
                        layoutValue: canvas.editor.canvasLayout
                        canvasWidth: canvas.labelWidth
                        previewTime: canvas.editor.previewTime
                        rotated: canvas.editor.rotated
                        keyboard: canvasKeys
                        TagElementEditorPopover {
                            anchorItem: elementView
                            area: canvas
                            editor: canvas.editor
                            elementId: elementView.row.id || ""
                            // Opened from the keyboard: the keyboard goes into the card.
                            onOpened: if (elementView.activeFocus) takeKeyboard()
                            onRemoveRequested: canvasKeys.remove(elementView, holdsKeyboard)
                        }
                    }
                }
            }
            Rectangle {
                objectName: "tagCanvasOutline"
                anchors.fill: parent
                radius: 4
                color: "transparent"
                border.width: canvas.editor && canvas.editor.isDropTarget ? 2 : 1
                border.color: canvas.editor && canvas.editor.isDropTarget ? SettingsPalette.accent
                                                                          : Qt.rgba(0, 0, 0, 0.52)
            }
            DropArea {
                objectName: "tagCanvasDrop"
                anchors.fill: parent
                keys: ["text/plain"]
                onEntered: canvas.editor.isDropTarget = true
                onExited: canvas.editor.isDropTarget = false
                onDropped: drop => {
                    const texts = drop.hasText ? [drop.text]
                                               : (drop.source && drop.source.payload ? [drop.source.payload] : [])
                    drop.accepted = canvas.editor.dropTexts(texts, drop.x, drop.y)
                }
            }
        }
    }
}
