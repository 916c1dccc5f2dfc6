import QtQuick
import QtQuick.Layouts
import Nimbrel

// The segmented control: an optional title and one segment per option; the segment whose value
// equals `selection` is active. A click only asks for its value (`selected`): the page decides and
// the group keeps showing whatever the page holds, so a refused choice changes nothing here.
RowLayout {
    id: group

    // The catalog key of the title; empty shows none.
    property string title
    // The page's value; read only, never written here.
    property var selection
    // [{label, value}]; labels are Chinese source texts.
    property var options: []
    property real minItemWidth: 60
    property real itemHorizontalPadding: 6
    signal selected(var value)

    spacing: 8
    implicitHeight: 32

    Text {
        objectName: "choiceGroupTitle"
        visible: group.title !== ""
        text: qsTr(group.title)
        textFormat: Text.PlainText
        color: CorvaneTheme.muted
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Layout.alignment: Qt.AlignVCenter
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 32
        Layout.preferredWidth: strip.implicitWidth + 6
        radius: 8
        color: Qt.rgba(238 / 255, 239 / 255, 242 / 255, 1)
        border.width: 0.7
        border.color: CorvaneTheme.faded(CorvaneTheme.border, 0.55)
        RowLayout {
            id: strip
            anchors.fill: parent
            anchors.margins: 3
            spacing: 2
            Repeater {
                model: group.options
                SegmentedChoiceButtonStyle {
                    required property var modelData
                    objectName: "choice-" + modelData.label
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    text: qsTr(modelData.label)
                    active: group.selection === modelData.value
                    minItemWidth: group.minItemWidth
                    labelPadding: DesignRules.segmentPadding(group.itemHorizontalPadding)
                    onClicked: group.selected(modelData.value)
                }
            }
        }
    }
}
