import QtQuick
import QtQuick.Layouts
import Nimbrel

// The full-width accent add button under a list.
HoverButtonChrome {
    id: button
    property string symbol: "plus"
    radius: 10
    normalBackground: SettingsPalette.accent
    hoverBackground: CorvaneTheme.accentDark
    pressedBackground: CorvaneTheme.accentDark
    shadowColor: CorvaneTheme.accentShadow
    shadowRadius: 6
    shadowY: 3
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    contentItem: RowLayout {
        spacing: 6
        Item { Layout.fillWidth: true }
        SymbolImage {
            name: button.symbol
            color: "white"
            font.pixelSize: 14
        }
        Text {
            Layout.maximumWidth: button.availableWidth - 26
            text: button.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            elide: Text.ElideRight
        }
        Item { Layout.fillWidth: true }
    }
}
