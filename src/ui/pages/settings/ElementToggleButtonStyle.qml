import QtQuick
import QtQuick.Layouts
import Nimbrel

// The bold and mirror toggles of the tag element editor: filled accent while on, a check after
// the label.
HoverButtonChrome {
    id: button
    property bool active: false
    property string symbol
    radius: 7
    normalBackground: active ? SettingsPalette.accent : Qt.rgba(238 / 255, 238 / 255, 239 / 255, 1)
    hoverBackground: normalBackground
    pressedBackground: active ? CorvaneTheme.accentDark : SettingsPalette.accentSoft
    normalBorder: active ? SettingsPalette.accent : SettingsPalette.border
    hoverBorder: normalBorder
    borderWidth: 1
    shadowColor: active ? CorvaneTheme.faded(CorvaneTheme.accentShadow, 0.65) : "transparent"
    shadowRadius: 3
    shadowY: 1
    leftPadding: 10
    rightPadding: 10
    implicitWidth: Math.max(76, row.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(28, row.implicitHeight + 8)
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 5
            SymbolImage {
                name: button.symbol
                color: button.active ? "white" : SettingsPalette.text
                font.pixelSize: 11
            }
            Text {
                text: button.text
                textFormat: Text.PlainText
                color: button.active ? "white" : SettingsPalette.text
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            SymbolImage {
                objectName: "toggleCheck"
                visible: button.active
                name: "checkmark.circle.fill"
                color: "white"
                font.pixelSize: 11
            }
        }
    }
}
