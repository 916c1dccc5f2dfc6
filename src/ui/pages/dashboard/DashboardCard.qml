import QtQuick
import QtQuick.Layouts
import Nimbrel

// The frame of the dashboard's large cards: at least `minimumHeight` tall, content at the top.
AppCard {
    id: card
    property real minimumHeight: 400
    default property alias content: column.data
    cornerRadius: 12
    clip: true
    implicitHeight: Math.max(minimumHeight, column.implicitHeight + 32)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 14
    }
}
