import QtQuick
import QtQuick.Layouts
import Nimbrel

// A titled card of the settings pages: the title and a rule, then the content.
AppCard {
    id: section
    property string title
    default property alias content: body.data
    implicitHeight: column.implicitHeight + 32
    implicitWidth: column.implicitWidth + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "sectionTitle"
                text: qsTr(section.title)
                textFormat: Text.PlainText
                color: SettingsPalette.text
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
                // The rule beside it takes only what the title leaves, never the title's own room:
                // the rule wants no width of its own, so only a card narrower than the title cuts
                // it. Nothing here reads the card's width, which is not yet known when the page
                // is first laid out (a bound that read it left the title at no width for good).
                Layout.preferredWidth: implicitWidth
                Layout.minimumWidth: 0
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: SettingsPalette.border
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 10
        }
    }
}
