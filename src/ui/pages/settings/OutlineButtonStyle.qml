import QtQuick
import Nimbrel

// The bordered secondary button of the settings pages; `symbol` draws an icon instead of text.
HoverButtonChrome {
    id: button
    property string symbol
    radius: 10
    normalBackground: SettingsPalette.surface
    hoverBackground: CorvaneTheme.controlHover
    pressedBackground: SettingsPalette.accentSoft
    normalBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.3)
    hoverBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.55)
    borderWidth: 1
    leftPadding: 13
    rightPadding: 13
    topPadding: 7
    bottomPadding: 7
    contentItem: Item {
        implicitWidth: button.symbol !== "" ? 14 : label.implicitWidth
        implicitHeight: button.symbol !== "" ? 20 : label.implicitHeight
        SymbolImage {
            anchors.centerIn: parent
            visible: button.symbol !== ""
            name: button.symbol
            color: SettingsPalette.accent
            font.pixelSize: 14
        }
        Text {
            id: label
            anchors.fill: parent
            visible: button.symbol === ""
            text: button.text
            textFormat: Text.PlainText
            color: SettingsPalette.accent
            font.pixelSize: 12
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 9
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
