import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// A row of the settings dialog: its label, then minus, the value with its unit, plus. The
// preferences decide what the buttons do and when they are disabled.
RowLayout {
    id: row

    property QtObject preferences
    property string label
    property int value
    property int lower
    property int upper
    property string unit: "秒"
    signal edited(int value)

    Layout.fillWidth: true
    Layout.topMargin: 10
    Layout.bottomMargin: 10
    spacing: 8

    Text {
        text: qsTr(row.label)
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: CorvaneTheme.text
    }
    Item { Layout.fillWidth: true }
    AccentOutlineButtonStyle {
        objectName: "stepDown"
        text: "−"
        implicitHeight: 26
        leftPadding: 10
        rightPadding: 10
        enabled: !!row.preferences && row.preferences.canStepDown(row.value, row.lower)
        onClicked: row.edited(row.preferences.stepDown(row.value, row.lower))
    }
    Text {
        objectName: "stepperValue"
        text: row.value + " " + qsTr(row.unit)
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: CorvaneTheme.text
    }
    AccentOutlineButtonStyle {
        objectName: "stepUp"
        text: "+"
        implicitHeight: 26
        leftPadding: 10
        rightPadding: 10
        enabled: !!row.preferences && row.preferences.canStepUp(row.value, row.upper)
        onClicked: row.edited(row.preferences.stepUp(row.value, row.upper))
    }
}
