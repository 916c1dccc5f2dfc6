import QtQuick
import QtQuick.Layouts
import Nimbrel

// One tab of the settings strip: its symbol and title; white with an accent outline when active.
// Compact, where the strip cannot hold every tab at full size, it keeps only its title, tightly.
HoverButtonChrome {
    id: button
    property bool active: false
    property string symbol
    property bool compact: false
    // The width at full size, whatever the tab's state: the strip decides from it whether to be compact.
    readonly property real fullWidth: Math.max(126, symbolImage.implicitWidth + 6 + fullTitle.advanceWidth + 28)
    radius: 9
    normalBackground: active ? SettingsPalette.surface : "transparent"
    hoverBackground: active ? CorvaneTheme.activeHover : CorvaneTheme.controlHover
    pressedBackground: SettingsPalette.accentSoft
    normalBorder: active ? CorvaneTheme.faded(SettingsPalette.accent, 0.24) : "transparent"
    hoverBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.3)
    borderWidth: 0.8
    shadowColor: active ? CorvaneTheme.shadowColor : "transparent"
    shadowRadius: active ? 4 : 0
    shadowY: active ? 2 : 0
    leftPadding: compact ? 8 : 14
    rightPadding: compact ? 8 : 14
    implicitHeight: 34
    // The laid-out title can be a pixel wider than its advance (the screen's CJK face rounds up).
    implicitWidth: compact ? Math.ceil(fullTitle.advanceWidth) + 2 + leftPadding + rightPadding
                           : Math.max(126, contentItem.implicitWidth + leftPadding + rightPadding)
    // Measured in the active weight, the wider one, so that choosing a tab never changes the strip.
    TextMetrics {
        id: fullTitle
        text: button.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    contentItem: RowLayout {
        spacing: 6
        SymbolImage {
            id: symbolImage
            visible: !button.compact
            name: button.symbol
            color: label.color
            font.pixelSize: 13
        }
        Text {
            id: label
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            color: button.active ? SettingsPalette.accent : CorvaneTheme.faded(SettingsPalette.text, 0.72)
            font.pixelSize: 12
            font.weight: button.active ? Font.DemiBold : Font.Medium
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
