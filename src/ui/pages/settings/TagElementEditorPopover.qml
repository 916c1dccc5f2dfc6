import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The editor of one tag element beside it: bold, mirror, delete, the kind's note, title, test
// content and size. Every change goes straight into the editor's layout, found by the element's
// id. Escape, a press elsewhere in the window, the application going inactive or a question or
// sheet showing in the window close it.
Popup {
    id: popover
    property Item anchorItem
    property TagTemplateEditor editor
    property string elementId
    // The canvas the element is drawn in (its `viewRevision` changes as the view moves). A popup
    // is not clipped by its parents: the card shows only while its element is in the canvas's
    // view, and never above the canvas's top, so a label far larger than the stage, scrolled,
    // never puts it over the window's top bar.
    property Item area
    readonly property bool presented: !!editor && editor.editingElementId === elementId && elementId !== ""
    readonly property var element: presented ? editor.editingElement : ({})
    // The element's box in the canvas; the arguments are what it moves with.
    readonly property rect anchorBox: anchorItem && area
        ? boxInArea(area.viewRevision, anchorItem.x, anchorItem.y, anchorItem.width, anchorItem.height)
        : Qt.rect(0, 0, 0, 0)
    function boxInArea() { return anchorItem.mapToItem(area, 0, 0, anchorItem.width, anchorItem.height) }
    readonly property bool anchorInView: !area || (anchorBox.x < area.width && anchorBox.x + anchorBox.width > 0
                                                   && anchorBox.y < area.height && anchorBox.y + anchorBox.height > 0)
    readonly property bool turned: !!editor && editor.rotated
    // Opened from the keyboard, which went into the card: it goes back to the element when the
    // card closes.
    property bool holdsKeyboard: false
    signal removeRequested()
    function takeKeyboard() {
        holdsKeyboard = true
        boldToggle.forceActiveFocus(Qt.TabFocusReason)
    }

    objectName: "tagElementEditorPopover"
    x: anchorItem ? anchorItem.width + 8 : 0
    // An element whose top is above the canvas's shows its card from the canvas's top.
    y: area && !turned ? Math.max(0, -anchorBox.y) : 0
    // Kept 8 inside the window: beside an element near the right edge of a small window the card
    // moves left instead of opening past the edge.
    margins: 8
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: presented && !!anchorItem && !!anchorItem.Window.window && anchorInView
    ModalLayer.onCoveredChanged: if (ModalLayer.covered && popover.presented) popover.editor.dismissPopover(popover.elementId)
    background: Rectangle {
        color: SettingsPalette.surface
        radius: 10
        border.width: 0.7
        border.color: SettingsPalette.border
    }
    onClosed: {
        if (popover.presented)
            popover.editor.dismissPopover(popover.elementId)
        if (popover.holdsKeyboard) {
            popover.holdsKeyboard = false
            if (popover.anchorItem)
                popover.anchorItem.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    contentItem: ColumnLayout {
        width: 300
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 8
            ElementToggleButtonStyle {
                id: boldToggle
                objectName: "boldToggle"
                text: qsTr("粗体")
                symbol: "bold"
                active: !!popover.element.bold
                onClicked: popover.editor.toggleBold(popover.elementId)
            }
            ElementToggleButtonStyle {
                objectName: "mirrorToggle"
                text: qsTr("镜像")
                symbol: "rectangle.split.2x1"
                active: !!popover.element.mirror
                onClicked: popover.editor.toggleMirror(popover.elementId)
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "deleteElementButton"
                flat: true
                contentItem: SymbolImage { name: "trash"; color: SettingsPalette.danger; font.pixelSize: 14 }
                onClicked: popover.removeRequested()
            }
        }
        Rectangle {
            objectName: "elementNote"
            visible: !!popover.element.hasNote
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            implicitHeight: note.implicitHeight + 14
            radius: 8
            color: Qt.rgba(255 / 255, 245 / 255, 223 / 255, 1)
            border.width: 0.7
            border.color: Qt.rgba(243 / 255, 195 / 255, 107 / 255, 1)
            Text {
                id: note
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 7
                anchors.bottomMargin: 7
                text: qsTr(popover.element.note || "")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Qt.rgba(181 / 255, 106 / 255, 0, 1)
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Repeater {
            model: [{caption: "标题", field: "key", name: "elementKeyField"},
                    {caption: "测试内容", field: "value", name: "elementValueField"}]
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: qsTr(modelData.caption)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: SettingsPalette.muted
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                TextField {
                    objectName: modelData.name
                    Layout.fillWidth: true
                    placeholderText: qsTr(modelData.caption)
                    text: popover.element[modelData.field] || ""
                    onTextEdited: modelData.field === "key" ? popover.editor.setElementKey(popover.elementId, text)
                                                            : popover.editor.setElementValue(popover.elementId, text)
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 14
            spacing: 7
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: qsTr("字号")
                    textFormat: Text.PlainText
                    color: SettingsPalette.muted
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "fontSizeValue"
                    text: popover.element.fontSizeText || ""
                    textFormat: Text.PlainText
                    color: SettingsPalette.text
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text { text: "14"; textFormat: Text.PlainText; color: SettingsPalette.muted; font.pixelSize: 10 }
                Slider {
                    objectName: "fontSizeSlider"
                    Layout.fillWidth: true
                    from: 14
                    to: 80
                    stepSize: 1
                    value: popover.element.fontSize || 14
                    onMoved: popover.editor.setElementFontSize(popover.elementId, value)
                }
                Text { text: "80"; textFormat: Text.PlainText; color: SettingsPalette.muted; font.pixelSize: 10 }
            }
        }
    }

    OrderLabelPopoverDismisser {
        active: popover.opened
        window: popover.anchorItem ? popover.anchorItem.Window.window : null
        popupItem: popover.contentItem
        onDismissRequested: popover.editor.dismissPopover(popover.elementId)
    }
}
