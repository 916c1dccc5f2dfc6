import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// A row of the settings dialog: its label, then minus, the value with its unit, plus. The
// preferences decide what the buttons do and when they are disabled; each click moves by one.
RowLayout {
    id: row

    property QtObject preferences
    property string label
    property int value
    property int lower
    property int upper
    // The caller's own text, shown as given.
    property string unit: "秒"
    signal edited(int value)

    Layout.fillWidth: true
    Layout.topMargin: 10
    Layout.bottomMargin: 10
    spacing: 0

    component StepButton: Button {
        id: step
        property string symbol
        implicitWidth: 24
        implicitHeight: 24
        padding: 0
        focusPolicy: Qt.NoFocus
        background: Rectangle {
            radius: 7
            color: CorvaneTheme.background
        }
        contentItem: SymbolImage {
            name: step.symbol
            font.pixelSize: 14
            color: step.enabled ? CorvaneTheme.text : CorvaneTheme.faded(CorvaneTheme.muted, 0.45)
        }
    }

    Text {
        text: qsTr(row.label)
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: CorvaneTheme.text
    }
    Item { Layout.fillWidth: true }
    RowLayout {
        spacing: 8
        StepButton {
            objectName: "stepDown"
            symbol: "minus"
            enabled: !!row.preferences && row.preferences.canStepDown(row.value, row.lower)
            Accessible.name: "-"
            onClicked: row.edited(row.preferences.stepDown(row.value, row.lower))
        }
        Text {
            objectName: "stepperValue"
            Layout.preferredWidth: 72
            horizontalAlignment: Text.AlignHCenter
            text: LivePageControls.stepperValueText(row.value, qsTr(row.unit))
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: CorvaneTheme.text
        }
        StepButton {
            objectName: "stepUp"
            symbol: "plus"
            enabled: !!row.preferences && row.preferences.canStepUp(row.value, row.upper)
            Accessible.name: "+"
            onClicked: row.edited(row.preferences.stepUp(row.value, row.upper))
        }
    }
}
