import QtQuick
import QtQuick.Layouts
import Nimbrel

// The room configuration's own entry beside the strip; compact (its title alone, tightly) while
// the strip is.
HoverButtonChrome {
    id: button
    property bool active: false
    property string symbol
    property bool compact: false
    // The width at full size, whatever the state: the header decides from it whether to be compact.
    readonly property real fullWidth: Math.max(136, symbolImage.implicitWidth + 6 + label.implicitWidth + 28)
    radius: 10
    normalBackground: active ? SettingsPalette.accentSoft : SettingsPalette.surface
    hoverBackground: active ? CorvaneTheme.activeHover : CorvaneTheme.controlHover
    pressedBackground: SettingsPalette.accentSoft
    normalBorder: active ? CorvaneTheme.faded(SettingsPalette.accent, 0.48) : SettingsPalette.border
    hoverBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.48)
    borderWidth: 1
    leftPadding: compact ? 8 : 14
    rightPadding: compact ? 8 : 14
    implicitHeight: 42
    implicitWidth: compact ? contentItem.implicitWidth + leftPadding + rightPadding
                           : Math.max(136, contentItem.implicitWidth + leftPadding + rightPadding)
    contentItem: RowLayout {
        spacing: 6
        SymbolImage {
            id: symbolImage
            visible: !button.compact
            name: button.symbol
            color: label.color
            font.pixelSize: 14
        }
        Text {
            id: label
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            color: button.active ? SettingsPalette.accent : SettingsPalette.text
            font.pixelSize: 12
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
