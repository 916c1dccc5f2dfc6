import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// One manual print content mode: a click anywhere selects it, the question mark only opens its
// description. The caller passes the selection back in.
Item {
    id: option
    property string mode
    property string title
    property string description
    property bool isSelected: false
    readonly property bool isHovered: hover.hovered
    signal selected(string mode)

    // Wide enough for the whole title beside the help button, in every language.
    implicitWidth: Math.max(112, Math.ceil(titleWidth.advanceWidth) + 1 + 4 + 18 + 16)
    implicitHeight: 26

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    Rectangle {
        anchors.fill: parent
        radius: 7
        color: option.isSelected ? CorvaneTheme.surface : (option.isHovered ? CorvaneTheme.rowHover : "transparent")
        border.width: 0.8
        border.color: option.isSelected ? CorvaneTheme.faded(CorvaneTheme.accent, 0.3) : "transparent"
    }
    AbstractButton {
        objectName: "modeSelectArea"
        anchors.fill: parent
        Accessible.name: qsTr(option.title)
        Accessible.checked: option.isSelected
        onClicked: option.selected(option.mode)
    }
    // The title takes what the help button leaves: it shrinks to 75 % of its size, then truncates.
    TextMetrics {
        id: titleWidth
        font.pixelSize: 12
        font.weight: Font.DemiBold
        text: qsTr(option.title)
    }
    RowLayout {
        anchors.centerIn: parent
        width: Math.min(Math.ceil(titleWidth.advanceWidth) + 1 + 4 + 18, option.width - 8)
        spacing: 4
        Text {
            objectName: "modeTitle"
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(titleWidth.advanceWidth) + 1
            Layout.alignment: Qt.AlignVCenter
            text: qsTr(option.title)
            textFormat: Text.PlainText
            color: option.isSelected ? CorvaneTheme.accent : CorvaneTheme.text
            font.pixelSize: 12
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 9
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        AbstractButton {
            id: help
            objectName: "modeHelpButton"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            // The help text with the translated title in its place, looked up as one text.
            readonly property string helpText: qsTr("查看{0}说明").replace("{0}", qsTr(option.title))
            PlainToolTip.visible: hovered && !popup.visible
            PlainToolTip.text: helpText
            Accessible.name: helpText
            contentItem: SymbolImage {
                name: "questionmark.circle"
                color: option.isSelected ? CorvaneTheme.accent : CorvaneTheme.text
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Item {}
            onClicked: popup.open()
            Popup {
                id: popup
                objectName: "modeHelpPopover"
                // A question or sheet showing in the window closes it: it would lie above them.
                ModalLayer.onCoveredChanged: if (ModalLayer.covered) close()
                y: help.height + 4
                width: 230
                // Pushed back inside the window near its right edge.
                margins: 12
                padding: 14
                background: Rectangle { color: CorvaneTheme.surface; radius: 8; border.color: CorvaneTheme.border }
                contentItem: Column {
                    spacing: 6
                    Text {
                        text: qsTr(option.title)
                        textFormat: Text.PlainText
                        color: CorvaneTheme.text
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: 202
                        text: qsTr(option.description)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: CorvaneTheme.faded(CorvaneTheme.text, 0.78)
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
