import QtQuick
import Nimbrel

// A selectable capsule: the remark field chips and the day filter.
HoverRow {
    id: chip
    property string text
    property real horizontalInset: 14
    signal clicked()
    radius: height / 2
    implicitHeight: 32
    implicitWidth: label.implicitWidth + 2 * horizontalInset
    normalBackground: CorvaneTheme.surface
    hoverBackground: CorvaneTheme.accentSoft
    activeBackground: CorvaneTheme.accent
    activeHoverBackground: CorvaneTheme.faded(CorvaneTheme.accent, 0.88)
    normalBorder: CorvaneTheme.border
    activeBorder: CorvaneTheme.accent
    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.55)
    borderWidth: 1
    opacity: enabled ? 1 : 0.5
    Text {
        id: label
        anchors.centerIn: parent
        text: qsTr(chip.text)
        textFormat: Text.PlainText
        color: chip.active ? "white" : CorvaneTheme.text
        font.pixelSize: 12
        font.weight: chip.active ? Font.DemiBold : Font.Medium
    }
    TapHandler { onTapped: chip.clicked() }
    // Tab reaches it with its ring; Space or Return does what a click does.
    choosable: true
    onActivated: chip.clicked()
}
