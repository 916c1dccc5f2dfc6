import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtWebEngine

// One shop session's seller-centre page. Closing only hides the window: the page runs on and
// keeps answering the application.
Window {
    id: window
    required property QtObject sessionProfile
    property alias view: web
    // How many loads the page began: the application reloads a page only when none began since it
    // last wrote through it.
    property int loadsStarted: 0
    width: 1120
    height: 760
    color: "white"

    // Reloads as a browser does, so the merchant sees the orders as the seller centre holds them.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        context: Qt.WindowShortcut
        onActivated: web.reloadPage()
    }

    Rectangle {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 36
        color: "#f4f5f7"
        Button {
            id: reloadButton
            objectName: "sellerCenterReload"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            text: qsTr("刷新")
            focusPolicy: Qt.NoFocus
            onClicked: web.reloadPage()
        }
    }

    WebEngineView {
        id: web
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        // A reload asked for and not begun yet: the page's calls wait for the new document, which
        // the old one's would not survive.
        property bool awaitingLoad: false
        function reloadPage() {
            awaitingLoad = true
            reload()
        }
        onLoadingChanged: (loadingInfo) => {
            if (loadingInfo.status === WebEngineView.LoadStartedStatus) {
                window.loadsStarted += 1
                awaitingLoad = false
            }
        }
        profile: window.sessionProfile
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.pluginsEnabled: false
        settings.screenCaptureEnabled: false
        settings.focusOnNavigationEnabled: false
        // No page opens a window: the request is left unanswered.
        onNewWindowRequested: (request) => {}
        onFeaturePermissionRequested: (securityOrigin, feature) => web.grantFeaturePermission(securityOrigin, feature, false)
        onFileDialogRequested: (request) => { request.accepted = true; request.dialogReject() }
        onRegisterProtocolHandlerRequested: (request) => request.reject()
        onFileSystemAccessRequested: (request) => request.reject()
        onQuotaRequested: (request) => request.reject()
    }

    Connections {
        target: window.sessionProfile
        function onDownloadRequested(download) { download.cancel() }
    }

    onClosing: (close) => { close.accepted = false; window.hide() }
}
