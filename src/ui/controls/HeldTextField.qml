import QtQuick
import QtQuick.Controls
import Nimbrel

// A field showing a value that the page holds and that the merchant edits as text, read when
// they are done (on leaving, on Return, and before any save or print through EditCommit). Live
// data republishes a page's state many times a minute; the field only takes the held text while
// nothing typed is pending, so a refresh never puts back the old value under the merchant's
// hands and the print then takes what was typed.
TextField {
    id: field
    // The held value as text (a binding to the page's state).
    property string heldText
    // Something was typed since the last commit.
    property bool edited: false
    // Asked with the typed text when the merchant is done.
    signal committed(string text)

    // Typed and not yet committed, so not in force: what prints meanwhile is the held value. The
    // field is ringed until Return, leaving it, or a print takes the entry.
    readonly property bool pending: edited && text !== heldText

    Rectangle {
        objectName: "pendingMark"
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: CorvaneTheme.accentDark
        visible: field.pending
    }

    Component.onCompleted: text = heldText
    onHeldTextChanged: if (!edited) text = heldText
    onTextEdited: edited = true

    function commitEdit() {
        if (edited) {
            edited = false
            committed(text)
        }
        // The held value, as the page kept or corrected it (an entry it refused puts back the old).
        text = heldText
    }
    onEditingFinished: commitEdit()
    onActiveFocusChanged: if (!activeFocus) commitEdit()
}
