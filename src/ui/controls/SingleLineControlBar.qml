import QtQuick
import QtQuick.Controls
import Nimbrel

// A row of controls that stays on one line: at least as wide as the bar with its content at the
// leading edge; when wider, it scrolls sideways with a scroll bar below the controls, and the bar
// grows by the scroll bar's thickness.
Item {
    id: bar

    property real controlHeight: 34
    // A plain property, not an alias: with one here, Qt 6.4 made the default content alias of a
    // bar wrapping this one (FilterBar) a read-only list.
    property real spacing: 12
    default property alias content: row.data
    readonly property bool overflows: DesignRules.singleLineOverflows(row.implicitWidth, width)

    implicitHeight: controlHeight + (overflows ? DesignRules.scrollerThickness : 0)

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: Math.max(row.implicitWidth, width)
        contentHeight: bar.controlHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: bar.overflows
        clip: true
        ScrollBar.horizontal: ScrollBar {
            objectName: "singleLineScrollBar"
            policy: bar.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: DesignRules.scrollerThickness
        }
        Row {
            id: row
            height: bar.controlHeight
            spacing: bar.spacing
        }
    }
}
