import QtQuick
import QtQuick.Window
import QtWebEngine

// One shop session's seller-centre page. Closing only hides the window: the page runs on and
// keeps answering the application.
Window {
    id: window
    required property QtObject sessionProfile
    property alias view: web
    width: 1120
    height: 760
    color: "white"

    WebEngineView {
        id: web
        anchors.fill: parent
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
