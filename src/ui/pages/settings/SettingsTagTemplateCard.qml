import QtQuick
import QtQuick.Layouts
import Nimbrel

// One tag template card: its preview over its name and size; `selected` carries the corner mark.
// Tab reaches it and Space or Return chooses it, as a click does.
HoverRow {
    id: tile
    objectName: "tagTemplateCard"
    property var item: ({})
    property bool selected: false
    property real previewWidth: 156
    property real frameHeight: 80
    signal chosen()
    choosable: true
    onActivated: tile.chosen()
    Accessible.role: Accessible.Button
    Accessible.name: tagCardName.text
    radius: 11
    active: selected
    normalBackground: SettingsPalette.surface
    activeBackground: CorvaneTheme.accentSoft
    hoverBackground: CorvaneTheme.rowHover
    activeHoverBackground: CorvaneTheme.activeHover
    normalBorder: SettingsPalette.border
    activeBorder: SettingsPalette.accent
    hoverBorder: CorvaneTheme.faded(SettingsPalette.accent, 0.55)
    borderWidth: selected ? 2 : 1
    implicitWidth: previewWidth + 20
    implicitHeight: column.implicitHeight + 20
    property bool fitCard: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        SettingsTagPreview {
            Layout.preferredWidth: tile.previewWidth
            Layout.preferredHeight: tile.frameHeight
            card: tile.item
        }
        Text {
            id: tagCardName
            objectName: "tagCardName"
            Layout.fillWidth: true
            // A missing name is looked up; the merchant's own is shown as written.
            text: tile.item.unnamed ? qsTr(tile.item.name) : (tile.item.name || "")
            textFormat: Text.PlainText
            color: SettingsPalette.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            Layout.fillWidth: true
            text: tile.item.sizeText ? tile.item.sizeText + " · " + tile.item.instruction : ""
            textFormat: Text.PlainText
            color: SettingsPalette.muted
            font.pixelSize: 11
            elide: Text.ElideRight
        }
    }
    SettingsCornerMark {
        visible: tile.selected
        size: 38
    }
    TapHandler {
        onTapped: tile.chosen()
    }
}
