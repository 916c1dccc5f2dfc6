import QtQuick
import Nimbrel

// A system symbol drawn like text, as a glyph of the icon font.
Text {
    id: symbol
    property string name

    text: SystemSymbols.glyph(name)
    textFormat: Text.PlainText
    font.family: SystemSymbols.fontFamily
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
