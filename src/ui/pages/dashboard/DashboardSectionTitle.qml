import QtQuick
import QtQuick.Layouts
import Nimbrel

// A card heading with its symbol; the caller passes the Chinese source text.
RowLayout {
    id: title
    property string text
    property string icon
    spacing: 9
    SymbolImage {
        name: title.icon
        color: CorvaneTheme.accent
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
    Text {
        text: qsTr(title.text)
        textFormat: Text.PlainText
        color: CorvaneTheme.text
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
}
