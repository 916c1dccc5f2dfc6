import QtQuick
import QtQuick.Window
import Nimbrel

// The development window of the order label editor.
Window {
    id: window
    property OrderLabelEditorModel model

    visible: true
    width: 1280
    height: 820
    title: "Nimbrel · " + qsTr("订单标签模板")
    color: CorvaneTheme.groupedBackground

    OrderLabelEditorView {
        anchors.fill: parent
        model: window.model
    }
    AppToastOverlay {
        anchors.fill: parent
    }
    AppConfirmationOverlay {
        anchors.fill: parent
    }
}
