import QtQuick
import Nimbrel

// The card-shaped bar holding a list page's filters and actions on one line.
AppCard {
    id: filterBar
    default property alias content: controls.content

    cornerRadius: 12
    implicitHeight: Math.max(58, controls.implicitHeight + 24)

    SingleLineControlBar {
        id: controls
        anchors.fill: parent
        anchors.margins: 12
        controlHeight: 34
    }
}
