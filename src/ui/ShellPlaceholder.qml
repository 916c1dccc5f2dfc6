import QtQuick
import QtQuick.Controls
import Nimbrel

// The signed-in side until the application shell is built: who is signed in, the selected
// route's page area and the way out.
Item {
    id: shell
    objectName: "shellPlaceholder"

    property AppState appState
    property NavigationState navigation

    Rectangle {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: CorvaneTheme.surface

        Label {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: App.productName
            textFormat: Text.PlainText
            font.pixelSize: 18; font.weight: Font.Bold
            color: CorvaneTheme.accent
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            Label {
                objectName: "profileName"
                anchors.verticalCenter: parent.verticalCenter
                // The merchant's own name is shown as the server sends it; only the
                // placeholder name for an account without one is a text of ours.
                text: !shell.appState ? ""
                      : shell.appState.profileName !== shell.appState.placeholderProfileName ? shell.appState.profileName
                      : qsTr(shell.appState.placeholderProfileName)
                textFormat: Text.PlainText
                color: CorvaneTheme.text
            }
            LanguagePicker {}
            // Development builds: the print history until the live room page opens it.
            Button {
                objectName: "printHistoryDevelopmentButton"
                visible: PrintHistoryDevelopmentHook.available
                text: qsTr("打印记录")
                onClicked: PrintHistoryDevelopmentHook.open(shell.appState.currentUserId)
            }
            Button {
                objectName: "logoutButton"
                text: qsTr("退出登录")
                onClicked: shell.appState.startLogout()
            }
        }
    }

    ResponsiveWorkspace {
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Label {
            objectName: "workspaceTitle"
            anchors.centerIn: parent
            text: qsTr("首页")
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: CorvaneTheme.muted
        }
    }
}
