import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The element kinds the label can show: a click adds one at the next cascade place, a drag
// carries "corvane-tag-field:" and the kind onto the canvas.
ScrollView {
    id: library
    property NativeTagTemplateEditor editor

    objectName: "tagElementLibrary"
    implicitWidth: 196
    contentWidth: availableWidth
    background: Rectangle { color: NativeSettingsPalette.surface }

    ColumnLayout {
        width: library.availableWidth - 24
        x: 12
        spacing: 8
        Text {
            Layout.topMargin: 12
            Layout.bottomMargin: 2
            Layout.fillWidth: true
            text: qsTr("添加元素")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: NativeSettingsPalette.text
            font.pixelSize: 13
            font.bold: true
        }
        Repeater {
            model: library.editor ? library.editor.libraryRows : []
            Rectangle {
                id: row
                required property var modelData
                objectName: "tagLibraryRow-" + modelData.name
                Layout.fillWidth: true
                implicitHeight: Math.max(40, content.implicitHeight + 18)
                radius: 9
                color: area.containsMouse ? CorvaneTheme.rowHover : NativeSettingsPalette.background
                border.width: 0.8
                border.color: area.containsMouse ? CorvaneTheme.faded(CorvaneTheme.accent, 0.28) : NativeSettingsPalette.border

                RowLayout {
                    id: content
                    anchors.fill: parent
                    anchors.leftMargin: 9
                    anchors.rightMargin: 9
                    SymbolImage {
                        Layout.preferredWidth: 20
                        name: row.modelData.icon
                        color: NativeSettingsPalette.muted
                        font.pixelSize: 14
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr(row.modelData.title)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: NativeSettingsPalette.text
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    SymbolImage {
                        name: "line.3.horizontal"
                        color: NativeSettingsPalette.muted
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
                // What travels with a drag: the payload, inside the window.
                Item {
                    id: carried
                    objectName: "tagLibraryDrag"
                    readonly property string payload: row.modelData.payload
                    width: 1
                    height: 1
                    Drag.active: area.drag.active
                    Drag.keys: ["text/plain"]
                    Drag.mimeData: ({"text/plain": payload})
                    Drag.hotSpot.x: 0
                    Drag.hotSpot.y: 0
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    drag.target: carried
                    drag.threshold: 4
                    // The payload's hot spot stays exactly under the pointer.
                    drag.smoothed: false
                    preventStealing: true
                    ToolTip.text: row.modelData.tooltip
                    ToolTip.visible: containsMouse && !pressed && row.modelData.tooltip !== ""
                    ToolTip.delay: 600
                    onPressed: event => {
                        carried.x = event.x
                        carried.y = event.y
                    }
                    onClicked: library.editor.clickLibraryRow(row.modelData.name)
                    onReleased: {
                        if (carried.Drag.active)
                            carried.Drag.drop()
                        carried.x = 0
                        carried.y = 0
                    }
                }
            }
        }
        Item { Layout.preferredHeight: 4 }
    }
}
