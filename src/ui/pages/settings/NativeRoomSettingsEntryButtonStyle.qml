import QtQuick
import QtQuick.Layouts
import Nimbrel

// The room configuration's own entry beside the strip.
MacHoverButtonChrome {
    id: button
    property bool active: false
    property string symbol
    radius: 10
    normalBackground: active ? NativeSettingsPalette.accentSoft : NativeSettingsPalette.surface
    hoverBackground: active ? CorvaneTheme.activeHover : CorvaneTheme.controlHover
    pressedBackground: NativeSettingsPalette.accentSoft
    normalBorder: active ? CorvaneTheme.faded(NativeSettingsPalette.accent, 0.48) : NativeSettingsPalette.border
    hoverBorder: CorvaneTheme.faded(NativeSettingsPalette.accent, 0.48)
    borderWidth: 1
    leftPadding: 14
    rightPadding: 14
    implicitHeight: 42
    implicitWidth: Math.max(136, contentItem.implicitWidth + leftPadding + rightPadding)
    contentItem: RowLayout {
        spacing: 6
        SymbolImage {
            name: button.symbol
            color: label.color
            font.pixelSize: 14
        }
        Text {
            id: label
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            color: button.active ? NativeSettingsPalette.accent : NativeSettingsPalette.text
            font.pixelSize: 12
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
