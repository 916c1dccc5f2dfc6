import QtQuick
import QtQuick.Window
import Nimbrel

// The development window of the order label editor. It shows the application's toasts and
// questions itself (the main window lies behind it) and the editor's own notices.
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
        id: applicationToasts
        anchors.fill: parent
    }
    // The editor's own notices, which no other window shows, below any application toast.
    AppToastOverlay {
        objectName: "editorNoticeOverlay"
        anchors.fill: parent
        center: window.model ? window.model.notices : null
        topInset: applicationToasts.occupiedHeight
    }
    AppConfirmationOverlay {
        anchors.fill: parent
    }
}
