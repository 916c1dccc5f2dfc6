import QtQuick
import QtQuick.Controls
import Nimbrel

// A table that gets the full width but never less than its minimum, and scrolls sideways below it.
Item {
    id: table

    property real minimumWidth: 600
    property real minHeight: 120
    // Laid out at this width by the content.
    readonly property real layoutWidth: DesignRules.adaptiveTableWidth(width, minimumWidth)
    default property alias content: holder.data

    implicitHeight: Math.max(minHeight, holder.childrenRect.height)

    Flickable {
        anchors.fill: parent
        contentWidth: table.layoutWidth
        contentHeight: holder.childrenRect.height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar {
            policy: DesignRules.adaptiveTableShowsIndicator(table.width, table.minimumWidth) ? ScrollBar.AlwaysOn
                                                                                            : ScrollBar.AlwaysOff
        }
        Item {
            id: holder
            width: table.layoutWidth
        }
    }
}
