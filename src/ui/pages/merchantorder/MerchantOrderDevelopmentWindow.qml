import QtQuick
import QtQuick.Window
import Nimbrel

// The merchant order page in a window of its own, for development builds. Closing the window
// leaves the page (monitoring stops); the page and its model stay for the next opening. The
// window shows the application's toasts and questions itself (the main window lies behind it),
// and the page's own notices, which no other window shows, below any application toast.
Window {
    id: window
    property AppState appState
    property PageActivationState activation

    visible: true
    width: 1320
    height: 860
    title: "Nimbrel · " + qsTr("订单打印")
    color: CorvaneTheme.background
    onClosing: window.activation.isActive = false

    MerchantOrderPrintView {
        id: page
        anchors.fill: parent
        appState: window.appState
        activation: window.activation
        // The shell's settings cannot show the order label templates: their editor's window can.
        onTemplateManagementRequested: OrderLabelDevelopmentHook.openEditor(window.appState)
    }
    AppToastOverlay {
        id: applicationToasts
        anchors.fill: parent
    }
    AppToastOverlay {
        objectName: "pageNoticeOverlay"
        anchors.fill: parent
        center: page.notices
        topInset: applicationToasts.occupiedHeight
    }
    AppConfirmationOverlay {
        anchors.fill: parent
    }
}
