import QtQuick
import QtQuick.Controls
import Nimbrel

// Keeps a busy list where the merchant put it. At its newest row the list follows each new one;
// scrolled away from it (or held for the caller's own reasons) it stays put, and this button says
// how many rows came meanwhile; a click brings the newest back into view. A row moving under the
// pointer between aiming and clicking hits the neighbour, and a record being read must not slide
// away. The view keeps the rows in view in place as rows come elsewhere; this only decides when
// to move to the newest.
Button {
    id: control
    property ListView view: null
    // Its scroll bar: a drag of it ends no movement of the list.
    property ScrollBar bar: null
    // The newest row is the first (else the last).
    property bool newestFirst: false
    // Follows only while its page is shown.
    property bool active: true
    // The caller's own reasons to hold still (the pointer over the list, a row pressed).
    property bool holding: false
    property bool scrolledAway: false
    // Rows that came while the list held still.
    property int unseen: 0
    readonly property bool held: holding || scrolledAway || (view !== null && view.moving)
    // "1 new …" and "{0} new …", translated.
    property string oneText
    property string manyText

    visible: unseen > 0
    text: unseen === 1 ? oneText : manyText.replace("{0}", unseen)

    function atNewest() {
        return newestFirst ? view.atYBeginning : view.atYEnd
    }
    function positionAtNewest() {
        if (newestFirst)
            view.positionViewAtBeginning()
        else
            view.positionViewAtEnd()
    }
    // Called once the view has laid the change out: from inside the count change the move is lost.
    function follow() {
        if (view === null || !active || held)
            return
        positionAtNewest()
        unseen = 0
    }
    function backToNewest() {
        scrolledAway = false
        unseen = 0
        positionAtNewest()
    }
    // Where a scroll came to rest: away from the newest row, or back at it.
    function settle() {
        scrolledAway = !atNewest()
    }

    onClicked: backToNewest()
    onHeldChanged: {
        if (!held)
            Qt.callLater(follow)
    }
    Connections {
        target: control.view
        function onMovementEnded() { control.settle() }
        // Scrolled away from the newest, the list stays there from the glide's first step, not
        // only once it ends.
        function onAtYEndChanged() {
            if (!control.newestFirst && control.view.moving && !control.view.atYEnd)
                control.scrolledAway = true
        }
        function onAtYBeginningChanged() {
            if (control.newestFirst && control.view.moving && !control.view.atYBeginning)
                control.scrolledAway = true
        }
        function onCountChanged() { Qt.callLater(control.follow) }
    }
    Connections {
        target: control.bar
        function onPressedChanged() {
            if (!control.bar.pressed)
                control.settle()
        }
    }
    Connections {
        target: control.view ? control.view.model : null
        ignoreUnknownSignals: true
        // A full list takes a new row in as its oldest goes: its count stays the same.
        function onRowsInserted(parent, first, last) {
            if (control.held && control.active)
                control.unseen += last - first + 1
            else
                Qt.callLater(control.follow)
        }
        function onModelReset() {
            control.scrolledAway = false
            control.unseen = 0
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 28
        radius: height / 2
        color: control.hovered ? CorvaneTheme.accentDark : CorvaneTheme.accent
    }
    leftPadding: 14
    rightPadding: 14
}
