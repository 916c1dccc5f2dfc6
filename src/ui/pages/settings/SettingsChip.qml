import QtQuick
import Nimbrel

// A chip of the room page (a mapping group or a comment format), toggled by a press.
HoverRow {
    id: chip
    property string text
    property bool selected: false
    property bool marked: false
    property color selectedTextColor: SettingsPalette.text
    signal toggled()
    radius: 10
    active: selected
    normalBackground: SettingsPalette.surface
    activeBackground: CorvaneTheme.accentSoft
    hoverBackground: CorvaneTheme.rowHover
    activeHoverBackground: CorvaneTheme.activeHover
    normalBorder: SettingsPalette.border
    activeBorder: SettingsPalette.accent
    hoverBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.55)
    implicitWidth: Math.min(260, Math.max(128, label.implicitWidth + 32))
    property bool fitCard: true

    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: chip.text
        textFormat: Text.PlainText
        color: chip.selected ? chip.selectedTextColor : SettingsPalette.text
        font.pixelSize: 12
        font.weight: Font.Medium
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    SettingsCornerMark {
        visible: chip.marked && chip.selected
        size: 30
    }
    TapHandler {
        onTapped: chip.toggled()
    }
    // Reached by Tab in reading order along its row of chips; Space or Return toggles it.
    activeFocusOnTab: true
    Keys.onSpacePressed: chip.toggled()
    Keys.onReturnPressed: chip.toggled()
    // Outside the chip: a selected chip's own border is the same accent.
    FocusRing {
        objectName: "chipFocusRing"
        shown: chip.activeFocus
        cornerRadius: chip.radius
    }
}
