import QtQuick
import QtQuick.Controls
import Nimbrel

// One table cell: buyer and server values shown as plain text on one line, the whole value in a
// plain-text tip.
Text {
    id: cell
    property string tip
    property bool strong: false
    textFormat: Text.PlainText
    color: strong ? CorvaneTheme.text : CorvaneTheme.muted
    font.pixelSize: 12
    font.weight: strong ? Font.DemiBold : Font.Normal
    elide: Text.ElideRight
    maximumLineCount: 1
    HoverHandler { id: cellHover; enabled: cell.tip !== "" }
    PlainToolTip.visible: cell.tip !== "" && cellHover.hovered
    PlainToolTip.text: cell.tip
}
