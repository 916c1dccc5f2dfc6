import QtQuick
import Nimbrel

// A capsule label in one colour on a faint fill of it, with an optional dot.
Rectangle {
    id: pill
    property string title
    property color tone: CorvaneTheme.accent
    property bool showsDot: false

    readonly property real dotSpace: showsDot ? 6 + 5 : 0
    // The title's natural width: the wrapped label's own would feed back into the layout.
    TextMetrics {
        id: natural
        font: label.font
        text: label.text
    }
    // The text as laid out on one line: its shaped width can exceed the metrics' advance by a
    // fraction, and a label given only the advance broke its last letter onto a line of its own.
    Text {
        id: oneLine
        visible: false
        font: label.font
        text: label.text
        textFormat: Text.PlainText
    }
    implicitWidth: Math.ceil(Math.max(natural.advanceWidth, oneLine.implicitWidth)) + dotSpace + 20
    implicitHeight: label.implicitHeight + 10
    // A capsule on one line; a long reason (a missing browser says what to install) wraps whole
    // words onto more lines in a rounded box rather than being cut.
    radius: Math.min(height / 2, (natural.height + 10) / 2)
    color: CorvaneTheme.faded(pill.tone, 0.12)
    Rectangle {
        visible: pill.showsDot
        x: 10
        width: 6
        height: 6
        radius: 3
        color: pill.tone
        y: (natural.height + 10 - height) / 2
    }
    Text {
        id: label
        objectName: "pillTitle"
        x: 10 + pill.dotSpace
        width: Math.max(0, pill.width - 20 - pill.dotSpace)
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr(pill.title)
        textFormat: Text.PlainText
        color: pill.tone
        font.pixelSize: 12
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
}
