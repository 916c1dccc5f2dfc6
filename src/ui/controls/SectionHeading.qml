import QtQuick
import Nimbrel

// The heading of a card or section; callers pass text that is already translated.
Text {
    textFormat: Text.PlainText
    color: CorvaneTheme.text
    font.pixelSize: 16
    font.weight: Font.DemiBold
    maximumLineCount: 1
    elide: Text.ElideRight
}
