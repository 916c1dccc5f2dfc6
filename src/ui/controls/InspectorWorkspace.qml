import QtQuick
import QtQuick.Controls
import Nimbrel

// A list on the left, the main area in the middle and an inspector on the right; in a narrow
// window the inspector moves below and the list may narrow. The whole workspace scrolls vertically.
Item {
    id: workspace

    property real sidebarWidth: 280
    property real inspectorWidth: 320
    property real minimumMainWidth: 420
    property real gap: 16
    property Component sidebar
    property Component main
    property Component inspector
    readonly property var arrangement: DesignRules.inspectorLayout(width, height, sidebarWidth, inspectorWidth,
                                                                   minimumMainWidth, gap)

    ScrollView {
        objectName: "inspectorWorkspaceScroll"
        anchors.fill: parent
        contentWidth: workspace.width
        contentHeight: column.height
        Column {
            id: column
            width: workspace.width
            spacing: workspace.gap
            Row {
                objectName: "inspectorWorkspaceRow"
                width: parent.width
                height: workspace.arrangement.rowHeight
                spacing: workspace.gap
                // Each column keeps to its own box: content taller than the row is cut, never
                // drawn over the inspector below it while the workspace scrolls.
                Loader {
                    objectName: "inspectorWorkspaceSidebar"
                    clip: true
                    width: workspace.arrangement.sidebarWidth
                    height: parent.height
                    sourceComponent: workspace.sidebar
                }
                Loader {
                    objectName: "inspectorWorkspaceMain"
                    clip: true
                    width: Math.max(0, parent.width - workspace.arrangement.sidebarWidth - workspace.gap
                                    - (workspace.arrangement.wide ? workspace.inspectorWidth + workspace.gap : 0))
                    height: parent.height
                    sourceComponent: workspace.main
                }
                Loader {
                    visible: workspace.arrangement.wide
                    width: workspace.inspectorWidth
                    height: parent.height
                    sourceComponent: workspace.arrangement.wide ? workspace.inspector : null
                }
            }
            // Below, the inspector takes the height its content asks for, so the workspace's own
            // scrolling reaches its last control instead of a nested scroller under the pointer.
            Loader {
                id: below
                objectName: "inspectorWorkspaceBelow"
                visible: !workspace.arrangement.wide
                width: parent.width
                height: Math.max(workspace.arrangement.inspectorHeight, below.item ? below.item.implicitHeight : 0)
                sourceComponent: workspace.arrangement.wide ? null : workspace.inspector
            }
        }
    }
}
