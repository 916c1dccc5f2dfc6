import QtQuick
import QtQuick.Controls
import Nimbrel

Item {
    id: root
    objectName: "rootView"

    NativeRootHost {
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
    Component {
        id: shellComponent
        AppShellView {
            appState: host.appState
            navigationState: host.navigation
        }
    }

    Loader {
        objectName: "rootContent"
        anchors.fill: parent
        sourceComponent: host.content === "restoring" ? restoringComponent
                        : host.content === "shell" ? shellComponent : loginComponent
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
