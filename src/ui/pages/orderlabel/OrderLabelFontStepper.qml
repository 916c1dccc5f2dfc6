import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// A font size held in micrometres, stepped by 0.1 mm between 1 and 30 mm.
RowLayout {
    id: stepper
    property string title
    property var valueUm: 3000
    signal stepped(var micrometres)

    objectName: "order-font-size-" + title
    spacing: 5
    // The title takes the space the value and buttons leave.
    Text {
        text: qsTr(stepper.title)
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: CorvaneTheme.text
        Layout.fillWidth: true
        elide: Text.ElideRight
    }
    Text {
        text: OrderLabelLengths.millimetreText(stepper.valueUm)
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: CorvaneTheme.text
    }
    Text {
        text: "mm"
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: CorvaneTheme.muted
    }
    Repeater {
        model: [-1, 1]
        ToolButton {
            required property int modelData
            implicitWidth: 24
            implicitHeight: 24
            // The sign's line is taller than the default padding leaves in 24 (19 in the screen's font).
            padding: 2
            text: modelData < 0 ? "−" : "+"
            font.pixelSize: 13
            onClicked: stepper.stepped(OrderLabelLengths.stepFont(stepper.valueUm, modelData))
        }
    }
}
