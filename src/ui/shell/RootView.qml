import QtQuick
import QtQuick.Controls
import Nimbrel

Item {
    id: root
    objectName: "rootView"

    RootHost {
        id: host
        objectName: "rootHost"
    }

    Rectangle {
        anchors.fill: parent
        color: CorvaneTheme.background
    }

    Component {
        id: restoringComponent
        Item {
            objectName: "restoringIndicator"
            Column {
                anchors.centerIn: parent
                spacing: 12
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: true
                }
                Label {
                    objectName: "restoringText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("正在恢复登录状态")
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                }
            }
        }
    }
    Component {
        id: loginComponent
        LoginView {
            appState: host.appState
        }
    }
    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        // The signed-in shell is loaded by its address: a start on the sign-in page then never
        // compiles the shell with its sidebar and top bar.
        property string shown: ""
        function follow() {
            if (host.content === shown)
                return
            shown = host.content
            if (shown === "shell")
                setSource("AppShellView.qml", {appState: host.appState, navigationState: host.navigation})
            else
                sourceComponent = shown === "restoring" ? restoringComponent : loginComponent
        }
        Component.onCompleted: follow()
        Connections {
            target: host
            function onContentChanged() { content.follow() }
        }
    }

    // Application-wide layers, back to front; each takes clicks only while it shows something.
    AppToastOverlay {
        anchors.fill: parent
    }
    AppUpdatePromptOverlay {
        anchors.fill: parent
    }
    AppConfirmationOverlay {
        anchors.fill: parent
    }
}
