import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// A length held in micrometres, edited in millimetres. What the typed text stores is decided by
// OrderLabelLengths; the field only reports it (`committed`) and shows the held value again.
RowLayout {
    id: field
    property string title
    property var valueUm: 0
    // Fields stacked one above the other give their titles one width, so their boxes line up.
    property real titleWidth: -1
    readonly property real naturalTitleWidth: caption.implicitWidth
    // Said while the length an entry was limited to is the one held (the host shows it).
    readonly property string limitNote: limitedNote !== "" && valueUm === limitedUm ? limitedNote : ""
    property string limitedNote: ""
    property var limitedUm
    // A page side: kept to the sides the print takes, and a limited entry is told.
    property bool pageSide: false
    signal committed(var micrometres)

    spacing: 5
    Text {
        id: caption
        text: qsTr(field.title)
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: CorvaneTheme.text
        Layout.preferredWidth: field.titleWidth >= 0 ? field.titleWidth : Math.min(implicitWidth, 64)
        elide: Text.ElideRight
    }
    TextField {
        id: input
        objectName: "mmField-" + field.title
        Layout.fillWidth: true
        Layout.minimumWidth: 48
        implicitWidth: 64
        implicitHeight: 26
        leftPadding: 6
        rightPadding: 6
        font.pixelSize: 12
        placeholderText: qsTr(field.title)
        text: OrderLabelLengths.millimetreText(field.valueUm)
        background: Rectangle {
            radius: 5
            color: CorvaneTheme.surface
            border.width: 1
            border.color: input.activeFocus ? CorvaneTheme.accent : CorvaneTheme.border
        }
        // Also asked before any save, test print or leave (EditCommit), so they take what was typed.
        function commitEdit() {
            const stored = OrderLabelLengths.micrometres(text, field.pageSide)
            if (stored !== undefined) {
                // Leaving the field commits the limited length it shows again: the note stays.
                const note = field.pageSide ? OrderLabelLengths.pageSideNote(text) : ""
                if (note !== "" || stored !== field.limitedUm) {
                    field.limitedNote = note
                    field.limitedUm = stored
                }
                field.committed(stored)
            }
            text = Qt.binding(() => OrderLabelLengths.millimetreText(field.valueUm))
        }
        onAccepted: commitEdit()
        onActiveFocusChanged: if (!activeFocus) commitEdit()
    }
    Text {
        text: "mm"
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: CorvaneTheme.muted
    }
}
