import QtQuick
import Nimbrel

// A label's picture: a white label of the given size on the grouped background, every element
// drawn read-only as the printer draws it (the settings room cards use the same view), turned half
// a turn when the layout prints upside down. Sizes come from the print configuration.
Rectangle {
    id: thumbnail

    property real labelWidth: 0
    property real labelHeight: 0
    // The layout as the room prints it; the view turns it by its own rotation.
    property var layout
    property bool showsLabel: true
    property real labelRadius: 4
    property real strokeWidth: 1

    color: CorvaneTheme.groupedBackground
    border.color: CorvaneTheme.border
    border.width: strokeWidth
    clip: true

    Rectangle {
        objectName: "labelPicture"
        visible: thumbnail.showsLabel
        anchors.centerIn: parent
        width: thumbnail.labelWidth
        height: thumbnail.labelHeight
        radius: thumbnail.labelRadius
        color: "white"
        clip: true
        TagLabelView {
            objectName: "thumbnailArtwork"
            anchors.fill: parent
            enabled: false
            layout: thumbnail.layout
        }
    }
    Text {
        visible: !thumbnail.showsLabel
        anchors.centerIn: parent
        text: qsTr("未配置")
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: CorvaneTheme.muted
    }
}
