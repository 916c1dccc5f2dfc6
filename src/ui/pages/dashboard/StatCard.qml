import QtQuick
import QtQuick.Layouts
import Nimbrel

// One figure of the statistics grid; a click opens the page behind it.
HoverButtonChrome {
    id: card
    property string title
    property string value
    property string symbol

    radius: 14
    normalBackground: CorvaneTheme.surface
    hoverBackground: CorvaneTheme.controlHover
    pressedBackground: CorvaneTheme.controlHover
    normalBorder: CorvaneTheme.border
    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.36)
    borderWidth: 0.7
    shadowColor: CorvaneTheme.shadowColor
    shadowRadius: 5
    shadowY: 2
    padding: 18
    implicitHeight: Math.max(108, row.implicitHeight + 36)

    contentItem: RowLayout {
        id: row
        spacing: 14
        Rectangle {
            Layout.preferredWidth: 58
            Layout.preferredHeight: 58
            radius: 14
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: CorvaneTheme.accentSoft }
                GradientStop { position: 1; color: CorvaneTheme.surface }
            }
            SymbolImage {
                anchors.centerIn: parent
                name: card.symbol
                color: CorvaneTheme.accent
                font.pixelSize: 22
            }
        }
        ColumnLayout {
            spacing: 4
            Text {
                objectName: "statValue"
                text: card.value
                textFormat: Text.PlainText
                color: CorvaneTheme.text
                font.pixelSize: 24
                font.bold: true
            }
            Text {
                text: qsTr(card.title)
                textFormat: Text.PlainText
                color: CorvaneTheme.muted
                font.pixelSize: 13
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
