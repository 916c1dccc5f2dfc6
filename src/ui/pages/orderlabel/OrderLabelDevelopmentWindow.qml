import QtQuick
import QtQuick.Window
import Nimbrel

// The development window of the order label editor or, given a picker, of the template picker.
Window {
    id: window
    property OrderLabelEditorModel model
    property OrderLabelTemplatePickerModel picker

    visible: true
    width: picker ? 760 : 1280
    height: picker ? 600 : 820
    title: "Nimbrel · order label"
    color: CorvaneTheme.groupedBackground

    Loader {
        anchors.fill: parent
        anchors.margins: window.picker ? 20 : 0
        sourceComponent: window.picker ? pickerView : editorView
    }
    Component {
        id: editorView
        OrderLabelEditorView {
            model: window.model
        }
    }
    Component {
        id: pickerView
        OrderLabelTemplatePickerView {
            picker: window.picker
            onCloseRequested: window.close()
        }
    }
    AppToastOverlay {
        anchors.fill: parent
    }
    AppConfirmationOverlay {
        anchors.fill: parent
    }
}
