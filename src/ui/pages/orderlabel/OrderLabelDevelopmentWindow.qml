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
    title: "Nimbrel · order label"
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
