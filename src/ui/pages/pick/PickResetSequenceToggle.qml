import QtQuick
import QtQuick.Layouts
import Nimbrel

// The reset switch drawn as a bordered button with a check box. It does not flip itself: it
// asks, and the page decides.
HoverButtonChrome {
    id: toggle
    property bool selected: false
    signal toggleRequested()

    radius: 8
    normalBackground: selected ? CorvaneTheme.accentSoft : CorvaneTheme.surface
    hoverBackground: CorvaneTheme.controlHover
    pressedBackground: CorvaneTheme.activeHover
    normalBorder: selected ? CorvaneTheme.faded(CorvaneTheme.accent, 0.45) : CorvaneTheme.border
    hoverBorder: CorvaneTheme.accent
    borderWidth: 1
    leftPadding: 10
    rightPadding: 10
    implicitHeight: 34
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    Accessible.role: Accessible.CheckBox
    Accessible.checked: selected
    Accessible.description: selected ? qsTr("已选择") : qsTr("未选择")
    onClicked: toggleRequested()

    contentItem: RowLayout {
        id: row
        spacing: 8
        SymbolImage {
            Layout.preferredWidth: 16
            name: toggle.selected ? "checkmark.square.fill" : "square"
            color: toggle.selected ? CorvaneTheme.accent : CorvaneTheme.muted
            font.pixelSize: 15
        }
        Text {
            text: toggle.text
            textFormat: Text.PlainText
            color: CorvaneTheme.text
            font.pixelSize: 12
            font.weight: Font.Medium
            maximumLineCount: 1
        }
    }
}
