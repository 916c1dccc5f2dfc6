import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The element kinds the label can show: a click (or Space or Return on the row Tab reached) adds
// one at the next cascade place, a drag carries "corvane-tag-field:" and the kind onto the canvas. A list that fits leaves the wheel to
// the page around it (a scroll view would take it even then).
Flickable {
    id: library
    property TagTemplateEditor editor

    objectName: "tagElementLibrary"
    implicitWidth: 196
    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    interactive: contentHeight > height + 1
    ScrollBar.vertical: ScrollBar {}

    Rectangle {
        parent: library
        anchors.fill: parent
        z: -1
        color: SettingsPalette.surface
    }

    ColumnLayout {
        id: column
        width: library.width - 24
        x: 12
        spacing: 8
        Text {
            Layout.topMargin: 12
            Layout.bottomMargin: 2
            Layout.fillWidth: true
            text: LineBreaks.wrapped(qsTr("添加元素"), font, width)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: SettingsPalette.text
            font.pixelSize: 13
            font.bold: true
        }
        Repeater {
            // Counted: a row the keyboard is on stays when the editor changes.
            model: library.editor ? library.editor.libraryRows.length : 0
            Rectangle {
                id: row
                required property int index
                readonly property var modelData: library.editor.libraryRows[index] || ({})
                objectName: "tagLibraryRow-" + modelData.name
                Layout.fillWidth: true
                implicitHeight: Math.max(40, content.implicitHeight + 18)
                radius: 9
                color: area.containsMouse ? CorvaneTheme.rowHover : SettingsPalette.background
                border.width: 0.8
                border.color: area.containsMouse ? CorvaneTheme.faded(CorvaneTheme.accent, 0.28) : SettingsPalette.border
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr(row.modelData.title)
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        event.accepted = true
                        library.editor.clickLibraryRow(row.modelData.name)
                    }
                }
                FocusRing {
                    objectName: "tagLibraryRowFocusRing"
                    shown: row.activeFocus
                    cornerRadius: row.radius
                }

                RowLayout {
                    id: content
                    anchors.fill: parent
                    anchors.leftMargin: 9
                    anchors.rightMargin: 9
                    SymbolImage {
                        Layout.preferredWidth: 20
                        name: row.modelData.icon
                        color: SettingsPalette.muted
                        font.pixelSize: 14
                    }
                    Text {
                        Layout.fillWidth: true
                        text: LineBreaks.wrapped(qsTr(row.modelData.title), font, width)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: SettingsPalette.text
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    SymbolImage {
                        name: "line.3.horizontal"
                        color: SettingsPalette.muted
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
                // What travels with a drag: the payload, inside the window, its hot spot under
                // the pointer.
                Item {
                    id: carried
                    objectName: "tagLibraryDrag"
                    readonly property string payload: row.modelData.payload
                    width: 1
                    height: 1
                    Drag.active: area.dragging
                    Drag.keys: ["text/plain"]
                    Drag.mimeData: ({"text/plain": payload})
                }
                MouseArea {
                    id: area
                    property bool dragging: false
                    property point pressedAt
                    anchors.fill: parent
                    hoverEnabled: true
                    preventStealing: true
                    cursorShape: Qt.PointingHandCursor
                    PlainToolTip.text: qsTr(row.modelData.tooltip)
                    PlainToolTip.visible: containsMouse && !pressed && row.modelData.tooltip !== ""
                    PlainToolTip.delay: 600
                    onPressed: event => {
                        pressedAt = Qt.point(event.x, event.y)
                        carried.x = event.x
                        carried.y = event.y
                    }
                    onPositionChanged: event => {
                        if (!pressed)
                            return
                        carried.x = event.x
                        carried.y = event.y
                        if (!dragging && Math.abs(event.x - pressedAt.x) + Math.abs(event.y - pressedAt.y) >= 4)
                            dragging = true
                    }
                    onReleased: {
                        if (dragging) {
                            carried.Drag.drop()
                            dragging = false
                        } else {
                            library.editor.clickLibraryRow(row.modelData.name)
                        }
                    }
                    onCanceled: dragging = false
                }
            }
        }
        Item { Layout.preferredHeight: 4 }
    }
}
