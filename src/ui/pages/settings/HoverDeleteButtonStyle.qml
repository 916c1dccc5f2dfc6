import QtQuick
import Nimbrel

// The red delete button that slides in on a hovered row; 42 wide, as tall as offered unless
// `fixedHeight` is set.
HoverButtonChrome {
    id: button
    property var fixedHeight: undefined
    radius: 10
    normalBackground: SettingsPalette.danger
    hoverBackground: CorvaneTheme.faded(SettingsPalette.danger, 0.86)
    pressedBackground: CorvaneTheme.faded(SettingsPalette.danger, 0.72)
    normalBorder: SettingsPalette.danger
    hoverBorder: SettingsPalette.danger
    borderWidth: 1
    implicitWidth: 42
    implicitHeight: fixedHeight !== undefined ? fixedHeight : 42
    contentItem: SymbolImage {
        name: "trash"
        color: "white"
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
}
