import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The middle of a dialog: a column that asks for its whole height and scrolls when the modal card
// gives it less, so the dialog's title above and its buttons below stay in view. Put it in the
// dialog's column with `Layout.fillHeight`; what it holds lays out as in a ColumnLayout.
Flickable {
    id: area
    objectName: "modalScrollArea"
    default property alias content: column.data
    property real padding: 0
    property alias spacing: column.spacing

    readonly property bool scrolls: contentHeight > height + 1
    Layout.fillWidth: true
    Layout.fillHeight: true
    // Always a few lines of it, whatever the window.
    Layout.minimumHeight: Math.min(implicitHeight, 96)
    implicitHeight: contentHeight
    implicitWidth: column.implicitWidth + 2 * padding
    contentWidth: width
    contentHeight: column.implicitHeight + 2 * padding
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: area.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

    ColumnLayout {
        id: column
        x: area.padding
        y: area.padding
        // Clear of the scroll bar: it lies in the padding, or in a gutter of its own.
        width: area.width - 2 * area.padding - (area.padding < 10 ? 10 : 0)
    }
}
