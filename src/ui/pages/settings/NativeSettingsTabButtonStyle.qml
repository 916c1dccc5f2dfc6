import QtQuick
import QtQuick.Layouts
import Nimbrel

// One tab of the settings strip: its symbol and title; white with an accent outline when active.
MacHoverButtonChrome {
    id: button
    property bool active: false
    property string symbol
    radius: 9
    normalBackground: active ? NativeSettingsPalette.surface : "transparent"
    hoverBackground: active ? CorvaneTheme.activeHover : CorvaneTheme.controlHover
    pressedBackground: NativeSettingsPalette.accentSoft
    normalBorder: active ? CorvaneTheme.faded(NativeSettingsPalette.accent, 0.24) : "transparent"
    hoverBorder: CorvaneTheme.faded(NativeSettingsPalette.accent, 0.3)
    borderWidth: 0.8
    shadowColor: active ? CorvaneTheme.shadowColor : "transparent"
    shadowRadius: active ? 4 : 0
    shadowY: active ? 2 : 0
    leftPadding: 14
    rightPadding: 14
    implicitHeight: 34
    implicitWidth: Math.max(126, contentItem.implicitWidth + leftPadding + rightPadding)
    contentItem: RowLayout {
        spacing: 6
        SymbolImage {
            name: button.symbol
            color: label.color
            font.pixelSize: 13
        }
        Text {
            id: label
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            color: button.active ? NativeSettingsPalette.accent : CorvaneTheme.faded(NativeSettingsPalette.text, 0.72)
            font.pixelSize: 12
            font.weight: button.active ? Font.DemiBold : Font.Medium
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
