import QtQuick
import Nimbrel

// A system symbol drawn like text, as a glyph of the icon font.
Text {
    id: symbol
    property string name

    FontLoader {
        id: iconFont
        source: SystemSymbols.fontUrl
    }

    text: SystemSymbols.glyph(name)
    textFormat: Text.PlainText
    font.family: iconFont.name
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
