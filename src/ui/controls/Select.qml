import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The drop-down select: an optional title and a pop-up of options. Picking an item only asks for
// its value (`picked`); the pop-up keeps showing the page's `selection`, so a refused pick goes
// back to it. A selection no option matches shows the first option.
RowLayout {
    id: select

    // The catalog key of the title; empty shows none.
    property string title
    // The page's value; read only, never written here.
    property var selection
    // [{label, value}]; labels are shown as given (already translated).
    property var options: []
    readonly property string selectedLabel: DesignRules.selectedLabel(options, selection)
    signal picked(var value)

    spacing: 8
    implicitHeight: 32
    Accessible.name: title === "" ? selectedLabel : title + " " + selectedLabel

    Text {
        visible: select.title !== ""
        text: qsTr(select.title)
        textFormat: Text.PlainText
        color: CorvaneTheme.muted
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Layout.alignment: Qt.AlignVCenter
    }
    ComboBox {
        id: popup
        delegate: PlainComboOption { combo: popup }
        objectName: "selectPopUp"
        Layout.fillWidth: true
        Layout.preferredHeight: 26
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: 12
        font.weight: Font.Medium
        // Tab reaches it, a click leaves the keyboard where it was; Space opens the list, the
        // arrow keys pick.
        focusPolicy: Qt.TabFocus
        textRole: "label"
        model: select.options
        currentIndex: shownIndex
        readonly property int shownIndex: DesignRules.selectedIndex(select.options, select.selection)
        // New options (their labels in another language) move the pop-up to its first item, and the
        // page's value is unchanged, so nothing would move it back: the picker said "All levels"
        // while the list stayed filtered. Show the page's value again.
        onModelChanged: currentIndex = Qt.binding(() => popup.shownIndex)
        onActivated: (index) => {
            if (index >= 0 && index < select.options.length)
                select.picked(select.options[index].value)
            // The pop-up moved itself to the picked item; show the page's value again, whatever
            // the page made of the pick.
            currentIndex = Qt.binding(() => popup.shownIndex)
        }
        // A slim chevron and tight padding: the style's own indicator left no room for the value in
        // the narrow page-size pickers (54 wide).
        leftPadding: 8
        rightPadding: 20
        contentItem: Text {
            text: popup.displayText
            textFormat: Text.PlainText
            font: popup.font
            color: CorvaneTheme.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        indicator: SymbolImage {
            x: popup.width - width - 6
            y: (popup.height - height) / 2
            name: "chevron.down"
            color: CorvaneTheme.muted
            font.pixelSize: 10
        }
        background: Rectangle {
            radius: 6
            color: popup.hovered ? CorvaneTheme.controlHover : CorvaneTheme.surface
            border.width: 1
            border.color: CorvaneTheme.border
            Rectangle {
                objectName: "selectFocusRing"
                anchors.fill: parent
                anchors.margins: -3
                visible: popup.visualFocus
                radius: 9
                color: "transparent"
                border.width: 2
                border.color: CorvaneTheme.accent
            }
        }
    }
}
