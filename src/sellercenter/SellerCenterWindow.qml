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

    // The application's colours and button shape, written out: this window loads in an engine of
    // its own, without the application's QML module.
    QtObject {
        id: look
        readonly property color bar: Qt.rgba(245 / 255, 246 / 255, 248 / 255, 1)
        readonly property color border: Qt.rgba(225 / 255, 228 / 255, 232 / 255, 1)
        readonly property color surface: "white"
        readonly property color accent: Qt.rgba(1, 122 / 255, 0, 1)
        readonly property color accentSoft: Qt.rgba(1, 240 / 255, 226 / 255, 1)
        readonly property color controlHover: Qt.rgba(1, 247 / 255, 239 / 255, 1)
        function faded(colour, amount) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * amount) }
    }

    Rectangle {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: reloadButton.implicitHeight + 16
        color: look.bar
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: look.border
        }
        Button {
            id: reloadButton
            objectName: "sellerCenterReload"
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: qsTr("刷新")
            Accessible.name: text
            // Tab reaches it; a click leaves the keyboard where it was.
            focusPolicy: Qt.TabFocus
            hoverEnabled: true
            padding: 0
            leftPadding: 14
            rightPadding: 14
            implicitWidth: Math.ceil(natural.advanceWidth) + 1 + leftPadding + rightPadding
            implicitHeight: Math.max(34, Math.ceil(label.implicitHeight) + 8)
            scale: pressed ? 0.985 : 1
            onClicked: web.reloadPage()
            // The style presses on Space only.
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Behavior on scale { NumberAnimation { duration: 80; easing.type: Easing.OutCubic } }

            TextMetrics {
                id: natural
                font: label.font
                text: reloadButton.text
            }
            contentItem: Text {
                id: label
                text: reloadButton.text
                textFormat: Text.PlainText
                color: look.accent
                font.pixelSize: 12
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 10
                color: reloadButton.pressed ? look.accentSoft : reloadButton.hovered ? look.controlHover : look.surface
                border.width: 1
                border.color: look.faded(look.accent, reloadButton.hovered || reloadButton.pressed ? 0.56 : 0.3)
                Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }
                // Where the keyboard is; only Tab gives the button the focus, so a click never shows it.
                Rectangle {
                    objectName: "sellerCenterReloadFocusRing"
                    anchors.fill: parent
                    anchors.margins: -3
                    visible: reloadButton.visualFocus
                    radius: 13
                    color: "transparent"
                    border.width: 2
                    border.color: look.accent
                }
            }
            // Names the shortcuts; shown as written, never read as markup.
            ToolTip {
                id: tip
                objectName: "sellerCenterReloadTip"
                visible: reloadButton.hovered
                delay: 600
                text: qsTr("刷新页面（{0}）").replace("{0}", "F5 / Ctrl+R")
                contentItem: Text {
                    text: tip.text
                    textFormat: Text.PlainText
                    font: tip.font
                    wrapMode: Text.Wrap
                    color: tip.palette.toolTipText
                }
            }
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
