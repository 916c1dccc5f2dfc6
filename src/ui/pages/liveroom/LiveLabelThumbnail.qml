import QtQuick
import Nimbrel

// A label's picture: a white label of the given size on the grouped background, with each
// element's value at its place, turned half a turn when the layout prints upside down. Sizes and
// places come from the print configuration.
Rectangle {
    id: thumbnail

    property real labelWidth: 0
    property real labelHeight: 0
    property bool rotated: false
    property var elements: []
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
        Item {
            anchors.fill: parent
            rotation: thumbnail.rotated ? 180 : 0
            enabled: false
            Repeater {
                model: thumbnail.elements
                Text {
                    id: elementText
                    required property var modelData
                    objectName: "thumbnailElement"
                    x: modelData.x
                    y: modelData.y
                    text: modelData.text
                    textFormat: Text.PlainText
                    font.pixelSize: modelData.fontSize
                    font.bold: modelData.bold
                    color: "black"
                    transform: Scale {
                        origin.x: elementText.width / 2
                        xScale: elementText.modelData.mirrored ? -1 : 1
                    }
                }
            }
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
