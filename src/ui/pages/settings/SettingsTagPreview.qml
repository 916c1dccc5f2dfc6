import QtQuick
import Nimbrel

// A tag template's fitted preview: the white label on the grouped background, each element
// drawn read-only at its place as it prints, upside down when the layout prints turned.
Rectangle {
    id: preview
    property var card: ({})
    color: CorvaneTheme.groupedBackground
    radius: 6
    border.width: 0.7
    border.color: SettingsPalette.border
    clip: true
    Rectangle {
        objectName: "tagPreviewLabel"
        anchors.centerIn: parent
        width: preview.card.labelWidth || 0
        height: preview.card.labelHeight || 0
        radius: 4
        color: "white"
        border.width: 0.8
        border.color: SettingsPalette.border
        clip: true
        // Every element as the printer draws it, turned with the label.
        TagLabelView {
            objectName: "tagPreviewArtwork"
            anchors.fill: parent
            enabled: false
            layout: preview.card.layout
        }
    }
}
